// Messages of the status line, the Undo they may carry, and what the footer shows.

import type { Progress } from "./types";

export interface UiMessage {
  text: string;
  error: boolean;
  undo?: string;
}

export const KEPT_SENTENCE = "The previous contents are kept as a restore point.";

export function message(text: string): UiMessage {
  return { text, error: false };
}

export function undoable(text: string, path: string): UiMessage {
  return { text: `${text} ${KEPT_SENTENCE}`, error: false, undo: path };
}

export function error_message(text: string): UiMessage {
  return { text, error: true };
}

// Operations that overwrite slots on the instrument. A close waits for them, and when one
// fails part-way its restore point still undoes what it did get to write.
export const WRITE_LABELS: ReadonlySet<string> = new Set([
  "Writing",
  "Swapping",
  "Moving",
  "Copying into Layer B",
  "Renaming",
  "Initializing",
  "Restoring",
]);

const SAVED_IN = ". The previous contents are saved in ";

// The restore point named at the end of a part-way failure, or null.
export function saved_in_path(text: string): string | null {
  const at = text.lastIndexOf(SAVED_IN);
  if (at < 0) return null;
  const path = text.slice(at + SAVED_IN.length);
  return path === "" ? null : path;
}

export function failure_message(label: string, text: string): UiMessage {
  const path = WRITE_LABELS.has(label) ? saved_in_path(text) : null;
  return path === null ? error_message(text) : { text, error: true, undo: path };
}

export function restored_text(label: string, n: number): string {
  return `${label}: restored and verified ${n} ${n === 1 ? "slot" : "slots"}.`;
}

export const HINT =
  "Double-click a patch, or press Space, to audition it. Right-click for more, e.g. Cleanify names. Press F1 for the user guide.";

export const CANCEL_TITLE = "Stop reading. Programs read so far are kept.";

export const CLOSING_TEXT = "The window closes when this has finished.";

export type StatusView =
  | {
      kind: "busy";
      progress: Progress | null;
      count: string;
      label: string;
      cancellable: boolean;
      closing: boolean;
    }
  | { kind: "message"; text: string; error: boolean; undo: string | null; undo_enabled: boolean; undo_title: string }
  | { kind: "hint"; text: string };

export interface StatusInputs {
  busy_label: string | null;
  busy_cancellable: boolean;
  busy_progress: Progress | null;
  ui_message: UiMessage | null;
  connected: boolean;
  close_pending: boolean;
}

export function progress_count(progress: Progress): string {
  return `${progress.done}/${progress.total}`;
}

export function status_view(s: StatusInputs): StatusView {
  if (s.busy_label !== null) {
    const progress = s.busy_progress;
    return {
      kind: "busy",
      progress,
      count: progress ? progress_count(progress) : "",
      label: progress?.label ? progress.label : `${s.busy_label}…`,
      cancellable: s.busy_cancellable,
      closing: s.close_pending,
    };
  }
  if (s.ui_message) {
    const undo = s.ui_message.undo ?? null;
    return {
      kind: "message",
      text: s.ui_message.text,
      error: s.ui_message.error,
      undo,
      undo_enabled: undo !== null && s.connected,
      undo_title: s.connected
        ? `Write back the previous contents (Ctrl+Z). Saved in ${undo ?? ""}`
        : "Connect to the Prophet 12 first",
    };
  }
  return { kind: "hint", text: HINT };
}
