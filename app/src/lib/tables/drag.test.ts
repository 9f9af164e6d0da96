import { describe, expect, it } from "vitest";
import {
  ask_copy,
  drag_text,
  drop_copy,
  end_drag_effect,
  left_element,
  parse_drag_text,
  row_drag_effect,
  type DropEffect,
  type EndDragQuery,
  type RowDragQuery,
} from "./drag";

describe("drag text", () => {
  it("round-trips the ids", () => {
    expect(drag_text([12, 3, 40])).toBe("velmar-ids:12,3,40");
    expect(parse_drag_text(drag_text([12, 3, 40]))).toEqual([12, 3, 40]);
  });

  it.each<[string, number[] | null]>([
    ["velmar-ids:", []],
    ["velmar-ids:7", [7]],
    ["velmar-ids:1,,2", null],
    ["velmar-ids:1,x", null],
    ["velmar-ids:-1", null],
    ["/home/me/pads.syx", null],
    ["", null],
  ])("parses %j", (text, ids) => {
    expect(parse_drag_text(text)).toEqual(ids);
  });
});

describe("dragging over a row", () => {
  const base: RowDragQuery = {
    has_on_drop: true,
    drag_ids: [1],
    can_drop: true,
    sorted: false,
    zone: "row",
    same_table: true,
    ctrl: false,
    rearranges: true,
  };

  it.each<[string, Partial<RowDragQuery>, DropEffect | null]>([
    ["a plain drop in the same table moves", {}, "move"],
    ["Ctrl copies", { ctrl: true }, "copy"],
    ["a table that does not rearrange copies", { rearranges: false }, "copy"],
    ["a Layer B cell always copies", { zone: "layerB" }, "copy"],
    ["no onDrop refuses", { has_on_drop: false }, null],
    ["nothing of ours dragged refuses", { drag_ids: [] }, null],
    ["canDropOn false refuses", { can_drop: false }, null],
    ["a sorted table refuses its rows", { sorted: true }, null],
    ["a sorted table takes its Layer B cells", { sorted: true, zone: "layerB" }, "copy"],
  ])("%s", (_, over, effect) => {
    expect(row_drag_effect({ ...base, ...over })).toBe(effect);
  });
});

describe("dragging over the end area", () => {
  const base: EndDragQuery = { has_on_drop_end: true, drag_ids: [1], sorted: false, same_table: true };

  it.each<[string, Partial<EndDragQuery>, DropEffect | null]>([
    ["from the same table moves", {}, "move"],
    ["from the other table copies", { same_table: false }, "copy"],
    ["sorted, from the same table, refuses", { sorted: true }, null],
    ["sorted, from the other table, copies", { sorted: true, same_table: false }, "copy"],
    ["nothing of ours dragged refuses", { drag_ids: [] }, null],
    ["a table without an end area refuses", { has_on_drop_end: false }, null],
  ])("%s", (_, over, effect) => {
    expect(end_drag_effect({ ...base, ...over })).toBe(effect);
  });
});

describe("Ctrl at the drop", () => {
  it.each<[boolean | null, boolean, boolean]>([
    [true, false, true],
    [false, true, false],
    [null, true, true],
    [null, false, false],
  ])("native %s, event %s gives %s", (native, event, copy) => {
    expect(drop_copy(native, event)).toBe(copy);
  });

  it("falls back to the event when the native call fails", async () => {
    expect(await ask_copy(() => Promise.reject(new Error("gone")), true)).toBe(true);
    expect(await ask_copy(() => Promise.resolve(false), true)).toBe(false);
  });
});

describe("leaving a tab", () => {
  const count = {};
  const tab = { contains: (other: unknown) => other === count };
  it.each<[string, unknown, boolean]>([
    ["into its count span", count, false],
    ["to another element", {}, true],
    ["out of the window", null, true],
  ])("%s", (_, related, left) => {
    expect(left_element(tab, related)).toBe(left);
  });
});
