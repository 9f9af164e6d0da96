// What a drop on either pane means. Nothing here touches the instrument: a route names the
// dialog to open or the change of the list to make.

import { is_user_slot } from "../helpers";
import type { PatchSummary } from "../types";
import type { Zone } from "./drag";
import type { PatchRow } from "./patch_table";
import type { Pane } from "./search";

export const LAYER_B_ONE_PATCH = "Drop a single patch onto a Layer B.";

export interface DropOptions {
  sameTable: boolean;
  copy: boolean;
}

export type Route =
  | { kind: "rearrange"; patches: PatchSummary[]; target: string }
  | { kind: "write"; patches: PatchSummary[]; start: string }
  | { kind: "layer_b"; source: PatchSummary; target: string }
  | { kind: "error"; text: string }
  | { kind: "reorder"; ids: number[]; before: number | null }
  | { kind: "copy"; ids: number[]; before: number | null }
  | { kind: "none" }
  | { kind: "refused" };

export interface Library {
  file_list: readonly PatchSummary[];
  synth_table: ReadonlyMap<string, PatchSummary>;
}

// List entries first: an id names one program, wherever it is shown.
export function find_patch(lib: Library, id: number): PatchSummary | null {
  const entry = lib.file_list.find((e) => e.id === id);
  if (entry) return entry;
  for (const row of lib.synth_table.values()) if (row.id === id) return row;
  return null;
}

export function dragged_patches(lib: Library, ids: readonly number[]): PatchSummary[] {
  return ids.map((id) => find_patch(lib, id)).filter((p): p is PatchSummary => p !== null);
}

// While SynthPane shows search results only Layer B cells take drops; Factory slots take none.
export function synth_can_drop(row: PatchRow, zone: Zone, synth_search_active: boolean): boolean {
  return is_user_slot(row.location) && (zone === "layerB" || !synth_search_active);
}

export function file_can_drop(zone: Zone, file_search_active: boolean): boolean {
  return zone === "row" && !file_search_active;
}

export function route_synth_drop(lib: Library, row: PatchRow, ids: readonly number[], zone: Zone, options: DropOptions): Route {
  const patches = dragged_patches(lib, ids);
  const target = row.location;
  if (zone === "layerB") {
    return patches.length === 1 ? { kind: "layer_b", source: patches[0], target } : { kind: "error", text: LAYER_B_ONE_PATCH };
  }
  if (patches.length === 0) return { kind: "none" };
  const all_user = patches.every((p) => p.location !== null && is_user_slot(p.location));
  if (options.sameTable && !options.copy && all_user) return { kind: "rearrange", patches, target };
  return { kind: "write", patches, start: target };
}

export function route_file_drop(row: PatchRow, ids: readonly number[], options: DropOptions): Route {
  const before = row.id;
  return options.sameTable && !options.copy ? { kind: "reorder", ids: [...ids], before } : { kind: "copy", ids: [...ids], before };
}

export function route_file_end_drop(ids: readonly number[], options: DropOptions, file_search_active: boolean): Route {
  if (file_search_active) return { kind: "none" };
  return options.sameTable && !options.copy ? { kind: "reorder", ids: [...ids], before: null } : { kind: "copy", ids: [...ids], before: null };
}

// The new list, or null when nothing changes (dropped onto one of the dragged rows). The moved
// entries keep their list order, not the order they were dragged in.
export function reorder_file_list(list: readonly PatchSummary[], ids: readonly number[], before: number | null): PatchSummary[] | null {
  if (before !== null && ids.includes(before)) return null;
  const chosen = new Set(ids);
  const moved = list.filter((e) => chosen.has(e.id));
  const rest = list.filter((e) => !chosen.has(e.id));
  const found = before === null ? -1 : rest.findIndex((e) => e.id === before);
  const at = found === -1 ? rest.length : found;
  return [...rest.slice(0, at), ...moved, ...rest.slice(at)];
}

export type DropTarget =
  | { pane: "synth"; row: PatchRow; zone: Zone }
  | { pane: "file"; row: PatchRow; zone: Zone }
  | { pane: "file"; end: true };

export interface DropQuery {
  from: Pane;
  on: DropTarget;
  // Ctrl at the drop.
  copy: boolean;
  ids: readonly number[];
  // Whether the table dropped on is sorted.
  sorted: boolean;
  synth_search_active: boolean;
  file_search_active: boolean;
}

// The whole table in one place: the acceptance the table asks for while dragging, then the
// route of the drop.
export function drop_route(lib: Library, q: DropQuery): Route {
  if (q.ids.length === 0) return { kind: "refused" };
  const options = { sameTable: q.from === q.on.pane, copy: q.copy };
  if ("end" in q.on) {
    if (q.sorted && options.sameTable) return { kind: "refused" };
    return route_file_end_drop(q.ids, options, q.file_search_active);
  }
  const { row, zone } = q.on;
  if (q.sorted && zone === "row") return { kind: "refused" };
  if (q.on.pane === "synth") {
    if (!synth_can_drop(row, zone, q.synth_search_active)) return { kind: "refused" };
    return route_synth_drop(lib, row, q.ids, zone, options);
  }
  if (!file_can_drop(zone, q.file_search_active)) return { kind: "refused" };
  return route_file_drop(row, q.ids, options);
}
