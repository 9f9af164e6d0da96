// What a person sees in the real window: the colours of rows and list items in every state,
// in three themes, under the real X pointer; names shown exactly as stored; cells that cut
// the name and keep their chips whole; a layout that stays put while counts, progress,
// Undo and a search come and go, at the default and at the minimum window size; and panes
// that keep within their own columns at every split.

import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { useSuite } from '../lib/suite.mjs';
import { waitFor } from '../lib/processes.mjs';
import { invoke } from '../lib/probe.mjs';
import { keys, xdo } from '../lib/x11.mjs';
import { chooseFile, focusMain } from '../lib/menu.mjs';
import { clickOn, fingerprint, openRecentList, pointAt, pressToDrag, programBytes, readBank, slotDump, waitConnected, waitStatus } from '../lib/window.mjs';

const suite = useSuite();

const ACCEPTED = { disclaimer_accepted: 4 };
const VARS = ['--bg', '--surface', '--surface-2', '--hover', '--border', '--text', '--muted', '--accent', '--on-accent', '--ok', '--danger', '--highlight'];
const WHITE_30 = 'rgba(255, 255, 255, 0.3)';

// ---- a list file of programs

// A user whose recent list is `entries` ({ slot, bytes, tags, favourite }) and whose tags.json
// holds their tags; the list is opened through File > Open recent.
function userWithList(newUser, entries, { themes = {} } = {}) {
  const user = newUser();
  const list = join(user.home, 'looks.syx');
  writeFileSync(list, Buffer.from(entries.flatMap((e) => slotDump(e.slot, Buffer.from(e.bytes).toString('hex')))));
  const patches = {};
  for (const e of entries) {
    if (e.tags || e.favourite) patches[fingerprint(e.bytes)] = { name: 'x', tags: e.tags ?? [], favourite: !!e.favourite };
  }
  mkdirSync(join(user.settingsDir, 'themes'), { recursive: true });
  writeFileSync(join(user.settingsDir, 'tags.json'), JSON.stringify({ version: 1, patches }));
  for (const [file, text] of Object.entries(themes)) writeFileSync(join(user.settingsDir, 'themes', file), text);
  return { user, list };
}

// ---- what the page shows

const fileRow = (app, n) => app.page.locator('#file-rows tbody tr[data-key]').nth(n);

// The theme's variables as the engine resolves them, "rgb(…)".
const palette = (page) =>
  page.evaluate((vars) => {
    const probe = document.createElement('div');
    document.body.append(probe);
    const out = {};
    for (const v of vars) {
      probe.style.color = `var(${v})`;
      out[v] = getComputedStyle(probe).color;
    }
    probe.remove();
    return out;
  }, VARS);

// A row's or an item's colours: its text, the background that shows behind it (its own, or
// the first painted one around it), its outline, whether the engine has it under the pointer,
// and the colours of its parts.
const look = (locator, parts = {}) =>
  locator.evaluate((el, parts) => {
    const painted = (node) => {
      for (let e = node; e; e = e.parentElement) {
        const bg = getComputedStyle(e).backgroundColor;
        if (bg !== 'transparent' && !/, 0\)$/.test(bg)) return bg;
      }
      return null;
    };
    const style = getComputedStyle(el);
    const out = {
      color: style.color,
      background: painted(el),
      outline: style.outlineStyle === 'none' ? null : `${style.outlineStyle} ${style.outlineColor}`,
      hovered: el.matches(':hover'),
    };
    for (const [name, selector] of Object.entries(parts)) {
      const part = el.querySelector(selector);
      out[name] = part ? getComputedStyle(part).color : 'missing';
    }
    return out;
  }, parts);

const ROW_PARTS = { star: '.star', layerB: 'td.layer-b', chip: '.chip', badge: '.badge' };

// ---- the real X pointer

// Waits until the engine has `locator` under the pointer too: the expectations include :hover.
const underPointer = (locator) =>
  waitFor('the engine to see the pointer over the element', async () => ((await locator.evaluate((el) => el.matches(':hover'))) ? true : undefined), {
    timeoutMs: 5000,
    intervalMs: 20,
  });

// The X pointer over `locator`, as the engine sees it.
async function hover(app, win, locator) {
  await pointAt(app, win, locator);
  await underPointer(locator);
}

// A real click on `locator`, with `modifier` held if given; the pointer stays over it.
async function clickAndHover(app, win, locator, modifier = null) {
  await clickOn(app, win, locator, { modifier });
  await underPointer(locator);
}

// Off every row and item: over the status line.
const pointAway = (app, win) => hover(app, win, app.page.locator('#status'));

