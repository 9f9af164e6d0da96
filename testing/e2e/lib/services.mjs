// The services a scenario needs around the program: a private X display, a private JACK server,
// the simulated instrument, the JACK lock and per-test user folders with a recording opener.

import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, existsSync, chmodSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startBounded, runBounded, waitFor, GiveUp } from './processes.mjs';

export const SUITE_LIFETIME_S = 900;

export function makeTempDir(prefix) {
  return mkdtempSync(join(process.env.TMPDIR || tmpdir(), prefix));
}

// The environment every child starts from: the caller's, less what would reach the user's own
// desktop session, sound server or browser.
export function baseEnv() {
  const env = { ...process.env };
  for (const key of [
    'DBUS_SESSION_BUS_ADDRESS',
    'WAYLAND_DISPLAY',
    'XDG_CURRENT_DESKTOP',
    'XDG_SESSION_TYPE',
    'DESKTOP_SESSION',
    'KDE_FULL_SESSION',
    'GNOME_DESKTOP_SESSION_ID',
    'DEFAULT_BROWSER',
    'BROWSER',
    'XAUTHORITY',
    'QT_QPA_PLATFORM',
    'QTWEBENGINE_CHROMIUM_FLAGS',
    'QTWEBENGINE_REMOTE_DEBUGGING',
    'QTWEBENGINE_DISABLE_SANDBOX',
    'LC_ALL',
    'LANGUAGE',
    'NODE_OPTIONS',
    'NODE_TEST_CONTEXT',
  ]) {
    delete env[key];
  }
  env.LANG = 'C.UTF-8';
  env.LC_ALL = 'C.UTF-8';
  // A JACK client must never start a server of its own (it would outlive the run).
  env.JACK_NO_START_SERVER = '1';
  return env;
}

export const LOCK_PATH = join(process.env.TMPDIR || '/tmp', 'velmar-jack-integration.lock');

// JACK clients clash across servers, so a run holds the lock that the other JACK tests take.
// The CTest wrapper takes it for the whole run and says so; a run started by hand takes it here.
const CLEAR_STALE = fileURLToPath(new URL('../../jack_clear_stale.sh', import.meta.url));

export async function takeJackLock(logDir) {
  if (process.env.VELMAR_E2E_LOCK_HELD === '1') return { release: async () => {} };
  const holder = startBounded(
    'lock',
    'flock',
    ['-w', '300', LOCK_PATH, 'sh', '-c', `bash ${JSON.stringify(CLEAR_STALE)}; echo locked; exec sleep 3600`],
    { env: baseEnv(), lifetimeS: SUITE_LIFETIME_S + 400, logPath: join(logDir, 'lock.log') },
  );
  await waitFor(
    'the JACK lock',
    () => {
      if (holder.output.includes('locked')) return true;
      if (holder.exited) throw new GiveUp(`flock gave up on ${LOCK_PATH}`);
      return false;
    },
    { timeoutMs: 310000, intervalMs: 100 },
  );
  return { release: () => holder.stop(1000) };
}

// Under a heavy load Xvfb now and then ends at start-up ("XKB: Failed to compile keymap"): a
// few tries, each with a log of its own.
export async function startXvfb(logDir, tries = 3) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startXvfbOnce(logDir, attempt === 1 ? 'xvfb.log' : `xvfb-${attempt}.log`);
    } catch (error) {
      if (!(error instanceof GiveUp) || attempt >= tries) throw error;
    }
  }
}

async function startXvfbOnce(logDir, logName) {
  const child = startBounded(
    'Xvfb',
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'],
    { env: baseEnv(), lifetimeS: SUITE_LIFETIME_S, logPath: join(logDir, logName), extraFds: ['pipe'] },
  );
  let text = '';
  child.child.stdio[3].on('data', (c) => (text += c));
  const display = await waitFor(
    'Xvfb to name its display',
    () => {
      if (child.exited) throw new GiveUp(`Xvfb ended: ${child.output}`);
      const m = /^(\d+)\n/.exec(text);
      return m ? `:${m[1]}` : undefined;
    },
    { timeoutMs: 15000 },
  );
  await waitFor('the X display to answer', async () => {
    const r = await runBounded('xdpyinfo', ['-display', display], { timeoutS: 5 });
    return r.code === 0;
  });
  return { child, display };
}

