// A static server for the site on 127.0.0.1 only: `node serve.mjs DIR [PORT] [--online PORT]`
// serves the files directly inside DIR (no folders, nothing outside it) and prints the address
// to open. Text and the program go out gzipped to a browser that takes it, and every answer
// carries an ETag and a Last-Modified, so a visit after the first fetches nothing that has not
// changed. With --online, a WebSocket opened at /online is handed to the match server's
// WebSocket port on 127.0.0.1, so that the page's own origin is its match server too.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { connect } from 'node:net';
import { readFile, stat } from 'node:fs/promises';
import { basename, join } from 'node:path';
import { gzipSync } from 'node:zlib';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.replay': 'text/plain; charset=utf-8',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};
const kCompressed = new Set(['.png']);

// Each file's bytes, gzipped bytes and validators, kept while its size and time are the same.
const cache = new Map();
async function load(path) {
  const info = await stat(path);
  const key = `${info.size}:${info.mtimeMs}`;
  const known = cache.get(path);
  if (known && known.key === key) return known;
  const body = await readFile(path);
  const entry = {
    key,
    body,
    gzipped: kCompressed.has(path.slice(path.lastIndexOf('.'))) ? null : gzipSync(body, { level: 9 }),
    etag: `"${createHash('sha256').update(body).digest('base64url').slice(0, 22)}"`,
    modified: new Date(Math.floor(info.mtimeMs / 1000) * 1000),
  };
  cache.set(path, entry);
  return entry;
}

function fresh(request, file) {
  const match = request.headers['if-none-match'];
  if (match !== undefined) return match.split(',').some((tag) => tag.trim().replace(/^W\//, '') === file.etag);
  const since = Date.parse(request.headers['if-modified-since'] ?? '');
  return !Number.isNaN(since) && file.modified.getTime() <= since;
}

// The browser's upgrade request, passed on as it came, then the two streams joined. Nothing but
// an upgrade to a WebSocket at /online goes through.
function passOnline(request, socket, head, onlinePort) {
  let path = '';
  try {
    path = new URL(request.url, 'http://localhost').pathname;
  } catch {
    path = '';
  }
  if (!onlinePort || path !== '/online' || (request.headers.upgrade ?? '').toLowerCase() !== 'websocket') {
    socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n');
    return;
  }
  const upstream = connect(onlinePort, '127.0.0.1');
  upstream.setNoDelay(true);
  socket.setNoDelay(true);
  upstream.once('connect', () => {
    let text = `GET ${request.url} HTTP/1.1\r\n`;
    for (let i = 0; i < request.rawHeaders.length; i += 2) text += `${request.rawHeaders[i]}: ${request.rawHeaders[i + 1]}\r\n`;
    upstream.write(text + '\r\n');
    if (head.length) upstream.write(head);
    upstream.pipe(socket);
    socket.pipe(upstream);
  });
  upstream.on('error', () => socket.destroy());
  socket.on('error', () => upstream.destroy());
  upstream.on('close', () => socket.destroy());
  socket.on('close', () => upstream.destroy());
}

// Serves `dir` until the returned server is closed; resolves once it listens. `onlinePort`:
// the match server's WebSocket port on this machine, reached at /online.
export function serve(dir, port = 0, onlinePort = 0) {
  const server = createServer(async (request, response) => {
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const name = path === '/' ? 'index.html' : path.slice(1);
    const type = kTypes[name.slice(name.lastIndexOf('.'))];
    const head = request.method === 'HEAD';
    if ((request.method !== 'GET' && !head) || name !== basename(name) || name.startsWith('.') || !type) {
      response.writeHead(404).end();
      return;
    }
    let file;
    try {
      file = await load(join(dir, name));
    } catch {
      response.writeHead(404).end();
      return;
    }
    const headers = {
      'Content-Type': type,
      'Cache-Control': 'no-cache',
      ETag: file.etag,
      'Last-Modified': file.modified.toUTCString(),
      Vary: 'Accept-Encoding',
    };
    if (fresh(request, file)) {
      response.writeHead(304, headers).end();
      return;
    }
    const gzip = file.gzipped && /\bgzip\b/.test(request.headers['accept-encoding'] ?? '');
    const body = gzip ? file.gzipped : file.body;
    if (gzip) headers['Content-Encoding'] = 'gzip';
    headers['Content-Length'] = body.length;
    response.writeHead(200, headers).end(head ? undefined : body);
  });
  server.on('upgrade', (request, socket, head) => passOnline(request, socket, head, onlinePort));
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (process.argv[1] && basename(process.argv[1]) === 'serve.mjs') {
  const args = process.argv.slice(2);
  let onlinePort = 0;
  const at = args.indexOf('--online');
  if (at >= 0) {
    onlinePort = Number(args[at + 1]);
    args.splice(at, 2);
  }
  const [dir, port] = args;
  if (!dir || !(Number.isInteger(onlinePort) && onlinePort >= 0 && onlinePort < 65536)) {
    console.error('usage: node serve.mjs DIR [PORT] [--online WEBSOCKET-PORT]');
    process.exit(2);
  }
  const server = await serve(dir, Number(port ?? 8640), onlinePort);
  console.log(`NOVADUEL is served at http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
}
