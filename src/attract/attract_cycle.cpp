#include "attract/attract_cycle.hpp"

#include "attract/logo.hpp"
#include "attract/menu.hpp"
#include "attract/pages.hpp"
#include "machine/costs.hpp"
#include "pc/pc.hpp"

namespace nd {

using pc::PC;

pc::Task PagePause() {
  co_await WaitWhilePaused();
  // Each countdown of 65,536 decrements is one pace point.
  for (int n = 0; n < 8; ++n) co_await PC.Pace(65'536u * machine::kBusyDecrementCycles);
}

pc::Task PauseTwice() {
  co_await PagePause();
  co_await PagePause();
}

pc::Task AttractCycle() {
  for (;;) {
    TitlePage();
    LogoAssemble();
    co_await LogoScatter();
    co_await LogoFly();  // back home
    co_await PagePause();
    TitlePage();         // off again; the logo stays
    InstructionsPage();  // drawn over the logo,
    LogoAssemble();      // which now goes
    co_await PauseTwice();
    InstructionsPage();
    KeysPage();
    co_await PauseTwice();
    KeysPage();
    NoticePage();
    co_await PauseTwice();
    NoticePage();
  }
}

}  // namespace nd
