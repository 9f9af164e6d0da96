// Guarded writes interrupted the hard way in the real window: the instrument replugged, gone
// silent or gone for good while a write runs, the program killed while writing, and writes that
// the instrument spoils. What the status line says, what the tables show, and whether Undo can
// still put every slot back, compared with what the simulator holds.

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite } from '../lib/suite.mjs';
import { runBounded, waitFor } from '../lib/processes.mjs';
import { invoke } from '../lib/probe.mjs';
import { focusMain } from '../lib/menu.mjs';
import { panelEdit, receivedRuns } from '../lib/services.mjs';
import { keys } from '../lib/x11.mjs';
import {
  chooseWriteStart,
  connectionText,
  contentsOf as contentsOfSlots,
  dragToRearrange,
  dumpsHex,
  everyRow,
  layerAName,
  openRecentList,
  openWriteDialog,
  programDump,
  readBank,
  slotsFrom,
  statusText,
  waitConnected,
  waitStatus,
} from '../lib/window.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };
const KEPT = 'The previous contents are kept as a restore point.';
const LOST = 'The Prophet 12 is no longer there (unplugged or switched off). It connects again when it comes back.';
const TIMED_OUT = /^timed out waiting for program U\d:\d\d \(is MIDI SysEx Enable on and SysEx Cable set to this port\?\)\. /;

const dumps = (slots) => dumpsHex(suite.simulator, slots);
const contentsOf = (slots) => contentsOfSlots(suite.simulator, slots);

// Gives the slots sounds of their own (not the simulator's defaults, which a restarted simulator
// holds again) and answers their contents.
async function seed(slots, from) {
  for (const [k, slot] of slots.entries()) await panelEdit(suite.simulator, `set ${slot} ${from + k}`);
  return contentsOf(slots);
}

// A list file of the simulator's programs in U3:01 onwards, one entry per target.
async function writeListFile(path, n) {
  const contents = await dumps(slotsFrom('U3', 1, n));
  writeFileSync(path, Buffer.from(contents.flatMap((hex, k) => programDump(2, k, hex))));
}

// Starts the program with the list of `n` entries open and the Write dialog for all of them,
// from `first` on.
async function openWrite(start, user, n, first) {
  const listPath = join(user.home, `list-${n}.syx`);
  await writeListFile(listPath, n);
  const app = await start({ user, settings: { ...ACCEPTED, recent_files: [listPath] } });
  await waitConnected(app, suite.simulator);
  await openRecentList(app, n);
  await openWriteDialog(app, n);
  await chooseWriteStart(app, first);
  return app;
}

// Resolves once the write phase has reported `slot`.
const written = (app, slot) =>
  app.waitStreamed(
    `the write of ${slot}`,
    (e) => e.kind === 'event' && e.name === 'progress' && JSON.parse(e.payload).label.startsWith(`Writing ${slot} `),
    30000,
  );

const undo = (app) => app.page.locator('#status-undo');

// The table shows the bank's 99 slots; the `unread` ones as not read (a dash), every other one
// with the name the instrument holds there now.
async function assertRowsTrue(app, bank, unread, what) {
  const rows = await everyRow(app);
  assert.deepEqual(rows.map((row) => row.key), slotsFrom(bank, 1, 99), `${what}: every slot of ${bank} is listed`);
  const held = await dumps(rows.map((row) => row.key));
  const wrong = rows.flatMap(({ key: slot, name }, k) => {
    const expected = unread.includes(slot) ? '—' : layerAName(held[k]);
    return name === expected ? [] : [`${slot} shows "${name}", expected "${expected}"`];
  });
  assert.deepEqual(wrong, [], what);
}

