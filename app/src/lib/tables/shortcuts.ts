// The window-wide keys, the table keys and the right-click menu of a pane, as decisions:
// MainWindow runs the action a key or an item names.

import { zoom_key_direction } from "../main_window";
import type { PatchSummary } from "../types";
import type { Pane } from "./search";
import type { Step } from "./selection";

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey?: boolean;
}

export type TableAction =
  | { kind: "undo" }
  | { kind: "step_bank"; delta: -1 | 1 }
  | { kind: "move"; step: Step; extend: boolean }
  | { kind: "set_pane"; pane: Pane }
  | { kind: "select_all" }
  | { kind: "clear_selection" }
  | { kind: "audition" }
  | { kind: "write" }
  | { kind: "favourite" }
  | { kind: "reread" }
  | { kind: "tags" }
  | { kind: "remove" }
  | { kind: "initialize" };

export interface TableKeyContext {
  active_pane: Pane;
  focus_on_button: boolean;
}

const MOVES: Record<string, Step> = {
  ArrowUp: -1,
  ArrowDown: 1,
  Home: "first",
  End: "last",
  PageUp: "page-up",
  PageDown: "page-down",
};

const letter = (e: KeyLike, l: string) => e.key === l || e.key === l.toUpperCase();

// null: the key is not taken. A taken key has its default action suppressed, even when its
// action then finds nothing to do.
export function handle_table_keys(e: KeyLike, ctx: TableKeyContext): TableAction | null {
  const plain = !e.ctrlKey && !e.altKey;
  if (e.ctrlKey && letter(e, "z")) return { kind: "undo" };
  if (e.ctrlKey && (e.key === "PageUp" || e.key === "PageDown")) {
    return { kind: "step_bank", delta: e.key === "PageUp" ? -1 : 1 };
  }
  if (e.key in MOVES) return plain ? { kind: "move", step: MOVES[e.key], extend: e.shiftKey } : null;
  if (e.key === "ArrowLeft") return { kind: "set_pane", pane: "synth" };
  if (e.key === "ArrowRight") return { kind: "set_pane", pane: "file" };
  if (e.ctrlKey && letter(e, "a")) return { kind: "select_all" };
  if (e.key === "Escape") return { kind: "clear_selection" };
  if (e.key === " ") return e.ctrlKey ? null : { kind: "audition" };
  if (e.key === "Enter") return ctx.active_pane === "file" && !ctx.focus_on_button ? { kind: "write" } : null;
  if (letter(e, "f")) return plain ? { kind: "favourite" } : null;
  if (letter(e, "r")) return plain && ctx.active_pane === "synth" ? { kind: "reread" } : null;
  if (letter(e, "t")) return plain ? { kind: "tags" } : null;
  if (e.key === "Delete") return ctx.active_pane === "file" ? { kind: "remove" } : { kind: "initialize" };
  return null;
}

export interface RunContext {
  connected: boolean;
  busy: boolean;
  selected: number;
  initialize_problem: string | null;
}

// Whether a taken key's action goes ahead; the ones not listed always do, or check themselves
// (undo, rename, re-read's connection).
export function table_action_runs(action: TableAction, ctx: RunContext): boolean {
  switch (action.kind) {
    case "audition":
      return ctx.connected && !ctx.busy && ctx.selected > 0;
    case "write":
      return ctx.connected && !ctx.busy;
    case "favourite":
    case "tags":
    case "remove":
      return ctx.selected > 0;
    case "reread":
      return !ctx.busy;
    case "initialize":
      return ctx.selected > 0 && ctx.initialize_problem === null;
    default:
      return true;
  }
}

export type Focus = "synth-search" | "file-search" | "text-field" | "button" | "other";

export interface WindowKeyContext {
  // A dialog, the disclaimer or the context menu is open.
  blocked: boolean;
  focus: Focus;
  active_pane: Pane;
}

export type WindowAction =
  | { kind: "zoom"; direction: 1 | -1 | 0 }
  | { kind: "focus_search"; pane: Pane }
  | { kind: "rename"; pane: Pane }
  | { kind: "leave_search"; pane: Pane }
  | { kind: "table"; action: TableAction };

// null: the key goes on untouched. Every action given here has its default suppressed.
export function handle_keydown(e: KeyLike, ctx: WindowKeyContext): WindowAction | null {
  const direction = zoom_key_direction(e);
  if (direction !== null) return { kind: "zoom", direction };
  if (ctx.blocked) return null;
  if (e.ctrlKey && letter(e, "f")) return { kind: "focus_search", pane: ctx.active_pane };
  if (e.key === "F2") return { kind: "rename", pane: ctx.active_pane };
  const in_search = ctx.focus === "synth-search" || ctx.focus === "file-search";
  if (e.key === "ArrowDown" && in_search) {
    return { kind: "leave_search", pane: ctx.focus === "synth-search" ? "synth" : "file" };
  }
  // Fields keep their own editing keys.
  if (in_search || ctx.focus === "text-field") return null;
  const action = handle_table_keys(e, { active_pane: ctx.active_pane, focus_on_button: ctx.focus === "button" });
  return action === null ? null : { kind: "table", action };
}

