// One test file's surroundings: the JACK lock, Xvfb, a private JACK server and the simulator,
// started once in `before` and ended in `after`; a fresh user (HOME, XDG folders, opener stub)
// and a fresh program for every test, ended when the test ends, whatever its outcome.

import { before, after, test } from 'node:test';
import { existsSync, mkdirSync, chmodSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeTempDir, takeJackLock, startXvfb, startJack, startSimulator, makeUser, removeTree } from './services.mjs';
import { launch } from './app.mjs';

export function requiredPath(variable) {
  const value = process.env[variable];
  if (!value) throw new Error(`${variable} must name the file to test (the CTest test e2e_shell sets it)`);
  if (!existsSync(value)) throw new Error(`${variable}=${value} does not exist`);
  return value;
}

// Keeps the folders of failed runs for a look afterwards when VELMAR_E2E_KEEP=1.
const keep = process.env.VELMAR_E2E_KEEP === '1';

// `jack: false` starts no JACK server (and so no simulator): the program finds no MIDI system
// there, unless the machine has an ALSA sequencer.
export function useSuite({ simulator = true, jack = true } = {}) {
  simulator &&= jack;
  const suite = { started: [], failed: false, users: 0 };
  before(async () => {
    suite.simPath = simulator ? requiredPath('VELMAR_SIM') : undefined;
    suite.root = makeTempDir('velmar-e2e-');
    suite.logDir = join(suite.root, 'logs');
    suite.runtimeDir = join(suite.root, 'runtime');
    mkdirSync(suite.logDir, { recursive: true });
    mkdirSync(suite.runtimeDir, { recursive: true });
    chmodSync(suite.runtimeDir, 0o700);
    suite.lock = await takeJackLock(suite.logDir);
    const xvfb = await startXvfb(suite.logDir);
    suite.started.push(xvfb.child);
    suite.display = xvfb.display;
    if (jack) {
      const server = await startJack(suite.logDir);
      suite.started.push(server.child);
      suite.jackName = server.name;
    } else {
      // A server name that nothing runs.
      suite.noJackServer = `velmar-e2e-none-${process.pid}`;
    }
    if (simulator) {
      const sim = await startSimulator(suite.simPath, suite.jackName, suite.logDir);
      suite.started.push(sim.child);
      suite.simulator = sim.child;
    }
  });
  after(async () => {
    for (const child of suite.started.reverse()) await child.stop(2000);
    if (suite.lock) await suite.lock.release();
    if (suite.root && !(keep && suite.failed)) removeTree(suite.root);
    else if (suite.root) console.error(`kept ${suite.root}`);
  });
  // A simulator started again, under the same port names, after a scenario ended the last one.
  suite.restartSimulator = async () => {
    const sim = await startSimulator(suite.simPath, suite.jackName, suite.logDir);
    suite.started.push(sim.child);
    suite.simulator = sim.child;
  };
  suite.newUser = () => {
    const root = join(suite.root, `user-${++suite.users}`);
    mkdirSync(root, { recursive: true });
    return makeUser(root);
  };
  // A scenario: `body(ctx)` gets `ctx.start(options)`, which starts the program for this test
  // only; every program started is ended when the scenario ends, whatever its outcome, and a
  // failure carries the end of the program's output.
  suite.scenario = (name, body, { timeout = 120000 } = {}) =>
    test(name, { timeout }, async (t) => {
      const apps = [];
      const ctx = {
        t,
        newUser: () => suite.newUser(),
        start: async (options = {}) => {
          const user = options.user ?? suite.newUser();
          const programPath = options.programPath ?? requiredPath('VELMAR_PROGRAM');
          const app = await launch(suite, user, { ...options, programPath });
          apps.push(app);
          return app;
        },
      };
      try {
        await body(ctx);
      } catch (error) {
        suite.failed = true;
        const tails = apps.map((app) => readTail(join(app.user.root, 'program.log'))).filter(Boolean);
        const pageErrors = apps.flatMap((app) => app.pageErrors);
        if (tails.length) error.message += `\n--- program output (end):\n${tails.join('\n---\n')}`;
        if (pageErrors.length) error.message += `\n--- page errors: ${pageErrors.join(' | ')}`;
        throw error;
      } finally {
        for (const app of apps) await app.stop();
      }
    });
  return suite;
}

function readTail(path, lines = 30) {
  try {
    return readFileSync(path, 'utf8').split('\n').slice(-lines).join('\n');
  } catch {
    return '';
  }
}
