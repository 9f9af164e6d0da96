// Rearranging and writing slots on the simulator through the real window: a real drag offers
// the swap and the move-and-shift, Enter moves, Ctrl+Z puts the slots back byte for byte; an
// Enter meant for a dialog on top never confirms the one below; the Write dialog refuses a run
// past the bank's end, writes from a chosen slot with progress per phase, and a write spoilt on
// the instrument names its restore point, whose Undo restores the slots.

import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite } from '../lib/suite.mjs';
import { waitFor } from '../lib/processes.mjs';
import { panelEdit, receivedRuns } from '../lib/services.mjs';
import { keys, xdo } from '../lib/x11.mjs';
import { probeLog } from '../lib/probe.mjs';
import { focusMain } from '../lib/menu.mjs';
import {
  chooseWriteStart,
  contentsOf as contentsOfSlots,
  digest,
  dragToRearrange,
  dumpsHex,
  nameCell,
  openRecentList,
  openWriteDialog,
  pointAt,
  pressToDrag,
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

const dumps = (slots) => dumpsHex(suite.simulator, slots);
const contentsOf = (slots) => contentsOfSlots(suite.simulator, slots);
// The program dumps the simulator received since it was last asked: the slots written.
const dumpsReceived = async () => (await receivedRuns(suite.simulator)).filter((run) => run.startsWith('program-dump'));

const tableRows = (app, id) =>
  app.page.locator(`#${id} tbody tr`).evaluateAll((rows) => rows.map((r) => [...r.cells].map((c) => c.innerText)));

// Four programs of U3 (the simulator's own, so the written slots can be compared with them) and
// a device inquiry that the list skips.
async function writeListFile(path) {
  const sources = slotsFrom('U3', 1, 4);
  const contents = await dumps(sources);
  const bytes = [
    ...programDump(2, 0, contents[0]),
    ...programDump(2, 1, contents[1]),
    0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7,
    ...programDump(2, 2, contents[2]),
    ...programDump(2, 3, contents[3]),
  ];
  writeFileSync(path, Buffer.from(bytes));
  return contents;
}

// Opens the list through File > Open recent, its one entry.
const openListFile = (app) => openRecentList(app, 4);

suite.scenario('U1:05 dropped on U1:07: Swap first, then Move and shift with Enter; Ctrl+Z puts the slots back', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readBank(app, suite.simulator);
  const slots = ['U1:05', 'U1:06', 'U1:07'];
  const before = await contentsOf(slots);

  await dragToRearrange(app, 'U1:05', 'U1:07');
  assert.equal(await app.page.locator('#rearrange-swap').isChecked(), true, 'the remembered mode first');
  assert.equal(await app.page.locator('#rearrange-question').innerText(), 'Swap these two patches on the synth?');
  assert.deepEqual(await tableRows(app, 'rearrange-rows'), [['U1:05', 'Sim U1:05', '⇄', 'U1:07', 'Sim U1:07']]);
  assert.equal(await app.page.locator('#rearrange-confirm').innerText(), 'Swap');

  await app.page.locator('#rearrange-move').check();
  assert.equal(await app.page.locator('#rearrange-question').innerText(), 'Move this patch to U1:07, shifting 2 others to close the gap?');
  assert.deepEqual(await tableRows(app, 'rearrange-rows'), [
    ['U1:05', 'Sim U1:06', 'U1:06'],
    ['U1:06', 'Sim U1:07', 'U1:07'],
    ['U1:07', 'Sim U1:05', 'U1:05'],
  ]);
  assert.match(await app.page.locator('#rearrange-note').innerText(), /^3 slots are rewritten, which takes a few seconds\. /);

  // Enter through Qt, with the focus on Cancel: it confirms all the same.
  await app.page.locator('#rearrange-cancel').focus();
  await focusMain(app);
  await keys(app.display, 'Return');
  await waitStatus(app, 'the move to end', `Moved and verified 3 slots. ${KEPT}`, 30000);
  assert.equal(await app.page.locator('#rearrange-dialog').count(), 0);
  assert.deepEqual(await contentsOf(slots), [before[1], before[2], before[0]], 'the slots shifted on the instrument');
  assert.equal((await nameCell(app, 'U1:07').innerText()).trim(), 'Sim U1:05');
  await waitFor('settings.json to remember "move"', async () =>
    JSON.parse(readFileSync(app.user.settingsPath, 'utf8')).rearrange === 'move' ? true : undefined,
  );

  await focusMain(app);
  await keys(app.display, 'ctrl+z');
  await waitStatus(app, 'the undo to end', `Undone: restored and verified 3 slots. ${KEPT}`, 30000);
  assert.deepEqual(await contentsOf(slots), before, 'the earlier programs are back byte for byte');

  // The next drop opens on the mode last used.
  await dragToRearrange(app, 'U1:05', 'U1:07');
  assert.equal(await app.page.locator('#rearrange-move').isChecked(), true);
  await app.page.locator('#rearrange-cancel').click();
  assert.equal(await app.page.locator('#rearrange-dialog').count(), 0);
});

