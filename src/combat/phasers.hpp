#pragma once
// Phasers: a beam of single XORed pixels, traced again identically to erase it.

namespace nd {

void FireBeam(int side);  // 0 left, 1 right
void EraseBeam(int side);
inline void FireLeftBeam() {
  FireBeam(0);
}
inline void FireRightBeam() {
  FireBeam(1);
}
inline void EraseLeftBeam() {
  EraseBeam(0);
}
inline void EraseRightBeam() {
  EraseBeam(1);
}

void TraceBeam();
bool BeamHitTest();

}  // namespace nd
