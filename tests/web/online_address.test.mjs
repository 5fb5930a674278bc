// Where the page looks for its match server and the room link it hands out (online.js), for
// every kind of address: the page's own origin by default, ws: beside http and wss: beside
// https, a ?server= of either kind, and the ones refused.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

import { root } from './support.mjs';

const online = vm.runInNewContext(`${readFileSync(join(root, 'src/host/web/online.js'), 'utf8')}; NovaOnline`, { URL });

const page = (href) => {
  const url = new URL(href);
  return { params: url.searchParams, location: { protocol: url.protocol, host: url.host, origin: url.origin, pathname: url.pathname, search: url.search } };
};

test('the match server is the page\'s own origin unless ?server= names another, of a kind the page may open', () => {
  const cases = [
    ['http://127.0.0.1:8640/', 'ws://127.0.0.1:8640/online'],
    ['https://duel.example.org/play/?seed=3', 'wss://duel.example.org/online'],
    ['http://localhost:8640/?server=ws://10.0.0.5:7466', 'ws://10.0.0.5:7466/'],
    ['http://localhost:8640/?server=wss://duel.example.org:7466/', 'wss://duel.example.org:7466/'],
    ['https://duel.example.org/?server=wss://other.example.org', 'wss://other.example.org/'],
    ['https://duel.example.org/?server=ws://other.example.org', /an https page reaches only wss:/],
    ['http://localhost/?server=http://other.example.org', /not a ws: or wss: address/],
    ['http://localhost/?server=other.example.org', /not an address like wss:/],
    ['http://localhost/?server=', /not an address like wss:/],
  ];
  for (const [href, expected] of cases) {
    const { params, location } = page(href);
    const got = online.serverAddress(params, location);
    if (expected instanceof RegExp) {
      // An Error of the script's own realm.
      assert.equal(Object.prototype.toString.call(got), '[object Error]', `${href}: ${got}`);
      assert.match(got.message, expected, href);
    } else {
      assert.equal(got, expected, href);
    }
  }
});

test('a room link is the page\'s own address with its options and the code after #room=', () => {
  const { location } = page('https://duel.example.org/play/index.html?color=green&server=wss://s.example.org#replay=abc');
  assert.equal(online.roomLink(location, 'K7QM-4XPZ'), 'https://duel.example.org/play/index.html?color=green&server=wss://s.example.org#room=K7QM-4XPZ');
});
