// Renumber: consecutive User slots for list entries in list order, running on from one User
// bank into the next but never past U4:99.

import { program_ok, slot_label, USER_BANKS } from "../helpers";
import type { NewLocation, PatchSummary } from "../types";

const PER_BANK = 99;
const USER_SLOT_COUNT = USER_BANKS.length * PER_BANK;

export interface RenumberRequest {
  patches: PatchSummary[];
  selectionOnly: boolean;
}

// Only a selection of more than one entry narrows the renumbering; else the whole list,
// also the entries a search hides.
export function renumber_request(
  file_list: readonly PatchSummary[],
  selected: readonly PatchSummary[],
): RenumberRequest | null {
  const selectionOnly = selected.length > 1;
  const ids = new Set(selected.map((patch) => patch.id));
  const patches = selectionOnly ? file_list.filter((patch) => ids.has(patch.id)) : [...file_list];
  return patches.length === 0 ? null : { patches, selectionOnly };
}

export function renumber_plan(bank: string, program: number, count: number): string[] | null {
  const b = USER_BANKS.indexOf(bank);
  if (b < 0 || !program_ok(program)) return null;
  const start = b * PER_BANK + program - 1;
  if (start + count - 1 >= USER_SLOT_COUNT) return null;
  const plan: string[] = [];
  for (let k = 0; k < count; k++) {
    const index = start + k;
    plan.push(slot_label(USER_BANKS[Math.floor(index / PER_BANK)], (index % PER_BANK) + 1));
  }
  return plan;
}

export function renumber_problem(bank: string, program: number, count: number): string | null {
  if (!program_ok(program)) return "Program must be 1–99.";
  if (renumber_plan(bank, program, count) === null) {
    return "That runs past U4:99. Start earlier, or renumber fewer patches.";
  }
  return null;
}

export function renumber_line(plan: readonly string[]): string {
  const first = plan[0];
  const last = plan[plan.length - 1];
  if (plan.length === 1) return first;
  const onward = first.slice(0, 2) !== last.slice(0, 2) ? ", continuing into the next bank" : "";
  return `${first} – ${last}${onward}`;
}

export function renumber_changes(patches: readonly PatchSummary[], plan: readonly string[]): NewLocation[] {
  return patches.map((patch, k) => ({ id: patch.id, location: plan[k] }));
}

export function renumber_title(count: number): string {
  return `Renumber ${count} ${count === 1 ? "patch" : "patches"}`;
}

export function renumber_intro(selectionOnly: boolean): string {
  const whom = selectionOnly ? "the selected patches" : "every patch in the list";
  return `Give ${whom} consecutive User slots, in list order. Only the list changes; save it to keep the new numbers.`;
}

// The answered rows replace the entries with the same id; the list keeps its order.
export function with_new_locations(file_list: readonly PatchSummary[], rows: readonly PatchSummary[]): PatchSummary[] {
  const by_id = new Map(rows.map((row) => [row.id, row]));
  return file_list.map((patch) => by_id.get(patch.id) ?? patch);
}

export function renumber_done_message(changes: readonly NewLocation[]): string {
  return `Renumbered ${changes.length} patches, ${changes[0].location} onwards. Not saved yet.`;
}
