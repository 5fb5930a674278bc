// The desktop window against the page: `novaduel --room CODE` in a window of the X server this
// test runs under (scripts/test runs it in xvfb-run), its keys typed into it by xdotool, plays
// a page in Chromium through a match server; both end in one game, and the native replay of
// the merged log ends where both pictures do.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import {
  closeBrowser, fly, kLeftKeys, launchBrowser, litText, nativeScreen, online, openPage, pixelText, sameEverywhere, startWorld,
  waitPhase,
} from './online_support.mjs';
import { nativeProgram, scratch } from './support.mjs';

const kTicks = 400;  // about 5.5 s of play

before(launchBrowser);
after(closeBrowser);

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8', timeout: 10_000 });

// The id of the window whose title shows `text`, within `ms`.
async function windowTitled(text, ms) {
  for (const until = Date.now() + ms; Date.now() < until; await sleep(100)) {
    try {
      const ids = xdotool('search', '--name', text).trim();
      if (ids) return ids.split('\n')[0];
    } catch {
      // not there yet: xdotool's search fails while no window matches
    }
  }
  throw new Error(`no window titled "${text}" within ${ms} ms`);
}

// The right ship's keys, each held a little while, typed into the window over about `ms`.
async function flyWindow(id, ms) {
  const keys = ['KP_8', 'KP_7', 'KP_9', 'KP_5', 'KP_8', 'KP_6', 'KP_4'];
  const until = Date.now() + ms;
  for (let i = 0; Date.now() < until; i++) {
    xdotool('keydown', '--window', id, keys[i % keys.length]);
    await sleep(70 + (i * 37) % 90);
    xdotool('keyup', '--window', id, keys[i % keys.length]);
    await sleep(30 + (i * 53) % 70);
  }
}

test('a desktop window joins a page\'s room and both end in one game, as the native replay of the merged log does', async (t) => {
  assert.ok(process.env.DISPLAY, 'no X server: run this file under xvfb-run');
  const world = await startWorld(t);
  const dir = scratch(t);
  const host = await openPage(t, world, `?seed=2024&ticks=${kTicks}`);
  await host.evaluate(() => window.novaduel.online.begin(0));
  await host.waitForFunction(() => window.novaduel.online.link() !== null);
  const code = await online(host, 'code');

  const windowed = spawn(nativeProgram(), ['--room', code, '--server', `127.0.0.1:${world.udp}`, '--record', join(dir, 'window.replay')], {
    cwd: dir, stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, SDL_AUDIODRIVER: 'dummy' },
  });
  let err = '';
  windowed.stderr.on('data', (d) => { err += d; });
  windowed.stdout.resume();
  const ended = new Promise((done) => windowed.once('exit', (status) => done(status)));
  t.after(() => windowed.kill('SIGKILL'));

  const id = await windowTitled('connected; flying the right ship', 15_000);
  await waitPhase(host, 'playing');
  assert.match(await host.textContent('#online-state'), new RegExp(`room ${code}: connected; flying the left ship`));
  await host.keyboard.press('F2');
  await Promise.all([fly(host, kLeftKeys, 2500), flyWindow(id, 2500)]);
  await waitPhase(host, 'ended', 20_000);
  const watchdog = setTimeout(() => windowed.kill('SIGKILL'), 15_000);
  const status = await ended;
  clearTimeout(watchdog);
  assert.equal(status, 0, `the window ended with ${status}: ${err}`);
  assert.equal(await online(host, 'end'), '', 'the game was played to its end');

  const recording = await sameEverywhere(t, [host], 'window against page');
  const fromWindow = readFileSync(join(dir, 'window.replay'), 'utf8');
  assert.equal(fromWindow, recording, 'the window\'s log is the page\'s');
  assert.match(recording, new RegExp(`^end ${kTicks}$`, 'm'));
  assert.match(recording, /^seed 2024$/m, 'the room\'s maker chose the game');
  assert.match(recording, / down F2$/m, 'the page\'s keys are in the merged log');
  assert.match(recording, / down KP[0-9]$/m, 'the keys typed into the window are in the merged log');
  assert.equal(litText(nativeScreen(t, fromWindow)), await pixelText(host));
  assert.deepEqual(host.errors, []);
});
