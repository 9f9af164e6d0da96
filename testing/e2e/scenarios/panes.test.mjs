// The two panes against the simulator: reading a bank into the table with its tab count,
// the search narrowing the rows, and real X drags from the synth table into the File list.

import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite } from '../lib/suite.mjs';
import { waitFor } from '../lib/processes.mjs';
import { geometry, keys, xdo } from '../lib/x11.mjs';
import { invoke } from '../lib/probe.mjs';
import { focusMain } from '../lib/menu.mjs';
import { clickOn, pointAt, pressToDrag, readBank, readRows, realDrag, screenPoint, shownRows, statusText } from '../lib/window.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };

const fileSlots = (app) => app.page.locator('#file-rows tbody tr td.loc').allInnerTexts();
const selectedKeys = (app, table) =>
  app.page.locator(`#${table} tbody tr.selected`).evaluateAll((rows) => rows.map((r) => r.dataset.key));
const activeTab = (app) => app.page.locator('#synth-pane .tab.active').getAttribute('data-bank');
const tabCount = (app, bank) => app.page.locator(`#synth-pane .tab[data-bank="${bank}"] .count`).innerText();

const readU1 = (app) => readBank(app, suite.simulator);

suite.scenario('Read U1 fills the table and its tab count; a search narrows the rows across banks', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readU1(app);
  assert.equal(await readRows(app), 99);
  assert.equal(await shownRows(app), 99);
  assert.equal(await tabCount(app, 'U1'), '99');
  assert.equal(await tabCount(app, 'U2'), '');
  assert.equal(await app.page.locator('#synth-pane .tab.active').getAttribute('data-bank'), 'U1');

  await app.page.locator('#synth-search').fill('u1:05');
  await waitFor('the search to narrow', async () => ((await shownRows(app)) === 1 ? true : undefined));
  assert.deepEqual(await app.page.locator('#synth-rows tbody tr').evaluateAll((rows) => rows.map((r) => r.dataset.key)), ['U1:05']);
  assert.equal(await tabCount(app, 'U1'), '1');
  assert.equal(await app.page.locator('#synth-pane .tab.active').count(), 0);
  assert.equal(await app.page.locator('#synth-count').innerText(), '1 found, 0 selected');

  // Escape in the field clears it and the bank comes back whole.
  await app.page.locator('#synth-search').press('Escape');
  await waitFor('the bank again', async () => ((await shownRows(app)) === 99 ? true : undefined));
  assert.equal(await app.page.locator('#synth-search').inputValue(), '');
});

suite.scenario('real drags from the synth table land in the File list, also after a single motion onto a row', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readU1(app);
  const win = await focusMain(app);
  assert.equal(await app.page.locator('#file-head').innerText(), '');

  const row = (key) => app.page.locator(`#synth-rows tbody tr[data-key="${key}"] td.name`);
  await realDrag(app, win, row('U1:01'), app.page.locator('#file-rows'));
  await waitFor('the copy in the list', async () => ((await fileSlots(app)).length === 1 ? true : undefined), { timeoutMs: 8000 });
  assert.deepEqual(await fileSlots(app), ['U1:01']);
  assert.equal(await app.page.locator('#file-head').innerText(), '— new list *');
  assert.equal(await app.page.locator('#file-count').innerText(), '1 selected');

  // Straight onto the one list row: the row must take the drag on its first dragenter.
  await realDrag(app, win, row('U1:02'), app.page.locator('#file-rows tbody tr').first());
  await waitFor('the second copy', async () => ((await fileSlots(app)).length === 2 ? true : undefined), { timeoutMs: 8000 });
  assert.deepEqual(await fileSlots(app), ['U1:02', 'U1:01']);

  // Held over the U2 tab for half a second the drag goes on in bank U2.
  const u2 = app.page.locator('#synth-pane .tab[data-bank="U2"]');
  const tab = await screenPoint(app, win, u2);
  await pressToDrag(app, win, row('U1:03'));
  await pointAt(app, win, u2);
  await waitFor('bank U2 during the drag', async () => ((await activeTab(app)) === 'U2' ? true : undefined), { timeoutMs: 3000, intervalMs: 50 });
  await xdo(app.display, 'mousemove', String(Math.round(tab.x + 3)), String(Math.round(tab.y + 40)));
  await sleep(100);
  await xdo(app.display, 'mouseup', '1');
  assert.deepEqual(await fileSlots(app), ['U1:02', 'U1:01'], 'a drop on the synth side changes no list');
});

