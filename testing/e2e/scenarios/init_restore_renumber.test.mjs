// The Initialize, Layer B, Restore points and Renumber dialogs and auditioning, in the real
// window against the simulator: the texts the dialogs show, what reaches the instrument, and
// what ends up in tags.json, the backups folder and the File list.

import assert from 'node:assert/strict';
import { copyFileSync, existsSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite } from '../lib/suite.mjs';
import { waitFor } from '../lib/processes.mjs';
import { keys } from '../lib/x11.mjs';
import { invoke } from '../lib/probe.mjs';
import { chooseFile, focusMain } from '../lib/menu.mjs';
import { openerCalls, panelEdit, receivedRuns } from '../lib/services.mjs';
import { clickOn, nameShown, readBank, readTags, realDrag, slotsNow, statusText, waitConnected, waitStatus } from '../lib/window.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };
const KEPT = ' The previous contents are kept as a restore point.';

const synthRow = (app, key) => app.page.locator(`#synth-rows tbody tr[data-key="${key}"]`);
const fileRows = (app) => app.page.locator('#file-rows tbody tr');
const fileSlots = (app) => app.page.locator('#file-rows tbody tr td.loc').allInnerTexts();

// Slots first to last of U1 dragged from the synth table into the File list.
async function listFromSynth(app, win, first, last) {
  await synthRow(app, first).locator('td.name').click();
  await synthRow(app, last).locator('td.name').click({ modifiers: ['Shift'] });
  await realDrag(app, win, synthRow(app, first).locator('td.name'), app.page.locator('#file-rows'));
}

// File → Restore points….
async function openRestorePoints(app) {
  await chooseFile(app, 'restore_points');
  const dialog = app.page.getByRole('dialog', { name: 'Restore points' });
  await dialog.waitFor({ timeout: 5000 });
  return dialog;
}

// The runs the simulator received since the last call, as { at (ms), what }.
const received = () => receivedRuns(suite.simulator, { timed: true });

