// The page in headless Chromium, driven by real key events: its canvas must show exactly what
// the native headless runner shows for the key bytes the page delivered.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { serve } from '../../src/host/web/serve.mjs';
import { decodeGreyPng, decodePng, regressionDir, runNative, scratch, webDir } from './support.mjs';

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
  for (const game of ['two_players', 'attract_options']) {
    copyFileSync(join(regressionDir, `${game}.replay`), join(siteCopy, `${game}.replay`));
  }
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

async function open(query, options = {}) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 }, ...options });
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
  const [text, recording] = await page.evaluate(() => [window.novaduel.pixelText(), window.novaduel.recording()]);
  const pixels = Array.from(text, Number);
  const native = nativeScreen(t, recording);
  assert.equal(native.width * native.height, pixels.length);
  assert.equal(differingPixels(native.lit, pixels), 0, `${what}: the canvas differs from the native runner`);
  return { pixels, recording };
}

test('start-up to the first frame', async () => {
  const figures = [];
  for (let i = 0; i < 5; i++) {
    const page = await open('?seed=100&color=green&renderer=gpu');
    figures.push(await page.evaluate(() => ({ load: window.novaduel.firstFrame, script: window.novaduel.firstFrame - window.novaduel.scriptStart })));
    // The phosphor's colour on every lit pixel, black elsewhere, and between them only blends
    // of the two.
    const colours = await page.evaluate(() => {
      const data = window.novaduel.screen.readBack();
      const seen = new Set();
      for (let i = 0; i < data.length; i += 4) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
      return [...seen];
    });
    assert.ok(colours.includes(0x000000) && colours.includes(0x41ff00), 'black and the lit green');
    for (const c of colours) {
      const [r, g, b] = [c >> 16, (c >> 8) & 255, c & 255];
      assert.ok(b === 0 && Math.abs(r - (g * 0x41) / 0xff) <= 2, `#${c.toString(16)} is not a shade of the phosphor`);
    }
    await page.close();
  }
  const loads = figures.map((f) => f.load).sort((a, b) => a - b);
  for (const f of figures) {
    console.log(`start-up: first frame ${f.load.toFixed(1)} ms after navigation, ${f.script.toFixed(1)} ms after the page script`);
  }
  assert.ok(loads[2] <= kStartupBudgetMs, `median start-up ${loads[2]} ms is over ${kStartupBudgetMs} ms`);
});

