// The Appearance and Preferences dialogs in the real window: opened by their accelerators
// (real keys), a theme chosen with the keys follows the settings event, "system" follows the
// light/dark preference, a saved copy of the colours lands in the themes folder, and every
// audition control shows the stored record and sends it whole.

import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useSuite } from '../lib/suite.mjs';
import { waitFor } from '../lib/processes.mjs';
import { setTimeout as sleep } from 'node:timers/promises';
import { invoke } from '../lib/probe.mjs';
import { receivedRuns } from '../lib/services.mjs';
import { readBank, waitStatus } from '../lib/window.mjs';
import { keys } from '../lib/x11.mjs';
import { focusMain } from '../lib/menu.mjs';

const suite = useSuite();

const BUILTIN = ['system', 'dracula', 'catppuccin-mocha', 'catppuccin-latte', 'tokyo-night', 'gruvbox-dark', 'one-dark-pro', 'rose-pine', 'kanagawa', 'everforest-dark', 'solarized-dark'];
const VARS = ['--bg', '--surface', '--surface-2', '--hover', '--border', '--text', '--muted', '--accent', '--on-accent', '--ok', '--danger', '--highlight'];
const AUDITION = { play_note: true, note: 72, length_ms: 1500, channel: 5, on_move: true };

const themesDir = (user) => join(user.settingsDir, 'themes');
const storedSettings = (user) => JSON.parse(readFileSync(user.settingsPath, 'utf8'));
const rootAttr = (page, name) => page.evaluate((n) => document.documentElement.getAttribute(n), name);
const rootVar = (page, name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

function waitSetting(user, what, check) {
  return waitFor(`settings.json to hold ${what}`, () => {
    try {
      return check(storedSettings(user)) ? true : undefined;
    } catch {
      return undefined;
    }
  });
}

async function openByKeys(app, accelerator, title) {
  await focusMain(app);
  await keys(app.display, accelerator);
  const dialog = app.page.getByRole('dialog', { name: title });
  await dialog.waitFor({ timeout: 5000 });
  return dialog;
}

suite.scenario('Ctrl+Shift+A, ArrowDown: Dracula arrives with the settings event and outlives a restart; a broken file only shows its error', async ({ start, newUser }) => {
  const user = newUser();
  mkdirSync(themesDir(user), { recursive: true });
  writeFileSync(join(themesDir(user), 'broken.toml'), 'name = "Broken"\n[palette]\nbg = "not a colour"\n');
  const app = await start({ user, settings: { disclaimer_accepted: 4, theme: 'system', audition: AUDITION } });
  const { page } = app;
  await waitFor('the stored settings to be applied', async () => ((await rootAttr(page, 'data-theme')) === 'system' ? true : undefined));

  const dialog = await openByKeys(app, 'ctrl+shift+a', 'Appearance');
  const list = dialog.getByRole('listbox', { name: 'Themes' });
  await waitFor('the built-in themes', async () => ((await list.getByRole('option').count()) > 11 ? true : undefined));
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'listbox', 'the list has the focus');
  const options = await list.getByRole('option').allInnerTexts();
  assert.match(options[0], /^System \(light or dark\)/);
  assert.match(options[1], /^Dracula/);
  const groups = await list.locator('.group').allInnerTexts();
  assert.deepEqual(groups.map((g) => g.toLowerCase()), ['more themes', 'your themes'], 'no Themes header without favourites');

  await keys(app.display, 'Down');
  await app.waitStreamed('the settings event with Dracula', (e) => e.kind === 'event' && e.name === 'settings' && JSON.parse(e.payload).theme === 'dracula');
  await waitFor('data-theme to follow', async () => ((await rootAttr(page, 'data-theme')) === 'dracula' ? true : undefined));
  assert.equal(await rootVar(page, '--bg'), '#21222c');
  const current = list.getByRole('option', { selected: true });
  assert.equal(await current.getAttribute('data-id'), 'dracula');
  assert.equal(await current.locator('.name').innerText(), 'Dracula');
  assert.equal(await current.getByRole('button', { name: 'Favourite' }).getAttribute('title'), 'Add to favourites (F)');
  await waitSetting(user, 'the Dracula theme', (s) => s.theme === 'dracula');

  // F marks it; the list then starts with the favourites and shows the Themes header.
  await keys(app.display, 'f');
  await waitFor('the Favourites header', async () => ((await list.locator('.group').first().innerText()).toLowerCase() === 'favourites' ? true : undefined));
  assert.match((await list.getByRole('option').first().innerText()), /^Dracula/);
  await waitSetting(user, 'the favourite', (s) => JSON.stringify(s.theme_favourites) === '["dracula"]');

  // A theme the native side cannot use: highlighted with its error, nothing sent, colours kept.
  const broken = list.getByRole('option').filter({ hasText: 'Broken' });
  assert.equal(await broken.locator('.name').innerText(), 'broken (can’t be used)', 'an unreadable file is named after its file');
  await broken.click();
  assert.equal(await broken.getAttribute('aria-selected'), 'true');
  assert.notEqual((await dialog.locator('.info .danger').innerText()).trim(), '');
  await invoke(page, 'ctrl_held');
  assert.equal(await rootAttr(page, 'data-theme'), 'dracula');
  assert.equal(storedSettings(user).theme, 'dracula');

  // A font button draws in its own font, whatever the UI font is.
  const fonts = dialog.getByRole('radiogroup', { name: 'Font' }).getByRole('radio');
  await waitFor('the font buttons', async () => ((await fonts.count()) === 4 ? true : undefined));
  const families = await fonts.evaluateAll((buttons) => buttons.map((b) => [b.dataset.font, getComputedStyle(b).fontFamily]));
  assert.deepEqual(families.map(([id]) => id), ['fira', 'jetbrains-mono', 'hack', 'system']);
  assert.match(families[2][1], /^"Hack Nerd Font"/);
  assert.match(families[3][1], /^system-ui/);
  assert.equal(await fonts.nth(0).getAttribute('aria-checked'), 'true');
  await fonts.nth(2).click();
  await waitFor('data-font to follow', async () => ((await rootAttr(page, 'data-font')) === 'hack' ? true : undefined));
  assert.equal(await fonts.nth(2).getAttribute('aria-checked'), 'true');

  // Each built-in theme's colours are plain hex, so a saved copy keeps all twelve.
  const palettes = await page.evaluate(([ids, vars]) => ids.map((id) => {
    const probe = document.createElement('div');
    probe.setAttribute('data-theme', id);
    document.body.append(probe);
    const style = getComputedStyle(probe);
    const values = vars.map((v) => style.getPropertyValue(v).trim());
    probe.remove();
    return [id, values];
  }), [BUILTIN, VARS]);
  for (const [id, values] of palettes) {
    assert.ok(values.every((v) => /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.test(v)), `${id}: ${values.join(' ')}`);
  }

  // The choice outlives the program.
  await app.stop();
  const again = await start({ user });
  await waitFor('Dracula after a restart', async () => ((await rootAttr(again.page, 'data-theme')) === 'dracula' ? true : undefined));
  assert.equal(await rootAttr(again.page, 'data-font'), 'hack');
  assert.equal(await rootVar(again.page, '--bg'), '#21222c');
});