suite.scenario('list entries 1 and 2 dragged onto 5 give 3, 4, 1, 2, 5; with Ctrl an entry is copied', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readU1(app);
  const win = await focusMain(app);
  const synthRow = (key) => app.page.locator(`#synth-rows tbody tr[data-key="${key}"] td.name`);
  await synthRow('U1:01').click();
  await synthRow('U1:05').click({ modifiers: ['Shift'] });
  await realDrag(app, win, synthRow('U1:03'), app.page.locator('#file-rows'));
  await waitFor('five copies', async () => ((await fileSlots(app)).length === 5 ? true : undefined), { timeoutMs: 8000 });
  assert.deepEqual(await fileSlots(app), ['U1:01', 'U1:02', 'U1:03', 'U1:04', 'U1:05']);

  const entry = (n) => app.page.locator('#file-rows tbody tr').nth(n - 1).locator('td.name');
  await entry(1).click();
  await entry(2).click({ modifiers: ['Control'] });
  await realDrag(app, win, entry(1), entry(5));
  await waitFor('the new order', async () => ((await fileSlots(app))[0] === 'U1:03' ? true : undefined), { timeoutMs: 8000 });
  assert.deepEqual(await fileSlots(app), ['U1:03', 'U1:04', 'U1:01', 'U1:02', 'U1:05']);
  assert.equal(await app.page.locator('#file-head').innerText(), '— new list *');

  // With Ctrl held at the drop the entry is copied, not moved.
  await entry(5).click();
  const from = await screenPoint(app, win, entry(5));
  const to = await screenPoint(app, win, entry(1));
  await xdo(app.display, 'mousemove', String(Math.round(from.x)), String(Math.round(from.y)), 'mousedown', '1');
  for (let i = 1; i <= 4; i++) {
    await xdo(app.display, 'mousemove', String(Math.round(from.x + 4 * i)), String(Math.round(from.y - 2 * i)));
    await sleep(40);
  }
  await xdo(app.display, 'keydown', 'ctrl', 'mousemove', String(Math.round(to.x)), String(Math.round(to.y)));
  await sleep(150);
  await xdo(app.display, 'mouseup', '1', 'keyup', 'ctrl');
  await waitFor('the copy', async () => ((await fileSlots(app)).length === 6 ? true : undefined), { timeoutMs: 8000 });
  assert.deepEqual(await fileSlots(app), ['U1:05', 'U1:03', 'U1:04', 'U1:01', 'U1:02', 'U1:05']);
  assert.deepEqual(await selectedKeys(app, 'file-rows').then((k) => k.length), 1);
});

