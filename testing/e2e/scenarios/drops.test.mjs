// Where a real X drag may land and what it opens: Factory slots and the rows of a sorted table
// refuse it (a sorted synth table's Layer B cells still take one), two patches on a Layer B
// cell are an error, a drag held over a bank tab goes on in that bank and its drop offers the
// rearrangement; and the splitter's keys, which send every step and never switch panes.

import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite } from '../lib/suite.mjs';
import { waitFor } from '../lib/processes.mjs';
import { keys, xdo } from '../lib/x11.mjs';
import { probeLog } from '../lib/probe.mjs';
import { focusMain } from '../lib/menu.mjs';
import { pointAt, pressToDrag, readBank, realDrag, statusText, waitStatus } from '../lib/window.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };
// Long enough for a drop that was taken to have opened its dialog or changed the list.
const SETTLE_MS = 1000;

const synthCell = (app, key, cell = 'name') => app.page.locator(`#synth-rows tbody tr[data-key="${key}"] td.${cell}`);
const fileSlots = (app) => app.page.locator('#file-rows tbody tr td.loc').allInnerTexts();
const fileEntry = (app, n) => app.page.locator('#file-rows tbody tr').nth(n - 1).locator('td.name');
const activeTab = (app) => app.page.locator('#synth-pane .tab.active').getAttribute('data-bank');
const dialogs = (app) => app.page.getByRole('dialog').count();
const tableRows = (app, id) =>
  app.page.locator(`#${id} tbody tr`).evaluateAll((rows) => rows.map((r) => [...r.cells].map((c) => c.innerText)));

// A drop that must be refused: afterwards no dialog, the same list and the same status line.
async function assertRefused(app, win, from, to, what) {
  const list = await fileSlots(app);
  const status = await statusText(app);
  await realDrag(app, win, from, to);
  await sleep(SETTLE_MS);
  assert.equal(await dialogs(app), 0, `${what}: no dialog`);
  assert.deepEqual(await fileSlots(app), list, `${what}: the list is unchanged`);
  assert.equal(await statusText(app), status, `${what}: no message`);
}

async function closeDialog(app, id) {
  await focusMain(app);
  await keys(app.display, 'Escape');
  await waitFor(`${id} to close`, async () => ((await app.page.locator(`#${id}`).count()) === 0 ? true : undefined));
}

// Three synth rows selected and dropped on the empty list: three copies, selected, a new list.
async function listOfThree(app, win) {
  await synthCell(app, 'U1:01').click();
  await synthCell(app, 'U1:03').click({ modifiers: ['Shift'] });
  await realDrag(app, win, synthCell(app, 'U1:02'), app.page.locator('#file-rows'));
  await waitFor('three copies', async () => ((await fileSlots(app)).length === 3 ? true : undefined), { timeoutMs: 8000 });
  assert.deepEqual(await fileSlots(app), ['U1:01', 'U1:02', 'U1:03']);
  assert.equal(await app.page.locator('#file-count').innerText(), '3 selected');
  assert.equal(await app.page.locator('#file-head').innerText(), '— new list *');
}

suite.scenario('Factory slots and the rows of a sorted table refuse a drop; a sorted synth Layer B cell takes one', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readBank(app, suite.simulator);
  const win = await focusMain(app);
  await listOfThree(app, win);

  // A list entry onto a Factory slot, on its row or its Layer B cell: refused. Onto a User slot
  // the same drag opens the Write dialog.
  await app.page.locator('#synth-pane .tab[data-bank="F1"]').click();
  await assertRefused(app, win, fileEntry(app, 1), synthCell(app, 'F1:05'), 'a Factory row');
  await assertRefused(app, win, fileEntry(app, 1), synthCell(app, 'F1:05', 'layer-b'), 'a Factory Layer B cell');
  await app.page.locator('#synth-pane .tab[data-bank="U1"]').click();
  await realDrag(app, win, fileEntry(app, 1), synthCell(app, 'U1:05'));
  await app.page.locator('#write-dialog').waitFor({ timeout: 8000 });
  await closeDialog(app, 'write-dialog');

  // The synth table sorted by Name: its rows refuse, its Layer B cells still take one patch.
  const nameHeader = (pane) => app.page.locator(`#${pane}-rows thead th`).nth(2).locator('button');
  await nameHeader('synth').click();
  assert.equal(await app.page.locator('#synth-rows').getAttribute('data-sorted'), 'name:ascending');
  await synthCell(app, 'U1:05').click();
  await assertRefused(app, win, synthCell(app, 'U1:05'), synthCell(app, 'U1:07'), 'a row of the sorted synth table');
  await realDrag(app, win, synthCell(app, 'U1:05'), synthCell(app, 'U1:07', 'layer-b'));
  await app.page.locator('#layer-b-dialog').waitFor({ timeout: 8000 });
  await closeDialog(app, 'layer-b-dialog');
  // Back to the list order (descending, then none), the same drop offers the rearrangement.
  await nameHeader('synth').click();
  await nameHeader('synth').click();
  assert.equal(await app.page.locator('#synth-rows').getAttribute('data-sorted'), '');
  await realDrag(app, win, synthCell(app, 'U1:05'), synthCell(app, 'U1:07'));
  await app.page.locator('#rearrange-dialog').waitFor({ timeout: 8000 });
  await closeDialog(app, 'rearrange-dialog');

  // The File list sorted by Name, descending: neither its own entries nor synth rows land on a row.
  await nameHeader('file').click();
  await nameHeader('file').click();
  assert.equal(await app.page.locator('#file-rows').getAttribute('data-sorted'), 'name:descending');
  assert.deepEqual(await fileSlots(app), ['U1:03', 'U1:02', 'U1:01']);
  await fileEntry(app, 1).click();
  await assertRefused(app, win, fileEntry(app, 1), fileEntry(app, 3), 'a row of the sorted list');
  await assertRefused(app, win, synthCell(app, 'U1:09'), fileEntry(app, 2), 'a synth row onto the sorted list');
});

