// A start without any MIDI system: no JACK server here, and on this machine no ALSA sequencer.
// The port watch lists the ports every 2 s and fails every time; the terminal shows the problem
// once, in the libraries' own words, and nothing else: no font refused by the page's policy.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { useSuite } from '../lib/suite.mjs';
import { waitStatus } from '../lib/window.mjs';

const suite = useSuite({ jack: false });

const WATCHED_MS = 10000;
// What libasound, libjack and RtMidi print when they find no sequencer or no server.
const MIDI_LINE = /^ALSA lib |alsa|jack|server/i;
// What the engine prints for the scenarios' own set-up: its sandbox off as root, and remote
// debugging on.
const HARNESS_LINE = /^(Sandboxing disabled by user\.|DevTools listening on ws:\/\/127\.0\.0\.1:\d+\/)/;

suite.scenario('without a MIDI system the terminal shows the problem once and no refused font', async ({ start }) => {
  const app = await start({ settings: { disclaimer_accepted: 4 } });
  // The first listing fails and says so in the status line; the watch goes on polling.
  await waitStatus(app, 'the MIDI failure in the status line', /^could not initialise MIDI: /);
  await sleep(Math.max(0, app.startedAt + WATCHED_MS - Date.now()));

  const log = readFileSync(join(app.user.root, 'program.log'), 'utf8');
  const lines = log.split('\n').map((line) => line.trimEnd()).filter(Boolean);
  assert.deepEqual(lines.filter((line) => line.includes('Refused to load')), [], 'a font was refused');
  const counts = new Map();
  for (const line of lines) counts.set(line, (counts.get(line) ?? 0) + 1);
  assert.deepEqual([...counts].filter(([, n]) => n > 2), [], `lines written more than twice:\n${log}`);

  // The problem is written, not swallowed: JACK's part always, ALSA's where there is no sequencer.
  assert.ok(lines.some((line) => /JACK server not running/.test(line)), log);
  if (!existsSync('/dev/snd/seq')) {
    assert.ok(lines.some((line) => line.startsWith('ALSA lib ') && line.includes('/dev/snd/seq')), log);
  }
  // And nothing else.
  assert.deepEqual(lines.filter((line) => !MIDI_LINE.test(line) && !HARNESS_LINE.test(line)), [], log);
});
