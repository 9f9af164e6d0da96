// Renaming on the instrument through Cleanify names and the Rename dialog, and tags and
// favourites edited for several sounds at once, against the simulator.

import assert from 'node:assert/strict';

import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite } from '../lib/suite.mjs';
import { until } from '../lib/processes.mjs';
import { panelEdit, receivedRuns } from '../lib/services.mjs';
import { keys, xdo } from '../lib/x11.mjs';
import { chooseHelp, focusMain } from '../lib/menu.mjs';
import { clickOn, dumpHex, layerAName, nameShown, pick, readBank, readTags, statusText, waitStatus } from '../lib/window.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };

const row = (app, key) => app.page.locator(`#synth-rows tbody tr[data-key="${key}"]`);
const chips = (app, key) => row(app, key).locator('button.chip').allInnerTexts();
const starred = (app, key) => row(app, key).locator('button.star').getAttribute('aria-pressed');

// The Layer A name the simulator holds in a slot.
const nameOnSynth = async (slot) => layerAName(await dumpHex(suite.simulator, slot));

const rightClick = async (app, locator) => clickOn(app, await focusMain(app), locator, { button: 3 });

async function selectRange(app, first, last) {
  await pick(app, first);
  await pick(app, last, ['Shift']);
}

// Real typing through X, into whatever has the focus.
const type = (app, text) => xdo(app.display, 'type', '--delay', '40', text);

suite.scenario('Cleanify offers the two untidy names; a bad name blocks; Enter renames them on the synth and keeps the tags', async ({ start, newUser }) => {
  for (const [slot, name] of [
    ['U1:05', 'BOF COOL PAD'],
    ['U1:06', 'DISTPAD'],
    ['U1:07', 'Tidy Pad'],
  ]) {
    assert.equal(await panelEdit(suite.simulator, `rename ${slot} ${name}`), `renamed ${slot} ${name}`);
  }
  const user = newUser();
  const app = await start({ user, settings: ACCEPTED });
  await readBank(app, suite.simulator);

  // A tag on the first sound, given through the Tags dialog: the rename must leave it alone.
  await focusMain(app);
  await pick(app, 'U1:05');
  await keys(app.display, 't');
  const tagsDialog = app.page.getByRole('dialog', { name: 'Tags for “BOF COOL PAD”' });
  await tagsDialog.waitFor({ timeout: 5000 });
  await type(app, 'Warm');
  await keys(app.display, 'Return', 'Return');
  await waitStatus(app, 'the tags to be saved', 'Saved the tags for “BOF COOL PAD”.');
  const tagsBefore = readTags(user);
  assert.deepEqual(Object.values(tagsBefore), [{ tags: ['Warm'], name: 'BOF COOL PAD' }]);

  await selectRange(app, 'U1:05', 'U1:07');
  await rightClick(app, row(app, 'U1:06').locator('td.name'));
  const menu = app.page.locator('#patch-menu');
  await menu.waitFor({ timeout: 5000 });
  await menu.getByRole('menuitem', { name: 'Cleanify names…' }).click();

  const dialog = app.page.getByRole('dialog', { name: 'Cleanify 2 names' });
  await dialog.waitFor({ timeout: 5000 });
  assert.deepEqual(await dialog.locator('tbody td.slot').allInnerTexts(), ['U1:05', 'U1:06']);
  assert.deepEqual(await dialog.locator('tbody td.current').allInnerTexts(), ['BOF COOL PAD', 'DISTPAD']);
  const inputs = dialog.locator('tbody input');
  assert.deepEqual([await inputs.nth(0).inputValue(), await inputs.nth(1).inputValue()], ['Bof Cool Pad', 'DistPad']);
  const confirm = dialog.getByRole('button', { name: 'Rename 2 on synth' });
  assert.equal(await confirm.isEnabled(), true);

  // "~" is refused: the button is disabled, the first problem is shown, and Enter does nothing.
  await inputs.nth(1).fill('Pad~1');
  await until('the problem line', async () => (await dialog.locator('.problem').innerText().catch(() => '')) === '“~” can\'t be used in a name');
  assert.equal(await confirm.isEnabled(), false);
  assert.equal(await confirm.getAttribute('title'), 'Fix the highlighted names first');
  assert.equal(await inputs.nth(1).getAttribute('title'), '“~” can\'t be used in a name');
  await focusMain(app);
  await inputs.nth(1).focus();
  await receivedRuns(suite.simulator);
  await keys(app.display, 'Return');
  await sleep(500);
  assert.equal(await dialog.count(), 1, 'the dialog stays');
  assert.deepEqual(await receivedRuns(suite.simulator), [], 'nothing reached the synth');

  await inputs.nth(1).fill('Pad-1');
  await until('the button to come back', () => confirm.isEnabled());
  await keys(app.display, 'Return');
  await waitStatus(
    app,
    'the rename to end',
    'Renamed and verified 2 patches on the synth. The previous contents are kept as a restore point.',
    30000,
  );
  assert.equal(await dialog.count(), 0);
  assert.equal(await app.page.locator('#status-undo').isEnabled(), true);
  assert.equal(await nameOnSynth('U1:05'), 'Bof Cool Pad');
  assert.equal(await nameOnSynth('U1:06'), 'Pad-1');
  assert.equal(await nameOnSynth('U1:07'), 'Tidy Pad');
  assert.equal(await nameShown(row(app, 'U1:05').locator('td.name')), 'Bof Cool Pad');
  assert.equal(await nameShown(row(app, 'U1:06').locator('td.name')), 'Pad-1');

  // The tags belong to the sound: tags.json is untouched and the renamed row keeps its chip.
  assert.deepEqual(readTags(user), tagsBefore);
  assert.deepEqual(await chips(app, 'U1:05'), ['Warm']);
});

