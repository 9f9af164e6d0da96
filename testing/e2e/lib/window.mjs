// What the scenarios read off the main window again and again: the status line, the header's
// connection and the rows read.

import { waitFor } from './processes.mjs';
import { panelEdit } from './services.mjs';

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

// Scrolls `table` until the row of `key` is rendered and in view; the row's locator.
export async function showRow(app, key, table = 'synth-rows') {
  const found = await app.page.evaluate(
    async ([id, wanted]) => {
      const area = document.getElementById(id);
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      area.scrollTop = 0;
      await frame();
      for (;;) {
        const row = area.querySelector(`tbody tr[data-key="${CSS.escape(wanted)}"]`);
        if (row) {
          row.scrollIntoView({ block: 'center' });
          await frame();
          return true;
        }
        const before = area.scrollTop;
        area.scrollTop += Math.max(1, area.clientHeight / 2);
        await frame();
        if (area.scrollTop === before) return false;
      }
    },
    [table, key],
  );
  if (!found) throw new Error(`no row ${key} in #${table}`);
  return app.page.locator(`#${table} tbody tr[data-key="${key}"]`);
}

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

// `simulator`: the suite's simulator; what it received is part of the failure, so that a lost
// message can be told from one that was never answered.
export async function waitConnected(app, simulator, { timeoutMs = 10000 } = {}) {
  try {
    await waitFor('the header to show the connection', async () => ((await connectionText(app)).startsWith('● ') ? true : undefined), {
      timeoutMs,
    });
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
