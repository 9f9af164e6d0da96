// Reading the instrument in the real window: the program's own time per slot. Run by hand, not
// a test:
//   node bench_read.mjs <velmar-librarian> <velmar-prophet-sim> [period frames, default 64]
// The simulator answers at once over a private JACK dummy server. 792 slots are read in the
// window: "Read all User banks" twice (396 new rows, then 396 replaced ones).
//
// Own time versus waiting: while the program waits for the instrument it is idle, so its own
// time is the CPU time that its processes (the native process and the web engine's) spend on
// the read, less what they spend idle over as long a time (the port watch, the JACK thread).
// CPU time is read from /proc (utime + stime of every process in the program's group) and is
// split by process: the native side (bridge, dispatcher, command, MIDI, events) and the web
// engine (the page: events, status line, table update). The wall time per slot and the same
// read through the native command alone (the probe's call; no table update) show the waiting.

import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { makeUser } from './lib/services.mjs';
import { median, withBenchServices } from './lib/bench_env.mjs';
import { launch } from './lib/app.mjs';
import { waitFor } from './lib/processes.mjs';

const [programPath, simPath] = process.argv.slice(2);
const period = Number(process.argv[4] ?? 64);
if (!programPath || !simPath) {
  console.error('usage: node bench_read.mjs <velmar-librarian> <velmar-prophet-sim> [period frames]');
  process.exit(2);
}

const TICK_MS = 1000 / 100; // USER_HZ
const USER_DONE = 'Read all 4 User banks (396 programs).';

// CPU milliseconds of every process in the group, by command name.
function groupCpu(pgid) {
  const byName = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;
    }
    const close = stat.lastIndexOf(')');
    const name = stat.slice(stat.indexOf('(') + 1, close);
    const fields = stat.slice(close + 2).split(' ');
    // fields[0] is the state (field 3): pgrp is field 5, utime 14, stime 15.
    if (Number(fields[2]) !== pgid) continue;
    const ms = (Number(fields[11]) + Number(fields[12])) * TICK_MS;
    byName.set(name, (byName.get(name) ?? 0) + ms);
  }
  return byName;
}

// CPU milliseconds of every thread of the group, keyed "process/thread".
function threadCpu(pgid) {
  const byName = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let tasks;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]) !== pgid) continue;
      tasks = readdirSync(`/proc/${entry}/task`);
    } catch {
      continue;
    }
    const proc = readFileSync(`/proc/${entry}/comm`, 'utf8').trim();
    for (const tid of tasks) {
      try {
        const stat = readFileSync(`/proc/${entry}/task/${tid}/stat`, 'utf8');
        const close = stat.lastIndexOf(')');
        const name = `${proc}/${stat.slice(stat.indexOf('(') + 1, close)}`;
        const fields = stat.slice(close + 2).split(' ');
        byName.set(name, (byName.get(name) ?? 0) + (Number(fields[11]) + Number(fields[12])) * TICK_MS);
      } catch {
        // the thread ended
      }
    }
  }
  return byName;
}

const diff = (after, before) => {
  const out = new Map();
  for (const [name, ms] of after) out.set(name, ms - (before.get(name) ?? 0));
  return out;
};
const f3 = (x) => x.toFixed(3);

// Where a thread's time goes. llvmpipe is Mesa's software rasteriser: on this headless machine
// it stands in for the GPU that draws the window's frames.
const CATEGORIES = [
  ['native main thread (bridge, dispatcher, event delivery, window scene)', (p, t) => !p.startsWith('QtWebEngine') && t === p],
  ['native pool (command, MIDI)', (p, t) => !p.startsWith('QtWebEngine') && /^Thread \(pooled\)|^velmar|jack|rtmidi/i.test(t) && t !== p],
  ['software GL (frames)', (p, t) => !p.startsWith('QtWebEngine') && t.startsWith('llvmpipe')],
  ['native other (engine threads)', (p) => !p.startsWith('QtWebEngine')],
  ['page main (UI script, layout)', (p, t) => p.startsWith('QtWebEngine') && t === p],
  ['page other (compositor, IO)', (p) => p.startsWith('QtWebEngine')],
];
const PAGE_SIDE = new Set([4, 5]);

function byCategory(threads) {
  const out = CATEGORIES.map(() => 0);
  for (const [key, ms] of threads) {
    const slash = key.indexOf('/');
    const proc = key.slice(0, slash);
    const thread = key.slice(slash + 1);
    const i = CATEGORIES.findIndex(([, test]) => test(proc, thread));
    if (i >= 0) out[i] += ms;
  }
  return out;
}

