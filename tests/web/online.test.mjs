// Online play from the page: pages in headless Chromium and headless desktop peers meet in the
// rooms of a real match server; every game must end in one state on every player and
// spectator, and in the native replay of the merged log.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { delayProxy } from './delay_proxy.mjs';
import {
  closeBrowser, fly, headless, kLeftKeys, kRightKeys, launchBrowser, litText, nativeScreen, online, openPage, outputs,
  peerReplays, pixelText, sameEverywhere, screenOf, selfSigned, shots, startWorld, upTo, waitPhase,
} from './online_support.mjs';
import { runNative, scratch } from './support.mjs';

before(launchBrowser);
after(closeBrowser);

const kTicks = 700;  // about 9.6 s of play, where the regression game the desktop peers play ends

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
  // The host's page stalls for a second (a long task): the joiner's game goes on meanwhile,
  // the host's ship held, and the two still end alike.
  const stall = host.evaluate(() => { const until = performance.now() + 1000; while (performance.now() < until); });
  await joiner.waitForTimeout(100);
  const [t0, k0] = await joiner.evaluate(() => [performance.now(), window.novaduel.ticks()]);
  await joiner.waitForTimeout(700);
  const [t1, k1] = await joiner.evaluate(() => [performance.now(), window.novaduel.ticks()]);
  await stall;
  const rate = ((k1 - k0) * 1000) / (t1 - t0);
  assert.ok(rate > 50, `the joiner ran ${rate.toFixed(1)} ticks a second while the host stalled`);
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

test('a page against a headless desktop peer, each side hosting once', async (t) => {
  const world = await startWorld(t);
  const dir = scratch(t);
  const replays = peerReplays(dir);

  // The desktop peer makes the room; the page joins by its code, typed.
  const desk = headless(t, world, ['--room', 'new', '--replay', replays.host, ...outputs(dir, 'desk-host')]);
  const code = await desk.code();
  const joiner = await openPage(t, world, '');
  await joiner.click('#online');
  await joiner.fill('#online-code', code.toLowerCase().replace('-', ''));
  await joiner.click('#online-join');
  await waitPhase(joiner, 'playing');
  await fly(joiner, kRightKeys, 3000);
  await waitPhase(joiner, 'ended', 20_000);
  const first = await desk.done;
  assert.equal(first.status, 0, first.err);
  assert.equal(await online(joiner, 'end'), '');
  let recording = await sameEverywhere(t, [joiner], 'desktop hosting');
  assert.equal(recording, readFileSync(join(dir, 'desk-host.replay'), 'utf8'), 'the page\'s replay is the desktop\'s');
  assert.equal(screenOf(join(dir, 'desk-host.png')), await pixelText(joiner), 'the desktop\'s screen is the page\'s');
  assert.match(recording, / down KP8$/m);

  // The page makes the room; the desktop peer joins it.
  const host = await openPage(t, world, `?seed=777&ticks=${kTicks}`);
  await host.evaluate(() => window.novaduel.online.begin(0));
  await host.waitForFunction(() => window.novaduel.online.link() !== null);
  const room = await online(host, 'code');
  const desk2 = headless(t, world, ['--room', room, '--replay', replays.join, ...outputs(dir, 'desk-join')]);
  await waitPhase(host, 'playing');
  await host.keyboard.press('F2');
  await fly(host, kLeftKeys, 3000);
  await waitPhase(host, 'ended', 20_000);
  const second = await desk2.done;
  assert.equal(second.status, 0, second.err);
  recording = await sameEverywhere(t, [host], 'page hosting');
  assert.match(recording, /^seed 777$/m, 'the room\'s maker chose the game');
  assert.equal(recording, readFileSync(join(dir, 'desk-join.replay'), 'utf8'), 'the desktop\'s replay is the page\'s');
  assert.equal(screenOf(join(dir, 'desk-join.png')), await pixelText(host), 'the desktop\'s screen is the page\'s');
  assert.deepEqual([...joiner.errors, ...host.errors], []);
});

