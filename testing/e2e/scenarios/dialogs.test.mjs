// The dialog frame and the information dialogs in the real window: the first-start form that
// nothing but "I agree" or "Quit" ends, the Licences tabs and their texts, the About box and its
// links, and a terminal that stays quiet through them.

import assert from 'node:assert/strict';
import { existsSync, readFileSync, realpathSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { useSuite, requiredPath } from '../lib/suite.mjs';
import { runBounded, waitFor } from '../lib/processes.mjs';
import { invoke, service } from '../lib/probe.mjs';
import { keys } from '../lib/x11.mjs';
import { chooseFile, chooseHelp, focusMain } from '../lib/menu.mjs';
import { openerCalls } from '../lib/services.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };
const TITLE = 'Disclaimer and Limitation of Liability';

// The point `dx` CSS pixels left of the dialog box, on the dimmed backdrop.
async function besideBox(dialog, dx = 30) {
  const box = await dialog.boundingBox();
  return { x: box.x - dx, y: box.y + 10 };
}

async function activeInside(page) {
  return page.evaluate(() => {
    const active = document.activeElement;
    if (!active || active === document.body) return 'body';
    return active.closest('[role="dialog"]') ? 'dialog' : `outside: ${active.outerHTML.slice(0, 80)}`;
  });
}

suite.scenario('first start: only "I agree" or "Quit" ends the form; nothing behind it can be reached', async ({ start }) => {
  const app = await start();
  const { page } = app;
  const dialog = page.getByRole('dialog', { name: TITLE });
  await dialog.waitFor({ timeout: 5000 });
  const agree = dialog.getByRole('button', { name: 'I agree' });
  assert.equal(await agree.isDisabled(), true);
  assert.equal(await agree.getAttribute('title'), 'Tick the box first');
  assert.equal(await dialog.getByRole('button', { name: 'Quit' }).getAttribute('title'), 'Close the app without using it');

  // A click on the backdrop, and a press in the box released on the backdrop.
  const beside = await besideBox(dialog);
  await page.mouse.click(beside.x, beside.y);
  const text = await dialog.locator('.text').boundingBox();
  await page.mouse.move(text.x + 20, text.y + 20);
  await page.mouse.down();
  await page.mouse.move(beside.x, beside.y, { steps: 4 });
  await page.mouse.up();
  assert.equal(await dialog.count(), 1, 'the backdrop does not dismiss the form');

  // Real keys through Qt: Escape, a menu accelerator, and Tab with Enter, which stay in the form.
  await focusMain(app);
  await keys(app.display, 'Escape', 'ctrl+shift+a', 'Tab', 'Return');
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('type')), 'checkbox', 'the first Tab reaches the box');
  // Past the last control the focus goes round to the first one.
  const stops = [];
  for (let i = 0; i < 6; i++) {
    await keys(app.display, 'Tab');
    stops.push(await activeInside(page));
  }
  assert.ok(stops.every((stop) => stop === 'dialog'), `Tab reached ${stops}`);
  await invoke(page, 'ctrl_held'); // a round trip: anything the keys started has reached the page
  assert.equal(await dialog.count(), 1);
  assert.equal(await page.getByRole('dialog').count(), 1, 'no other dialog opened');
  assert.equal(app.child.exited, false);
  const accepted = await invoke(page, 'disclaimer_accepted');
  assert.deepEqual([accepted.ok, accepted.value], [true, false]);

  // The window behind is inert: its buttons cannot be clicked or focused.
  const behind = await page.evaluate(() => [...document.querySelectorAll('button')].filter((b) => !b.closest('[role="dialog"]')).map((b) => b.closest('[inert]') !== null));
  assert.ok(behind.length > 0 && behind.every(Boolean), 'every button behind the form is inert');

  await dialog.getByRole('checkbox').check();
  assert.equal(await agree.isDisabled(), false);
  assert.equal(await agree.getAttribute('title'), null);
  await dialog.getByRole('checkbox').uncheck();
  assert.equal(await agree.isDisabled(), true);
});