suite.scenario('"system" follows the emulated preference; saving it writes twelve palette lines; Escape closes only the form', async ({ start, newUser }) => {
  const user = newUser();
  const app = await start({ user, settings: { disclaimer_accepted: 4, theme: 'system' } });
  const { page } = app;
  await waitFor('the stored settings to be applied', async () => ((await rootAttr(page, 'data-theme')) === 'system' ? true : undefined));
  await page.emulateMedia({ colorScheme: 'dark' });
  await waitFor('the dark system colours', async () => ((await rootVar(page, '--bg')) === '#1e2023' ? true : undefined));
  await page.emulateMedia({ colorScheme: 'light' });
  await waitFor('the light system colours', async () => ((await rootVar(page, '--bg')) === '#f4f5f7' ? true : undefined));
  await page.emulateMedia({ colorScheme: 'dark' });

  const dialog = await openByKeys(app, 'ctrl+shift+a', 'Appearance');
  await dialog.getByRole('button', { name: 'Save current theme as…' }).click();
  const field = dialog.locator('#theme-name');
  await field.waitFor({ timeout: 5000 });
  assert.equal(await field.inputValue(), 'System (mine)');
  assert.equal(await page.evaluate(() => document.activeElement?.id), 'theme-name');

  // Real Escape in the field: the form closes, the dialog stays.
  await keys(app.display, 'Escape');
  await field.waitFor({ state: 'detached', timeout: 5000 });
  await invoke(page, 'ctrl_held');
  assert.equal(await dialog.count(), 1);

  await dialog.getByRole('button', { name: 'Save current theme as…' }).click();
  await field.waitFor({ timeout: 5000 });
  await keys(app.display, 'Return');
  const info = dialog.locator('.info');
  const saved = await waitFor('the saved note', async () => /Saved as (.*)\. Edit it, and the colours change as you save\./.exec(await info.innerText())?.[1]);
  assert.equal(await field.count(), 0, 'the form closed');
  assert.deepEqual(readdirSync(themesDir(user)), ['system-mine.toml']);
  assert.equal(saved, join(themesDir(user), 'system-mine.toml'));
  const text = readFileSync(saved, 'utf8');
  assert.match(text, /^dark = true$/m);
  assert.match(text, /^name = "System \(mine\)"$/m);
  const palette = text.split('\n').filter((line) => /^[\w-]+\s*= "#[0-9a-f]{6}"/i.test(line));
  assert.equal(palette.length, 12, text);
  assert.ok(palette.some((line) => line.includes('"#1e2023"')), 'the dark background was saved');

  // The new theme is listed, highlighted and applied.
  await waitFor('the saved theme to apply', async () => ((await rootAttr(page, 'data-theme')) === 'user:system-mine' ? true : undefined));
  const chosen = dialog.getByRole('listbox').getByRole('option', { selected: true });
  assert.match(await chosen.innerText(), /^System \(mine\)/);
  await waitSetting(user, 'the saved theme', (s) => s.theme === 'user:system-mine');

  // Escape again closes the dialog.
  await focusMain(app);
  await keys(app.display, 'Escape');
  await dialog.waitFor({ state: 'detached', timeout: 5000 });
});

