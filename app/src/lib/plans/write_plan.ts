// Where the Write dialog puts each patch, what stops it, and the texts it shows.

import { is_user_slot, offset_slot, program_ok, slot_label } from "../helpers";
import type { Api } from "../api";
import { store_rows } from "../reading";
import { writing } from "../status";
import type { PatchSummary, WriteRequest, WriteResult } from "../types";

export type WriteMode = "keep" | "start";

export interface WriteChoice {
  mode: WriteMode;
  bank: string;
  // None while the number box is empty.
  program: number | null;
}

export interface WriteRow {
  patch: PatchSummary;
  target: string | null;
}

// What opens the dialog: the patches in the order they fill the slots, and the dropped-on slot.
export interface WriteDialogRequest {
  patches: PatchSummary[];
  start: string | null;
}

export type CurrentName = (label: string) => string | null | undefined;

// The patches in the order a table shows them, whatever order they were picked in.
export function in_shown_order(picked: readonly PatchSummary[], shown: readonly PatchSummary[]): PatchSummary[] {
  const ids = new Set(picked.map((patch) => patch.id));
  return shown.filter((patch) => ids.has(patch.id));
}

export function all_user(patches: readonly PatchSummary[]): boolean {
  return patches.every((patch) => patch.location !== null && is_user_slot(patch.location));
}

export function write_opening(patches: readonly PatchSummary[], start: string | null): WriteChoice {
  if (start !== null) {
    return { mode: "start", bank: start.slice(0, 2), program: Number(start.slice(start.indexOf(":") + 1)) };
  }
  return { mode: all_user(patches) ? "keep" : "start", bank: "U1", program: 1 };
}

// Consecutive targets stay within the chosen bank: past program 99 a patch has no slot.
export function write_plan(patches: readonly PatchSummary[], choice: WriteChoice): WriteRow[] {
  if (choice.mode === "keep") return patches.map((patch) => ({ patch, target: patch.location }));
  if (!program_ok(choice.program)) return patches.map((patch) => ({ patch, target: null }));
  const first = slot_label(choice.bank, choice.program);
  return patches.map((patch, k) => ({ patch, target: offset_slot(first, k) }));
}

export function write_problem(rows: readonly WriteRow[], choice: WriteChoice): string | null {
  if (choice.mode === "start" && !program_ok(choice.program)) return "Program must be 1–99.";
  if (rows.some((row) => row.target === null)) {
    return `Not enough slots after ${slot_label(choice.bank, choice.program ?? 0)}.`;
  }
  if (rows.some((row) => row.target !== null && !is_user_slot(row.target))) return "Factory banks are read-only.";
  return null;
}

// What "Write" sends; nothing while there is a problem.
export function write_requests(rows: readonly WriteRow[], choice: WriteChoice): WriteRequest[] | null {
  if (write_problem(rows, choice) !== null) return null;
  return rows.map((row) => ({ id: row.patch.id, target: row.target as string }));
}

export interface WriteTableRow {
  name: string;
  slot: string;
  replaces: string;
}

export function write_table(rows: readonly WriteRow[], current: CurrentName): WriteTableRow[] {
  return rows.map(({ patch, target }) => ({
    name: patch.name,
    slot: target ?? "—",
    replaces: target === null ? "" : (current(target) ?? "not read yet"),
  }));
}

export function write_title(count: number): string {
  return `Write ${count} ${count === 1 ? "patch" : "patches"} to the Prophet 12`;
}

export function keep_title(patches: readonly PatchSummary[]): string {
  return all_user(patches)
    ? "Write each patch back to the slot it was saved from"
    : "Only possible when every patch comes from a User slot";
}

export function write_button_title(problem: string | null): string {
  return problem ?? "Back up the target slots, write the patches and verify them";
}

export function write_done_message(written: number): string {
  return `Wrote and verified ${written} patches.`;
}

export function open_write_dialog(
  state: { write_dialog: WriteDialogRequest | null },
  patches: readonly PatchSummary[],
  start: string | null = null,
): void {
  if (patches.length === 0) return;
  state.write_dialog = { patches: [...patches], start };
}

export interface WriteState {
  write_dialog: WriteDialogRequest | null;
  busy_label: string | null;
  synth_table: ReadonlyMap<string, PatchSummary>;
}

export interface WriteDeps {
  state: WriteState;
  write_programs(writes: WriteRequest[]): Promise<WriteResult>;
  run_busy(label: string, body: () => Promise<void>): Promise<void>;
  show_undoable(text: string, path: string): void;
}

// While another operation runs the dialog stays open with its plan: a write started then
// would be dropped without a word.
export function apply_write(deps: WriteDeps, writes: readonly WriteRequest[]): Promise<void> {
  const { state } = deps;
  if (state.busy_label !== null) return Promise.resolve();
  state.write_dialog = null;
  const sent = writes.map((w) => ({ id: w.id, target: w.target }));
  return deps.run_busy("Writing", async () => {
    const result = await writing(
      sent.map((w) => w.target),
      () => deps.write_programs(sent),
    );
    state.synth_table = store_rows(state.synth_table, result.written);
    deps.show_undoable(write_done_message(result.written.length), result.backupPath);
  });
}

// The confirmation's deps from the main window and the command object.
export function window_write_deps(
  win: {
    state: WriteState;
    run_busy(label: string, body: () => Promise<void>): Promise<void>;
    show_undoable(text: string, path: string): void;
  },
  api: Pick<Api, "writePrograms">,
): WriteDeps {
  return {
    state: win.state,
    write_programs: (writes) => api.writePrograms(writes),
    run_busy: (label, body) => win.run_busy(label, body),
    show_undoable: (text, path) => win.show_undoable(text, path),
  };
}

// The name MainWindow's synth table shows for a slot, or none before it was read.
export function synth_name(table: ReadonlyMap<string, PatchSummary>, label: string): string | null {
  return table.get(label)?.name ?? null;
}
