// The File list against the simulator and the real Qt dialogs: opening a file with a foreign
// message and saving it under a new name, files with text or a cut-off dump, removing an entry,
// backing up the User banks with progress and Cancel, saving one file per program, "Open recent"
// of a file that is gone, and the unsaved-changes question when the window closes.

import assert from 'node:assert/strict';
import { appendFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite } from '../lib/suite.mjs';
import { waitFor } from '../lib/processes.mjs';
import { invoke, probeLog } from '../lib/probe.mjs';
import { focus, keys, mainWindow, visibleWindows, xdo } from '../lib/x11.mjs';
import { closeMenus, focusMain, openRecentSubmenu } from '../lib/menu.mjs';
import { panelEdit } from '../lib/services.mjs';
import { readBank, statusText, waitConnected, waitStatus } from '../lib/window.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };
// A message of another maker: the list can't hold it.
const FOREIGN = Buffer.from([0xf0, 0x43, 0x10, 0x4c, 0x00, 0x00, 0x7e, 0x00, 0xf7]);

const answered = (result) => {
  assert.equal(result.ok, true, `the command failed: ${result.json}`);
  return result.value;
};

const fileKeys = (app) => app.page.locator('#file-rows tbody tr').evaluateAll((rows) => rows.map((r) => r.dataset.key));

// The main window, noted before any dialog opens: the pickers carry the program's name too.
async function started(app) {
  app.mainWin = await mainWindow(app.display);
  return app;
}

// The dialog window the program opened over the main window, by its title.
async function dialogWindow(app, title) {
  const main = app.mainWin;
  assert.ok(main, 'the main window was noted');
  return waitFor(
    `a dialog titled ${title}`,
    async () => (await visibleWindows(app.display, title)).filter((id) => id !== main).pop(),
    { timeoutMs: 10000, intervalMs: 100 },
  );
}

async function gone(app, win, what) {
  await waitFor(what, async () => (!(await visibleWindows(app.display, '')).includes(win) ? true : undefined), {
    timeoutMs: 8000,
    intervalMs: 100,
  });
}

// Types a path into the file name field of the Qt file dialog and accepts it. A completion
// pop-up may take the first Return.
async function answerFileDialog(app, path, title = '^Velmar Librarian$') {
  const win = await dialogWindow(app, title);
  await focus(app.display, win);
  if (path !== null) {
    await keys(app.display, 'ctrl+a');
    await xdo(app.display, 'type', '--delay', '15', path);
    await sleep(300);
  }
  await keys(app.display, 'Return');
  try {
    await gone(app, win, 'the file dialog to close');
  } catch {
    await keys(app.display, 'Return');
    await gone(app, win, 'the file dialog to close');
  }
}

// Saves the first slots of U1 into a .syx file through the native commands.
async function writeSyx(app, path, slots) {
  const read = answered(await invoke(app.page, 'read_programs', { selection: slots.join(',') }));
  answered(await invoke(app.page, 'save_syx', { ids: read.patches.map((p) => p.id), path }));
  return read.patches;
}

