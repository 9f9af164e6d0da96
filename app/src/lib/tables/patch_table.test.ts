import { describe, expect, it } from "vitest";
import {
  aria_sort,
  columns,
  compare_colour,
  drop_range,
  duplicates_badge,
  header_text,
  location_sort_key,
  mark_runs,
  next_sort,
  reveal_scroll,
  row_window,
  sort_after_compare,
  sorted_rows,
  star_title,
  tag_marked,
  type CompareKindName,
  type PatchRow,
  type Sort,
} from "./patch_table";

const row = (key: string, over: Partial<PatchRow> = {}): PatchRow => ({
  key,
  location: key,
  name: "",
  layerB: "",
  id: 1,
  tags: [],
  favourite: false,
  compare: null,
  duplicates: [],
  ...over,
});

const keys = (rows: PatchRow[]) => rows.map((r) => r.key);
const asc = (column: Sort["column"]): Sort => ({ column, direction: "ascending" });
const desc = (column: Sort["column"]): Sort => ({ column, direction: "descending" });

describe("three-state sort", () => {
  it("goes ascending, descending, then back to the list order", () => {
    const first = next_sort(null, "name");
    const second = next_sort(first, "name");
    const third = next_sort(second, "name");
    expect([first, second, third]).toEqual([asc("name"), desc("name"), null]);
    expect(next_sort(desc("name"), "layerB")).toEqual(asc("layerB"));
  });

  it.each<[string, Sort | null, string, string]>([
    ["ascending", asc("name"), "Name ▲", "ascending"],
    ["descending", desc("name"), "Name ▼", "descending"],
    ["another column", asc("layerB"), "Name", "none"],
    ["unsorted", null, "Name", "none"],
  ])("header while %s", (_, sort, text, aria) => {
    const name = columns(false).find((c) => c.column === "name")!;
    expect(header_text(name, sort)).toBe(text);
    expect(aria_sort("name", sort)).toBe(aria);
  });

  it("shows Compare only while asked, and drops a Compare sort when it goes", () => {
    expect(columns(false).map((c) => c.text)).toEqual(["★", "Slot", "Name", "Layer B"]);
    expect(columns(true).map((c) => c.className)).toEqual(["fav", "loc", null, null, "cmp"]);
    expect(columns(true)[1].title).toBe("Sort by slot. Click again for the other way, a third time for the list order.");
    expect(sort_after_compare(desc("compare"), false)).toBeNull();
    expect(sort_after_compare(asc("name"), false)).toEqual(asc("name"));
    expect(sort_after_compare(asc("compare"), true)).toEqual(asc("compare"));
  });
});

describe("display order", () => {
  // A bank with some slots unread, names out of order, two equal names.
  const bank = [
    row("U1:01", { id: null }),
    row("U1:02", { name: "pad 10", id: 2 }),
    row("U1:03", { id: null }),
    row("U1:04", { name: "Pad 2", id: 4 }),
    row("U1:05", { name: "Ápple", id: 5 }),
    row("U1:06", { name: "bass", id: 6 }),
    row("U1:07", { name: "BASS", id: 7 }),
  ];

  it.each<[string, Sort | null, string[]]>([
    ["list order without a sort", null, ["U1:01", "U1:02", "U1:03", "U1:04", "U1:05", "U1:06", "U1:07"]],
    // Accents and case ignored, digits by value, equal names in list order, unread last.
    ["name ascending", asc("name"), ["U1:05", "U1:06", "U1:07", "U1:04", "U1:02", "U1:01", "U1:03"]],
    ["name descending", desc("name"), ["U1:02", "U1:04", "U1:06", "U1:07", "U1:05", "U1:01", "U1:03"]],
  ])("%s", (_, sort, expected) => {
    expect(keys(sorted_rows(bank, sort))).toEqual(expected);
  });

  it("leaves the rows it was given alone", () => {
    const before = keys(bank);
    sorted_rows(bank, desc("name"));
    expect(keys(bank)).toEqual(before);
  });

  it.each<[string, string]>([
    ["U1:05", "01005"],
    ["F4:99", "14099"],
    ["edit 9", "9000000edit 9"],
  ])("slot key of %s", (text, key) => {
    expect(location_sort_key(text)).toBe(key);
  });

  it("sorts User slots, then Factory slots, then list positions by number", () => {
    const rows = ["edit 10", "F1:01", "edit 9", "U4:99", "U1:02", "F1:10"].map((k, i) => row(k, { id: i }));
    expect(keys(sorted_rows(rows, asc("location")))).toEqual(["U1:02", "U4:99", "F1:01", "F1:10", "edit 9", "edit 10"]);
    expect(keys(sorted_rows(rows, desc("location")))).toEqual(["edit 10", "edit 9", "F1:10", "F1:01", "U4:99", "U1:02"]);
  });

  it("puts favourites first and keeps ties in list order both ways", () => {
    const rows = [row("a"), row("b", { favourite: true }), row("c"), row("d", { favourite: true })];
    expect(keys(sorted_rows(rows, asc("favourite")))).toEqual(["b", "d", "a", "c"]);
    expect(keys(sorted_rows(rows, desc("favourite")))).toEqual(["a", "c", "b", "d"]);
  });

  it("orders comparisons differences first, rows without one last", () => {
    const kinds: (CompareKindName | null)[] = [null, "same", "unknown", "renamed", "elsewhere", "missing", "differs"];
    const rows = kinds.map((kind, i) => row(String(kind), { id: i, compare: kind ? { kind, text: "" } : null }));
    expect(keys(sorted_rows(rows, asc("compare")))).toEqual(["differs", "missing", "elsewhere", "renamed", "same", "unknown", "null"]);
  });
});

