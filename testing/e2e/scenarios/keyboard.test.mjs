// The keyboard with real X keys: an open dialog holds it (Tab goes round inside, nothing behind
// answers, the focus comes in on opening and goes back on closing); every accelerator of the
// native menu acts from the search box; a right-click beside the context menu only closes it;
// a cursor key that collapses the selection onto its row auditions it.

import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite } from '../lib/suite.mjs';
import { until, waitFor } from '../lib/processes.mjs';
import { invoke, probeLog } from '../lib/probe.mjs';
import { openerCalls, receivedRuns } from '../lib/services.mjs';
import { focus, keys, mainWindow, visibleWindows } from '../lib/x11.mjs';
import { chooseHelp, focusMain } from '../lib/menu.mjs';
import { clickOn, connectionText, nameCell, pick, readBank, realDrag, waitConnected, waitStatus } from '../lib/window.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };

const chosen = (app) =>
  app.page.locator('#synth-rows tbody tr.selected').evaluateAll((rows) => rows.map((r) => r.dataset.key));

// What has the keyboard focus: the dialog it lies in (by its label) and the element itself.
function focused(app) {
  return app.page.evaluate(() => {
    const el = document.activeElement;
    const dialog = el?.closest('[role="dialog"]');
    const text = (el?.getAttribute('aria-label') || el?.getAttribute('title') || el?.textContent || '').trim().slice(0, 40);
    return {
      dialog: dialog ? dialog.getAttribute('aria-label') : null,
      id: el?.id ?? '',
      what: el === dialog ? 'the frame' : `${el?.tagName.toLowerCase()} ${text}`,
    };
  });
}

// Presses `key` `times` times; after every press the focus must be in the dialog `label`.
// Gives the controls reached, in order.
async function pressInside(app, label, times, key = 'Tab') {
  const reached = [];
  for (let i = 1; i <= times; i++) {
    await keys(app.display, key);
    const where = await focused(app);
    assert.equal(where.dialog, label, `${key} ${i} left "${label}" for ${JSON.stringify(where)}`);
    reached.push(where.what);
  }
  return reached;
}

// The controls come round again after the last one: the sequence repeats with the number of
// different controls as its period.
function assertGoesRound(reached, label) {
  const period = new Set(reached).size;
  assert.ok(period >= 2, `Tab in "${label}" reached only ${reached}`);
  assert.ok(reached.length > period, `Tab in "${label}" did not come round: ${reached}`);
  for (let i = period; i < reached.length; i++) assert.equal(reached[i], reached[i - period], `Tab in "${label}": ${reached}`);
}

// Everything behind the top dialog is inert: the page's controls and those of lower dialogs.
const reachableBehind = (app, label) =>
  app.page.evaluate((top) => {
    const controls = [...document.querySelectorAll('button, input, select, a[href], [tabindex]')];
    return controls
      .filter((el) => el.closest('[role="dialog"]')?.getAttribute('aria-label') !== top && el.closest('[inert]') === null)
      .map((el) => el.outerHTML.slice(0, 60));
  }, label);

