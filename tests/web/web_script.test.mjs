// `scripts/web`'s own options: the address and ports it serves on, refused plainly when wrong,
// and with --with-server the links it prints lead a page and a desktop peer into one game.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { createSocket } from 'node:dgram';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { closeBrowser, freePort, launchBrowser, online, openPage, peerReplays, upTo, waitPhase } from './online_support.mjs';
import { nativeProgram, root, scratch, serverProgram, webDir } from './support.mjs';

const script = join(root, 'scripts/web');
// A site and a server program that are not there: a run that got past the checks fails at once
// instead of building or serving anything.
const checkOnly = { ...process.env, ND_WEB: '/nonexistent/novaduel-web', ND_SERVER: '/nonexistent/novaduel-server' };

before(launchBrowser);
after(closeBrowser);

test('scripts/web refuses a bad address, port or option with a plain message and status 2', () => {
  const cases = [
    [['--bind', '192.168.1'], /--bind '192\.168\.1' is not an IPv4 address/],
    [['--bind', '10.0.0.256'], /--bind '10\.0\.0\.256' is not an IPv4 address/],
    [['--bind', 'example.org'], /--bind 'example\.org' is not an IPv4 address/],
    [['--bind'], /--bind needs a value/],
    [['--port', '0'], /the port '0' is not a port number/],
    [['--port', '65536'], /the port '65536' is not a port number/],
    [['--port', '80a'], /the port '80a' is not a port number/],
    [['8640', '8641'], /more than one port given/],
    [['--with-server', '--server-port', '-1'], /--server-port '-1' is not a port number/],
    [['--with-server', '--ws-port', '99999'], /--ws-port '99999' is not a port number/],
    [['--ws-port', '7500'], /--server-port and --ws-port go with --with-server/],
    [['--with-server', '--port', '7466'], /the site and the WebSocket port are both 7466/],
    [['--listen', '0.0.0.0'], /unknown option '--listen'/],
  ];
  for (const [args, message] of cases) {
    const r = spawnSync(script, args, { encoding: 'utf8', env: checkOnly, timeout: 20_000 });
    assert.equal(r.status, 2, `${args.join(' ')}: status ${r.status}, ${r.stderr}`);
    assert.match(r.stderr, message, args.join(' '));
    assert.equal(r.stdout, '', `${args.join(' ')} served nothing`);
  }
  const help = spawnSync(script, ['--help'], { encoding: 'utf8' });
  assert.equal(help.status, 0);
  for (const option of ['--with-server', '--bind ADDRESS', '--port PORT', '--server-port PORT', '--ws-port PORT']) {
    assert.ok(help.stdout.includes(option), `--help tells of ${option}`);
  }
});

// Lines of a child's output as they come: `line(re)` waits for the first that matches.
function lines(child) {
  let text = '';
  child.stdout.on('data', (d) => { text += d; });
  return async (re, ms = 20_000) => {
    for (const until = Date.now() + ms; Date.now() < until; await new Promise((r) => setTimeout(r, 50))) {
      const m = text.match(re);
      if (m) return m;
      if (child.exitCode !== null) break;
    }
    throw new Error(`no line like ${re} in: ${text}`);
  };
}

test('scripts/web --with-server on chosen ports prints the links that a page and a desktop peer meet by', async (t) => {
  const [site, udp, ws] = [await freePort(), await freePort(), await freePort()];
  const child = spawn(script, ['--with-server', '--bind', '127.0.0.1', '--port', String(site), '--server-port', String(udp), '--ws-port', String(ws)], {
    env: { ...process.env, ND_WEB: webDir(), ND_SERVER: serverProgram() }, stdio: ['ignore', 'pipe', 'pipe'], detached: true,
  });
  const exited = new Promise((done) => child.once('exit', done));
  t.after(async () => {
    process.kill(-child.pid, 'SIGTERM');
    await exited;
  });
  const line = lines(child);
  const [, page] = await line(/^NOVADUEL is served at (\S+) /m);
  assert.equal(page, `http://127.0.0.1:${site}/`);
  const [, desktop] = await line(/^A desktop joins its rooms with: novaduel --room CODE --server (\S+)$/m);
  assert.equal(desktop, `127.0.0.1:${udp}`);

  // The page finds the match server at its own origin; a desktop peer at the address printed.
  const host = await openPage(t, { address: page }, '?seed=11&ticks=150');
  await host.evaluate(() => window.novaduel.online.begin(0));
  await host.waitForFunction(() => window.novaduel.online.link() !== null);
  const dir = scratch(t);
  const keys = join(dir, 'peer.replay');
  writeFileSync(keys, upTo(readFileSync(peerReplays(dir).join, 'utf8'), 150));  // the room's stop tick
  const peer = spawnSync(nativeProgram(), ['--headless', '--server', desktop, '--room', await online(host, 'code'), '--replay', keys], {
    encoding: 'utf8', timeout: 30_000,
  });
  assert.equal(peer.status, 0, peer.stderr);
  await waitPhase(host, 'ended');
  assert.equal(await online(host, 'end'), '');
  assert.match(await online(host, 'recording'), /^end 150$/m);
});

test('scripts/web --with-server stops with the reason when the match server cannot take its port', async (t) => {
  const taken = createSocket('udp4');
  await new Promise((done) => taken.bind(0, '127.0.0.1', done));
  t.after(() => taken.close());
  const [site, ws] = [await freePort(), await freePort()];
  const r = spawnSync(script, ['--with-server', '--port', String(site), '--server-port', String(taken.address().port), '--ws-port', String(ws)], {
    encoding: 'utf8', env: { ...process.env, ND_WEB: webDir(), ND_SERVER: serverProgram() }, timeout: 20_000,
  });
  assert.equal(r.status, 2, r.stderr);
  assert.match(r.stderr, new RegExp(`the match server did not start on 127\\.0\\.0\\.1 \\(UDP ${taken.address().port}, WebSocket ${ws}\\)`));
  assert.equal(r.stdout, '', 'no site was served without its server');
});