suite.scenario('Preferences (Ctrl+,) shows the stored audition record and sends it whole on a change', async ({ start, newUser }) => {
  const user = newUser();
  const app = await start({ user, settings: { disclaimer_accepted: 4, audition: AUDITION } });
  const { page } = app;
  await waitFor('the stored settings to be applied', async () => ((await rootAttr(page, 'data-theme')) === 'system' ? true : undefined));
  const dialog = await openByKeys(app, 'ctrl+comma', 'Preferences');
  const onMove = dialog.getByRole('checkbox', { name: 'Audition each patch as you move with the arrow keys' });
  const playNote = dialog.getByRole('checkbox', { name: 'Play a note after loading the patch' });
  const selected = (id) => page.evaluate((i) => {
    const list = document.getElementById(i);
    return [list.selectedIndex, list.selectedIndex >= 0 ? list.options[list.selectedIndex].text : null, list.disabled];
  }, id);
  assert.equal(await onMove.isChecked(), true);
  assert.equal(await playNote.isChecked(), true);
  assert.deepEqual((await selected('audition-note')).slice(1), ['C4', false]);
  assert.deepEqual(await selected('audition-length'), [-1, null, false], '1500 ms is none of the choices');
  assert.deepEqual((await selected('audition-channel')).slice(1), ['5', false]);

  await playNote.click();
  await waitSetting(user, 'play_note false', (s) => s.audition.play_note === false);
  assert.deepEqual(storedSettings(user).audition, { ...AUDITION, play_note: false });
  await waitFor('the lists to be disabled', async () => ((await selected('audition-note'))[2] ? true : undefined));
  assert.equal(await playNote.isChecked(), false);
  assert.equal((await selected('audition-length'))[2], true);

  await playNote.click();
  await waitSetting(user, 'play_note true', (s) => s.audition.play_note === true);
  await waitFor('the lists to be enabled', async () => ((await selected('audition-length'))[2] ? undefined : true));
  await dialog.locator('#audition-length').selectOption({ label: '0.25 s' });
  await waitSetting(user, 'length_ms 250', (s) => s.audition.length_ms === 250);
  assert.deepEqual(storedSettings(user).audition, { ...AUDITION, length_ms: 250 });
  await waitFor('the length list to show it', async () => ((await selected('audition-length'))[1] === '0.25 s' ? true : undefined));
  await dialog.locator('#audition-channel').selectOption({ label: 'Same as the synth (automatic)' });
  await waitSetting(user, 'channel 0', (s) => s.audition.channel === 0);
  assert.deepEqual(storedSettings(user).audition, { ...AUDITION, length_ms: 250, channel: 0 });

  await dialog.getByRole('button', { name: 'Close' }).click();
  await dialog.waitFor({ state: 'detached', timeout: 5000 });
});