suite.scenario('About, Tags and Rearrange hold the keyboard: Enter from the Disconnect behind does nothing, Tab goes round, the focus goes back', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readBank(app, suite.simulator);
  const win = await focusMain(app);
  const about = app.page.getByRole('dialog', { name: 'About' });

  // About from the menu while Disconnect has the focus: Enter and Space reach nothing behind it.
  await app.page.locator('#disconnect').focus();
  await chooseHelp(app, 'about');
  await about.waitFor({ timeout: 5000 });
  assert.deepEqual(await focused(app), { dialog: 'About', id: '', what: 'the frame' }, 'the focus came into the dialog');
  assert.deepEqual(await reachableBehind(app, 'About'), []);
  await keys(app.display, 'Return', 'space');
  await invoke(app.page, 'ctrl_held'); // a round trip: whatever the keys started has reached the page
  await sleep(300);
  assert.match(await connectionText(app), /^● /, 'still connected');
  assert.equal(await about.count(), 1);
  assertGoesRound(await pressInside(app, 'About', 12), 'About');
  await pressInside(app, 'About', 5, 'shift+Tab');
  await keys(app.display, 'Escape');
  await about.waitFor({ state: 'detached', timeout: 5000 });
  assert.equal((await focused(app)).id, 'disconnect', 'the focus went back to Disconnect');
  assert.equal(await app.page.locator('[inert]').count(), 0, 'nothing stays inert');

  // Tags from the T key: its field has the focus; About over it takes the keyboard from it too,
  // and Escape closes About alone and gives the focus back to the field.
  await pick(app, 'U1:05');
  const before = await focused(app);
  await keys(app.display, 't');
  const tags = app.page.getByRole('dialog', { name: /^Tags for / });
  await tags.waitFor({ timeout: 5000 });
  const label = await tags.getAttribute('aria-label');
  assert.deepEqual(await focused(app), { dialog: label, id: '', what: 'input New tag' });
  assertGoesRound(await pressInside(app, label, 30), label);
  await app.page.getByRole('textbox', { name: 'New tag' }).focus();
  await chooseHelp(app, 'about');
  await about.waitFor({ timeout: 5000 });
  assert.equal((await focused(app)).dialog, 'About');
  assert.deepEqual(await reachableBehind(app, 'About'), [], 'the Tags dialog under About is inert too');
  assertGoesRound(await pressInside(app, 'About', 12), 'About');
  await keys(app.display, 'Escape');
  await about.waitFor({ state: 'detached', timeout: 5000 });
  assert.equal(await tags.count(), 1, 'one Escape closes only the dialog on top');
  assert.deepEqual(await focused(app), { dialog: label, id: '', what: 'input New tag' });
  await keys(app.display, 'Escape');
  await tags.waitFor({ state: 'detached', timeout: 5000 });
  assert.deepEqual(await focused(app), before);

  // Rearrange from a real drag.
  await realDrag(app, win, nameCell(app, 'U1:05'), nameCell(app, 'U1:07'));
  const rearrange = app.page.getByRole('dialog', { name: 'Rearrange on the Prophet 12' });
  await rearrange.waitFor({ timeout: 8000 });
  assert.equal((await focused(app)).dialog, 'Rearrange on the Prophet 12');
  assert.deepEqual(await reachableBehind(app, 'Rearrange on the Prophet 12'), []);
  assertGoesRound(await pressInside(app, 'Rearrange on the Prophet 12', 12), 'Rearrange');
  await pressInside(app, 'Rearrange on the Prophet 12', 5, 'shift+Tab');
  await keys(app.display, 'Escape');
  await rearrange.waitFor({ state: 'detached', timeout: 5000 });
  assert.match(await connectionText(app), /^● /);
});

// About's frame has left the page by the time its close runs: the close must still know that
// it was the top one, and give the focus back to the Tags field, every time.
suite.scenario('Escape in About opened over Tags gives the focus back to the Tags field, eight times in a row', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readBank(app, suite.simulator);
  await focusMain(app);
  const about = app.page.getByRole('dialog', { name: 'About' });
  const tags = app.page.getByRole('dialog', { name: /^Tags for / });
  await pick(app, 'U1:05');
  const before = await focused(app);
  const after = [];
  for (let round = 1; round <= 8; round++) {
    await keys(app.display, 't');
    await tags.waitFor({ timeout: 5000 });
    const label = await tags.getAttribute('aria-label');
    const field = { dialog: label, id: '', what: 'input New tag' };
    assert.deepEqual(await focused(app), field, `round ${round}: the Tags field has the focus`);
    await chooseHelp(app, 'about');
    await about.waitFor({ timeout: 5000 });
    assert.equal((await focused(app)).dialog, 'About', `round ${round}: About has the focus`);
    await keys(app.display, 'Escape');
    await about.waitFor({ state: 'detached', timeout: 5000 });
    const back = await focused(app);
    after.push(JSON.stringify(back) === JSON.stringify(field) ? 'field' : JSON.stringify(back));
    // Out of Tags whatever happened, so that the next round starts the same way.
    await app.page.getByRole('textbox', { name: 'New tag' }).focus();
    await keys(app.display, 'Escape');
    await tags.waitFor({ state: 'detached', timeout: 5000 });
    assert.deepEqual(await focused(app), before, `round ${round}: the focus went back to the table`);
  }
  assert.deepEqual(after, Array(8).fill('field'), 'where the focus was after each Escape in About');
});

