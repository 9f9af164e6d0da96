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