suite.scenario('a file with a foreign message opens with it counted, and Save asks for a new name instead of losing it', async ({ start }) => {
  const app = await started(await start({ settings: ACCEPTED }));
  await waitConnected(app, suite.simulator);
  const mixed = join(app.user.home, 'mixed.syx');
  await writeSyx(app, mixed, ['U1:01', 'U1:02', 'U1:03']);
  appendFileSync(mixed, FOREIGN);
  const original = readFileSync(mixed);

  await app.page.locator('#open-list').click();
  await answerFileDialog(app, mixed);
  await waitStatus(app, 'the open', 'Opened 3 patches (1 other SysEx messages skipped).');
  const ids = (await fileKeys(app)).map(Number);
  assert.equal(ids.length, 3);

  // A changed name (through the native command; the list itself is what Save writes).
  answered(await invoke(app.page, 'rename_programs', { renames: [{ id: ids[0], name: 'Kept Name' }] }));
  await app.page.locator('#save-list').click();
  await waitStatus(
    app,
    'the reason',
    "mixed.syx also holds 1 other SysEx message that this list can't keep, so Save asks for a new name.",
  );
  const kept = join(app.user.home, 'kept.syx');
  await answerFileDialog(app, kept);
  await waitStatus(app, 'the save', `Saved 3 patches to ${kept}`);
  assert.deepEqual(readFileSync(mixed), original, 'the file it came from is unchanged');
  assert.equal(await app.page.locator('#file-head').innerText(), '— kept.syx');

  // Now the list and its file agree: Save writes without asking.
  await app.page.locator('#save-list').click();
  await waitStatus(app, 'the second save', `Saved 3 patches to ${kept}`);
  assert.deepEqual(await visibleWindows(app.display, '^Velmar Librarian$'), [app.mainWin]);
  const reopened = answered(await invoke(app.page, 'open_syx', { path: kept }));
  assert.equal(reopened.skipped, 0);
  assert.deepEqual(reopened.patches.map((p) => p.name).slice(0, 1), ['Kept Name']);
});

// Closes the file dialog without choosing anything.
async function cancelFileDialog(app, title = '^Velmar Librarian$') {
  const win = await dialogWindow(app, title);
  await focus(app.display, win);
  await keys(app.display, 'Escape');
  await gone(app, win, 'the file dialog to close');
}

suite.scenario('text or a cut-off dump in a file is counted when it opens, and Save asks for a new name; a file of dumps alone saves in place', async ({ start }) => {
  const app = await started(await start({ settings: ACCEPTED }));
  await waitConnected(app, suite.simulator);
  const plain = join(app.user.home, 'plain.syx');
  await writeSyx(app, plain, ['U1:01', 'U1:02', 'U1:03']);
  const dumps = readFileSync(plain);
  const first = dumps.indexOf(0xf7) + 1;
  const note = Buffer.from('Saved by hand\r\n');
  const cut = dumps.subarray(0, 700);
  const cases = [
    ['notes.syx', Buffer.concat([dumps.subarray(0, first), note, dumps.subarray(first)]), note.length],
    ['cut.syx', Buffer.concat([dumps, cut]), cut.length],
    ['plain.syx', dumps, 0],
  ];
  for (const [name, bytes, stray] of cases) {
    const path = join(app.user.home, name);
    writeFileSync(path, bytes);
    await app.page.locator('#open-list').click();
    await answerFileDialog(app, path);
    await waitStatus(
      app,
      `the open of ${name}`,
      stray === 0 ? 'Opened 3 patches.' : `Opened 3 patches (${stray} bytes outside the SysEx messages skipped).`,
    );
    await app.page.locator('#save-list').click();
    if (stray === 0) {
      await waitStatus(app, `the save of ${name}`, `Saved 3 patches to ${path}`);
      assert.deepEqual(await visibleWindows(app.display, '^Velmar Librarian$'), [app.mainWin], 'no picker');
      assert.deepEqual(readFileSync(path), dumps);
    } else {
      await waitStatus(
        app,
        `the reason for ${name}`,
        `${name} also holds ${stray} bytes outside its SysEx messages that this list can't keep, so Save asks for a new name.`,
      );
      await cancelFileDialog(app);
      assert.deepEqual(readFileSync(path), bytes, `${name} keeps what the list could not hold`);
    }
  }
});