test('a bad address option is shown over a page whose buttons work, and a new game starts', async (t) => {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const cases = [
    ['?seed=99999999', /novaduel: seed: '99999999' is out of range \(0 to 1573039\)/],
    ['?seed=12&color=purple', /novaduel: color: 'purple' is not white, green or amber/],
    ['?renderer=vulkan', /novaduel: renderer: 'vulkan' is not auto, gpu or cpu/],
    ['?replay=broken.replay', /novaduel: broken\.replay:3: /],
    ['?replay=missing.replay', /novaduel: replay missing\.replay: 404/],
    ['?replay=javascript:alert(1)', /novaduel: replay: only http and https addresses/],
  ];
  for (const [query, message] of cases) {
    await page.goto(address + query);
    await page.waitForFunction(() => document.getElementById('messages').textContent.length > 0);
    assert.match(await page.textContent('#messages'), message, query);
    await page.waitForSelector('#notice:not([hidden])');
    assert.match(await page.textContent('#notice-text'), message, query);
    assert.equal(await page.evaluate(() => window.novaduel.firstFrame), undefined, query);
    // Every button is safe with no game behind it; Download has nothing to save.
    assert.equal(await page.isDisabled('#download'), true, query);
    await page.click('#download', { force: true });
    await page.click('#mute');
    await page.keyboard.press('F2');
    assert.equal(await page.evaluate(() => window.novaduel.recording()), null, query);
    assert.equal(await page.evaluate(() => window.novaduel.ticks()), 0, query);
  }
  assert.deepEqual(errors, []);

  // From the last of them a new game starts, and what it records replays.
  await page.click('#again');
  await page.waitForFunction(() => window.novaduel.firstFrame !== undefined && window.novaduel.ticks() > 20);
  assert.equal(await page.isHidden('#notice'), true);
  assert.equal(await page.isDisabled('#download'), false);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const saved = join(scratch(t), 'new.replay');
  await download.saveAs(saved);
  assert.equal(runNative(['--replay', saved]).status, 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test('?replay= stops reading at its limit', async () => {
  const kLimit = 8 << 20;
  // An answer without end and without a length: it is read only up to the limit.
  let sent = 0;
  const endless = createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' });
    const chunk = Buffer.alloc(64 << 10, 'x');
    const more = () => {
      // Bounded: 128 MB at most, whatever the reader does.
      while (sent < 128 << 20 && !response.destroyed) {
        sent += chunk.length;
        if (!response.write(chunk)) return response.once('drain', more);
      }
      response.end();
    };
    more();
  });
  await new Promise((done) => endless.listen(0, '127.0.0.1', done));
  const page = await browser.newPage();
  // One whose length is told is refused before its body is read.
  let bigServed = false;
  await page.route('**/big.replay', (route) => {
    bigServed = true;
    route.fulfill({ status: 200, headers: { 'Content-Length': String(kLimit + 1) }, body: Buffer.alloc(kLimit + 1, 'y') });
  });
  const cases = [
    `http://127.0.0.1:${endless.address().port}/endless.replay`,
    address + 'big.replay',
  ];
  for (const replay of cases) {
    await page.goto(address + '?replay=' + encodeURIComponent(replay));
    await page.waitForSelector('#notice:not([hidden])', { timeout: 20_000 });
    assert.match(await page.textContent('#notice-text'), new RegExp(`larger than ${kLimit} bytes`), replay);
  }
  assert.ok(bigServed);
  console.log(`?replay=: the endless answer sent ${(sent / 1048576).toFixed(1)} MB before the page stopped it`);
  // The browser's and the system's buffers take some beyond the limit, never the whole answer.
  assert.ok(sent < 48 << 20, `${sent} bytes were sent for a limit of ${kLimit}`);
  await page.close();
  endless.close();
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
  await page.waitForSelector('#notice:not([hidden])');
  assert.match(await page.textContent('#notice-text'), /The game has ended/);
  // Without a reload, a new game.
  const endedAt = await nd(() => window.novaduel.ticks());
  await page.click('#again');
  await page.waitForTimeout(300);
  assert.equal(await nd(() => window.novaduel.ended), false);
  const restartedAt = await nd(() => window.novaduel.ticks());
  assert.ok(restartedAt > 5 && restartedAt < endedAt, `the new game is at tick ${restartedAt}`);
  assert.equal(await page.isHidden('#notice'), true);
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

// The sharp rule along one axis, as the window scales: whole-number nearest-neighbour to at
// least the shown size, then linear down to it. For each shown pixel: the two source pixels
// and the weight of the second.
function sharpTaps(source, shown) {
  const k = Math.max(1, Math.ceil(shown / source));
  const inter = source * k;
  return Array.from({ length: shown }, (_, j) => {
    const u = Math.min(Math.max(((j + 0.5) * inter) / shown - 0.5, 0), inter - 1);
    const i0 = Math.floor(u);
    const i1 = Math.min(i0 + 1, inter - 1);
    const [a, b] = [Math.floor(i0 / k), Math.floor(i1 / k)];
    return [a, b, a === b ? 0 : u - i0];
  });
}

// Blends (neither dark nor lit) between a dark and a lit pixel that run over more than one
// pixel, along the rows and columns of a grey picture that show one source row or column
// (elsewhere a whole row is a blend of two source rows).
function smearedEdges(grey, width, height, rows, columns) {
  let smears = 0;
  const line = (at, count, stride) => {
    let start = -1;
    let before = -1;  // 0 dark, 1 lit
    for (let i = 0; i < count; i++) {
      const v = grey[at + i * stride];
      const kind = v <= 10 ? 0 : v >= 245 ? 1 : 2;
      if (kind === 2) {
        if (start < 0) start = i;
        continue;
      }
      if (start >= 0 && before >= 0 && before !== kind && i - start > 1) smears++;
      start = -1;
      before = kind;
    }
  };
  for (let y = 0; y < height; y++) if (rows[y][2] === 0) line(y * width, width, 1);
  for (let x = 0; x < width; x++) if (columns[x][2] === 0) line(x, height, width);
  return smears;
}

test('the picture is sharp and fills its 4:3 box on a laptop, a desktop, a 4K screen and a phone', async (t) => {
  const sizes = [
    { width: 1280, height: 900, ratio: 1 },
    { width: 1920, height: 1080, ratio: 1 },
    { width: 3840, height: 2160, ratio: 1 },
    { width: 390, height: 844, ratio: 3, phone: true },
    { width: 844, height: 390, ratio: 3, phone: true },  // lying down: the picture takes the height
    { width: 1536, height: 864, ratio: 1.25 },  // a laptop scaled by 125 %
  ];
  for (const size of sizes) {
    const what = `${size.width} x ${size.height} at ${size.ratio}`;
    // WebGL even where the processor draws it, as headless Chromium's is.
    const page = await open('?seed=100&renderer=gpu', {
      viewport: { width: size.width, height: size.height },
      deviceScaleFactor: size.ratio,
      ...(size.phone ? { isMobile: true, hasTouch: true } : {}),
    });
    await page.waitForTimeout(700);
    await page.evaluate(() => window.novaduel.freeze());
    // The sound hint lies over the picture: out of the way.
    await page.evaluate(() => { document.getElementById('sound-hint').style.display = 'none'; });
    await frames(page, 3);
    const box = await page.evaluate(() => {
      const c = document.getElementById('screen');
      const r = c.getBoundingClientRect();
      return { x: r.left, y: r.top, w: r.width, h: r.height, width: c.width, height: c.height, rgba: window.novaduel.screen.wantsRgba };
    });
    const lit = Array.from(await page.evaluate(() => window.novaduel.pixelText()), Number);
    const shotPath = join(process.env.ND_WEB_SHOTS ?? scratch(t), `screen-${size.width}x${size.height}.png`);
    const shot = decodePng(await page.screenshot({ path: shotPath }));
    await page.close();

    assert.equal(box.rgba, false, `${what}: drawn without WebGL`);
    const [x0, y0] = [Math.round(box.x * size.ratio), Math.round(box.y * size.ratio)];
    assert.ok(Math.abs(box.width - box.w * size.ratio) <= 1 && Math.abs(box.height - box.h * size.ratio) <= 1,
      `${what}: the canvas is ${box.width} x ${box.height} for a box of ${box.w * size.ratio} x ${box.h * size.ratio} device pixels`);
    assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `${what}: ${box.width} x ${box.height} is not 4:3`);
    const fills = Math.max(box.w / size.width, box.h / size.height);
    assert.ok(fills > 0.6, `${what}: the picture fills ${(fills * 100).toFixed(0)} % of the page`);

    // Every device pixel as the sharp rule gives it, and no edge smeared over two.
    const columns = sharpTaps(640, box.width);
    const rows = sharpTaps(200, box.height);
    const grey = new Uint8Array(box.width * box.height);
    let wrong = 0;
    for (let y = 0; y < box.height; y++) {
      const [r0, r1, wy] = rows[y];
      for (let x = 0; x < box.width; x++) {
        const [c0, c1, wx] = columns[x];
        const top = lit[r0 * 640 + c0] * (1 - wx) + lit[r0 * 640 + c1] * wx;
        const bottom = lit[r1 * 640 + c0] * (1 - wx) + lit[r1 * 640 + c1] * wx;
        const expected = 255 * (top * (1 - wy) + bottom * wy);
        const v = shot.data[((y0 + y) * shot.width + x0 + x) * shot.channels + 1];
        grey[y * box.width + x] = v;
        if (Math.abs(v - expected) > 4 && wrong++ < 5) console.log(`  at ${x}, ${y}: ${v} for ${expected.toFixed(1)}`);
      }
    }
    const smears = smearedEdges(grey, box.width, box.height, rows, columns);
    console.log(`screen ${what}: canvas ${box.width} x ${box.height}, ${wrong} pixels off the sharp rule, ${smears} smeared edges`);
    assert.equal(wrong, 0, `${what}: pixels differ from the sharp rule (${shotPath})`);
    assert.equal(smears, 0, `${what}: edges blended over more than one device pixel`);
  }
});

test('without WebGL, or with only a processor to draw it, the page draws into a 640 x 200 canvas scaled by CSS', async () => {
  // WebGL missing; the processor's WebGL as headless Chromium has it (auto leaves it); asked for.
  const cases = [
    ['no WebGL', '?seed=100&color=amber', true],
    ['software WebGL', '?seed=100&color=amber', false],
    ['?renderer=cpu', '?seed=100&color=amber&renderer=cpu', false],
  ];
  for (const [what, query, blockWebGL] of cases) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    if (blockWebGL) {
      await page.addInitScript(() => {
        const real = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
          return kind === 'webgl' || kind === 'webgl2' ? null : real.call(this, kind, ...rest);
        };
      });
    }
    await page.goto(address + query);
    await page.waitForFunction(() => window.novaduel.firstFrame !== undefined && window.novaduel.module);
    await page.waitForTimeout(500);
    await page.evaluate(() => window.novaduel.freeze());
    const drawn = await page.evaluate(() => {
      const c = document.getElementById('screen');
      const data = window.novaduel.screen.readBack();
      const lit = window.novaduel.pixels();
      let wrong = 0;
      for (let i = 0; i < lit.length; i++) {
        const rgb = (data[4 * i] << 16) | (data[4 * i + 1] << 8) | data[4 * i + 2];
        wrong += rgb !== (lit[i] ? 0xffb000 : 0);
      }
      const r = c.getBoundingClientRect();
      return { rgba: window.novaduel.screen.wantsRgba, width: c.width, height: c.height, rendering: getComputedStyle(c).imageRendering,
        wrong, shape: r.width / r.height, lit: lit.reduce((a, b) => a + b, 0) };
    });
    assert.deepEqual({ ...drawn, shape: Math.round(drawn.shape * 100) / 100, lit: drawn.lit > 2000 },
      { rgba: true, width: 640, height: 200, rendering: 'pixelated', wrong: 0, shape: 1.33, lit: true }, what);
    await page.close();
  }
});

