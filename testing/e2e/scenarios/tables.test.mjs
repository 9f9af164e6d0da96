// The patch tables against the simulator in the real window: the three-state sort with unread
// slots last, Ctrl and Shift clicks, End and PageUp past the sticky header; search across banks
// with tab counts and marks, tags and chips, is:dup and is:missing, the Compare texts, Escape and
// the tabs; Space and cursor moves audition, the context menu closes on a resize and on a focus
// change, zoom keys work over a dialog; Undo after a swap and a disconnect.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite } from '../lib/suite.mjs';
import { until, waitFor } from '../lib/processes.mjs';
import { baseEnv, panelEdit, receivedRuns } from '../lib/services.mjs';
import { focus, geometry, keys, visibleWindows, xdo } from '../lib/x11.mjs';
import { focusMain } from '../lib/menu.mjs';
import {
  clickOn,
  dragToRearrange,
  dumpHex,
  editBufferDump,
  everyRow,
  nameCell,
  openRecentList,
  pick,
  readBank,
  readRows,
  shownRows,
  showRow,
  slotDump,
  statusText,
  waitConnected,
  waitStatus,
} from '../lib/window.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };
const KEPT = 'The previous contents are kept as a restore point.';

const slots = (bank, first, last) => Array.from({ length: last - first + 1 }, (_, k) => `${bank}:${String(first + k).padStart(2, '0')}`);
const count = (app, pane) => app.page.locator(`#${pane}-count`).innerText();
const activeTab = (app) => app.page.locator('#synth-pane .tab.active').getAttribute('data-bank');
const tab = (app, bank) => app.page.locator(`#synth-pane .tab[data-bank="${bank}"]`);

const order = async (app, table) => (await everyRow(app, table)).map((r) => r.key);
const chosen = async (app, table) => (await everyRow(app, table)).filter((r) => r.selected).map((r) => r.key);
const fileSlots = (app) => app.page.locator('#file-rows tbody tr td.loc').allInnerTexts();

// What the simulator received since the last call, as the names of the runs.
const received = () => receivedRuns(suite.simulator);

const settingsOf = (app) => JSON.parse(readFileSync(app.user.settingsPath, 'utf8'));

