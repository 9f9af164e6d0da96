// Starting the program in its real window and reaching its page over the DevTools protocol.

import { createServer } from 'node:net';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { runBounded, startBounded, waitFor, GiveUp } from './processes.mjs';
import { baseEnv } from './services.mjs';
import { attachProbe } from './probe.mjs';

export const PROGRAM_LIFETIME_S = 180;
export const PAGE_URL_PREFIX = 'velmar://app/';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function programEnv({ user, display, jackName, noJackServer, runtimeDir, port, chromiumFlags = [] }) {
  const env = {
    ...baseEnv(),
    HOME: user.home,
    XDG_CONFIG_HOME: user.config,
    XDG_DATA_HOME: user.data,
    XDG_CACHE_HOME: user.cache,
    XDG_RUNTIME_DIR: runtimeDir,
    PATH: `${user.bin}:${process.env.PATH ?? '/usr/bin:/bin'}`,
    BROWSER: join(user.bin, 'xdg-open'),
    DISPLAY: display,
    QT_QPA_PLATFORM: 'xcb',
    JACK_DEFAULT_SERVER: jackName ?? noJackServer,
    JACK_NO_AUDIO_RESERVATION: '1',
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    QTWEBENGINE_CHROMIUM_FLAGS: ['--disable-gpu', ...chromiumFlags].join(' '),
  };
  if (process.getuid?.() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  return env;
}

// settings: undefined (no file), a text (written as it is) or a value (written as JSON).
export function writeSettings(user, settings) {
  if (settings === undefined) return;
  mkdirSync(user.settingsDir, { recursive: true });
  writeFileSync(user.settingsPath, typeof settings === 'string' ? settings : JSON.stringify(settings, null, 2));
}

export class App {
  constructor({ child, port, user, display, startedAt, jackName }) {
    this.child = child;
    this.jackName = jackName;
    this.port = port;
    this.user = user;
    this.display = display;
    this.startedAt = startedAt;
    this.browser = null;
    this.page = null;
    this.streamed = []; // probe entries as the console delivered them
    this.pageErrors = [];
  }

  // The DevTools endpoint answers once the engine runs.
  async connect({ timeoutMs = 30000 } = {}) {
    const endpoint = `http://127.0.0.1:${this.port}`;
    await waitFor(
      'the DevTools endpoint',
      async () => {
        if (this.child.exited) throw new GiveUp(`the program ended early:\n${this.child.output}`);
        const response = await fetch(`${endpoint}/json/version`);
        return response.ok;
      },
      { timeoutMs, intervalMs: 25 },
    );
    this.browser = await chromium.connectOverCDP(endpoint, { noDefaults: true, timeout: timeoutMs });
    this.page = await waitFor(
      'the page of the window',
      () => {
        if (this.child.exited) throw new GiveUp(`the program ended early:\n${this.child.output}`);
        for (const context of this.browser.contexts()) {
          for (const page of context.pages()) if (page.url().startsWith(PAGE_URL_PREFIX)) return page;
        }
        return undefined;
      },
      { timeoutMs, intervalMs: 25 },
    );
    this.page.on('console', (message) => {
      const text = message.text();
      if (text.startsWith('velmar-e2e ')) {
        try {
          this.streamed.push(JSON.parse(text.slice('velmar-e2e '.length)));
        } catch {
          // a cut message; the in-page log still has it
        }
      }
    });
    this.page.on('pageerror', (error) => this.pageErrors.push(String(error)));
    await this.page.waitForFunction(() => document.readyState === 'complete', null, { timeout: timeoutMs });
    return this.page;
  }

  async attachProbe() {
    await attachProbe(this.page);
  }

  // Waits for a probe entry seen through the console (survives the page's end).
  waitStreamed(what, predicate, timeoutMs = 10000) {
    return waitFor(what, () => this.streamed.find(predicate), { timeoutMs, intervalMs: 25 });
  }

  async waitExit(timeoutMs = 15000) {
    return waitFor('the program to end', () => (this.child.exited ? { code: this.child.exitCode, signal: this.child.exitSignal } : undefined), {
      timeoutMs,
      intervalMs: 25,
    });
  }

  async stop() {
    if (this.browser) {
      await Promise.race([this.browser.close().catch(() => {}), new Promise((r) => setTimeout(r, 2000))]);
    }
    if (this.child.exited) this.child.reap();
    else await this.child.stop(3000);
    await this.jackPortsGone();
  }

  // A program that is still going away (or was killed) can hold up the JACK graph, and the next
  // program's first messages are lost: the next test starts once the server has dropped its ports.
  async jackPortsGone() {
    if (!this.jackName) return;
    const env = { ...baseEnv(), JACK_DEFAULT_SERVER: this.jackName };
    await waitFor(
      "the program's JACK ports to go",
      async () => {
        const r = await runBounded('jack_lsp', [], { env, timeoutS: 5 });
        return r.code === 0 && !/^Velmar Librarian(-\d+)?:/m.test(r.stdout) ? true : undefined;
      },
      { timeoutMs: 8000, intervalMs: 100 },
    ).catch(() => {});
  }
}

// Starts the program (`programPath`) for one test and connects to its page.
export async function launch(suite, user, { programPath, settings, chromiumFlags, connect = true } = {}) {
  writeSettings(user, settings);
  const port = await freePort();
  const env = programEnv({
    user,
    display: suite.display,
    jackName: suite.jackName,
    noJackServer: suite.noJackServer,
    runtimeDir: suite.runtimeDir,
    port,
    chromiumFlags,
  });
  const startedAt = Date.now();
  const child = startBounded('program', programPath, [], {
    env,
    cwd: user.home,
    lifetimeS: PROGRAM_LIFETIME_S,
    logPath: join(user.root, 'program.log'),
  });
  const app = new App({ child, port, user, display: suite.display, startedAt, jackName: suite.jackName });
  if (connect) {
    try {
      await app.connect();
      await app.attachProbe();
    } catch (error) {
      await app.stop();
      throw error;
    }
  }
  return app;
}