suite.scenario('the disclaimer from the Help menu is read-only and closes like any dialog', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  const { page } = app;
  await chooseHelp(app, 'disclaimer');
  const dialog = page.getByRole('dialog', { name: TITLE });
  await dialog.waitFor({ timeout: 5000 });
  assert.equal(await dialog.getByRole('checkbox').count(), 0);
  assert.deepEqual(await dialog.getByRole('button').allInnerTexts(), ['Close']);
  assert.equal(await dialog.getByRole('button', { name: 'Close' }).getAttribute('title'), 'Close (Esc)');
  assert.deepEqual(await dialog.locator('h3').allInnerTexts(), [
    '1. Use at your own risk', '2. No warranty', '3. Your responsibility', '4. Limitation of liability',
    '5. Mandatory law and severability', '6. Free of charge, non-commercial', '7. No affiliation', '8. Acceptance',
  ]);
  const beside = await besideBox(dialog);
  await page.mouse.click(beside.x, beside.y);
  await dialog.waitFor({ state: 'detached', timeout: 5000 });
  assert.equal(await page.locator('[inert]').count(), 0, 'nothing stays inert');
});

suite.scenario('Licences opens on its first tab every time; the texts come from the bundled packages', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  const { page } = app;
  await chooseHelp(app, 'licences');
  const dialog = page.getByRole('dialog', { name: 'Licences' });
  await dialog.waitFor({ timeout: 5000 });
  const tabs = dialog.getByRole('tab');
  assert.deepEqual(await tabs.allInnerTexts(), ['Velmar Librarian', 'Themes and fonts', 'Web interface libraries', 'Native libraries']);
  const text = dialog.locator('pre');
  // The whole text the box holds: the parts scrolled out of sight are not laid out.
  const shown = () => text.evaluate((pre) => pre.textContent);
  assert.equal(await tabs.nth(0).getAttribute('aria-selected'), 'true');
  assert.match(await shown(), /^MIT License\n\nCopyright \(c\) /);

  await tabs.nth(2).click();
  assert.equal(await tabs.nth(2).getAttribute('aria-selected'), 'true');
  assert.equal(await tabs.nth(0).getAttribute('aria-selected'), 'false');
  const web = await shown();
  assert.match(web, /^# Libraries of the web user interface/);
  assert.match(web, /^## svelte \d+\.\d+\.\d+ \(MIT\)$/m);
  assert.match(web, /^## @fontsource\/fira-code \d+\.\d+\.\d+ \(OFL-1\.1\)$/m);

  await tabs.nth(1).click();
  const themes = await shown();
  assert.match(themes, /\| night_owl\.conf \(Night Owl\) \| Luke Glazebrook/);
  // The fonts as their files name themselves.
  assert.match(themes, /\| Hack \| Copyright \(c\) 2018 Source Foundry Authors \/ Copyright \(c\) 2003 by Bitstream, Inc\. All Rights Reserved\. \| MIT License and Bitstream Vera License \|/);
  assert.match(themes, /\| JetBrains Mono \| Copyright 2020 The JetBrains Mono Project Authors .* \| SIL Open Font License 1\.1 \| JetBrainsMono-Regular\.ttf/);
  assert.match(themes, /\| Fira Code \| .* \| SIL Open Font License 1\.1 \| .*fira-code-latin-400-normal\.woff2/);

  await tabs.nth(3).click();
  const native = await shown();
  assert.match(native, /^Used by: .*librtmidi6 /m);
  assert.ok(native.length > 100000, `the native notices are ${native.length} characters`);

  await dialog.getByRole('button', { name: 'Close' }).click();
  await dialog.waitFor({ state: 'detached', timeout: 5000 });
  await chooseHelp(app, 'licences');
  await dialog.waitFor({ timeout: 5000 });
  assert.equal(await tabs.nth(0).getAttribute('aria-selected'), 'true', 'reopened on the first tab');
  assert.match(await shown(), /^MIT License/);

  // Escape closes it; so does a click on the backdrop, but not a press that started in the box.
  await focusMain(app);
  await keys(app.display, 'Escape');
  await dialog.waitFor({ state: 'detached', timeout: 5000 });
  await chooseHelp(app, 'licences');
  await dialog.waitFor({ timeout: 5000 });
  const beside = await besideBox(dialog);
  const pre = await text.boundingBox();
  await page.mouse.move(pre.x + 30, pre.y + 30);
  await page.mouse.down();
  await page.mouse.move(beside.x, beside.y, { steps: 4 });
  await page.mouse.up();
  assert.equal(await dialog.count(), 1, 'a press in the box released outside keeps the dialog');
  await page.mouse.click(beside.x, beside.y);
  await dialog.waitFor({ state: 'detached', timeout: 5000 });
});

suite.scenario('About shows the version and the illustration; its https link reaches the opener, file: is refused', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  const { page } = app;
  await waitFor('the version chip', async () => (await page.getByText('v1.1.2', { exact: true }).count()) === 1);
  await chooseHelp(app, 'about');
  const dialog = page.getByRole('dialog', { name: 'About' });
  await dialog.waitFor({ timeout: 5000 });
  await waitFor('the version line', async () => (await dialog.locator('#about-version').innerText()) === 'Version 1.1.2');

  const images = await dialog.locator('img').evaluateAll((imgs) =>
    imgs.map((img) => ({ alt: img.alt, width: img.naturalWidth, height: img.naturalHeight, shown: img.getBoundingClientRect().width })),
  );
  assert.equal(images.length, 2);
  assert.deepEqual([images[0].alt, images[0].width > 0, images[0].shown], ['', true, 72]);
  assert.match(images[1].alt, /^Illustration of a Prophet 12/);
  assert.deepEqual([images[1].width, images[1].height], [960, 320]);
  assert.match(await dialog.innerText(), /Drawn illustration, not a photograph/);

  const website = dialog.getByRole('button', { name: 'Website' });
  const url = await website.getAttribute('title');
  assert.match(url, /^https:\/\//);
  await website.click();
  await waitFor('the opener to get the website', () => openerCalls(app.user).some((call) => call.args.includes(url)));

  const refused = await service(page, 'opener', 'open_url', { url: 'file:///etc/passwd' });
  assert.equal(refused.ok, false);
  assert.equal(openerCalls(app.user).some((call) => call.args.some((arg) => arg.startsWith('file:'))), false);

  await dialog.getByRole('button', { name: 'Close' }).click();
  await dialog.waitFor({ state: 'detached', timeout: 5000 });
  assert.equal(await page.getByRole('dialog').count(), 0);
});

// The page's console messages reach the terminal as "js: " lines.
const jsLines = (app) => app.child.errorOutput.split('\n').filter((line) => line.includes('js:'));

suite.scenario('opening, using and closing Licences, About, Appearance and Preferences prints nothing on the terminal', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  const { page } = app;
  await waitFor('the version chip', async () => (await page.getByText('v1.1.2', { exact: true }).count()) === 1);
  assert.deepEqual(jsLines(app), [], 'the start');
  const settle = async () => {
    await invoke(page, 'ctrl_held'); // a round trip: what the page printed has been passed on
    await new Promise((resolve) => setTimeout(resolve, 300));
  };

  // Licences twice: every tab, its text scrolled through to the end and back.
  for (let round = 0; round < 2; round++) {
    await chooseHelp(app, 'licences');
    const dialog = page.getByRole('dialog', { name: 'Licences' });
    await dialog.waitFor({ timeout: 5000 });
    const text = dialog.locator('pre');
    for (let i = 0; i < 4; i++) {
      await dialog.getByRole('tab').nth(i).click();
      const box = await text.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (let step = 0; step < 6; step++) await page.mouse.wheel(0, 4000);
      await text.evaluate((pre) => (pre.scrollTop = pre.scrollHeight));
      await page.waitForTimeout(100);
      await text.evaluate((pre) => (pre.scrollTop = 0));
    }
    await focusMain(app);
    await keys(app.display, 'Escape');
    await dialog.waitFor({ state: 'detached', timeout: 5000 });
    await settle();
    assert.deepEqual(jsLines(app), [], `Licences, round ${round + 1}`);
  }

  await chooseHelp(app, 'about');
  const about = page.getByRole('dialog', { name: 'About' });
  await about.waitFor({ timeout: 5000 });
  await waitFor('the version line', async () => (await about.locator('#about-version').innerText()) === 'Version 1.1.2');
  await keys(app.display, 'Tab', 'Tab', 'Tab');
  await about.getByRole('button', { name: 'Close' }).click();
  await about.waitFor({ state: 'detached', timeout: 5000 });
  await settle();
  assert.deepEqual(jsLines(app), [], 'About');

  await focusMain(app);
  await keys(app.display, 'ctrl+shift+a');
  const appearance = page.getByRole('dialog', { name: 'Appearance' });
  await appearance.waitFor({ timeout: 5000 });
  await waitFor('the themes', async () => ((await appearance.getByRole('option').count()) > 11 ? true : undefined));
  await keys(app.display, 'Down', 'Down', 'Up');
  await keys(app.display, 'Escape');
  await appearance.waitFor({ state: 'detached', timeout: 5000 });
  await settle();
  assert.deepEqual(jsLines(app), [], 'Appearance');

  await chooseFile(app, 'preferences');
  const preferences = page.getByRole('dialog', { name: 'Preferences' });
  await preferences.waitFor({ timeout: 5000 });
  const playNote = preferences.getByRole('checkbox', { name: 'Play a note after loading the patch' });
  await playNote.click();
  await playNote.click();
  await keys(app.display, 'Escape');
  await preferences.waitFor({ state: 'detached', timeout: 5000 });
  await settle();
  assert.deepEqual(jsLines(app), [], 'Preferences');
});

// The shared libraries a program needs: its dynamic entries and theirs, followed as the loader
// follows them (RUNPATH, then the loader's cache, then the default folders).
async function neededLibraries(program) {
  const cache = new Map();
  for (const line of (await runBounded('ldconfig', ['-p'])).stdout.split('\n')) {
    const m = /^\s*(\S+) \(([^)]*)\) => (\S+)$/.exec(line);
    if (m && (process.arch !== 'x64' || m[2].includes('x86-64')) && !cache.has(m[1])) cache.set(m[1], m[3]);
  }
  const defaults = ['/lib/x86_64-linux-gnu', '/usr/lib/x86_64-linux-gnu', '/lib64', '/usr/lib64', '/lib', '/usr/lib'];
  const found = new Map();
  const queue = [program];
  while (queue.length > 0) {
    const file = queue.shift();
    const r = await runBounded('readelf', ['-dW', file]);
    assert.equal(r.code, 0, `readelf ${file}: ${r.stderr}`);
    const entries = (tag) => [...r.stdout.matchAll(new RegExp(`\\(${tag}\\)\\s+[^\\[]*\\[([^\\]]+)\\]`, 'g'))].map((m) => m[1]);
    const runpath = entries('(?:RUNPATH|RPATH)').flatMap((p) => p.split(':')).map((p) => p.replace('$ORIGIN', dirname(file)));
    for (const name of entries('NEEDED')) {
      if (found.has(name)) continue;
      const path = [...runpath, null, ...defaults]
        .map((dir) => (dir === null ? cache.get(name) : join(dir, name)))
        .find((candidate) => candidate && existsSync(candidate));
      assert.ok(path, `${file} needs ${name}, which the loader would not find`);
      found.set(name, path);
      queue.push(path);
    }
  }
  return [...found.keys()].sort();
}