test('a page watches a game between two headless peers from the middle on, to its end', async (t) => {
  const world = await startWorld(t);
  const dir = scratch(t);
  const replays = peerReplays(dir);
  const desk = headless(t, world, ['--room', 'new', '--replay', replays.host, ...outputs(dir, 'h')]);
  const code = await desk.code();
  const other = headless(t, world, ['--room', code, '--replay', replays.join, ...outputs(dir, 'j')]);
  // Two seconds into the game, the watcher opens the room's watching link.
  await new Promise((r) => setTimeout(r, 2000));
  const watcher = await openPage(t, world, `#watch=${code}`);
  await waitPhase(watcher, 'watching');
  await watcher.waitForFunction(() => /watching about 1.5 s behind/.test(window.novaduel.online.status()), null, { timeout: 15_000 });
  await waitPhase(watcher, 'ended', 30_000);
  const [h, j] = await Promise.all([desk.done, other.done]);
  assert.equal(h.status, 0, h.err);
  assert.equal(j.status, 0, j.err);
  assert.equal(await online(watcher, 'end'), '');
  const recording = await sameEverywhere(t, [watcher], 'watching');
  assert.equal(recording, readFileSync(join(dir, 'h.replay'), 'utf8'), 'the watcher saw the players\' game');
  assert.equal(screenOf(join(dir, 'h.png')), await pixelText(watcher));
  assert.equal(screenOf(join(dir, 'j.png')), await pixelText(watcher));
  assert.deepEqual(watcher.errors, []);
});

test('the page\'s WebSocket leg through a path of 60 ± 20 ms each way plays without a desync', async (t) => {
  const world = await startWorld(t);
  const dir = scratch(t);
  const replays = peerReplays(dir);
  const proxy = await delayProxy(world.ws, 60, 20);
  t.after(() => proxy.close());
  const host = await openPage(t, world, `?seed=31337&ticks=${kTicks}&server=ws://127.0.0.1:${proxy.address().port}/`);
  await host.evaluate(() => window.novaduel.online.begin(0));
  await host.waitForFunction(() => window.novaduel.online.link() !== null);
  const desk = headless(t, world, ['--room', await online(host, 'code'), '--replay', replays.join, '--stats', ...outputs(dir, 'j')]);
  await waitPhase(host, 'playing');
  await host.keyboard.press('F2');
  await fly(host, kLeftKeys, 4000);
  await waitPhase(host, 'ended', 30_000);
  const peer = await desk.done;
  assert.equal(peer.status, 0, peer.err);
  assert.equal(await online(host, 'end'), '', 'the game was played to its end, no desync');
  const recording = await sameEverywhere(t, [host], 'through the delay');
  assert.equal(recording, readFileSync(join(dir, 'j.replay'), 'utf8'));
  assert.equal(screenOf(join(dir, 'j.png')), await pixelText(host));
  // The delay was there, and the game rolled back over it.
  const figures = await online(host, 'figures');
  const [, roundTrip, rollbacks] = figures.match(/round trip median (\d+) ms; (\d+) rollbacks/).map(Number);
  assert.ok(roundTrip >= 100, figures);
  assert.ok(rollbacks > 0, figures);
  assert.match(peer.err, /0 malformed packets dropped/, peer.err);
});

test('a page plays over wss: a desktop peer, through the https site\'s own origin and through a match server speaking TLS', async (t) => {
  const certificate = selfSigned(t);
  const cases = [
    // The site over https: its /online is wss:, the TLS ending in the site's server.
    { what: 'the https site\'s origin', world: { tls: certificate }, query: '', url: (w) => `${w.address.replace('https:', 'wss:')}online` },
    // The match server's own wss: port, named by ?server= (the page over http may reach it).
    { what: 'the match server\'s TLS', world: { serverTls: certificate }, query: (w) => `&server=wss://127.0.0.1:${w.ws}/`, url: (w) => `wss://127.0.0.1:${w.ws}/` },
  ];
  for (const c of cases) {
    const world = await startWorld(t, c.world);
    const dir = scratch(t);
    // Trusted by this test's browser contexts only, as a player would accept it once.
    const host = await openPage(t, world, `?seed=808&ticks=400${c.query ? c.query(world) : ''}`, undefined, { ignoreHTTPSErrors: true });
    const sockets = [];
    host.on('websocket', (ws) => sockets.push(ws.url()));
    await host.evaluate(() => window.novaduel.online.begin(0));
    await host.waitForFunction(() => window.novaduel.online.link() !== null);
    const keys = join(dir, 'peer.replay');
    writeFileSync(keys, upTo(readFileSync(peerReplays(dir).join, 'utf8'), 400));  // the room's stop tick
    const desk = headless(t, world, ['--room', await online(host, 'code'), '--replay', keys, ...outputs(dir, 'j')]);
    await waitPhase(host, 'playing');
    await host.keyboard.press('F2');
    await fly(host, kLeftKeys, 2000);
    await waitPhase(host, 'ended', 20_000);
    const peer = await desk.done;
    assert.equal(peer.status, 0, `${c.what}: ${peer.err}`);
    assert.deepEqual(sockets, [c.url(world)], `${c.what}: the page's one connection`);
    assert.equal(await online(host, 'end'), '', `${c.what}: played to its end`);
    const recording = await sameEverywhere(t, [host], c.what);
    assert.match(recording, /^end 400$/m);
    assert.equal(recording, readFileSync(join(dir, 'j.replay'), 'utf8'), `${c.what}: the desktop's replay is the page's`);
    assert.equal(screenOf(join(dir, 'j.png')), await pixelText(host), `${c.what}: the desktop's screen is the page's`);
    assert.deepEqual(host.errors, []);
  }
});

