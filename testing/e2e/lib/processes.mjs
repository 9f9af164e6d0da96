// Child processes with a bounded lifetime, each in a process group of its own, ended by PID.
// Every child runs under coreutils `timeout`, so even a harness that dies by SIGKILL leaves
// nothing running for longer than the child's lifetime.

import { spawn } from 'node:child_process';
import { openSync, closeSync, writeSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

const live = new Map(); // pid -> { name, child }

function killGroupNow(pid, signal) {
  try {
    process.kill(-pid, signal);
    return true;
  } catch {
    return false;
  }
}

function killPidNow(pid, signal) {
  try {
    process.kill(pid, signal);
    return true;
  } catch {
    return false;
  }
}

// Last resort on every way out of the harness process: no waiting is possible in 'exit'.
function killAllNow() {
  for (const [pid, handle] of live) {
    for (const own of handle.ownSessions) killPidNow(own, 'SIGKILL');
    killGroupNow(pid, 'SIGKILL');
  }
  live.clear();
}
process.on('exit', killAllNow);
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.on(signal, () => {
    killAllNow();
    process.exit(128 + ({ SIGINT: 2, SIGTERM: 15, SIGHUP: 1 })[signal]);
  });
}

export class Child {
  constructor(name, child, logPath) {
    this.name = name;
    this.child = child;
    this.pid = child.pid;
    this.logPath = logPath;
    this.output = '';
    this.errorOutput = ''; // standard error alone
    this.exit = new Promise((resolve) => {
      child.once('exit', (code, signal) => {
        this.exitCode = code;
        this.exitSignal = signal;
        resolve({ code, signal });
      });
    });
    this.exited = false;
    this.exit.then(() => {
      this.exited = true;
    });
    // Descendants that left the group for a session of their own (jackd does): ended by PID.
    this.ownSessions = [];
  }

  // Records the command's process when it has made a session of its own, so that stopping
  // reaches it even though a signal to the group does not.
  async adoptCommand() {
    const r = await runBounded('pgrep', ['-P', String(this.pid)], { timeoutS: 5 });
    this.ownSessions = r.stdout.split('\n').filter((l) => /^\d+$/.test(l)).map(Number);
    return this.ownSessions;
  }

  // Ends the whole group: TERM, then KILL after `graceMs`. Members that outlive the leader
  // (helper processes) get the KILL as well.
  async stop(graceMs = 3000) {
    if (!live.has(this.pid)) return this.exit;
    for (const own of this.ownSessions) killPidNow(own, 'SIGTERM');
    killGroupNow(this.pid, 'SIGTERM');
    const deadline = Date.now() + graceMs;
    const ownGone = () => this.ownSessions.every((own) => !killPidNow(own, 0));
    while (Date.now() < deadline && !(this.exited && ownGone())) await sleep(20);
    for (const own of this.ownSessions) killPidNow(own, 'SIGKILL');
    killGroupNow(this.pid, 'SIGKILL');
    if (!this.exited) await Promise.race([this.exit, sleep(2000)]);
    live.delete(this.pid);
    return this.exit;
  }

  // The leader has ended; removes what may be left of its group.
  reap() {
    for (const own of this.ownSessions) killPidNow(own, 'SIGKILL');
    killGroupNow(this.pid, 'SIGKILL');
    live.delete(this.pid);
  }
}

// Starts `command` under `timeout <lifetimeS>`, in a new session, with its output appended to
// `logPath` and kept in memory (stdout and stderr interleaved as they arrive, and stderr alone). `stdin: true`
// gives the child a pipe for its standard input (`handle.child.stdin`) instead of none.
export function startBounded(name, command, args, { env, lifetimeS, logPath, extraFds = [], cwd, stdin = false }) {
  const log = openSync(logPath, 'a');
  const stdio = [stdin ? 'pipe' : 'ignore', 'pipe', 'pipe', ...extraFds];
  const child = spawn('timeout', ['-k', '5', String(lifetimeS), command, ...args], {
    env,
    cwd,
    stdio,
    detached: true,
  });
  const handle = new Child(name, child, logPath);
  if (child.pid === undefined) {
    closeSync(log);
    throw new Error(`could not start ${name} (${command})`);
  }
  live.set(child.pid, handle);
  // A child that ends before reading its input must not take the harness down with EPIPE.
  child.stdin?.on('error', () => {});
  const append = (chunk) => {
    const text = chunk.toString();
    handle.output += text;
    try {
      writeSync(log, text);
    } catch {
      // the log is a convenience; the in-memory copy is what the harness reads
    }
  };
  child.stdout.on('data', append);
  child.stderr.on('data', (chunk) => {
    handle.errorOutput += chunk.toString();
    append(chunk);
  });
  handle.exit.then(() => {
    try {
      closeSync(log);
    } catch {
      // already closed
    }
  });
  return handle;
}

// Runs a short command to its end (bounded) and gives its output.
export function runBounded(command, args, { env, timeoutS = 20, input, cwd } = {}) {
  return new Promise((resolve) => {
    const child = spawn('timeout', ['-k', '2', String(timeoutS), command, ...args], {
      env,
      cwd,
      stdio: [input === undefined ? 'ignore' : 'pipe', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (c) => (stdout += c));
    child.stderr.on('data', (c) => (stderr += c));
    if (input !== undefined) child.stdin.end(input);
    child.on('error', (error) => resolve({ code: -1, stdout, stderr: String(error) }));
    child.on('exit', (code, signal) => resolve({ code: code ?? 128, signal, stdout, stderr }));
  });
}

// Thrown by a probe of waitFor to stop waiting at once (the awaited thing can no longer happen).
export class GiveUp extends Error {}

// Polls `probe` until it returns a value other than undefined/false, or throws after `timeoutMs`.
export async function waitFor(what, probe, { timeoutMs = 10000, intervalMs = 50 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== false && value !== null) return value;
    } catch (error) {
      if (error instanceof GiveUp) throw error;
      lastError = error;
    }
    if (Date.now() >= deadline) {
      const why = lastError ? ` (last error: ${lastError.message ?? lastError})` : '';
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${why}`);
    }
    await sleep(intervalMs);
  }
}

// Waits until `check` answers something truthy.
export const until = (what, check, timeoutMs = 8000) =>
  waitFor(what, async () => ((await check()) ? true : undefined), { timeoutMs, intervalMs: 30 });

export function liveChildren() {
  return [...live.values()];
}
