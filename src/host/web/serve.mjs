// A static server for the site: `node serve.mjs DIR [PORT] [--online PORT] [--bind ADDRESS]
// [--tls-cert FILE --tls-key FILE]` serves the files directly inside DIR (no folders, nothing
// outside it) on ADDRESS (127.0.0.1 unless given) and prints the addresses to open. Text and
// the program go out gzipped to a browser that takes it, and every answer carries an ETag and a
// Last-Modified, so a visit after the first fetches nothing that has not changed. With
// --online, a WebSocket opened at /online is handed to the match server's WebSocket port at the
// same address (127.0.0.1 when serving on every address), so that the page's own origin is its
// match server too. With a certificate the site is served over https, and /online is wss:.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { isIP } from 'node:net';
import { connect } from 'node:net';
import { networkInterfaces } from 'node:os';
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
function passOnline(request, socket, head, onlinePort, onlineHost) {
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
  const upstream = connect(onlinePort, onlineHost);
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
// the match server's WebSocket port on this machine, reached at /online. `host`: the address
// listened on; `tls`: { cert, key } (PEM text) for https.
export function serve(dir, port = 0, onlinePort = 0, { host = '127.0.0.1', tls = null } = {}) {
  const answer = async (request, response) => {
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
  };
  const server = tls ? createHttpsServer({ cert: tls.cert, key: tls.key }, answer) : createHttpServer(answer);
  // The match server listens where the site does; on every address, this machine's own is nearest.
  const onlineHost = host === '0.0.0.0' || host === '::' ? '127.0.0.1' : host;
  server.on('upgrade', (request, socket, head) => passOnline(request, socket, head, onlinePort, onlineHost));
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}

// The addresses another machine reaches a server listening on `host` at: every address of this
// machine's own networks for a wildcard, else `host` itself.
export function reachableAddresses(host) {
  if (host !== '0.0.0.0' && host !== '::') return [host];
  const found = [];
  for (const list of Object.values(networkInterfaces())) {
    for (const a of list ?? []) {
      if (a.internal || (host === '0.0.0.0' && a.family !== 'IPv4')) continue;
      if (a.family === 'IPv6' && a.address.startsWith('fe80:')) continue;  // needs a zone to be reached
      found.push(a.address);
    }
  }
  return found.length ? found : [host === '::' ? '::1' : '127.0.0.1'];
}

export const urlHost = (address) => (isIP(address) === 6 ? `[${address}]` : address);

function usage(problem) {
  console.error(`serve.mjs: ${problem}`);
  console.error('usage: node serve.mjs DIR [PORT] [--online WEBSOCKET-PORT] [--bind ADDRESS] [--tls-cert FILE --tls-key FILE]');
  process.exit(2);
}

// The command line: the folder and the port in order, and the options that take one value each.
function parseArguments(args) {
  const options = { online: '0', bind: '127.0.0.1', 'tls-cert': '', 'tls-key': '' };
  const plain = [];
  for (let i = 0; i < args.length; i++) {
    const name = args[i].startsWith('--') ? args[i].slice(2) : null;
    if (name === null) {
      plain.push(args[i]);
      continue;
    }
    if (!(name in options)) usage(`unknown option '${args[i]}'`);
    if (i + 1 >= args.length) usage(`'${args[i]}' needs a value`);
    options[name] = args[++i];
  }
  if (plain.length < 1 || plain.length > 2) usage('give the site\'s folder and, if you like, a port');
  const port = (text, what) => {
    const n = /^[0-9]{1,5}$/.test(text) ? Number(text) : -1;
    if (n < 0 || n > 65535) usage(`${what} '${text}' is not a port number (0 to 65535)`);
    return n;
  };
  if (!isIP(options.bind)) usage(`--bind '${options.bind}' is not an IPv4 or IPv6 address`);
  if (!options['tls-cert'] !== !options['tls-key']) usage('--tls-cert and --tls-key go together');
  let tls = null;
  if (options['tls-cert']) {
    try {
      tls = { cert: readFileSync(options['tls-cert'], 'utf8'), key: readFileSync(options['tls-key'], 'utf8') };
    } catch (e) {
      usage(`cannot read the certificate: ${e.message}`);
    }
  }
  return { dir: plain[0], port: port(plain[1] ?? '8640', 'the port'), online: port(options.online, '--online'), bind: options.bind, tls };
}

if (process.argv[1] && basename(process.argv[1]) === 'serve.mjs') {
  const a = parseArguments(process.argv.slice(2));
  let server;
  try {
    server = await serve(a.dir, a.port, a.online, { host: a.bind, tls: a.tls });
  } catch (e) {
    console.error(`serve.mjs: cannot listen on ${urlHost(a.bind)}:${a.port}: ${e.message}`);
    process.exit(2);
  }
  const scheme = a.tls ? 'https' : 'http';
  const links = reachableAddresses(a.bind).map((h) => `${scheme}://${urlHost(h)}:${server.address().port}/`);
  console.log(`NOVADUEL is served at ${links.join(' and ')} (Ctrl+C stops)`);
}