// About takes the place of Licences: the focus that Licences gives back as it goes is what
// About gives back in turn.
suite.scenario('About chosen over Licences gives the focus back to where it was in the page when it closes', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await waitConnected(app, suite.simulator);
  await focusMain(app);
  const licences = app.page.getByRole('dialog', { name: 'Licences' });
  const about = app.page.getByRole('dialog', { name: 'About' });
  for (let round = 1; round <= 3; round++) {
    await app.page.locator('#disconnect').focus();
    await chooseHelp(app, 'licences');
    await licences.waitFor({ timeout: 5000 });
    assert.equal((await focused(app)).dialog, 'Licences');
    await chooseHelp(app, 'about');
    await about.waitFor({ timeout: 5000 });
    assert.equal(await licences.count(), 0, 'About took the place of Licences');
    assert.deepEqual(await focused(app), { dialog: 'About', id: '', what: 'the frame' });
    await keys(app.display, 'Escape');
    await about.waitFor({ state: 'detached', timeout: 5000 });
    assert.equal((await focused(app)).id, 'disconnect', `round ${round}: the focus went back to Disconnect`);
    assert.equal(await app.page.locator('[inert]').count(), 0, 'nothing stays inert');
  }
});

// The menu's `menu` events as the page received them after the probe entry `seq`.
const menuEvents = async (app, seq) =>
  (await probeLog(app.page)).filter((e) => e.seq > seq && e.kind === 'event' && e.name === 'menu').map((e) => JSON.parse(e.payload));
const lastSeq = async (app) => (await probeLog(app.page)).at(-1)?.seq ?? -1;

suite.scenario('every accelerator of the native menu acts from the synth search box, which keeps its own editing keys', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await waitConnected(app, suite.simulator);
  const main = await mainWindow(app.display);
  await focusMain(app);
  const search = app.page.locator('#synth-search');
  await search.fill('pad');
  await search.focus();

  // Ctrl+A is the field's: it selects the text.
  await keys(app.display, 'ctrl+a');
  assert.deepEqual(await search.evaluate((el) => [el.selectionStart, el.selectionEnd]), [0, 3]);
  await search.evaluate((el) => el.setSelectionRange(3, 3));

  const accelerators = [
    { keys: 'ctrl+n', id: 'new_list', status: 'New, empty list. Drag patches here from the Prophet 12 pane, or add a .syx file.' },
    { keys: 'ctrl+s', id: 'save', status: 'The list is empty; there is nothing to save.' },
    { keys: 'ctrl+shift+s', id: 'save_as', status: 'The list is empty; there is nothing to save.' },
    { keys: 'ctrl+comma', id: 'preferences', dialog: 'Preferences' },
    { keys: 'ctrl+shift+a', id: 'appearance', dialog: 'Appearance' },
    { keys: 'ctrl+o', id: 'open', picker: true },
    { keys: 'ctrl+b', id: 'backup', picker: true },
  ];
  for (const a of accelerators) {
    assert.equal((await focused(app)).id, 'synth-search', `the search box has the focus before ${a.keys}`);
    const seq = await lastSeq(app);
    const windows = await visibleWindows(app.display, '');
    await keys(app.display, a.keys);
    await waitFor(`the menu event of ${a.keys}`, async () => ((await menuEvents(app, seq)).length > 0 ? true : undefined), { timeoutMs: 5000 });
    assert.deepEqual(await menuEvents(app, seq), [a.id], a.keys);
    if (a.status) await waitStatus(app, `the answer to ${a.keys}`, a.status, 5000);
    if (a.dialog) {
      const dialog = app.page.getByRole('dialog', { name: a.dialog });
      await dialog.waitFor({ timeout: 5000 });
      await keys(app.display, 'Escape');
      await dialog.waitFor({ state: 'detached', timeout: 5000 });
    }
    if (a.picker) {
      const picker = await waitFor(
        `the picker of ${a.keys}`,
        async () => (await visibleWindows(app.display, '')).find((id) => id !== main && !windows.includes(id)),
        { timeoutMs: 8000, intervalMs: 100 },
      );
      await focus(app.display, picker);
      await keys(app.display, 'Escape');
      await until(`the picker of ${a.keys} to close`, async () => !(await visibleWindows(app.display, '')).includes(picker));
      await focusMain(app);
    }
  }
  assert.equal(await search.inputValue(), 'pad', 'no accelerator typed into the field');

  assert.equal((await focused(app)).id, 'synth-search');
  await keys(app.display, 'F1');
  await waitFor('the opener to get the user guide', () => openerCalls(app.user).find((call) => call.args.some((arg) => arg.includes('user-guide.pdf'))));

  // Quit last: the page lets the window close, and the program ends.
  assert.equal((await focused(app)).id, 'synth-search');
  await keys(app.display, 'ctrl+q');
  await app.waitStreamed('the close request', (e) => e.kind === 'closeRequested');
  assert.deepEqual(await app.waitExit(15000), { code: 0, signal: null });
});