suite.scenario(
  'the instrument replugged after 10 of 20 writes: the write names its restore point, the connection is checked, and Undo restores all 20 slots',
  async ({ start, newUser }) => {
    const targets = slotsFrom('U2', 1, 20);
    const before = await seed(targets, 300);
    const app = await openWrite(start, newUser(), 20, 'U2:01');
    await app.page.locator('#write-confirm').click();
    await written(app, 'U2:10');
    // Killed and started again under the same port names while the write goes on.
    await suite.simulator.stop(0);
    await suite.restartSimulator();

    const failed = await waitStatus(app, 'the write to fail', /before-write-\d{8}-\d{6}.*\.syx\. 20 slots may have changed; they show as not read until they are read again\.$/, 40000)
      .then(() => statusText(app));
    assert.match(failed, TIMED_OUT);
    assert.match(failed, /The previous contents are saved in .+\/Prophet 12 Backups\/before-write-/);
    // The watch's check opens the same ports again and finds the new instrument answering: its
    // device inquiry reaches the new simulator, and a check of our own, which waits for that one
    // on the connection, answers that the link works.
    const runs = [];
    await waitFor('the device inquiry of the check', async () => {
      runs.push(...(await receivedRuns(suite.simulator)));
      return runs.includes('device-inquiry');
    }, { timeoutMs: 10000, intervalMs: 100 }).catch((error) => {
      error.message += ` (the new simulator received: ${runs.join('; ') || 'nothing'})`;
      throw error;
    });
    assert.deepEqual(await invoke(app.page, 'check_connection').then((a) => [a.ok, a.value]), [true, true]);
    assert.match(await connectionText(app), /^● /);
    assert.equal(await statusText(app), failed, 'no lost-connection text');
    assert.equal(await undo(app).isEnabled(), true);

    await undo(app).click();
    await waitStatus(app, 'the undo to end', `Undone: restored and verified 20 slots. ${KEPT}`, 60000);
    assert.deepEqual(await contentsOf(targets), before, 'every slot holds its old program, byte for byte');
  },
  { timeout: 180000 },
);

suite.scenario(
  'an instrument that goes silent during a write ends in the lost-connection text beside the restore point; connected again, Undo restores',
  async ({ start, newUser }) => {
    const targets = slotsFrom('U2', 30, 4);
    const before = await seed(targets, 400);
    const app = await openWrite(start, newUser(), 4, 'U2:30');
    await app.page.locator('#write-confirm').click();
    await written(app, 'U2:31');
    await panelEdit(suite.simulator, 'fault silent');
    try {
      const base = await waitStatus(app, 'the write to fail', /\.syx\. 4 slots may have changed; they show as not read until they are read again\.$/, 30000)
        .then(() => statusText(app));
      assert.match(base, TIMED_OUT);
      // The check asks the ports again; nobody answers.
      await waitStatus(app, 'the lost-connection text', `${base} ${LOST}`, 10000);
      assert.equal(await connectionText(app), '○ Not connected');
      assert.equal(await app.page.locator('#status').getAttribute('data-kind'), 'error');
      assert.equal(await undo(app).isDisabled(), true, 'Undo waits for the instrument');
      assert.equal(await undo(app).getAttribute('title'), 'Connect to the Prophet 12 first');
      // Its ports are still listed, so the watch does not connect by itself.
      await sleep(4000);
      assert.equal(await connectionText(app), '○ Not connected');

      await panelEdit(suite.simulator, 'fault none');
      await app.page.locator('#connect').click();
      await waitConnected(app, suite.simulator);
      await waitStatus(app, 'the restore point to stay', base, 5000);
      assert.equal(await undo(app).isEnabled(), true);
    } finally {
      await panelEdit(suite.simulator, 'fault none');
    }
    await undo(app).click();
    await waitStatus(app, 'the undo to end', `Undone: restored and verified 4 slots. ${KEPT}`, 30000);
    assert.deepEqual(await contentsOf(targets), before);
  },
  { timeout: 180000 },
);

