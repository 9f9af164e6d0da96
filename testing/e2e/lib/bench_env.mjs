// What every benchmark runs in: a temporary root under the JACK lock with Xvfb, a private JACK
// server and, when asked, the simulator. `withBenchServices` hands them to `body` and ends them
// all, and the program it started, whatever the body does.

import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { makeTempDir, takeJackLock, startXvfb, startJack, startSimulator, removeTree } from './services.mjs';

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

export async function withBenchServices(prefix, { period, simPath } = {}, body) {
  const root = makeTempDir(prefix);
  const logDir = join(root, 'logs');
  const runtimeDir = join(root, 'runtime');
  mkdirSync(logDir);
  mkdirSync(runtimeDir, { mode: 0o700 });
  const lock = await takeJackLock(logDir);
  const started = [];
  const env = { root, logDir, app: null };
  try {
    const x = await startXvfb(logDir);
    started.push(x.child);
    const jack = await startJack(logDir, 'velmar-e2e', period ? { period } : undefined);
    started.push(jack.child);
    if (simPath) started.push((await startSimulator(simPath, jack.name, logDir)).child);
    env.suite = { root, display: x.display, jackName: jack.name, runtimeDir };
    return await body(env);
  } finally {
    if (env.app) await env.app.stop();
    for (const child of started.reverse()) await child.stop(2000);
    await lock.release();
    // VELMAR_E2E_KEEP=1 keeps the logs (jackd's xruns, the program's output).
    if (process.env.VELMAR_E2E_KEEP === '1') console.log(`kept ${root}`);
    else removeTree(root);
  }
}

// A script for the page that types `texts` one after the other into a pane's search box
// ('synth' or 'file') and times each keystroke: to the rows rebuilt (Svelte flushes in a
// microtask) and laid out, and to the next frame. The box is emptied again at the end.
export const typingScript = (pane, texts) => `(async () => {
  const input = document.getElementById('${pane}-search');
  const out = [];
  for (const text of ${JSON.stringify(texts)}) {
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const t0 = performance.now();
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
    void document.getElementById('${pane}-rows').offsetHeight;
    const updated = performance.now();
    await new Promise((r) => requestAnimationFrame(() => r()));
    out.push({
      updated: updated - t0,
      frame: performance.now() - t0,
      rows: Number(document.querySelector('#${pane}-rows table')?.getAttribute('aria-rowcount') ?? 1) - 1,
      rendered: document.querySelectorAll('#${pane}-rows tbody tr[data-key]').length,
    });
  }
  input.value = '';
  input.dispatchEvent(new Event('input', { bubbles: true }));
  return out;
})()`;
