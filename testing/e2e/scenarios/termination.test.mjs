// A termination signal (a desktop that logs out sends SIGTERM) while the program writes to the
// instrument: the write is let finish and verified before the program leaves; a second signal
// ends it at once; with no write under way the signal ends it at once, as before.

import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite } from '../lib/suite.mjs';
import { runBounded, waitFor } from '../lib/processes.mjs';
import { invoke } from '../lib/probe.mjs';
import { receivedRuns } from '../lib/services.mjs';
import { contentsOf, slotsFrom, waitConnected } from '../lib/window.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };
const SIGTERM_EXIT = { code: 128 + 15, signal: null };

// What the simulator received since it was last asked, as "program-dump U2:01" and the like.
const received = () => receivedRuns(suite.simulator);

// The program itself, not the `timeout` that runs it.
async function programPid(app) {
  const r = await runBounded('pgrep', ['-P', String(app.child.pid)]);
  const pids = r.stdout.split('\n').filter((line) => /^\d+$/.test(line));
  assert.equal(pids.length, 1, `the children of ${app.child.pid}: ${r.stdout}`);
  return Number(pids[0]);
}

const progressOf = (entry) => (entry.kind === 'event' && entry.name === 'progress' ? JSON.parse(entry.payload) : null);
const progressAt = (app, what, verb, done) =>
  app.waitStreamed(what, (entry) => {
    const p = progressOf(entry);
    return p !== null && p.label.startsWith(`${verb} `) && p.done === done;
  }, 30000);

// Ten pairs of U2 swapped: 20 slots backed up, written and read back.
async function startSwap(app) {
  const a = slotsFrom('U2', 1, 10);
  const b = slotsFrom('U2', 11, 10);
  const before = { a: await contentsOf(suite.simulator, a), b: await contentsOf(suite.simulator, b) };
  await received(); // forget the connect
  // The page goes with the program: the call is never answered.
  invoke(app.page, 'swap_programs', { pairs: a.map((slot, i) => [slot, b[i]]) }).catch(() => {});
  return { a, b, before };
}

suite.scenario('SIGTERM in the write phase: the swap is written and verified, then the program leaves with 143', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await waitConnected(app, suite.simulator);
  const { a, b, before } = await startSwap(app);
  const slots = [...a, ...b].sort();
  await progressAt(app, 'the write phase half-way', 'Swapping', 10);
  process.kill(await programPid(app), 'SIGTERM');
  const signalled = Date.now();
  assert.deepEqual(await app.waitExit(60000), SIGTERM_EXIT);
  // The ten writes left take 150 ms each at least: the program waited for them.
  assert.ok(Date.now() - signalled >= 1500, `the program ended ${Date.now() - signalled} ms after the signal`);

  // The last read-back was answered and compared before the program left.
  const verified = await app.waitStreamed(
    'the verification of the last slot',
    (entry) => {
      const p = progressOf(entry);
      return p !== null && p.label.startsWith('Verifying ') && p.done === p.total;
    },
    2000,
  );
  assert.equal(progressOf(verified).total, slots.length);
  // Every slot was written, then every slot was read back.
  const runs = await received();
  const dumps = runs.filter((run) => run.startsWith('program-dump '));
  assert.deepEqual(dumps, slots.map((slot) => `program-dump ${slot}`));
  const afterWrites = runs.slice(runs.lastIndexOf(dumps.at(-1)) + 1);
  assert.deepEqual([...new Set(afterWrites)].sort(), slots.map((slot) => `program-request ${slot}`), 'the read-back');
  // Every slot as planned: each pair traded places.
  const after = { a: await contentsOf(suite.simulator, a), b: await contentsOf(suite.simulator, b) };
  for (const [i, slot] of a.entries()) {
    assert.equal(after.a[i], before.b[i], `${slot} holds what ${b[i]} held`);
    assert.equal(after.b[i], before.a[i], `${b[i]} holds what ${slot} held`);
  }
});

suite.scenario('a second SIGTERM during the write ends the program at once', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await waitConnected(app, suite.simulator);
  await startSwap(app);
  await progressAt(app, 'the write phase under way', 'Swapping', 3);
  const pid = await programPid(app);
  process.kill(pid, 'SIGTERM');
  await sleep(200);
  assert.equal(app.child.exited, false, 'the first signal did not wait for the write');
  process.kill(pid, 'SIGTERM');
  const second = Date.now();
  assert.deepEqual(await app.waitExit(10000), SIGTERM_EXIT);
  assert.ok(Date.now() - second < 1500, `the program ended ${Date.now() - second} ms after the second signal`);
  const dumps = (await received()).filter((run) => run.startsWith('program-dump '));
  assert.ok(dumps.length < 20, `all ${dumps.length} slots were written after all`);
});

suite.scenario('SIGTERM during a read ends the program at once with 143', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await waitConnected(app, suite.simulator);
  await received();
  invoke(app.page, 'read_programs', { selection: 'U3' }).catch(() => {});
  await progressAt(app, 'the read under way', 'Reading', 5);
  process.kill(await programPid(app), 'SIGTERM');
  const signalled = Date.now();
  assert.deepEqual(await app.waitExit(10000), SIGTERM_EXIT);
  assert.ok(Date.now() - signalled < 1500, `the program ended ${Date.now() - signalled} ms after the signal`);
  const requests = (await received()).filter((run) => run.startsWith('program-request '));
  assert.ok(requests.length < 99, 'the whole bank was read');
});
