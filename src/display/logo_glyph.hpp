#pragma once
// One piece of the title logo, drawn where its particle stands.

namespace nd {

// XORs the piece of logo entry i at particle i's position.
void DrawLogoGlyph(int i);

}  // namespace nd
