#pragma once
// The attract pages. Each XORs its whole page once: the second call takes it off again and
// leaves the stars, the menu bar and the corner planet as they were.

namespace nd {

void TitlePage();  // version, credit line and both win counts beside the two ships
void KeysPage();
void InstructionsPage();
void NoticePage();

}  // namespace nd
