// Tags follow a slot whose sound was changed on the instrument's panel: read, edit on the
// simulator, read again; the status line names the slots whose tags were carried over and
// tags.json holds them under the new sounds' fingerprints.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { useSuite } from '../lib/suite.mjs';
import { invoke } from '../lib/probe.mjs';
import { panelEdit } from '../lib/services.mjs';
import { slotsNow, waitConnected, waitStatus } from '../lib/window.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };

// The entries of tags.json by fingerprint.
function readTags(user) {
  const file = JSON.parse(readFileSync(join(user.settingsDir, 'tags.json'), 'utf8'));
  assert.equal(file.version, 1);
  return file.patches;
}

suite.scenario('sounds changed on the synth keep their tags and mark; a rename alone keeps the entry', async ({ start, newUser }) => {
  const user = newUser();
  const first = await start({ user, settings: ACCEPTED });
  await waitConnected(first, suite.simulator);
  const slots = ['U1:05', 'U1:06', 'U1:07', 'U1:08'];
  const before = await slotsNow(first, slots);
  // Tagged as the tag editor would: U1:05 a favourite with tags, U1:06 and U1:08 tags only.
  const tagged = await invoke(first.page, 'update_tags', {
    changes: [
      { fingerprint: before.get('U1:05').fingerprint, name: before.get('U1:05').name, add: ['Pad', 'Warm'], favourite: true },
      { fingerprint: before.get('U1:06').fingerprint, name: before.get('U1:06').name, add: ['Lead'] },
      { fingerprint: before.get('U1:08').fingerprint, name: before.get('U1:08').name, add: ['Bass'] },
    ],
  });
  assert.equal(tagged.ok, true, tagged.json);
  const tagsBefore = readTags(user);
  assert.equal(Object.keys(tagsBefore).length, 3);
  await first.stop();

  // The UI takes its tags at start-up.
  const app = await start({ user });
  await waitConnected(app, suite.simulator);
  await app.page.locator('#read-bank').click();
  await waitStatus(app, 'the first read', 'Read bank U1.');

  assert.equal(await panelEdit(suite.simulator, 'set U1:05 4711'), 'set U1:05 Seed 4711');
  assert.equal(await panelEdit(suite.simulator, 'rename U1:06 Renamed Lead'), 'renamed U1:06 Renamed Lead');
  assert.equal(await panelEdit(suite.simulator, 'set U1:07 4712'), 'set U1:07 Seed 4712');
  assert.equal(await panelEdit(suite.simulator, 'set U1:08 4713'), 'set U1:08 Seed 4713');

  await app.page.locator('#read-bank').click();
  // U1:06 (name only) and U1:07 (no tags) changed too, but carried nothing.
  await waitStatus(
    app,
    'the second read',
    'Read bank U1. U1:05, U1:08 changed on the synth; their tags and favourite mark were kept.',
  );
  assert.equal(await app.page.locator('#status').getAttribute('data-kind'), 'info');
  assert.match(await app.page.locator('#synth-rows').innerText(), /Seed 4711/);

  const after = await slotsNow(app, slots);
  assert.equal(after.get('U1:06').fingerprint, before.get('U1:06').fingerprint);
  const tags = readTags(user);
  const fresh5 = tags[after.get('U1:05').fingerprint];
  assert.deepEqual(fresh5, { tags: ['Pad', 'Warm'], favourite: true, name: 'Seed 4711' });
  assert.deepEqual(Object.keys(fresh5), ['tags', 'favourite', 'name']);
  // Tags alone never bring a mark with them.
  assert.deepEqual(tags[after.get('U1:08').fingerprint], { tags: ['Bass'], name: 'Seed 4713' });
  assert.equal(tags[after.get('U1:07').fingerprint], undefined);
  // The old sounds' entries stay: they may still live in another slot or a file.
  for (const [fingerprint, entry] of Object.entries(tagsBefore)) assert.deepEqual(tags[fingerprint], entry);
  assert.equal(Object.keys(tags).length, 5);
  // The file is ordered by fingerprint.
  assert.deepEqual(Object.keys(tags), Object.keys(tags).sort());
});
