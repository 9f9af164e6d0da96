import { describe, expect, it } from "vitest";
import { ALL_BANKS, bank_slots } from "../helpers";
import { tag_cache_from } from "../tags";
import type { PatchSummary, TagMap } from "../types";
import {
  compare_kind,
  compare_summary,
  file_empty_text,
  file_rows,
  file_toolbar_text,
  footer_count_text,
  make_tables,
  match_count,
  no_match_text,
  parse_search,
  read_count,
  search_active,
  selected_patches,
  short_list,
  synth_empty_text,
  synth_rows,
  type PaneSearch,
  type ParsedSearch,
  type Tables,
} from "./search";

let next_id = 1;
const summary = (location: string | null, name: string, fingerprint: string): PatchSummary => ({
  id: next_id++,
  location,
  name,
  layerB: `${name} B`,
  fingerprint,
});

const synth = (...rows: [string, string, string][]) => new Map(rows.map(([l, n, f]) => [l, summary(l, n, f)]));
const list = (...rows: [string | null, string, string][]) => rows.map(([l, n, f]) => summary(l, n, f));
const tables = (table: Map<string, PatchSummary>, entries: PatchSummary[] = [], tags: TagMap = {}) =>
  make_tables(table, entries, tag_cache_from(tags));

const search = (text: string, over: Partial<PaneSearch> = {}): PaneSearch => ({
  search: text,
  favourites_only: false,
  compare_on: false,
  ...over,
});

describe("parse_search", () => {
  it.each<[string, ParsedSearch]>([
    ["  Pad   U2: ", { words: ["pad", "u2:"], tags: [], is: [] }],
    ["#Ba ##x", { words: [], tags: ["ba", "#x"], is: [] }],
    ["# is:dup is:SAME is:other is:", { words: [], tags: [], is: ["dup", "same"] }],
    ["is:differs is:missing warm", { words: ["warm"], tags: [], is: ["differs", "missing"] }],
    ["", { words: [], tags: [], is: [] }],
  ])("%j", (text, parsed) => {
    expect(parse_search(text)).toEqual(parsed);
  });

  it.each<[string, boolean, boolean]>([
    ["#", false, false],
    ["is:nope", false, false],
    ["", true, true],
    ["pad", false, true],
    ["#b", false, true],
    ["is:dup", false, true],
  ])("%j with favourites %s is active: %s", (text, favourites, active) => {
    expect(search_active(parse_search(text), favourites)).toBe(active);
  });
});

describe("short_list", () => {
  it.each<[string[], string]>([
    [[], ""],
    [["U1:01"], "U1:01"],
    [["a", "b", "c"], "a, b, c"],
    [["a", "b", "c", "d", "e"], "a, b, c and 2 more"],
  ])("%j", (labels, text) => {
    expect(short_list(labels)).toBe(text);
  });
});

describe("SynthPane rows", () => {
  const t = tables(
    synth(
      ["U1:01", "Warm Pad", "aa"],
      ["U1:03", "Bass", "bb"],
      ["U2:01", "Pad Sweep", "cc"],
      ["U2:07", "Lead", "aa"],
      ["F1:02", "PAD Factory", "dd"],
    ),
    [],
    { aa: { name: "Warm Pad", tags: ["Pad", "warm"], favourite: true }, bb: { name: "Bass", tags: ["Bad"] }, dd: { name: "x", tags: ["Bass"] } },
  );
  const keys = (text: string, over: Partial<PaneSearch> = {}) => synth_rows(t, "U1", search(text, over)).map((r) => r.key);

  it("shows the 99 slots of the tab without a search, unread ones too", () => {
    const rows = synth_rows(t, "U1", search(""));
    expect(rows.map((r) => r.key)).toEqual(bank_slots("U1"));
    expect(rows[1]).toEqual({
      key: "U1:02",
      location: "U1:02",
      name: "",
      layerB: "",
      id: null,
      tags: [],
      favourite: false,
      compare: null,
      duplicates: [],
    });
    expect(rows[0]).toMatchObject({ name: "Warm Pad", layerB: "Warm Pad B", tags: ["Pad", "warm"], favourite: true, duplicates: ["U2:07"] });
  });

  it.each<[string, string, Partial<PaneSearch>, string[]]>([
    ["a word across every bank", "pad", {}, ["U1:01", "U2:01", "F1:02"]],
    ["a word and a slot", "pad u2:", {}, ["U2:01"]],
    ["a tag prefix", "#ba", {}, ["U1:03", "F1:02"]],
    ["a tag prefix and a word", "#ba bass", {}, ["U1:03"]],
    ["duplicates in any bank", "is:dup", {}, ["U1:01", "U2:07"]],
    ["favourites of every bank", "", { favourites_only: true }, ["U1:01", "U2:07"]],
    ["a favourite and a word", "lead", { favourites_only: true }, ["U2:07"]],
    ["is:same without a list", "is:same", {}, []],
    ["is:missing without a list", "is:missing", {}, []],
  ])("%s", (_, text, over, expected) => {
    expect(keys(text, over)).toEqual(expected);
  });

  it.each(["#", "is:nope", "   "])("%j leaves the tab as it is", (text) => {
    expect(keys(text)).toEqual(bank_slots("U1"));
  });

  it("counts read and matching slots per bank", () => {
    const rows = synth_rows(t, "U1", search("pad"));
    expect(ALL_BANKS.map((b) => read_count(t, b))).toEqual([2, 2, 0, 0, 1, 0, 0, 0]);
    expect(ALL_BANKS.map((b) => match_count(rows, b))).toEqual([1, 1, 0, 0, 1, 0, 0, 0]);
  });
});

