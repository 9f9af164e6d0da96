// The window's shell: Help with and without the guide, Quit through the close guard, the
// content security policy, the opener's URL check, reveal, the page's navigations and new windows.

import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite, requiredPath } from '../lib/suite.mjs';
import { waitFor } from '../lib/processes.mjs';
import { invoke, service, probeLog } from '../lib/probe.mjs';
import { openerCalls } from '../lib/services.mjs';
import { keys, visibleWindows, geometry, mouseTo, xdo } from '../lib/x11.mjs';
import { focusMain } from '../lib/menu.mjs';

const suite = useSuite({ simulator: false });

const asPath = (arg) => (arg.startsWith('file:') ? fileURLToPath(arg) : arg);

// Addresses that neither the opener nor a navigation of the page may take: a local file, the
// scheme in capitals, a leading space, another scheme, script.
const FOREIGN_URLS = ['file:///etc/passwd', 'HTTPS://example.com/', ' https://example.com/', 'javascript:alert(1)', 'ftp://example.com/'];

suite.scenario('F1 opens the user guide beside the program with the system opener', async ({ start }) => {
  const guide = join(realpathSync(dirname(requiredPath('VELMAR_PROGRAM'))), 'resources', 'user-guide.pdf');
  assert.equal(existsSync(guide), true, `the build has no guide at ${guide}`);
  const app = await start();
  await focusMain(app);
  await keys(app.display, 'F1');
  const call = await waitFor('the opener to be called', () => openerCalls(app.user)[0]);
  assert.deepEqual(call.args.map(asPath), [guide]);
  const errors = (await probeLog(app.page)).filter((e) => e.kind === 'event' && e.name === 'app-error');
  assert.deepEqual(errors, []);
});

suite.scenario('F1 without the guide shows "The user guide is missing: " and its path', async ({ start, newUser }) => {
  const user = newUser();
  const folder = join(user.root, 'program');
  mkdirSync(folder);
  const program = join(folder, 'velmar-librarian');
  copyFileSync(requiredPath('VELMAR_PROGRAM'), program);
  const app = await start({ user, programPath: program });
  await focusMain(app);
  await keys(app.display, 'F1');
  const expected = `The user guide is missing: ${join(folder, 'resources', 'user-guide.pdf')}`;
  const status = app.page.locator('#status[data-kind="error"] #status-text');
  await status.filter({ hasText: 'The user guide is missing' }).waitFor({ timeout: 5000 });
  assert.equal(await status.textContent(), expected);
  const errors = (await probeLog(app.page)).filter((e) => e.kind === 'event' && e.name === 'app-error');
  assert.deepEqual(errors.map((e) => JSON.parse(e.payload)), [expected]);
  assert.deepEqual(openerCalls(user), []);
});

suite.scenario('Ctrl+Q asks the page, which lets the window close, and the program ends with 0', async ({ start }) => {
  const app = await start();
  const win = await focusMain(app);
  // While the page is busy it cannot answer the close request: the window must wait for it.
  const busyMs = 2000;
  await app.page.evaluate((ms) => {
    setTimeout(() => {
      const end = performance.now() + ms;
      while (performance.now() < end) {
        // the page's one thread is held
      }
    }, 0);
  }, busyMs);
  const pressed = Date.now();
  await keys(app.display, 'ctrl+q');
  await sleep(busyMs / 2);
  assert.equal(app.child.exited, false, 'the program ended without asking the page');
  assert.deepEqual(await visibleWindows(app.display, '^Velmar Librarian$'), [win]);
  assert.deepEqual(await app.waitExit(busyMs + 10000), { code: 0, signal: null });
  assert.ok(Date.now() - pressed >= busyMs * 0.9, 'the window closed before the page could answer');
  assert.equal(app.streamed.some((e) => e.kind === 'event' && e.name === 'menu'), false, 'Quit is no menu event for the page');
});

suite.scenario('Ctrl+wheel and Ctrl with +, - and 0 zoom one step each, through the zoom command only', async ({ start }) => {
  const app = await start();
  const win = await focusMain(app);
  const g = await geometry(app.display, win);
  const settingsEvents = async (seq) =>
    (await probeLog(app.page)).filter((e) => e.kind === 'event' && e.name === 'settings' && e.seq > seq).map((e) => JSON.parse(e.payload));
  const lastSeq = async () => (await probeLog(app.page)).at(-1)?.seq ?? -1;
  const ratio = () => app.page.evaluate(() => window.devicePixelRatio);
  // One input, then exactly one settings event whose zoom the view shows.
  const step = async (what, input) => {
    const seq = await lastSeq();
    await input();
    const [first] = await waitFor(`the settings event of ${what}`, async () => {
      const seen = await settingsEvents(seq);
      return seen.length ? seen : undefined;
    });
    await waitFor(`the view to show the zoom of ${what}`, async () => Math.abs((await ratio()) - first.zoom) < 1e-6, { timeoutMs: 3000 });
    await invoke(app.page, 'ctrl_held'); // anything still under way has arrived by now
    assert.equal((await settingsEvents(seq)).length, 1, `${what} zoomed more than once`);
    // The view holds its factor in single precision.
    const shown = await ratio();
    assert.ok(Math.abs(shown - first.zoom) < 1e-6, `${what}: the view shows ${shown}, the settings ${first.zoom}`);
    return first.zoom;
  };
  await mouseTo(app.display, g.x + g.width / 2, g.y + g.height / 2);
  const wheelIn = await step('Ctrl+wheel up', () => xdo(app.display, 'keydown', 'ctrl', 'click', '4', 'keyup', 'ctrl'));
  assert.ok(wheelIn > 1, `zoom ${wheelIn}`);
  assert.equal(await step('Ctrl+-', () => keys(app.display, 'ctrl+minus')), 1);
  assert.equal(await step('Ctrl+wheel down', () => xdo(app.display, 'keydown', 'ctrl', 'click', '5', 'keyup', 'ctrl')) < 1, true);
  assert.equal(await step('Ctrl+0', () => keys(app.display, 'ctrl+0')), 1);
  assert.equal(await step('Ctrl++', () => keys(app.display, 'ctrl+plus')), wheelIn);
  assert.equal((await invoke(app.page, 'get_settings')).value.zoom, wheelIn);
});

