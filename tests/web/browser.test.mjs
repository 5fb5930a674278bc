// The page in headless Chromium, driven by real key events: its canvas must show exactly what
// the native headless runner shows for the key bytes the page delivered.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { serve } from '../../src/host/web/serve.mjs';
import { decodeGreyPng, regressionDir, runNative, scratch, webDir } from './support.mjs';

const kTypematicDelay = 596_591;  // PIT cycles
const kTypematicPeriod = 109_466;
const kStartupBudgetMs = 300;

let server;
let browser;
let address;
let siteCopy;

before(async () => {
  // The site as built, with a regression replay beside it for ?replay=.
  siteCopy = mkdtempSync(join(tmpdir(), 'novaduel-site-'));
  const site = join(webDir(), 'site');
  for (const name of readdirSync(site)) copyFileSync(join(site, name), join(siteCopy, name));
  copyFileSync(join(regressionDir, 'two_players.replay'), join(siteCopy, 'two_players.replay'));
  writeFileSync(join(siteCopy, 'broken.replay'), 'novaduel-replay 1\nseed 5\n10 down NOSUCHKEY\n');
  server = await serve(siteCopy);
  address = `http://127.0.0.1:${server.address().port}/`;
  browser = await chromium.launch({
    executablePath: execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
    // As a visitor's browser: no sound before the page has been clicked or typed into.
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (siteCopy) rmSync(siteCopy, { recursive: true, force: true });
});

async function open(query) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  // Headless Chromium lets any page play sound at once; a visitor's browser keeps a new audio
  // context suspended until the page is clicked or typed into. So does this one.
  await page.addInitScript(() => {
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(...args) {
        super(...args);
        this.suspend();
      }
    };
  });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(address + query);
  await page.waitForFunction(() => window.novaduel.firstFrame !== undefined && window.novaduel.module);
  return page;
}

const frames = (page, n) =>
  page.evaluate((count) => new Promise((done) => {
    const step = (left) => (left ? requestAnimationFrame(() => step(left - 1)) : done());
    step(count);
  }), n);

// The page's recording replayed by the native runner: its screen, as 640 x 200 lit values.
function nativeScreen(t, recording) {
  const dir = scratch(t);
  writeFileSync(join(dir, 'page.replay'), recording);
  const r = runNative(['--replay', join(dir, 'page.replay'), '--screenshot', join(dir, 'native.png')]);
  assert.equal(r.status, 0, r.stderr);
  return decodeGreyPng(readFileSync(join(dir, 'native.png')));
}

// The loudest sample (full scale 1) of the native runner's audio for a recording.
function nativeSoundPeak(t, recording) {
  const dir = scratch(t);
  writeFileSync(join(dir, 'page.replay'), recording);
  const r = runNative(['--replay', join(dir, 'page.replay'), '--wav', join(dir, 'native.wav')]);
  assert.equal(r.status, 0, r.stderr);
  const wav = readFileSync(join(dir, 'native.wav'));
  let peak = 0;
  for (let at = 44; at + 1 < wav.length; at += 2) peak = Math.max(peak, Math.abs(wav.readInt16LE(at)));
  return peak / 32768;
}

function differingPixels(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i++) n += a[i] !== b[i];
  return n;
}

// The replay's key lines as [time in PIT cycles, 'down'|'up', key name].
function keyLines(recording) {
  return recording.split('\n').flatMap((line) => {
    const m = /^(\d+)(?:\+(\d+))? (down|up) (\S+)$/.exec(line);
    return m ? [[Number(m[1]) * 16_390 + Number(m[2] ?? 0), m[3], m[4]]] : [];
  });
}

async function freezeAndCompare(t, page, what) {
  await page.evaluate(() => window.novaduel.freeze());
  const [pixels, recording] = await page.evaluate(() => [window.novaduel.pixels(), window.novaduel.recording()]);
  const native = nativeScreen(t, recording);
  assert.equal(native.width * native.height, pixels.length);
  assert.equal(differingPixels(native.lit, pixels), 0, `${what}: the canvas differs from the native runner`);
  return { pixels, recording };
}