// What the simulator received since the last call, as the names of the runs.
const received = () => receivedRuns(suite.simulator);
const sounds = async () => (await received()).filter((r) => /^(edit-buffer-dump|note-on)/.test(r)).map((r) => r.replace(/ ch\d+/, ''));

suite.scenario('a right-click beside the context menu only closes it; with audition on move, a key that collapses the selection onto its row auditions it', async ({ start }) => {
  const audition = { play_note: true, note: 60, length_ms: 250, channel: 0, on_move: true };
  const app = await start({ settings: { ...ACCEPTED, audition } });
  await readBank(app, suite.simulator);
  const win = await focusMain(app);

  // U1:05-07 selected, the menu opened on U1:06 (it lies below and right of the pointer); a
  // right-click on U1:02 only closes it.
  await pick(app, 'U1:05');
  await pick(app, 'U1:07', ['Shift']);
  const menu = app.page.locator('#patch-menu');
  const rightClick = (key) => clickOn(app, win, nameCell(app, key), { button: 3 });
  await rightClick('U1:06');
  await menu.waitFor({ timeout: 5000 });
  assert.match(await menu.innerText(), /Rename 3…/);
  await rightClick('U1:02');
  await menu.waitFor({ state: 'detached', timeout: 5000 });
  await sleep(300);
  assert.equal(await menu.count(), 0, 'no menu opened on the row under the pointer');
  assert.deepEqual(await chosen(app), ['U1:05', 'U1:06', 'U1:07']);
  // A left press beside it closes it the same way.
  await rightClick('U1:06');
  await menu.waitFor({ timeout: 5000 });
  await clickOn(app, win, nameCell(app, 'U1:02'));
  await menu.waitFor({ state: 'detached', timeout: 5000 });
  assert.deepEqual(await chosen(app), ['U1:05', 'U1:06', 'U1:07']);

  // Shift+Home from U1:03 puts the cursor on U1:01 with U1:01-03 selected, and auditions
  // nothing; Up stays on U1:01 and leaves it selected alone, which auditions it.
  await pick(app, 'U1:03');
  await received();
  await keys(app.display, 'shift+Home');
  await until('U1:01-03', async () => (await chosen(app)).join() === 'U1:01,U1:02,U1:03');
  const first = (await nameCell(app, 'U1:01').innerText()).trim();
  await keys(app.display, 'Up');
  await until('U1:01 alone', async () => (await chosen(app)).join() === 'U1:01');
  await waitStatus(app, 'the audition of U1:01', `Loaded "${first}" into the edit buffer, playing C3. Nothing was stored.`);
  await sleep(500);
  assert.deepEqual(await sounds(), ['edit-buffer-dump', 'note-on 60 100'], 'one audition, none for Shift+Home');

  // Up again changes nothing and auditions nothing.
  await keys(app.display, 'Up');
  await sleep(600);
  assert.deepEqual(await sounds(), [], 'a key that changes nothing auditions nothing');

  // End with U1:97-99 selected and the cursor on U1:99 collapses onto it.
  await pick(app, 'U1:97');
  await keys(app.display, 'shift+End');
  await until('U1:97-99', async () => (await chosen(app)).join() === 'U1:97,U1:98,U1:99');
  await sleep(300);
  assert.deepEqual(await sounds(), []);
  const last = (await nameCell(app, 'U1:99').innerText()).trim();
  await keys(app.display, 'End');
  await until('U1:99 alone', async () => (await chosen(app)).join() === 'U1:99');
  await waitStatus(app, 'the audition of U1:99', `Loaded "${last}" into the edit buffer, playing C3. Nothing was stored.`);
  await sleep(500);
  assert.deepEqual(await sounds(), ['edit-buffer-dump', 'note-on 60 100']);
});
