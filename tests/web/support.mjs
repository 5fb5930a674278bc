// Where the builds under test are, and running the headless runners.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { inflateSync } from 'node:zlib';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const regressionDir = join(root, 'tests/regression');
export const regressionGames = ['attract_options', 'robot_duel', 'two_players'];

function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set (scripts/test sets it)`);
  return resolve(root, value);
}

// ND_WEB: the folder scripts/web build wrote; ND_NATIVE: the native novaduel program;
// ND_SERVER: the native match server.
export const webDir = () => required('ND_WEB');
export const nativeProgram = () => required('ND_NATIVE');
export const serverProgram = () => required('ND_SERVER');

function run(command, args) {
  const r = spawnSync(command, args, { encoding: 'utf8', timeout: 120_000 });
  if (r.error) throw r.error;
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// The command and arguments that run the wasm runner.
export const wasmCommand = (args) =>
  [process.execPath, ['--no-experimental-fetch', join(webDir(), 'node/novaduel.js'), '--headless', ...args]];
export const runWasm = (args) => run(...wasmCommand(args));
export const runNative = (args) => run(nativeProgram(), ['--headless', ...args]);

// A fresh folder for one test's files, removed afterwards.
export function scratch(t) {
  const dir = mkdtempSync(join(tmpdir(), 'novaduel-web-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// An 8-bit PNG without interlacing (grey, RGB or RGBA: what the runners and the browser write)
// as { width, height, channels, data } with `channels` bytes a pixel.
export function decodePng(bytes) {
  const chunks = [];
  let width = 0;
  let height = 0;
  let channels = 0;
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      channels = { 0: 1, 2: 3, 6: 4 }[data[9]];
      if (data[8] !== 8 || !channels || data[12] !== 0) throw new Error('not an 8-bit grey, RGB or RGBA PNG');
    }
    if (type === 'IDAT') chunks.push(data);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const out = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? out[y * stride + x - channels] : 0;
      const up = y > 0 ? out[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      const paeth = () => {
        const p = left + up - corner;
        const [a, b, c] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        return a <= b && a <= c ? left : b <= c ? up : corner;
      };
      const predictor = [0, left, up, (left + up) >> 1, paeth()][filter];
      out[y * stride + x] = (raw[y * (stride + 1) + 1 + x] + predictor) & 0xff;
    }
  }
  return { width, height, channels, data: out };
}

// The pixels of an 8-bit grey PNG (what the runners write), 1 for lit: width * height values.
export function decodeGreyPng(bytes) {
  const png = decodePng(bytes);
  if (png.channels !== 1) throw new Error('not an 8-bit grey PNG');
  return { width: png.width, height: png.height, lit: Array.from(png.data, (v) => (v ? 1 : 0)) };
}