// Clicks "Read all User banks" and resolves, in the page, with the page-clock times of the
// click, the last progress event and the final message.
const READ_IN_WINDOW = `new Promise((resolve) => {
  const probe = window.__velmarProbe;
  probe.recording = false;
  const progress = [];
  const listener = (name) => { if (name === 'progress') progress.push(performance.now()); };
  probe.object.event.connect(listener);
  // Watched without requestAnimationFrame, which would ask for frames of its own.
  const observer = new MutationObserver(() => {
    if ((document.getElementById('status-text')?.textContent ?? '') !== ${JSON.stringify(USER_DONE)} || progress.length < 396) return;
    observer.disconnect();
    probe.object.event.disconnect(listener);
    const shown = performance.now();
    resolve({ last: progress[progress.length - 1], shown, events: progress.length });
  });
  observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  document.getElementById('read-user-banks').click();
})`;

const READ_NATIVE = `(async () => {
  const probe = window.__velmarProbe;
  probe.recording = false;
  const answer = await probe.invoke('read_programs', JSON.stringify({ selection: 'user' }));
  if (!answer.ok) throw new Error(answer.json);
  return { rows: JSON.parse(answer.json).patches.length };
})()`;

async function measure(pgid, run) {
  const before = threadCpu(pgid);
  const t0 = Date.now();
  const result = await run();
  const wallMs = Date.now() - t0;
  return { result, wallMs, cpu: byCategory(diff(threadCpu(pgid), before)) };
}

await withBenchServices('velmar-bench-read-', { period, simPath }, async (env) => {
  const { suite, root } = env;
  const user = makeUser(join(root, 'user'));
  const app = (env.app = await launch(suite, user, { programPath, settings: { disclaimer_accepted: 4 } }));
  const pgid = app.child.pid;
  await waitFor('the connection', async () => ((await app.page.locator('#connection').innerText()).startsWith('● ') ? true : undefined), {
    timeoutMs: 15000,
  });
  console.log(`program: ${programPath}; JACK dummy, 48 kHz, period ${period} frames (${f3((period / 48000) * 1000)} ms)`);
  console.log(`processes of the program: ${[...groupCpu(pgid).keys()].join(', ')}`);

  // Warm-up through the command alone, so that the window's reads meet warm code.
  await app.page.evaluate(READ_NATIVE);
  const idle = await measure(pgid, () => sleep(4000));
  const idleRate = idle.cpu.map((ms) => ms / idle.wallMs);

  const SLOTS = 396;
  const runs = [];
  const plan = [
    ['window', 'first read, 396 new rows'],
    ['window', 'rows replaced'],
    ['window', 'rows replaced'],
    ['window', 'rows replaced'],
    ['command', 'probe call, no UI work but the status line'],
    ['command', ''],
    ['command', ''],
  ];
  for (const [kind, note] of plan) {
    const m = await measure(pgid, () => app.page.evaluate(kind === 'window' ? READ_IN_WINDOW : READ_NATIVE));
    const own = m.cpu.map((ms, i) => Math.max(0, ms - idleRate[i] * m.wallMs) / SLOTS);
    const run = { kind, wall: m.wallMs / SLOTS, own, result: m.result };
    runs.push(run);
    const sum = own.reduce((a, x) => a + x, 0);
    const tail = kind === 'window' ? `; last progress event to the message shown ${f3(m.result.shown - m.result.last)} ms` : '';
    const count = kind === 'window' ? `${m.result.events} progress events` : `${m.result.rows} rows answered`;
    console.log(`${kind} (${note || 'again'}): ${count}; wall ${f3(run.wall)} ms/slot; own CPU ${f3(sum)} ms/slot${tail}`);
    console.log(`    ${CATEGORIES.map(([name], i) => `${name} ${f3(own[i])}`).join('; ')}`);
    await sleep(300);
  }
  for (const kind of ['window', 'command']) {
    const of = runs.filter((r) => r.kind === kind);
    const cats = CATEGORIES.map((_, i) => median(of.map((r) => r.own[i])));
    const sum = (pick) => cats.filter((_, i) => pick(i)).reduce((a, x) => a + x, 0);
    console.log(
      `${kind}, median of ${of.length} reads of 396 slots: wall ${f3(median(of.map((r) => r.wall)))} ms/slot; ` +
        `own CPU ${f3(sum(() => true))} ms/slot = native ${f3(sum((i) => !PAGE_SIDE.has(i) && i !== 2))} + ` +
        `software GL ${f3(cats[2])} + page ${f3(sum((i) => PAGE_SIDE.has(i)))}`,
    );
  }
  const medWall = (kind) => median(runs.filter((r) => r.kind === kind).map((r) => r.wall));
  console.log(`the window adds ${f3(medWall('window') - medWall('command'))} ms/slot of wall time to the command alone`);
  console.log(`idle CPU subtracted, ms/s: ${CATEGORIES.map(([name], i) => `${name} ${(idleRate[i] * 1000).toFixed(1)}`).join('; ')}`);
});
