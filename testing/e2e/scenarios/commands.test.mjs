// Every command through the page's bridge: found by its exact name, its arguments read with the
// shell's texts, and a device read against the simulator with its progress before its answer.

import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { useSuite } from '../lib/suite.mjs';
import { waitFor } from '../lib/processes.mjs';
import { invoke, probeLog } from '../lib/probe.mjs';
import { openerCalls } from '../lib/services.mjs';

const suite = useSuite();

// Each command with the first argument it reads (null: it reads none that is required).
const COMMANDS = [
  ['list_ports', null],
  ['connect', 'input'],
  ['disconnect', null],
  ['check_connection', null],
  ['ctrl_held', null],
  ['read_programs', 'selection'],
  ['cancel', null],
  ['add_syx', 'path'],
  ['close_file', null],
  ['copy_to_file', 'ids'],
  ['remove_from_file', 'ids'],
  ['set_file_locations', 'changes'],
  ['open_syx', 'path'],
  ['save_syx', 'ids'],
  ['save_syx_split', 'ids'],
  ['audition', 'id'],
  ['write_programs', 'writes'],
  ['cleanify_names', 'names'],
  ['rename_programs', 'renames'],
  ['has_init_template', null],
  ['capture_init_template', null],
  ['init_programs', 'locations'],
  ['swap_programs', 'pairs'],
  ['move_programs', 'moves'],
  ['copy_to_layer_b', 'id'],
  ['export_sheet', 'sheet'],
  ['backup_dir', null],
  ['list_restore_points', null],
  ['restore', 'path'],
  ['delete_restore_point', 'path'],
  ['interrupted_write', null],
  ['get_settings', null],
  ['zoom', 'direction'],
  ['appearance_options', null],
  ['set_appearance', null],
  ['set_theme_favourite', 'id'],
  ['file_themes', null],
  ['open_themes_folder', null],
  ['save_theme', 'name'],
  ['set_audition', 'audition'],
  ['set_split', 'split'],
  ['set_rearrange', 'rearrange'],
  ['recent_file', 'path'],
  ['disclaimer_accepted', null],
  ['accept_disclaimer', null],
  ['quit', null],
  ['get_tags', null],
  ['update_tags', 'changes'],
];

const missing = (command, key) =>
  `invalid args \`${key}\` for command \`${command}\`: command ${command} missing required key ${key}`;

function rejected(answer, text) {
  assert.equal(answer.ok, false, `expected a rejection, got ${answer.json}`);
  if (text instanceof RegExp) assert.match(answer.value, text);
  else assert.equal(answer.value, text);
}

function answered(answer, value) {
  assert.equal(answer.ok, true, `expected an answer, got the rejection ${answer.json}`);
  if (value !== undefined) assert.deepEqual(answer.value, value);
  return answer.value;
}

suite.scenario('command names match exactly and every argument of the 48 commands is read with the shell texts', async ({ start }) => {
  assert.equal(new Set(COMMANDS.map(([name]) => name)).size, 48);
  const app = await start();
  const { page } = app;

  // Not found: anything but an exact name.
  for (const name of ['foo', 'Get_settings', 'get_settings ', 'get_setting', '']) {
    rejected(await invoke(page, name), `Command ${name} not found`);
  }

  // Every command that reads an argument names the first one that is missing.
  for (const [name, key] of COMMANDS.filter(([, key]) => key)) {
    rejected(await invoke(page, name, {}), missing(name, key));
  }
  // Later arguments in their order, after the earlier ones have been read.
  const second = [
    ['connect', { input: 0 }, 'output'],
    ['save_syx', { ids: [] }, 'path'],
    ['save_syx_split', { ids: [] }, 'dir'],
    ['copy_to_layer_b', { id: 1 }, 'target'],
    ['set_theme_favourite', { id: 'kitty:x' }, 'favourite'],
    ['save_theme', { name: 'x' }, 'dark'],
    ['save_theme', { name: 'x', dark: true }, 'vars'],
    ['recent_file', { path: '/tmp/a.syx' }, 'remove'],
  ];
  for (const [name, args, key] of second) rejected(await invoke(page, name, args), missing(name, key));

  // Values of the wrong kind: the shell's prefix and the reader's message.
  const wrong = [
    ['zoom', { direction: 1.5 }, 'direction'],
    ['zoom', { direction: '1' }, 'direction'],
    ['connect', { input: -1, output: 0 }, 'input'],
    ['audition', { id: 4294967296 }, 'id'],
    ['set_rearrange', { rearrange: 'Move' }, 'rearrange'],
    ['set_appearance', { font: 'Hack' }, 'font'],
    ['recent_file', { path: null, remove: false }, 'path'],
    ['swap_programs', { pairs: [['U1:01']] }, 'pairs'],
    ['read_programs', { selection: 7 }, 'selection'],
  ];
  for (const [name, args, key] of wrong) {
    const answer = await invoke(page, name, args);
    rejected(answer, new RegExp(`^invalid args \`${key}\` for command \`${name}\`: .+`));
    assert.notEqual(answer.value, missing(name, key));
  }
});

