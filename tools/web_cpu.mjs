// Measures what live play costs in the page, to set beside tools/play_cpu.sh's figures for the
// window: Chromium (headless, or headed under Xvfb with WEB_CPU_HEADED=1) plays both robots
// for SECONDS at WIDTHxHEIGHT, then prints the share of one core that all the browser's
// processes used (from /proc), the frame rate, the worst frame, the sound's ring and underruns,
// and the time from a key to the next picture (a key pressed four times a second).
// Usage: node tools/web_cpu.mjs SITE_DIR [SECONDS [WIDTHxHEIGHT]]
//   SITE_DIR is what `scripts/web build DIR` wrote into DIR/site.
// Needs tests/web's node_modules (cd tests/web && npm ci).
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { processTicks } from './proc_ticks.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = await import(join(root, 'tests/web/node_modules/playwright-core/index.mjs'));
const { serve } = await import(join(root, 'src/host/web/serve.mjs'));

const [site, secondsArg = '60', sizeArg = '1280x900'] = process.argv.slice(2);
if (!site) {
  console.error('usage: node tools/web_cpu.mjs SITE_DIR [SECONDS [WIDTHxHEIGHT]]');
  process.exit(2);
}
const seconds = Number(secondsArg);
const [width, height] = sizeArg.split('x').map(Number);
if (!(seconds > 0) || !(width > 0) || !(height > 0)) {
  console.error(`web_cpu: bad seconds '${secondsArg}' or size '${sizeArg}'`);
  process.exit(2);
}

// User and system clock ticks of each descendant of a process (the browser's processes are
// this script's children and theirs), by the kind of Chromium process (--type=).
function treeTicks(pid) {
  const { parents, ticks } = processTicks();
  const kinds = new Map();
  for (const [p] of ticks) {
    if (p === pid) continue;
    for (let q = p; q > 1; q = parents.get(q) ?? 0) {
      if (q !== pid) continue;
      let kind = 'browser';
      try {
        const type = /--type=([a-z-]+)/.exec(readFileSync(`/proc/${p}/cmdline`, 'utf8'));
        if (type) kind = type[1];
      } catch {
        // gone already
      }
      kinds.set(kind, (kinds.get(kind) ?? 0) + ticks.get(p));
      break;
    }
  }
  return kinds;
}
const total = (kinds) => [...kinds.values()].reduce((a, b) => a + b, 0);

const server = await serve(site);
const chromiumPath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: !process.env.WEB_CPU_HEADED,
  args: ['--autoplay-policy=no-user-gesture-required', ...(process.env.WEB_CPU_ARGS ?? '').split(' ').filter(Boolean)],
});
const page = await browser.newPage({ viewport: { width, height } });
await page.goto(`http://127.0.0.1:${server.address().port}/?seed=1234&stats`);
await page.waitForFunction(() => window.novaduel.firstFrame !== undefined);
const press = async (key) => {
  await page.keyboard.down(key);
  await page.waitForTimeout(100);
  await page.keyboard.up(key);
  await page.waitForTimeout(150);
};
for (const key of ['F3', 'F4', 'F5', 'F6', 'F2']) await press(key);
const hz = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));
const pid = process.pid;
const startTicks = treeTicks(pid);
const start = performance.now();
await page.evaluate(() => {
  window.frameTimes = [];
  let last = performance.now();
  const step = (now) => {
    window.frameTimes.push(now - last);
    last = now;
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
});
// The robots fly; a key the game does not use in a robots' game (Q, the left ship's) now and
// then gives key-to-picture figures without changing who flies.
while (performance.now() - start < seconds * 1000) {
  await press('KeyQ');
  if ((performance.now() - start) % 5000 < 260) await press('F2');
}
const endTicks = treeTicks(pid);
const elapsed = (performance.now() - start) / 1000;
const cpu = (total(endTicks) - total(startTicks)) / hz / elapsed;
const share = [...endTicks].map(([kind, t]) => `${kind} ${(((t - (startTicks.get(kind) ?? 0)) / hz / elapsed) * 100).toFixed(1)} %`);
const figures = await page.evaluate(() => {
  const frames = window.frameTimes.slice(1);
  const sorted = [...(window.novaduel.keyToPicture ?? [])].sort((a, b) => a - b);
  const audio = window.novaduel.module.ndAudio;
  return {
    fps: frames.length / (frames.reduce((a, b) => a + b, 0) / 1000),
    worst: Math.max(...frames),
    keys: sorted.length,
    keyMedian: sorted[sorted.length >> 1],
    stats: audio.stats,
    rate: audio.context ? audio.context.sampleRate : 0,
    output: audio.context ? ((audio.context.outputLatency || 0) + (audio.context.baseLatency || 0)) * 1000 : 0,
    state: audio.context ? audio.context.state : 'none',
  };
});
console.log(`web_cpu: ${width}x${height}, ${seconds} s: all browser processes ${(cpu * 100).toFixed(1)} % of a core (${share.join(', ')})`);
console.log(`web_cpu: ${figures.fps.toFixed(1)} frames a second, worst frame ${figures.worst.toFixed(1)} ms`);
console.log(`web_cpu: key to picture median ${figures.keyMedian?.toFixed(1)} ms over ${figures.keys} keys`);
if (figures.stats) {
  const ms = (n) => ((n / figures.rate) * 1000).toFixed(1);
  console.log(`web_cpu: sound ${figures.state}: ring ${ms(figures.stats.level)} ms on average (lowest ${ms(figures.stats.low)}, target ${ms(figures.stats.target)}), ` +
    `${figures.stats.underruns} underruns, ${figures.stats.dropped} samples dropped, ${figures.stats.repeated} repeated`);
  // A sample waits on average half a frame in the game before it is posted, then in the ring;
  // the device's own latency comes after the worklet's output.
  console.log(`web_cpu: speaker change to the worklet's output about ${(8.3 + Number(ms(figures.stats.level))).toFixed(1)} ms ` +
    `(half a frame 8.3 + ring ${ms(figures.stats.level)}); the device adds ${figures.output.toFixed(1)}`);
} else {
  console.log('web_cpu: no sound figures (the audio did not start)');
}
await browser.close();
server.close();
