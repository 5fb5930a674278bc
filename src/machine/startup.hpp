#pragma once
// The program's entry point and its orderly way out.
#include <cstdint>

#include "pc/task.hpp"

namespace nd {

inline constexpr const char* kAdapterText =
    "SORRY !  You need a 640 X 200 Color Graphics card to run NOVADUEL !$";
inline constexpr const char* kFarewellText = "May the farce be with you.$";

pc::Task StartUp();
pc::Task ShutDown();
bool CheckGraphicsAdapter();
void StopDisketteMotors();
void SaveInterruptVectors();
void RestoreInterruptVectors();
// Programs timer channel 0 to a square wave of the given divisor (0 means 65,536).
void SetTimerRate(uint16_t divisor);

}  // namespace nd
