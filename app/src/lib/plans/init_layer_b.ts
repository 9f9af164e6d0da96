// Initialize: which slots may be initialized, the dialog's phases around the init template,
// and its texts. Layer B: what the copy dialog shows and the tags carried to the new sound.

import { is_user_slot } from "../helpers";
import { carry_tags, type TagCache } from "../tags";
import type { Change, PatchSummary } from "../types";

export type CurrentName = (label: string) => string | null | undefined;

// selected: the selected slots that are shown and have been read.
export function initialize_problem(selected: readonly PatchSummary[], connected: boolean): string | null {
  if (selected.length === 0) return "Select one or more slots first.";
  if (!connected) return "Connect to the Prophet 12 first.";
  if (selected.some((patch) => patch.location === null || !is_user_slot(patch.location))) {
    return "Factory banks are read-only.";
  }
  return null;
}

// The slots to open the dialog with, or none while there is a problem.
export function initialize_locations(selected: readonly PatchSummary[], connected: boolean): string[] | null {
  if (initialize_problem(selected, connected) !== null) return null;
  return selected.map((patch) => patch.location as string);
}

function slots(n: number): string {
  return `${n} ${n === 1 ? "slot" : "slots"}`;
}

export function initialize_title(n: number): string {
  return `Initialize ${slots(n)}`;
}

export function initialize_done_message(written: number): string {
  return `Initialized and verified ${slots(written)}.`;
}

export type InitPhase = "loading" | "capture" | "confirm";

export interface InitDialogState {
  phase: InitPhase;
  capturing: boolean;
  error: string | null;
  captured: string | null;
}

export function init_opened(): InitDialogState {
  return { phase: "loading", capturing: false, error: null, captured: null };
}

// The answer of the template check: whether a template exists, or the failure's text.
export function template_checked(state: InitDialogState, answer: { has: boolean } | { error: string }): InitDialogState {
  if ("error" in answer) return { ...state, phase: "capture", error: answer.error };
  return { ...state, phase: answer.has ? "confirm" : "capture" };
}

export function capture_started(state: InitDialogState): InitDialogState {
  return { ...state, capturing: true, error: null };
}

export function capture_finished(state: InitDialogState, answer: { name: string } | { error: string }): InitDialogState {
  if ("error" in answer) return { ...state, capturing: false, error: answer.error };
  return { ...state, capturing: false, phase: "confirm", captured: answer.name };
}

// The kept template stays in force until a new capture succeeds.
export function recapture(state: InitDialogState): InitDialogState {
  return { ...state, phase: "capture", error: null };
}

export interface InitButtons {
  recapture: boolean;
  primary: { text: string; disabled: boolean; title: string };
}

// busy: another operation runs; confirming then would be dropped, so the button waits.
export function init_buttons(state: InitDialogState, n: number, busy = false): InitButtons {
  const recapture = state.phase === "confirm" && state.captured === null;
  if (state.phase === "capture") {
    return {
      recapture,
      primary: {
        text: state.capturing ? "Capturing…" : "Capture template",
        disabled: state.capturing,
        title: "Read the synth's edit buffer and keep it as the init template",
      },
    };
  }
  return {
    recapture,
    primary: {
      text: initialize_title(n),
      disabled: state.phase !== "confirm" || busy,
      title: "Back up these slots, write the Init Patch to them and verify",
    },
  };
}

export function captured_line(name: string): string {
  return `Captured the Basic Patch (“${name}”) as the init template.`;
}

export function init_rows(locations: readonly string[], current: CurrentName): { slot: string; replaces: string }[] {
  return locations.map((slot) => ({ slot, replaces: current(slot) ?? "not read yet" }));
}

export interface LayerBRequest {
  source: PatchSummary;
  target: string;
}

export interface LayerBView {
  title: string;
  layerA: string;
  // The target's Layer B name, struck through; none when the slot has not been read.
  oldLayerB: string | null;
  newLayerB: string;
  from: string;
  buttonTitle: string;
}

export function layer_b_view(source: PatchSummary, target: string, current: PatchSummary | null): LayerBView {
  return {
    title: `Copy into Layer B of ${target}`,
    layerA: current?.name ?? "not read yet",
    oldLayerB: current ? current.layerB : null,
    newLayerB: source.name,
    from: `sound and name from ${source.location ?? "the file"}`,
    buttonTitle: `Back up ${target}, write the new Layer B and verify it`,
  };
}

// The tag change for the target's new sound after a copy, or none.
export function layer_b_tag_change(
  cache: TagCache,
  old: PatchSummary | null,
  written: readonly PatchSummary[],
  target: string,
): Change | null {
  const fresh = written.find((row) => row.location === target);
  return fresh ? carry_tags(cache, old, fresh) : null;
}

export function layer_b_done_message(source: PatchSummary, target: string): string {
  return `Copied "${source.name}" into Layer B of ${target} and verified it.`;
}
