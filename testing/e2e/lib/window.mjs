// What the scenarios do with the main window again and again: the status line, the header's
// connection, the rows, real drags, and what the instrument and tags.json hold.

import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { invoke } from './probe.mjs';
import { waitFor } from './processes.mjs';
import { closeMenus, focusMain, openRecentSubmenu } from './menu.mjs';
import { panelEdit } from './services.mjs';
import { geometry, keys, xdo } from './x11.mjs';

export const statusText = (app) => app.page.locator('#status-text').innerText();
export const connectionText = (app) => app.page.locator('#connection').innerText();
// Slots read, from the bank tabs' counts (the table renders only the rows in view).
export const readRows = async (app) =>
  (await app.page.locator('#synth-pane .tab .count').allInnerTexts()).reduce((n, text) => n + (Number(text) || 0), 0);

// The rows a table shows, whether or not they are scrolled into the page.
export async function shownRows(app, table = 'synth-rows') {
  const grid = app.page.locator(`#${table} table`);
  if ((await grid.count()) === 0) return 0;
  return Number(await grid.getAttribute('aria-rowcount')) - 1;
}

// Runs in the page: scrolls the table `id` from the top, half a view at a time, since it renders
// only the rows in view. With `wanted` it stops at that row, scrolled into view (true), or false
// when there is none; otherwise it gives every row in display order as { key, selected, name },
// `name` the name's own text without its tag chips and badge (an unread slot shows a dash), and
// scrolls back to the top.
async function walkRows([id, wanted]) {
  const area = document.getElementById(id);
  const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  const rows = new Map();
  area.scrollTop = 0;
  await frame();
  for (;;) {
    for (const tr of area.querySelectorAll('tbody tr[data-key]')) {
      if (wanted !== null) {
        if (tr.dataset.key !== wanted) continue;
        tr.scrollIntoView({ block: 'center' });
        await frame();
        return true;
      }
      const td = tr.querySelector('td.name');
      const name = (td.querySelector('.text') ?? td).textContent.trim();
      rows.set(Number(tr.getAttribute('aria-rowindex')), { key: tr.dataset.key, selected: tr.classList.contains('selected'), name });
    }
    const before = area.scrollTop;
    area.scrollTop += Math.max(1, area.clientHeight / 2);
    await frame();
    if (area.scrollTop === before) break;
  }
  if (wanted !== null) return false;
  area.scrollTop = 0;
  await frame();
  return [...rows.entries()].sort((a, b) => a[0] - b[0]).map(([, row]) => row);
}

// Every row of `table` in display order as { key, selected, name }, whether or not it is in view.
export const everyRow = (app, table = 'synth-rows') => app.page.evaluate(walkRows, [table, null]);

// Scrolls `table` until the row of `key` is rendered and in view; the row's locator.
export async function showRow(app, key, table = 'synth-rows') {
  if (!(await app.page.evaluate(walkRows, [table, key]))) throw new Error(`no row ${key} in #${table}`);
  return app.page.locator(`#${table} tbody tr[data-key="${key}"]`);
}

// The name cell of the row of `key`.
export const nameCell = (app, key, table = 'synth-rows') => app.page.locator(`#${table} tbody tr[data-key="${key}"] td.name`);
// A click at the start of the name cell, clear of tag chips and badges, once the row is in view.
export async function pick(app, key, modifiers = [], table = 'synth-rows') {
  await showRow(app, key, table);
  await nameCell(app, key, table).click({ position: { x: 4, y: 6 }, modifiers });
}
// The name a name cell shows, without its tag chips and duplicates badge.
export const nameShown = (cell) => cell.locator('.text').evaluate((text) => text.textContent.trim());

export async function waitStatus(app, what, expected, timeoutMs = 20000) {
  const matches = (text) => (expected instanceof RegExp ? expected.test(text) : text === expected);
  try {
    return await waitFor(what, async () => (matches(await statusText(app).catch(() => '')) ? true : undefined), {
      timeoutMs,
      intervalMs: 20,
    });
  } catch (error) {
    error.message += ` (the status line reads "${await statusText(app).catch(() => '?')}", the header "${await connectionText(app).catch(() => '?')}")`;
    throw error;
  }
}

const NO_ANSWER = 'The ports opened, but no Prophet 12 answered.';

