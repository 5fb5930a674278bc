// Online play from the page: pages in headless Chromium and headless desktop peers meet in the
// rooms of a real match server; every game must end in one state on every player and
// spectator, and in the native replay of the merged log.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createTcpServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { chromium } from 'playwright-core';

import { serve } from '../../src/host/web/serve.mjs';
import { delayProxy } from './delay_proxy.mjs';
import { decodeGreyPng, nativeProgram, regressionDir, runNative, scratch, serverProgram, webDir } from './support.mjs';

const kTicks = 700;  // about 9.6 s of play, where the regression game the desktop peers play ends

let browser;
let siteCopy;

before(async () => {
  siteCopy = mkdtempSync(join(tmpdir(), 'novaduel-online-'));
  const site = join(webDir(), 'site');
  for (const name of readdirSync(site)) copyFileSync(join(site, name), join(siteCopy, name));
  browser = await chromium.launch({
    executablePath: execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
  });
});

after(async () => {
  await browser?.close();
  if (siteCopy) rmSync(siteCopy, { recursive: true, force: true });
});

// A port nobody listens on now, TCP and UDP alike as far as this machine can tell.
async function freePort() {
  const probe = createTcpServer();
  await new Promise((done) => probe.listen(0, '127.0.0.1', done));
  const { port } = probe.address();
  await new Promise((done) => probe.close(done));
  return port;
}

