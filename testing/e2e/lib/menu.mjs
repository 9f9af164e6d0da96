// The native menu through real X input: a click on "File" in the menu bar, then the keyboard.

import { mainWindow, focus, geometry, clickAt, keys, visibleWindows } from './x11.mjs';
import { waitFor } from './processes.mjs';

// Mapped windows of the display, the main window and any open menu pop-ups.
async function windowCount(display) {
  return (await visibleWindows(display, '')).length;
}

export async function focusMain(app) {
  const win = await mainWindow(app.display);
  await focus(app.display, win);
  return win;
}

// Opens the File menu with a click on its title at the left end of the menu bar and waits until
// its pop-up is shown. Gives the number of windows that were mapped before.
export async function openFileMenu(app) {
  const win = await focusMain(app);
  const before = await windowCount(app.display);
  const g = await geometry(app.display, win);
  await clickAt(app.display, g.x + 18, g.y + 10);
  await waitFor('the File menu to open', async () => (await windowCount(app.display)) > before, { timeoutMs: 5000 });
  return before;
}

// Opens File, goes down to "Open recent" (the third entry) and into its submenu, whose first
// enabled entry is then active. Gives the window count with only the File menu open.
export async function openRecentSubmenu(app) {
  const base = await openFileMenu(app);
  const withFile = await windowCount(app.display);
  await keys(app.display, 'Down', 'Down', 'Down', 'Right');
  await waitFor('the "Open recent" submenu to open', async () => (await windowCount(app.display)) > withFile, {
    timeoutMs: 5000,
  });
  return { base, withFile };
}

// File's last entries, counted from the end: Up from the freshly opened menu goes to the last
// one, and the keys skip the separators.
const FILE_FROM_END = { quit: 1, preferences: 2, bank_sheet: 3, restore_points: 4, backup: 5 };

// Opens File with a click and chooses the entry `FILE_FROM_END[id]` with the keys.
export async function chooseFile(app, id) {
  if (!(id in FILE_FROM_END)) throw new Error(`no File entry "${id}" to choose`);
  const base = await openFileMenu(app);
  await keys(app.display, ...Array(FILE_FROM_END[id]).fill('Up'), 'Return');
  await closeMenus(app, base);
}

// Help's entries after File and View; the separator before "About" is skipped by the keys.
const HELP = { disclaimer: 1, licences: 2, about: 3 };

// Opens File with a click, walks to Help with the keys (Qt then marks its first entry) and
// chooses the entry `HELP[id]`.
export async function chooseHelp(app, id) {
  if (!(id in HELP)) throw new Error(`no Help entry "${id}" to choose`);
  const base = await openFileMenu(app);
  await keys(app.display, 'Right', 'Right', ...Array(HELP[id]).fill('Down'), 'Return');
  await closeMenus(app, base);
}

// Waits for the menus to close after a choice, and closes what is still open with Escape.
export async function closeMenus(app, base) {
  try {
    await waitFor('the menus to close', async () => (await windowCount(app.display)) <= base, { timeoutMs: 1000 });
    return;
  } catch {
    // still open: close them
  }
  for (let i = 0; i < 3; i++) {
    if ((await windowCount(app.display)) <= base) return;
    await keys(app.display, 'Escape');
  }
  await waitFor('the menus to close', async () => (await windowCount(app.display)) <= base, { timeoutMs: 5000 });
}

export { windowCount };