test('start-up to the first frame', async () => {
  const figures = [];
  for (let i = 0; i < 5; i++) {
    const page = await open('?seed=100&color=green');
    figures.push(await page.evaluate(() => ({ load: window.novaduel.firstFrame, script: window.novaduel.firstFrame - window.novaduel.scriptStart })));
    // The phosphor's colour on every lit pixel, black elsewhere.
    const colours = await page.evaluate(() => {
      const data = window.novaduel.module.ndSource.getContext('2d').getImageData(0, 0, 640, 200).data;
      const seen = new Set();
      for (let i = 0; i < data.length; i += 4) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      return [...seen].sort();
    });
    assert.deepEqual(colours, [0x000000, 0x41ff00]);
    await page.close();
  }
  const loads = figures.map((f) => f.load).sort((a, b) => a - b);
  for (const f of figures) {
    console.log(`start-up: first frame ${f.load.toFixed(1)} ms after navigation, ${f.script.toFixed(1)} ms after the page script`);
  }
  assert.ok(loads[2] <= kStartupBudgetMs, `median start-up ${loads[2]} ms is over ${kStartupBudgetMs} ms`);
});

test('a bad address option is shown on the page, and nothing runs', async () => {
  const page = await browser.newPage();
  const cases = [
    ['?seed=99999999', /novaduel: seed: '99999999' is out of range \(0 to 1573039\)/],
    ['?seed=12&color=purple', /novaduel: color: 'purple' is not white, green or amber/],
    ['?replay=broken.replay', /novaduel: broken\.replay:3: /],
    ['?replay=missing.replay', /novaduel: replay missing\.replay: 404/],
    ['?replay=javascript:alert(1)', /novaduel: replay: only http and https addresses/],
  ];
  for (const [query, message] of cases) {
    await page.goto(address + query);
    await page.waitForFunction(() => document.getElementById('messages').textContent.length > 0);
    assert.match(await page.textContent('#messages'), message, query);
    assert.equal(await page.evaluate(() => window.novaduel.firstFrame), undefined, query);
  }
  await page.close();
});

