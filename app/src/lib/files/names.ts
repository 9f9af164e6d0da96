// Renaming: the name rule the native side applies, the Rename dialog's state, and what an
// answer does to the tables.

import { is_user_slot } from "../helpers";
import { store_rows } from "../reading";
import { writing } from "../status";
import type { PatchSummary, RenameRequest, RenameResult } from "../types";

export const NAME_LENGTH = 20;

const REFUSED = "*/:<>?\\|";

// Counted in characters (code points), as the instrument's name check counts them.
export function validate_name_input(name: string): string | null {
  const chars = Array.from(name);
  if (chars.length > NAME_LENGTH) return "Longer than 20 characters";
  for (const c of chars) {
    const code = c.codePointAt(0) as number;
    if (code < 32 || code > 125 || REFUSED.includes(c)) return `“${c}” can't be used in a name`;
  }
  return null;
}

export const NAME_TOOLTIP = "Up to 20 characters. Not allowed: * / : < > ? \\ | ~";

export type Pane = "synth" | "file";

export const FACTORY_READ_ONLY = "Factory banks are read-only. Copy the patch to a User slot to rename it.";

export function rename_blocker(pane: Pane, selected: readonly PatchSummary[], connected: boolean): string | null {
  if (selected.length === 0) return "Select one or more patches first.";
  if (pane === "file") return null;
  if (!connected) return "Connect to the Prophet 12 first.";
  if (selected.some((patch) => patch.location === null || !is_user_slot(patch.location))) return FACTORY_READ_ONLY;
  return null;
}

export function rename_title(n: number): string {
  return n === 1 ? "Rename patch" : `Rename ${n} patches`;
}

export function rename_entry_label(n: number): string {
  return n === 1 ? "Rename…" : `Rename ${n}…`;
}

export const RENAME_BUTTON_TITLES: Record<Pane, string> = {
  synth: "Rename the selected patches on the synth (F2). Right-click for Cleanify names.",
  file: "Rename the selected patches in this list (F2). Right-click for Cleanify names.",
};

export const CLEANIFY_TITLE =
  "Tidy ALL-CAPS names, e.g. “BOF COOL PAD” → “Bof Cool Pad”, “DISTPAD” → “DistPad”";

export interface RenameDialogState {
  pane: Pane;
  title: string;
  patches: PatchSummary[];
  proposed: string[];
}

export function open_rename_dialog(pane: Pane, patches: PatchSummary[]): RenameDialogState {
  return { pane, title: rename_title(patches.length), patches, proposed: patches.map((p) => p.name) };
}

// Cleanify offers only the names the tidier changes; null when there are none.
export function cleanify_dialog(
  pane: Pane,
  patches: readonly PatchSummary[],
  tidied: readonly string[],
): RenameDialogState | null {
  const kept = patches.flatMap((patch, i) => (tidied[i] !== undefined && tidied[i] !== patch.name ? [i] : []));
  if (kept.length === 0) return null;
  return {
    pane,
    title: kept.length === 1 ? "Cleanify 1 name" : `Cleanify ${kept.length} names`,
    patches: kept.map((i) => patches[i]),
    proposed: kept.map((i) => tidied[i]),
  };
}

export function already_clean_text(selected: number): string {
  return selected === 1 ? "The selected name is already clean." : "The selected names are already clean.";
}

// ---- inside the dialog

export interface RenameView {
  problems: (string | null)[];
  unchanged: boolean[];
  changed: number;
  first_problem: string | null;
  button_label: string;
  button_enabled: boolean;
  button_title: string;
  note: string;
}

// The notes in parts, for the backups folder in code style and the action in bold.
export const INSTRUMENT_NOTE_PARTS = [
  "Each slot is read again from the synth and only its name is changed, so nothing else in the patch is touched. The current contents are saved to ",
  " first, and every renamed patch is read back and checked.",
] as const;

export const INSTRUMENT_NOTE = (backups_dir: string) =>
  `${INSTRUMENT_NOTE_PARTS[0]}${backups_dir}${INSTRUMENT_NOTE_PARTS[1]}`;

export const LIST_NOTE_PARTS = [
  "This renames the patches in this list only. Use ",
  "Save selected…",
  " to save them to a file, or write them to the synth.",
] as const;

export const LIST_NOTE = LIST_NOTE_PARTS.join("");

export const RENAME_CANCEL_TITLE = "Close without renaming anything (Esc)";

export function rename_view(
  patches: readonly PatchSummary[],
  working: readonly string[],
  on_synth: boolean,
  backups_dir: string,
  // Another operation is running: confirming would be dropped.
  busy = false,
): RenameView {
  const problems = working.map(validate_name_input);
  const unchanged = patches.map((patch, i) => working[i] === patch.name);
  const changed = unchanged.filter((same) => !same).length;
  const first_problem = problems.find((p) => p !== null) ?? null;
  let button_title: string;
  if (first_problem !== null) button_title = "Fix the highlighted names first";
  else if (changed === 0) button_title = "No names have been changed";
  else if (on_synth) button_title = "Back up the slots, store the new names on the synth and verify them (Enter)";
  else button_title = "Apply the new names (Enter)";
  return {
    problems,
    unchanged,
    changed,
    first_problem,
    button_label: changed === 0 ? "Rename" : on_synth ? `Rename ${changed} on synth` : `Rename ${changed}`,
    button_enabled: first_problem === null && changed > 0 && !busy,
    button_title,
    note: on_synth ? INSTRUMENT_NOTE(backups_dir) : LIST_NOTE,
  };
}