suite.scenario('Enter in the Appearance dialog opened over a Rearrange dialog writes nothing', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readBank(app, suite.simulator);
  await dragToRearrange(app, 'U1:10', 'U1:12');
  await receivedRuns(suite.simulator);

  await focusMain(app);
  await keys(app.display, 'ctrl+shift+a');
  await app.page.getByRole('dialog', { name: 'Appearance' }).waitFor({ timeout: 5000 });
  await keys(app.display, 'Return');
  await sleep(1500); // a write would have begun within this
  assert.deepEqual(await dumpsReceived(), [], 'nothing written');
  assert.equal(await app.page.locator('#rearrange-dialog').count(), 1, 'the rearrangement is still offered');
  assert.equal(await app.page.locator('#window, .window').first().getAttribute('data-busy'), '');
});

suite.scenario('a rearrangement offered while a read runs cannot be confirmed until the read has ended', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readBank(app, suite.simulator, 'U4');
  await receivedRuns(suite.simulator);
  // The read starts while the drag is held, so the drop lands while it runs; it goes through U1
  // to U4 in order, so the U4 rows dragged are still current at the drop.
  const win = await focusMain(app);
  await pressToDrag(app, win, nameCell(app, 'U4:05'));
  await app.page.evaluate(() => document.getElementById('read-user-banks').click());
  await pointAt(app, win, nameCell(app, 'U4:07'));
  await sleep(150);
  await xdo(app.display, 'mouseup', '1');
  await app.page.locator('#rearrange-dialog').waitFor({ timeout: 8000 });
  assert.notEqual(await app.page.locator('.window').getAttribute('data-busy'), '', 'still reading');
  assert.equal(await app.page.locator('#rearrange-confirm').isDisabled(), true);
  await focusMain(app);
  await keys(app.display, 'Return');
  assert.notEqual(await app.page.locator('.window').getAttribute('data-busy'), '', 'Enter came while reading');
  assert.equal(await app.page.locator('#rearrange-dialog').count(), 1, 'the plan stays on screen');

  await waitStatus(app, 'the read to end', /^Read all 4 User banks \(396 programs\)\./, 60000);
  assert.deepEqual(await dumpsReceived(), [], 'nothing was written');
  assert.equal(await app.page.locator('#rearrange-confirm').isEnabled(), true);
  assert.equal(await app.page.locator('#rearrange-question').innerText(), 'Swap these two patches on the synth?');
  await app.page.locator('#rearrange-cancel').click();
});