suite.scenario('argument texts with duplicate keys or of another shape are refused', async ({ start }) => {
  const app = await start();
  const { page } = app;
  // A duplicate is named under the argument that holds it, also when more keys follow.
  const dup = await invoke(page, 'recent_file', '{"path": "/tmp/a.syx", "path": "/tmp/b.syx", "remove": false}');
  rejected(dup, /^invalid args `path` for command `recent_file`: .*`path`/);
  const nestedDup = await invoke(page, 'set_audition', '{"audition": {"note": 60, "note": 61}, "x": 1}');
  rejected(nestedDup, /^invalid args `audition` for command `set_audition`: .*`note`/);
  // Texts that are not one plain object are refused, and the shell goes on.
  for (const text of ['[1]', '"x"', 'null', '{', '']) {
    const answer = await invoke(page, 'get_settings', text);
    assert.equal(answer.ok, false, `argument text ${JSON.stringify(text)} was accepted`);
    assert.equal(typeof answer.value, 'string');
  }
  assert.deepEqual(answered(await invoke(page, 'get_settings')).recent_files, [], 'a refused call changed nothing');
});

suite.scenario('the commands without required arguments answer, and settings commands send the record', async ({ start }) => {
  const app = await start();
  const { page, user } = app;
  const ports = answered(await invoke(page, 'list_ports'));
  assert.deepEqual(Object.keys(ports), ['inputs', 'outputs']);
  assert.ok(ports.inputs.some((n) => /prophet 12/i.test(n)), `inputs: ${ports.inputs}`);
  answered(await invoke(page, 'disconnect'), null);
  answered(await invoke(page, 'check_connection'), false);
  answered(await invoke(page, 'ctrl_held'), null);
  answered(await invoke(page, 'cancel'), null);
  answered(await invoke(page, 'close_file'), null);
  answered(await invoke(page, 'has_init_template'), false);
  rejected(await invoke(page, 'capture_init_template'), 'Not connected to a Prophet 12');
  rejected(await invoke(page, 'read_programs', { selection: 'U1' }), 'Not connected to a Prophet 12');
  answered(await invoke(page, 'backup_dir'), join(user.documents, 'Prophet 12 Backups'));
  answered(await invoke(page, 'list_restore_points'), []);
  answered(await invoke(page, 'interrupted_write'), null);
  const settings = answered(await invoke(page, 'get_settings', { x: 1 }));
  assert.deepEqual(Object.keys(settings), [
    'zoom', 'font', 'theme', 'theme_favourites', 'audition', 'disclaimer_accepted', 'split', 'recent_files', 'rearrange',
  ]);
  const options = answered(await invoke(page, 'appearance_options'));
  assert.deepEqual(Object.keys(options), ['themes', 'fonts']);
  assert.equal(answered(await invoke(page, 'file_themes')).length, 30);
  answered(await invoke(page, 'get_tags'), {});
  answered(await invoke(page, 'disclaimer_accepted'), false);
  answered(await invoke(page, 'accept_disclaimer'), null);
  answered(await invoke(page, 'disclaimer_accepted'), true);

  // Commands that change the settings send the whole record back as the settings event.
  const before = (await probeLog(page)).length;
  answered(await invoke(page, 'set_appearance', {}), null);
  answered(await invoke(page, 'set_split', { split: 0.6 }), null);
  answered(await invoke(page, 'zoom', { direction: 7 }), null);
  answered(await invoke(page, 'recent_file', { path: '/tmp/e2e/a.syx', remove: false }), null);
  answered(await invoke(page, 'cleanify_names', { names: ['Pad'] })).forEach((n) => assert.equal(typeof n, 'string'));
  const events = (await probeLog(page)).slice(before).filter((e) => e.kind === 'event' && e.name === 'settings');
  assert.equal(events.length, 4);
  const last = JSON.parse(events[3].payload);
  assert.equal(last.split, 0.6);
  assert.ok(last.zoom > 1, `zoom after a step in: ${last.zoom}`);
  assert.deepEqual(last.recent_files, ['/tmp/e2e/a.syx']);

  // Opening the themes folder creates it and hands it to the system's opener.
  answered(await invoke(page, 'open_themes_folder'), null);
  const themes = join(user.settingsDir, 'themes');
  await waitFor('the opener to be called for the themes folder', () =>
    openerCalls(user).some((call) => call.args.some((a) => a === themes || decodeURIComponent(a) === `file://${themes}`)),
  );
  assert.deepEqual(readdirSync(themes), []);

  // Each of them was reached here (quit comes last).
  const called = new Set((await probeLog(page)).filter((e) => e.kind === 'call' && e.method === 'invoke').map((e) => e.args[0]));
  const notCalled = COMMANDS.filter(([name, key]) => !key && name !== 'quit' && !called.has(name)).map(([name]) => name);
  assert.deepEqual(notCalled, []);

  // quit answers (unless the page is gone first) and ends the process with 0.
  const quit = await Promise.race([invoke(page, 'quit').catch(() => ({ gone: true })), app.child.exit.then(() => ({ gone: true }))]);
  if (!quit.gone) answered(quit, null);
  assert.deepEqual(await app.waitExit(), { code: 0, signal: null });
});

