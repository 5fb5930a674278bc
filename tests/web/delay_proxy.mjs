// A TCP proxy that holds every chunk back 60 ± 20 ms in each direction, in order (as a slow
// path does to a stream), for the page's WebSocket leg to the match server.
// `node delay_proxy.mjs TARGET-PORT [DELAY JITTER]` prints its own port; or import delayProxy.
import { createServer, connect } from 'node:net';
import { basename } from 'node:path';

// Passes `from` on to `to`, each chunk after `delay` ± `jitter` ms but never before the one
// ahead of it. A small generator of its own keeps a run repeatable.
function delayed(from, to, delay, jitter, seed) {
  let state = seed >>> 0 || 1;
  const random = () => {
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    return state / 2 ** 32;
  };
  // One queue and one timer: timers of different lengths due at one moment may fire in any
  // order, and a stream must never be reordered.
  const queue = [];
  let timer = null;
  let ended = false;
  const release = () => {
    timer = null;
    while (queue.length && queue[0].due <= Date.now()) {
      const { chunk } = queue.shift();
      if (!to.destroyed) to.write(chunk);
    }
    if (queue.length) timer = setTimeout(release, queue[0].due - Date.now());
    else if (ended) to.end();
  };
  from.on('data', (chunk) => {
    const last = queue.length ? queue[queue.length - 1].due : 0;
    queue.push({ due: Math.max(last, Date.now() + delay + (random() * 2 - 1) * jitter), chunk });
    if (!timer) timer = setTimeout(release, queue[0].due - Date.now());
  });
  from.on('end', () => {
    ended = true;
    if (!timer) release();
  });
}

// Listens on 127.0.0.1 (a port of its own) and passes each connection to `targetPort`.
export function delayProxy(targetPort, delay = 60, jitter = 20) {
  let connections = 0;
  const server = createServer((client) => {
    const upstream = connect(targetPort, '127.0.0.1');
    client.setNoDelay(true);
    upstream.setNoDelay(true);
    const seed = 0x9e3779b9 + ++connections;
    delayed(client, upstream, delay, jitter, seed);
    delayed(upstream, client, delay, jitter, seed * 7);
    const close = () => { client.destroy(); upstream.destroy(); };
    client.on('error', close);
    upstream.on('error', close);
    client.on('close', () => setTimeout(() => upstream.destroy(), delay + jitter));
    upstream.on('close', () => setTimeout(() => client.destroy(), delay + jitter));
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

if (process.argv[1] && basename(process.argv[1]) === 'delay_proxy.mjs') {
  const [target, delay, jitter] = process.argv.slice(2).map(Number);
  if (!Number.isInteger(target)) {
    console.error('usage: node delay_proxy.mjs TARGET-PORT [DELAY-MS JITTER-MS]');
    process.exit(2);
  }
  const server = await delayProxy(target, delay ?? 60, jitter ?? 20);
  console.log(server.address().port);
}