suite.scenario('theme files change under the open dialog: a new one is listed, a broken one falls back, a fixed one returns', async ({ start, newUser }) => {
  const user = newUser();
  const dir = themesDir(user);
  mkdirSync(dir, { recursive: true });
  const live = (background) => `name = "Live"\ndark = true\nbackground = "${background}"\npanel = "#203040"\ntext = "#eeeeee"\naccent = "#5588ff"\n`;
  writeFileSync(join(dir, 'live.toml'), live('#102030'));
  const app = await start({ user, settings: { disclaimer_accepted: 4, theme: 'user:live' } });
  const { page } = app;
  await waitFor('the file theme to apply', async () => ((await rootAttr(page, 'data-theme')) === 'user:live' ? true : undefined));
  assert.equal(await rootVar(page, '--bg'), '#102030');
  // The rules of the theme files are text of their own style element, after the stylesheet.
  assert.equal(await page.evaluate(() => document.head.lastElementChild?.id), 'file-themes');

  const dialog = await openByKeys(app, 'ctrl+shift+a', 'Appearance');
  const list = dialog.getByRole('listbox', { name: 'Themes' });
  const current = list.getByRole('option', { selected: true });
  await waitFor('the live theme highlighted', async () => ((await current.getAttribute('data-id').catch(() => null)) === 'user:live' ? true : undefined));
  assert.equal((await dialog.locator('.info').innerText()).trim().split('\n')[0], join(dir, 'live.toml'));

  writeFileSync(join(dir, 'extra.toml'), 'name = "Extra <b>"\ndark = false\nbackground = "#fafafa"\ntext = "#111111"\naccent = "#2255cc"\n');
  const extra = list.locator('[data-id="user:extra"]');
  await extra.waitFor({ timeout: 5000 });
  assert.equal(await extra.locator('.name').innerText(), 'Extra <b>', 'a theme name is text, never markup');
  const yours = await list.locator('.group, [role="option"]').evaluateAll((rows) => rows.map((r) => r.dataset.id ?? `#${r.textContent.toLowerCase()}`));
  assert.deepEqual(yours.slice(yours.indexOf('#your themes')), ['#your themes', 'user:extra', 'user:live']);

  writeFileSync(join(dir, 'live.toml'), live('nope'));
  await waitFor('the broken theme to fall back', async () => ((await rootAttr(page, 'data-theme')) === 'system' ? true : undefined));
  const liveItem = list.locator('[data-id="user:live"]');
  assert.equal(await liveItem.locator('.name').innerText(), 'live (can’t be used)', 'an unusable file goes by its file name');
  assert.notEqual((await dialog.locator('.info .danger').innerText()).trim(), '');
  assert.equal(storedSettings(user).theme, 'user:live', 'the setting keeps its id');

  writeFileSync(join(dir, 'live.toml'), live('#304050'));
  await waitFor('the fixed theme to return', async () => ((await rootVar(page, '--bg')) === '#304050' ? true : undefined));
  assert.equal(await rootAttr(page, 'data-theme'), 'user:live');
  assert.equal(await liveItem.locator('.name').innerText(), 'Live');
});