suite.scenario('Write: four list entries refused from U1:98, written from U2:10 with progress per phase, then undone', async ({ start, newUser }) => {
  const user = newUser();
  const listPath = join(user.home, 'four.syx');
  const contents = await writeListFile(listPath);
  const targets = slotsFrom('U2', 10, 4);
  const before = await contentsOf(targets);

  const app = await start({ user, settings: { ...ACCEPTED, recent_files: [listPath] } });
  await waitConnected(app, suite.simulator);
  await openListFile(app);
  await openWriteDialog(app, 4);
  const dialog = app.page.locator('#write-dialog');
  assert.equal(await app.page.getByRole('dialog', { name: 'Write 4 patches to the Prophet 12' }).count(), 1);
  assert.equal(await app.page.locator('#write-keep').isChecked(), true, 'every entry comes from a User slot');
  assert.deepEqual(
    (await tableRows(app, 'write-rows')).map((r) => r[2]),
    slotsFrom('U3', 1, 4),
  );

  await chooseWriteStart(app, 'U1:98');
  assert.equal(await dialog.locator('#write-problem').innerText(), 'Not enough slots after U1:98.');
  assert.equal(await app.page.locator('#write-confirm').isDisabled(), true);
  assert.equal(await app.page.locator('#write-confirm').getAttribute('title'), 'Not enough slots after U1:98.');
  assert.deepEqual((await tableRows(app, 'write-rows')).map((r) => r[2]), ['U1:98', 'U1:99', '—', '—']);

  await app.page.locator('#write-program').fill('5.5');
  assert.equal(await dialog.locator('#write-problem').innerText(), 'Program must be 1–99.');

  await chooseWriteStart(app, 'U2:10');
  assert.equal(await dialog.locator('#write-problem').count(), 0);
  assert.deepEqual(
    (await tableRows(app, 'write-rows')).map((r) => [r[2], r[3]]),
    targets.map((slot) => [slot, 'not read yet']),
  );

  const seq = (await probeLog(app.page)).length;
  const labels = new Set();
  const watching = (async () => {
    for (let i = 0; i < 400; i++) {
      const kind = await app.page.locator('#status').getAttribute('data-kind').catch(() => null);
      if (kind === 'progress') labels.add(await statusText(app).catch(() => ''));
      else if (labels.size > 0) return;
      await sleep(20);
    }
  })();
  await app.page.locator('#write-confirm').click();
  await waitStatus(app, 'the write to end', `Wrote and verified 4 patches. ${KEPT}`, 30000);
  await watching;
  assert.ok([...labels].some((l) => /^(Backing up|Writing|Verifying) U2:1\d /.test(l)), `progress shown: ${[...labels].join(' | ')}`);

  const progress = (await probeLog(app.page))
    .filter((e) => e.seq >= seq && e.kind === 'event' && e.name === 'progress')
    .map((e) => JSON.parse(e.payload));
  const phases = ['Backing up', 'Writing', 'Verifying'].map((verb) =>
    progress.filter((p) => p.label.startsWith(`${verb} `)).map((p) => `${p.done}/${p.total}`),
  );
  assert.deepEqual(phases, [0, 1, 2].map(() => ['1/4', '2/4', '3/4', '4/4']), 'the count restarts for every phase');

  assert.deepEqual(await contentsOf(targets), contents.map(digest), 'each slot holds its list entry');
  await app.page.locator('#status-undo').click();
  await waitStatus(app, 'the undo to end', `Undone: restored and verified 4 slots. ${KEPT}`, 30000);
  assert.deepEqual(await contentsOf(targets), before);
});

suite.scenario('a write spoilt at its third slot names the restore point, and Undo restores the slots', async ({ start, newUser }) => {
  const user = newUser();
  const listPath = join(user.home, 'four.syx');
  await writeListFile(listPath);
  const targets = slotsFrom('U2', 20, 4);
  const before = await contentsOf(targets);

  const app = await start({ user, settings: { ...ACCEPTED, recent_files: [listPath] } });
  await waitConnected(app, suite.simulator);
  await openListFile(app);
  await openWriteDialog(app, 4);
  await chooseWriteStart(app, 'U2:20');
  await panelEdit(suite.simulator, 'fault corrupt-write 3');
  await app.page.locator('#write-confirm').click();

  const text = await waitStatus(app, 'the write to fail', /^Verification failed for U2:22\. The previous contents are saved in .+before-write-\d{8}-\d{6}.*\.syx\. 4 slots may have changed; they show as not read until they are read again\.$/, 30000)
    .then(() => statusText(app))
    .finally(() => panelEdit(suite.simulator, 'fault none'));
  const backupDir = join(user.documents, 'Prophet 12 Backups');
  assert.ok(text.includes(backupDir), `the restore point lies in the backups folder: ${text}`);
  assert.equal(await app.page.locator('#status').getAttribute('data-kind'), 'error');
  assert.equal(await app.page.locator('#status-undo').isEnabled(), true);

  await app.page.locator('#status-undo').click();
  await waitStatus(app, 'the undo to end', `Undone: restored and verified 4 slots. ${KEPT}`, 30000);
  assert.deepEqual(await contentsOf(targets), before, 'the slots are back byte for byte');
});
