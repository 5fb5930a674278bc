// The page's online figures, in headless Chromium: rollback's cost per frame at 8, 16 and 32
// ticks deep (the frames of bench/rollback_frames.hpp), the bytes a second each way of an
// online game against a headless desktop peer, and the share of a core all the browser's
// processes use in that online game beside a game at one keyboard of the same length (both
// robots flying, as tools/web_cpu.mjs plays).
// Usage: node tools/web_online_bench.mjs WEB_DIR NATIVE_DIR [SECONDS]
//   WEB_DIR: what `ND_WEB_CMAKE_ARGS=-DND_WEB_BENCH=ON scripts/web build WEB_DIR` wrote;
//   NATIVE_DIR: a native build with novaduel and novaduel-server.
// Needs tests/web's node_modules (cd tests/web && npm ci).
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { processTicks } from './proc_ticks.mjs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = await import(join(root, 'tests/web/node_modules/playwright-core/index.mjs'));
const { serve } = await import(join(root, 'src/host/web/serve.mjs'));

const [webDir, nativeDir, secondsArg = '20'] = process.argv.slice(2);
const seconds = Number(secondsArg);
if (!webDir || !nativeDir || !(seconds > 0)) {
  console.error('usage: node tools/web_online_bench.mjs WEB_DIR NATIVE_DIR [SECONDS]');
  process.exit(2);
}

// User and system clock ticks of every descendant of this process (the browser's processes).
function browserTicks() {
  const { parents, ticks } = processTicks();
  let sum = 0;
  for (const [p, n] of ticks) {
    for (let q = parents.get(p); q > 1; q = parents.get(q) ?? 0) {
      if (q === process.pid) {
        sum += n;
        break;
      }
    }
  }
  return sum;
}
const kClockTicks = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

async function freePort() {
  const probe = createServer();
  await new Promise((done) => probe.listen(0, '127.0.0.1', done));
  const { port } = probe.address();
  await new Promise((done) => probe.close(done));
  return port;
}

const site = mkdtempSync(join(tmpdir(), 'novaduel-bench-'));
for (const name of readdirSync(join(webDir, 'site'))) copyFileSync(join(webDir, 'site', name), join(site, name));
for (const name of readdirSync(join(webDir, 'bench'))) copyFileSync(join(webDir, 'bench', name), join(site, name));
writeFileSync(join(site, 'rollback.html'), '<!doctype html><script src="rollback_bench.js"></script>');

const udp = await freePort();
const ws = await freePort();
const server = spawn(join(nativeDir, 'novaduel-server'), ['--bind', '127.0.0.1', '--port', String(udp), '--ws-port', String(ws)], { stdio: 'ignore' });
await new Promise((r) => setTimeout(r, 300));
const http = await serve(site, 0, ws);
const address = `http://127.0.0.1:${http.address().port}/`;
const browser = await chromium.launch({ executablePath: execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim() });

try {
  // Rollback in the page.
  const page = await browser.newPage();
  await page.goto(address + 'rollback.html');
  for (const depth of [8, 16, 32]) {
    const [mean, worst] = await page.evaluate(async (d) => {
      const m = await window.RollbackBench();
      m._nd_rollback_bench(d, 100);  // warm up
      return [m._nd_rollback_bench(d, 1000), m._nd_rollback_worst()];
    }, depth);
    console.log(`rollback ${depth} ticks deep: ${mean.toFixed(3)} ms a frame (worst ${worst.toFixed(2)} ms)`);
  }
  await page.close();

  // The same robots' game of SECONDS, at one keyboard and then online against a headless peer.
  const ticks = Math.round(seconds * 1_193_182 / 16_390);
  const robots = async (p) => {
    for (const key of ['F3', 'F4', 'F5', 'F6', 'F2']) {
      await p.keyboard.down(key);
      await p.waitForTimeout(60);
      await p.keyboard.up(key);
      await p.waitForTimeout(60);
    }
  };
  const measure = async (what, play) => {
    const before = browserTicks();
    const began = Date.now();
    const result = await play();
    const share = (browserTicks() - before) / kClockTicks / ((Date.now() - began) / 1000);
    console.log(`${what}: ${(share * 100).toFixed(1)} % of a core for all of Chromium's processes`);
    return result;
  };
  const local = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await local.goto(address + '?seed=1234');
  await local.waitForFunction(() => window.novaduel.firstFrame !== undefined && window.novaduel.module);
  await robots(local);
  await measure(`a game at one keyboard, ${seconds} s`, () => local.waitForTimeout(seconds * 1000));
  await local.close();

  const host = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await host.goto(address + `?seed=1234&ticks=${ticks}`);
  await host.waitForFunction(() => window.novaduel.firstFrame !== undefined && window.novaduel.module);
  await host.evaluate(() => window.novaduel.online.begin(0));
  await host.waitForFunction(() => window.novaduel.online.code() !== '');
  const dir = mkdtempSync(join(tmpdir(), 'novaduel-bench-peer-'));
  writeFileSync(join(dir, 'peer.replay'), `novaduel-replay 1\nseed 1\nend ${ticks}\n`);
  const code = await host.evaluate(() => window.novaduel.online.code());
  const peer = spawn(join(nativeDir, 'novaduel'), ['--headless', '--room', code, '--server', `127.0.0.1:${udp}`, '--replay', join(dir, 'peer.replay'), '--stats'], { stdio: ['ignore', 'ignore', 'pipe'] });
  let peerErr = '';
  peer.stderr.on('data', (d) => { peerErr += d; });
  const peerDone = new Promise((r) => peer.once('exit', r));
  await host.waitForFunction(() => window.novaduel.online.phase() === 'playing', null, { timeout: 20_000 });
  await robots(host);
  await measure(`an online game against a headless peer, ${seconds} s`, () =>
    host.waitForFunction(() => window.novaduel.online.phase() === 'ended', null, { timeout: (seconds + 30) * 1000, polling: 500 }));
  console.log(`the page: ${await host.evaluate(() => window.novaduel.online.figures())}`);
  await peerDone;
  console.log(`the desktop peer: ${(peerErr.match(/network: .*/) ?? ['no figures'])[0]}`);
  rmSync(dir, { recursive: true, force: true });
} finally {
  await browser.close();
  http.close();
  server.kill();
  rmSync(site, { recursive: true, force: true });
}
