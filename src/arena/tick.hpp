#pragma once
// The game tick: the arena's clock, run by the timer interrupt during play.

namespace nd {

void GameTimerIsr();
void InstallGameTimer();
void MoveObject(int slot);

}  // namespace nd
