// The File list's pure side: picker defaults, the texts of its operations, and how each
// operation changes the list state. The components and MainWindow run the commands.

import { USER_SLOTS } from "../helpers";
import type { AskOptions, FileFilter, FolderOptions, OpenOptions, SaveOptions } from "../shell";
import { error_message, message, type UiMessage } from "../status";
import type { PatchSummary } from "../types";

export const SYSEX_FILTER: FileFilter = { name: "SysEx", extensions: ["syx"] };

const two = (n: number) => String(n).padStart(2, "0");

// Local time as YYYYMMDD-HHMMSS.
export function file_stamp(now: Date = new Date()): string {
  const date = `${String(now.getFullYear()).padStart(4, "0")}${two(now.getMonth() + 1)}${two(now.getDate())}`;
  return `${date}-${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
}

export function is_restore_point_path(path: string): boolean {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  if (cut < 0) return false;
  const last = path.slice(cut + 1);
  return last.startsWith("before-") && last.endsWith(".syx");
}

// On Linux a backslash is an ordinary character of a file name, so only "/" separates there.
export type Platform = "linux" | "windows";

export function platform_from(user_agent: string): Platform {
  return /windows/i.test(user_agent) ? "windows" : "linux";
}

export function file_name(path: string, platform: Platform): string {
  const cut = platform === "linux" ? path.lastIndexOf("/") : Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}

// ---- the unsaved-changes question

export const DISCARD_QUESTION = "The list in the File pane has changes that aren't saved. Discard them?";

export const DISCARD_OPTIONS: AskOptions = {
  title: "Unsaved changes",
  kind: "warning",
  okLabel: "Discard",
  cancelLabel: "Keep them",
};

// ---- pickers

export function backup_picker(backups_dir: string, stamp: string): SaveOptions {
  return { defaultPath: `${backups_dir}/velmar-backup-${stamp}.syx`, filters: [SYSEX_FILTER] };
}

export function save_selected_picker(backups_dir: string, stamp: string): SaveOptions {
  return { defaultPath: `${backups_dir}/velmar-${stamp}.syx`, filters: [SYSEX_FILTER] };
}

export function separate_files_picker(backups_dir: string): FolderOptions {
  return { title: "Choose a folder", defaultPath: backups_dir };
}

export const OPEN_PICKER: OpenOptions = { filters: [SYSEX_FILTER], multiple: false };

// ---- the list state and what each operation does to it

export interface ListState {
  file_list: PatchSummary[];
  file_path: string | null;
  list_dirty: boolean;
  file_selection: string[];
  // Messages of the file at file_path that the list could not hold, and its bytes outside
  // any message. Saving over that file would lose them, so Save asks for a new name while
  // either is above 0.
  file_skipped: number;
  file_stray: number;
}

export const row_key = (patch: PatchSummary) => String(patch.id);

export function new_list(): ListState {
  return { file_list: [], file_path: null, list_dirty: false, file_selection: [], file_skipped: 0, file_stray: 0 };
}

export function opened_list(path: string, patches: PatchSummary[], skipped: number, stray: number): ListState {
  return {
    file_list: [...patches],
    file_path: path,
    list_dirty: false,
    file_selection: [],
    file_skipped: skipped,
    file_stray: stray,
  };
}

export function added_file(state: ListState, patches: PatchSummary[]): ListState {
  return { ...state, file_list: [...state.file_list, ...patches], list_dirty: true };
}

export function removed_from_list(state: ListState, ids: readonly number[]): ListState {
  const gone = new Set(ids);
  return {
    ...state,
    file_list: state.file_list.filter((row) => !gone.has(row.id)),
    file_selection: [],
    list_dirty: true,
  };
}

// Copies go before the row whose id is before_id, looked up when the answer arrives; without
// such a row they go at the end.
export function copied_into_list(state: ListState, copies: PatchSummary[], before_id: number | null): ListState {
  const found = before_id === null ? -1 : state.file_list.findIndex((row) => row.id === before_id);
  const at = found < 0 ? state.file_list.length : found;
  return {
    ...state,
    file_list: [...state.file_list.slice(0, at), ...copies, ...state.file_list.slice(at)],
    file_selection: copies.map(row_key),
    list_dirty: true,
  };
}

// A save wrote the list as it was when its ids were sent; a change made while it ran (its
// revision moved on) is still unsaved.
export function saved_list(state: ListState, path: string, revision_sent: number, revision_now: number): ListState {
  return {
    ...state,
    file_path: path,
    list_dirty: revision_sent === revision_now ? false : state.list_dirty,
    // The file now holds exactly the list's programs.
    file_skipped: 0,
    file_stray: 0,
  };
}

export function add_to_recent_after_open(path: string): boolean {
  return !is_restore_point_path(path);
}

// ---- Save and Save as

export const EMPTY_LIST_TEXT = "The list is empty; there is nothing to save.";

export type SavePlan =
  | { kind: "empty" }
  | { kind: "save"; path: string }
  // reason: why a plain Save asks for a name, shown while the picker is open; null when it
  // needs no saying (a new list, a restore point, or Save as chosen).
  | { kind: "ask"; picker: SaveOptions; reason: string | null };

const holds_more = (state: ListState) => state.file_skipped > 0 || state.file_stray > 0;

function keeps_old_file(state: ListState): boolean {
  return state.file_path !== null && !is_restore_point_path(state.file_path) && !holds_more(state);
}

export function list_picker(state: ListState, backups_dir: string, stamp: string): SaveOptions {
  const start = keeps_old_file(state) ? (state.file_path as string) : `${backups_dir}/velmar-list-${stamp}.syx`;
  return { defaultPath: start, filters: [SYSEX_FILTER] };
}

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

// What else the file holds: skipped messages, bytes outside every message, or both.
function file_extras(skipped: number, stray: number): string {
  const messages = count(skipped, "other SysEx message", "other SysEx messages");
  const bytes = count(stray, "byte", "bytes");
  if (stray === 0) return messages;
  if (skipped === 0) return `${bytes} outside its SysEx messages`;
  return `${messages} and ${bytes} outside its messages`;
}

export function skipped_reason(path: string, skipped: number, stray: number, platform: Platform): string {
  return `${file_name(path, platform)} also holds ${file_extras(skipped, stray)} that this list can't keep, so Save asks for a new name.`;
}