suite.scenario('two patches on a Layer B cell give the error; one list entry there opens the Layer B dialog', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readBank(app, suite.simulator);
  const win = await focusMain(app);
  await listOfThree(app, win);

  await synthCell(app, 'U1:06').click();
  await synthCell(app, 'U1:07').click({ modifiers: ['Shift'] });
  await realDrag(app, win, synthCell(app, 'U1:06'), synthCell(app, 'U1:10', 'layer-b'));
  await waitStatus(app, 'the Layer B error', 'Drop a single patch onto a Layer B.', 8000);
  assert.equal(await app.page.locator('#status').getAttribute('data-kind'), 'error');
  assert.equal(await dialogs(app), 0);

  // Two list entries: the same error, whichever pane the drag comes from.
  await fileEntry(app, 1).click();
  await fileEntry(app, 2).click({ modifiers: ['Control'] });
  await realDrag(app, win, fileEntry(app, 2), synthCell(app, 'U1:10', 'layer-b'));
  await sleep(SETTLE_MS);
  assert.equal(await statusText(app), 'Drop a single patch onto a Layer B.');
  assert.equal(await dialogs(app), 0);

  await fileEntry(app, 3).click();
  await realDrag(app, win, fileEntry(app, 3), synthCell(app, 'U1:10', 'layer-b'));
  await app.page.locator('#layer-b-dialog').waitFor({ timeout: 8000 });
  assert.match(await app.page.locator('#layer-b-dialog').innerText(), /U1:10/);
  assert.equal(await app.page.locator('#layer-b-new').innerText(), 'Sim U1:03');
  assert.equal(await app.page.locator('#layer-b-from').innerText(), 'sound and name from U1:03');
  await closeDialog(app, 'layer-b-dialog');
});

suite.scenario('a drag held on the U2 tab goes on in U2, and its drop on U2:03 offers the rearrangement', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readBank(app, suite.simulator);
  const win = await focusMain(app);
  const tab = (bank) => app.page.locator(`#synth-pane .tab[data-bank="${bank}"]`);

  await synthCell(app, 'U1:05').click();
  await pressToDrag(app, win, synthCell(app, 'U1:05'));
  // A short stay on U3 switches nothing.
  await pointAt(app, win, tab('U3'));
  await sleep(150);
  await pointAt(app, win, tab('U2'));
  await waitFor('bank U2 during the drag', async () => ((await activeTab(app)) === 'U2' ? true : undefined), {
    timeoutMs: 3000,
    intervalMs: 50,
  }).catch(async (error) => {
    error.message += ` (the tabs show ${await activeTab(app)})`;
    throw error;
  });
  await sleep(600);
  assert.equal(await activeTab(app), 'U2', 'the short stay on U3 left no switch pending');
  await pointAt(app, win, synthCell(app, 'U2:03'));
  await sleep(150);
  await xdo(app.display, 'mouseup', '1');

  await app.page.locator('#rearrange-dialog').waitFor({ timeout: 8000 });
  assert.equal(await app.page.locator('#rearrange-question').innerText(), 'Swap these two patches on the synth?');
  assert.deepEqual(await tableRows(app, 'rearrange-rows'), [['U1:05', 'Sim U1:05', '⇄', 'U2:03', 'not read yet']]);
  await app.page.locator('#rearrange-cancel').click();
  assert.equal(await app.page.locator('#rearrange-dialog').count(), 0);
});

suite.scenario('splitter keys: each sends set_split, also at the 75% limit; Home gives equal widths; no pane switch', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await focusMain(app);
  const splitter = app.page.getByRole('separator');
  await splitter.waitFor({ timeout: 5000 });
  await app.page.locator('#synth-rows').click();
  assert.equal(await app.page.locator('#synth-rows.active').count(), 1);

  const splits = async (after) =>
    (await probeLog(app.page)).filter((e) => e.seq >= after && e.kind === 'event' && e.name === 'settings').map((e) => JSON.parse(e.payload).split);
  const seq = (await probeLog(app.page)).length;
  await splitter.focus();
  await keys(app.display, 'Right', 'Right', 'Right', 'Right', 'Right');
  await waitFor('five steps', async () => ((await splits(seq)).length === 5 ? true : undefined));
  assert.deepEqual((await splits(seq)).map((s) => Math.round(s * 100)), [55, 60, 65, 70, 75]);
  assert.equal(await splitter.getAttribute('aria-valuenow'), '75');

  await keys(app.display, 'Right');
  await waitFor('a sixth send', async () => ((await splits(seq)).length === 6 ? true : undefined));
  assert.equal((await splits(seq))[5], 0.75, 'held at the limit, and still sent');
  assert.equal(await splitter.getAttribute('aria-valuenow'), '75');
  await keys(app.display, 'Left');
  await waitFor('one step left', async () => ((await splits(seq)).length === 7 ? true : undefined));
  assert.equal(Math.round((await splits(seq))[6] * 100), 70);
  await keys(app.display, 'Home');
  await waitFor('equal widths', async () => ((await splits(seq)).length === 8 ? true : undefined));
  assert.equal((await splits(seq))[7], 0.5);
  assert.equal(await splitter.getAttribute('aria-valuenow'), '50');

  // The arrows stayed with the splitter: the synth pane is still the active one.
  assert.equal(await app.page.locator('#synth-rows.active').count(), 1);
  assert.equal(await app.page.locator('#file-rows.active').count(), 0);
  assert.equal(await app.page.evaluate(() => document.activeElement?.getAttribute('role')), 'separator');
});