suite.scenario('Name sorts up, down and back with unread slots last; Ctrl and Shift clicks; End skips unread slots', async ({ start }) => {
  for (const [slot, text] of [
    ['U1:01', 'Zeta'],
    ['U1:02', 'alpha'],
    ['U1:03', 'Beta 10'],
    ['U1:04', 'Beta 9'],
    ['U1:05', 'alpha'],
  ]) {
    assert.equal(await panelEdit(suite.simulator, `rename ${slot} ${text}`), `renamed ${slot} ${text}`);
  }
  const app = await start({ settings: ACCEPTED });
  await waitConnected(app, suite.simulator);
  // Part of U1 only: a read of all User banks cancelled early.
  await app.page.locator('#read-user-banks').click();
  await until('a few slots read', async () => Number(/^(\d+)\//.exec(await app.page.locator('#status-count').innerText().catch(() => ''))?.[1] ?? 0) >= 8);
  await app.page.locator('#status-cancel').click();
  await waitStatus(app, 'the cancelled read', 'Reading cancelled.');
  const n = await readRows(app);
  assert.ok(n >= 8 && n < 99, `${n} slots read`);
  const unread = slots('U1', n + 1, 99);
  const others = slots('U1', 6, n);

  const head = app.page.locator('#synth-rows thead th').filter({ hasText: 'Name' });
  const state = async () => [await head.innerText(), await head.getAttribute('aria-sort')];
  assert.deepEqual(await state(), ['Name', 'none']);
  await head.locator('button').click();
  assert.deepEqual(await state(), ['Name ▲', 'ascending']);
  // Equal names keep the slot order; numbers by value; case ignored; unread slots last.
  assert.deepEqual(await order(app), ['U1:02', 'U1:05', 'U1:04', 'U1:03', ...others, 'U1:01', ...unread]);

  // Shift+click takes the range in display order; Ctrl+click adds and removes, and moves the anchor.
  await pick(app, 'U1:02');
  await pick(app, 'U1:03', ['Shift']);
  assert.deepEqual(await chosen(app), ['U1:02', 'U1:05', 'U1:04', 'U1:03']);
  await pick(app, 'U1:01', ['Control']);
  assert.equal(await count(app, 'synth'), '5 selected');
  await pick(app, 'U1:05', ['Control']);
  assert.deepEqual(await chosen(app), ['U1:02', 'U1:04', 'U1:03', 'U1:01']);
  await pick(app, 'U1:04', ['Shift']);
  assert.deepEqual(await chosen(app), ['U1:05', 'U1:04']);

  await head.locator('button').click();
  assert.deepEqual(await state(), ['Name ▼', 'descending']);
  assert.deepEqual(await order(app), ['U1:01', ...[...others].reverse(), 'U1:03', 'U1:04', 'U1:02', 'U1:05', ...unread]);
  await head.locator('button').click();
  assert.deepEqual(await state(), ['Name', 'none']);
  assert.deepEqual(await order(app), slots('U1', 1, 99));

  // End goes to the last read slot, not to U1:99.
  await pick(app, 'U1:02');
  await focusMain(app);
  await keys(app.display, 'End');
  await until('the last read slot', async () => (await chosen(app)).join() === `U1:${String(n).padStart(2, '0')}`);
});

suite.scenario('"pad" across banks and "pad u1:" in U1, #tag and a chip, is:dup, is:missing and Compare against a .syx; Escape and the tabs', async ({ start, newUser }) => {
  for (const [slot, text] of [
    ['U1:03', 'Warm Pad'],
    ['U1:20', 'Pad Choir'],
    ['F1:10', 'Pad Sweep'],
  ]) {
    assert.equal(await panelEdit(suite.simulator, `rename ${slot} ${text}`), `renamed ${slot} ${text}`);
  }
  // The same sound as U1:05 at U1:05 and at U4:10; U1:06's at U1:07; F1:03's at unread U2:01;
  // sounds of the unread bank U4 at unread U3:01 and in an edit-buffer dump.
  const hex = {};
  for (const slot of ['U1:05', 'U1:06', 'F1:03', 'U4:50', 'U4:51']) hex[slot] = await dumpHex(suite.simulator, slot);
  const user = newUser();
  const path = join(user.home, 'mixed.syx');
  writeFileSync(
    path,
    Buffer.from([
      ...slotDump('U1:05', hex['U1:05']),
      ...slotDump('U1:07', hex['U1:06']),
      ...slotDump('U2:01', hex['F1:03']),
      ...slotDump('U3:01', hex['U4:50']),
      ...editBufferDump(hex['U4:51']),
      ...slotDump('U4:10', hex['U1:05']),
    ]),
  );
  const app = await start({ user, settings: { ...ACCEPTED, recent_files: [path] } });
  await readBank(app, suite.simulator, 'U1');
  await readBank(app, suite.simulator, 'F1');
  await openRecentList(app, 6);
  assert.deepEqual(await fileSlots(app), ['U1:05', 'U1:07', 'U2:01', 'U3:01', 'edit 5', 'U4:10']);
  assert.equal(await app.page.locator('#file-toolbar-text').innerText(), '6 patches');

  // One word finds its slots in every bank read; a second word must match too, the slot label
  // counts, and only names are marked.
  const search = app.page.locator('#synth-search');
  await search.fill('pad');
  assert.deepEqual(await order(app), ['U1:03', 'U1:20', 'F1:10']);
  assert.equal(await count(app, 'synth'), '3 found, 0 selected');
  assert.deepEqual(await Promise.all(['U1', 'F1', 'U2'].map(async (b) => tab(app, b).locator('.count').innerText())), ['2', '1', '']);
  assert.equal(await app.page.locator('#synth-pane .tab.active').count(), 0);
  assert.equal(await tab(app, 'U1').getAttribute('title'), 'User bank 1: 2 matching. Click to clear the search and open the bank.');
  assert.equal(await tab(app, 'F1').getAttribute('title'), 'Factory bank 1, read-only: 1 matching. Click to clear the search and open the bank.');
  assert.deepEqual(await nameCell(app, 'F1:10').locator('mark').allInnerTexts(), ['Pad']);
  await search.fill('pad u1:');
  assert.deepEqual(await order(app), ['U1:03', 'U1:20']);
  assert.deepEqual(await Promise.all(['U1', 'F1'].map(async (b) => tab(app, b).locator('.count').innerText())), ['2', '']);
  assert.deepEqual(await nameCell(app, 'U1:03').locator('mark').allInnerTexts(), ['Pad']);
  assert.deepEqual(await nameCell(app, 'U1:20').locator('mark').allInnerTexts(), ['Pad']);

  // Escape in the field clears it and keeps the selection; a second Escape does nothing.
  await pick(app, 'U1:20');
  await search.focus();
  await focusMain(app);
  await keys(app.display, 'Escape');
  await until('the cleared search', async () => (await search.inputValue()) === '');
  assert.equal(await shownRows(app), 99);
  assert.equal(await activeTab(app), 'F1', 'the bank last opened');
  await tab(app, 'U1').click();
  await pick(app, 'U1:20');
  await search.fill('pad');
  await search.focus();
  await keys(app.display, 'Escape');
  await until('the cleared search', async () => (await search.inputValue()) === '');
  assert.equal(await count(app, 'synth'), '1 selected');
  await keys(app.display, 'Escape');
  await sleep(200);
  assert.equal(await count(app, 'synth'), '1 selected');
  assert.deepEqual(await chosen(app), ['U1:20']);

  // A tag given on the synth shows on both entries of that sound; #ba finds it, a chip sets #tag.
  await pick(app, 'U1:05');
  await keys(app.display, 't');
  const tags = app.page.getByRole('dialog', { name: /^Tags for / });
  await tags.waitFor({ timeout: 5000 });
  await tags.getByRole('button', { name: '+ Bass' }).click();
  await tags.getByRole('button', { name: 'Save', exact: true }).click();
  await waitStatus(app, 'the tag save', /^Saved the tags for /);
  await search.fill('#ba');
  assert.deepEqual(await order(app), ['U1:05']);
  assert.equal(await nameCell(app, 'U1:05').locator('button.chip.hit').innerText(), 'Bass');
  const fileChips = await app.page.locator('#file-rows tbody tr').evaluateAll((rows) =>
    rows.map((r) => [...r.querySelectorAll('button.chip')].map((c) => c.textContent.trim()).join()),
  );
  assert.deepEqual(fileChips, ['Bass', '', '', '', '', 'Bass']);
  await app.page.locator('#file-rows tbody tr').nth(5).locator('button.chip').click();
  assert.equal(await app.page.locator('#file-search').inputValue(), '#Bass');
  assert.deepEqual(await fileSlots(app), ['U1:05', 'U4:10']);
  assert.match(await app.page.locator('#file-rows').getAttribute('class'), /\bactive\b/);
  assert.equal(await count(app, 'file'), '2 found, 0 selected');

  // A tab click clears the synth search, not the file search.
  await tab(app, 'U2').click();
  assert.equal(await search.inputValue(), '');
  assert.equal(await activeTab(app), 'U2');
  assert.equal(await app.page.locator('#file-search').inputValue(), '#Bass');

  // Duplicates and missing sounds in the list: the unread slot's entry is not missing.
  const fileSearch = app.page.locator('#file-search');
  await fileSearch.fill('is:dup');
  assert.deepEqual(await fileSlots(app), ['U1:05', 'U4:10']);
  assert.equal(await app.page.locator('#file-rows tbody tr').first().locator('.badge').getAttribute('title'), 'The same sound is also at U4:10');
  assert.equal(await app.page.locator('#file-rows tbody tr').first().locator('.badge').innerText(), '×2');
  await fileSearch.fill('is:missing');
  assert.deepEqual(await fileSlots(app), ['edit 5']);
  await search.fill('is:missing');
  assert.equal(await shownRows(app), 198 - 3 - 1);
  assert.equal(await count(app, 'synth'), '194 found, 0 selected');
  assert.deepEqual(await Promise.all(['U1', 'F1'].map(async (b) => tab(app, b).locator('.count').innerText())), ['96', '98']);
  await search.fill('is:dup');
  assert.equal(await shownRows(app), 0);
  await fileSearch.fill('');
  await search.fill('');

  // Compare: the summary over the whole list and each side's texts.
  await app.page.locator('#compare').click();
  assert.equal(await app.page.locator('#compare').getAttribute('aria-pressed'), 'true');
  assert.equal(
    await app.page.locator('#file-toolbar-text').innerText(),
    '1 same · 1 differ · 2 elsewhere on the synth · 1 not in the banks read · 1 slot not read',
  );
  assert.deepEqual(await app.page.locator('#file-rows tbody tr td.cmp').allInnerTexts(), [
    'same',
    'differs; on the synth at U1:06',
    'on the synth at F1:03',
    'slot not read',
    'not in the banks read',
    'on the synth at U1:05',
  ]);
  await tab(app, 'U1').click();
  const synthCompare = async (key) => (await showRow(app, key)).locator('td.cmp').innerText();
  const texts = [];
  for (const key of ['U1:04', 'U1:05', 'U1:06', 'U1:07']) texts.push(await synthCompare(key));
  assert.deepEqual(texts, ['not in the file', 'same', 'in the file at U1:07', 'differs from the file']);
  await tab(app, 'F1').click();
  assert.equal(await synthCompare('F1:03'), 'in the file at U2:01');
});

suite.scenario('keys: PageUp clear of the header, Space and cursor moves audition, zoom over a dialog, Ctrl+PgDn wraps, the menu closes', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readBank(app, suite.simulator);
  const win = await focusMain(app);

  // PageUp from U1:99 scrolls the row up into view below the sticky header, not under it.
  await pick(app, 'U1:50');
  await keys(app.display, 'End');
  await until('U1:99', async () => (await chosen(app)).join() === 'U1:99');
  const page = await app.page.evaluate(() => {
    const frame = document.getElementById('synth-rows');
    const row = frame.querySelector('tbody tr[data-key]');
    return Math.max(1, Math.floor(frame.clientHeight / row.getBoundingClientRect().height) - 2);
  });
  const target = `U1:${String(99 - page).padStart(2, '0')}`;
  await keys(app.display, 'Prior');
  await until('the page up', async () =>
    app.page.evaluate((key) => document.querySelector(`#synth-rows tbody tr[data-key="${key}"]`)?.classList.contains('selected') ?? false, target),
  );
  await sleep(150);
  const place = await app.page.evaluate((key) => {
    const frame = document.getElementById('synth-rows').getBoundingClientRect();
    const head = document.querySelector('#synth-rows thead').getBoundingClientRect();
    const row = document.querySelector(`#synth-rows tbody tr[data-key="${key}"]`).getBoundingClientRect();
    return { top: row.top, bottom: row.bottom, head: head.bottom, end: frame.bottom };
  }, target);
  assert.ok(place.top >= place.head - 1 && place.bottom <= place.end + 1, `${target} is in view below the header: ${JSON.stringify(place)}`);

  // Space with two selected auditions the first of the selection; the button needs exactly one.
  await pick(app, 'U1:09');
  await pick(app, 'U1:08', ['Control']);
  const audition = app.page.locator('#synth-pane').getByRole('button', { name: 'Audition', exact: true });
  assert.equal(await audition.isDisabled(), true);
  const first = (await nameCell(app, 'U1:09').innerText()).trim();
  await received();
  await keys(app.display, 'space');
  await waitStatus(app, 'the audition', `Loaded "${first}" into the edit buffer, playing C3. Nothing was stored.`);
  await sleep(1300);
  // The channel is asked for first (automatic), and nothing is stored in a slot.
  const runs = await received();
  assert.equal(runs.filter((r) => r.startsWith('program-dump')).length, 0, runs.join('; '));
  const sound = runs.filter((r) => /^(edit-buffer-dump|note-on|note-off)/.test(r)).map((r) => r.replace(/ ch\d+/, ''));
  assert.deepEqual(sound, ['edit-buffer-dump', 'note-on 60 100', 'note-off 60 0']);

  // Preferences: "on move" turned on makes a cursor move audition; Ctrl+= zooms over the
  // dialog while F toggles nothing there.
  await pick(app, 'U1:20');
  await keys(app.display, 'ctrl+comma');
  const prefs = app.page.getByRole('dialog', { name: 'Preferences' });
  await prefs.waitFor({ timeout: 5000 });
  await prefs.locator('#audition-on-move').check();
  await until('on_move stored', async () => settingsOf(app).audition.on_move === true);
  await keys(app.display, 'ctrl+equal');
  await waitStatus(app, 'the zoom over the dialog', 'Zoom 110%');
  await keys(app.display, 'f');
  await sleep(200);
  assert.equal(await app.page.locator('#synth-rows tbody tr[data-key="U1:20"] button.star').getAttribute('aria-pressed'), 'false');
  await keys(app.display, 'ctrl+0');
  await waitStatus(app, 'the zoom back', 'Zoom 100%');
  await keys(app.display, 'Escape');
  await prefs.waitFor({ state: 'detached', timeout: 5000 });
  await received();
  await keys(app.display, 'Down');
  const next = (await nameCell(app, 'U1:21').innerText()).trim();
  await waitStatus(app, 'the audition on the move', `Loaded "${next}" into the edit buffer, playing C3. Nothing was stored.`);
  await sleep(1300);
  assert.deepEqual((await received()).filter((r) => /^(edit-buffer-dump|note-)/.test(r)).map((r) => r.replace(/ ch\d+/, '')), [
    'edit-buffer-dump',
    'note-on 60 100',
    'note-off 60 0',
  ]);
  await keys(app.display, 'ctrl+comma');
  await prefs.waitFor({ timeout: 5000 });
  await prefs.locator('#audition-on-move').uncheck();
  await until('on_move off', async () => settingsOf(app).audition.on_move === false);
  await keys(app.display, 'Escape');
  await prefs.waitFor({ state: 'detached', timeout: 5000 });
  await keys(app.display, 'Down');
  await until('the move to U1:22', async () => (await chosen(app)).join() === 'U1:22');
  await sleep(500);
  assert.deepEqual(await received(), [], 'no audition with "on move" off');

  // Ctrl+PageDown on F4 wraps to U1.
  await tab(app, 'F4').click();
  await keys(app.display, 'ctrl+Next');
  await until('bank U1', async () => (await activeTab(app)) === 'U1');

  // The context menu closes, running nothing, on a resize and when another window takes the focus.
  const menu = app.page.locator('#patch-menu');
  const rightClick = async (key) => {
    await clickOn(app, win, nameCell(app, key), { button: 3 });
    await menu.waitFor({ timeout: 5000 });
  };
  await rightClick('U1:07');
  const g = await geometry(app.display, win);
  await xdo(app.display, 'windowsize', String(win), String(g.width - 60), String(g.height - 40));
  await menu.waitFor({ state: 'detached', timeout: 5000 });
  await xdo(app.display, 'windowsize', String(win), String(g.width), String(g.height));
  await until('the old size', async () => (await app.page.evaluate(() => window.innerWidth)) > g.width - 60);
  assert.equal(await app.page.getByRole('dialog').count(), 0);
  assert.deepEqual(await chosen(app), ['U1:07']);

  await rightClick('U1:08');
  const other = spawn('xmessage', ['-name', 'velmar-other', '-title', 'velmar-other', 'other window'], {
    env: { ...baseEnv(), DISPLAY: app.display },
    stdio: 'ignore',
  });
  try {
    const id = await waitFor('the other window', async () => (await visibleWindows(app.display, '^velmar-other$'))[0], { timeoutMs: 5000 });
    await focus(app.display, id);
    await menu.waitFor({ state: 'detached', timeout: 5000 });
  } finally {
    other.kill();
  }
  assert.equal(await app.page.getByRole('dialog').count(), 0);
  assert.deepEqual(await chosen(app), ['U1:08']);
  assert.deepEqual((await received()).filter((r) => r === 'edit-buffer-dump'), []);
});

suite.scenario('after a swap, Disconnect takes the Undo away with the message and Ctrl+Z writes nothing, also once connected again', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readBank(app, suite.simulator);
  const before = [await dumpHex(suite.simulator, 'U1:05'), await dumpHex(suite.simulator, 'U1:07')];
  await dragToRearrange(app, 'U1:05', 'U1:07');
  await app.page.locator('#rearrange-swap').check();
  await app.page.locator('#rearrange-confirm').click();
  await waitStatus(app, 'the swap', `Swapped and verified U1:05 and U1:07. ${KEPT}`, 30000);
  const undo = app.page.locator('#status-undo');
  assert.equal(await undo.isEnabled(), true);
  const swapped = [await dumpHex(suite.simulator, 'U1:05'), await dumpHex(suite.simulator, 'U1:07')];
  assert.deepEqual(swapped, [before[1], before[0]]);

  await app.page.locator('#disconnect').click();
  await waitStatus(app, 'the disconnect', 'Disconnected.');
  assert.equal(await undo.count(), 0, 'the Undo went with the message');
  await received();
  await focusMain(app);
  await keys(app.display, 'ctrl+z');
  await sleep(1000);
  assert.equal(await statusText(app), 'Disconnected.');
  assert.deepEqual(await received(), []);

  await app.page.locator('#connect').click();
  await waitConnected(app, suite.simulator);
  await waitStatus(app, 'the connection', 'Connected to the Prophet 12.');
  await received();
  await keys(app.display, 'ctrl+z');
  await sleep(1000);
  assert.equal(await statusText(app), 'Connected to the Prophet 12.');
  assert.deepEqual(await received(), [], 'a plain message has no Undo');
  assert.deepEqual([await dumpHex(suite.simulator, 'U1:05'), await dumpHex(suite.simulator, 'U1:07')], swapped);
});