suite.scenario('connect and read_programs against the simulator: every progress event before the answer', async ({ start }) => {
  const app = await start();
  const { page } = app;
  const ports = answered(await invoke(page, 'list_ports'));
  const input = ports.inputs.findIndex((n) => /prophet 12/i.test(n));
  const output = ports.outputs.findIndex((n) => /prophet 12/i.test(n));
  assert.ok(input >= 0 && output >= 0, `no Prophet 12 ports in ${JSON.stringify(ports)}`);
  const os = answered(await invoke(page, 'connect', { input, output }));
  assert.equal(typeof os, 'string');
  assert.ok(os.length > 0);

  const read = await invoke(page, 'read_programs', { selection: 'U2' });
  const result = answered(read);
  assert.deepEqual(Object.keys(result), ['patches', 'complete']);
  assert.equal(result.complete, true);
  assert.deepEqual(
    result.patches.map((p) => p.location),
    Array.from({ length: 99 }, (_, i) => `U2:${String(i + 1).padStart(2, '0')}`),
  );

  const log = await probeLog(page);
  const call = log.findLast((e) => e.kind === 'call' && e.args[0] === 'read_programs');
  const answer = log.find((e) => e.kind === 'answer' && e.callId === call.callId);
  const progress = log.filter((e) => e.kind === 'event' && e.name === 'progress' && e.seq > call.seq).map((e) => ({ ...e, value: JSON.parse(e.payload) }));
  assert.equal(progress.length, 99, 'one progress event per slot');
  assert.ok(progress.every((e) => e.seq < answer.seq), 'a progress event arrived after the answer');
  assert.deepEqual(progress.map((e) => e.value.done), Array.from({ length: 99 }, (_, i) => i + 1));
  assert.ok(progress.every((e) => e.value.total === 99));
  assert.deepEqual(Object.keys(progress[0].value), ['label', 'done', 'total']);
  assert.ok(progress[0].value.label.startsWith('Reading U2:01'), progress[0].value.label);

  answered(await invoke(page, 'disconnect'), null);
  rejected(await invoke(page, 'read_programs', { selection: 'U1:01' }), 'Not connected to a Prophet 12');
});

suite.scenario('cleanify_names of a 1 MB name is answered, and a call sent behind it is answered too', async ({ start }) => {
  const app = await start();
  const repeats = Math.ceil((1 << 20) / 'FATBASS'.length);
  const [tidied, held] = await Promise.all([
    invoke(app.page, 'cleanify_names', { names: ['FATBASS'.repeat(repeats), 'LFOBASS 2'] }),
    invoke(app.page, 'ctrl_held'),
  ]);
  answered(held, null);
  const names = answered(tidied);
  assert.equal(names.length, 2);
  assert.ok(names[0] === 'FatBass'.repeat(repeats), `the long name came back as ${names[0].slice(0, 40)}…`);
  assert.equal(names[1], 'LFOBass 2');
});