export interface AuditionOnMove {
  changed: boolean;
  shift: boolean;
  on_move: boolean;
  connected: boolean;
  busy: boolean;
}

export function audition_on_move(m: AuditionOnMove): boolean {
  return m.changed && !m.shift && m.on_move && m.connected && !m.busy;
}

export type MenuAction =
  | "audition"
  | "rename"
  | "cleanify"
  | "reread"
  | "initialize"
  | "renumber"
  | "remove"
  | "favourite"
  | "tags"
  | "save_selected"
  | "add_to_list"
  | "save_separate"
  | "write";

export interface MenuItem {
  label: string;
  shortcut?: string;
  action: MenuAction;
  disabled: boolean;
  title?: string;
}

export type MenuEntry = MenuItem | "separator";

export interface MenuContext {
  connected: boolean;
  busy: boolean;
  selection: readonly PatchSummary[];
  is_favourite: (patch: PatchSummary) => boolean;
  rename_blocker: string | null;
  initialize_problem: string | null;
  file_list_empty: boolean;
}

const CONNECT_FIRST = "Connect to the Prophet 12 first";

function item(label: string, action: MenuAction, disabled: boolean, title?: string, shortcut?: string): MenuItem {
  const made: MenuItem = { label, action, disabled };
  if (shortcut !== undefined) made.shortcut = shortcut;
  if (title !== undefined) made.title = title;
  return made;
}

export function context_menu_items(pane: Pane, ctx: MenuContext): MenuEntry[] {
  const n = ctx.selection.length;
  const one = n === 1;
  const counted = (single: string, many: string) => (one ? single : many);
  const audition_title = !ctx.connected ? CONNECT_FIRST : !one ? "Select exactly one patch" : undefined;
  const all_favourite = n > 0 && ctx.selection.every(ctx.is_favourite);
  const entries: MenuEntry[] = [
    item("Audition", "audition", !ctx.connected || !one, audition_title),
    "separator",
    item(counted("Rename…", `Rename ${n}…`), "rename", ctx.rename_blocker !== null, ctx.rename_blocker ?? undefined, "F2"),
    item(
      "Cleanify names…",
      "cleanify",
      ctx.rename_blocker !== null,
      ctx.rename_blocker ?? "Tidy ALL-CAPS names, e.g. “BOF COOL PAD” → “Bof Cool Pad”, “DISTPAD” → “DistPad”",
    ),
  ];
  if (pane === "synth") {
    entries.push(
      item(
        "Re-read from synth",
        "reread",
        !ctx.connected || ctx.busy,
        ctx.connected ? "Read these slots again, e.g. after saving an edit on the synth" : CONNECT_FIRST,
        "R",
      ),
      item(
        counted("Initialize…", `Initialize ${n}…`),
        "initialize",
        ctx.initialize_problem !== null,
        ctx.initialize_problem ?? "Replace with the Basic Patch, named “Init Patch”",
      ),
    );
  } else {
    entries.push(
      item(
        "Renumber…",
        "renumber",
        ctx.file_list_empty,
        "Give the list (or the selected patches) consecutive User slots, e.g. to plan a bank",
      ),
      item(
        counted("Remove from list", `Remove ${n} from list`),
        "remove",
        n === 0,
        "Take them out of this list; the file on disk changes only when you save",
        "Del",
      ),
    );
  }
  entries.push(
    "separator",
    item(all_favourite ? "Remove from favourites" : "Add to favourites", "favourite", n === 0, undefined, "F"),
    item(counted("Tags…", `Tags for ${n}…`), "tags", n === 0, "Add or remove tags, to find patches with #tag in the search box", "T"),
    "separator",
    item("Save selected…", "save_selected", false),
  );
  if (pane === "synth") {
    entries.push(
      item("Add to the File list", "add_to_list", n === 0, "Copy them into the list in the File pane, to save or compare later"),
      item("Save as separate files…", "save_separate", false),
    );
  } else {
    entries.push(item("Write to synth…", "write", !ctx.connected, ctx.connected ? undefined : CONNECT_FIRST));
  }
  return entries;
}

// Held inside the window with a 4px margin once the menu's size is known.
export function menu_position(
  x: number,
  y: number,
  menu: { width: number; height: number },
  window_size: { width: number; height: number },
): { left: number; top: number } {
  const MARGIN = 4;
  return {
    left: Math.max(MARGIN, Math.min(x, window_size.width - menu.width - MARGIN)),
    top: Math.max(MARGIN, Math.min(y, window_size.height - menu.height - MARGIN)),
  };
}
