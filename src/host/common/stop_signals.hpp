#pragma once
// Ctrl+C, a closed terminal and SIGTERM for the programs without a window. Caught rather than
// left to their default, so that a run stops where it chooses, with none of its outputs half
// replaced and no temporary file left, and ends with status 128 + the signal's number whenever
// the signal came: before, during or after the run, or while the outputs were put in place.
namespace nd::host {

// From here on SIGINT, SIGTERM and SIGHUP are noted instead of ending the program; one that is
// ignored already (nohup, a background job) stays ignored.
void CatchStopSignals();

// The first stop signal noted, or 0.
int StopSignal();

// While one lives, the stop signals wait: one sent meanwhile is noted when it ends. For steps
// that must not be cut in two and take no time to speak of (renaming the outputs).
class StopSignalsHeld {
 public:
  StopSignalsHeld();
  ~StopSignalsHeld();
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;
};

// The program's status as it ends: 128 + n when signal n was noted, else `status`. A stop
// signal coming later still, while the program winds down, ends it as the signal would by
// default.
int FinalStatus(int status);

// The tests' way to send a stop signal at an exact moment of a run: SIGTERM is raised here
// when NOVADUEL_TEST_STOP_AT names `moment`.
void StopHereForTests(const char* moment);

}  // namespace nd::host