export function input_tooltip(problem: string | null): string {
  return problem ?? NAME_TOOLTIP;
}

// What Enter or the button hands on: one request per changed row, or null when the dialog
// may not confirm. Names go as typed, untrimmed.
export function rename_requests(patches: readonly PatchSummary[], working: readonly string[]): RenameRequest[] | null {
  if (working.some((name) => validate_name_input(name) !== null)) return null;
  const requests = patches.flatMap((patch, i) =>
    working[i] === patch.name ? [] : [{ id: patch.id, name: working[i] }],
  );
  return requests.length === 0 ? null : requests;
}

// ---- the answer

export function renamed_in_list(file_list: readonly PatchSummary[], answered: readonly PatchSummary[]): PatchSummary[] {
  const by_id = new Map(answered.map((row) => [row.id, row]));
  return file_list.map((row) => by_id.get(row.id) ?? row);
}

export interface RenamedMessage {
  text: string;
  // The restore point to offer as Undo.
  undo: string | null;
}

export function renamed_message(result: RenameResult): RenamedMessage {
  const n = result.patches.length;
  const r = n === 1 ? "1 patch" : `${n} patches`;
  return result.backupPath
    ? { text: `Renamed and verified ${r} on the synth.`, undo: result.backupPath }
    : { text: `Renamed ${r} in the list. Save it (Ctrl+S) to keep the new names.`, undo: null };
}

export const RENAME_LABEL = "Renaming";

// ---- the operations

export interface RenameState {
  busy_label: string | null;
  connected: boolean;
  rename_dialog: RenameDialogState | null;
  synth_table: ReadonlyMap<string, PatchSummary>;
  file_list: PatchSummary[];
  list_dirty: boolean;
  list_revision: number;
}

export interface RenameDeps {
  cleanify_names(names: string[]): Promise<string[]>;
  rename_programs(renames: RenameRequest[]): Promise<RenameResult>;
  run_busy(label: string, body: () => Promise<void>): Promise<void>;
  show_message(text: string): void;
  show_undoable(text: string, path: string): void;
  show_error(failure: unknown): void;
}

const may_rename = (state: RenameState, pane: Pane, selected: readonly PatchSummary[]) =>
  state.busy_label === null && rename_blocker(pane, selected, state.connected) === null;

export function open_rename(state: RenameState, pane: Pane, selected: readonly PatchSummary[]): void {
  if (!may_rename(state, pane, selected)) return;
  state.rename_dialog = open_rename_dialog(pane, [...selected]);
}

// The tidier answers at once and changes nothing, so it runs outside the busy wrapper.
export async function cleanify_selection(
  state: RenameState,
  deps: Pick<RenameDeps, "cleanify_names" | "show_message" | "show_error">,
  pane: Pane,
  selected: readonly PatchSummary[],
): Promise<void> {
  if (!may_rename(state, pane, selected)) return;
  const patches = [...selected];
  let tidied: string[];
  try {
    tidied = await deps.cleanify_names(patches.map((p) => p.name));
  } catch (failure) {
    deps.show_error(failure);
    return;
  }
  const dialog = cleanify_dialog(pane, patches, tidied);
  if (dialog === null) deps.show_message(already_clean_text(patches.length));
  else state.rename_dialog = dialog;
}

// The dialog closes first, so progress and the result show in the status line; a failure
// leaves both tables as they were. While another operation runs the dialog stays open, or
// the dropped start would lose the typed names.
export function apply_renames(state: RenameState, deps: RenameDeps, renames: RenameRequest[]): Promise<void> {
  if (state.busy_label !== null) return Promise.resolve();
  const pane = state.rename_dialog?.pane ?? "synth";
  state.rename_dialog = null;
  return deps.run_busy(RENAME_LABEL, async () => {
    // The instrument slots of the renamed rows; list entries are renamed in memory only.
    const ids = new Set(renames.map((r) => r.id));
    const slots =
      pane === "synth"
        ? [...state.synth_table.values()].flatMap((row) => (ids.has(row.id) && row.location !== null ? [row.location] : []))
        : [];
    const result = await writing(slots, () => deps.rename_programs(renames));
    if (pane === "synth") {
      state.synth_table = store_rows(state.synth_table, result.patches);
    } else {
      state.file_list = renamed_in_list(state.file_list, result.patches);
      state.list_dirty = true;
      state.list_revision += 1;
    }
    const shown = renamed_message(result);
    if (shown.undo !== null) deps.show_undoable(shown.text, shown.undo);
    else deps.show_message(shown.text);
  });
}

// The operations' deps from the command object and the main window.
export function rename_deps(
  api: { cleanifyNames(names: string[]): Promise<string[]>; renamePrograms(renames: RenameRequest[]): Promise<RenameResult> },
  win: Pick<RenameDeps, "run_busy" | "show_message" | "show_undoable" | "show_error">,
): RenameDeps {
  return {
    cleanify_names: (names) => api.cleanifyNames(names),
    rename_programs: (renames) => api.renamePrograms(renames),
    run_busy: (label, body) => win.run_busy(label, body),
    show_message: (text) => win.show_message(text),
    show_undoable: (text, path) => win.show_undoable(text, path),
    show_error: (failure) => win.show_error(failure),
  };
}
