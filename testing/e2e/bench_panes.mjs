// The synth table in the real window: a keystroke in its search box with all 792 slots read,
// from the input event to the rows updated and laid out. Run by hand, not a test:
//   node bench_panes.mjs <velmar-librarian> <velmar-prophet-sim> [keystrokes, default 40]

import { join } from 'node:path';
import { makeUser } from './lib/services.mjs';
import { median, typingScript, withBenchServices } from './lib/bench_env.mjs';
import { launch } from './lib/app.mjs';
import { waitFor } from './lib/processes.mjs';

const [programPath, simPath] = process.argv.slice(2);
const strokes = Number(process.argv[4] ?? 40);
if (!programPath || !simPath) {
  console.error('usage: node bench_panes.mjs <velmar-librarian> <velmar-prophet-sim> [keystrokes]');
  process.exit(2);
}

const f2 = (x) => x.toFixed(2);

await withBenchServices('velmar-bench-panes-', { period: 64, simPath }, async (env) => {
  const { suite, root } = env;
  const app = (env.app = await launch(suite, makeUser(join(root, 'user')), { programPath, settings: { disclaimer_accepted: 4 } }));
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
  const runs = await page.evaluate(typingScript('synth', texts));
  for (const kind of ['s', 'see', 'u2:', 'seed 1']) {
    const of = runs.filter((_, i) => texts[i] === kind);
    console.log(
      `"${kind}" (${of[0].rows} rows shown, ${of[0].rendered} in the page, ${of.length} times): median to rows updated and laid out ${f2(median(of.map((r) => r.updated)))} ms, ` +
        `to the next frame ${f2(median(of.map((r) => r.frame)))} ms`,
    );
  }
  console.log(`all ${runs.length} keystrokes at 792 slots: median ${f2(median(runs.map((r) => r.updated)))} ms, worst ${f2(Math.max(...runs.map((r) => r.updated)))} ms`);
});
