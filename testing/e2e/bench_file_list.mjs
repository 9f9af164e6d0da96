// The File list in the real window with 5,000 entries, opened from a .syx through File > Open
// recent: the open to the rows shown, a keystroke in its search box, and a click on the Name
// header. Run by hand, not a test:
//   node bench_file_list.mjs <velmar-librarian> [opens, default 5] [keystrokes, default 40]

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeUser } from './lib/services.mjs';
import { median, withBenchServices, typingScript } from './lib/bench_env.mjs';
import { launch } from './lib/app.mjs';
import { waitFor } from './lib/processes.mjs';
import { keys } from './lib/x11.mjs';
import { closeMenus, openRecentSubmenu } from './lib/menu.mjs';

const [programPath] = process.argv.slice(2);
const opens = Number(process.argv[3] ?? 5);
const strokes = Number(process.argv[4] ?? 40);
if (!programPath) {
  console.error('usage: node bench_file_list.mjs <velmar-librarian> [opens] [keystrokes]');
  process.exit(2);
}

const ENTRIES = 5000;
const WORDS = ['Pad', 'Bass', 'Lead', 'Keys', 'Sweep', 'Warm', 'Dark', 'Bell', 'Brass', 'Strings'];

// 7-bit packing as the instrument sends it: a byte of high bits before every seven bytes.
function pack7(bytes) {
  const out = [];
  for (let g = 0; g < bytes.length; g += 7) {
    const group = bytes.slice(g, g + 7);
    out.push(group.reduce((high, b, i) => high | ((b >> 7) << i), 0), ...group.map((b) => b & 0x7f));
  }
  return out;
}

// 5,000 program dumps, 99 per bank cycling, each a different sound with a name of its own.
function listFile(path) {
  const chunks = [];
  for (let i = 0; i < ENTRIES; i++) {
    const program = new Array(1024).fill(0);
    program[0] = i & 0xff;
    program[1] = (i >> 8) & 0xff;
    const put = (offset, text) => {
      for (let k = 0; k < 20; k++) program[offset + k] = k < text.length ? text.charCodeAt(k) : 32;
    };
    put(402, `${WORDS[i % 10]} ${WORDS[(i * 7) % 10]} ${i}`);
    put(914, `${WORDS[(i * 3) % 10]} B`);
    const slot = i % 396;
    chunks.push(Buffer.from([0xf0, 0x01, 0x2a, 0x02, Math.floor(slot / 99), slot % 99, ...pack7(program), 0xf7]));
  }
  writeFileSync(path, Buffer.concat(chunks));
}

// Stamps every message the page receives over the bridge, so the open can be split into the
// native side (up to the answer) and the UI (the answer to the rows shown).
const WATCH = `(() => {
  const t = qt.webChannelTransport;
  if (!window.__benchWrapped) {
    const inner = t.onmessage;
    window.__benchBig = [];
    t.onmessage = (m) => {
      const text = typeof m.data === 'string' ? m.data : '';
      if (text.length > 100000) window.__benchBig.push(performance.now());
      inner(m);
    };
    window.__benchWrapped = true;
  }
  window.__benchBig.length = 0;
  window.__benchShown = new Promise((resolve) => {
    const poll = () => {
      const n = Number(document.querySelector('#file-rows table')?.getAttribute('aria-rowcount') ?? 1) - 1;
      // The same file opened again: wait for its answer, then for the rows.
      if (n === ${ENTRIES} && window.__benchBig.length > 0) {
        const shown = performance.now();
        requestAnimationFrame(() => resolve({ shown, painted: performance.now(), answer: window.__benchBig.at(-1) }));
      } else requestAnimationFrame(poll);
    };
    poll();
  });
})()`;

// Clicks the Name header n times (ascending, descending, list order, ...), each timed to the
// rows reordered and laid out, and to the next frame.
const SORT_IN_WINDOW = (n) => `(async () => {
  const button = document.querySelectorAll('#file-rows thead th')[2].querySelector('button');
  const out = [];
  for (let i = 0; i < ${n}; i++) {
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const t0 = performance.now();
    button.click();
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    void document.getElementById('file-rows').offsetHeight;
    const updated = performance.now();
    await new Promise((r) => requestAnimationFrame(() => r()));
    out.push({ updated: updated - t0, frame: performance.now() - t0, sort: document.getElementById('file-rows').dataset.sorted, first: document.querySelector('#file-rows tbody tr[data-key] td.name')?.innerText });
  }
  return out;
})()`;

const f2 = (x) => x.toFixed(2);

await withBenchServices('velmar-bench-file-list-', {}, async (env) => {
  const { suite, root } = env;
  const user = makeUser(join(root, 'user'));
  const listPath = join(user.home, 'five-thousand.syx');
  listFile(listPath);
  const app = (env.app = await launch(suite, user, {
    programPath,
    settings: { disclaimer_accepted: 4, recent_files: [listPath] },
  }));
  const page = app.page;
  await page.evaluate(() => (window.__velmarProbe.recording = false));

  const runs = [];
  for (let i = 0; i < opens; i++) {
    await page.evaluate(WATCH);
    const { base } = await openRecentSubmenu(app);
    const t0 = Date.now();
    await keys(app.display, 'Return');
    const seen = await page.evaluate(() => window.__benchShown);
    const wall = Date.now() - t0;
    await closeMenus(app, base);
    runs.push({ wall, ui: seen.shown - seen.answer, painted: seen.painted - seen.answer });
    await waitFor('the status line', async () => ((await page.locator('#status-text').innerText()).length > 0 ? true : undefined));
  }
  for (const [i, r] of runs.entries()) {
    console.log(`open ${i + 1}: key to ${ENTRIES} rows shown ${r.wall} ms; answer to rows shown ${f2(r.ui)} ms, to the next frame ${f2(r.painted)} ms`);
  }
  console.log(
    `open, median: key to rows ${median(runs.map((r) => r.wall))} ms; answer to rows ${f2(median(runs.map((r) => r.ui)))} ms, to the frame ${f2(median(runs.map((r) => r.painted)))} ms`,
  );
  console.log(`rendered rows in the page: ${await page.locator('#file-rows tbody tr[data-key]').count()}`);

  const texts = [];
  for (let i = 0; i < strokes; i++) texts.push(['p', 'pa', 'pad', 'pad s', 'pad', 'pa', 'bell 12', '#pad'][i % 8]);
  const typed = await page.evaluate(typingScript('file', texts));
  for (const kind of ['p', 'pad', 'pad s', 'bell 12']) {
    const of = typed.filter((_, i) => texts[i] === kind);
    console.log(
      `"${kind}" (${of[0].rows} rows shown, ${of.length} times): median to rows updated and laid out ${f2(median(of.map((r) => r.updated)))} ms, ` +
        `to the next frame ${f2(median(of.map((r) => r.frame)))} ms`,
    );
  }
  console.log(`all ${typed.length} keystrokes at ${ENTRIES} entries: median ${f2(median(typed.map((r) => r.updated)))} ms, worst ${f2(Math.max(...typed.map((r) => r.updated)))} ms`);

  const sorts = await page.evaluate(SORT_IN_WINDOW(15));
  for (const state of ['name:ascending', 'name:descending', '']) {
    const of = sorts.filter((s) => s.sort === state);
    console.log(
      `Name header to "${state || 'list order'}" (${of.length} times, first row "${of[0].first}"): median to rows updated and laid out ${f2(median(of.map((r) => r.updated)))} ms, ` +
        `to the next frame ${f2(median(of.map((r) => r.frame)))} ms`,
    );
  }
});
