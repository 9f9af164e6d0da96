import { describe, expect, it } from "vitest";
import type { PatchRow } from "./patch_table";
import {
  clear_selection,
  click_row,
  move,
  NO_SELECTION,
  page_size,
  right_click_row,
  select_all,
  start_drag,
  type ClickKeys,
  type Step,
  type TableSelection,
} from "./selection";

// a b [c unread] d e [f unread]; ids 1..6 by position.
const shown: PatchRow[] = ["a", "b", "c", "d", "e", "f"].map((key, i) => ({
  key,
  location: key,
  name: key,
  layerB: "",
  id: key === "c" || key === "f" ? null : i + 1,
  tags: [],
  favourite: false,
  compare: null,
  duplicates: [],
}));

const sel = (selected: string[], anchor: number | null = null, cursor: string | null = null): TableSelection => ({
  selected,
  anchor,
  cursor,
});

describe("clicks", () => {
  it.each<[string, TableSelection, number, ClickKeys, TableSelection | null]>([
    ["plain click selects the row alone", sel(["a", "b"], 0, "a"), 3, {}, sel(["d"], 3, "d")],
    ["Ctrl+click adds at the end", sel(["d"], 3, "d"), 0, { ctrl: true }, sel(["d", "a"], 0, "a")],
    ["Meta+click works as Ctrl", sel(["d"], 3, "d"), 1, { meta: true }, sel(["d", "b"], 1, "b")],
    ["Ctrl+click on the only selected row empties it", sel(["b"], 1, "b"), 1, { ctrl: true }, sel([], 1, "b")],
    ["Shift+click takes the read rows of the range", sel(["a"], 0, "a"), 4, { shift: true }, sel(["a", "b", "d", "e"], 0, "e")],
    ["Shift+click upwards keeps display order", sel(["e"], 4, "e"), 1, { shift: true }, sel(["b", "d", "e"], 4, "b")],
    ["Shift+click without an anchor is a plain click", NO_SELECTION, 3, { shift: true }, sel(["d"], 3, "d")],
    ["a click on an unread row does nothing", sel(["a"], 0, "a"), 2, {}, null],
  ])("%s", (_, state, position, keys, expected) => {
    expect(click_row(state, shown, position, keys)).toEqual(expected);
  });

  it.each<[string, TableSelection, number, TableSelection | null]>([
    ["an unselected row becomes the selection", sel(["a", "b"], 0, "a"), 3, sel(["d"], 3, "d")],
    ["a selected row keeps the selection and anchor", sel(["a", "b"], 0, "a"), 1, sel(["a", "b"], 0, "b")],
    ["an unread row opens nothing", sel(["a"], 0, "a"), 5, null],
  ])("right-click: %s", (_, state, position, expected) => {
    expect(right_click_row(state, shown, position)).toEqual(expected);
  });
});

describe("move", () => {
  it.each<[string, TableSelection, Step, boolean, boolean, TableSelection]>([
    ["down skips the unread row", sel(["b"], 1, "b"), 1, false, true, sel(["d"], 3, "d")],
    ["down on the last read row changes nothing", sel(["e"], 4, "e"), 1, false, false, sel(["e"], 4, "e")],
    ["down on the last row with more selected leaves it alone", sel(["d", "e"], 3, "e"), 1, false, true, sel(["e"], 4, "e")],
    ["first when already there changes nothing", sel(["a"], 0, "a"), "first", false, false, sel(["a"], 0, "a")],
    ["no cursor, page-up goes to the last read row", NO_SELECTION, "page-up", false, true, sel(["e"], 4, "e")],
    ["no cursor, page-down goes to the first", NO_SELECTION, "page-down", false, true, sel(["a"], 0, "a")],
    ["a cursor that is not shown counts as none", sel([], null, "zz"), -1, false, true, sel(["e"], 4, "e")],
    ["page-down is held at the last row", sel(["a"], 0, "a"), "page-down", false, true, sel(["e"], 4, "e")],
    ["Shift extends from the anchor", sel(["a"], 0, "a"), 1, true, true, sel(["a", "b"], 0, "b")],
    ["Shift+End extends past the unread row", sel(["b"], 1, "b"), "last", true, true, sel(["b", "d", "e"], 1, "e")],
    ["Shift without an anchor moves the anchor", sel([], null, "a"), 1, true, true, sel(["b"], 1, "b")],
  ])("%s", (_, state, step, extend, changed, expected) => {
    const result = move(state, shown, step, extend);
    expect(result.changed).toBe(changed);
    expect(result.state).toEqual(expected);
    expect(result.reveal).toBe(changed ? expected.cursor : null);
  });

  it("answers false with no read row", () => {
    const unread = shown.filter((r) => r.id === null);
    expect(move(NO_SELECTION, unread, 1).changed).toBe(false);
  });

  it("moves by the page size", () => {
    const many: PatchRow[] = Array.from({ length: 40 }, (_, i) => ({ ...shown[0], key: `k${i}`, id: i }));
    const result = move(sel(["k0"], 0, "k0"), many, "page-down", false, page_size(400, 20));
    expect(result.state.cursor).toBe("k18");
  });

  it.each<[number | null, number | null, number]>([
    [400, 20, 18],
    [30, 20, 1],
    [null, 20, 10],
    [400, null, 10],
    [400, 0, 10],
  ])("page size of a %s px view with %s px rows is %i", (area, rowh, expected) => {
    expect(page_size(area, rowh)).toBe(expected);
  });
});

describe("select all, clear and drag start", () => {
  it("selects every read row shown and clears without moving the cursor", () => {
    const all = select_all(sel(["a"], 0, "a"), shown);
    expect(all).toEqual(sel(["a", "b", "d", "e"], 0, "a"));
    expect(clear_selection(all)).toEqual(sel([], 0, "a"));
  });

  it.each<[string, TableSelection, number, string[], number[]]>([
    ["an unselected row is dragged alone", sel(["a", "b", "e"], 0, "a"), 3, ["d"], [4]],
    ["a selected row drags the selection in display order", sel(["e", "a"], 0, "a"), 0, ["e", "a"], [1, 5]],
  ])("%s", (_, state, position, selected, ids) => {
    const started = start_drag(state, shown, position)!;
    expect(started.state.selected).toEqual(selected);
    expect(started.state.anchor).toBe(state.anchor);
    expect(started.state.cursor).toBe(state.cursor);
    expect(started.ids).toEqual(ids);
  });

  it("cancels a drag from an unread row", () => {
    expect(start_drag(NO_SELECTION, shown, 2)).toBeNull();
  });
});
