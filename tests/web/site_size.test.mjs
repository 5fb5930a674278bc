// The site's download: its program (wasm and JavaScript) within 150 KB gzipped, and the whole
// site beside it.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { gzipSync } from 'node:zlib';

import { webDir } from './support.mjs';

const kBudget = 150 * 1024;

test('the site is within its size budget', () => {
  // Every file the site has, so that none escapes the count.
  const sizes = readdirSync(join(webDir(), 'site')).sort().map((name) => {
    const bytes = readFileSync(join(webDir(), 'site', name));
    return { name, raw: bytes.length, gzipped: gzipSync(bytes, { level: 9 }).length };
  });
  for (const s of sizes) console.log(`site: ${s.name} ${s.raw} bytes, ${s.gzipped} gzipped`);
  const program = sizes.filter((s) => /\.(wasm|js)$/.test(s.name)).reduce((sum, s) => sum + s.gzipped, 0);
  console.log(`site: wasm + JS ${program} bytes gzipped (budget ${kBudget})`);
  const site = sizes.reduce((sum, s) => sum + s.gzipped, 0);
  console.log(`site: every file ${site} bytes gzipped`);
  assert.ok(program <= kBudget, `wasm + JS is ${program} bytes gzipped, over ${kBudget}`);
  assert.ok(site <= kBudget, `the site is ${site} bytes gzipped, over ${kBudget}`);
});
