#pragma once
// Contacts between the objects: the ships bounce, torpedoes hit ships and each other.

namespace nd {

void Collisions();
bool Near(int a, int b);
void HitScan(int target, int first, int limit);

}  // namespace nd