// ---- 1. colours of rows and items

const LIST_ENTRIES = () => {
  const warm = programBytes(1, 'Warm Pad', 'Air');
  return [
    { slot: 'U2:01', bytes: warm, tags: ['Pad'], favourite: true },
    { slot: 'U2:02', bytes: warm },
    { slot: 'U2:03', bytes: programBytes(3, 'Bass One', 'Sub'), tags: ['Bass'] },
    { slot: 'U2:04', bytes: programBytes(4, 'Lead Two', 'Saw') },
  ];
};

const BROKEN_THEME = { 'broken.toml': 'name = "Broken"\n[palette]\nbg = "not a colour"\n' };

suite.scenario('rows in every state and the highlighted theme item take the colours of their state, in three themes', async ({ start, newUser }) => {
  const { user, list } = userWithList(newUser, LIST_ENTRIES(), { themes: BROKEN_THEME });
  const app = await start({ user, settings: { ...ACCEPTED, recent_files: [list], theme: 'system' } });
  const { page } = app;
  await waitConnected(app, suite.simulator);
  await openRecentList(app, 4);
  const win = await focusMain(app);
  const terminal = (await invoke(page, 'file_themes')).value.find((t) => t.name === 'Nightfox');
  assert.ok(terminal, 'the Nightfox terminal theme is built in');

  const [r1, r2, r3] = [0, 1, 2].map((n) => fileRow(app, n));
  const unread = page.locator('#synth-rows tbody tr[data-key="U1:01"]');
  for (const theme of ['system', 'dracula', terminal.id]) {
    await invoke(page, 'set_appearance', { theme });
    await waitFor(`the ${theme} theme`, async () => ((await page.evaluate(() => document.documentElement.dataset.theme)) === theme ? true : undefined));
    const v = await palette(page);
    const plainParts = { star: v['--muted'], layerB: v['--muted'], chip: v['--text'], badge: v['--text'] };
    const accentParts = { star: v['--on-accent'], layerB: v['--on-accent'], chip: v['--on-accent'], badge: v['--on-accent'] };
    const plain = { color: v['--text'], background: v['--surface'], outline: null, hovered: false, ...plainParts };
    const selected = { color: v['--on-accent'], background: v['--accent'], outline: null, hovered: false, ...accentParts };
    const seen = [];
    const expect = async (state, row, wanted) => seen.push([state, await look(row, ROW_PARTS), wanted]);
    // U2:03 holds a sound of its own: no duplicates badge.
    const single = (wanted) => ({ ...wanted, badge: 'missing' });

    await pointAway(app, win);
    await expect('plain', r3, single(plain));
    await hover(app, win, r3.locator('td.loc'));
    await expect('hovered', r3, single({ ...plain, background: v['--hover'], hovered: true }));
    // A click, then Shift+click: U2:01 and U2:02 selected, the cursor on U2:02.
    await clickAndHover(app, win, r1.locator('td.loc'));
    await clickAndHover(app, win, r2.locator('td.loc'), 'shift');
    await hover(app, win, r1.locator('td.loc'));
    await expect('selected and hovered', r1, { ...selected, hovered: true });
    await expect('selected cursor', r2, { ...selected, outline: `solid ${v['--on-accent']}` });
    await pointAway(app, win);
    await expect('selected', r1, selected);
    // Ctrl+click takes U2:02 out of the selection and leaves the cursor on it.
    await clickAndHover(app, win, r2.locator('td.loc'), 'ctrl');
    await pointAway(app, win);
    await expect('cursor', r2, { ...plain, outline: `solid ${v['--text']}` });
    seen.push(['unread', await look(unread), { color: v['--muted'], background: v['--surface'], outline: null, hovered: false }]);

    // A real drag of the selected U2:01 held over U2:03: the source keeps the accent (the engine
    // keeps it hovered for the whole drag) and U2:03 shows where it would land.
    await pressToDrag(app, win, r1.locator('td.loc'));
    await pointAt(app, win, r3.locator('td.loc'));
    await waitFor('the drop mark', async () => ((await r3.getAttribute('class')).includes('drop') ? true : undefined), { timeoutMs: 5000 });
    await expect('drag source', r1, { ...selected, hovered: true });
    await expect('drop target', r3, single({ ...plain, outline: `dashed ${v['--accent']}` }));
    // Back over the source row: where it would land is drawn on the accent in its text colour.
    await hover(app, win, r1.locator('td.loc'));
    await waitFor('the drop mark on the source', async () => ((await r1.getAttribute('class')).includes('drop') ? true : undefined), { timeoutMs: 5000 });
    await expect('selected drop target', r1, { ...selected, outline: `dashed ${v['--on-accent']}`, hovered: true });
    // Let go over the title, where nothing takes a drop, once the drag has left the rows (the
    // engine keeps the source hovered while it drags).
    await pointAt(app, win, page.locator('#title'));
    await waitFor('the drag to leave the rows', async () => ((await r1.getAttribute('class')).includes('drop') ? undefined : true), { timeoutMs: 5000 });
    await xdo(app.display, 'mouseup', '1');
    await waitFor('the drag to end', async () => ((await r3.getAttribute('class')).includes('drop') ? undefined : true), { timeoutMs: 5000 });
    assert.equal(await page.getByRole('dialog').count(), 0);

    // A search mark and a matching chip: on the accent, white at 30 % under the row's text.
    await page.locator('#file-search').fill('warm');
    await waitFor('the marks', async () => ((await page.locator('#file-rows mark').count()) === 2 ? true : undefined));
    const markOf = (row, selector) =>
      row.locator(selector).evaluate((m) => [getComputedStyle(m).color, getComputedStyle(m).backgroundColor]);
    seen.push(['mark, selected row', await markOf(r1, 'mark'), [v['--on-accent'], WHITE_30]]);
    seen.push(['mark, plain row', await markOf(r2, 'mark'), [v['--text'], v['--highlight']]]);
    await page.locator('#file-search').fill('#pad');
    // The two rows hold one sound, so both carry its tag.
    await waitFor('the matching chips', async () => ((await page.locator('#file-rows .chip.hit').count()) === 2 ? true : undefined));
    seen.push(['matching chip, selected row', await markOf(r1, '.chip.hit'), [v['--on-accent'], WHITE_30]]);
    seen.push(['matching chip, plain row', await markOf(r2, '.chip.hit'), [v['--text'], v['--highlight']]]);
    await page.locator('#file-search').fill('');
    await page.locator('#file-search').blur();

    for (const [state, got, wanted] of seen) assert.deepEqual(got, wanted, `${theme}: ${state}`);

    // The Appearance list: the highlighted item, hovered or not, and its muted label.
    await focusMain(app);
    await keys(app.display, 'ctrl+shift+a');
    const dialog = page.getByRole('dialog', { name: 'Appearance' });
    await dialog.waitFor({ timeout: 5000 });
    const broken = dialog.locator('[data-id="user:broken"]');
    await broken.waitFor({ timeout: 5000 });
    await broken.scrollIntoViewIfNeeded();
    await clickAndHover(app, win, broken.locator('.name'));
    await waitFor('the broken theme highlighted', async () => ((await broken.getAttribute('aria-selected')) === 'true' ? true : undefined));
    const item = { color: v['--on-accent'], background: v['--accent'], outline: null, label: v['--on-accent'], star: v['--on-accent'] };
    const itemParts = { label: '.muted', star: '.star' };
    assert.deepEqual(await look(broken, itemParts), { ...item, hovered: true }, `${theme}: highlighted and hovered theme item`);
    const other = broken.locator('xpath=preceding-sibling::*[@role="option"][1]');
    await hover(app, win, other.locator('.name'));
    assert.deepEqual(await look(broken, itemParts), { ...item, hovered: false }, `${theme}: highlighted theme item`);
    const hoveredItem = await look(other);
    assert.deepEqual([hoveredItem.background, hoveredItem.hovered], [v['--hover'], true], `${theme}: hovered theme item`);
    await keys(app.display, 'Escape');
    await dialog.waitFor({ state: 'detached', timeout: 5000 });
  }
});

