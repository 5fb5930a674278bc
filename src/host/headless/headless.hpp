#pragma once
// The runner without window or sound device: the whole program from start-up, as fast as the
// host allows, driven by a replay and stopped at a tick, leaving a screenshot, the state and the
// audio behind.
namespace nd::host {

// `novaduel --headless [options]`: argv[0] is the program, the options follow (a leading
// "--headless" is accepted and skipped). Returns the process exit status: 0 after a run, 2 for
// bad input (one message on standard error, nothing run and nothing written), 1 when an output
// file cannot be written.
int RunHeadless(int argc, char** argv);

}  // namespace nd::host