// `simulator`: the suite's simulator; what it received is part of the failure, so that a lost
// message can be told from one that was never answered.
// The JACK dummy server can drop a MIDI event under load (an xrun), and a connect makes one
// device inquiry: when it went unanswered, Connect is pressed once more, as a user would; a
// second silence fails.
export async function waitConnected(app, simulator, { timeoutMs = 10000 } = {}) {
  let retried = false;
  try {
    await waitFor(
      'the header to show the connection',
      async () => {
        if ((await connectionText(app)).startsWith('● ')) return true;
        if (!retried && (await statusText(app).catch(() => '')).startsWith(NO_ANSWER)) {
          retried = true;
          const received = simulator ? await panelEdit(simulator, 'received').catch((e) => `? (${e.message})`) : '?';
          console.error(`the device inquiry went unanswered (the simulator: ${received}); pressing Connect again`);
          await app.page.locator('#connect').click({ timeout: 3000 }).catch(() => {});
        }
        return undefined;
      },
      { timeoutMs },
    );
  } catch (error) {
    const options = async (id) => (await app.page.locator(`${id} option`).allInnerTexts().catch(() => [])).join(' | ');
    const received = simulator ? await panelEdit(simulator, 'received').catch((e) => `? (${e.message})`) : '?';
    error.message += ` (the status line reads "${await statusText(app).catch(() => '?')}"; in: ${await options('#port-in')}; out: ${await options('#port-out')}; the simulator: ${received})`;
    throw error;
  }
}

export async function readBank(app, simulator, bank = 'U1') {
  await waitConnected(app, simulator);
  if (bank !== 'U1') await app.page.locator(`#synth-pane .tab[data-bank="${bank}"]`).click();
  await app.page.locator('#read-bank').click();
  await waitStatus(app, `the read of ${bank} to end`, `Read bank ${bank}.`);
}

// The page's point as a screen point: the web view fills the window below the menu bar.
export async function screenPoint(app, win, locator) {
  const g = await geometry(app.display, win);
  const inner = await app.page.evaluate(() => ({ w: window.innerWidth, h: window.innerHeight }));
  const box = await locator.boundingBox();
  if (!box) throw new Error('the element is not shown');
  return { x: g.x + (g.width - inner.w) + box.x + box.width / 2, y: g.y + (g.height - inner.h) + box.y + box.height / 2 };
}

// The X pointer onto the middle of `locator`, in one motion.
export async function pointAt(app, win, locator) {
  const p = await screenPoint(app, win, locator);
  await xdo(app.display, 'mousemove', String(Math.round(p.x)), String(Math.round(p.y)));
}

// A real X click on the middle of `locator`: `button` 1 (left) or 3 (right), with `modifier`
// ("shift", "ctrl") held if given.
export async function clickOn(app, win, locator, { button = 1, modifier = null } = {}) {
  const p = await screenPoint(app, win, locator);
  const click = ['click', String(button)];
  await xdo(app.display, 'mousemove', String(Math.round(p.x)), String(Math.round(p.y)), ...(modifier ? ['keydown', modifier, ...click, 'keyup', modifier] : click));
}

// The start of a real X drag from `locator`: press, then a few small steps, after which the
// engine drags; the button stays down.
export async function pressToDrag(app, win, locator) {
  const a = await screenPoint(app, win, locator);
  await xdo(app.display, 'mousemove', String(Math.round(a.x)), String(Math.round(a.y)), 'mousedown', '1');
  for (let i = 1; i <= 4; i++) {
    await xdo(app.display, 'mousemove', String(Math.round(a.x + 4 * i)), String(Math.round(a.y + 2 * i)));
    await sleep(40);
  }
}

// A real X drag: its start, then ONE motion onto the target, and the release there.
export async function realDrag(app, win, from, to) {
  await pressToDrag(app, win, from);
  await pointAt(app, win, to);
  await sleep(150);
  await xdo(app.display, 'mouseup', '1');
}

// The synth row of `from` dragged onto that of `to`, and the Rearrange dialog it opens. Gives
// the main window.
export async function dragToRearrange(app, from, to) {
  const win = await focusMain(app);
  await realDrag(app, win, nameCell(app, from), nameCell(app, to));
  await app.page.locator('#rearrange-dialog').waitFor({ timeout: 8000 });
  return win;
}

// The list's first `n` entries selected and the Write dialog opened for them.
export async function openWriteDialog(app, n) {
  const entries = app.page.locator('#file-rows tbody tr td.name');
  await entries.first().click();
  await entries.nth(n - 1).click({ modifiers: ['Shift'] });
  await app.page.getByRole('button', { name: 'Write to synth…' }).click();
  await app.page.locator('#write-dialog').waitFor({ timeout: 5000 });
}