describe("cells", () => {
  it("titles the star by its state", () => {
    expect(star_title(row("a", { favourite: true }))).toBe("Favourite. Click to remove (F).");
    expect(star_title(row("a"))).toBe("Click to mark as a favourite (F)");
  });

  it("counts the sound itself in the duplicate badge", () => {
    expect(duplicates_badge(row("a"))).toBeNull();
    expect(duplicates_badge(row("a", { duplicates: ["F1:07", "U2:01"] }))).toEqual({
      text: "×3",
      title: "The same sound is also at F1:07, U2:01",
    });
  });

  it.each<[CompareKindName, string]>([
    ["same", "--ok"],
    ["renamed", "--ok"],
    ["differs", "--danger"],
    ["elsewhere", "--muted"],
    ["missing", "--muted"],
    ["unknown", "--muted"],
  ])("colours %s with %s", (kind, colour) => {
    expect(compare_colour(kind)).toBe(colour);
  });

  it("marks chips whose lower-cased tag starts with a prefix", () => {
    expect(tag_marked("Bass", ["ba"])).toBe(true);
    expect(tag_marked("Bass", ["as"])).toBe(false);
    expect(tag_marked("Bass", [])).toBe(false);
  });
});

describe("search marks", () => {
  const shown = (name: string, words: string[]) =>
    mark_runs(name, words)
      .map((r) => (r.marked ? `[${r.text}]` : r.text))
      .join("");

  it.each<[string, string[], string]>([
    ["Warm Pad", ["pad"], "Warm [Pad]"],
    ["PadPad", ["pad"], "[PadPad]"],
    ["aaa", ["aa"], "[aaa]"],
    ["Pad Sweep", ["pad", "swe", "u2:"], "[Pad] [Swe]ep"],
    ["Lead", [], "Lead"],
    ["Bell", ["ll", "be"], "[Bell]"],
  ])("%s with %j", (name, words, expected) => {
    expect(shown(name, words)).toBe(expected);
  });

  it("gives no runs for an empty name", () => {
    expect(mark_runs("", ["a"])).toEqual([]);
  });
});

describe("landing rows", () => {
  it.each<[number, number, number, number[]]>([
    [2, 3, 10, [2, 3, 4]],
    [8, 3, 10, [8, 9]],
    [0, 1, 1, [0]],
  ])("target %i with %i patches in %i rows", (target, count, shown, expected) => {
    expect(drop_range(target, count, shown)).toEqual(expected);
  });
});

describe("row_window", () => {
  it.each([
    // count, scroll, view, row height -> start, end
    { count: 0, scroll: 0, view: 500, row: 25, start: 0, end: 0 },
    { count: 792, scroll: 0, view: 500, row: 25, start: 0, end: 27 },
    { count: 792, scroll: 250, view: 500, row: 25, start: 4, end: 37 },
    // the last rows: never past the end, never empty
    { count: 99, scroll: 99 * 25, view: 500, row: 25, start: 93, end: 99 },
    { count: 10, scroll: 0, view: 500, row: 25, start: 0, end: 10 },
    // a scroll position that runs past the rows (the list shrank) still shows the last one
    { count: 3, scroll: 5000, view: 500, row: 25, start: 2, end: 3 },
    // nothing measured yet: a first screenful
    { count: 792, scroll: 0, view: 0, row: 0, start: 0, end: 40 },
    { count: 12, scroll: 0, view: 500, row: 0, start: 0, end: 12 },
  ])("$count rows at $scroll px", ({ count, scroll, view, row, start, end }) => {
    expect(row_window(count, scroll, view, row, 6)).toEqual({ start, end });
  });

  it("always covers every row that is in view", () => {
    for (const scroll of [0, 1, 24, 25, 26, 1000, 1013.5]) {
      const w = row_window(792, scroll, 480, 25, 0);
      const first_visible = Math.floor(scroll / 25);
      const last_visible = Math.floor((scroll + 480 - 0.001) / 25);
      expect(w.start).toBeLessThanOrEqual(first_visible);
      expect(w.end).toBeGreaterThan(last_visible);
    }
  });
});

describe("reveal_scroll", () => {
  it.each([
    { position: 5, scroll: 0, expected: null }, // in view
    { position: 19, scroll: 0, expected: null }, // the last whole row in view
    { position: 20, scroll: 0, expected: 25 }, // one below: scroll by one row
    { position: 50, scroll: 0, expected: 51 * 25 - 500 },
    { position: 3, scroll: 200, expected: 75 }, // above: its top at the top
    { position: 8, scroll: 200, expected: null },
    { position: -1, scroll: 0, expected: null },
  ])("row $position from $scroll px", ({ position, scroll, expected }) => {
    expect(reveal_scroll(position, scroll, 500, 25)).toBe(expected);
  });
});