suite.scenario('keys move the selection and the tabs; a right-click acts on its row alone', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readU1(app);
  await focusMain(app);
  const synthRow = (key) => app.page.locator(`#synth-rows tbody tr[data-key="${key}"] td.name`);
  await synthRow('U1:01').click();
  // PageDown moves by the rows that fit less two, and the row stays clear of the sticky header.
  const page = await app.page.evaluate(() => {
    const frame = document.getElementById('synth-rows');
    const row = frame.querySelector('tbody tr[data-key]');
    return Math.max(1, Math.floor(frame.clientHeight / row.getBoundingClientRect().height) - 2);
  });
  await keys(app.display, 'Next');
  const target = `U1:${String(1 + page).padStart(2, '0')}`;
  await waitFor('the page move', async () => ((await selectedKeys(app, 'synth-rows'))[0] === target ? true : undefined));
  await sleep(100);
  const seen = await app.page.evaluate((key) => {
    const frame = document.getElementById('synth-rows').getBoundingClientRect();
    const head = document.querySelector('#synth-rows thead').getBoundingClientRect();
    const row = document.querySelector(`#synth-rows tr[data-key="${key}"]`).getBoundingClientRect();
    return row.top >= head.bottom - 1 && row.bottom <= frame.bottom + 1;
  }, target);
  assert.ok(seen, `${target} is in view`);
  await synthRow('U1:01').click();
  await keys(app.display, 'Down');
  await waitFor('the move', async () => ((await selectedKeys(app, 'synth-rows'))[0] === 'U1:02' ? true : undefined));
  await keys(app.display, 'shift+Down');
  await waitFor('the range', async () => ((await selectedKeys(app, 'synth-rows')).length === 2 ? true : undefined));
  assert.deepEqual(await selectedKeys(app, 'synth-rows'), ['U1:02', 'U1:03']);
  assert.equal(await app.page.locator('#synth-count').innerText(), '2 selected');

  // A right-click on an unselected row selects it alone before the menu opens.
  const win = await focusMain(app);
  await clickOn(app, win, synthRow('U1:07'), { button: 3 });
  const menu = app.page.locator('#patch-menu');
  await menu.waitFor({ timeout: 5000 });
  assert.deepEqual(await selectedKeys(app, 'synth-rows'), ['U1:07']);
  assert.deepEqual(await menu.getByRole('menuitem').allInnerTexts().then((t) => t.map((x) => x.split('\n')[0])), [
    'Audition',
    'Rename…',
    'Cleanify names…',
    'Re-read from synth',
    'Initialize…',
    'Add to favourites',
    'Tags…',
    'Save selected…',
    'Add to the File list',
    'Save as separate files…',
  ]);
  await keys(app.display, 'Escape');
  await waitFor('the menu to close', async () => ((await menu.count()) === 0 ? true : undefined));
  assert.deepEqual(await selectedKeys(app, 'synth-rows'), ['U1:07']);

  // Space auditions the selected slot through the edit buffer.
  await keys(app.display, 'space');
  await waitFor('the audition message', async () =>
    /^Loaded ".*" into the edit buffer, playing C3\. Nothing was stored\.$/.test(await statusText(app).catch(() => '')) ? true : undefined,
  );

  // Ctrl+F puts the focus into the active pane's search field.
  await keys(app.display, 'ctrl+f');
  await waitFor('the focused search', async () => ((await app.page.evaluate(() => document.activeElement?.id)) === 'synth-search' ? true : undefined));
  await keys(app.display, 'Down');
  await waitFor('the field left', async () => ((await app.page.evaluate(() => document.activeElement?.id)) !== 'synth-search' ? true : undefined));

  await keys(app.display, 'ctrl+Next');
  await waitFor('bank U2', async () => ((await activeTab(app)) === 'U2' ? true : undefined));
  assert.deepEqual(await selectedKeys(app, 'synth-rows'), []);
  await keys(app.display, 'ctrl+Prior', 'ctrl+Prior');
  await waitFor('bank F4', async () => ((await activeTab(app)) === 'F4' ? true : undefined));
});

suite.scenario('dragging the splitter to the left edge stops at 25% and sends one set_split', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  const win = await focusMain(app);
  const splitter = app.page.getByRole('separator');
  await splitter.waitFor({ timeout: 5000 });
  assert.equal(await splitter.getAttribute('aria-valuenow'), '50');
  const p = await screenPoint(app, win, splitter);
  const g = await geometry(app.display, win);
  await xdo(app.display, 'mousemove', String(Math.round(p.x)), String(Math.round(p.y)), 'mousedown', '1');
  for (const x of [p.x - 100, p.x - 300, g.x + 2]) {
    await xdo(app.display, 'mousemove', String(Math.round(x)), String(Math.round(p.y)));
    await sleep(50);
  }
  assert.equal((await invoke(app.page, 'get_settings')).value.split, 0.5, 'nothing is sent during the drag');
  await xdo(app.display, 'mouseup', '1');
  await waitFor('the stored split', async () => ((await invoke(app.page, 'get_settings')).value.split === 0.25 ? true : undefined));
  assert.equal(await splitter.getAttribute('aria-valuenow'), '25');

  // Keys on the focused splitter send at once; Home goes back to equal widths.
  await splitter.focus();
  await keys(app.display, 'Left');
  await sleep(100);
  assert.equal((await invoke(app.page, 'get_settings')).value.split, 0.25);
  await keys(app.display, 'Home');
  await waitFor('equal widths', async () => ((await invoke(app.page, 'get_settings')).value.split === 0.5 ? true : undefined));
  await keys(app.display, 'Right');
  await waitFor('one step right', async () => ((await invoke(app.page, 'get_settings')).value.split === 0.55 ? true : undefined));
  assert.equal(await splitter.getAttribute('aria-valuenow'), '55');
});
