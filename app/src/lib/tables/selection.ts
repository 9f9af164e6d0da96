// A table's selection, range anchor and keyboard cursor, as pure steps over the rows in
// display order. The anchor is a display position, the cursor a key.

import type { PatchRow } from "./patch_table";

export interface TableSelection {
  selected: string[];
  anchor: number | null;
  cursor: string | null;
}

export const NO_SELECTION: TableSelection = { selected: [], anchor: null, cursor: null };

export interface ClickKeys {
  shift?: boolean;
  ctrl?: boolean;
  meta?: boolean;
}

export type Step = number | "first" | "last" | "page-up" | "page-down";

const read = (row: PatchRow | undefined): row is PatchRow => !!row && row.id !== null;

function range(shown: readonly PatchRow[], from: number, to: number): string[] {
  const last = shown.length - 1;
  const a = Math.min(Math.max(from, 0), last);
  const b = Math.min(Math.max(to, 0), last);
  const keys: string[] = [];
  for (let i = Math.min(a, b); i <= Math.max(a, b); i++) if (read(shown[i])) keys.push(shown[i].key);
  return keys;
}

// null: the click does nothing (an unread row, or no row there).
export function click_row(
  state: TableSelection,
  shown: readonly PatchRow[],
  position: number,
  keys: ClickKeys = {},
): TableSelection | null {
  const row = shown[position];
  if (!read(row)) return null;
  if (keys.shift && state.anchor !== null) {
    return { selected: range(shown, state.anchor, position), anchor: state.anchor, cursor: row.key };
  }
  if (keys.ctrl || keys.meta) {
    const selected = state.selected.includes(row.key)
      ? state.selected.filter((k) => k !== row.key)
      : [...state.selected, row.key];
    return { selected, anchor: position, cursor: row.key };
  }
  return { selected: [row.key], anchor: position, cursor: row.key };
}

// null: no menu opens and nothing changes.
export function right_click_row(
  state: TableSelection,
  shown: readonly PatchRow[],
  position: number,
): TableSelection | null {
  const row = shown[position];
  if (!read(row)) return null;
  if (state.selected.includes(row.key)) return { ...state, cursor: row.key };
  return { selected: [row.key], anchor: position, cursor: row.key };
}

export const DEFAULT_PAGE_SIZE = 10;

// Two rows are kept back so the row above and below the page stays in view.
export function page_size(area_height: number | null, row_height: number | null): number {
  if (area_height === null || row_height === null || row_height === 0) return DEFAULT_PAGE_SIZE;
  return Math.max(1, Math.floor(area_height / row_height) - 2);
}

export interface MoveResult {
  changed: boolean;
  state: TableSelection;
  // The key to scroll into view on the next frame.
  reveal: string | null;
}

export function move(
  state: TableSelection,
  shown: readonly PatchRow[],
  step: Step,
  extend = false,
  page = DEFAULT_PAGE_SIZE,
): MoveResult {
  const candidates: number[] = [];
  shown.forEach((row, i) => {
    if (read(row)) candidates.push(i);
  });
  const unchanged = { changed: false, state, reveal: null };
  if (candidates.length === 0) return unchanged;
  const delta = step === "page-up" ? -page : step === "page-down" ? page : step;
  const found = state.cursor === null ? -1 : candidates.findIndex((i) => shown[i].key === state.cursor);
  const current = found === -1 ? null : found;
  let target: number;
  if (delta === "first") target = 0;
  else if (delta === "last") target = candidates.length - 1;
  else if (current === null) target = delta > 0 ? 0 : candidates.length - 1;
  else target = Math.min(Math.max(current + delta, 0), candidates.length - 1);
  const row = shown[candidates[target]];
  if (!extend && target === current && state.selected.length === 1 && state.selected[0] === row.key) {
    return unchanged;
  }
  const next =
    extend && state.anchor !== null
      ? { selected: range(shown, state.anchor, candidates[target]), anchor: state.anchor, cursor: row.key }
      : { selected: [row.key], anchor: candidates[target], cursor: row.key };
  return { changed: true, state: next, reveal: row.key };
}

// A table that a cursor key moves through: its selection as it stands, the rows shown, and
// how it takes a new selection and brings a row into view.
export interface MovingTable {
  selection(): TableSelection;
  shown: readonly PatchRow[];
  apply(next: TableSelection): void;
  reveal(key: string): void;
}

// Moves the table's cursor; answers whether the selection or the cursor changed. A selection
// that collapses onto the cursor's own row is a change too.
export function move_table(table: MovingTable, step: Step, extend: boolean, page: number): boolean {
  const result = move(table.selection(), table.shown, step, extend, page);
  if (!result.changed) return false;
  table.apply(result.state);
  if (result.reveal) table.reveal(result.reveal);
  return true;
}

export function select_all(state: TableSelection, shown: readonly PatchRow[]): TableSelection {
  return { ...state, selected: shown.filter(read).map((r) => r.key) };
}

// The cursor and anchor stay where they were.
export function clear_selection(state: TableSelection): TableSelection {
  return { ...state, selected: [] };
}

export interface DragStart {
  state: TableSelection;
  ids: number[];
}

// null: a drag from an unread row is cancelled. Dragging an unselected row drags it alone.
export function start_drag(state: TableSelection, shown: readonly PatchRow[], position: number): DragStart | null {
  const row = shown[position];
  if (!read(row)) return null;
  const next = state.selected.includes(row.key) ? state : { ...state, selected: [row.key] };
  const chosen = new Set(next.selected);
  const ids = shown.filter((r) => read(r) && chosen.has(r.key)).map((r) => r.id as number);
  return { state: next, ids };
}
