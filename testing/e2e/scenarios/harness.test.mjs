// The harness itself: the display, the JACK server with the simulator on it, the lock, the
// recording opener and the ending of process groups.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { join } from 'node:path';
import { useSuite } from '../lib/suite.mjs';
import { runBounded, startBounded, waitFor } from '../lib/processes.mjs';
import { baseEnv, openerCalls, startJack, LOCK_PATH } from '../lib/services.mjs';

const suite = useSuite();

test('Xvfb gives a 1280x1024 screen of depth 24', async () => {
  const r = await runBounded('xdpyinfo', ['-display', suite.display]);
  assert.equal(r.code, 0, r.stderr);
  assert.match(r.stdout, /dimensions:\s+1280x1024 pixels/);
  assert.match(r.stdout, /depth of root window:\s+24 planes/);
});

test('the simulator has ports on the private JACK server and on no other', async () => {
  const env = { ...baseEnv(), JACK_DEFAULT_SERVER: suite.jackName };
  const r = await runBounded('jack_lsp', [], { env });
  assert.equal(r.code, 0, r.stderr);
  assert.match(r.stdout, /Prophet 12/i);
  const other = await runBounded('jack_lsp', [], { env: { ...baseEnv(), JACK_DEFAULT_SERVER: `${suite.jackName}-other` }, timeoutS: 10 });
  assert.doesNotMatch(other.stdout, /Prophet 12/i);
  // ... and the client did not start that server for itself.
  assert.notEqual(other.code, 0);
  assert.equal((await runBounded('pgrep', ['-f', `^jackd .*${suite.jackName}-other`])).stdout, '');
});

test('a JACK server leaves nothing behind when stopped, though it runs in a session of its own', async () => {
  const jack = await startJack(suite.logDir, 'velmar-e2e-second');
  const [server] = jack.child.ownSessions;
  assert.ok(server > 0, 'the server process was not found');
  await jack.child.stop(3000);
  await waitFor('the server to end', async () => (await runBounded('pgrep', ['-f', `^jackd .*${jack.name}`])).stdout === '', { timeoutMs: 5000 });
});

test('the run holds the JACK lock', async () => {
  const r = await runBounded('flock', ['-n', LOCK_PATH, 'true']);
  assert.notEqual(r.code, 0, 'another process could take the lock while the run holds it');
});

test('the opener stub records each call with its arguments', async () => {
  const user = suite.newUser();
  const stub = join(user.bin, 'xdg-open');
  const env = { ...baseEnv(), PATH: `${user.bin}:${process.env.PATH}` };
  assert.equal((await runBounded('xdg-open', ['/tmp/a b.pdf'], { env })).code, 0);
  assert.equal((await runBounded(stub, ['https://example.com/?q=1', 'second arg'], { env })).code, 0);
  assert.deepEqual(openerCalls(user), [
    { tool: 'xdg-open', args: ['/tmp/a b.pdf'] },
    { tool: 'xdg-open', args: ['https://example.com/?q=1', 'second arg'] },
  ]);
});

test('a harness that exits without stopping its children still ends them, jackd included', async () => {
  const services = new URL('../lib/services.mjs', import.meta.url).href;
  const script = `
    const { startJack, startXvfb } = await import(${JSON.stringify(services)});
    const jack = await startJack(${JSON.stringify(suite.logDir)}, 'velmar-e2e-second');
    const x = await startXvfb(${JSON.stringify(suite.logDir)});
    console.log(JSON.stringify({ jack: jack.name, display: x.display }));
    process.exit(3);`;
  const r = await runBounded(process.execPath, ['--input-type=module', '-e', script], { env: baseEnv(), timeoutS: 60 });
  assert.equal(r.code, 3, r.stderr);
  const { jack, display } = JSON.parse(r.stdout.trim().split('\n').at(-1));
  await waitFor('the JACK server to end', async () => (await runBounded('pgrep', ['-f', `^jackd .*${jack}`])).stdout === '', { timeoutMs: 5000 });
  await waitFor('Xvfb to end', async () => (await runBounded('xdpyinfo', ['-display', display], { timeoutS: 5 })).code !== 0, { timeoutMs: 5000 });
});

test('stopping a child ends its whole process group, helpers included', async () => {
  const child = startBounded('group', 'sh', ['-c', 'sleep 60 & sleep 60 & echo started; wait'], {
    env: baseEnv(),
    lifetimeS: 60,
    logPath: join(suite.root, 'group.log'),
  });
  await waitFor('the group to start', () => child.output.includes('started'));
  const members = async () => (await runBounded('pgrep', ['-g', String(child.pid)])).stdout.trim().split('\n').filter(Boolean);
  assert.ok((await members()).length >= 3, 'the group should hold timeout, sh and two sleeps');
  await child.stop(1000);
  await waitFor('the group to be gone', async () => (await members()).length === 0, { timeoutMs: 5000 });
});
