import { describe, expect, it } from "vitest";
import type { PatchSummary } from "../types";
import {
  audition_on_move,
  context_menu_items,
  handle_keydown,
  handle_table_keys,
  menu_position,
  table_action_runs,
  type Focus,
  type KeyLike,
  type MenuContext,
  type MenuItem,
  type RunContext,
  type TableAction,
  type WindowAction,
} from "./shortcuts";
import type { Pane } from "./search";
import type { PatchRow } from "./patch_table";
import { DEFAULT_PAGE_SIZE, move_table, type TableSelection } from "./selection";

const key = (k: string, mods = ""): KeyLike => ({
  key: k,
  ctrlKey: mods.includes("c"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
  metaKey: false,
});

describe("table keys", () => {
  it.each<[string, string, Pane, boolean, TableAction | null]>([
    ["z", "c", "synth", false, { kind: "undo" }],
    ["Z", "c", "file", false, { kind: "undo" }],
    ["PageUp", "c", "synth", false, { kind: "step_bank", delta: -1 }],
    ["PageDown", "c", "file", false, { kind: "step_bank", delta: 1 }],
    ["ArrowUp", "", "synth", false, { kind: "move", step: -1, extend: false }],
    ["ArrowDown", "s", "synth", false, { kind: "move", step: 1, extend: true }],
    ["Home", "", "file", false, { kind: "move", step: "first", extend: false }],
    ["End", "s", "file", false, { kind: "move", step: "last", extend: true }],
    ["PageUp", "", "synth", false, { kind: "move", step: "page-up", extend: false }],
    ["PageDown", "", "synth", false, { kind: "move", step: "page-down", extend: false }],
    ["ArrowDown", "c", "synth", false, null],
    ["ArrowUp", "a", "synth", false, null],
    ["ArrowLeft", "", "file", false, { kind: "set_pane", pane: "synth" }],
    ["ArrowLeft", "c", "file", false, { kind: "set_pane", pane: "synth" }],
    ["ArrowRight", "as", "synth", false, { kind: "set_pane", pane: "file" }],
    ["a", "c", "synth", false, { kind: "select_all" }],
    ["A", "c", "synth", false, { kind: "select_all" }],
    ["a", "", "synth", false, null],
    ["Escape", "", "synth", false, { kind: "clear_selection" }],
    [" ", "", "synth", false, { kind: "audition" }],
    [" ", "s", "file", false, { kind: "audition" }],
    [" ", "c", "synth", false, null],
    ["Enter", "", "file", false, { kind: "write" }],
    ["Enter", "", "file", true, null],
    ["Enter", "", "synth", false, null],
    ["f", "", "synth", false, { kind: "favourite" }],
    ["F", "s", "file", false, { kind: "favourite" }],
    ["f", "a", "synth", false, null],
    ["r", "", "synth", false, { kind: "reread" }],
    ["R", "", "file", false, null],
    ["r", "c", "synth", false, null],
    ["t", "", "file", false, { kind: "tags" }],
    ["T", "c", "file", false, null],
    ["Delete", "", "file", false, { kind: "remove" }],
    ["Delete", "", "synth", false, { kind: "initialize" }],
    ["x", "", "synth", false, null],
  ])("%j with %j in %s (button focus %s)", (k, mods, pane, on_button, action) => {
    expect(handle_table_keys(key(k, mods), { active_pane: pane, focus_on_button: on_button })).toEqual(action);
  });

  const ready: RunContext = { connected: true, busy: false, selected: 1, initialize_problem: null };
  it.each<[TableAction["kind"], Partial<RunContext>, boolean]>([
    ["audition", {}, true],
    ["audition", { connected: false }, false],
    ["audition", { busy: true }, false],
    ["audition", { selected: 0 }, false],
    ["write", { selected: 0 }, true],
    ["write", { busy: true }, false],
    ["favourite", { selected: 0 }, false],
    ["tags", { connected: false }, true],
    ["remove", { selected: 0 }, false],
    ["reread", { busy: true }, false],
    ["initialize", { initialize_problem: "Factory banks are read-only." }, false],
    ["initialize", { selected: 0 }, false],
    ["initialize", {}, true],
  ])("%s runs with %j: %s", (kind, over, runs) => {
    expect(table_action_runs({ kind } as TableAction, { ...ready, ...over })).toBe(runs);
  });
});

describe("window keys", () => {
  const ctx = (focus: Focus = "other", blocked = false, active_pane: Pane = "synth") => ({ focus, blocked, active_pane });

  it.each<[string, KeyLike, ReturnType<typeof ctx>, WindowAction | null]>([
    ["Ctrl+= zooms while a dialog is open", key("=", "c"), ctx("other", true), { kind: "zoom", direction: 1 }],
    ["Ctrl+- zooms out in a field", key("-", "c"), ctx("text-field"), { kind: "zoom", direction: -1 }],
    ["Ctrl+0 resets", key("0", "c"), ctx(), { kind: "zoom", direction: 0 }],
    ["Ctrl+Alt+= is no zoom", key("=", "ca"), ctx(), null],
    ["F in a dialog does nothing", key("f"), ctx("other", true), null],
    ["Ctrl+F focuses the active pane's search", key("F", "c"), ctx("file-search", false, "synth"), { kind: "focus_search", pane: "synth" }],
    ["F2 renames, also from a search field", key("F2"), ctx("synth-search", false, "file"), { kind: "rename", pane: "file" }],
    ["ArrowDown leaves the search field into its pane", key("ArrowDown"), ctx("file-search", false, "synth"), { kind: "leave_search", pane: "file" }],
    ["other keys stay in a search field", key("Delete"), ctx("synth-search"), null],
    ["Ctrl+Z stays in a text field", key("z", "c"), ctx("text-field"), null],
    ["table keys otherwise", key("Delete"), ctx("other", false, "file"), { kind: "table", action: { kind: "remove" } }],
    ["Enter on a button presses the button", key("Enter"), ctx("button", false, "file"), null],
    ["Ctrl+ArrowDown is not taken", key("ArrowDown", "c"), ctx(), null],
  ])("%s", (_, e, context, action) => {
    expect(handle_keydown(e, context)).toEqual(action);
  });

  it.each<[string, Partial<Parameters<typeof audition_on_move>[0]>, boolean]>([
    ["a plain move", {}, true],
    ["a move that changed nothing", { changed: false }, false],
    ["a Shift move", { shift: true }, false],
    ["without audition on move", { on_move: false }, false],
    ["while not connected", { connected: false }, false],
    ["while busy", { busy: true }, false],
  ])("auditions after %s: %s", (_, over, expected) => {
    expect(audition_on_move({ changed: true, shift: false, on_move: true, connected: true, busy: false, ...over })).toBe(expected);
  });
});

describe("a cursor key with audition on move", () => {
  // U1:05 to U1:08, all read.
  const rows: PatchRow[] = ["U1:05", "U1:06", "U1:07", "U1:08"].map((label, i) => ({
    key: label,
    location: label,
    name: `P${i}`,
    layerB: "",
    id: i + 1,
    tags: [],
    favourite: false,
    compare: null,
    duplicates: [],
  }));
  const at = (selected: string[], anchor: number, cursor: string): TableSelection => ({ selected, anchor, cursor });

  // The key goes through the table keys and the table's move, as the panes run it.
  function press(e: KeyLike, state: TableSelection): { selected: string[]; auditions: boolean } {
    const action = handle_table_keys(e, { active_pane: "synth", focus_on_button: false });
    if (action?.kind !== "move") throw new Error(`${e.key} is no move`);
    let held = state;
    const table = { selection: () => held, shown: rows, apply: (next: TableSelection) => void (held = next), reveal: () => {} };
    const moved = move_table(table, action.step, action.extend, DEFAULT_PAGE_SIZE);
    const auditions = audition_on_move({ changed: moved, shift: action.extend, on_move: true, connected: true, busy: false });
    return { selected: held.selected, auditions };
  }

  it.each<[string, KeyLike, TableSelection, string[], boolean]>([
    ["ArrowDown on the last row collapses a range onto it", key("ArrowDown"), at(["U1:06", "U1:07", "U1:08"], 1, "U1:08"), ["U1:08"], true],
    ["Home on the first row collapses a range onto it", key("Home"), at(["U1:05", "U1:06", "U1:07"], 2, "U1:05"), ["U1:05"], true],
    ["ArrowUp on the first row collapses a Ctrl selection onto it", key("ArrowUp"), at(["U1:05", "U1:08"], 3, "U1:05"), ["U1:05"], true],
    ["ArrowDown moves on to the next row", key("ArrowDown"), at(["U1:06"], 1, "U1:06"), ["U1:07"], true],
    ["ArrowDown on the last row, selected alone, changes nothing", key("ArrowDown"), at(["U1:08"], 3, "U1:08"), ["U1:08"], false],
    ["End on the last row, selected alone, changes nothing", key("End"), at(["U1:08"], 3, "U1:08"), ["U1:08"], false],
    ["Shift+ArrowDown extends and auditions nothing", key("ArrowDown", "s"), at(["U1:06"], 1, "U1:06"), ["U1:06", "U1:07"], false],
  ])("%s", (_, e, state, selected, auditions) => {
    expect(press(e, state)).toEqual({ selected, auditions });
  });
});

describe("context menu", () => {
  const patch = (id: number): PatchSummary => ({ id, location: `U1:0${id}`, name: `P${id}`, layerB: "", fingerprint: `f${id}` });
  const base = (n: number, over: Partial<MenuContext> = {}): MenuContext => ({
    connected: true,
    busy: false,
    selection: Array.from({ length: n }, (_, i) => patch(i + 1)),
    is_favourite: () => false,
    rename_blocker: null,
    initialize_problem: null,
    file_list_empty: false,
    ...over,
  });
  const items = (pane: Pane, ctx: MenuContext) => context_menu_items(pane, ctx).filter((e): e is MenuItem => e !== "separator");
  const labels = (pane: Pane, ctx: MenuContext) => items(pane, ctx).map((i) => i.label);
  const find = (pane: Pane, ctx: MenuContext, action: MenuItem["action"]) => items(pane, ctx).find((i) => i.action === action)!;

  it("lists SynthPane's ten items in three groups", () => {
    const entries = context_menu_items("synth", base(1));
    expect(entries.map((e) => (e === "separator" ? "—" : e.label))).toEqual([
      "Audition",
      "—",
      "Rename…",
      "Cleanify names…",
      "Re-read from synth",
      "Initialize…",
      "—",
      "Add to favourites",
      "Tags…",
      "—",
      "Save selected…",
      "Add to the File list",
      "Save as separate files…",
    ]);
    expect(entries.map((e) => (e === "separator" ? "" : (e.shortcut ?? "")))).toEqual(["", "", "F2", "", "R", "", "", "F", "T", "", "", "", ""]);
  });

  it("lists FilePane's nine items, counted for several", () => {
    expect(labels("file", base(1))).toEqual([
      "Audition",
      "Rename…",
      "Cleanify names…",
      "Renumber…",
      "Remove from list",
      "Add to favourites",
      "Tags…",
      "Save selected…",
      "Write to synth…",
    ]);
    expect(labels("file", base(3))).toEqual([
      "Audition",
      "Rename 3…",
      "Cleanify names…",
      "Renumber…",
      "Remove 3 from list",
      "Add to favourites",
      "Tags for 3…",
      "Save selected…",
      "Write to synth…",
    ]);
    expect(find("file", base(1), "remove").shortcut).toBe("Del");
    expect(find("synth", base(2), "initialize").label).toBe("Initialize 2…");
  });

  it.each<[string, MenuContext, MenuItem["action"], boolean, string | undefined]>([
    ["Audition with one, connected", base(1), "audition", false, undefined],
    ["Audition with two", base(2), "audition", true, "Select exactly one patch"],
    ["Audition while not connected", base(1, { connected: false }), "audition", true, "Connect to the Prophet 12 first"],
    ["Rename blocked", base(1, { rename_blocker: "Select one or more patches first." }), "rename", true, "Select one or more patches first."],
    ["Rename free", base(1), "rename", false, undefined],
    ["Cleanify free", base(1), "cleanify", false, "Tidy ALL-CAPS names, e.g. “BOF COOL PAD” → “Bof Cool Pad”, “DISTPAD” → “DistPad”"],
    ["Cleanify blocked", base(1, { rename_blocker: "Wait for the running operation to finish." }), "cleanify", true, "Wait for the running operation to finish."],
    ["Re-read connected", base(1), "reread", false, "Read these slots again, e.g. after saving an edit on the synth"],
    ["Re-read while busy", base(1, { busy: true }), "reread", true, "Read these slots again, e.g. after saving an edit on the synth"],
    ["Re-read not connected", base(1, { connected: false }), "reread", true, "Connect to the Prophet 12 first"],
    ["Initialize free", base(1), "initialize", false, "Replace with the Basic Patch, named “Init Patch”"],
    ["Initialize with a problem", base(1, { initialize_problem: "Factory slots are read-only." }), "initialize", true, "Factory slots are read-only."],
    ["Add to the File list with none", base(0), "add_to_list", true, "Copy them into the list in the File pane, to save or compare later"],
    ["Save selected never disabled", base(0, { busy: true, connected: false }), "save_selected", false, undefined],
    ["Save as separate files never disabled", base(0), "save_separate", false, undefined],
    ["Tags with none", base(0), "tags", true, "Add or remove tags, to find patches with #tag in the search box"],
    ["Favourites with none", base(0), "favourite", true, undefined],
  ])("SynthPane: %s", (_, ctx, action, disabled, title) => {
    const it_ = find("synth", ctx, action);
    expect(it_.disabled).toBe(disabled);
    expect(it_.title).toBe(title);
  });

  it.each<[string, MenuContext, MenuItem["action"], boolean, string | undefined]>([
    ["Renumber on an empty list", base(0, { file_list_empty: true }), "renumber", true, "Give the list (or the selected patches) consecutive User slots, e.g. to plan a bank"],
    ["Renumber while busy", base(1, { busy: true }), "renumber", false, "Give the list (or the selected patches) consecutive User slots, e.g. to plan a bank"],
    ["Remove with none", base(0), "remove", true, "Take them out of this list; the file on disk changes only when you save"],
    ["Write while not connected", base(1, { connected: false }), "write", true, "Connect to the Prophet 12 first"],
    ["Write connected", base(2), "write", false, undefined],
  ])("FilePane: %s", (_, ctx, action, disabled, title) => {
    const it_ = find("file", ctx, action);
    expect(it_.disabled).toBe(disabled);
    expect(it_.title).toBe(title);
  });

  it.each<[string, (p: PatchSummary) => boolean, number, string]>([
    ["every one a favourite", () => true, 2, "Remove from favourites"],
    ["one not a favourite", (p) => p.id !== 2, 2, "Add to favourites"],
    ["nothing selected", () => true, 0, "Add to favourites"],
  ])("favourites item with %s", (_, fav, n, label) => {
    expect(find("file", base(n, { is_favourite: fav }), "favourite").label).toBe(label);
  });

  it.each<[number, number, number, number]>([
    [100, 100, 100, 100],
    [990, 100, 796, 100],
    [100, 790, 100, 596],
    [1, 1, 4, 4],
  ])("a menu opened at %i,%i sits at %i,%i", (x, y, left, top) => {
    expect(menu_position(x, y, { width: 200, height: 200 }, { width: 1000, height: 800 })).toEqual({ left, top });
  });
});