test('a server that goes away mid-game: the page says so and offers the game\'s replay', async (t) => {
  const world = await startWorld(t);
  const dir = scratch(t);
  const replays = peerReplays(dir);
  const host = await openPage(t, world, `?seed=99&ticks=${kTicks}`);
  await host.click('#online');
  await host.click('#online-new');
  await host.waitForFunction(() => window.novaduel.online.link() !== null);
  const desk = headless(t, world, ['--room', await online(host, 'code'), '--replay', replays.join]);
  await waitPhase(host, 'playing');
  await host.keyboard.press('F2');
  await fly(host, kLeftKeys, 2500);
  await world.stop();
  await waitPhase(host, 'ended', 10_000);
  const why = await online(host, 'end');
  assert.match(why, /match server can no longer be reached/);
  assert.ok(await host.isVisible('#notice'));
  const notice = await host.textContent('#notice-text');
  assert.ok(notice.includes(why), notice);
  assert.match(notice, /replay can be downloaded/);
  assert.equal(await host.isDisabled('#download'), false);
  await host.screenshot({ path: join(shots(t), 'online-server-gone.png') });
  // The replay offered is the game up to the last moment both sides knew, and plays natively.
  const [download] = await Promise.all([host.waitForEvent('download'), host.click('#download')]);
  const saved = join(dir, 'offered.replay');
  await download.saveAs(saved);
  const text = readFileSync(saved, 'utf8');
  assert.equal(text, await online(host, 'recording'));
  const end = Number(text.match(/^end (\d+)$/m)[1]);
  assert.ok(end > 100 && end < kTicks, `ends at tick ${end}`);
  assert.match(text, / down F2$/m);
  const r = runNative(['--replay', saved, '--screenshot', join(dir, 'offered.png')]);
  assert.equal(r.status, 0, r.stderr);
  const peer = await desk.done;
  assert.notEqual(peer.status, null, 'the desktop peer ended too');
  assert.deepEqual(host.errors, []);
});

test('a page that leaves mid-game: it says so, the desktop peer is told at once, and both keep the game so far', async (t) => {
  const world = await startWorld(t);
  const dir = scratch(t);
  const replays = peerReplays(dir);
  const desk = headless(t, world, ['--room', 'new', '--replay', replays.host, ...outputs(dir, 'h')]);
  const joiner = await openPage(t, world, `#room=${await desk.code()}`);
  await waitPhase(joiner, 'playing');
  await fly(joiner, kRightKeys, 2000);
  const leftAt = Date.now();
  await joiner.click('#online-leave');
  await waitPhase(joiner, 'ended', 5000);
  assert.equal(await online(joiner, 'end'), 'you left the networked game');
  assert.ok(await joiner.isHidden('#online-leave'));
  const peer = await desk.done;
  // Told by the page's goodbye, not by five seconds of silence.
  assert.ok(Date.now() - leftAt < 3000, `the desktop peer ended ${Date.now() - leftAt} ms after the page left`);
  assert.match(peer.err, /the other player left: the networked game ends/);
  // Each keeps the game up to the last tick it knew both sides' keys for: the two may be some
  // ticks apart (what was still on its way when the page left), and up to the earlier of the
  // two the logs are one.
  const mine = await online(joiner, 'recording');
  const theirs = readFileSync(join(dir, 'h.replay'), 'utf8');
  const endOf = (text) => Number(text.match(/^end (\d+)$/m)[1]);
  const last = Math.min(endOf(mine), endOf(theirs));
  assert.ok(last > 100, `the page ends at ${endOf(mine)}, the desktop at ${endOf(theirs)}`);
  assert.equal(upTo(mine, last), upTo(theirs, last));
  assert.equal(screenOf(join(dir, 'h.png')), litText(nativeScreen(t, theirs)));
  assert.deepEqual(joiner.errors, []);
});
