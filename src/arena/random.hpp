#pragma once
// The game's one random generator, shared by every part that draws from it.
#include <cstdint>

namespace nd {

void SeedRandom(uint32_t timeOfDay);
uint16_t Random();
int16_t RandomX();  // a column an object can stand on: 8..631
int16_t RandomY();  // a row an object can stand on: 8..191

}  // namespace nd