suite.scenario('tags for three patches of two sounds count 1/2; adding, removing and the favourite mark reach tags.json and every row of those sounds', async ({ start, newUser }) => {
  assert.equal(await panelEdit(suite.simulator, 'set U1:10 7'), 'set U1:10 Seed 7');
  assert.equal(await panelEdit(suite.simulator, 'set U1:11 7'), 'set U1:11 Seed 7');
  assert.equal(await panelEdit(suite.simulator, 'set U1:12 8'), 'set U1:12 Seed 8');
  const user = newUser();
  const app = await start({ user, settings: ACCEPTED });
  await readBank(app, suite.simulator);
  await focusMain(app);
  const slots = ['U1:10', 'U1:11', 'U1:12'];
  const byName = () => Object.fromEntries(Object.values(readTags(user)).map((e) => [e.name, e]));

  // One sound gets "Pad" first.
  await pick(app, 'U1:12');
  await keys(app.display, 't');
  const one = app.page.getByRole('dialog', { name: 'Tags for “Seed 8”' });
  await one.waitFor({ timeout: 5000 });
  await one.getByRole('button', { name: '+ Pad' }).click();
  await one.getByRole('button', { name: 'Save', exact: true }).click();
  await waitStatus(app, 'the first save', 'Saved the tags for “Seed 8”.');
  assert.deepEqual(byName(), { 'Seed 8': { tags: ['Pad'], name: 'Seed 8' } });

  // Three patches, two sounds: "Pad" is on one of the two.
  await selectRange(app, 'U1:10', 'U1:12');
  await keys(app.display, 't');
  const three = app.page.getByRole('dialog', { name: 'Tags for 3 patches' });
  await three.waitFor({ timeout: 5000 });
  const padChip = three.locator('.chip', { hasText: 'Pad' });
  assert.equal(await padChip.locator('.count').innerText(), '1/2');
  assert.equal(await padChip.locator('.count').getAttribute('title'), '1 of 2 have this tag');
  assert.equal(await three.getByRole('button', { name: '+ Pad' }).count(), 1, 'a partial tag is still suggested');
  await padChip.getByTitle('Give all of them this tag').click();
  await until('Pad to be full', async () => (await padChip.locator('.count').count()) === 0);
  const entry = three.getByPlaceholder('Type a tag and press Enter, e.g. Pad');
  await entry.focus();
  await type(app, '#Warm  pad');
  await keys(app.display, 'Return');
  await until('the new chip', async () => (await three.locator('.chip .tag').allInnerTexts()).includes('Warm-pad'));
  assert.equal(await entry.inputValue(), '');
  await keys(app.display, 'Return');
  await waitStatus(app, 'the save for three', 'Saved the tags for 3 patches.');
  assert.deepEqual(byName(), {
    'Seed 7': { tags: ['Pad', 'Warm-pad'], name: 'Seed 7' },
    'Seed 8': { tags: ['Pad', 'Warm-pad'], name: 'Seed 8' },
  });
  for (const slot of slots) assert.deepEqual(await chips(app, slot), ['Pad', 'Warm-pad'], slot);

  // Removing "Pad" takes it from both sounds.
  await keys(app.display, 't');
  await three.waitFor({ timeout: 5000 });
  await three.locator('.chip', { hasText: 'Pad' }).filter({ hasNotText: 'Warm' }).getByTitle('Remove this tag').click();
  await three.getByRole('button', { name: 'Save', exact: true }).click();
  await waitStatus(app, 'the removal', 'Saved the tags for 3 patches.');
  assert.deepEqual(byName(), {
    'Seed 7': { tags: ['Warm-pad'], name: 'Seed 7' },
    'Seed 8': { tags: ['Warm-pad'], name: 'Seed 8' },
  });
  for (const slot of slots) assert.deepEqual(await chips(app, slot), ['Warm-pad'], slot);

  // F marks all three; with all of them favourites it takes the mark away again.
  await keys(app.display, 'f');
  await until('three stars', async () => (await Promise.all(slots.map((s) => starred(app, s)))).every((p) => p === 'true'));
  assert.deepEqual(byName(), {
    'Seed 7': { tags: ['Warm-pad'], favourite: true, name: 'Seed 7' },
    'Seed 8': { tags: ['Warm-pad'], favourite: true, name: 'Seed 8' },
  });
  // The star of one row takes the mark from its sound, and so from the other row of that sound.
  await row(app, 'U1:10').locator('button.star').click();
  await until('the stars of Seed 7 to go', async () => (await starred(app, 'U1:11')) === 'false');
  assert.equal(await starred(app, 'U1:10'), 'false');
  assert.equal(await starred(app, 'U1:12'), 'true');
  assert.equal(byName()['Seed 7'].favourite, undefined);
  await keys(app.display, 'f');
  await until('all three marked again', async () => (await Promise.all(slots.map((s) => starred(app, s)))).every((p) => p === 'true'));
  await keys(app.display, 'f');
  await until('no stars', async () => (await Promise.all(slots.map((s) => starred(app, s)))).every((p) => p === 'false'));
  assert.deepEqual(byName(), {
    'Seed 7': { tags: ['Warm-pad'], name: 'Seed 7' },
    'Seed 8': { tags: ['Warm-pad'], name: 'Seed 8' },
  });
  assert.equal(await statusText(app), 'Saved the tags for 3 patches.', 'the favourite toggle shows no message');
});

