// Every process's parent and its user plus system clock ticks so far, from /proc, for the
// benchmarks that measure what a browser's processes cost.
import { readdirSync, readFileSync } from 'node:fs';

export function processTicks() {
  const parents = new Map();
  const ticks = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(Number(name), Number(fields[1]));
      ticks.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch {
      // gone already
    }
  }
  return { parents, ticks };
}