export function save_plan(
  state: ListState,
  as: boolean,
  backups_dir: string,
  stamp: string,
  platform: Platform,
): SavePlan {
  if (state.file_list.length === 0) return { kind: "empty" };
  if (!as && keeps_old_file(state)) return { kind: "save", path: state.file_path as string };
  const reason =
    !as && state.file_path !== null && !is_restore_point_path(state.file_path) && holds_more(state)
      ? skipped_reason(state.file_path, state.file_skipped, state.file_stray, platform)
      : null;
  return { kind: "ask", picker: list_picker(state, backups_dir, stamp), reason };
}

// ---- labels and messages

export const BUSY_LABELS = {
  backup: "Backing up all User banks",
  saving: "Saving",
  opening: "Opening",
  adding: "Adding",
} as const;

const patches = (n: number) => (n === 1 ? "1 patch" : `${n} patches`);

export const BACKUP_CANCELLED_TEXT = "Backup cancelled; nothing was saved.";

export function backup_saved_text(path: string, tags_error: string | null = null): string {
  const saved = `Saved all ${USER_SLOTS.length} User programs to ${path}`;
  return tags_error === null ? saved : `${saved}. ${tags_error}`;
}

// The ids of the 396 User slots in slot order, or null while one of them is missing.
export function backup_ids(synth_table: ReadonlyMap<string, PatchSummary>): number[] | null {
  const ids: number[] = [];
  for (const label of USER_SLOTS) {
    const row = synth_table.get(label);
    if (!row) return null;
    ids.push(row.id);
  }
  return ids;
}

// The file is written before the tags are carried over, so a failing tags file never costs
// the backup: its error then follows the saved message.
export function backup_saved_message(path: string, tags_error: string | null): UiMessage {
  const text = backup_saved_text(path, tags_error);
  return tags_error === null ? message(text) : error_message(text);
}

// After the read: stop when it was cancelled, else the ids to save.
export function backup_plan(
  complete: boolean,
  synth_table: ReadonlyMap<string, PatchSummary>,
): { kind: "cancelled"; text: string } | { kind: "save"; ids: number[] } {
  const ids = complete ? backup_ids(synth_table) : null;
  return ids === null ? { kind: "cancelled", text: BACKUP_CANCELLED_TEXT } : { kind: "save", ids };
}

export function saved_selected_text(n: number, path: string): string {
  return `Saved ${patches(n)} to ${path}`;
}

export function saved_list_text(n: number, path: string): string {
  return `Saved ${n} patches to ${path}`;
}

export function saved_files_text(n: number, folder: string): string {
  return `Saved ${n} .syx files to ${folder}`;
}

export const NEW_LIST_TEXT = "New, empty list. Drag patches here from the Prophet 12 pane, or add a .syx file.";

export function opened_text(n: number, skipped: number, stray = 0): string {
  if (stray > 0) {
    const bytes = count(stray, "byte", "bytes");
    return skipped === 0
      ? `Opened ${n} patches (${bytes} outside the SysEx messages skipped).`
      : `Opened ${n} patches (${skipped} other SysEx messages and ${bytes} outside them skipped).`;
  }
  return skipped === 0
    ? `Opened ${n} patches.`
    : `Opened ${n} patches (${skipped} other SysEx messages skipped).`;
}

export const OFF_RECENT_TEXT = " It was taken off File → Open recent.";

export function off_recent_text(error: string): string {
  return `${error}${OFF_RECENT_TEXT}`;
}

export function added_file_text(n: number, path: string, platform: Platform): string {
  return `Added ${n} patches from ${file_name(path, platform)} to the list. Not saved yet.`;
}

export function removed_text(n: number): string {
  return `Removed ${patches(n)} from the list. The file on disk changes only when you save.`;
}

export function copied_text(n: number): string {
  return `Added ${patches(n)} to the list. Not saved yet.`;
}

// ---- button and menu titles

export const CONNECT_FIRST = "Connect to the Prophet 12 first.";
export const SELECT_FIRST = "Select one or more patches first.";
export const BACKUP_NOT_CONNECTED = "Connect to the Prophet 12 before backing up.";

export function with_hint(title: string, hint: string | null): string {
  return hint === null ? title : `${title}\n\n${hint}`;
}

export function save_list_title(dirty: boolean): string {
  return dirty
    ? "Save the list, with your changes (Ctrl+S). File menu: Save list as…"
    : "Save the list (Ctrl+S). File menu: Save list as…";
}

export function remove_entry_label(n: number): string {
  return n === 1 ? "Remove from list" : `Remove ${n} from list`;
}