describe("compare_kind of a slot", () => {
  const t = tables(
    synth(["U1:01", "Pad", "aa"], ["U1:02", "Pad", "aa"], ["U1:03", "Bass", "bb"], ["U1:04", "Keys", "kk"], ["U1:05", "Lead", "ll"], ["U1:06", "Solo", "ss"]),
    list(
      ["U1:01", "Pad", "aa"],
      ["U1:02", "Old Pad", "aa"],
      ["U1:03", "Other", "zz"],
      ["U1:04", "Other", "zz"],
      [null, "Keys", "kk"],
      ["U1:09", "Lead", "ll"],
      [null, "Lead", "ll"],
      [null, "Lead", "ll"],
      [null, "Lead", "ll"],
      [null, "Lead", "ll"],
    ),
  );

  it.each<[string, string | null, string | null]>([
    ["U1:01", "same", "same"],
    ["U1:02", "renamed", "same sound, named “Old Pad” in the file"],
    ["U1:03", "differs", "differs from the file"],
    ["U1:05", "elsewhere", "in the file at U1:09, edit 7, edit 8 and 2 more"],
    ["U1:06", "missing", "not in the file"],
    ["U1:50", null, null],
  ])("%s", (label, kind, text) => {
    const c = compare_kind(t, label);
    expect(c === null ? null : c.kind).toBe(kind);
    expect(c === null ? null : c.text).toBe(text);
  });

  it("names the other places of a slot whose own entry differs", () => {
    const u = tables(synth(["U1:04", "Keys", "kk"]), list(["U1:04", "Other", "zz"], [null, "Keys", "kk"]));
    expect(compare_kind(u, "U1:04")).toEqual({ kind: "differs", text: "differs; in the file at edit 2" });
  });

  it("is none for every slot while the list is empty", () => {
    expect(compare_kind(tables(synth(["U1:01", "Pad", "aa"])), "U1:01")).toBeNull();
  });
});