// ---- 2. names as stored

// The width of an element's text as drawn, and how it is styled.
const textOf = (locator) =>
  locator.evaluate((el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    const style = getComputedStyle(el);
    return { text: el.textContent, width: range.getBoundingClientRect().width, whiteSpace: style.whiteSpace, ligatures: style.fontVariantLigatures };
  });

suite.scenario('a name with two spaces, "->" and "::" shows as stored in its row, the Rename field and a status message', async ({ start, newUser }) => {
  const TWO = 'A  B->C::D';
  const ONE = 'A B->C::D';
  const entries = [
    { slot: 'U3:01', bytes: programBytes(11, TWO, 'x  y') },
    { slot: 'U3:02', bytes: programBytes(12, ONE, 'x y') },
  ];
  const { user, list } = userWithList(newUser, entries);
  const app = await start({ user, settings: { ...ACCEPTED, recent_files: [list] } });
  const { page } = app;
  await waitConnected(app, suite.simulator);
  await openRecentList(app, 2);
  // The default font draws "->" and "::" as ligatures wherever they are not turned off.
  assert.equal(await page.evaluate(() => document.documentElement.dataset.font), 'fira');
  await page.evaluate(() => document.fonts.ready);
  assert.equal(await page.evaluate(() => document.fonts.check('13px "Fira Code"')), true);

  // One character of the monospaced font: what the second space adds.
  const [two, one] = [fileRow(app, 0), fileRow(app, 1)];
  const shown = [await textOf(two.locator('td.name .text')), await textOf(one.locator('td.name .text'))];
  const layerB = [await textOf(two.locator('td.layer-b')), await textOf(one.locator('td.layer-b'))];
  const slot = await textOf(two.locator('td.loc'));
  for (const [what, got] of [['name', shown[0]], ['Layer B', layerB[0]], ['slot', slot]]) {
    assert.deepEqual([got.whiteSpace, got.ligatures], ['pre', 'none'], what);
  }
  assert.deepEqual([shown[0].text, shown[1].text, layerB[0].text, layerB[1].text], [TWO, ONE, 'x  y', 'x y']);
  const advance = shown[1].width / ONE.length;
  assert.ok(Math.abs(shown[0].width - shown[1].width - advance) < 0.5, `"${TWO}" ${shown[0].width}px, "${ONE}" ${shown[1].width}px`);
  assert.ok(Math.abs(layerB[0].width - layerB[1].width - advance) < 0.5, `Layer B ${layerB[0].width}px and ${layerB[1].width}px`);

  // Drawn character by character: with ligatures allowed, the same text looks different.
  const name = two.locator('td.name .text');
  const asShown = await name.screenshot();
  await name.evaluate((el) => (el.style.fontVariantLigatures = 'normal'));
  const ligated = await name.screenshot();
  await name.evaluate((el) => (el.style.fontVariantLigatures = ''));
  assert.equal(asShown.equals(ligated), false, 'the font would join "->" and "::"');
  assert.equal(asShown.equals(await name.screenshot()), true);

  // The Rename dialog: the current name and the field that holds it.
  await two.locator('td.loc').click();
  await page.locator('#file-pane').getByRole('button', { name: 'Rename…' }).click();
  const dialog = page.getByRole('dialog', { name: 'Rename patch' });
  await dialog.waitFor({ timeout: 5000 });
  const field = dialog.getByRole('textbox', { name: 'New name' });
  assert.equal(await field.inputValue(), TWO);
  assert.equal(await field.evaluate((el) => getComputedStyle(el).fontVariantLigatures), 'none');
  const current = await textOf(dialog.locator('td.current'));
  assert.deepEqual([current.text, current.whiteSpace, current.ligatures], [TWO, 'pre', 'none']);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached', timeout: 5000 });

  // A message that quotes the name: an audition of each entry.
  const quoted = (n) => `Loaded "${n}" into the edit buffer, playing C3. Nothing was stored.`;
  await two.locator('td.loc').dblclick();
  await waitStatus(app, 'the audition of the first entry', quoted(TWO));
  const first = await textOf(page.locator('#status-text'));
  await one.locator('td.loc').dblclick();
  await waitStatus(app, 'the audition of the second entry', quoted(ONE));
  const second = await textOf(page.locator('#status-text'));
  assert.deepEqual([first.text, first.whiteSpace, first.ligatures], [quoted(TWO), 'pre', 'none']);
  const messageAdvance = second.width / quoted(ONE).length;
  assert.ok(Math.abs(first.width - second.width - messageAdvance) < 0.5, `messages ${first.width}px and ${second.width}px`);
});

