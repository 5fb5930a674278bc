// What the online tests share: a match server with the site beside it, pages of their own
// browser contexts, headless desktop peers, and the checks that a game ended alike everywhere.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer as createTcpServer, connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { chromium } from 'playwright-core';

import { serve } from '../../src/host/web/serve.mjs';
import { decodeGreyPng, nativeProgram, regressionDir, runNative, scratch, serverProgram, webDir } from './support.mjs';

let browser;
let siteCopy;

// Chromium and a copy of the site for the tests of one file; `closeBrowser` when they are done.
export async function launchBrowser() {
  siteCopy = mkdtempSync(join(tmpdir(), 'novaduel-online-'));
  const site = join(webDir(), 'site');
  for (const name of readdirSync(site)) copyFileSync(join(site, name), join(siteCopy, name));
  browser = await chromium.launch({
    executablePath: execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim(),
  });
}

export async function closeBrowser() {
  await browser?.close();
  if (siteCopy) rmSync(siteCopy, { recursive: true, force: true });
}

// A port nobody listens on now, TCP and UDP alike as far as this machine can tell.
export async function freePort() {
  const probe = createTcpServer();
  await new Promise((done) => probe.listen(0, '127.0.0.1', done));
  const { port } = probe.address();
  await new Promise((done) => probe.close(done));
  return port;
}

// A match server and the site beside it, the page's origin reaching the server at /online;
// both stopped when the test ends (or sooner, by `stop`). `tls`: a certificate (`selfSigned`)
// to serve the site over https, and so its /online as wss:; `serverTls`: one for the match
// server's own WebSocket port, which then speaks wss: itself.
export async function startWorld(t, { tls = null, serverTls = null } = {}) {
  const udp = await freePort();
  const ws = await freePort();
  const secure = serverTls ? ['--tls-cert', serverTls.certPath, '--tls-key', serverTls.keyPath] : [];
  const server = spawn(serverProgram(), ['--bind', '127.0.0.1', '--port', String(udp), '--ws-port', String(ws), ...secure], { stdio: ['ignore', 'pipe', 'pipe'] });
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
  const site = await serve(siteCopy, 0, ws, { tls });
  const world = {
    udp, ws, log: () => log,
    address: `${tls ? 'https' : 'http'}://127.0.0.1:${site.address().port}/`,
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

// A certificate for 127.0.0.1 made for one test, signed by itself: { certPath, keyPath, cert, key }.
export function selfSigned(t) {
  const dir = scratch(t);
  const certPath = join(dir, 'cert.pem');
  const keyPath = join(dir, 'key.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '1',
    '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', keyPath, '-out', certPath], { stdio: 'ignore' });
  return { certPath, keyPath, cert: readFileSync(certPath, 'utf8'), key: readFileSync(keyPath, 'utf8') };
}

// A page of its own browser context (as another person's browser), at `query` of the world's
// site, once its first picture is drawn. `contextOptions` go to the context as they are.
export async function openPage(t, world, query, viewport = { width: 1000, height: 800 }, contextOptions = {}) {
  const context = await browser.newContext({ viewport, ...contextOptions });
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(world.address + query);
  await page.waitForFunction(() => window.novaduel.firstFrame !== undefined && window.novaduel.module);
  return page;
}

export const online = (page, what) => page.evaluate((w) => window.novaduel.online[w](), what);
export async function waitPhase(page, phase, ms = 15_000) {
  try {
    await page.waitForFunction((p) => window.novaduel.online.phase() === p, phase, { timeout: ms });
  } catch {
    throw new Error(`never ${phase}: ${await online(page, 'phase')}, "${await online(page, 'status')}"`);
  }
}

// Real key events: the keys of one side, each held a little while, over about `ms`.
export async function fly(page, keys, ms) {
  const until = Date.now() + ms;
  for (let i = 0; Date.now() < until; i++) {
    const key = keys[i % keys.length];
    await page.keyboard.down(key);
    await page.waitForTimeout(60 + (i * 37) % 90);
    await page.keyboard.up(key);
    await page.waitForTimeout(20 + (i * 53) % 70);
  }
}
export const kLeftKeys = ['KeyW', 'KeyQ', 'KeyE', 'KeyS', 'KeyW', 'KeyD', 'KeyA'];
export const kRightKeys = ['Numpad8', 'Numpad7', 'Numpad9', 'Numpad5', 'Numpad8', 'Numpad6', 'Numpad4'];

// The merged log as the native runner plays it: its screen, as 640 x 200 lit values.
export function nativeScreen(t, recording) {
  const dir = scratch(t);
  writeFileSync(join(dir, 'merged.replay'), recording);
  const r = runNative(['--replay', join(dir, 'merged.replay'), '--screenshot', join(dir, 'native.png')]);
  assert.equal(r.status, 0, r.stderr);
  return decodeGreyPng(readFileSync(join(dir, 'native.png'))).lit;
}

export const shots = (t) => process.env.ND_WEB_SHOTS ?? scratch(t);
export const pixelText = (page) => page.evaluate(() => window.novaduel.pixelText());
export const litText = (lit) => lit.join('');

// Every page ended where the others did and where the native replay of the merged log ends.
export async function sameEverywhere(t, pages, what) {
  const recordings = await Promise.all(pages.map((p) => online(p, 'recording')));
  assert.ok(recordings[0], `${what}: no replay`);
  for (const r of recordings) assert.equal(r, recordings[0], `${what}: the replays differ`);
  const native = litText(nativeScreen(t, recordings[0]));
  for (const [i, page] of pages.entries()) {
    assert.equal(await pixelText(page), native, `${what}: page ${i}'s picture differs from the native replay of the merged log`);
  }
  return recordings[0];
}

// A headless desktop peer or spectator of the world's server: `args` after --headless. Its
// room code (for --room new) once printed, and its end.
export function headless(t, world, args) {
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
export function peerReplays(dir) {
  const all = readFileSync(join(regressionDir, 'two_players.replay'), 'utf8');
  writeFileSync(join(dir, 'host.replay'), all);
  writeFileSync(join(dir, 'join.replay'), all.split('\n').filter((l) => !/^[0-9+]+ (down|up) F[0-9]+$/.test(l)).join('\n'));
  return { host: join(dir, 'host.replay'), join: join(dir, 'join.replay') };
}

// A replay cut at tick `last`: the keys up to that tick's start, and `end last`.
export function upTo(text, last) {
  return text.split('\n').filter((line) => {
    const key = line.match(/^(\d+)(\+\d+)? /);
    return key ? Number(key[1]) < last || (Number(key[1]) === last && !key[2]) : !line.startsWith('end ');
  }).join('\n') + `end ${last}\n`;
}

export const outputs = (dir, name) => ['--record', join(dir, `${name}.replay`), '--screenshot', join(dir, `${name}.png`)];
export const screenOf = (path) => litText(decodeGreyPng(readFileSync(path)).lit);
