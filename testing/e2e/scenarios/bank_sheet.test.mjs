// The bank sheet in the real window: the dialog from the File menu, the Qt save picker driven
// with real keys (its default suffix, the replace question, the start folder), and the PDF and
// CSV files as they land on disk.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useSuite } from '../lib/suite.mjs';
import { waitFor } from '../lib/processes.mjs';
import { invoke } from '../lib/probe.mjs';
import { focus, keys, visibleWindows, xdo } from '../lib/x11.mjs';
import { chooseFile, closeMenus, focusMain, openRecentSubmenu } from '../lib/menu.mjs';
import { editBufferDump, fingerprint, programBytes, programDump, readBank, waitConnected, waitStatus } from '../lib/window.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };
const TITLE = 'Export bank sheet';

const two = (n) => String(n).padStart(2, '0');
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}${two(d.getMonth() + 1)}${two(d.getDate())}`;
};
const backupsOf = (user) => join(user.documents, 'Prophet 12 Backups');

// A program's bytes as the hex that the dump builders take.
const hex = (bytes) => Buffer.from(bytes).toString('hex');

// ---- the dialog and the Qt pickers

// File > Export bank sheet…, and the dialog it opens.
async function openBankSheet(app) {
  await chooseFile(app, 'bank_sheet');
  const dialog = app.page.getByRole('dialog', { name: TITLE });
  await dialog.waitFor({ timeout: 5000 });
  return dialog;
}

// The X windows mapped now that were not in `before`, waited for.
async function newWindows(app, before, what) {
  return waitFor(what, async () => {
    const now = (await visibleWindows(app.display, '')).filter((id) => !before.includes(id));
    return now.length > 0 ? now : undefined;
  }, { timeoutMs: 10000, intervalMs: 50 });
}

async function windowsGone(app, ids, what) {
  await waitFor(what, async () => {
    const now = await visibleWindows(app.display, '');
    return ids.every((id) => !now.includes(id)) ? true : undefined;
  }, { timeoutMs: 10000, intervalMs: 50 });
}

// Runs `start` (which opens the save picker), then in the picker: replaces the proposed name with
// `name` when given, and Return. Gives the picker's windows.
async function saveThroughPicker(app, start, name) {
  const before = await visibleWindows(app.display, '');
  await start();
  const picker = await newWindows(app, before, 'the save picker');
  await focus(app.display, picker[picker.length - 1]);
  if (name !== undefined) {
    await keys(app.display, 'ctrl+a');
    await xdo(app.display, 'type', '--delay', '30', name);
  }
  await keys(app.display, 'Return');
  return { before, picker };
}

const pdfText = (path) => execFileSync('pdftotext', ['-layout', path, '-'], { encoding: 'utf8' });

suite.scenario('with nothing read and an empty list, Export… is disabled and a real Enter does nothing', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  const { page } = app;
  await waitConnected(app, suite.simulator);
  const dialog = await openBankSheet(app);
  assert.equal(await dialog.locator('.problem').innerText(), 'Read a bank from the Prophet 12 first.');
  const exportButton = dialog.getByRole('button', { name: 'Export…' });
  assert.equal(await exportButton.isDisabled(), true);
  assert.equal(await exportButton.getAttribute('title'), 'Choose where to save it (Enter)');
  const boxes = dialog.getByRole('checkbox');
  assert.equal(await boxes.count(), 8);
  assert.deepEqual(await boxes.evaluateAll((all) => all.map((b) => b.disabled)), Array(8).fill(true));
  assert.equal(await dialog.locator('label[data-bank="U2"]').getAttribute('title'), 'Read U2 first');
  assert.equal(await dialog.getByRole('radio', { name: /^The list in the File pane/ }).isDisabled(), true);
  assert.equal(await dialog.getByRole('radio', { name: 'Prophet 12 banks' }).isChecked(), true);
  assert.equal(await dialog.getByRole('radio', { name: 'PDF, to print' }).isChecked(), true);

  const before = await visibleWindows(app.display, '');
  await focusMain(app);
  await keys(app.display, 'Return');
  await invoke(page, 'ctrl_held'); // a round trip: the key has reached the page
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.deepEqual(await visibleWindows(app.display, ''), before, 'no save picker opened');
  assert.equal(await dialog.count(), 1, 'the dialog stays open');
  assert.equal(await page.locator('.window').getAttribute('data-busy'), '');

  await keys(app.display, 'Escape');
  await dialog.waitFor({ state: 'detached', timeout: 5000 });
});

suite.scenario('U1 and U3 as PDF: the proposed name, "sheet" becomes sheet.pdf after the replace question, 2 × 99 rows', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  const { page, user } = app;
  await readBank(app, suite.simulator, 'U1');
  await readBank(app, suite.simulator, 'U3');

  // The backups folder does not exist yet: the picker starts in the nearest folder that does.
  assert.equal(existsSync(backupsOf(user)), false);
  const proposed = `velmar-bank-sheet-U1-U3-${today()}.pdf`;
  let dialog = await openBankSheet(app);
  assert.deepEqual(await dialog.getByRole('checkbox', { checked: true }).evaluateAll((all) => all.map((b) => b.parentElement.dataset.bank)), ['U1', 'U3']);
  assert.equal(await dialog.locator('label[data-bank="U1"]').getAttribute('title'), 'The 99 programs of U1');
  assert.equal(await dialog.locator('.problem').count(), 0);
  const first = await saveThroughPicker(app, async () => {
    await focusMain(app);
    await keys(app.display, 'Return'); // Enter in the dialog runs Export
  });
  await windowsGone(app, first.picker, 'the picker to close');
  const inDocuments = join(user.documents, proposed);
  await waitStatus(app, 'the saved message', `Saved the bank sheet to ${inDocuments}`);
  assert.equal(readFileSync(inDocuments, 'latin1').slice(0, 5), '%PDF-');

  // Into the backups folder, over an older sheet.pdf: "sheet" gets the suffix and the question.
  mkdirSync(backupsOf(user), { recursive: true });
  const sheet = join(backupsOf(user), 'sheet.pdf');
  writeFileSync(sheet, 'old');
  dialog = await openBankSheet(app);
  const second = await saveThroughPicker(app, () => dialog.getByRole('button', { name: 'Export…' }).click(), 'sheet');
  const question = await newWindows(app, [...second.before, ...second.picker], 'the replace question');
  assert.equal(readFileSync(sheet, 'utf8'), 'old', 'nothing is replaced before the answer');
  await focus(app.display, question[question.length - 1]);
  await keys(app.display, 'y');
  await windowsGone(app, [...second.picker, ...question], 'the picker and the question to close');
  await waitStatus(app, 'the saved message', `Saved the bank sheet to ${sheet}`);

  const text = pdfText(sheet);
  const pages = text.split('\f').filter((p) => p.trim() !== '');
  assert.equal(pages.length, 2);
  pages.forEach((pageText, i) => {
    const bank = ['U1', 'U3'][i];
    const names = new Set(pageText.match(new RegExp(`Sim ${bank}:\\d\\d`, 'g')));
    assert.equal(names.size, 99, `page ${i + 1} lists the 99 programs of ${bank}`);
    assert.match(pageText, new RegExp(`Prophet 12 · ${bank}`));
    const note = pageText.split('\n').find((line) => line.includes('· U1, U3 ·'));
    assert.ok(note, `page ${i + 1} has the note`);
    assert.ok(!note.includes('?'), `the note prints whole: ${note}`);
    assert.match(note, /^\s*.+, OS .+ · U1, U3 · .*\d{4}.*\d:\d\d/);
  });
  assert.equal(await page.locator('.window').getAttribute('data-dialog'), '');
});

suite.scenario('a 12-program list with an edit-buffer dump third, as CSV: BOM, CRLF, "edit 3", tags and favourites', async ({ start, newUser }) => {
  const user = newUser();
  const folder = join(user.root, 'lists');
  mkdirSync(folder, { recursive: true });
  const list = join(folder, 'Live Set.syx');
  const programs = Array.from({ length: 12 }, (_, i) => programBytes(i + 1, `Live ${i + 1}`, i === 0 ? 'Pluck, soft' : `LB ${i + 1}`));
  const messages = programs.flatMap((bytes, i) => (i === 2 ? editBufferDump(hex(bytes)) : programDump(1, i, hex(bytes))));
  writeFileSync(list, Buffer.from(messages));
  const fp = programs.map(fingerprint);
  mkdirSync(user.settingsDir, { recursive: true });
  writeFileSync(join(user.settingsDir, 'tags.json'), JSON.stringify({
    version: 1,
    patches: {
      [fp[0]]: { tags: ['Pad', 'Warm'], favourite: true, name: 'Live 1' },
      [fp[2]]: { tags: ['Bass'], name: 'Live 3' },
      [fp[5]]: { favourite: true, name: 'Live 6' },
    },
  }));
  mkdirSync(backupsOf(user), { recursive: true });

  const app = await start({ user, settings: { ...ACCEPTED, recent_files: [list] } });
  const { page } = app;
  await waitConnected(app, suite.simulator);
  const { base } = await openRecentSubmenu(app);
  await keys(app.display, 'Return');
  await closeMenus(app, base);
  await waitFor('the list in the File pane', async () => ((await page.locator('#file-rows tbody tr').count()) === 12 ? true : undefined));

  const dialog = await openBankSheet(app);
  const fromList = dialog.getByRole('radio', { name: 'The list in the File pane: Live Set.syx, 12 patches' });
  assert.equal(await fromList.isChecked(), true, 'with no bank read the list is the source');
  assert.equal(await dialog.locator('.problem').count(), 0);
  await dialog.getByRole('radio', { name: 'CSV, for a spreadsheet' }).check();
  const saved = await saveThroughPicker(app, () => dialog.getByRole('button', { name: 'Export…' }).click());
  await windowsGone(app, saved.picker, 'the picker to close');
  const csv = join(backupsOf(user), 'Live Set.csv');
  await waitStatus(app, 'the saved message', `Saved the bank sheet to ${csv}`);

  const bytes = readFileSync(csv);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const body = bytes.subarray(3).toString('utf8');
  assert.ok(body.endsWith('\r\n'));
  assert.equal(body.replace(/\r\n/g, '').includes('\n'), false, 'every line ends with CR LF');
  const lines = body.split('\r\n').slice(0, -1);
  assert.equal(lines.length, 13);
  assert.equal(lines[0], 'Slot,Name,Layer B,Favourite,Tags');
  assert.equal(lines[1], 'U2:01,Live 1,"Pluck, soft",yes,Pad; Warm');
  assert.equal(lines[2], 'U2:02,Live 2,LB 2,,');
  assert.equal(lines[3], 'edit 3,Live 3,LB 3,,Bass');
  assert.equal(lines[6], 'U2:06,Live 6,LB 6,yes,');
  assert.equal(lines[12], 'U2:12,Live 12,LB 12,,');
});