// In the Write dialog: consecutive slots from `slot` ("U2:10") on.
export async function chooseWriteStart(app, slot) {
  await app.page.locator('#write-start').check();
  await app.page.locator('#write-bank').selectOption(slot.slice(0, 2));
  await app.page.locator('#write-program').fill(String(Number(slot.slice(3))));
}

// `n` slots of `bank` from program `first` on: slotsFrom('U2', 9, 3) is U2:09, U2:10, U2:11.
export const slotsFrom = (bank, first, n) => Array.from({ length: n }, (_, k) => `${bank}:${String(first + k).padStart(2, '0')}`);

// What the instrument holds now, through the native command alone (the UI's table is untouched).
export async function slotsNow(app, labels) {
  const read = await invoke(app.page, 'read_programs', { selection: labels.join(',') });
  if (!read.ok) throw new Error(`read_programs failed: ${read.json}`);
  return new Map(read.value.patches.map((row) => [row.location, row]));
}

// The entries of tags.json by fingerprint ({} before the first save).
export function readTags(user) {
  const path = join(user.settingsDir, 'tags.json');
  if (!existsSync(path)) return {};
  return JSON.parse(readFileSync(path, 'utf8')).patches;
}

// The 1024 program bytes the simulator holds in a slot, as hex.
export const dumpHex = async (simulator, slot) => (await panelEdit(simulator, `dump ${slot}`)).split(' ')[2];
// The slots one at a time: the simulator answers in turn, and each answer is read from its output.
export async function dumpsHex(simulator, slots) {
  const out = [];
  for (const slot of slots) out.push(await dumpHex(simulator, slot));
  return out;
}
// The 1024 bytes of a slot through a digest, to keep a failure readable.
export const digest = (hex) => createHash('sha256').update(hex).digest('hex').slice(0, 16);
export const contentsOf = async (simulator, slots) => (await dumpsHex(simulator, slots)).map(digest);

// Where the two layers' names lie in the 1024 program bytes.
export const NAME_A = 402;
export const NAME_B = 914;

// The Layer A name of a program given as hex, as the instrument holds it.
export const layerAName = (hex) => Buffer.from(hex, 'hex').subarray(NAME_A, NAME_A + 20).toString('latin1').trimEnd();

// 1024 program bytes that differ for every seed, with the two names space-padded in place.
export function programBytes(seed, name, layerB) {
  const bytes = new Uint8Array(1024);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13 + seed * 29 + (i >> 5)) & 0xff;
  const put = (at, text) => {
    for (let i = 0; i < 20; i++) bytes[at + i] = i < text.length ? text.charCodeAt(i) : 0x20;
  };
  put(NAME_A, name);
  put(NAME_B, layerB);
  return bytes;
}

// 64-bit FNV-1a over the program without its Layer A name: the key of tags.json.
export function fingerprint(bytes) {
  let h = 0xcbf29ce484222325n;
  for (let i = 0; i < bytes.length; i++) {
    if (i === NAME_A) i += 20;
    h ^= BigInt(bytes[i]);
    h = (h * 0x100000001b3n) & 0xffffffffffffffffn;
  }
  return h.toString(16).padStart(16, '0');
}

// 7-bit packing as the instrument sends it: a byte of high bits before every seven bytes.
export function pack7(bytes) {
  const out = [];
  for (let g = 0; g < bytes.length; g += 7) {
    const group = bytes.slice(g, g + 7);
    out.push(group.reduce((high, b, i) => high | ((b >> 7) << i), 0), ...group.map((b) => b & 0x7f));
  }
  return out;
}

// A program dump for bank 0-7 (U1..F4) and program 0-98, or an edit-buffer dump, of `hex`.
export const programDump = (bank, program, hex) => [0xf0, 0x01, 0x2a, 0x02, bank, program, ...pack7([...Buffer.from(hex, 'hex')]), 0xf7];
export const editBufferDump = (hex) => [0xf0, 0x01, 0x2a, 0x03, ...pack7([...Buffer.from(hex, 'hex')]), 0xf7];
const BANKS = ['U1', 'U2', 'U3', 'U4', 'F1', 'F2', 'F3', 'F4'];
export const slotDump = (label, hex) => programDump(BANKS.indexOf(label.slice(0, 2)), Number(label.slice(3)) - 1, hex);

// Opens the list through File > Open recent, its first entry, and waits for its `entries` rows.
export async function openRecentList(app, entries) {
  const { base } = await openRecentSubmenu(app);
  await keys(app.display, 'Return');
  await closeMenus(app, base);
  await waitFor(`the ${entries} list entries`, async () => ((await shownRows(app, 'file-rows')) === entries ? true : undefined), {
    timeoutMs: 10000,
  });
}