suite.scenario('an entry removed from the list with Delete is gone on the native side too: copying it is refused', async ({ start }) => {
  const app = await started(await start({ settings: ACCEPTED }));
  await waitConnected(app, suite.simulator);
  const path = join(app.user.home, 'three.syx');
  await writeSyx(app, path, ['U1:01', 'U1:02', 'U1:03']);
  await app.page.locator('#open-list').click();
  await answerFileDialog(app, path);
  await waitStatus(app, 'the open', 'Opened 3 patches.');
  const [first, second, third] = (await fileKeys(app)).map(Number);

  await focusMain(app);
  await app.page.locator(`#file-rows tbody tr[data-key="${second}"] td.name`).click();
  await keys(app.display, 'Delete');
  await waitStatus(app, 'the removal', 'Removed 1 patch from the list. The file on disk changes only when you save.');
  assert.deepEqual((await fileKeys(app)).map(Number), [first, third]);

  await waitFor('the native side to let go of it', async () => {
    const copy = await invoke(app.page, 'copy_to_file', { ids: [second] });
    return copy.ok ? undefined : copy.value;
  }).then((refusal) => assert.equal(refusal, `Unknown patch id ${second}`));
  const kept = answered(await invoke(app.page, 'copy_to_file', { ids: [first, third] }));
  assert.equal(kept.length, 2);
});

suite.scenario('backing up the User banks: progress, Cancel part-way saves nothing; the full backup opens with 396 entries', async ({ start }) => {
  const app = await started(await start({ settings: ACCEPTED }));
  await waitConnected(app, suite.simulator);
  const backups = () => readdirSync(app.user.documents).filter((n) => /^velmar-backup-\d{8}-\d{6}\.syx$/.test(n));

  // The backups folder does not exist yet: the picker proposes its name in Documents.
  await app.page.getByRole('button', { name: 'Back up all…' }).click();
  await answerFileDialog(app, null);
  await waitFor('the read to be under way', async () => {
    const done = await app.page.locator('#status-progress').getAttribute('value').catch(() => null);
    return done !== null && Number(done) >= 5 ? true : undefined;
  });
  assert.equal(await app.page.locator('#status-progress').getAttribute('max'), '396');
  await app.page.locator('#status-cancel').click();
  await waitStatus(app, 'the cancel', 'Backup cancelled; nothing was saved.');
  assert.deepEqual(backups(), []);
  assert.ok((await app.page.locator('#synth-rows tbody tr[data-read="true"]').count()) > 0, 'the slots read so far stay');

  await sleep(1100); // a new stamp
  await app.page.getByRole('button', { name: 'Back up all…' }).click();
  await answerFileDialog(app, null);
  await waitStatus(app, 'the backup', /^Saved all 396 User programs to .*velmar-backup-\d{8}-\d{6}\.syx$/, 90000);
  const [name] = backups();
  assert.ok(name, 'the backup is in Documents');
  const path = join(app.user.documents, name);
  assert.equal(await statusText(app), `Saved all 396 User programs to ${path}`);
  assert.equal(existsSync(join(app.user.documents, 'Prophet 12 Backups')), false);

  await app.page.locator('#open-list').click();
  await answerFileDialog(app, path);
  await waitStatus(app, 'the open', 'Opened 396 patches.');
  assert.equal(await app.page.locator('#file-toolbar-text').innerText(), '396 patches');
});

suite.scenario('Save as separate files writes one file per patch into the chosen folder; a repeated name gets "-2"', async ({ start }) => {
  assert.equal(await panelEdit(suite.simulator, 'rename U1:02 Twin'), 'renamed U1:02 Twin');
  const app = await started(await start({ settings: ACCEPTED }));
  await readBank(app, suite.simulator);
  const row = (key) => app.page.locator(`#synth-rows tbody tr[data-key="${key}"] td.name`);
  await row('U1:01').click();
  await row('U1:03').click({ modifiers: ['Shift'] });
  const names = await Promise.all(['U1:01', 'U1:02', 'U1:03'].map((k) => row(k).innerText()));
  assert.equal(names[1], 'Twin');

  const folder = join(app.user.home, 'one each');
  mkdirSync(folder);
  await app.page.getByRole('button', { name: 'Save as separate files…' }).click();
  await answerFileDialog(app, folder, '^Choose a folder$');
  await waitStatus(app, 'the export', `Saved 3 .syx files to ${folder}`);
  const files = names.map((n, i) => `U1-0${i + 1} ${n.replace(/[^A-Za-z0-9 _-]/g, '_').trim()}.syx`);
  assert.deepEqual(readdirSync(folder).sort(), [...files].sort());

  // The same patch twice: the second file gets "-2".
  const twin = answered(await invoke(app.page, 'read_programs', { selection: 'U1:02' })).patches[0];
  const again = join(app.user.home, 'again');
  answered(await invoke(app.page, 'save_syx_split', { ids: [twin.id, twin.id], dir: again }));
  assert.deepEqual(readdirSync(again).sort(), ['U1-02 Twin-2.syx', 'U1-02 Twin.syx']);
  assert.deepEqual(readFileSync(join(again, 'U1-02 Twin-2.syx')), readFileSync(join(folder, 'U1-02 Twin.syx')));
});