// ---- 3. cells cut cleanly

// Each name cell of a table: whether its text is cut, and where its text, chips and badge lie.
const nameCells = (page, table) =>
  page.evaluate((id) => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    };
    return [...document.querySelectorAll(`#${id} tbody tr[data-key] td.name`)].map((td) => {
      const text = td.querySelector('.text');
      return {
        name: text.textContent,
        cut: text.scrollWidth > text.clientWidth,
        overflow: getComputedStyle(text).textOverflow,
        text: box(text),
        cell: box(td.querySelector('.cell')),
        parts: [...td.querySelectorAll('.chip, .badge')].map((p) => ({ label: p.textContent, ...box(p) })),
      };
    });
  }, table);

// A chip or the badge lies whole inside the cell after the text, or wholly below the cell's one
// line, where the cell hides it; once one is hidden so are the ones after it. Answers the labels
// shown, by name.
function partsWholeOrGone(cells, where) {
  const shown = {};
  for (const c of cells) {
    let hidden = false;
    shown[c.name] = [];
    for (const [i, p] of c.parts.entries()) {
      const inside = p.top >= c.cell.top - 0.5 && p.bottom <= c.cell.bottom + 0.5 && p.right <= c.cell.right + 0.5;
      const gone = p.top >= c.cell.bottom - 0.5;
      assert.ok(inside !== gone, `${where}: "${p.label}" of "${c.name}" is cut: ${JSON.stringify(p)} in ${JSON.stringify(c.cell)}`);
      if (gone) hidden = true;
      else {
        assert.equal(hidden, false, `${where}: "${p.label}" of "${c.name}" shows after a hidden one`);
        const before = i === 0 ? c.text.right : c.parts[i - 1].right;
        assert.ok(Math.abs(p.left - before - 6) < 1, `${where}: "${p.label}" of "${c.name}" sits 6px after what precedes it`);
        shown[c.name].push(p.label);
      }
    }
    if (c.cut) assert.equal(c.overflow, 'ellipsis', `${where}: "${c.name}" is cut with an ellipsis`);
  }
  return shown;
}

