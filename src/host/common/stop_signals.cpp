#include "host/common/stop_signals.hpp"

#include <signal.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// Under node the signals are heard by the main thread (node_signals.js), which leaves the
// number in shared memory for this one, the runner's.
EM_JS(int, nd_stop_signal, (),
      { return Module['ndStop'] ? Atomics.load(Module['ndStop'], 0) : 0; });
#endif

namespace nd::host {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t noted = 0;

extern "C" void NoteStopSignal(int signal) {
  if (!noted) noted = signal;
}

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kStopSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

void CatchStopSignals() {
  for (int s : kStopSignals) {
    struct sigaction now {};
    struct sigaction before {};
    now.sa_handler = NoteStopSignal;
    sigemptyset(&now.sa_mask);
    now.sa_flags = SA_RESTART;
    if (sigaction(s, &now, &before) == 0 && before.sa_handler == SIG_IGN) {
      sigaction(s, &before, nullptr);
    }
  }
}

int StopSignal() {
#ifdef __EMSCRIPTEN__
  if (!noted) noted = nd_stop_signal();
#endif
  return noted;
}

StopSignalsHeld::StopSignalsHeld() {
  sigset_t set = StopSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

StopSignalsHeld::~StopSignalsHeld() {
  sigset_t set = StopSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

int FinalStatus(int status) {
  sigset_t set = StopSet();
  sigset_t before;
  sigprocmask(SIG_BLOCK, &set, &before);
  for (int s : kStopSignals) {
    struct sigaction now {};
    if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == NoteStopSignal) {
      std::signal(s, SIG_DFL);
    }
  }
  const int signal = StopSignal();
  // One that came while the handlers were put back is still pending, and ends the program
  // here as the signal does: the status is 128 + its number all the same.
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return signal ? 128 + signal : status;
}

void StopHereForTests(const char* moment) {
  const char* at = std::getenv("NOVADUEL_TEST_STOP_AT");
  if (at && std::strcmp(at, moment) == 0) std::raise(SIGTERM);
}

}  // namespace nd::host
