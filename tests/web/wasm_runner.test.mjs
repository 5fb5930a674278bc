// The headless runner compiled for WebAssembly, under node: every regression game must end in
// exactly the state and screen the native build is checked against, and its audio and recording
// must be the native runner's, byte for byte.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  regressionDir, regressionGames, runNative, runWasm, scratch, wasmCommand,
} from './support.mjs';

const outputs = (dir, name) => [
  '--screenshot', join(dir, `${name}.png`),
  '--state', join(dir, `${name}.json`),
  '--wav', join(dir, `${name}.wav`),
  '--record', join(dir, `${name}.replay`),
];

for (const game of regressionGames) {
  test(`${game}: the wasm runner plays the regression replay exactly`, (t) => {
    const dir = scratch(t);
    const replay = join(regressionDir, `${game}.replay`);
    const wasm = runWasm(['--replay', replay, ...outputs(dir, 'wasm')]);
    assert.equal(wasm.status, 0, wasm.stderr);
    const native = runNative(['--replay', replay, ...outputs(dir, 'native')]);
    assert.equal(native.status, 0, native.stderr);

    const same = (a, b, what) =>
      assert.ok(readFileSync(a).equals(readFileSync(b)), `${what}: ${a} differs from ${b}`);
    same(join(dir, 'wasm.json'), join(regressionDir, `${game}.state.json`), 'state');
    same(join(dir, 'wasm.png'), join(regressionDir, `${game}.png`), 'screen');
    same(join(dir, 'wasm.wav'), join(dir, 'native.wav'), 'audio');
    same(join(dir, 'wasm.replay'), join(dir, 'native.replay'), 'recording');
    assert.ok(readFileSync(join(dir, 'wasm.wav')).length > 44, 'the audio has samples');
    assert.equal(wasm.stdout, native.stdout);
  });
}

test('the wasm runner reports bad input as the native one does', async (t) => {
  const dir = scratch(t);
  const broken = join(dir, 'broken.replay');
  writeFileSync(broken, 'novaduel-replay 1\nseed 5\n10 down NOSUCHKEY\n');
  const cases = [
    ['--seed', 'x1', '--ticks', '10'],
    ['--seed', '1573040', '--ticks', '10'],
    ['--ticks', '10', '--frobnicate'],
    ['--replay', broken],
    ['--replay', join(dir, 'missing.replay'), '--ticks', '10'],
    ['--ticks', '10', '--state', join(dir, 'no/such/folder/state.json')],
  ];
  for (const args of cases) {
    await t.test(args.join(' '), () => {
      const wasm = runWasm(args);
      const native = runNative(args);
      assert.equal(native.status, 2, native.stderr);
      assert.equal(wasm.status, 2, `wasm: ${wasm.stderr}`);
      assert.equal(wasm.stderr, native.stderr);
      assert.match(wasm.stderr, /^novaduel: /);
    });
  }
  assert.match(runWasm(['--replay', broken]).stderr, /broken\.replay:3: /);
});

// As the native runner does: a stop signal mid-run ends it with 128 + n, the old outputs kept
// and no temporary file left, although node itself hears signals only between its turns.
test('the wasm runner stops on SIGINT, SIGTERM and SIGHUP and leaves the old outputs', async (t) => {
  for (const [signal, status] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
    await t.test(signal, async () => {
      const dir = scratch(t);
      for (const f of ['s.json', 's.replay']) writeFileSync(join(dir, f), 'old');
      const [command, args] = wasmCommand(['--ticks', '100000000', '--state', join(dir, 's.json'),
        '--record', join(dir, 's.replay')]);
      const child = spawn(command, args, { stdio: ['ignore', 'ignore', 'pipe'] });
      let stderr = '';
      child.stderr.on('data', (d) => { stderr += d; });
      const ended = new Promise((done) => child.on('exit', (c, s) => done(c ?? s)));
      // Well into the run: the wasm has started and is busy.
      await new Promise((done) => setTimeout(done, 1500));
      child.kill(signal);
      const code = await ended;
      assert.equal(code, status, stderr);
      assert.match(stderr, /^novaduel: interrupted at tick [0-9]+; nothing written\n$/);
      assert.deepEqual(readdirSync(dir).sort(), ['s.json', 's.replay']);
      for (const f of ['s.json', 's.replay']) assert.equal(readFileSync(join(dir, f), 'utf8'), 'old');
    });
  }
});