// Every header text whole, or cut with an ellipsis inside its cell; the headers cut, by text.
const headers = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('thead th .head-text')].flatMap((span) => {
      const th = span.closest('th').getBoundingClientRect();
      const r = span.getBoundingClientRect();
      const cut = span.scrollWidth > span.clientWidth;
      const inside = r.left >= th.left - 0.5 && r.right <= th.right + 0.5;
      return [{ text: span.textContent, cut, inside, overflow: getComputedStyle(span).textOverflow, table: span.closest('[role="grid"]').id }];
    }),
  );

function headersCutCleanly(all, where) {
  for (const h of all) {
    assert.ok(h.inside, `${where}: the header "${h.text}" of #${h.table} stays in its cell`);
    if (h.cut) assert.equal(h.overflow, 'ellipsis', `${where}: the header "${h.text}" of #${h.table}`);
  }
  return all.filter((h) => h.cut).map((h) => `${h.table} ${h.text}`);
}

suite.scenario('a long name is cut, its chips and badge show whole or not at all, and narrow headers end in an ellipsis', async ({ start, newUser }) => {
  const LONG = 'Evolving Strings XL';
  const BELL = 'Glassy Bell';
  const long = programBytes(21, LONG, 'Long Layer B Name 20');
  const entries = [
    { slot: 'U3:01', bytes: long, tags: ['Pad'] },
    { slot: 'U3:02', bytes: long },
    { slot: 'U3:03', bytes: programBytes(23, BELL, 'Bell B'), tags: ['Lead', 'Mono', 'Warm'] },
    { slot: 'U3:04', bytes: programBytes(24, 'Short', 'S') },
  ];
  const { user, list } = userWithList(newUser, entries);
  const app = await start({ user, settings: { ...ACCEPTED, recent_files: [list] } });
  const { page } = app;
  await readBank(app, suite.simulator);
  await openRecentList(app, 4);
  const split = async (ratio) => {
    await invoke(page, 'set_split', { split: ratio });
    await waitFor(`the split at ${ratio}`, async () =>
      (await page.getByRole('separator').getAttribute('aria-valuenow')) === String(Math.round(ratio * 100)) ? true : undefined,
    );
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  };

  // Wide columns: nothing is cut, every chip shows right after its name.
  let cells = await nameCells(page, 'file-rows');
  assert.deepEqual(cells.map((c) => c.cut), [false, false, false, false]);
  assert.deepEqual(partsWholeOrGone(cells, 'wide'), { [LONG]: ['Pad', '×2'], [BELL]: ['Lead', 'Mono', 'Warm'], Short: [] });

  // Compare on at the default size: the long name gives way to its chip and badge.
  await page.locator('#compare').click();
  await waitFor('the Compare column', async () => ((await page.locator('#file-rows th.cmp').count()) === 1 ? true : undefined));
  cells = await nameCells(page, 'file-rows');
  assert.deepEqual(cells.map((c) => c.cut), [true, true, true, false]);
  const compared = partsWholeOrGone(cells, 'Compare on');
  assert.deepEqual(compared[LONG], ['Pad', '×2']);
  assert.ok(compared[BELL].length >= 1 && compared[BELL].length < 3, `the bell keeps ${compared[BELL].join(', ')}`);
  assert.deepEqual(headersCutCleanly(await headers(page), 'Compare on'), []);

  // A search mark at the cut-off end of a name leaves no trace after the ellipsis.
  const longText = fileRow(app, 0).locator('td.name .text');
  const unmarked = await longText.screenshot();
  await page.locator('#file-search').fill('xl');
  await waitFor('the marks', async () => ((await page.locator('#file-rows mark').count()) === 2 ? true : undefined));
  assert.equal((await longText.screenshot()).equals(unmarked), true, 'the cut mark does not show');
  await page.locator('#file-search').fill('');

  // The File pane at a quarter of the width: chips and badges drop out whole.
  await split(0.75);
  cells = await nameCells(page, 'file-rows');
  assert.deepEqual(cells.map((c) => c.cut), [true, true, true, false]);
  partsWholeOrGone(cells, 'File pane at 25%');
  const narrowFile = headersCutCleanly(await headers(page), 'File pane at 25%');
  assert.ok(narrowFile.includes('file-rows Layer B'), narrowFile.join(', '));

  // The synth pane at a quarter: "Layer B" ends in an ellipsis, not in half a letter.
  await split(0.25);
  const narrowSynth = headersCutCleanly(await headers(page), 'synth pane at 25%');
  assert.ok(narrowSynth.includes('synth-rows Layer B'), narrowSynth.join(', '));
  partsWholeOrGone(await nameCells(page, 'synth-rows'), 'synth pane at 25%');
});