suite.scenario('the page policy blocks inline and foreign scripts and allows style attributes', async ({ start }) => {
  const app = await start();
  const outcome = await app.page.evaluate(
    () =>
      new Promise((resolve) => {
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) =>
          violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }),
        );
        const inline = document.createElement('script');
        inline.textContent = 'window.__e2eInlineRan = true;';
        document.body.appendChild(inline);
        const foreign = document.createElement('script');
        foreign.src = 'https://example.com/e2e.js';
        document.body.appendChild(foreign);
        const box = document.createElement('div');
        box.setAttribute('style', 'width: 123px; height: 7px; position: absolute');
        box.setAttribute('onclick', 'window.__e2eHandlerRan = true;');
        box.id = 'e2e-box';
        document.body.appendChild(box);
        const sheet = document.createElement('style');
        sheet.textContent = '#e2e-box { min-height: 9px }';
        document.head.appendChild(sheet);
        box.click();
        const finish = () =>
          resolve({
            inlineRan: window.__e2eInlineRan === true,
            handlerRan: window.__e2eHandlerRan === true,
            width: getComputedStyle(box).width,
            minHeight: getComputedStyle(box).minHeight,
            violations,
          });
        const started = performance.now();
        const poll = () => (violations.length >= 3 || performance.now() - started > 3000 ? finish() : setTimeout(poll, 20));
        poll();
      }),
  );
  assert.equal(outcome.inlineRan, false, 'an inline script ran');
  assert.equal(outcome.handlerRan, false, 'an inline event handler ran');
  assert.equal(outcome.width, '123px', 'the style attribute was not applied');
  assert.equal(outcome.minHeight, '9px', 'the style element was not applied');
  const blocked = outcome.violations.map((v) => v.blocked).sort();
  assert.deepEqual(blocked, ['https://example.com/e2e.js', 'inline', 'inline']);
  assert.ok(outcome.violations.every((v) => v.directive.startsWith('script-src')), JSON.stringify(outcome.violations));
});

suite.scenario('the opener takes web and mail links and refuses file: and everything else', async ({ start }) => {
  const app = await start();
  const allowed = ['https://example.com/e2e?x=1&y=2', 'http://example.com/', 'mailto:someone@example.com', 'tel:+441234567'];
  const refused = [...FOREIGN_URLS, ''];
  for (const url of refused) {
    const answer = await service(app.page, 'opener', 'open_url', { url });
    assert.equal(answer.ok, false, `${JSON.stringify(url)} was opened`);
    assert.equal(typeof answer.value, 'string');
  }
  for (const url of allowed) {
    const answer = await service(app.page, 'opener', 'open_url', { url });
    assert.deepEqual({ ok: answer.ok, value: answer.value }, { ok: true, value: null }, url);
  }
  const calls = await waitFor('the opener calls', () => {
    const seen = openerCalls(app.user);
    return seen.length >= allowed.length ? seen : undefined;
  });
  // Only the allowed ones reached the system, each exactly as given.
  assert.deepEqual(calls.map((c) => c.args.at(-1)).sort(), [...allowed].sort());
  const other = await service(app.page, 'opener', 'launch', { url: allowed[0] });
  assert.equal(other.ok, false, 'an unknown operation of the opener answered');
  const unknown = await service(app.page, 'filesystem', 'read', { path: '/etc/passwd' });
  assert.equal(unknown.ok, false, 'an unknown service answered');
});

// A navigation that commits replaces the page's window, and the mark with it.
async function stillOnPage(app, what) {
  const navigated = app.page.waitForEvent('framenavigated', { timeout: 700 }).then(
    (frame) => frame.url(),
    () => null,
  );
  await invoke(app.page, 'ctrl_held'); // the bridge still answers this page
  assert.equal(await navigated, null, `${what}: the main frame navigated`);
  const state = await app.page.evaluate(() => ({ url: location.href, mark: window.__e2eMark, app: !!document.querySelector('#app #status') }));
  assert.deepEqual(state, { url: 'velmar://app/index.html', mark: 42, app: true }, what);
}

