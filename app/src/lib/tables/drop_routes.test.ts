import { describe, expect, it } from "vitest";
import type { PatchSummary } from "../types";
import {
  drop_route,
  file_can_drop,
  LAYER_B_ONE_PATCH,
  reorder_file_list,
  route_file_drop,
  route_synth_drop,
  synth_can_drop,
  type DropQuery,
  type DropTarget,
  type Library,
  type Route,
} from "./drop_routes";
import type { PatchRow } from "./patch_table";

const patch = (id: number, location: string | null): PatchSummary => ({
  id,
  location,
  name: `P${id}`,
  layerB: "",
  fingerprint: `f${id}`,
});

// Slots: ids 1..5 at U1:01..U1:05, id 6 at F1:01. List entries: ids 11..15, the first at U3:01.
const slots = [1, 2, 3, 4, 5].map((n) => patch(n, `U1:0${n}`));
const lib: Library = {
  synth_table: new Map([...slots, patch(6, "F1:01")].map((p) => [p.location!, p])),
  file_list: [patch(11, "U3:01"), patch(12, null), patch(13, null), patch(14, null), patch(15, null)],
};

const row = (location: string, id: number | null = null): PatchRow => ({
  key: location,
  location,
  name: "",
  layerB: "",
  id,
  tags: [],
  favourite: false,
  compare: null,
  duplicates: [],
});

const p = (id: number) => [...lib.file_list, ...lib.synth_table.values()].find((x) => x.id === id)!;
const synth_row = (location: string, zone: "row" | "layerB" = "row"): DropTarget => ({ pane: "synth", row: row(location), zone });
const file_row = (id: number, zone: "row" | "layerB" = "row"): DropTarget => ({ pane: "file", row: row(`edit ${id}`, id), zone });
const end: DropTarget = { pane: "file", end: true };

describe("the drop route table", () => {
  const base = { copy: false, sorted: false, synth_search_active: false, file_search_active: false };

  it.each<[string, Omit<DropQuery, keyof typeof base> & Partial<DropQuery>, Route]>([
    ["synth rows on a User row rearrange", { from: "synth", on: synth_row("U1:10"), ids: [1] }, { kind: "rearrange", patches: [p(1)], target: "U1:10" }],
    ["synth rows with Ctrl write", { from: "synth", on: synth_row("U1:10"), ids: [1], copy: true }, { kind: "write", patches: [p(1)], start: "U1:10" }],
    ["a Factory slot among the dragged writes", { from: "synth", on: synth_row("U1:01"), ids: [6] }, { kind: "write", patches: [p(6)], start: "U1:01" }],
    ["list entries on a User row write", { from: "file", on: synth_row("U2:05"), ids: [11, 12] }, { kind: "write", patches: [p(11), p(12)], start: "U2:05" }],
    ["one patch on a Layer B cell", { from: "file", on: synth_row("U2:05", "layerB"), ids: [12] }, { kind: "layer_b", source: p(12), target: "U2:05" }],
    ["one patch with Ctrl on a Layer B cell", { from: "synth", on: synth_row("U2:05", "layerB"), ids: [3], copy: true }, { kind: "layer_b", source: p(3), target: "U2:05" }],
    ["two patches on a Layer B cell", { from: "synth", on: synth_row("U2:05", "layerB"), ids: [1, 2] }, { kind: "error", text: "Drop a single patch onto a Layer B." }],
    ["unknown ids on a Layer B cell", { from: "synth", on: synth_row("U2:05", "layerB"), ids: [99] }, { kind: "error", text: LAYER_B_ONE_PATCH }],
    ["unknown ids on a row do nothing", { from: "file", on: synth_row("U2:05"), ids: [99] }, { kind: "none" }],
    ["list entries on a list row reorder", { from: "file", on: file_row(15), ids: [11, 12] }, { kind: "reorder", ids: [11, 12], before: 15 }],
    ["list entries with Ctrl on a list row copy", { from: "file", on: file_row(11), ids: [13, 14], copy: true }, { kind: "copy", ids: [13, 14], before: 11 }],
    ["synth rows on a list row copy", { from: "synth", on: file_row(12), ids: [1] }, { kind: "copy", ids: [1], before: 12 }],
    ["list entries on the end area reorder", { from: "file", on: end, ids: [14, 12] }, { kind: "reorder", ids: [14, 12], before: null }],
    ["list entries with Ctrl on the end area copy", { from: "file", on: end, ids: [12], copy: true }, { kind: "copy", ids: [12], before: null }],
    ["synth rows on the end area copy", { from: "synth", on: end, ids: [1, 2] }, { kind: "copy", ids: [1, 2], before: null }],
    ["synth rows on a sorted list's end area copy", { from: "synth", on: end, ids: [1], sorted: true }, { kind: "copy", ids: [1], before: null }],
    ["a Factory slot refuses", { from: "file", on: synth_row("F1:01"), ids: [12] }, { kind: "refused" }],
    ["a Factory slot's Layer B refuses", { from: "file", on: synth_row("F2:01", "layerB"), ids: [12] }, { kind: "refused" }],
    ["a list Layer B cell refuses", { from: "synth", on: file_row(12, "layerB"), ids: [1] }, { kind: "refused" }],
    ["a sorted synth row refuses", { from: "synth", on: synth_row("U1:10"), ids: [1], sorted: true }, { kind: "refused" }],
    ["a sorted synth Layer B cell takes it", { from: "synth", on: synth_row("U1:10", "layerB"), ids: [1], sorted: true }, { kind: "layer_b", source: p(1), target: "U1:10" }],
    ["a sorted list row refuses", { from: "synth", on: file_row(12), ids: [1], sorted: true }, { kind: "refused" }],
    ["a sorted list's end area refuses its own rows", { from: "file", on: end, ids: [12], sorted: true }, { kind: "refused" }],
    ["a synth row while searching refuses", { from: "file", on: synth_row("U1:10"), ids: [12], synth_search_active: true }, { kind: "refused" }],
    ["a synth Layer B cell while searching takes it", { from: "file", on: synth_row("U1:10", "layerB"), ids: [12], synth_search_active: true }, { kind: "layer_b", source: p(12), target: "U1:10" }],
    ["a list row while searching refuses", { from: "synth", on: file_row(12), ids: [1], file_search_active: true }, { kind: "refused" }],
    ["the end area while searching does nothing", { from: "synth", on: end, ids: [1], file_search_active: true }, { kind: "none" }],
    ["a drag that is not ours refuses", { from: "synth", on: end, ids: [] }, { kind: "refused" }],
  ])("%s", (_, q, route) => {
    expect(drop_route(lib, { ...base, ...q } as DropQuery)).toEqual(route);
  });
});