suite.scenario('"Open recent" of a file that is gone: the error says it left the menu, and the menu no longer has it', async ({ start, newUser }) => {
  const user = newUser();
  const missing = join(user.home, 'gone.syx');
  const other = join(user.home, 'other.syx');
  const app = await started(await start({ user, settings: { ...ACCEPTED, recent_files: [missing, other] } }));
  await waitConnected(app, suite.simulator);

  const { base } = await openRecentSubmenu(app);
  await keys(app.display, 'Return');
  await closeMenus(app, base);
  await waitStatus(app, 'the error', /^Reading .*gone\.syx: .* It was taken off File → Open recent\.$/);
  assert.ok((await statusText(app)).startsWith(`Reading ${missing}: `));
  assert.equal(await app.page.locator('#status').getAttribute('data-kind'), 'error');
  await waitFor('the recent files without it', async () => {
    const settings = answered(await invoke(app.page, 'get_settings'));
    return JSON.stringify(settings.recent_files) === JSON.stringify([other]) ? true : undefined;
  });

  // The menu's first entry is now the other file.
  const seq = Math.max(-1, ...(await probeLog(app.page)).map((e) => e.seq));
  const again = await openRecentSubmenu(app);
  await keys(app.display, 'Return');
  const event = await waitFor('open-recent', async () =>
    (await probeLog(app.page)).find((e) => e.kind === 'event' && e.seq > seq && e.name === 'open-recent'),
  );
  assert.equal(JSON.parse(event.payload), other);
  await closeMenus(app, again.base);
});

suite.scenario('closing with a changed list asks: Enter keeps the window, "Discard" closes it', async ({ start }) => {
  const app = await started(await start({ settings: ACCEPTED }));
  await readBank(app, suite.simulator);
  const row = app.page.locator('#synth-rows tbody tr[data-key="U1:01"] td.name');
  await row.click();
  await row.click({ button: 'right' });
  await app.page.locator('#patch-menu').getByRole('menuitem', { name: 'Add to the File list' }).click();
  await waitStatus(app, 'the copy', 'Added 1 patch to the list. Not saved yet.');

  const main = await focusMain(app);
  await keys(app.display, 'ctrl+q');
  let question = await dialogWindow(app, '^Unsaved changes$');
  await focus(app.display, question);
  // "Keep them" is the default: a reflexive Enter keeps the list.
  await keys(app.display, 'Return');
  await gone(app, question, 'the question to close');
  await sleep(500);
  assert.equal(app.child.exited, false, 'the window stays open');
  assert.deepEqual(await visibleWindows(app.display, '^Velmar Librarian$'), [main]);
  assert.equal((await fileKeys(app)).length, 1);

  await focusMain(app);
  await keys(app.display, 'ctrl+q');
  question = await dialogWindow(app, '^Unsaved changes$');
  await focus(app.display, question);
  await keys(app.display, 'Tab', 'space');
  const end = await app.waitExit();
  assert.equal(end.code, 0);
});
