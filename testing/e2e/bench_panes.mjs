// The synth table in the real window: a keystroke in its search box with all 792 slots read,
// from the input event to the rows updated and laid out. Run by hand, not a test:
//   node bench_panes.mjs <velmar-librarian> <velmar-prophet-sim> [keystrokes, default 40]

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { makeTempDir, takeJackLock, startXvfb, startJack, startSimulator, makeUser, removeTree } from './lib/services.mjs';
import { launch } from './lib/app.mjs';
import { waitFor } from './lib/processes.mjs';

const [programPath, simPath] = process.argv.slice(2);
const strokes = Number(process.argv[4] ?? 40);
if (!programPath || !simPath) {
  console.error('usage: node bench_panes.mjs <velmar-librarian> <velmar-prophet-sim> [keystrokes]');
  process.exit(2);
}

// Types `texts` one after the other into the SynthPane search and times each keystroke: to the
// rows rebuilt (Svelte flushes in a microtask) and laid out, and to the next frame.
const TYPE_IN_WINDOW = (texts) => `(async () => {
  const input = document.getElementById('synth-search');
  const out = [];
  for (const text of ${JSON.stringify(texts)}) {
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const t0 = performance.now();
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    void document.getElementById('synth-rows').offsetHeight;
    const updated = performance.now();
    await new Promise((r) => requestAnimationFrame(() => r()));
    out.push({ updated: updated - t0, frame: performance.now() - t0, rows: document.querySelectorAll('#synth-rows tbody tr').length });
  }
  return out;
})()`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const f2 = (x) => x.toFixed(2);

const root = makeTempDir('velmar-bench-panes-');
const logDir = join(root, 'logs');
const runtimeDir = join(root, 'runtime');
mkdirSync(logDir);
mkdirSync(runtimeDir, { mode: 0o700 });
const lock = await takeJackLock(logDir);
const started = [];
let app;
try {
  const x = await startXvfb(logDir);
  started.push(x.child);
  const jack = await startJack(logDir, 'velmar-e2e', { period: 64 });
  started.push(jack.child);
  const sim = await startSimulator(simPath, jack.name, logDir);
  started.push(sim.child);
  const suite = { root, display: x.display, jackName: jack.name, runtimeDir };
  app = await launch(suite, makeUser(join(root, 'user')), { programPath, settings: { disclaimer_accepted: 4 } });
  const page = app.page;
  await waitFor('the connection', async () => ((await page.locator('#connection').innerText()).startsWith('● ') ? true : undefined), {
    timeoutMs: 15000,
  });
  const status = () => page.locator('#status-text').innerText().catch(() => '');
  await page.locator('#read-user-banks').click();
  await waitFor('the User banks', async () => ((await status()).startsWith('Read all 4 User banks') ? true : undefined), { timeoutMs: 120000 });
  for (const bank of ['F1', 'F2', 'F3', 'F4']) {
    await page.locator(`#synth-pane .tab[data-bank="${bank}"]`).click();
    await page.locator('#read-bank').click();
    await waitFor(`bank ${bank}`, async () => ((await status()) === `Read bank ${bank}.` ? true : undefined), { timeoutMs: 60000 });
  }
  const texts = [];
  for (let i = 0; i < strokes; i++) texts.push(['s', 'se', 'see', 'se', 's', 'u2:', 'u2', 'seed 1'][i % 8]);
  const runs = await page.evaluate(TYPE_IN_WINDOW(texts));
  for (const kind of ['s', 'see', 'u2:', 'seed 1']) {
    const of = runs.filter((_, i) => texts[i] === kind);
    console.log(
      `"${kind}" (${of[0].rows} rows shown, ${of.length} times): median to rows updated and laid out ${f2(median(of.map((r) => r.updated)))} ms, ` +
        `to the next frame ${f2(median(of.map((r) => r.frame)))} ms`,
    );
  }
  console.log(`all ${runs.length} keystrokes at 792 slots: median ${f2(median(runs.map((r) => r.updated)))} ms, worst ${f2(Math.max(...runs.map((r) => r.updated)))} ms`);
} finally {
  if (app) await app.stop();
  for (const child of started.reverse()) await child.stop(2000);
  await lock.release();
  removeTree(root);
}