suite.scenario(
  'the instrument gone for good during a write: the path and the Undo stay, and Undo works once it is back',
  async ({ start, newUser }) => {
    const targets = slotsFrom('U2', 40, 4);
    const before = await seed(targets, 500);
    const app = await openWrite(start, newUser(), 4, 'U2:40');
    await app.page.locator('#write-confirm').click();
    await written(app, 'U2:41');
    await suite.simulator.stop(0);

    const base = await waitStatus(app, 'the write to fail', /\.syx\. 4 slots may have changed; they show as not read until they are read again\.$/, 30000)
      .then(() => statusText(app));
    assert.match(base, TIMED_OUT);
    await waitStatus(app, 'the lost-connection text', `${base} ${LOST}`, 10000);
    assert.equal(await connectionText(app), '○ Not connected');
    // Still there a while later: the watch's passes do not take it away.
    await sleep(4500);
    assert.equal(await statusText(app), `${base} ${LOST}`);
    assert.equal(await undo(app).isDisabled(), true);

    await suite.restartSimulator();
    await waitConnected(app, suite.simulator);
    await waitStatus(app, 'the restore point once connected again', base, 5000);
    assert.equal(await undo(app).isEnabled(), true);
    await undo(app).click();
    await waitStatus(app, 'the undo to end', `Undone: restored and verified 4 slots. ${KEPT}`, 30000);
    assert.deepEqual(await contentsOf(targets), before, 'the restarted instrument got the old programs back');
  },
  { timeout: 180000 },
);

suite.scenario(
  'a program killed while writing tells the interrupted write at the next start, once, with the way to the restore point',
  async ({ start, newUser }) => {
    const user = newUser();
    const app = await openWrite(start, user, 4, 'U2:50');
    await app.page.locator('#write-confirm').click();
    await written(app, 'U2:51');
    process.kill(-app.child.pid, 'SIGKILL');
    await app.waitExit();
    await app.stop();

    const again = await start({ user });
    await waitConnected(again, suite.simulator);
    const text = await waitStatus(
      again,
      'the interrupted write',
      /^The program stopped while writing U2:50–U2:53 to the Prophet 12\. The previous contents are saved in .+\/Prophet 12 Backups\/before-write-\d{8}-\d{6}.*\.syx\.$/,
      10000,
    ).then(() => statusText(again));
    assert.ok(text.includes(join(user.documents, 'Prophet 12 Backups')), text);
    assert.equal(await again.page.locator('#status').getAttribute('data-kind'), 'error');
    const button = again.page.locator('#status-restore-points');
    assert.equal(await button.innerText(), 'Restore points…');
    await button.click();
    const dialog = again.page.getByRole('dialog', { name: 'Restore points' });
    await dialog.waitFor({ timeout: 5000 });
    assert.match(await dialog.innerText(), /Before write · U2:50–U2:53/);
    await dialog.getByRole('button', { name: 'Close' }).click();
    await again.stop();

    // Told once.
    const third = await start({ user });
    await waitConnected(third, suite.simulator);
    await waitStatus(third, 'the plain connect message', 'Connected to the Prophet 12.', 5000);
    assert.equal(await third.page.locator('#status-restore-points').count(), 0);
  },
  { timeout: 180000 },
);

suite.scenario('a write that ended, and a restart, leave nothing to tell', async ({ start, newUser }) => {
  const user = newUser();
  const app = await openWrite(start, user, 4, 'U2:60');
  await app.page.locator('#write-confirm').click();
  await waitStatus(app, 'the write to end', `Wrote and verified 4 patches. ${KEPT}`, 30000);
  await app.stop();
  const again = await start({ user });
  await waitConnected(again, suite.simulator);
  await waitStatus(again, 'the plain connect message', 'Connected to the Prophet 12.', 5000);
  await sleep(1000);
  assert.equal(await statusText(again), 'Connected to the Prophet 12.');
  assert.equal(await again.page.locator('#status-restore-points').count(), 0);
});

async function rearrange(app, from, to, mode) {
  await dragToRearrange(app, from, to);
  await app.page.locator(`#rearrange-${mode}`).check();
  await app.page.locator('#rearrange-confirm').click();
}

