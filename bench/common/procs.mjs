// The processes of a measured program, read from /proc: the tree below a
// process with each one's command name and CPU time, and what each weighs.
import { readdirSync, readFileSync } from 'node:fs';

export const clockTicks = 100; // USER_HZ on Linux

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const close = text.lastIndexOf(')');
  const fields = text.slice(close + 2).split(' ');
  return { comm: text.slice(text.indexOf('(') + 1, close), ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
}

function processTable() {
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      table.set(Number(entry), stat(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  return table;
}

// Every process below `root`, with its command name and CPU ticks so far.
export function descendants(root) {
  const table = processTable();
  const out = [];
  const queue = [root];
  while (queue.length) {
    const parent = queue.shift();
    for (const [pid, s] of table) {
      if (s.ppid === parent) {
        out.push({ pid, ...s });
        queue.push(pid);
      }
    }
  }
  return out;
}

export function pssKb(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}
