// Swap and move-and-shift plans for User slots dragged within the synth table, and the
// texts of the dialog that confirms them. Plans are pairs of slot labels or a problem text.

import { offset_slot, USER_SLOTS } from "../helpers";
import type { Api } from "../api";
import { store_rows } from "../reading";
import { writing } from "../status";
import type { PatchSummary, Rearrange, WriteResult } from "../types";

export type SlotPair = [string, string];
export type Plan = SlotPair[] | string;

export interface RearrangeRequest {
  sources: string[];
  target: string;
  swap: Plan;
  move: Plan;
}

export type RearrangeOffer =
  | { kind: "nothing" }
  | { kind: "error"; text: string }
  | { kind: "dialog"; dialog: RearrangeRequest };

export type CurrentName = (label: string) => string | null | undefined;

const NOT_READ = "not read yet";

export function is_problem(plan: Plan): plan is string {
  return typeof plan === "string";
}

// The run of target slots stays inside the target's bank; the sources may come from another.
export function plan_swap(sources: readonly string[], target: string): Plan {
  if (sources.length === 1 && sources[0] === target) return [];
  const bank = target.slice(0, 2);
  const run: string[] = [];
  for (let k = 0; k < sources.length; k++) {
    const slot = offset_slot(target, k);
    if (slot === null) break;
    run.push(slot);
  }
  if (run.length < sources.length) {
    return `There aren't ${sources.length} slots from ${target} to the end of ${bank}.`;
  }
  const dragged = new Set(sources);
  if (run.some((slot) => dragged.has(slot))) {
    return "Those slots overlap the ones being dragged. Drop them on slots outside the selection to swap.";
  }
  return sources.map((source, k): SlotPair => [source, run[k]]);
}

// The moved patches land from the target on in slot order; everything else keeps its order
// and closes up around them, across bank ends but never past the last User slot.
export function plan_move(sources: readonly string[], target: string): Plan {
  const dragged = new Set(sources);
  const moved = USER_SLOTS.filter((slot) => dragged.has(slot));
  const rest = USER_SLOTS.filter((slot) => !dragged.has(slot));
  const i = USER_SLOTS.indexOf(target);
  if (i + moved.length > USER_SLOTS.length) {
    return `There aren't ${moved.length} slots from ${target} to the end of U4.`;
  }
  const arrangement = [...rest.slice(0, i), ...moved, ...rest.slice(i)];
  const plan: SlotPair[] = [];
  arrangement.forEach((from, p) => {
    if (from !== USER_SLOTS[p]) plan.push([from, USER_SLOTS[p]]);
  });
  return plan;
}

// What a drop of User rows on a User row leads to: nothing, an error message, or the dialog.
export function offer_rearrange(
  patches: readonly PatchSummary[],
  target: string,
  remembered: Rearrange,
): RearrangeOffer {
  const sources = patches.map((patch) => patch.location ?? "");
  const swap = plan_swap(sources, target);
  const move = plan_move(sources, target);
  if (Array.isArray(move) && move.length === 0) return { kind: "nothing" };
  if (is_problem(swap) && is_problem(move)) {
    return { kind: "error", text: remembered === "swap" ? swap : move };
  }
  return { kind: "dialog", dialog: { sources, target, swap, move } };
}

export function opening_mode(initial: Rearrange, swap: Plan, move: Plan): Rearrange {
  const plan = initial === "swap" ? swap : move;
  if (!is_problem(plan)) return initial;
  return initial === "swap" ? "move" : "swap";
}

export function plan_of(mode: Rearrange, request: Pick<RearrangeRequest, "swap" | "move">): Plan {
  return mode === "swap" ? request.swap : request.move;
}

// Move rows whose patch was not dragged.
export function count_others(sources: readonly string[], move: Plan): number {
  if (is_problem(move)) return 0;
  const dragged = new Set(sources);
  return move.filter(([from]) => !dragged.has(from)).length;
}

export function rearrange_estimate(slots: number): string {
  const t = Math.ceil(slots * 0.25);
  if (t < 5) return "a few seconds";
  if (t < 90) return `about ${t} seconds`;
  return `about ${Math.floor(t / 60 + 0.5)} minutes`;
}

export function mode_title(mode: Rearrange, target: string): string {
  return mode === "swap"
    ? `The dragged patches and the ones in the slots from ${target} on trade places`
    : `Put the dragged patches at ${target}; the patches in between move up or down to close the gap`;
}

export function swap_question(plan: readonly SlotPair[]): string {
  const which = plan.length === 1 ? "these two patches" : `${plan.length} pairs of patches`;
  return `Swap ${which} on the synth?`;
}

export function move_question(sources: readonly string[], target: string, move: readonly SlotPair[]): string {
  const what = sources.length === 1 ? "this patch" : `${sources.length} patches`;
  const others = count_others(sources, [...move]);
  let shift = "";
  if (others > 0) shift = `, shifting ${others === 1 ? "one other patch" : `${others} others`} to close the gap`;
  return `Move ${what} to ${target}${shift}?`;
}