suite.scenario('F2 in the File pane renames the list entry only: the first name is typed over and Enter applies it', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await readBank(app, suite.simulator);
  const synthName = await nameShown(row(app, 'U1:03').locator('td.name'));
  await pick(app, 'U1:03');
  await rightClick(app, row(app, 'U1:03').locator('td.name'));
  const menu = app.page.locator('#patch-menu');
  await menu.waitFor({ timeout: 5000 });
  await menu.getByRole('menuitem', { name: 'Add to the File list' }).click();
  const entry = app.page.locator('#file-rows tbody tr').first();
  await until('the copy in the list', async () => (await app.page.locator('#file-rows tbody tr').count()) === 1);
  await entry.locator('td.name').click();
  await focusMain(app);
  await receivedRuns(suite.simulator);

  await keys(app.display, 'F2');
  const dialog = app.page.getByRole('dialog', { name: 'Rename patch' });
  await dialog.waitFor({ timeout: 5000 });
  assert.match(await dialog.locator('.note').innerText(), /^This renames the patches in this list only\. Use Save selected… to save them/);
  assert.equal(await dialog.getByRole('button', { name: 'Rename', exact: true }).isEnabled(), false);
  await type(app, 'List Name');
  const confirm = dialog.getByRole('button', { name: 'Rename 1', exact: true });
  await until('the count on the button', () => confirm.isEnabled());

  // With the About box above it, the dialog's input is out of reach and Enter renames nothing.
  await chooseHelp(app, 'about');
  const about = app.page.getByRole('dialog', { name: 'About' });
  await about.waitFor({ timeout: 5000 });
  await focusMain(app);
  const input = dialog.locator('tbody input').first();
  await input.evaluate((el) => el.focus());
  assert.equal(await input.evaluate((el) => el.closest('[inert]') !== null && el !== document.activeElement), true, 'the input under the About box is inert');
  assert.equal(await app.page.evaluate(() => document.activeElement?.closest('[role="dialog"]')?.getAttribute('aria-label')), 'About');
  await keys(app.display, 'Return');
  await sleep(300);
  assert.equal(await dialog.count(), 1, 'the rename dialog stays');
  assert.equal(await nameShown(entry.locator('td.name')), synthName, 'nothing renamed yet');
  await about.getByRole('button', { name: 'Close', exact: true }).click();
  await about.waitFor({ state: 'detached', timeout: 5000 });

  assert.equal(await input.evaluate((el) => el === document.activeElement), true, 'the focus went back to the input');
  await keys(app.display, 'Return');
  await waitStatus(app, 'the list rename', 'Renamed 1 patch in the list. Save it (Ctrl+S) to keep the new names.');
  assert.equal(await nameShown(entry.locator('td.name')), 'List Name');
  assert.equal(await nameShown(row(app, 'U1:03').locator('td.name')), synthName, 'the synth row keeps its name');
  assert.match(await app.page.locator('#file-head').innerText(), /\*$/);
  assert.deepEqual(await receivedRuns(suite.simulator), [], 'nothing reached the synth');
});
