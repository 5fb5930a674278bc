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
import { decodeGreyPng, nativeProgram, regressionDir, runNative, scratch, serverProgram, webDir } from './support.mjs';

const kTicks = 520;  // about 7 s of play: short, and long enough for a fight
const kTickMs = 16_390 / 1_193_182 * 1000;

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
