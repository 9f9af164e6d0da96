// When a patch is auditioned, which one, what the controls say, and the message afterwards.

import { note_name } from "../helpers";
import type { Audition, PatchSummary } from "../types";

export function audition_message(name: string, audition: Pick<Audition, "play_note" | "note">): string {
  const note = audition.play_note ? `, playing ${note_name(audition.note)}` : "";
  return `Loaded "${name}" into the edit buffer${note}. Nothing was stored.`;
}

const BUTTON_TIP =
  "Play the selected patch from the synth's edit buffer without storing it. Replaces unsaved edits on the synth.";

export interface Control {
  disabled: boolean;
  title: string;
}

export function audition_button(connected: boolean, busy: boolean, selected: number): Control {
  let title = BUTTON_TIP;
  if (!connected) title += "\n\nConnect to the Prophet 12 first.";
  if (selected !== 1) title += "\n\nSelect exactly one patch first.";
  return { disabled: !connected || busy || selected !== 1, title };
}

// The menu item's title only explains why it is disabled.
export function audition_menu_item(connected: boolean, selected: number): Control {
  if (!connected) return { disabled: true, title: "Connect to the Prophet 12 first" };
  if (selected !== 1) return { disabled: true, title: "Select exactly one patch" };
  return { disabled: false, title: "" };
}

export interface AuditionContext {
  connected: boolean;
  busy: boolean;
  on_move: boolean;
  // The active pane's selected patches, after any cursor move.
  selected: readonly PatchSummary[];
}

export function audition_on_space(context: AuditionContext): PatchSummary | null {
  if (!context.connected || context.busy) return null;
  return context.selected[0] ?? null;
}

const CURSOR_KEYS = new Set(["ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"]);

export interface CursorKey {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
}

export function audition_on_cursor_move(key: CursorKey, moved: boolean, context: AuditionContext): PatchSummary | null {
  if (!CURSOR_KEYS.has(key.key) || key.shiftKey || key.ctrlKey || key.altKey || !moved) return null;
  if (!context.on_move || !context.connected || context.busy) return null;
  return context.selected[0] ?? null;
}
