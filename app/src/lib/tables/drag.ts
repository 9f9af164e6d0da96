// The one table drag of the window and the accept/refuse rules of rows and the end area.
// Rows run the same rules in dragenter and dragover: the engine may send only dragenter.

export type Zone = "row" | "layerB";
export type DropEffect = "copy" | "move";

const PREFIX = "velmar-ids:";

export function drag_text(ids: readonly number[]): string {
  return PREFIX + ids.join(",");
}

// null: not a drag of ours (a file, selected text, a damaged text).
export function parse_drag_text(text: string): number[] | null {
  if (!text.startsWith(PREFIX)) return null;
  const body = text.slice(PREFIX.length);
  if (body === "") return [];
  const ids: number[] = [];
  for (const piece of body.split(",")) {
    if (!/^\d+$/.test(piece)) return null;
    ids.push(Number(piece));
  }
  return ids;
}

export interface DragState<T> {
  ids: number[];
  source: T | null;
}

export function idle_drag<T>(): DragState<T> {
  return { ids: [], source: null };
}

export interface RowDragQuery {
  has_on_drop: boolean;
  drag_ids: readonly number[];
  can_drop: boolean;
  sorted: boolean;
  zone: Zone;
  same_table: boolean;
  ctrl: boolean;
  rearranges: boolean;
}

// null: refused, the drop target is cleared.
export function row_drag_effect(q: RowDragQuery): DropEffect | null {
  if (!q.has_on_drop || q.drag_ids.length === 0 || !q.can_drop) return null;
  // A sorted table hides where rows would land; its Layer B cells still mean one slot.
  if (q.sorted && q.zone === "row") return null;
  return q.zone === "row" && !q.ctrl && q.rearranges ? "move" : "copy";
}

export interface EndDragQuery {
  has_on_drop_end: boolean;
  drag_ids: readonly number[];
  sorted: boolean;
  same_table: boolean;
}

export function end_drag_effect(q: EndDragQuery): DropEffect | null {
  if (!q.has_on_drop_end || q.drag_ids.length === 0) return null;
  if (q.sorted && q.same_table) return null;
  return q.same_table ? "move" : "copy";
}

// The native answer wins; without one (null, or the call failed) the drop event's own state.
export function drop_copy(native: boolean | null | undefined, event_ctrl: boolean): boolean {
  return typeof native === "boolean" ? native : event_ctrl;
}

// A tab's hover timer is cancelled only when the pointer really left the tab: crossing its
// count span fires dragleave too.
export function left_element(element: { contains(other: unknown): boolean }, related: unknown): boolean {
  return related === null || related === undefined || !element.contains(related);
}

// The drag state is cleared before this is awaited, so one drop acts once.
export async function ask_copy(ctrl_held: () => Promise<boolean | null>, event_ctrl: boolean): Promise<boolean> {
  try {
    return drop_copy(await ctrl_held(), event_ctrl);
  } catch {
    return event_ctrl;
  }
}