describe("compare_kind of a list entry", () => {
  const slots = synth(["U1:05", "Pad", "aa"], ["F2:10", "Pad", "aa"], ["U1:01", "Bass", "bb"], ["U1:02", "Keys", "kk"]);

  it.each<[string, [string | null, string, string], string, string]>([
    ["same", ["U1:01", "Bass", "bb"], "same", "same"],
    ["renamed", ["U1:01", "bass", "bb"], "renamed", "same sound, named “Bass” on the synth"],
    ["differs, found elsewhere", ["U1:02", "Pad", "aa"], "differs", "differs; on the synth at F2:10, U1:05"],
    ["differs, nowhere else", ["U1:02", "Other", "zz"], "differs", "differs from the synth"],
    ["elsewhere, in plain-text order", ["U3:01", "Pad", "aa"], "elsewhere", "on the synth at F2:10, U1:05"],
    ["own slot unread", ["U3:01", "New", "nn"], "unknown", "slot not read"],
    ["no slot, not all read", [null, "New", "nn"], "missing", "not in the banks read"],
  ])("%s", (_, entry, kind, text) => {
    const entries = list(entry);
    const c = compare_kind(tables(slots, entries), entries[0]);
    expect(c).toEqual({ kind, text });
  });

  it("leaves out the entry's own slot from the other places", () => {
    const entries = list(["U1:05", "Pad", "zz"]);
    const u = tables(synth(["U1:05", "Pad", "aa"]), entries);
    expect(compare_kind(u, entries[0]).text).toBe("differs from the synth");
  });

  it("answers even while nothing is read", () => {
    const entries = list(["U1:05", "Pad", "aa"]);
    expect(compare_kind(tables(new Map(), entries), entries[0])).toEqual({ kind: "missing", text: "not in the banks read" });
  });

  it("says not on the synth once every slot is read", () => {
    const all = new Map<string, PatchSummary>();
    for (const bank of ALL_BANKS) for (const label of bank_slots(bank)) all.set(label, summary(label, "Init", "ii"));
    const entries = list([null, "New", "nn"], ["U1:01", "Init", "ii"]);
    const t = tables(all, entries);
    expect(compare_kind(t, entries[0])).toEqual({ kind: "missing", text: "not on the synth" });
    expect(compare_summary(t)).toBe("1 same · 1 not on the synth");
  });
});

describe("FilePane rows and filters", () => {
  const slots = synth(["U1:01", "Bass", "bb"], ["U1:02", "Keys", "kk"]);
  const entries = list(
    ["U1:01", "Bass", "bb"], // same
    ["U1:02", "Pad", "aa"], // differs
    [null, "Pad", "aa"], // edit 3, missing
    ["U3:01", "Keys", "kk"], // elsewhere
    ["U3:02", "Lead", "ll"], // unknown
    [null, "Bass Two", "bb"], // edit 6, elsewhere at U1:01
  );
  const t = tables(slots, entries, { aa: { name: "Pad", tags: ["Pad"], favourite: true } });
  const keys = (text: string, over: Partial<PaneSearch> = {}) => file_rows(t, search(text, over)).map((r) => r.location);

  it.each<[string, Partial<PaneSearch>, string[]]>([
    ["", {}, ["U1:01", "U1:02", "edit 3", "U3:01", "U3:02", "edit 6"]],
    ["edit", {}, ["edit 3", "edit 6"]],
    ["pad", {}, ["U1:02", "edit 3"]],
    ["is:dup", {}, ["U1:01", "U1:02", "edit 3", "edit 6"]],
    ["is:same", {}, ["U1:01"]],
    ["is:differs", {}, ["U1:02"]],
    ["is:missing", {}, ["edit 3"]],
    ["is:dup is:missing", {}, ["edit 3"]],
    ["", { favourites_only: true }, ["U1:02", "edit 3"]],
    ["#pa", {}, ["U1:02", "edit 3"]],
  ])("%j %j", (text, over, expected) => {
    expect(keys(text, over)).toEqual(expected);
  });

  it("keys rows by id, labels by the place in the whole list, even when filtered", () => {
    const [row] = file_rows(t, search("edit 6"));
    expect(row).toMatchObject({ key: String(entries[5].id), location: "edit 6", duplicates: ["U1:01"], compare: null });
  });

  it("carries the comparison only while Compare is on", () => {
    const rows = file_rows(t, search("", { compare_on: true }));
    expect(rows.map((r) => r.compare?.kind)).toEqual(["same", "differs", "missing", "elsewhere", "unknown", "elsewhere"]);
  });

  it("sums the comparisons of the whole list", () => {
    expect(compare_summary(t)).toBe("1 same · 1 differ · 2 elsewhere on the synth · 1 not in the banks read · 1 slot not read");
    expect(file_toolbar_text(t, true)).toBe(compare_summary(t));
    expect(file_toolbar_text(t, false)).toBe("6 patches");
    expect(file_toolbar_text(tables(new Map(), entries.slice(0, 1)), true)).toBe("1 patches");
    expect(file_toolbar_text(tables(slots), true)).toBe("");
  });
});