// ---- 4. the layout stays put

const SIZES = [
  [1280, 820],
  [960, 600],
];

// The boxes of everything that makes up the main window's frame, by selector.
const WATCHED = [
  '.window > header',
  '.window > footer',
  '#version',
  '.splitter',
  '#synth-pane .tab',
  '#compare',
  ...['synth', 'file'].flatMap((p) => [
    `#${p}-pane > .head`,
    `#${p}-pane > .head button`,
    `#${p}-pane > .toolbar`,
    `#${p}-pane .find > *`,
    `#${p}-rows`,
    `#${p}-pane > .footer`,
    `#${p}-pane > .footer .count-text`,
    `#${p}-pane > .footer button`,
  ]),
];

const boxes = (page) =>
  page.evaluate(
    (selectors) =>
      Object.fromEntries(
        selectors.map((sel) => [
          sel,
          [...document.querySelectorAll(sel)].map((el) => {
            const r = el.getBoundingClientRect();
            return [r.x, r.y, r.width, r.height].map((v) => Math.round(v * 2) / 2);
          }),
        ]),
      ),
    WATCHED,
  );

// Controls that belong together on one line, and the two panes level with each other. Where
// a pane's head takes two lines its table starts lower (that pane alone gives the height), and
// where the User tabs do not fit beside the search the tabs wrap as one row.
const together = (page) =>
  page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect();
    const centre = (el) => (box(el).top + box(el).bottom) / 2;
    const q = (sel) => document.querySelector(sel);
    const problems = [];
    const same = (what, values) => {
      if (Math.max(...values) - Math.min(...values) > 1) problems.push(`${what}: ${values.map((v) => v.toFixed(1)).join(', ')}`);
    };
    for (const pane of ['synth', 'file']) same(`${pane}: ★ and search`, [centre(q(`#${pane}-pane .find > .star`)), centre(q(`#${pane}-search`))]);
    const heads = [box(q('#synth-pane > .head')).height, box(q('#file-pane > .head')).height];
    if (Math.abs(heads[0] - heads[1]) <= 1) {
      same('the two searches', [box(q('#synth-search')).top, box(q('#file-search')).top]);
      same('the tables’ tops', [box(q('#synth-rows')).top, box(q('#file-rows')).top]);
    }
    same('the tables’ bottoms', [box(q('#synth-rows')).bottom, box(q('#file-rows')).bottom]);
    same('the footers', [box(q('#synth-pane > .footer')).top, box(q('#file-pane > .footer')).top]);
    const tabs = [...document.querySelectorAll('#synth-pane .tab')];
    const user = tabs.slice(0, 4);
    const need = user.reduce((n, t) => n + box(t).width + 4, 0);
    const userBeside = need + 6 <= box(q('#synth-pane .find')).left - box(user[0]).left;
    if (userBeside) {
      same('the User tabs', user.map((t) => box(t).top));
      same('the Factory tabs', tabs.slice(4).map((t) => box(t).top));
    }
    return { problems, heads, userBeside };
  });

