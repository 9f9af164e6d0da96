// Start-up with and without settings.json, the zoom from the file, "Open recent" through the
// real menu, and the version on the page.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite } from '../lib/suite.mjs';
import { waitFor } from '../lib/processes.mjs';
import { invoke, service, probeLog } from '../lib/probe.mjs';
import { keys } from '../lib/x11.mjs';
import { openRecentSubmenu, closeMenus } from '../lib/menu.mjs';

const suite = useSuite({ simulator: false });

const DEFAULT_SETTINGS_FILE = [
  '{',
  '  "zoom": 1.0,',
  '  "font": "fira",',
  '  "theme": "system",',
  '  "theme_favourites": [],',
  '  "audition": {',
  '    "play_note": true,',
  '    "note": 60,',
  '    "length_ms": 1000,',
  '    "channel": 0,',
  '    "on_move": false',
  '  },',
  '  "disclaimer_accepted": 0,',
  '  "split": 0.5,',
  '  "recent_files": [],',
  '  "rearrange": "swap"',
  '}',
].join('\n');

// After a menu choice that should do nothing: no menu-driven event may arrive while the page
// goes on answering (a command round trip after the keys proves the page has caught up).
async function eventsAfter(app, seq) {
  await invoke(app.page, 'ctrl_held');
  return (await probeLog(app.page)).filter((e) => e.kind === 'event' && e.seq > seq);
}

async function lastSeq(app) {
  const log = await probeLog(app.page);
  return log.length ? log[log.length - 1].seq : -1;
}

suite.scenario('first start without settings.json writes the defaults and "Open recent" is empty', async ({ start }) => {
  const app = await start();
  const { user } = app;
  assert.equal(existsSync(user.settingsPath), true, 'settings.json exists once the page runs');
  assert.equal(readFileSync(user.settingsPath, 'utf8'), DEFAULT_SETTINGS_FILE);
  const settings = await invoke(app.page, 'get_settings');
  assert.equal(settings.ok, true);
  // The answer is the compact form of the same record.
  assert.equal(settings.json, DEFAULT_SETTINGS_FILE.replace(/\n */g, '').replace(/": /g, '":'));

  // The submenu opens with its one entry, which is disabled: choosing it does nothing.
  const seq = await lastSeq(app);
  const { base } = await openRecentSubmenu(app);
  await keys(app.display, 'Return');
  await sleep(300); // a stray choice would show up within this
  const after = await eventsAfter(app, seq);
  assert.deepEqual(after.map((e) => e.name), [], 'the disabled entry emits nothing');
  await closeMenus(app, base);
  assert.equal(readFileSync(user.settingsPath, 'utf8'), DEFAULT_SETTINGS_FILE);
});

suite.scenario('a zoom of 1.5 in settings.json is in force before the page asks for the settings', async ({ start }) => {
  const app = await start({ settings: { zoom: 1.5 } });
  const view = await app.page.evaluate(() => ({
    ratio: window.devicePixelRatio,
    dppx: matchMedia('(resolution: 1.5dppx)').matches,
    width: window.innerWidth,
  }));
  assert.equal(view.ratio, 1.5);
  assert.equal(view.dppx, true);
  // The window is 1280 logical pixels wide: the page lays out 1280 / 1.5 CSS pixels.
  assert.ok(Math.abs(view.width - 1280 / 1.5) <= 2, `innerWidth ${view.width}`);
  const settings = await invoke(app.page, 'get_settings');
  assert.equal(settings.value.zoom, 1.5);
  assert.match(readFileSync(app.user.settingsPath, 'utf8'), /^ {2}"zoom": 1\.5,$/m);
});

suite.scenario('three recent files are listed newest first and each choice sends its path', async ({ start }) => {
  const recent = ['/srv/patches/Pads & Leads.syx', '/home/someone/Bässe.syx', 'bare-name.syx'];
  const app = await start({ settings: { recent_files: recent } });
  for (let i = 0; i < recent.length; i++) {
    const seq = await lastSeq(app);
    const { base } = await openRecentSubmenu(app);
    await keys(app.display, ...Array(i).fill('Down'), 'Return');
    const event = await waitFor(`open-recent for entry ${i}`, async () =>
      (await probeLog(app.page)).find((e) => e.kind === 'event' && e.seq > seq && e.name === 'open-recent'),
    );
    assert.equal(JSON.parse(event.payload), recent[i]);
    await closeMenus(app, base);
    const shown = await app.page.locator('#status').getAttribute('data-last-event');
    assert.equal(shown, 'open-recent');
  }

  // After the three entries and a separator comes "Clear list".
  const seq = await lastSeq(app);
  const { base } = await openRecentSubmenu(app);
  await keys(app.display, 'Down', 'Down', 'Down', 'Return');
  const cleared = await waitFor('the settings event of "Clear list"', async () =>
    (await probeLog(app.page)).find((e) => e.kind === 'event' && e.seq > seq && e.name === 'settings'),
  );
  assert.deepEqual(JSON.parse(cleared.payload).recent_files, []);
  await closeMenus(app, base);
  assert.deepEqual(JSON.parse(readFileSync(app.user.settingsPath, 'utf8')).recent_files, []);
  const after = (await probeLog(app.page)).filter((e) => e.kind === 'event' && e.seq > seq);
  assert.deepEqual(after.map((e) => e.name), ['settings'], '"Clear list" opens nothing');
});

suite.scenario('the page shows the version 1.1.2 that the shell answers', async ({ start }) => {
  const app = await start();
  const version = await service(app.page, 'app', 'version');
  assert.deepEqual({ ok: version.ok, value: version.value }, { ok: true, value: '1.1.2' });
  await app.page.locator('#version').filter({ hasText: 'v1.1.2' }).waitFor({ timeout: 5000 });
  assert.equal(await app.page.locator('#version').textContent(), 'v1.1.2');
  assert.equal(await app.page.title(), 'Velmar Librarian');
});