suite.scenario(
  'a swap, a move and a write spoilt on the instrument: the slots they wrote show as not read, every other row is true, and Undo fills them',
  async ({ start, newUser }) => {
    const user = newUser();
    const listPath = join(user.home, 'list-4.syx');
    await writeListFile(listPath, 4);
    const app = await start({ user, settings: { ...ACCEPTED, recent_files: [listPath] } });
    await readBank(app, suite.simulator, 'U1');

    const cases = [
      {
        what: 'a swap',
        slots: ['U1:01', 'U1:03'],
        run: () => rearrange(app, 'U1:01', 'U1:03', 'swap'),
        fault: 'fault corrupt-write 1',
        undone: 2,
      },
      {
        what: 'a move',
        slots: ['U1:05', 'U1:06', 'U1:07'],
        run: () => rearrange(app, 'U1:05', 'U1:07', 'move'),
        fault: 'fault corrupt-write 2',
        undone: 3,
      },
      {
        what: 'a write',
        slots: slotsFrom('U1', 20, 4),
        run: async () => {
          await openRecentList(app, 4);
          await openWriteDialog(app, 4);
          await chooseWriteStart(app, 'U1:20');
          await app.page.locator('#write-confirm').click();
        },
        fault: 'fault corrupt-write 3',
        undone: 4,
      },
    ];
    for (const c of cases) {
      await panelEdit(suite.simulator, c.fault);
      try {
        await c.run();
        const note = c.slots.length <= 3 ? c.slots.join(', ') : `${c.slots.length} slots`;
        await waitStatus(app, `${c.what} to fail`, new RegExp(`^Verification failed for U1:\\d\\d\\. The previous contents are saved in .+\\.syx\\. ${note} may have changed; they show as not read until they are read again\\.$`), 30000);
      } finally {
        await panelEdit(suite.simulator, 'fault none');
      }
      await assertRowsTrue(app, 'U1', c.slots, `after ${c.what} failed`);
      await undo(app).click();
      await waitStatus(app, `the undo of ${c.what}`, `Undone: restored and verified ${c.undone} slots. ${KEPT}`, 30000);
      await assertRowsTrue(app, 'U1', [], `after the undo of ${c.what}`);
    }
  },
  { timeout: 240000 },
);

// The program itself, not the `timeout` that runs it.
async function programPid(app) {
  const r = await runBounded('pgrep', ['-P', String(app.child.pid)]);
  const pids = r.stdout.split('\n').filter((line) => /^\d+$/.test(line));
  assert.equal(pids.length, 1, `the children of ${app.child.pid}: ${r.stdout}`);
  return Number(pids[0]);
}

const U2_20 = slotsFrom('U2', 1, 20);
const FAILED_AT_15 =
  /^Verification failed for U2:15\. The previous contents are saved in .+\/Prophet 12 Backups\/before-write-\d{8}-\d{6}.*\.syx\. 20 slots may have changed; they show as not read until they are read again\.$/;

// The list of 20 written into U2:01–U2:20, the instrument spoiling the 15th dump when `spoilt`;
// `then` runs once the 10th dump is sent.
async function writeTwenty(start, user, spoilt, then) {
  const app = await openWrite(start, user, 20, 'U2:01');
  await panelEdit(suite.simulator, spoilt ? 'fault corrupt-write 15' : 'fault none');
  try {
    await app.page.locator('#write-confirm').click();
    await written(app, 'U2:10');
    await then(app);
  } catch (error) {
    await panelEdit(suite.simulator, 'fault none');
    throw error;
  }
  return app;
}

suite.scenario(
  'Ctrl+Q while a write fails: the window stays with the failure, its restore point and Undo; without the fault it quits after the write',
  async ({ start, newUser }) => {
    const before = await seed(U2_20, 600);
    const quit = async (app) => {
      await focusMain(app);
      await keys(app.display, 'ctrl+q');
    };
    const app = await writeTwenty(start, newUser(), true, quit);
    try {
      await waitStatus(app, 'the write to fail', FAILED_AT_15, 40000);
      const failed = await statusText(app);
      await sleep(5000);
      assert.equal(app.child.exited, false, 'the window stays');
      assert.equal(await statusText(app), failed, 'the failure stays in the status line');
      assert.equal(await undo(app).isEnabled(), true);
    } finally {
      await panelEdit(suite.simulator, 'fault none');
    }
    await undo(app).click();
    await waitStatus(app, 'the undo to end', `Undone: restored and verified 20 slots. ${KEPT}`, 60000);
    assert.deepEqual(await contentsOf(U2_20), before);
    await app.stop();

    const list = await dumps(slotsFrom('U3', 1, 20));
    const clean = await writeTwenty(start, newUser(), false, quit);
    assert.deepEqual(await clean.waitExit(60000), { code: 0, signal: null });
    assert.deepEqual(await dumps(U2_20), list, 'the write ended before the program left');
  },
  { timeout: 240000 },
);