suite.scenario('at 1280×820 and 960×600 nothing moves for a list, tab counts, a read in progress, a search or Undo; dialog rows hold together', async ({ start, newUser }) => {
  const { user, list } = userWithList(newUser, [{ slot: 'U3:01', bytes: programBytes(31, 'Undo Me', 'B') }]);
  const app = await start({ user, settings: { ...ACCEPTED, recent_files: [list] } });
  const { page } = app;
  await waitConnected(app, suite.simulator);
  await waitStatus(app, 'the connection', 'Connected to the Prophet 12.');
  const win = await focusMain(app);
  const bar = 820 - (await page.evaluate(() => window.innerHeight));
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const resize = async ([w, h]) => {
    await xdo(app.display, 'windowsize', String(win), String(w), String(h));
    await waitFor(`the window at ${w}×${h}`, async () =>
      (await page.evaluate(([iw, ih]) => window.innerWidth === iw && window.innerHeight === ih, [w, h - bar])) ? true : undefined,
    );
    await frames();
  };
  const baseline = {};
  for (const size of SIZES) {
    await resize(size);
    baseline[size] = await boxes(page);
    assert.deepEqual((await together(page)).problems, [], `at ${size.join('×')}`);
  }
  // At the default size both heads take one line and the User tabs fit beside the search.
  await resize(SIZES[0]);
  const wide = await together(page);
  assert.equal(wide.heads[0], wide.heads[1], 'the heads at 1280×820');
  assert.equal(wide.userBeside, true, 'the User tabs beside the search at 1280×820');
  const unmoved = async (what, size) => {
    assert.deepEqual(await boxes(page), baseline[size], `${what} at ${size.join('×')}`);
    assert.deepEqual((await together(page)).problems, [], `${what} at ${size.join('×')}`);
  };
  const bothSizes = async (what) => {
    for (const size of SIZES) {
      await resize(size);
      await unmoved(what, size);
    }
  };

  // The list: its file name in the head, its count in the toolbar.
  await openRecentList(app, 1);
  await bothSizes('the list opened');

  // A read of all User banks: the progress bar and Cancel, then every tab with its count.
  const progress = page.locator('#status-progress');
  const readAll = async (size) => {
    await resize(size);
    await page.locator('#read-user-banks').click();
    await progress.waitFor({ timeout: 5000 });
    await unmoved('a read in progress', size);
    assert.equal(await progress.isVisible(), true, 'still reading');
    await waitStatus(app, 'the read to end', 'Read all 4 User banks (396 programs).', 60000);
  };
  await readAll(SIZES[0]);
  assert.equal(await page.locator('#synth-pane .tab[data-bank="U4"] .count').innerText(), '99');
  await bothSizes('the tab counts');
  await readAll(SIZES[1]);

  // A search: match counts in the tabs, no tab marked, a count of what was found.
  await page.locator('#synth-search').fill('sim u1:0');
  await waitFor('the search', async () => ((await page.locator('#synth-count').innerText()) === '9 found, 0 selected' ? true : undefined));
  await bothSizes('a search');
  await page.locator('#synth-search').fill('');
  await page.locator('#synth-search').blur();

  // The Write dialog keeps "Consecutive slots starting at" with its bank and program.
  await page.locator('#file-rows tbody tr[data-key] td.loc').click();
  await page.locator('#file-pane').getByRole('button', { name: 'Write to synth…' }).click();
  await page.locator('#write-dialog').waitFor({ timeout: 5000 });
  for (const size of SIZES) {
    await resize(size);
    const line = await page.evaluate(() => {
      const boxOf = (el) => el.getBoundingClientRect();
      return [document.getElementById('write-start').closest('label'), document.getElementById('write-bank'), document.getElementById('write-program')].map((el) => {
        const r = boxOf(el);
        return { centre: (r.top + r.bottom) / 2, left: r.left, right: r.right };
      });
    });
    const centres = line.map((b) => b.centre);
    assert.ok(Math.max(...centres) - Math.min(...centres) < 1, `the start slot's controls share a line at ${size.join('×')}: ${JSON.stringify(line)}`);
    assert.ok(line[0].right < line[1].left && line[1].right < line[2].left, `in order at ${size.join('×')}`);
  }
  await page.locator('#write-confirm').click();
  await waitStatus(app, 'the write', 'Wrote and verified 1 patches. The previous contents are kept as a restore point.', 30000);
  assert.equal(await page.locator('#status-undo').isVisible(), true);
  await bothSizes('an Undo message');

  // The bank sheet's eight banks on one line.
  for (const size of SIZES) {
    await resize(size);
    await chooseFile(app, 'bank_sheet');
    const dialog = page.getByRole('dialog', { name: 'Export bank sheet' });
    await dialog.waitFor({ timeout: 5000 });
    const tops = await dialog.locator('label[data-bank]').evaluateAll((labels) => labels.map((l) => l.getBoundingClientRect().top));
    assert.equal(tops.length, 8);
    assert.ok(Math.max(...tops) - Math.min(...tops) < 1, `the banks share a line at ${size.join('×')}: ${tops.join(', ')}`);
    await keys(app.display, 'Escape');
    await dialog.waitFor({ state: 'detached', timeout: 5000 });
  }
});