async function licenceTabs(app) {
  await chooseHelp(app, 'licences');
  const dialog = app.page.getByRole('dialog', { name: 'Licences' });
  await dialog.waitFor({ timeout: 5000 });
  const texts = [];
  for (let i = 0; i < 4; i++) {
    await dialog.getByRole('tab').nth(i).click();
    texts.push(await dialog.locator('pre').evaluate((pre) => pre.textContent));
  }
  return texts;
}

// The sections "## <heading>" of a document: heading -> body.
const sections = (text) => new Map(text.split('\n## ').slice(1).map((part) => [part.slice(0, part.indexOf('\n')), part.slice(part.indexOf('\n') + 1)]));
const fencedText = (body) => /^(`{3,})\n([\s\S]*?)\n\1$/m.exec(body)?.[2];

suite.scenario('Licences: every library the program needs is named with its version, and every licence is there in full', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  const texts = await licenceTabs(app);
  for (const [i, text] of texts.entries()) {
    // A copy of the program elsewhere has no such folder: no text may send the reader to one.
    assert.doesNotMatch(text, /\/usr\/share\/|common-licenses/i, `tab ${i + 1} points to a file for a licence`);
  }

  const native = texts[3];
  const listed = new Map([...native.matchAll(/^- (\S+): (\S+) (\S+)$/gm)].map((m) => [m[1], `${m[2]} ${m[3]}`]));
  const needed = await neededLibraries(realpathSync(requiredPath('VELMAR_PROGRAM')));
  assert.ok(needed.includes('libQt6DBus.so.6') && needed.length > 50, needed.join(' '));
  assert.deepEqual(needed.filter((name) => !listed.has(name)), [], 'libraries the program needs that tab 4 does not name');

  // Each full text once, as the system holds it; Qt's notices lead to theirs.
  const parts = sections(native);
  const full = [...parts.keys()].filter((heading) => heading.endsWith(' (full text)'));
  assert.equal(new Set(full).size, full.length);
  for (const name of ['LGPL-3', 'GPL-2', 'GPL-3', 'MPL-2.0', 'GFDL-1.3', 'Apache-2.0']) {
    assert.ok(full.includes(`${name} (full text)`), `no full text of ${name}`);
  }
  for (const heading of full) {
    const name = heading.slice(0, -' (full text)'.length);
    const body = parts.get(heading);
    assert.equal(fencedText(body), readFileSync(join('/usr/share/common-licenses', name), 'utf8').trimEnd(), heading);
    if (['LGPL-3', 'GPL-2', 'GPL-3'].includes(name)) assert.match(body, /^Used by: .*\blibqt6core6 /m, `${heading}: Qt`);
  }
});