const CLOSING_NOTE =
  /^The last write to U2:01–U2:20 failed while the program was closing \(Verification failed for U2:15\)\. The previous contents are saved in .+\/Prophet 12 Backups\/before-write-\d{8}-\d{6}.*\.syx\.$/;

// The next start on `user`'s folders says only that it connected.
async function nothingTold(start, user) {
  const app = await start({ user });
  await waitConnected(app, suite.simulator);
  await waitStatus(app, 'the plain connect message', 'Connected to the Prophet 12.', 5000);
  await sleep(1000);
  assert.equal(await statusText(app), 'Connected to the Prophet 12.');
  assert.equal(await app.page.locator('#status-restore-points').count(), 0);
  await app.stop();
}

suite.scenario(
  'SIGTERM while a write fails: the program leaves with 143 and the next start tells the failure once; after a write that ended well, nothing',
  async ({ start, newUser }) => {
    const user = newUser();
    const app = await writeTwenty(start, user, true, async (a) => process.kill(await programPid(a), 'SIGTERM'));
    try {
      assert.deepEqual(await app.waitExit(60000), { code: 128 + 15, signal: null });
    } finally {
      await panelEdit(suite.simulator, 'fault none');
    }
    await app.stop();

    const again = await start({ user });
    await waitConnected(again, suite.simulator);
    await waitStatus(again, 'the failure told', CLOSING_NOTE, 10000);
    assert.ok((await statusText(again)).includes(join(user.documents, 'Prophet 12 Backups')));
    assert.equal(await again.page.locator('#status').getAttribute('data-kind'), 'error');
    assert.equal(await again.page.locator('#status-restore-points').innerText(), 'Restore points…');
    await again.stop();
    await nothingTold(start, user);

    const clean = newUser();
    const ended = await writeTwenty(start, clean, false, async (a) => process.kill(await programPid(a), 'SIGTERM'));
    assert.deepEqual(await ended.waitExit(60000), { code: 128 + 15, signal: null });
    await ended.stop();
    await nothingTold(start, clean);
  },
  { timeout: 240000 },
);

suite.scenario(
  'a second program started during a long write says nothing about it; the first then killed, the next start tells the interrupted write',
  async ({ start, newUser }) => {
    const user = newUser();
    const app = await start({ user, settings: ACCEPTED });
    await waitConnected(app, suite.simulator);
    // 40 pairs swapped: 80 slots backed up, written and read back. The page goes with the
    // program: the call is never answered.
    const a = slotsFrom('U2', 1, 40);
    const b = slotsFrom('U2', 41, 40);
    invoke(app.page, 'swap_programs', { pairs: a.map((slot, i) => [slot, b[i]]) }).catch(() => {});
    await app.waitStreamed(
      'the write phase under way',
      (e) => e.kind === 'event' && e.name === 'progress' && JSON.parse(e.payload).label.startsWith('Swapping '),
      30000,
    );

    const second = await start({ user });
    await waitConnected(second, suite.simulator, { timeoutMs: 20000 });
    await sleep(1000);
    assert.doesNotMatch(await statusText(second), /while writing|while the program was closing/);
    assert.equal(await second.page.locator('#status-restore-points').count(), 0);
    const asked = await invoke(second.page, 'interrupted_write');
    assert.deepEqual([asked.ok, asked.value], [true, null]);
    assert.equal(
      app.streamed.some((e) => e.kind === 'event' && e.name === 'progress' && JSON.parse(e.payload).label.startsWith('Verifying ')),
      false,
      'the first is still writing',
    );
    process.kill(-app.child.pid, 'SIGKILL');
    await app.waitExit();
    await app.stop();
    await second.stop();

    const third = await start({ user });
    await waitConnected(third, suite.simulator);
    await waitStatus(
      third,
      'the interrupted write',
      /^The program stopped while writing U2:01–U2:80 to the Prophet 12\. The previous contents are saved in .+\/Prophet 12 Backups\/before-swap-\d{8}-\d{6}.*\.syx\.$/,
      10000,
    );
    await third.stop();
    await nothingTold(start, user);
  },
  { timeout: 240000 },
);