suite.scenario('F on Dracula, then on System: both go under "Favourites" in list order, System first', async ({ start, newUser }) => {
  const user = newUser();
  const app = await start({ user, settings: { disclaimer_accepted: 4, theme: 'system' } });
  const { page } = app;
  await waitFor('the stored settings to be applied', async () => ((await rootAttr(page, 'data-theme')) === 'system' ? true : undefined));
  const dialog = await openByKeys(app, 'ctrl+shift+a', 'Appearance');
  const list = dialog.getByRole('listbox', { name: 'Themes' });
  await waitFor('the built-in themes', async () => ((await list.getByRole('option').count()) >= 11 ? true : undefined));

  await keys(app.display, 'Down');
  await waitSetting(user, 'the Dracula theme', (s) => s.theme === 'dracula');
  await keys(app.display, 'f');
  await waitSetting(user, 'Dracula as a favourite', (s) => JSON.stringify(s.theme_favourites) === '["dracula"]');
  // System is now the first built-in theme, after the favourites.
  const system = list.locator('[data-id="system"]');
  await system.click();
  await waitSetting(user, 'the System theme', (s) => s.theme === 'system');
  await keys(app.display, 'f');
  await waitSetting(user, 'both favourites', (s) => JSON.stringify(s.theme_favourites) === '["dracula","system"]');

  const rows = async () => list.locator('.group, [role="option"]').evaluateAll((all) => all.map((r) => r.dataset.id ?? `#${r.textContent.trim().toLowerCase()}`));
  await waitFor('the favourites regrouped', async () => ((await rows()).slice(0, 3).join() === '#favourites,system,dracula' ? true : undefined));
  const shown = await rows();
  assert.equal(shown[3], '#themes', 'the Themes header follows the favourites');
  assert.equal(shown[4], 'catppuccin-mocha', 'the favourites leave the built-in group');
  assert.equal(shown.filter((id) => id === 'system' || id === 'dracula').length, 2, 'each theme is listed once');
});

suite.scenario('audition with C4, 0.25 s and channel 5: Note On 72 on channel 5, Note Off about 250 ms later', async ({ start, newUser }) => {
  const user = newUser();
  const app = await start({ user, settings: { disclaimer_accepted: 4 } });
  const { page } = app;
  await readBank(app, suite.simulator, 'U1');
  const dialog = await openByKeys(app, 'ctrl+comma', 'Preferences');
  await dialog.locator('#audition-note').selectOption({ label: 'C4' });
  await waitSetting(user, 'note 72', (s) => s.audition.note === 72);
  await dialog.locator('#audition-length').selectOption({ label: '0.25 s' });
  await waitSetting(user, 'length_ms 250', (s) => s.audition.length_ms === 250);
  await dialog.locator('#audition-channel').selectOption({ label: '5' });
  await waitSetting(user, 'channel 5', (s) => s.audition.channel === 5);
  assert.deepEqual(storedSettings(user).audition, { play_note: true, note: 72, length_ms: 250, channel: 5, on_move: false });
  await dialog.getByRole('button', { name: 'Close' }).click();
  await dialog.waitFor({ state: 'detached', timeout: 5000 });

  await receivedRuns(suite.simulator);
  await page.locator('#synth-rows tbody tr[data-key="U1:07"]').dblclick();
  await waitStatus(app, 'the audition message', /^Loaded ".*" into the edit buffer, playing C4\. Nothing was stored\.$/);
  // One answer for the whole run, so that its times share one origin.
  await sleep(1200);
  const runs = await receivedRuns(suite.simulator, { timed: true });
  const seen = runs.map((r) => `+${r.at} ${r.what}`).join('; ');
  const at = (pattern) => {
    const run = runs.find((r) => pattern.test(r.what));
    assert.ok(run, `${pattern} among ${seen}`);
    return run.at;
  };
  const loaded = at(/^edit-buffer-dump$/);
  const on = at(/^note-on ch5 72 [1-9]\d*$/);
  const off = at(/^note-off ch5 72 \d+$/);
  assert.ok(loaded <= on, seen);
  assert.ok(off - on >= 200 && off - on <= 450, `Note Off ${off - on} ms after Note On: ${seen}`);
  assert.equal(runs.filter((r) => /^note-/.test(r.what)).length, 2, seen);
});