suite.scenario('Initialize without a template captures it first; a list entry dropped on Layer B carries the tags', async ({ start, newUser }) => {
  const user = newUser();
  // U1:05 tagged and marked before the window starts, as the tag editor would leave it.
  const first = await start({ user, settings: ACCEPTED });
  await waitConnected(first, suite.simulator);
  const before = (await slotsNow(first, ['U1:05'])).get('U1:05');
  const tagged = await invoke(first.page, 'update_tags', {
    changes: [{ fingerprint: before.fingerprint, name: before.name, add: ['Pad', 'Warm'], favourite: true }],
  });
  assert.equal(tagged.ok, true, tagged.json);
  const oldEntry = readTags(user)[before.fingerprint];
  await first.stop();

  const app = await start({ user });
  await readBank(app, suite.simulator);
  const win = await focusMain(app);
  await synthRow(app, 'U1:01').locator('td.name').click();
  await synthRow(app, 'U1:02').locator('td.name').click({ modifiers: ['Shift'] });
  const current = await slotsNow(app, ['U1:01', 'U1:02']);
  const names = [current.get('U1:01').name, current.get('U1:02').name];
  await keys(app.display, 'Delete');

  const dialog = app.page.getByRole('dialog', { name: 'Initialize 2 slots' });
  await dialog.waitFor({ timeout: 5000 });
  await waitFor('the instructions', async () =>
    (await app.page.locator('#initialize-dialog').getAttribute('data-phase')) === 'capture' ? true : undefined,
  );
  const text = await app.page.locator('#initialize-dialog').innerText();
  assert.match(text, /^Initializing uses the Prophet 12's own Basic Patch as a template\. The app needs to read it from the synth once:/);
  assert.match(text, /On the Prophet 12, press Global and go to 23 Basic Patch\./);
  assert.match(text, /The template is kept by the app, so this is only needed once\.$/);
  assert.deepEqual(await dialog.getByRole('button').allInnerTexts(), ['Cancel', 'Capture template']);

  await app.page.locator('#initialize-confirm').click();
  const captured = app.page.locator('#initialize-captured');
  await captured.waitFor({ timeout: 10000 });
  assert.match(await captured.innerText(), /^Captured the Basic Patch \(“.+”\) as the init template\.$/);
  assert.ok(existsSync(join(user.data, 'app.velmarlibrarian', 'init-template.syx')), 'the template is kept');
  // Just captured: no Recapture in this opening.
  assert.deepEqual(await dialog.getByRole('button').allInnerTexts(), ['Cancel', 'Initialize 2 slots']);
  assert.deepEqual(await dialog.locator('tbody tr').allInnerTexts(), [`U1:01\t${names[0]}`, `U1:02\t${names[1]}`]);

  await app.page.locator('#initialize-confirm').click();
  await waitStatus(app, 'the initialization', `Initialized and verified 2 slots.${KEPT}`, 30000);
  assert.equal(await dialog.count(), 0);
  // The two slots now hold one sound: the name cell carries the duplicates badge too.
  for (const key of ['U1:01', 'U1:02']) assert.match(await synthRow(app, key).locator('td.name').innerText(), /^Init Patch\b/);
  assert.equal((await slotsNow(app, ['U1:01'])).get('U1:01').name, 'Init Patch');

  // With the template kept the next opening confirms at once and offers Recapture.
  await synthRow(app, 'U1:03').locator('td.name').click();
  await keys(app.display, 'Delete');
  const again = app.page.getByRole('dialog', { name: 'Initialize 1 slot' });
  await again.waitFor({ timeout: 5000 });
  await waitFor('the slots', async () =>
    (await app.page.locator('#initialize-dialog').getAttribute('data-phase')) === 'confirm' ? true : undefined,
  );
  assert.deepEqual(await again.getByRole('button').allInnerTexts(), ['Recapture template…', 'Cancel', 'Initialize 1 slot']);

  // The Restore points dialog above takes the focus from the Initialize button: Enter there
  // initializes nothing, and the focus goes back to the button when the dialog closes.
  await app.page.locator('#initialize-confirm').focus();
  const points = await openRestorePoints(app);
  assert.equal(await app.page.evaluate(() => document.activeElement?.closest('[role="dialog"]')?.getAttribute('aria-label')), 'Restore points');
  await keys(app.display, 'Return');
  await sleep(500);
  assert.equal(await again.count(), 1);
  assert.equal(await statusText(app), `Initialized and verified 2 slots.${KEPT}`);
  await points.getByRole('button', { name: 'Close' }).click();
  await points.waitFor({ state: 'detached', timeout: 5000 });
  assert.equal(await app.page.evaluate(() => document.activeElement?.id), 'initialize-confirm');

  await app.page.locator('#initialize-recapture').click();
  assert.deepEqual(await again.getByRole('button').allInnerTexts(), ['Cancel', 'Capture template']);
  await keys(app.display, 'Escape');
  await again.waitFor({ state: 'detached', timeout: 5000 });

  // Layer B: one list entry from U1:10 onto the Layer B cell of the tagged U1:05.
  await synthRow(app, 'U1:10').locator('td.name').click();
  await realDrag(app, win, synthRow(app, 'U1:10').locator('td.name'), app.page.locator('#file-rows'));
  await waitFor('the entry in the list', async () => ((await fileSlots(app)).length === 1 ? true : undefined), { timeoutMs: 8000 });
  const sourceName = (await slotsNow(app, ['U1:10'])).get('U1:10').name;
  await realDrag(app, win, fileRows(app).first().locator('td.name'), synthRow(app, 'U1:05').locator('td.layer-b'));

  const layerB = app.page.getByRole('dialog', { name: 'Copy into Layer B of U1:05' });
  await layerB.waitFor({ timeout: 8000 });
  assert.equal(await app.page.locator('#layer-b-a').innerText(), before.name);
  assert.equal(await layerB.locator('s').innerText(), before.layerB);
  assert.equal(await app.page.locator('#layer-b-new').innerText(), sourceName);
  assert.equal(await app.page.locator('#layer-b-from').innerText(), 'sound and name from U1:10');
  assert.equal(await app.page.locator('#layer-b-confirm').getAttribute('title'), 'Back up U1:05, write the new Layer B and verify it');
  await app.page.locator('#layer-b-confirm').click();
  await waitStatus(app, 'the Layer B copy', `Copied "${sourceName}" into Layer B of U1:05 and verified it.${KEPT}`, 30000);

  const after = (await slotsNow(app, ['U1:05'])).get('U1:05');
  assert.equal(after.name, before.name, 'Layer A stays');
  assert.equal(after.layerB, sourceName);
  assert.notEqual(after.fingerprint, before.fingerprint);
  const tags = readTags(user);
  assert.deepEqual(tags[after.fingerprint], { tags: ['Pad', 'Warm'], favourite: true, name: before.name });
  assert.deepEqual(tags[before.fingerprint], oldEntry, 'the old sound keeps its entry');
});

suite.scenario('Restore points: newest first, raw impossible stamps, two-click Delete, Open in File pane, Restore', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readBank(app, suite.simulator);
  // One real restore point of U1:20 and U1:21, and two older copies of it under other names.
  const read = await slotsNow(app, ['U1:20', 'U1:21']);
  const wrote = await invoke(app.page, 'write_programs', {
    writes: [...read.values()].map((row) => ({ id: row.id, target: row.location })),
  });
  assert.equal(wrote.ok, true, wrote.json);
  const real = wrote.value.backupPath;
  const folder = dirname(real);
  const impossible = join(folder, 'before-layer-b-20260230-101500.syx');
  const oldest = join(folder, 'before-swap-20250101-120000.syx');
  copyFileSync(real, impossible);
  copyFileSync(real, oldest);
  const listed = await invoke(app.page, 'list_restore_points');
  assert.deepEqual(listed.value.map((p) => basename(p.path)), [basename(real), basename(impossible), basename(oldest)]);
  const realTime = listed.value[0].time;

  let dialog = await openRestorePoints(app);
  const entries = dialog.locator('[role="option"]');
  await waitFor('three points', async () => ((await entries.count()) === 3 ? true : undefined));
  // The stamp as the page's engine formats it; an impossible date stays as it is.
  const shown = (time) =>
    app.page.evaluate(
      (t) => new Intl.DateTimeFormat('en-GB', { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(t.replace(' ', 'T'))),
      time,
    );
  assert.deepEqual(await entries.allInnerTexts(), [
    `${await shown(realTime)}\nBefore write · U1:20–U1:21`,
    '2026-02-30 10:15:00\nBefore layer b copy · U1:20–U1:21',
    `${await shown('2025-01-01 12:00:00')}\nBefore swap · U1:20–U1:21`,
  ]);
  assert.equal(await entries.nth(0).getAttribute('aria-selected'), 'true');
  const names = [...read.values()].map((row) => row.name);
  assert.deepEqual(await dialog.locator('tbody tr').allInnerTexts(), [
    `U1:20\t${names[0]}\tsame name`,
    `U1:21\t${names[1]}\tsame name`,
  ]);
  const restoreButton = app.page.locator('#restore-confirm');
  assert.equal(await restoreButton.innerText(), 'Restore 2 slots');
  assert.equal(await restoreButton.getAttribute('title'), 'Write these 2 slots back to the synth');

  // Show in folder hands the folder to the desktop's opener.
  await app.page.locator('#restore-reveal').click();
  await waitFor('the opener call', async () =>
    openerCalls(app.user).some((call) => call.args.join(' ').includes('Prophet%2012%20Backups') || call.args.join(' ').includes('Prophet 12 Backups'))
      ? true
      : undefined,
  );

  // Delete arms first; choosing another point disarms; the second click deletes.
  const del = app.page.locator('#restore-delete');
  await entries.nth(2).click();
  await del.click();
  assert.equal(await del.innerText(), 'Click again to delete');
  await entries.nth(1).click();
  assert.equal(await del.innerText(), 'Delete');
  await entries.nth(2).click();
  await del.click();
  assert.ok(existsSync(oldest), 'one click deletes nothing');
  await del.click();
  await waitFor('two points left', async () => ((await entries.count()) === 2 ? true : undefined));
  assert.equal(existsSync(oldest), false);
  assert.equal(await entries.nth(0).getAttribute('aria-selected'), 'true', 'the newest is selected again');

  // Open in File pane: the saved patches become the list.
  await entries.nth(1).click();
  await app.page.locator('#restore-open').click();
  await waitStatus(app, 'the opened point', 'Opened 2 patches.');
  await dialog.waitFor({ state: 'detached', timeout: 5000 });
  assert.deepEqual(await fileSlots(app), ['U1:20', 'U1:21']);

  // Restore writes both slots back with a restore point of its own.
  await panelEdit(suite.simulator, 'rename U1:20 Changed Meanwhile');
  dialog = await openRestorePoints(app);
  await waitFor('the points', async () => ((await entries.count()) === 2 ? true : undefined));
  await restoreButton.click();
  await waitStatus(app, 'the restore', `Restore point of ${realTime}: restored and verified 2 slots.${KEPT}`, 30000);
  assert.equal(await dialog.count(), 0);
  assert.equal((await slotsNow(app, ['U1:20'])).get('U1:20').name, names[0]);
  assert.ok((await invoke(app.page, 'list_restore_points')).value.some((p) => basename(p.path).startsWith('before-restore-')));
});

suite.scenario('Renumber ten list entries from U1:95 into U2; double-clicks and cursor moves audition', async ({ start }) => {
  const audition = { play_note: true, note: 60, length_ms: 1000, channel: 0, on_move: true };
  const app = await start({ settings: { ...ACCEPTED, audition } });
  await readBank(app, suite.simulator);
  const win = await focusMain(app);
  await listFromSynth(app, win, 'U1:03', 'U1:12');
  await waitFor('ten entries', async () => ((await fileSlots(app)).length === 10 ? true : undefined), { timeoutMs: 8000 });

  // One entry selected: the whole list is renumbered, not the selection.
  await fileRows(app).nth(3).locator('td.name').click();
  await clickOn(app, win, fileRows(app).nth(3).locator('td.name'), { button: 3 });
  const menu = app.page.locator('#patch-menu');
  await menu.waitFor({ timeout: 5000 });
  await menu.getByRole('menuitem', { name: /^Renumber…/ }).click();

  const dialog = app.page.getByRole('dialog', { name: 'Renumber 10 patches' });
  await dialog.waitFor({ timeout: 5000 });
  assert.match(await dialog.innerText(), /Give every patch in the list consecutive User slots, in list order\. Only the list changes; save it to keep the new numbers\./);
  assert.equal(await app.page.locator('#renumber-line').innerText(), 'U1:01 – U1:10');
  await app.page.locator('#renumber-program').selectOption('95');
  assert.equal(await app.page.locator('#renumber-line').innerText(), 'U1:95 – U2:05, continuing into the next bank');
  await app.page.locator('#renumber-bank').selectOption('U4');
  assert.equal(await app.page.locator('#renumber-line').innerText(), 'That runs past U4:99. Start earlier, or renumber fewer patches.');
  assert.equal(await app.page.locator('#renumber-confirm').isDisabled(), true);
  await app.page.locator('#renumber-bank').selectOption('U1');
  await app.page.locator('#renumber-confirm').click();
  await waitStatus(app, 'the renumbering', 'Renumbered 10 patches, U1:95 onwards. Not saved yet.');
  assert.deepEqual(await fileSlots(app), ['U1:95', 'U1:96', 'U1:97', 'U1:98', 'U1:99', 'U2:01', 'U2:02', 'U2:03', 'U2:04', 'U2:05']);
  assert.equal(await app.page.locator('#file-head').innerText(), '— new list *');

  // A double-click on a list entry: edit buffer, then the note, released after the set 1000 ms.
  await received();
  const name = await nameShown(fileRows(app).nth(0).locator('td.name'));
  await fileRows(app).nth(0).locator('td.name').dblclick();
  await waitStatus(app, 'the audition', `Loaded "${name}" into the edit buffer, playing C3. Nothing was stored.`);
  await sleep(1500);
  const runs = (await received()).filter(({ what }) => /^(edit-buffer-dump|note-on|note-off)/.test(what));
  assert.deepEqual(runs.map(({ what }) => what.replace(/ ch\d+/, '')), ['edit-buffer-dump', 'note-on 60 100', 'note-off 60 0']);
  const held = runs[2].at - runs[1].at;
  assert.ok(held >= 950 && held < 1400, `the note was held ${held} ms`);
  // Nothing was stored in a slot.
  assert.equal((await received()).length, 0);

  // From the synth pane alike.
  await synthRow(app, 'U1:07').locator('td.name').dblclick();
  const slotName = await nameShown(synthRow(app, 'U1:07').locator('td.name'));
  await waitStatus(app, 'the synth audition', `Loaded "${slotName}" into the edit buffer, playing C3. Nothing was stored.`);
  await sleep(1300);
  const synthRuns = (await received()).map(({ what }) => what);
  assert.ok(synthRuns.includes('edit-buffer-dump'), synthRuns.join('; '));
  assert.equal(synthRuns.filter((what) => what.startsWith('program-dump')).length, 0);

  // Auditioning on cursor moves: Shift extends without a sound, a selection that collapses onto
  // the cursor's row plays that row, and a plain move plays the row moved to.
  await synthRow(app, 'U1:03').locator('td.name').click();
  await keys(app.display, 'shift+Up', 'shift+Up');
  await waitFor('the range', async () =>
    (await app.page.locator('#synth-rows tbody tr.selected').count()) === 3 ? true : undefined,
  );
  await sleep(500);
  assert.deepEqual((await received()).filter(({ what }) => what === 'edit-buffer-dump'), []);
  await keys(app.display, 'Home');
  await waitFor('the collapsed selection', async () =>
    (await app.page.locator('#synth-rows tbody tr.selected').count()) === 1 ? true : undefined,
  );
  const collapsed = await nameShown(synthRow(app, 'U1:01').locator('td.name'));
  await waitStatus(app, 'the audition of the collapse', `Loaded "${collapsed}" into the edit buffer, playing C3. Nothing was stored.`);
  await sleep(1300);
  assert.ok((await received()).some(({ what }) => what === 'edit-buffer-dump'));
  await keys(app.display, 'Down');
  const moved = await nameShown(synthRow(app, 'U1:02').locator('td.name'));
  await waitStatus(app, 'the audition on the move', `Loaded "${moved}" into the edit buffer, playing C3. Nothing was stored.`);
  await sleep(1300);
  assert.ok((await received()).some(({ what }) => what === 'edit-buffer-dump'));
});
