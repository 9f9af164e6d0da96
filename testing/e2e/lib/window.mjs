// What the scenarios read off the main window again and again: the status line, the header's
// connection and the rows read.

import { waitFor } from './processes.mjs';
import { panelEdit } from './services.mjs';

export const statusText = (app) => app.page.locator('#status-text').innerText();
export const connectionText = (app) => app.page.locator('#connection').innerText();
export const readRows = (app) => app.page.locator('#synth-rows tbody tr[data-read="true"]').count();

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
