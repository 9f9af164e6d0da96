// Messages of the status line, the Undo they may carry, and what the footer shows.

import { error_text } from "./helpers";
import { point_slots_summary } from "./plans/restore_points";
import { slot_list_text } from "./reading";
import type { Progress, UnfinishedWrite } from "./types";

export interface UiMessage {
  text: string;
  error: boolean;
  undo?: string;
  // The message offers the Restore points dialog.
  restore_points?: boolean;
  // The text before a note on the connection was added to it.
  base?: string;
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

export const SAVED_IN = ". The previous contents are saved in ";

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

// A failure that names where the old sounds are: the connection's own messages are added to it
// instead of replacing it, so the path, and its Undo, stay until another operation ends.
export function holds_restore_point(m: UiMessage | null): m is UiMessage {
  return m !== null && m.error && (m.undo !== undefined || m.restore_points === true);
}

// `note` as a sentence of its own after `text`, which may end in a path rather than a full stop.
export function add_sentence(text: string, note: string): string {
  const sentence = note.charAt(0).toUpperCase() + note.slice(1);
  return /[.!?]$/.test(text) ? `${text} ${sentence}` : `${text}. ${sentence}`;
}

// The message with a note on the connection in place of the one it had, or with none.
export function with_connection_note(m: UiMessage, note: string | null): UiMessage {
  const base = m.base ?? m.text;
  return { ...m, text: note === null ? base : add_sentence(base, note), base };
}

// A write-type command that failed once it had begun to send: the slots it may have written.
export class PartWayFailure extends Error {
  readonly slots: readonly string[];
  constructor(
    readonly text: string,
    slots: readonly string[],
  ) {
    super(text);
    // In slot order, each once.
    this.slots = [...new Set(slots)].sort();
  }
}

// Runs a write-type command over `slots`; a failure that names a restore point (something may
// have been sent) becomes a PartWayFailure over those slots. Slots that take a look-up of their
// own are given as a function, asked only then.
export async function writing<T>(
  slots: readonly string[] | (() => Promise<readonly string[]>),
  call: () => Promise<T>,
): Promise<T> {
  try {
    return await call();
  } catch (failure) {
    const text = error_text(failure);
    if (saved_in_path(text) === null) throw failure;
    throw new PartWayFailure(text, typeof slots === "function" ? await slots() : slots);
  }
}

export function unread_note(slots: readonly string[]): string {
  const what = slot_list_text(slots);
  return slots.length === 1
    ? `${what} may have changed; it shows as not read until it is read again.`
    : `${what} may have changed; they show as not read until they are read again.`;
}

export function part_way_message(label: string, failure: PartWayFailure): UiMessage {
  const m = failure_message(label, failure.text);
  return failure.slots.length === 0 ? m : { ...m, text: `${m.text}. ${unread_note(failure.slots)}` };
}

export const RESTORE_POINTS_TITLE = "Open the Restore points dialog";

export function interrupted_message(write: UnfinishedWrite): UiMessage {
  const slots = write.slots.length === 0 ? "" : ` ${point_slots_summary(write.slots)}`;
  const what =
    write.failure === undefined
      ? `The program stopped while writing${slots} to the Prophet 12`
      : `The last write${slots === "" ? "" : ` to${slots}`} failed while the program was closing (${write.failure})`;
  return {
    text: `${what}. The previous contents are saved in ${write.backupPath}.`,
    error: true,
    restore_points: true,
  };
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
  | {
      kind: "message";
      text: string;
      error: boolean;
      undo: string | null;
      undo_enabled: boolean;
      undo_title: string;
      restore_points: boolean;
    }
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
      restore_points: s.ui_message.restore_points === true,
    };
  }
  return { kind: "hint", text: HINT };
}
