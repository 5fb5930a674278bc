// A static server for the site on 127.0.0.1 only: `node serve.mjs DIR [PORT]` serves the files
// directly inside DIR (no folders, nothing outside it) and prints the address to open.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { basename, join } from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.replay': 'text/plain; charset=utf-8',
};

// Serves `dir` until the returned server is closed; resolves once it listens.
export function serve(dir, port = 0) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const name = path === '/' ? 'index.html' : path.slice(1);
    const type = kTypes[name.slice(name.lastIndexOf('.'))];
    if (request.method !== 'GET' || name !== basename(name) || name.startsWith('.') || !type) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = await readFile(join(dir, name));
      response.writeHead(200, { 'Content-Type': type, 'Cache-Control': 'no-cache' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (process.argv[1] && basename(process.argv[1]) === 'serve.mjs') {
  const [dir, port] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node serve.mjs DIR [PORT]');
    process.exit(2);
  }
  const server = await serve(dir, Number(port ?? 8640));
  console.log(`NOVADUEL is served at http://127.0.0.1:${server.address().port}/ (Ctrl+C stops)`);
}
