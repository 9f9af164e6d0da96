// Start-up with and without settings.json, the zoom from the file, "Open recent" through the
// real menu, the version on the page, and the ways a start without a usable display ends.

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite, requiredPath } from '../lib/suite.mjs';
import { runBounded, waitFor } from '../lib/processes.mjs';
import { baseEnv } from '../lib/services.mjs';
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


// A display number no X server holds: no socket, no lock file, no abstract socket.
function deadDisplay() {
  const abstract = readFileSync('/proc/net/unix', 'utf8');
  for (let n = 64000; n < 65000; n++) {
    const socket = `/tmp/.X11-unix/X${n}`;
    if (!existsSync(socket) && !existsSync(`/tmp/.X${n}-lock`) && !abstract.includes(`@${socket}`)) return `:${n}`;
  }
  throw new Error('no free display number');
}

// A socket file whose server has gone: connecting to it is refused.
async function deadSocket(path) {
  const r = await runBounded(process.execPath, ['-e', `require('net').createServer().listen(${JSON.stringify(path)}, () => process.exit(0))`]);
  assert.equal(r.code, 0, r.stderr);
  assert.equal(existsSync(path), true);
  return path;
}

const NO_PLATFORM = /^error while running the application: This application failed to start because no Qt platform plugin could be initialized\. .*Available platform plugins are: .*xcb/;

suite.scenario('a start without a usable display ends with 101 and one line, without a core dump', async ({ newUser }) => {
  const user = newUser();
  const wayland = await deadSocket(join(suite.runtimeDir, 'wayland-dead'));
  const cases = [
    { name: 'DISPLAY naming no server', env: { DISPLAY: deadDisplay() }, last: NO_PLATFORM },
    { name: 'QT_QPA_PLATFORM=bogus beside a working display', env: { DISPLAY: suite.display, QT_QPA_PLATFORM: 'bogus' }, last: NO_PLATFORM },
    { name: 'a dead Wayland socket', env: { WAYLAND_DISPLAY: wayland, XDG_SESSION_TYPE: 'wayland' }, last: NO_PLATFORM },
    {
      name: 'DISPLAY unset',
      env: {},
      last: /^error while running the application: there is no display to open the window on \(neither DISPLAY nor WAYLAND_DISPLAY is set\)$/,
    },
  ];
  for (const [i, c] of cases.entries()) {
    const cwd = join(user.root, `run-${i}`);
    mkdirSync(cwd);
    const env = { ...baseEnv(), HOME: user.home, XDG_CONFIG_HOME: user.config, XDG_DATA_HOME: user.data, XDG_RUNTIME_DIR: suite.runtimeDir, ...c.env };
    if (!('DISPLAY' in c.env)) delete env.DISPLAY;
    // Core dumps allowed (where the hard limit lets them be), into the folder the program runs in.
    const r = await runBounded('sh', ['-c', 'ulimit -c unlimited 2>/dev/null; exec "$0"', requiredPath('VELMAR_PROGRAM')], { env, cwd, timeoutS: 60 });
    const lines = r.stderr.trimEnd().split('\n');
    assert.equal(r.code, 101, `${c.name}: exit ${r.code} (signal ${r.signal})\n${r.stderr}`);
    assert.match(lines.at(-1), c.last, c.name);
    assert.equal(lines.filter((line) => line.startsWith('error while running the application')).length, 1, `${c.name}:\n${r.stderr}`);
    assert.deepEqual(readdirSync(cwd).filter((name) => /^core/.test(name)), [], `${c.name} left a core dump`);
  }
});