suite.scenario('the main frame stays on the program page: every other navigation, about: included, is refused', async ({ start }) => {
  const app = await start();
  await app.page.evaluate(() => {
    window.__e2eMark = 42;
  });
  const targets = [
    'about:blank',
    'about:srcdoc',
    'about:blank#top',
    'https://example.com/',
    ...FOREIGN_URLS,
    'data:text/html,<p>elsewhere</p>',
    'velmar://other/index.html',
  ];
  for (const target of targets) {
    await app.page.evaluate((url) => {
      location.href = url;
    }, target);
    await stillOnPage(app, `location.href = ${JSON.stringify(target)}`);
  }
  // The other ways a page leaves itself: a clicked link, window.open into itself, a form.
  const ways = {
    'a clicked link to about:blank': () => {
      const a = document.createElement('a');
      a.id = 'e2e-link';
      a.href = 'about:blank';
      a.textContent = 'away';
      a.setAttribute('style', 'position: fixed; top: 0; left: 0; z-index: 2147483647');
      document.body.append(a);
    },
    'window.open(about:srcdoc, _self)': () => window.open('about:srcdoc', '_self'),
    'window.open(https:, _top)': () => window.open('https://example.com/', '_top'),
    'a form sent to about:blank': () => {
      const form = document.createElement('form');
      form.action = 'about:blank';
      document.body.append(form);
      form.submit();
    },
  };
  for (const [what, way] of Object.entries(ways)) {
    await app.page.evaluate(way);
    if (what.startsWith('a clicked link')) await app.page.locator('#e2e-link').click();
    await stillOnPage(app, what);
  }
  assert.deepEqual(app.pageErrors, []);
});

suite.scenario('reveal opens the folder that holds the item, never the item; a relative path or one through a file is refused', async ({ start }) => {
  const app = await start();
  const folder = join(app.user.documents, 'Prophet 12 Backups');
  mkdirSync(folder, { recursive: true });
  const ordinary = join(folder, 'before-write-20250101-120000.syx');
  writeFileSync(ordinary, '');
  const evil = join(app.user.home, 'evil.sh');
  writeFileSync(evil, '#!/bin/sh\n', { mode: 0o755 });
  const cases = [
    { path: ordinary, opens: folder },
    { path: `${evil}/x`, refused: `Not allowed to reveal ${evil}/x: ${evil} is not a folder` },
    { path: '/dev/null/x', refused: 'Not allowed to reveal /dev/null/x: /dev/null is not a folder' },
    { path: `${evil}/`, opens: app.user.home },
    { path: `${app.user.home}/doc.pdf/.`, opens: app.user.home },
    { path: `${folder}/../x/../doc.pdf`, opens: app.user.documents },
    { path: `${folder}/gone/deeper/x.syx`, opens: folder },
    { path: 'evil.sh', refused: 'Not allowed to reveal the relative path evil.sh' },
  ];
  let calls = 0;
  for (const c of cases) {
    const answer = await service(app.page, 'opener', 'reveal', { path: c.path });
    if (c.refused) {
      assert.deepEqual({ ok: answer.ok, value: answer.value }, { ok: false, value: c.refused }, c.path);
      continue;
    }
    assert.deepEqual({ ok: answer.ok, value: answer.value }, { ok: true, value: null }, c.path);
    const call = await waitFor(`the opener call for ${c.path}`, () => openerCalls(app.user)[calls]);
    calls++;
    assert.deepEqual(call.args.map(asPath), [c.opens], c.path);
  }
  await invoke(app.page, 'ctrl_held');
  assert.equal(openerCalls(app.user).length, calls, 'a refused path reached the opener');
});

// With a DevTools client watching for new targets the engine holds the page until that client
// lets a new window run: a window that is declined and dropped at once left the page stuck.
suite.scenario('window.open from a page script opens no window; the bridge still answers and Ctrl+Q quits', async ({ start }) => {
  const app = await start();
  await focusMain(app);
  const mapped = await visibleWindows(app.display, '');
  const within = (ms, promise) => Promise.race([promise, sleep(ms).then(() => 'no answer')]);
  const opened = await within(
    5000,
    app.page.evaluate(() => String(window.open('about:blank'))).catch((error) => `failed: ${error}`),
  );
  assert.equal(opened, '[object Window]', 'window.open did not return');
  const answer = await within(5000, invoke(app.page, 'ctrl_held'));
  assert.equal(answer.ok, true, `the bridge: ${JSON.stringify(answer)}`);
  assert.deepEqual(await visibleWindows(app.display, ''), mapped, 'a window appeared');
  // The page asked for stays unseen and goes: only the program's own page is left.
  await waitFor('the new page to go', () => {
    const pages = app.browser.contexts().flatMap((context) => context.pages());
    return pages.length === 1 && pages[0] === app.page ? true : undefined;
  }, { timeoutMs: 5000 });
  await focusMain(app);
  await keys(app.display, 'ctrl+q');
  assert.deepEqual(await app.waitExit(5000), { code: 0, signal: null });
});
