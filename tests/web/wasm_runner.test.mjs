// The headless runner compiled for WebAssembly, under node: every regression game must end in
// exactly the state and screen the native build is checked against, and its audio and recording
// must be the native runner's, byte for byte.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { regressionDir, regressionGames, runNative, runWasm, scratch } from './support.mjs';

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
