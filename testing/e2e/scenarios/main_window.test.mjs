// The main window against the simulator: the first-start form, connecting, the header and
// status texts, reading with progress and Cancel, losing and finding the instrument again,
// and the zoom message.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite } from '../lib/suite.mjs';
import { waitFor } from '../lib/processes.mjs';
import { invoke, probeLog } from '../lib/probe.mjs';
import { keys, geometry, mouseTo, xdo } from '../lib/x11.mjs';
import { focusMain } from '../lib/menu.mjs';
import { connectionText, readRows, statusText, waitConnected, waitStatus } from '../lib/window.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };
const LOST = 'The Prophet 12 is no longer there (unplugged or switched off). It connects again when it comes back.';

const rowCount = readRows;

suite.scenario('first start: the form stays until agreed, then the simulator is connected; a restart shows no form', async ({ start, newUser }) => {
  const user = newUser();
  const app = await start({ user });
  const dialog = app.page.getByRole('dialog');
  await dialog.waitFor({ timeout: 5000 });
  const agree = dialog.getByRole('button', { name: 'I agree' });
  assert.equal(await agree.isDisabled(), true, '"I agree" is disabled until the box is ticked');
  assert.equal(await connectionText(app), '○ Not connected');

  // Real keys: Escape and menu accelerators leave the form where it is and open nothing.
  await focusMain(app);
  await keys(app.display, 'Escape', 'ctrl+comma', 'ctrl+shift+a');
  await invoke(app.page, 'ctrl_held');
  assert.equal(await dialog.count(), 1);
  assert.equal(await app.page.locator('.window').getAttribute('data-dialog'), '');
  // A click on the dimmed area beside the box, then Tab and Enter: still the form, and the
  // header behind it is out of reach.
  await app.page.mouse.click(8, 400);
  await keys(app.display, 'Tab', 'Return');
  await invoke(app.page, 'ctrl_held');
  assert.equal(await dialog.count(), 1);
  assert.equal(await agree.isDisabled(), true);
  assert.equal(await app.page.evaluate(() => document.activeElement?.closest('header') ?? null), null);
  assert.equal(app.child.exited, false);
  // Neither the port watch nor a connection while the form is shown.
  await sleep(2500);
  const calls = (await probeLog(app.page)).filter((e) => e.kind === 'call').map((e) => e.args[0]);
  assert.equal(calls.includes('connect'), false);

  await dialog.getByRole('checkbox').check();
  await agree.click();
  await waitConnected(app, suite.simulator);
  await dialog.waitFor({ state: 'detached', timeout: 5000 });
  // The window is 1280 px wide: the narrow form of the status text.
  assert.match(await connectionText(app), /^● Connected\u00a0·\u00a0OS \S+$/);
  assert.equal(await statusText(app), 'Connected to the Prophet 12.');
  assert.match(await app.page.locator('#port-in option:checked').innerText(), /prophet 12/i);
  assert.match(await app.page.locator('#port-out option:checked').innerText(), /prophet 12/i);
  assert.equal(await app.page.locator('#connect').count(), 0);
  assert.equal(await app.page.locator('#disconnect').isEnabled(), true);
  assert.equal(JSON.parse(readFileSync(app.user.settingsPath, 'utf8')).disclaimer_accepted, 4);
  await app.stop();

  const again = await start({ user });
  await waitConnected(again, suite.simulator);
  assert.equal(await again.page.getByRole('dialog').count(), 0);
  assert.equal(await statusText(again), 'Connected to the Prophet 12.');
});

suite.scenario('Read U1 shows each slot with its count, then "Read bank U1." and the 99 rows', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await waitConnected(app, suite.simulator);
  await app.page.locator('#read-bank').click();
  const seen = await app.page.evaluate(
    () =>
      new Promise((resolve) => {
        const texts = [];
        const look = () => {
          const count = document.querySelector('#status-count')?.textContent ?? '';
          const label = document.querySelector('#status-text')?.textContent ?? '';
          texts.push([count, label]);
          if (label === 'Read bank U1.') resolve(texts);
          else requestAnimationFrame(look);
        };
        look();
      }),
  );
  const during = seen.filter(([count]) => count !== '');
  assert.ok(during.length > 3, `progress was shown ${during.length} times`);
  for (const [count, label] of during) {
    const match = /^(\d+)\/99$/.exec(count);
    assert.ok(match, count);
    assert.match(label, /^Reading U1:\d\d /);
  }
  assert.equal(await statusText(app), 'Read bank U1.');
  assert.equal(await app.page.locator('#status').getAttribute('data-kind'), 'info');
  assert.equal(await rowCount(app), 99);
  assert.equal(await app.page.locator('#read-bank').isEnabled(), true);
});

suite.scenario('Cancel during "Read all User banks" keeps the rows read so far', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await waitConnected(app, suite.simulator);
  await app.page.locator('#read-user-banks').click();
  await waitFor('a few slots read', async () => {
    const count = await app.page.locator('#status-count').innerText().catch(() => '');
    const done = Number(/^(\d+)\/396$/.exec(count)?.[1] ?? 0);
    return done >= 5 ? true : undefined;
  });
  const cancel = app.page.locator('#status-cancel');
  assert.equal(await cancel.getAttribute('title'), 'Stop reading. Programs read so far are kept.');
  await cancel.click();
  await waitStatus(app, 'the cancelled read', 'Reading cancelled.');
  const rows = await rowCount(app);
  assert.ok(rows >= 5 && rows < 396, `${rows} rows kept`);
});

suite.scenario('Ctrl+= shows "Zoom 110%" after one step; one Ctrl+wheel notch down shows "Zoom 100%"', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await waitConnected(app, suite.simulator);
  const win = await focusMain(app);
  await keys(app.display, 'ctrl+equal');
  await waitStatus(app, 'the zoom message', 'Zoom 110%');
  assert.equal((await invoke(app.page, 'get_settings')).value.zoom, 1.1);
  const g = await geometry(app.display, win);
  await mouseTo(app.display, g.x + g.width / 2, g.y + g.height / 2);
  await xdo(app.display, 'keydown', 'ctrl', 'click', '5', 'keyup', 'ctrl');
  await waitStatus(app, 'the zoom message of the wheel', 'Zoom 100%');
  assert.equal((await invoke(app.page, 'get_settings')).value.zoom, 1);
});

// Last in this file: it ends and restarts the suite's simulator.
suite.scenario('the instrument goes and comes back; after Disconnect it stays disconnected', async ({ start }) => {
  const app = await start({ settings: ACCEPTED });
  await waitConnected(app, suite.simulator);
  await suite.simulator.stop(2000);
  const lostAt = Date.now();
  await waitStatus(app, 'the lost-instrument error', LOST, 6000);
  const lostAfter = Date.now() - lostAt;
  assert.ok(lostAfter < 4500, `noticed after ${lostAfter} ms`);
  assert.equal(await app.page.locator('#status').getAttribute('data-kind'), 'error');
  assert.equal(await connectionText(app), '○ Not connected');

  await suite.restartSimulator();
  await waitStatus(app, 'the automatic connection', 'The Prophet 12 is back; connected again.', 8000);
  await waitConnected(app, suite.simulator);

  await app.page.locator('#disconnect').click();
  await waitStatus(app, 'the disconnect', 'Disconnected.');
  await suite.simulator.stop(2000);
  await sleep(3000);
  await suite.restartSimulator();
  await sleep(5000);
  assert.equal(await connectionText(app), '○ Not connected');
  assert.equal(await statusText(app), 'Disconnected.');
  assert.equal(await app.page.locator('#connect').isEnabled(), true);
});