// The run holds the JACK lock: fixed names free the server slots that killed servers of those
// names left behind (jackd2 has only a few). A second server at once needs a name of its own.
// `period`: frames per period; the benchmarks ask for a shorter one than the tests.
export async function startJack(logDir, name = 'velmar-e2e', { period = 256 } = {}) {
  mkdirSync('/dev/shm', { recursive: true });
  // HOME: the server may write its settings there.
  const env = { ...baseEnv(), HOME: logDir, JACK_DEFAULT_SERVER: name, JACK_NO_AUDIO_RESERVATION: '1' };
  const child = startBounded(
    'jackd',
    'jackd',
    // 256 frames (5.3 ms): short MIDI round trips, yet without the xruns that a busy machine
    // gives a smaller period, in which JACK drops MIDI events.
    ['--no-realtime', '-n', name, '-d', 'dummy', '-r', '48000', '-p', String(period)],
    { env, lifetimeS: SUITE_LIFETIME_S, logPath: join(logDir, 'jackd.log') },
  );
  // jackd makes a session of its own, out of reach of a signal to the group.
  await waitFor('jackd to start', async () => (await child.adoptCommand()).length > 0 || child.exited, { timeoutMs: 5000 });
  const wait = await runBounded('jack_wait', ['-s', name, '-w', '-t', '10'], { env, timeoutS: 15 });
  if (wait.code !== 0 || child.exited) {
    await child.stop(500);
    throw new Error(`the JACK server did not start:\n${child.output}`);
  }
  return { child, name };
}

export async function startSimulator(simPath, jackName, logDir) {
  const env = { ...baseEnv(), JACK_DEFAULT_SERVER: jackName, JACK_NO_AUDIO_RESERVATION: '1' };
  const child = startBounded('simulator', simPath, [], {
    env,
    lifetimeS: SUITE_LIFETIME_S,
    logPath: join(logDir, 'simulator.log'),
    stdin: true,
  });
  await waitFor(
    'the simulator to open its ports',
    () => {
      if (child.exited) throw new GiveUp(`the simulator ended: ${child.output}`);
      return /^ready$/m.test(child.output);
    },
    { timeoutMs: 15000 },
  );
  return { child };
}

// A line for the simulated instrument ("rename U1:05 New Name", "set U1:05 7", "dump U1:05",
// "received", "fault corrupt-write 3"; see panel_commands.hpp): writes
// the line to the simulator and gives its one-line answer; a refused edit throws.
export async function panelEdit(simulator, line) {
  const from = simulator.output.length;
  simulator.child.stdin.write(`${line}\n`);
  const answer = await waitFor(
    `the simulator's answer to "${line}"`,
    () => {
      if (simulator.exited) throw new GiveUp(`the simulator ended: ${simulator.output.slice(from)}`);
      const m = /^(renamed|set|dump|received|fault|error:) .*$/m.exec(simulator.output.slice(from));
      return m ? m[0] : undefined;
    },
    { timeoutMs: 5000, intervalMs: 20 },
  );
  if (answer.startsWith('error:')) throw new Error(`the simulator refused "${line}": ${answer}`);
  return answer;
}

// What the simulator received since it was last asked, oldest first, each run as its name
// ("program-dump U2:01", "note-on ch5 72 100"); `timed` gives { at, what } instead, `at` in ms
// after the first run.
export async function receivedRuns(simulator, { timed = false } = {}) {
  const line = await panelEdit(simulator, 'received');
  const body = line.slice(line.indexOf(':') + 1).trim();
  if (body === '') return [];
  return body.split(';').map((part) => {
    const m = /^\+(\d+) (.+)$/.exec(part.trim());
    if (!m) throw new Error(`an unreadable run "${part}" in "${line}"`);
    return timed ? { at: Number(m[1]), what: m[2] } : m[2];
  });
}

// One test's user: HOME with Documents, XDG folders, and a bin folder whose `xdg-open` records
// every call (one line per call, the arguments separated by U+001F) instead of opening anything.
export function makeUser(root) {
  const home = join(root, 'home');
  const user = {
    root,
    home,
    documents: join(home, 'Documents'),
    config: join(root, 'config'),
    data: join(root, 'data'),
    cache: join(root, 'cache'),
    bin: join(root, 'bin'),
    openerLog: join(root, 'opener.log'),
  };
  for (const dir of [home, user.documents, user.config, user.data, user.cache, user.bin]) {
    mkdirSync(dir, { recursive: true });
  }
  const stub = join(user.bin, 'xdg-open');
  writeFileSync(
    stub,
    `#!/bin/sh\n` +
      `# Records the call instead of opening anything.\n` +
      `{ printf '%s' "$(basename "$0")"; for a in "$@"; do printf '\\037%s' "$a"; done; printf '\\n'; } >> '${user.openerLog}'\n`,
  );
  chmodSync(stub, 0o755);
  user.settingsDir = join(user.config, 'app.velmarlibrarian');
  user.settingsPath = join(user.settingsDir, 'settings.json');
  return user;
}

// The recorded opener calls: [{ tool, args: [...] }, ...].
export function openerCalls(user) {
  if (!existsSync(user.openerLog)) return [];
  return readFileSync(user.openerLog, 'utf8')
    .split('\n')
    .filter((line) => line.length > 0)
    .map((line) => {
      const [tool, ...args] = line.split('\u001f');
      return { tool, args };
    });
}

export function removeTree(path) {
  try {
    rmSync(path, { recursive: true, force: true });
  } catch {
    // left for the system's temp cleaning
  }
}
