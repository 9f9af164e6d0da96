// Real X input on the test display through xdotool: it goes through Qt (menus, accelerators,
// dialogs), which DevTools input never reaches.

import { runBounded, waitFor } from './processes.mjs';
import { baseEnv } from './services.mjs';

async function xdotool(display, args, { allowFail = false } = {}) {
  const result = await runBounded('xdotool', args, { env: { ...baseEnv(), DISPLAY: display }, timeoutS: 15 });
  if (result.code !== 0 && !allowFail) {
    throw new Error(`xdotool ${args.join(' ')} failed (${result.code}): ${result.stderr}`);
  }
  return result;
}

// The ids of the mapped windows whose name matches the regular expression `name`.
export async function visibleWindows(display, name = '') {
  const r = await xdotool(display, ['search', '--onlyvisible', '--name', name], { allowFail: true });
  return r.stdout.split('\n').filter((l) => /^\d+$/.test(l)).map(Number);
}

export async function mainWindow(display, title = '^Velmar Librarian$', timeoutMs = 15000) {
  return waitFor(
    `a window titled ${title}`,
    async () => {
      const ids = await visibleWindows(display, title);
      return ids.length > 0 ? ids[ids.length - 1] : undefined;
    },
    { timeoutMs, intervalMs: 100 },
  );
}

export async function geometry(display, win) {
  const r = await xdotool(display, ['getwindowgeometry', '--shell', String(win)]);
  const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)$`, 'm').exec(r.stdout)?.[1]);
  return { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
}

export async function focus(display, win) {
  await xdotool(display, ['windowfocus', '--sync', String(win)]);
}

// Keys as xdotool names them: "ctrl+q", "F1", "Down", "Return".
export async function keys(display, ...names) {
  await xdotool(display, ['key', '--delay', '40', ...names]);
}

export async function mouseTo(display, x, y) {
  await xdotool(display, ['mousemove', String(Math.round(x)), String(Math.round(y))]);
}

// A raw xdotool command chain, e.g. xdo(display, 'keydown', 'ctrl', 'click', '4', 'keyup', 'ctrl').
export async function xdo(display, ...args) {
  await xdotool(display, args);
}

export async function clickAt(display, x, y, button = 1) {
  await xdotool(display, ['mousemove', String(Math.round(x)), String(Math.round(y)), 'click', String(button)]);
}