function name_of(current: CurrentName, slot: string): string {
  return current(slot) ?? NOT_READ;
}

export interface SwapRow {
  source: string;
  sourceName: string;
  target: string;
  targetName: string;
}

export function swap_rows(plan: readonly SlotPair[], current: CurrentName): SwapRow[] {
  return plan.map(([source, target]) => ({
    source,
    sourceName: name_of(current, source),
    target,
    targetName: name_of(current, target),
  }));
}

export interface MoveRow {
  slot: string;
  gets: string;
  from: string;
  dragged: boolean;
}

export function move_rows(sources: readonly string[], plan: readonly SlotPair[], current: CurrentName): MoveRow[] {
  const dragged = new Set(sources);
  return plan.map(([from, to]) => ({ slot: to, gets: name_of(current, from), from, dragged: dragged.has(from) }));
}

export function rewritten_slots(mode: Rearrange, plan: readonly SlotPair[]): number {
  return mode === "swap" ? 2 * plan.length : plan.length;
}

export function rearrange_note(mode: Rearrange, plan: readonly SlotPair[]): string {
  const n = rewritten_slots(mode, plan);
  return (
    `${n} slots are rewritten, which takes ${rearrange_estimate(n)}.` +
    " They are read first and kept as a restore point, and every slot is read back and checked afterwards." +
    " Undo (Ctrl+Z) puts them back. Hold Ctrl while dropping to copy instead."
  );
}

export function confirm_text(mode: Rearrange): string {
  return mode === "swap" ? "Swap" : "Move";
}

// The setting is only sent when the confirmed mode is not the remembered one.
export function rearrange_setting_change(mode: Rearrange, remembered: Rearrange): Rearrange | null {
  return mode === remembered ? null : mode;
}

export function rearrange_busy_label(mode: Rearrange): string {
  return mode === "swap" ? "Swapping" : "Moving";
}

export function rearrange_done_message(mode: Rearrange, plan: readonly SlotPair[]): string {
  if (mode === "move") return `Moved and verified ${plan.length} slots.`;
  const which = plan.length === 1 ? `${plan[0][0]} and ${plan[0][1]}` : `${plan.length} pairs of slots`;
  return `Swapped and verified ${which}.`;
}

export interface RearrangeState {
  rearrange_dialog: RearrangeRequest | null;
  rearrange_mode: Rearrange;
  busy_label: string | null;
  synth_table: ReadonlyMap<string, PatchSummary>;
}

export interface RearrangeDeps {
  state: RearrangeState;
  swap_programs(pairs: SlotPair[]): Promise<WriteResult>;
  move_programs(moves: SlotPair[]): Promise<WriteResult>;
  set_rearrange(mode: Rearrange): Promise<unknown>;
  run_busy(label: string, body: () => Promise<void>): Promise<void>;
  show_undoable(text: string, path: string): void;
}

// Whether the dialog's confirmation may go ahead: a plan that works, and no operation running,
// since a rearrangement started then would be dropped without a word.
export function may_confirm(plan: Plan, busy: boolean): plan is SlotPair[] {
  return !is_problem(plan) && !busy;
}

// The dialog closes before the operation becomes busy; while busy it stays open with its plan.
export function apply_rearrange(deps: RearrangeDeps, mode: Rearrange, plan: Plan): Promise<void> {
  const { state } = deps;
  if (!may_confirm(plan, state.busy_label !== null)) return Promise.resolve();
  state.rearrange_dialog = null;
  const change = rearrange_setting_change(mode, state.rearrange_mode);
  if (change !== null) deps.set_rearrange(change).catch(() => {});
  state.rearrange_mode = mode;
  const pairs = plan.map(([a, b]): SlotPair => [a, b]);
  return deps.run_busy(rearrange_busy_label(mode), async () => {
    const slots = [...new Set(pairs.flat())];
    const result = await writing(slots, () => (mode === "swap" ? deps.swap_programs(pairs) : deps.move_programs(pairs)));
    state.synth_table = store_rows(state.synth_table, result.written);
    deps.show_undoable(rearrange_done_message(mode, pairs), result.backupPath);
  });
}

// The confirmation's deps from the main window and the command object.
export function window_rearrange_deps(
  win: {
    state: RearrangeState;
    run_busy(label: string, body: () => Promise<void>): Promise<void>;
    show_undoable(text: string, path: string): void;
  },
  api: Pick<Api, "swapPrograms" | "movePrograms" | "setRearrange">,
): RearrangeDeps {
  return {
    state: win.state,
    swap_programs: (pairs) => api.swapPrograms(pairs),
    move_programs: (moves) => api.movePrograms(moves),
    set_rearrange: (mode) => api.setRearrange(mode),
    run_busy: (label, body) => win.run_busy(label, body),
    show_undoable: (text, path) => win.show_undoable(text, path),
  };
}