test('the page plays the game exactly, both ships from real keys', async (t) => {
  const page = await open('?seed=4242');
  const nd = (f, ...a) => page.evaluate(f, ...a);

  // Sound waits for the player, and says so.
  await frames(page, 5);
  assert.notEqual(await nd(() => window.novaduel.audioState()), 'running');
  assert.ok(await page.isVisible('#sound-hint'));

  // The attract screen, as the native runner draws it at the same moment.
  await page.waitForTimeout(600);
  const attract = await freezeAndCompare(t, page, 'attract screen');
  const lit = attract.pixels.reduce((a, b) => a + b, 0);
  assert.ok(lit > 2000 && lit < 64_000, `${lit} lit pixels on the attract screen`);
  await page.screenshot({ path: join(process.env.ND_WEB_SHOTS ?? scratch(t), 'attract.png') });

  // Time stands still while frozen, and goes on from the same tick.
  const frozenAt = await nd(() => window.novaduel.ticks());
  await page.waitForTimeout(200);
  assert.equal(await nd(() => window.novaduel.ticks()), frozenAt);
  await nd(() => window.novaduel.thaw());

  // Ticks per second in the page: the game's timer runs at 1,193,182 / 16,390 = 72.8 Hz.
  const [t0, k0] = await nd(() => [performance.now(), window.novaduel.ticks()]);
  await page.waitForTimeout(1500);
  const [t1, k1] = await nd(() => [performance.now(), window.novaduel.ticks()]);
  const rate = ((k1 - k0) * 1000) / (t1 - t0);
  console.log(`ticks per second in the page: ${rate.toFixed(1)}`);
  assert.ok(rate > 65 && rate < 80, `${rate} ticks per second`);

  // A hidden tab stops the game; it carries on where it was.
  const setHidden = (hidden) => nd((h) => {
    Object.defineProperty(document, 'hidden', { value: h, configurable: true });
    Object.defineProperty(document, 'visibilityState', { value: h ? 'hidden' : 'visible', configurable: true });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  const hiddenAt = await nd(() => window.novaduel.ticks());
  await page.waitForTimeout(400);
  assert.equal(await nd(() => window.novaduel.ticks()), hiddenAt);
  await setHidden(false);
  await page.waitForTimeout(200);
  const afterHidden = (await nd(() => window.novaduel.ticks())) - hiddenAt;
  assert.ok(afterHidden > 0 && afterHidden < 25, `${afterHidden} ticks in the 200 ms after showing again`);

  // F2 starts a game; the key also lets the sound start.
  await page.keyboard.down('F2');  // held over a few ticks, so the game's poll sees it
  await page.waitForTimeout(100);
  await page.keyboard.up('F2');
  await page.waitForFunction(() => window.novaduel.audioState() === 'running');
  await frames(page, 2);
  assert.ok(!(await page.isVisible('#sound-hint')));

  // From now on, count what reaches the audio worklet.
  await page.waitForFunction(() => window.novaduel.module.ndAudio.port);
  await nd(() => {
    const port = window.novaduel.module.ndAudio.port;
    const send = port.postMessage.bind(port);
    window.sound = { samples: 0, peak: 0, since: performance.now(), rate: window.novaduel.module.ndAudio.context.sampleRate };
    // And what comes out of the page's audio graph.
    const audio = window.novaduel.module.ndAudio;
    const analyser = audio.context.createAnalyser();
    analyser.fftSize = 2048;
    audio.output.connect(analyser);
    const block = new Float32Array(analyser.fftSize);
    window.sound.heard = 0;
    const listen = () => {
      analyser.getFloatTimeDomainData(block);
      for (const v of block) window.sound.heard = Math.max(window.sound.heard, Math.abs(v));
      setTimeout(listen, 20);
    };
    listen();
    port.postMessage = (data, transfer) => {
      window.sound.samples += data.length;
      for (const v of data) window.sound.peak = Math.max(window.sound.peak, Math.abs(v));
      send(data, transfer);
    };
  });

  // Both ships fly: the left one turns and thrusts and fires, the right one likewise.
  const kb = page.keyboard;
  await kb.down('KeyD');
  await kb.down('Numpad4');
  await page.waitForTimeout(250);
  await kb.up('KeyD');
  await kb.up('Numpad4');
  await kb.down('KeyS');
  await kb.down('Numpad5');
  await page.waitForTimeout(300);
  await kb.down('KeyS');  // the browser's own repeat: the page must leave repeating to the PC
  await kb.down('KeyS');
  await page.waitForTimeout(700);
  await kb.up('Numpad5');
  // Fire keys held over a few ticks, so the game's poll sees them.
  await kb.down('KeyE');
  await kb.down('Numpad9');
  await page.waitForTimeout(300);
  await kb.up('KeyE');
  await kb.up('Numpad9');
  await page.waitForTimeout(300);
  await kb.up('KeyS');
  await page.waitForTimeout(300);
  const sound = await nd(() => ({ ...window.sound, seconds: (performance.now() - window.sound.since) / 1000 }));
  assert.ok(Math.abs(sound.samples - sound.seconds * sound.rate) < 0.1 * sound.rate,
    `${sound.samples} samples reached the worklet in ${sound.seconds} s at ${sound.rate} Hz`);
  const game = await freezeAndCompare(t, page, 'two-player game');
  const nativePeak = nativeSoundPeak(t, game.recording);
  assert.ok(nativePeak > 0.05, `the keys made no sound in the native runner either (${nativePeak}):\n${game.recording}`);
  assert.ok(sound.peak > 0.05, `the game's sound peaked at ${sound.peak}`);
  assert.ok(sound.heard > 0.01, `the page's audio output peaked at ${sound.heard}`);
  assert.ok(differingPixels(game.pixels, attract.pixels) > 500, 'the game screen is not the attract screen');
  await page.screenshot({ path: join(process.env.ND_WEB_SHOTS ?? scratch(t), 'game.png') });

  // Every key reached the PC. The key pressed last (KP5) repeated at the PC keyboard's pace,
  // and the browser's own repeats of S sent nothing.
  const keys = keyLines(game.recording);
  for (const name of ['F2', 'D', 'KP4', 'S', 'KP5', 'E', 'KP9']) {
    assert.ok(keys.some(([, dir, k]) => dir === 'down' && k === name), `no press of ${name}`);
    assert.ok(keys.some(([, dir, k]) => dir === 'up' && k === name), `no release of ${name}`);
  }
  const presses = (name) => keys.filter(([, dir, k]) => dir === 'down' && k === name).map(([time]) => time);
  assert.equal(presses('S').length, 1, 'S is held but not the last key pressed: it must not repeat');
  const kp5 = presses('KP5');
  const kp5Up = keys.find(([, dir, k]) => dir === 'up' && k === 'KP5')[0];
  assert.ok(kp5.length >= 3, `KP5 sent ${kp5.length} make codes over a second held`);
  assert.equal(kp5[1] - kp5[0], kTypematicDelay);
  for (let i = 2; i < kp5.length; i++) assert.equal(kp5[i] - kp5[i - 1], kTypematicPeriod);
  assert.ok(kp5Up - kp5.at(-1) < kTypematicPeriod, 'the repeat stopped at the release');
  await nd(() => window.novaduel.thaw());

  // The browser's own uses of the game's keys are blocked: F5 does not reload.
  await nd(() => {
    window.stillHere = true;
    window.prevented = {};
    window.addEventListener('keydown', (e) => { window.prevented[e.code + (e.ctrlKey ? '+ctrl' : '')] = e.defaultPrevented; });
  });
  for (const key of ['F5', 'F11', 'Backspace', 'Space', 'Control+KeyR', 'Control+KeyS']) await kb.press(key);
  await page.waitForTimeout(300);
  assert.equal(await nd(() => window.stillHere), true, 'the page was reloaded');
  assert.deepEqual(await nd(() => window.prevented), {
    F5: true, F11: true, Backspace: true, Space: true,
    'ControlLeft+ctrl': true, 'KeyR+ctrl': true, 'KeyS+ctrl': true,
  });

  // Losing the focus lets go of every key.
  await kb.down('KeyA');
  await kb.down('Numpad6');
  await frames(page, 3);
  assert.equal(await nd(() => window.novaduel.heldKeys()), 2);
  await nd(() => window.dispatchEvent(new FocusEvent('blur')));
  await frames(page, 3);
  assert.equal(await nd(() => window.novaduel.heldKeys()), 0);
  const released = keyLines(await nd(() => window.novaduel.recording())).slice(-2);
  assert.deepEqual(released.map(([, dir, k]) => `${dir} ${k}`).sort(), ['up A', 'up KP6']);
  await kb.up('KeyA');
  await kb.up('Numpad6');

  // F1 is the game's, not the browser's help: it leaves the game, and then the program.
  for (let i = 0; i < 5 && !(await nd(() => window.novaduel.ended)); i++) {
    await kb.down('F1');  // held over a few ticks, so the game's poll sees it
    await page.waitForTimeout(100);
    await kb.up('F1');
    await page.waitForTimeout(300);
  }
  assert.equal(await nd(() => window.novaduel.ended), true, 'F1 did not end the program');
  assert.equal(await nd(() => window.prevented.F1), true);
  assert.match(await page.textContent('#messages'), /The game has ended/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a replay given by address plays back exactly', async (t) => {
  const page = await open('?replay=two_players.replay');
  await page.waitForTimeout(800);
  const { recording } = await freezeAndCompare(t, page, 'replay');
  assert.match(recording, /^seed 424242$/m);
  assert.match(recording, /^20 down F2$/m);

  // The page's buttons: the replay downloaded is the recording; fullscreen shows the screen.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const saved = join(scratch(t), 'saved.replay');
  await download.saveAs(saved);
  assert.equal(readFileSync(saved, 'utf8'), recording);
  await page.click('#fullscreen');
  await page.waitForFunction(() => document.fullscreenElement?.id === 'stage');
  await page.close();
});