// A match server and the site beside it, the page's origin reaching the server at /online;
// both stopped when the test ends (or sooner, by `stop`).
async function startWorld(t) {
  const udp = await freePort();
  const ws = await freePort();
  const server = spawn(serverProgram(), ['--bind', '127.0.0.1', '--port', String(udp), '--ws-port', String(ws)], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  server.stdout.on('data', (d) => { log += d; });
  server.stderr.on('data', (d) => { log += d; });
  const exited = new Promise((done) => server.once('exit', done));
  // Listening once a connection to its WebSocket port is taken.
  for (let i = 0; ; i++) {
    const up = await new Promise((done) => {
      const s = connect(ws, '127.0.0.1', () => { s.destroy(); done(true); });
      s.on('error', () => done(false));
    });
    if (up) break;
    if (i > 100) throw new Error(`the match server did not start: ${log}`);
    await new Promise((done) => setTimeout(done, 50));
  }
  const site = await serve(siteCopy, 0, ws);
  const world = {
    udp, ws, log: () => log,
    address: `http://127.0.0.1:${site.address().port}/`,
    stop: async () => {
      server.kill('SIGKILL');
      await exited;
    },
  };
  t.after(async () => {
    site.close();
    if (server.exitCode === null && server.signalCode === null) await world.stop();
  });
  return world;
}

// A page of its own browser context (as another person's browser), at `query` of the world's
// site, once its first picture is drawn.
async function openPage(t, world, query, viewport = { width: 1000, height: 800 }) {
  const context = await browser.newContext({ viewport });
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(world.address + query);
  await page.waitForFunction(() => window.novaduel.firstFrame !== undefined && window.novaduel.module);
  return page;
}

const online = (page, what) => page.evaluate((w) => window.novaduel.online[w](), what);
async function waitPhase(page, phase, ms = 15_000) {
  try {
    await page.waitForFunction((p) => window.novaduel.online.phase() === p, phase, { timeout: ms });
  } catch {
    throw new Error(`never ${phase}: ${await online(page, 'phase')}, "${await online(page, 'status')}"`);
  }
}

// Real key events: the keys of one side, each held a little while, over about `ms`.
async function fly(page, keys, ms) {
  const until = Date.now() + ms;
  for (let i = 0; Date.now() < until; i++) {
    const key = keys[i % keys.length];
    await page.keyboard.down(key);
    await page.waitForTimeout(60 + (i * 37) % 90);
    await page.keyboard.up(key);
    await page.waitForTimeout(20 + (i * 53) % 70);
  }
}
const kLeftKeys = ['KeyW', 'KeyQ', 'KeyE', 'KeyS', 'KeyW', 'KeyD', 'KeyA'];
const kRightKeys = ['Numpad8', 'Numpad7', 'Numpad9', 'Numpad5', 'Numpad8', 'Numpad6', 'Numpad4'];

// The merged log as the native runner plays it: its screen, as 640 x 200 lit values.
function nativeScreen(t, recording) {
  const dir = scratch(t);
  writeFileSync(join(dir, 'merged.replay'), recording);
  const r = runNative(['--replay', join(dir, 'merged.replay'), '--screenshot', join(dir, 'native.png')]);
  assert.equal(r.status, 0, r.stderr);
  return decodeGreyPng(readFileSync(join(dir, 'native.png'))).lit;
}

const shots = (t) => process.env.ND_WEB_SHOTS ?? scratch(t);
const pixelText = (page) => page.evaluate(() => window.novaduel.pixelText());
const litText = (lit) => lit.join('');

// Every page ended where the others did and where the native replay of the merged log ends.
async function sameEverywhere(t, pages, what) {
  const recordings = await Promise.all(pages.map((p) => online(p, 'recording')));
  assert.ok(recordings[0], `${what}: no replay`);
  for (const r of recordings) assert.equal(r, recordings[0], `${what}: the replays differ`);
  const native = litText(nativeScreen(t, recordings[0]));
  for (const [i, page] of pages.entries()) {
    assert.equal(await pixelText(page), native, `${what}: page ${i}'s picture differs from the native replay of the merged log`);
  }
  return recordings[0];
}

test('two pages meet by a room link and play a game that ends alike on both and in the native replay', async (t) => {
  const world = await startWorld(t);
  const host = await openPage(t, world, `?seed=4242&ticks=${kTicks}&stats`);
  await host.click('#online');
  await host.click('#online-new');
  await host.waitForFunction(() => window.novaduel.online.link() !== null);
  const link = await online(host, 'link');
  const code = await online(host, 'code');
  assert.match(code, /^[A-HJ-NP-Z2-9]{4}-[A-HJ-NP-Z2-9]{4}$/);
  assert.equal(link, `${world.address}?seed=4242&ticks=${kTicks}&stats#room=${code}`);
  assert.match(await host.textContent('#online-state'), new RegExp(`room ${code}: waiting for the other player`));
  await host.screenshot({ path: join(shots(t), 'online-waiting-desktop.png') });

  // The other player on a phone, opening the link.
  const joiner = await openPage(t, world, link.slice(world.address.length), { width: 390, height: 844 });
  await Promise.all([waitPhase(host, 'playing'), waitPhase(joiner, 'playing')]);
  assert.match(await host.textContent('#online-state'), new RegExp(`room ${code}: connected; flying the left ship`));
  assert.match(await joiner.textContent('#online-state'), new RegExp(`room ${code}: connected; flying the right ship`));

  await joiner.screenshot({ path: join(shots(t), 'online-playing-phone.png') });
  await host.keyboard.press('F2');
  await Promise.all([fly(host, kLeftKeys, 3000), fly(joiner, kRightKeys, 3000)]);
  // The host's page stalls for a second (a long task): the joiner's game goes on meanwhile,
  // the host's ship held, and the two still end alike.
  const stall = host.evaluate(() => { const until = performance.now() + 1000; while (performance.now() < until); });
  await joiner.waitForTimeout(100);
  const [t0, k0] = await joiner.evaluate(() => [performance.now(), window.novaduel.ticks()]);
  await joiner.waitForTimeout(700);
  const [t1, k1] = await joiner.evaluate(() => [performance.now(), window.novaduel.ticks()]);
  await stall;
  const rate = ((k1 - k0) * 1000) / (t1 - t0);
  assert.ok(rate > 50, `the joiner ran ${rate.toFixed(1)} ticks a second while the host stalled`);
  await Promise.all([waitPhase(host, 'ended'), waitPhase(joiner, 'ended')]);
  assert.equal(await online(host, 'end'), '');
  assert.equal(await online(joiner, 'end'), '');
  const recording = await sameEverywhere(t, [host, joiner], 'page against page');
  assert.match(recording, new RegExp(`^end ${kTicks}$`, 'm'));
  assert.match(recording, / down F2$/m);
  assert.match(recording, / down KP8$/m, 'the joiner\'s keys are in the merged log');
  // The overlay's figures are the desktop's --stats line.
  assert.match(await host.textContent('#stats'), /network: round trip median \d+ ms; \d+ rollbacks/);
  assert.deepEqual([...host.errors, ...joiner.errors], []);
});

// A headless desktop peer or spectator of the world's server: `args` after --headless. Its
// room code (for --room new) once printed, and its end.
function headless(t, world, args) {
  const child = spawn(nativeProgram(), ['--headless', '--server', `127.0.0.1:${world.udp}`, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (d) => { out += d; });
  child.stderr.on('data', (d) => { err += d; });
  const done = new Promise((resolve) => child.once('exit', (status) => resolve({ status, out, err })));
  const timer = setTimeout(() => child.kill('SIGKILL'), 60_000);
  done.then(() => clearTimeout(timer));
  t.after(() => { child.kill('SIGKILL'); });
  const code = async () => {
    for (let i = 0; i < 200; i++) {
      const m = out.match(/^room (\S+)$/m);
      if (m) return m[1];
      if (child.exitCode !== null) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(`no room code printed: ${err}`);
  };
  return { code, done, err: () => err };
}

// The regression game's keys for a headless peer: all of them for a host (it flies the left
// ship and presses the menu keys), the right ship's only for a joiner.
function peerReplays(dir) {
  const all = readFileSync(join(regressionDir, 'two_players.replay'), 'utf8');
  writeFileSync(join(dir, 'host.replay'), all);
  writeFileSync(join(dir, 'join.replay'), all.split('\n').filter((l) => !/^[0-9+]+ (down|up) F[0-9]+$/.test(l)).join('\n'));
  return { host: join(dir, 'host.replay'), join: join(dir, 'join.replay') };
}

// A replay cut at tick `last`: the keys up to that tick's start, and `end last`.
function upTo(text, last) {
  return text.split('\n').filter((line) => {
    const key = line.match(/^(\d+)(\+\d+)? /);
    return key ? Number(key[1]) < last || (Number(key[1]) === last && !key[2]) : !line.startsWith('end ');
  }).join('\n') + `end ${last}\n`;
}

const outputs = (dir, name) => ['--record', join(dir, `${name}.replay`), '--screenshot', join(dir, `${name}.png`)];
const screenOf = (path) => litText(decodeGreyPng(readFileSync(path)).lit);

test('a page against a headless desktop peer, each side hosting once', async (t) => {
  const world = await startWorld(t);
  const dir = scratch(t);
  const replays = peerReplays(dir);

  // The desktop peer makes the room; the page joins by its code, typed.
  const desk = headless(t, world, ['--room', 'new', '--replay', replays.host, ...outputs(dir, 'desk-host')]);
  const code = await desk.code();
  const joiner = await openPage(t, world, '');
  await joiner.click('#online');
  await joiner.fill('#online-code', code.toLowerCase().replace('-', ''));
  await joiner.click('#online-join');
  await waitPhase(joiner, 'playing');
  await fly(joiner, kRightKeys, 3000);
  await waitPhase(joiner, 'ended', 20_000);
  const first = await desk.done;
  assert.equal(first.status, 0, first.err);
  assert.equal(await online(joiner, 'end'), '');
  let recording = await sameEverywhere(t, [joiner], 'desktop hosting');
  assert.equal(recording, readFileSync(join(dir, 'desk-host.replay'), 'utf8'), 'the page\'s replay is the desktop\'s');
  assert.equal(screenOf(join(dir, 'desk-host.png')), await pixelText(joiner), 'the desktop\'s screen is the page\'s');
  assert.match(recording, / down KP8$/m);

  // The page makes the room; the desktop peer joins it.
  const host = await openPage(t, world, `?seed=777&ticks=${kTicks}`);
  await host.evaluate(() => window.novaduel.online.begin(0));
  await host.waitForFunction(() => window.novaduel.online.link() !== null);
  const room = await online(host, 'code');
  const desk2 = headless(t, world, ['--room', room, '--replay', replays.join, ...outputs(dir, 'desk-join')]);
  await waitPhase(host, 'playing');
  await host.keyboard.press('F2');
  await fly(host, kLeftKeys, 3000);
  await waitPhase(host, 'ended', 20_000);
  const second = await desk2.done;
  assert.equal(second.status, 0, second.err);
  recording = await sameEverywhere(t, [host], 'page hosting');
  assert.match(recording, /^seed 777$/m, 'the room\'s maker chose the game');
  assert.equal(recording, readFileSync(join(dir, 'desk-join.replay'), 'utf8'), 'the desktop\'s replay is the page\'s');
  assert.equal(screenOf(join(dir, 'desk-join.png')), await pixelText(host), 'the desktop\'s screen is the page\'s');
  assert.deepEqual([...joiner.errors, ...host.errors], []);
});

test('a page watches a game between two headless peers from the middle on, to its end', async (t) => {
  const world = await startWorld(t);
  const dir = scratch(t);
  const replays = peerReplays(dir);
  const desk = headless(t, world, ['--room', 'new', '--replay', replays.host, ...outputs(dir, 'h')]);
  const code = await desk.code();
  const other = headless(t, world, ['--room', code, '--replay', replays.join, ...outputs(dir, 'j')]);
  // Two seconds into the game, the watcher opens the room's watching link.
  await new Promise((r) => setTimeout(r, 2000));
  const watcher = await openPage(t, world, `#watch=${code}`);
  await waitPhase(watcher, 'watching');
  await watcher.waitForFunction(() => /watching about 1.5 s behind/.test(window.novaduel.online.status()), null, { timeout: 15_000 });
  await waitPhase(watcher, 'ended', 30_000);
  const [h, j] = await Promise.all([desk.done, other.done]);
  assert.equal(h.status, 0, h.err);
  assert.equal(j.status, 0, j.err);
  assert.equal(await online(watcher, 'end'), '');
  const recording = await sameEverywhere(t, [watcher], 'watching');
  assert.equal(recording, readFileSync(join(dir, 'h.replay'), 'utf8'), 'the watcher saw the players\' game');
  assert.equal(screenOf(join(dir, 'h.png')), await pixelText(watcher));
  assert.equal(screenOf(join(dir, 'j.png')), await pixelText(watcher));
  assert.deepEqual(watcher.errors, []);
});

test('the page\'s WebSocket leg through a path of 60 ± 20 ms each way plays without a desync', async (t) => {
  const world = await startWorld(t);
  const dir = scratch(t);
  const replays = peerReplays(dir);
  const proxy = await delayProxy(world.ws, 60, 20);
  t.after(() => proxy.close());
  const host = await openPage(t, world, `?seed=31337&ticks=${kTicks}&server=ws://127.0.0.1:${proxy.address().port}/`);
  await host.evaluate(() => window.novaduel.online.begin(0));
  await host.waitForFunction(() => window.novaduel.online.link() !== null);
  const desk = headless(t, world, ['--room', await online(host, 'code'), '--replay', replays.join, '--stats', ...outputs(dir, 'j')]);
  await waitPhase(host, 'playing');
  await host.keyboard.press('F2');
  await fly(host, kLeftKeys, 4000);
  await waitPhase(host, 'ended', 30_000);
  const peer = await desk.done;
  assert.equal(peer.status, 0, peer.err);
  assert.equal(await online(host, 'end'), '', 'the game was played to its end, no desync');
  const recording = await sameEverywhere(t, [host], 'through the delay');
  assert.equal(recording, readFileSync(join(dir, 'j.replay'), 'utf8'));
  assert.equal(screenOf(join(dir, 'j.png')), await pixelText(host));
  // The delay was there, and the game rolled back over it.
  const figures = await online(host, 'figures');
  const [, roundTrip, rollbacks] = figures.match(/round trip median (\d+) ms; (\d+) rollbacks/).map(Number);
  assert.ok(roundTrip >= 100, figures);
  assert.ok(rollbacks > 0, figures);
  assert.match(peer.err, /0 malformed packets dropped/, peer.err);
});

test('a server that goes away mid-game: the page says so and offers the game\'s replay', async (t) => {
  const world = await startWorld(t);
  const dir = scratch(t);
  const replays = peerReplays(dir);
  const host = await openPage(t, world, `?seed=99&ticks=${kTicks}`);
  await host.click('#online');
  await host.click('#online-new');
  await host.waitForFunction(() => window.novaduel.online.link() !== null);
  const desk = headless(t, world, ['--room', await online(host, 'code'), '--replay', replays.join]);
  await waitPhase(host, 'playing');
  await host.keyboard.press('F2');
  await fly(host, kLeftKeys, 2500);
  await world.stop();
  await waitPhase(host, 'ended', 10_000);
  const why = await online(host, 'end');
  assert.match(why, /match server can no longer be reached/);
  assert.ok(await host.isVisible('#notice'));
  const notice = await host.textContent('#notice-text');
  assert.ok(notice.includes(why), notice);
  assert.match(notice, /replay can be downloaded/);
  assert.equal(await host.isDisabled('#download'), false);
  await host.screenshot({ path: join(shots(t), 'online-server-gone.png') });
  // The replay offered is the game up to the last moment both sides knew, and plays natively.
  const [download] = await Promise.all([host.waitForEvent('download'), host.click('#download')]);
  const saved = join(dir, 'offered.replay');
  await download.saveAs(saved);
  const text = readFileSync(saved, 'utf8');
  assert.equal(text, await online(host, 'recording'));
  const end = Number(text.match(/^end (\d+)$/m)[1]);
  assert.ok(end > 100 && end < kTicks, `ends at tick ${end}`);
  assert.match(text, / down F2$/m);
  const r = runNative(['--replay', saved, '--screenshot', join(dir, 'offered.png')]);
  assert.equal(r.status, 0, r.stderr);
  const peer = await desk.done;
  assert.notEqual(peer.status, null, 'the desktop peer ended too');
  assert.deepEqual(host.errors, []);
});

test('a page that leaves mid-game: it says so, the desktop peer is told at once, and both keep the game so far', async (t) => {
  const world = await startWorld(t);
  const dir = scratch(t);
  const replays = peerReplays(dir);
  const desk = headless(t, world, ['--room', 'new', '--replay', replays.host, ...outputs(dir, 'h')]);
  const joiner = await openPage(t, world, `#room=${await desk.code()}`);
  await waitPhase(joiner, 'playing');
  await fly(joiner, kRightKeys, 2000);
  const leftAt = Date.now();
  await joiner.click('#online-leave');
  await waitPhase(joiner, 'ended', 5000);
  assert.equal(await online(joiner, 'end'), 'you left the networked game');
  assert.ok(await joiner.isHidden('#online-leave'));
  const peer = await desk.done;
  // Told by the page's goodbye, not by five seconds of silence.
  assert.ok(Date.now() - leftAt < 3000, `the desktop peer ended ${Date.now() - leftAt} ms after the page left`);
  assert.match(peer.err, /the other player left: the networked game ends/);
  // Each keeps the game up to the last tick it knew both sides' keys for: the two may be some
  // ticks apart (what was still on its way when the page left), and up to the earlier of the
  // two the logs are one.
  const mine = await online(joiner, 'recording');
  const theirs = readFileSync(join(dir, 'h.replay'), 'utf8');
  const endOf = (text) => Number(text.match(/^end (\d+)$/m)[1]);
  const last = Math.min(endOf(mine), endOf(theirs));
  assert.ok(last > 100, `the page ends at ${endOf(mine)}, the desktop at ${endOf(theirs)}`);
  assert.equal(upTo(mine, last), upTo(theirs, last));
  assert.equal(screenOf(join(dir, 'h.png')), litText(nativeScreen(t, theirs)));
  assert.deepEqual(joiner.errors, []);
});