describe("selected_patches", () => {
  const t = tables(synth(["U1:01", "A", "a"], ["U1:02", "B", "b"], ["U2:01", "C", "c"]), list([null, "X", "x"], [null, "Y", "y"], [null, "Z", "z"]));

  it("keeps the SynthPane selection's order, shown and read rows only", () => {
    const rows = synth_rows(t, "U1", search(""));
    const names = selected_patches(t, "synth", ["U1:02", "U1:05", "U2:01", "U1:01"], rows).map((p) => p.name);
    expect(names).toEqual(["B", "A"]);
  });

  it("leaves out what a search hides", () => {
    const rows = synth_rows(t, "U1", search("c"));
    expect(selected_patches(t, "synth", ["U1:01"], rows)).toEqual([]);
  });

  it("takes FilePane's display order", () => {
    const ids = t.file_list.map((e) => String(e.id));
    const rows = file_rows(t, search(""));
    const shown = [ids[2], ids[0], ids[1]];
    const names = selected_patches(t, "file", [ids[0], ids[2]], rows, shown).map((p) => p.name);
    expect(names).toEqual(["Z", "X"]);
    const filtered = file_rows(t, search("x"));
    expect(selected_patches(t, "file", [ids[0], ids[2]], filtered, shown).map((p) => p.name)).toEqual(["X"]);
    expect(selected_patches(t, "file", [], rows, shown)).toEqual([]);
  });
});

describe("texts", () => {
  it.each<[string, boolean, string]>([
    ["  Pad U2 ", false, "No patches match “Pad U2”."],
    ["Pad", true, "No favourites match “Pad”."],
    ["  ", true, "No favourites here yet. Click ☆ next to a patch, or press F, to mark one."],
  ])("no match for %j, favourites %s", (text, favourites, expected) => {
    expect(no_match_text(text, favourites)).toBe(expected);
  });

  it("SynthPane's empty table", () => {
    expect(synth_empty_text(tables(new Map()), "pad", false)).toBe("Read a bank to search it.");
    const some = tables(synth(["U1:01", "A", "a"], ["U1:02", "B", "b"]));
    expect(synth_empty_text(some, "is:same", false)).toBe("No patches match “is:same”. Only the 2 patches read so far are searched.");
    expect(synth_empty_text(some, "", true)).toBe(
      "No favourites here yet. Click ☆ next to a patch, or press F, to mark one. Only the 2 patches read so far are searched.",
    );
  });

  it("FilePane's empty table", () => {
    expect(file_empty_text(tables(new Map()), "pad", false)).toBe(
      "Open a .syx file, or drag patches here from the Prophet 12 pane to start a new list.",
    );
    expect(file_empty_text(tables(new Map(), list([null, "A", "a"])), "zz", true)).toBe("No favourites match “zz”.");
  });

  it.each<[number | null, number, string]>([
    [null, 0, "0 selected"],
    [5, 2, "5 found, 2 selected"],
  ])("footer with %s found", (found, selected, text) => {
    expect(footer_count_text(found, selected)).toBe(text);
  });
});

// Keeps the lookup maps honest: built once, read by every row.
describe("make_tables", () => {
  it("sorts the slots of a sound as plain text and labels list entries", () => {
    const t: Tables = tables(synth(["U2:01", "A", "a"], ["F1:07", "A", "a"], ["U1:10", "A", "a"]), list([null, "A", "a"], ["U1:10", "A", "a"]));
    expect(t.synth_by_fingerprint.get("a")).toEqual(["F1:07", "U1:10", "U2:01"]);
    expect([...t.list_labels.values()]).toEqual(["edit 1", "U1:10"]);
    expect(t.all_slots_read).toBe(false);
  });

  it("reads each entry of the list handed in once, not again on every search", () => {
    let reads = 0;
    const counted = list(["U1:01", "Bass", "bb"], [null, "Pad", "aa"], [null, "Keys", "kk"]).map(
      (entry) =>
        new Proxy(entry, {
          get(target, key, receiver) {
            reads += 1;
            return Reflect.get(target, key, receiver);
          },
        }),
    );
    const t = tables(synth(["U1:01", "Bass", "bb"]), counted);
    const after_make = reads;
    const ids = t.file_list.map((e) => String(e.id));
    for (const text of ["p", "pa", "pad", "is:dup", "#x", ""]) {
      const rows = file_rows(t, search(text, { compare_on: true }));
      selected_patches(t, "file", ids, rows, ids);
    }
    expect(reads).toBe(after_make);
    expect(t.file_list.map((e) => e.name)).toEqual(["Bass", "Pad", "Keys"]);
  });
});