// ---- 5. each pane keeps to itself

// Everything drawn of each pane: the boxes that lie outside its column of the main area (what
// scrolls in a table counts only where the table shows it), and the whole rows its table shows
// below the header.
const paneLayout = (page) =>
  page.evaluate(() => {
    const rect = (el) => el.getBoundingClientRect();
    const area = document.querySelector('.panes');
    const pad = getComputedStyle(area);
    const outer = rect(area);
    const splitter = rect(document.querySelector('.splitter'));
    const top = outer.top + parseFloat(pad.paddingTop);
    const bottom = outer.bottom - parseFloat(pad.paddingBottom);
    const columns = {
      synth: [outer.left + parseFloat(pad.paddingLeft), splitter.left],
      file: [splitter.right, outer.right - parseFloat(pad.paddingRight)],
    };
    const out = {};
    for (const [pane, [left, right]] of Object.entries(columns)) {
      const frame = document.getElementById(`${pane}-rows`);
      const f = rect(frame);
      const view = { left: f.left + frame.clientLeft, top: f.top + frame.clientTop };
      Object.assign(view, { right: view.left + frame.clientWidth, bottom: view.top + frame.clientHeight });
      const outside = [];
      for (const el of document.querySelectorAll(`#${pane}-pane *`)) {
        let b = rect(el);
        if (frame.contains(el) && el !== frame) {
          b = { left: Math.max(b.left, view.left), right: Math.min(b.right, view.right), top: Math.max(b.top, view.top), bottom: Math.min(b.bottom, view.bottom) };
        }
        if (b.right - b.left <= 0 || b.bottom - b.top <= 0) continue;
        if (b.left < left - 0.5 || b.right > right + 0.5 || b.top < top - 0.5 || b.bottom > bottom + 0.5) {
          const name = `${el.tagName.toLowerCase()}${el.id ? `#${el.id}` : ''}${el.dataset.bank ? ` ${el.dataset.bank}` : ''}`;
          outside.push(`${name} [${[b.left, b.top, b.right, b.bottom].map((v) => v.toFixed(1)).join(', ')}]`);
        }
      }
      const head = rect(frame.querySelector('thead')).bottom;
      const whole = [...frame.querySelectorAll('tbody tr[data-key]')].filter((tr) => rect(tr).top >= head - 0.5 && rect(tr).bottom <= view.bottom + 0.5).length;
      out[pane] = { outside, whole };
    }
    return out;
  });

suite.scenario('at 960×600 and 1280×820, split 25, 50 and 75 %, nothing of a pane crosses the splitter and the wider table shows 6 whole rows', async ({ start, newUser }) => {
  const entries = Array.from({ length: 20 }, (_, k) => ({ slot: `U2:${String(k + 1).padStart(2, '0')}`, bytes: programBytes(40 + k, `Entry ${k + 1}`, 'B') }));
  const { user, list } = userWithList(newUser, entries);
  const app = await start({ user, settings: { ...ACCEPTED, recent_files: [list] } });
  const { page } = app;
  await readBank(app, suite.simulator);
  await openRecentList(app, 20);
  const win = await focusMain(app);
  const bar = 820 - (await page.evaluate(() => window.innerHeight));
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const seen = {};
  for (const [w, h] of SIZES) {
    await xdo(app.display, 'windowsize', String(win), String(w), String(h));
    await waitFor(`the window at ${w}×${h}`, async () =>
      (await page.evaluate(([iw, ih]) => window.innerWidth === iw && window.innerHeight === ih, [w, h - bar])) ? true : undefined,
    );
    for (const split of [0.25, 0.5, 0.75]) {
      await invoke(page, 'set_split', { split });
      await waitFor(`the split at ${split}`, async () =>
        (await page.getByRole('separator').getAttribute('aria-valuenow')) === String(Math.round(split * 100)) ? true : undefined,
      );
      await frames();
      seen[`${w}×${h} at ${split * 100} %`] = await paneLayout(page);
    }
  }
  const problems = [];
  for (const [where, panes] of Object.entries(seen)) {
    const split = Number(where.split(' at ')[1].split(' ')[0]);
    const wider = split === 50 ? ['synth', 'file'] : split > 50 ? ['synth'] : ['file'];
    for (const [pane, { outside, whole }] of Object.entries(panes)) {
      for (const box of outside) problems.push(`${where}: ${pane} draws ${box} outside its pane`);
      if (wider.includes(pane) && whole < 6) problems.push(`${where}: the ${pane} table shows ${whole} whole rows`);
    }
  }
  assert.deepEqual(problems, []);
});
