// Ctrl+C, SIGTERM and SIGHUP for the runner under node. Node runs a signal's handler only
// between turns of its event loop, never while the runner's wasm runs, which is the whole run:
// so the runner runs in a worker thread, and this thread only hears the signals and hands their
// number over in shared memory, where the runner looks for it as the native one looks at its
// flag. The worker's exit status is the program's.
if (typeof process === 'object' && typeof require === 'function') {
  const threads = require('worker_threads');
  if (threads.isMainThread) {
    Module['noInitialRun'] = true;
    const stop = new Int32Array(new SharedArrayBuffer(4));
    for (const [name, number] of [['SIGINT', 2], ['SIGTERM', 15], ['SIGHUP', 1]]) {
      process.on(name, () => Atomics.compareExchange(stop, 0, 0, number));
    }
    const worker = new threads.Worker(__filename, {
      argv: process.argv.slice(2),
      workerData: { ndStop: stop },
    });
    worker.on('error', (e) => {
      process.stderr.write(`novaduel: ${e && e.message ? e.message : e}\n`);
      process.exitCode = 1;
    });
    worker.on('exit', (code) => process.exit(process.exitCode || code));
  } else {
    Module['ndStop'] = threads.workerData.ndStop;
  }
}