test('Download replay at any moment with keys held writes a file that replays to the picture shown', async (t) => {
  const page = await open('?seed=777');
  const kb = page.keyboard;
  await kb.down('F2');
  await page.waitForTimeout(80);
  await kb.up('F2');
  await page.waitForTimeout(300);
  await kb.down('KeyD');
  await kb.down('Numpad6');
  const dir = scratch(t);
  for (let moment = 0; moment < 40; moment++) {
    await page.waitForTimeout(15 + ((moment * 37) % 90));
    if (moment % 8 === 4) await kb.up('Numpad6');
    if (moment % 8 === 6) await kb.down('Numpad6');
    // The button's own file, taken as it is handed to the browser to save (a real download
    // is tried in the replay test): Playwright's downloads cost a second each.
    const [text, shown] = await page.evaluate(async () => {
      let blob;
      const real = URL.createObjectURL;
      URL.createObjectURL = (b) => { blob = b; return real(b); };
      document.getElementById('download').click();
      URL.createObjectURL = real;
      const lit = window.novaduel.pixelText();
      return [await blob.text(), lit];
    });
    const pixels = Array.from(shown, Number);
    const saved = join(dir, `moment${moment}.replay`);
    writeFileSync(saved, text);
    const r = runNative(['--replay', saved, '--screenshot', join(dir, 'native.png')]);
    assert.equal(r.status, 0, `moment ${moment}: ${r.stderr}`);
    const native = decodeGreyPng(readFileSync(join(dir, 'native.png')));
    assert.equal(differingPixels(native.lit, pixels), 0, `moment ${moment}: the replay's picture differs`);
  }
  await kb.up('KeyD');
  await kb.up('Numpad6');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('after one visit the page loads and plays offline', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(address + '?seed=55');
  await page.waitForFunction(() => window.novaduel.firstFrame !== undefined);
  await page.evaluate(() => navigator.serviceWorker.ready);
  // The first visit may end before the worker controls the page: one more load under it.
  await page.reload();
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await context.setOffline(true);
  await page.goto(address + '?seed=56');
  await page.waitForFunction(() => window.novaduel.firstFrame !== undefined && window.novaduel.ticks() > 10);
  assert.equal(await page.evaluate(() => navigator.onLine), false);
  await context.close();
});

test('the server sends gzip with validators and answers 304 for what is unchanged', async () => {
  const url = address + 'novaduel.wasm';
  const first = await fetch(url, { headers: { 'Accept-Encoding': 'gzip' } });
  const body = Buffer.from(await first.arrayBuffer());
  assert.equal(first.status, 200);
  assert.equal(first.headers.get('content-encoding'), 'gzip');
  assert.deepEqual(body, readFileSync(join(siteCopy, 'novaduel.wasm')), 'fetch undoes the gzip');
  const etag = first.headers.get('etag');
  const modified = first.headers.get('last-modified');
  assert.match(etag, /^"[A-Za-z0-9_-]+"$/);
  assert.ok(!Number.isNaN(Date.parse(modified)));
  for (const headers of [{ 'If-None-Match': etag }, { 'If-Modified-Since': modified }]) {
    const again = await fetch(url, { headers });
    assert.equal(again.status, 304, JSON.stringify(headers));
  }
  const changed = await fetch(url, { headers: { 'If-None-Match': '"something-else"' } });
  assert.equal(changed.status, 200);
  const plain = await fetch(address, { headers: { 'Accept-Encoding': 'identity' } });
  assert.equal(plain.headers.get('content-encoding'), null);
  assert.match(await plain.text(), /<title>NOVADUEL<\/title>/);
});

// The key names of a recording's presses and releases, as 'down S', 'up KP6'.
const keyEvents = (recording) => keyLines(recording).map(([, dir, k]) => `${dir} ${k}`);

test('two pads faked through the Gamepad API fly both ships', async (t) => {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  await page.addInitScript(() => {
    const pad = (index) => ({
      index, connected: true, id: `test pad ${index}`, mapping: 'standard',
      buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })),
      axes: [0, 0, 0, 0],
    });
    window.testPads = [pad(0), pad(1)];
    navigator.getGamepads = () => window.testPads;
    window.setButton = (p, b, on) => { window.testPads[p].buttons[b] = { pressed: on, value: on ? 1 : 0 }; };
  });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(address + '?seed=4242');
  await page.waitForFunction(() => window.novaduel.firstFrame !== undefined && window.novaduel.module);
  const hold = async (changes, ms) => {
    await page.evaluate((c) => c.forEach(([p, kind, i, v]) => (kind === 'button' ? window.setButton(p, i, v) : (window.testPads[p].axes[i] = v))), changes);
    await page.waitForTimeout(ms);
  };
  // Start plays; then the first pad's stick turns left and its right trigger thrusts, the
  // second pad's d-pad turns right and A fires; a stick resting near its centre does nothing.
  await hold([[0, 'button', 9, true]], 100);
  await hold([[0, 'button', 9, false]], 400);
  await hold([[0, 'axis', 0, -0.9], [0, 'button', 7, true], [1, 'button', 15, true], [1, 'button', 0, true], [1, 'axis', 1, 0.2]], 400);
  await hold([[0, 'axis', 0, -0.3]], 100);  // under the press threshold, still over the release one: held
  await hold([[0, 'axis', 0, 0], [0, 'button', 7, false], [1, 'button', 15, false], [1, 'button', 0, false], [1, 'axis', 1, 0]], 200);
  const game = await freezeAndCompare(t, page, 'pads');
  const events = keyEvents(game.recording);
  for (const key of ['F2', 'A', 'S', 'KP6', 'KP7']) {
    assert.equal(events.filter((e) => e === `down ${key}`).length >= 1, true, `no press of ${key}: ${events}`);
    assert.ok(events.includes(`up ${key}`), `no release of ${key}`);
  }
  assert.ok(!events.some((e) => /KP2|KP8/.test(e)), 'the resting stick moved the ship');
  assert.equal(events.filter((e) => e === 'up A').length, 1, 'the stick let go once, not at the threshold');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('touch controls fly both ships on a tablet, several fingers at once', async (t) => {
  const context = await browser.newContext({ viewport: { width: 1180, height: 820 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(address + '?seed=4242');
  await page.waitForFunction(() => window.novaduel.firstFrame !== undefined && window.novaduel.module);
  assert.ok(await page.isVisible('.touch-left') && await page.isVisible('.touch-right'), 'no touch controls on a touch screen');
  const centre = async (selector) => {
    const box = await page.locator(selector).boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };
  const cdp = await context.newCDPSession(page);
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
  // A quick tap on Play: shorter than a tick, still seen.
  const play = await centre('.touch-menu [data-control="19"]');
  await touch('touchStart', [{ ...play, id: 1 }]);
  await touch('touchEnd', []);
  await page.waitForTimeout(400);
  // Two fingers held: the left ship's thrust and the right ship's turn; then one lets go.
  const thrust = await centre('.touch-left [data-control="4"]');
  const turn = await centre('.touch-right [data-control="14"]');
  await touch('touchStart', [{ ...thrust, id: 2 }, { ...turn, id: 3 }]);
  await page.waitForTimeout(300);
  await touch('touchEnd', [{ ...turn, id: 3 }]);
  await page.waitForTimeout(200);
  await touch('touchEnd', []);
  await page.waitForTimeout(100);
  const game = await freezeAndCompare(t, page, 'touch');
  const lines = keyLines(game.recording);
  const at = (event) => lines.find(([, dir, k]) => `${dir} ${k}` === event)?.[0];
  for (const e of ['down F2', 'up F2', 'down S', 'up S', 'down KP6', 'up KP6']) assert.ok(at(e) !== undefined, `no ${e}`);
  assert.ok(at('up F2') - at('down F2') >= 16_390, 'the tap was let go before a tick');
  assert.ok(at('down KP6') < at('up S') && at('down S') < at('up KP6'), 'both were held at once');
  assert.ok(at('up KP6') < at('up S'), 'the finger that let go first');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('settings are kept over a reload: colour, look, volume, mute, layout and a key of its own', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(address + '?seed=300');
  await page.waitForFunction(() => window.novaduel.firstFrame !== undefined && window.novaduel.module);
  await page.click('#open-settings');
  await page.selectOption('#set-color', 'green');
  await page.selectOption('#set-look', 'crt');
  await page.selectOption('#set-layout', 'laptop');
  await page.check('#set-swap');
  await page.click('button[data-control="left.phaser"]');
  await page.keyboard.press('KeyP');
  assert.match(await page.textContent('#set-keys'), /left\.phaserPChange/);
  await page.click('#set-close');
  await page.fill('#volume', '20');
  await page.dispatchEvent('#volume', 'input');
  await page.click('#mute');

  await page.reload();
  await page.waitForFunction(() => window.novaduel.firstFrame !== undefined && window.novaduel.module);
  await page.waitForTimeout(300);
  assert.deepEqual(await page.evaluate(() => ({
    color: document.getElementById('set-color').value, look: document.getElementById('set-look').value,
    layout: document.getElementById('set-layout').value, volume: document.getElementById('volume').value,
    mute: document.getElementById('mute').textContent, shownLook: window.novaduel.screen.look,
    swap: document.getElementById('set-swap').checked,
  })), { color: 'green', look: 'crt', layout: 'laptop', volume: '20', mute: 'Unmute', shownLook: 'crt', swap: true });
  // The picture is green; P fires the left phaser (Q), Q sends nothing now, and K is keypad 5.
  const colours = await page.evaluate(() => {
    const data = window.novaduel.screen.readBack();
    let other = 0;
    for (let i = 0; i < data.length; i += 4) other += data[i + 2] !== 0 || Math.abs(data[i] - (data[i + 1] * 0x41) / 0xff) > 2;
    return other;
  });
  assert.equal(colours, 0, 'the picture is not in the green phosphor');
  const kb = page.keyboard;
  for (const key of ['F2', 'KeyP', 'KeyQ', 'KeyK']) {
    await kb.down(key);
    await page.waitForTimeout(60);
    await kb.up(key);
    await page.waitForTimeout(60);
  }
  const events = keyEvents(await page.evaluate(() => window.novaduel.recording()));
  assert.deepEqual(events.filter((e) => e.startsWith('down')), ['down F2', 'down Q', 'down KP5']);
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('a Share address plays the game back; a damaged one is refused', async (t) => {
  const page = await open('?seed=4242');
  const kb = page.keyboard;
  await kb.down('F2');
  await page.waitForTimeout(80);
  await kb.up('F2');
  await page.waitForTimeout(300);
  await kb.down('KeyD');
  await kb.down('Numpad5');
  await page.waitForTimeout(400);
  await kb.up('KeyD');
  await page.waitForTimeout(200);
  // The button's replay, taken as it is compressed.
  const [shared, recording] = await page.evaluate(async () => {
    document.getElementById('share').click();
    const text = window.novaduel.recording();
    for (let i = 0; i < 100 && !window.novaduel.shared; i++) await new Promise((r) => setTimeout(r, 20));
    return [window.novaduel.shared, text];
  });
  await kb.up('Numpad5');
  assert.match(shared, /#replay=[A-Za-z0-9_-]+$/);
  assert.ok(!shared.includes('?'), 'the address holds the game only in its fragment');
  await page.close();

  const watch = await open(shared.slice(address.length));
  const end = Number(/^end (\d+)$/m.exec(recording)[1]);
  await watch.waitForFunction((e) => window.novaduel.ticks() >= e, end, { timeout: 20_000 });
  const replayed = await watch.evaluate(() => window.novaduel.recording());
  // Every key the shared game had, at its moment, then nothing of the watcher's.
  const keysOf = (text) => text.split('\n').filter((l) => /^\d/.test(l));
  assert.deepEqual(keysOf(replayed).slice(0, keysOf(recording).length), keysOf(recording));
  assert.match(replayed, /^seed 4242$/m);
  await watch.close();
  const native = nativeScreen(t, recording);
  assert.ok(native.lit.some((v) => v), 'the shared game shows a picture');

  const broken = await browser.newPage();
  await broken.goto(address + '#replay=not*base64');
  await broken.waitForSelector('#notice:not([hidden])');
  assert.match(await broken.textContent('#notice-text'), /shared game: the address is damaged/);
  await broken.goto(address + '#replay=AAAA');
  await broken.reload();
  await broken.waitForSelector('#notice:not([hidden])');
  assert.match(await broken.textContent('#notice-text'), /shared game: the address is damaged/);
  await broken.close();
});

test('a replay opened in the page plays in its player: seeks, steps, keys, a tap on the bar, take over', async (t) => {
  const page = await open('?replay=attract_options.replay', { hasTouch: true });
  const source = join(regressionDir, 'attract_options.replay');
  const dir = scratch(t);
  // A straight run of the replay by the native runner to `tick`: its screen.
  const straight = (tick) => {
    const png = join(dir, `straight${tick}.png`);
    const r = runNative(['--replay', source, '--ticks', String(tick), '--screenshot', png]);
    assert.equal(r.status, 0, r.stderr);
    return decodeGreyPng(readFileSync(png)).lit;
  };
  const view = () => page.evaluate(() => window.novaduel.playerView());
  const expectAt = async (tick, what) => {
    const v = await view();
    assert.equal(v.tick, tick, what);
    const pixels = Array.from(await page.evaluate(() => window.novaduel.pixelText()), Number);
    assert.equal(differingPixels(straight(tick), pixels), 0, `${what}: the picture at tick ${tick} differs from a straight run`);
  };

  await page.keyboard.press('Space');
  let v = await view();
  assert.ok(v.paused, 'Space pauses');
  assert.equal(v.end, 3000);
  const pausedAt = v.tick;
  await frames(page, 10);
  assert.equal((await view()).tick, pausedAt, 'paused, time stands still');

  // Forward past what was built, back to before the first keyframe, back and forth again.
  let seed = 7;
  const targets = [2999, 1, 1500, 64, 63, 2200];
  for (let i = 0; i < 4; i++) targets.push((seed = (seed * 1103515245 + 12345) % 2147483648) % 3000);
  for (const tick of targets) {
    await page.evaluate((n) => window.novaduel.player(8, n), tick);
    await expectAt(tick, `seek to ${tick}`);
  }

  await page.evaluate(() => window.novaduel.player(8, 1000));
  await page.keyboard.press('ArrowRight');
  await expectAt(1001, 'a step on');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await expectAt(999, 'two steps back');
  await page.keyboard.press('PageDown');
  await expectAt(999 + 727, 'Page Down');
  await page.keyboard.press('PageUp');
  await page.keyboard.press('PageUp');
  await expectAt(999 - 727, 'Page Up twice');
  await page.keyboard.press('PageUp');
  await expectAt(0, 'Page Up, not before the start');
  await page.keyboard.press('End');
  await expectAt(3000, 'End');
  await page.keyboard.press('Home');
  await expectAt(0, 'Home');
  await page.keyboard.press('Digit5');
  assert.equal((await view()).speed, 4, '5 is 4x');

  // A tap a quarter of the way along the bar seeks a quarter of the way into the replay.
  const bar = await page.locator('#seek').boundingBox();
  await page.touchscreen.tap(bar.x + bar.width / 4, bar.y + bar.height / 2);
  const tapped = (await view()).tick;
  assert.ok(Math.abs(tapped - 750) <= 2, `the tap sought to ${tapped}`);
  await expectAt(tapped, 'the tap');
  // The buttons: one tick on, by mouse.
  await page.getByRole('button', { name: '|>' }).click();
  await expectAt(tapped + 1, 'the step button');

  // Played on at 8x, then taken over: the keys are the player's, and the recording is the
  // replay up to the moment shown followed by the new ones.
  await page.keyboard.press('Digit6');
  await page.keyboard.press('Space');
  await frames(page, 20);
  v = await view();
  assert.ok(!v.paused && v.tick > tapped + 40, `8x played on to ${v.tick}`);
  await page.keyboard.press('KeyT');
  assert.equal(await view(), null, 'taken over, the player is gone');
  await page.locator('#player').waitFor({ state: 'hidden', timeout: 2000 });
  await page.keyboard.down('F2');
  await frames(page, 5);
  await page.keyboard.up('F2');
  const { recording } = await freezeAndCompare(t, page, 'taken over');
  assert.match(recording, /^seed /m);
  const keys = keyLines(recording);
  assert.ok(keys.some(([, how, key]) => how === 'down' && key === 'F2'), 'the new key is recorded');
  assert.deepEqual(page.errors, []);
});