describe("acceptance rules the panes hand their tables", () => {
  it.each<[string, "row" | "layerB", boolean, boolean]>([
    ["U1:01", "row", false, true],
    ["U1:01", "row", true, false],
    ["U1:01", "layerB", true, true],
    ["F1:01", "row", false, false],
    ["F1:01", "layerB", false, false],
  ])("SynthPane %s %s, searching %s", (location, zone, searching, ok) => {
    expect(synth_can_drop(row(location), zone, searching)).toBe(ok);
  });

  it.each<["row" | "layerB", boolean, boolean]>([
    ["row", false, true],
    ["row", true, false],
    ["layerB", false, false],
  ])("FilePane %s, searching %s", (zone, searching, ok) => {
    expect(file_can_drop(zone, searching)).toBe(ok);
  });

  it("takes the target slot from the row and keeps the dragged order", () => {
    expect(route_synth_drop(lib, row("U1:20"), [3, 1], "row", { sameTable: false, copy: false })).toEqual({
      kind: "write",
      patches: [p(3), p(1)],
      start: "U1:20",
    });
    expect(route_file_drop(row("edit 3", 13), [15], { sameTable: true, copy: false })).toEqual({ kind: "reorder", ids: [15], before: 13 });
  });
});

describe("reordering the list", () => {
  const list = [1, 2, 3, 4, 5, 6].map((n) => patch(n, null));
  const order = (result: PatchSummary[] | null) => result?.map((e) => e.id) ?? null;

  it.each<[string, number[], number | null, number[] | null]>([
    ["1 and 2 onto 5", [1, 2], 5, [3, 4, 1, 2, 5, 6]],
    ["onto one of the dragged rows", [2, 4], 4, null],
    ["to the end in list order, not drag order", [4, 2], null, [1, 3, 5, 6, 2, 4]],
    ["before an id not in the list goes to the end", [1], 99, [2, 3, 4, 5, 6, 1]],
    ["6 before 1", [6], 1, [6, 1, 2, 3, 4, 5]],
  ])("%s", (_, ids, before, expected) => {
    expect(order(reorder_file_list(list, ids, before))).toEqual(expected);
  });

  it("leaves the given list alone", () => {
    reorder_file_list(list, [1], null);
    expect(list.map((e) => e.id)).toEqual([1, 2, 3, 4, 5, 6]);
  });
});
