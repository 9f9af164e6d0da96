// Start-up and bridge figures of the real window under Xvfb. Run by hand, not a test:
//   node --experimental-websocket bench.mjs <velmar-librarian> [cold-start runs]
// Cold start: from the spawn to the page's first contentful paint, and to the page holding the
// answer of its first call (the version query, the first call the page makes). Both times are
// the page's own clock (performance.timeOrigin), taken against the wall clock at the spawn.
// Bridge: page -> dispatcher -> page round trips of synchronous commands through the channel.

import { join } from 'node:path';
import { makeUser } from './lib/services.mjs';
import { median, withBenchServices } from './lib/bench_env.mjs';
import { launch } from './lib/app.mjs';
import { waitFor } from './lib/processes.mjs';

const programPath = process.argv[2];
const coldRuns = Number(process.argv[3] ?? 5);
if (!programPath) {
  console.error('usage: node --experimental-websocket bench.mjs <velmar-librarian> [cold-start runs]');
  process.exit(2);
}
if (typeof WebSocket !== 'function') {
  console.error('this Node needs --experimental-websocket');
  process.exit(2);
}

const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor((xs.length * p) / 100))];
const ms = (x) => `${x.toFixed(1)} ms`;

// One DevTools call over a plain WebSocket: lighter than a full client, so the page is reached
// as early as the endpoint allows.
function cdpEvaluate(wsUrl, expression) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(wsUrl);
    ws.onerror = () => reject(new Error('DevTools socket failed'));
    ws.onopen = () =>
      ws.send(JSON.stringify({ id: 1, method: 'Runtime.evaluate', params: { expression, awaitPromise: true, returnByValue: true } }));
    ws.onmessage = (m) => {
      const data = JSON.parse(m.data);
      if (data.id !== 1) return;
      ws.close();
      if (data.error) reject(new Error(JSON.stringify(data.error)));
      else if (data.result?.exceptionDetails) reject(new Error(JSON.stringify(data.result.exceptionDetails)));
      else resolve(data.result.result.value);
    };
  });
}

// Resolves, in the page, once the version answer shows and the first contentful paint is known.
const PAGE_TIMES = `new Promise((resolve) => {
  const shown = () => (document.getElementById('version')?.textContent ?? '') !== '';
  const paint = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  const already = shown();
  let versionAt = already ? null : undefined;
  const check = () => {
    if (versionAt === undefined && shown()) versionAt = performance.timeOrigin + performance.now();
    const fcp = paint();
    if (versionAt !== undefined && fcp) {
      resolve({ already, versionAt, fcpAt: performance.timeOrigin + fcp.startTime, origin: performance.timeOrigin });
      return true;
    }
    return false;
  };
  if (check()) return;
  const observer = new MutationObserver(() => { if (check()) observer.disconnect(); });
  observer.observe(document, { subtree: true, childList: true, characterData: true });
  const timer = setInterval(() => { if (check()) { clearInterval(timer); observer.disconnect(); } }, 5);
})`;

async function coldStart(suite) {
  const user = makeUser(join(suite.root, `cold-${Math.random().toString(36).slice(2)}`));
  const app = await launch(suite, user, { programPath, connect: false });
  try {
    const t0 = app.startedAt;
    const target = await waitFor(
      'the page target',
      async () => {
        const list = await (await fetch(`http://127.0.0.1:${app.port}/json/list`)).json();
        return list.find((t) => t.type === 'page' && t.url.startsWith('velmar://'));
      },
      { timeoutMs: 30000, intervalMs: 5 },
    );
    const targetAt = Date.now() - t0;
    // The page may still be between documents: try again until it evaluates.
    const times = await waitFor('the page to evaluate', () => cdpEvaluate(target.webSocketDebuggerUrl, PAGE_TIMES), {
      timeoutMs: 30000,
      intervalMs: 5,
    });
    return {
      target: targetAt,
      navigation: times.origin - t0,
      paint: times.fcpAt - t0,
      version: times.versionAt === null ? null : times.versionAt - t0,
    };
  } finally {
    await app.stop();
  }
}

async function bridge(suite) {
  const user = makeUser(join(suite.root, 'bridge'));
  const app = await launch(suite, user, { programPath });
  try {
    return await app.page.evaluate(async () => {
      const probe = window.__velmarProbe;
      probe.recording = false;
      const sequential = async (command, n) => {
        const times = [];
        for (let i = 0; i < n; i++) {
          const t = performance.now();
          const answer = await probe.invoke(command, '{}');
          times.push(performance.now() - t);
          if (!answer.ok) throw new Error(`${command}: ${answer.json}`);
        }
        return times;
      };
      const concurrent = async (command, n) => {
        const t = performance.now();
        const answers = await Promise.all(Array.from({ length: n }, () => probe.invoke(command, '{}')));
        const total = performance.now() - t;
        if (answers.some((a) => !a.ok)) throw new Error(`${command}: a call failed`);
        return total;
      };
      await sequential('ctrl_held', 100); // warm-up
      return {
        ctrl_held: await sequential('ctrl_held', 1000),
        get_settings: await sequential('get_settings', 1000),
        concurrent_ctrl_held: [await concurrent('ctrl_held', 1000), await concurrent('ctrl_held', 1000), await concurrent('ctrl_held', 1000)],
        concurrent_get_settings: [await concurrent('get_settings', 1000), await concurrent('get_settings', 1000), await concurrent('get_settings', 1000)],
      };
    });
  } finally {
    await app.stop();
  }
}

await withBenchServices('velmar-bench-', {}, async ({ suite }) => {
  console.log(`program: ${programPath}`);
  const runs = [];
  for (let i = 0; i < coldRuns; i++) {
    const run = await coldStart(suite);
    runs.push(run);
    console.log(
      `cold start ${i + 1}: page target ${ms(run.target)}, navigation ${ms(run.navigation)}, ` +
        `first paint ${ms(run.paint)}, first answer in the page ${run.version === null ? 'before the page could be reached' : ms(run.version)}`,
    );
  }
  const paints = runs.map((r) => r.paint);
  const answers = runs.map((r) => r.version).filter((v) => v !== null);
  console.log(`cold start to first painted page: median ${ms(median(paints))} (min ${ms(Math.min(...paints))}, max ${ms(Math.max(...paints))})`);
  if (answers.length) {
    console.log(`cold start to the first answered call in the page: median ${ms(median(answers))} (min ${ms(Math.min(...answers))}, max ${ms(Math.max(...answers))})`);
  }

  const b = await bridge(suite);
  for (const command of ['ctrl_held', 'get_settings']) {
    const t = b[command];
    console.log(`${command}: 1000 sequential round trips: median ${t ? ms(median(t)) : '-'}, p90 ${ms(pct(t, 90))}, p99 ${ms(pct(t, 99))}, total ${ms(t.reduce((a, x) => a + x, 0))}`);
    const c = b[`concurrent_${command}`];
    console.log(`${command}: 1000 concurrent calls: ${c.map(ms).join(', ')} (median ${ms(median(c))})`);
  }
});
