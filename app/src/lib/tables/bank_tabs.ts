// Bank tabs, the drag-hover tab switch, the splitter's ratio and the File pane's head text.

import { file_name, type Platform } from "../files/file_list";
import { ALL_BANKS, is_user_slot } from "../helpers";

export interface TabView {
  bank: string;
  // Empty when the count is 0.
  count: string;
  active: boolean;
  factory: boolean;
  title: string;
}

export function tab_name(bank: string): string {
  const digit = bank.slice(1);
  return is_user_slot(bank) ? `User bank ${digit}` : `Factory bank ${digit}, read-only`;
}

export function tab_title(bank: string, searching: boolean, read: number, matching: number): string {
  const name = tab_name(bank);
  if (searching) return `${name}: ${matching} matching. Click to clear the search and open the bank.`;
  return read > 0 ? `${name} (${read} of 99 read)` : name;
}

// counts: the read count of each bank, or the match count while searching.
export function bank_tabs(
  bank_tab: string,
  searching: boolean,
  read: (bank: string) => number,
  matching: (bank: string) => number,
): TabView[] {
  return ALL_BANKS.map((bank) => {
    const r = read(bank);
    const m = searching ? matching(bank) : 0;
    const n = searching ? m : r;
    return {
      bank,
      count: n === 0 ? "" : String(n),
      active: !searching && bank === bank_tab,
      factory: !is_user_slot(bank),
      title: tab_title(bank, searching, r, m),
    };
  });
}

// Wraps around: F4 forward is U1, U1 back is F4.
export function step_bank(bank_tab: string, delta: number): string {
  const n = ALL_BANKS.length;
  const at = Math.max(0, ALL_BANKS.indexOf(bank_tab));
  return ALL_BANKS[(((at + delta) % n) + n) % n];
}

export const TAB_SWITCH_MS = 500;

// A hover starts the timer only while the tabs show one bank and the tab is another one.
export function hover_switches(bank: string, bank_tab: string, searching: boolean): boolean {
  return !searching && bank !== bank_tab;
}

export interface TimerHost {
  set_timeout: (fn: () => void, ms: number) => unknown;
  clear_timeout: (handle: unknown) => void;
}

// At most one pending switch at a time. hover(bank) on dragenter, leave_tab(bank) when the drag
// leaves that tab, hover(null) when it drops on a tab.
export function create_tab_hover(
  timers: TimerHost,
  view: () => { bank_tab: string; searching: boolean },
  switch_to: (bank: string) => void,
) {
  let pending: unknown = null;
  let pending_bank: string | null = null;
  const cancel = () => {
    if (pending !== null) timers.clear_timeout(pending);
    pending = null;
    pending_bank = null;
  };
  return {
    hover_tab(bank: string | null): void {
      cancel();
      if (bank === null) return;
      const { bank_tab, searching } = view();
      if (!hover_switches(bank, bank_tab, searching)) return;
      pending_bank = bank;
      pending = timers.set_timeout(() => {
        pending = null;
        pending_bank = null;
        switch_to(bank);
      }, TAB_SWITCH_MS);
    },
    // The engine fires dragenter on the next tab before dragleave on the last one: leaving a
    // tab must not cancel the switch that entering its neighbour has just started.
    leave_tab(bank: string): void {
      if (pending_bank === bank) cancel();
    },
    pending: () => pending !== null,
  };
}

export const SPLIT_MIN = 0.25;
export const SPLIT_MAX = 0.75;
export const SPLIT_STEP = 0.05;

export function clamp_split(ratio: number): number {
  if (Number.isNaN(ratio)) return 0.5;
  return Math.min(SPLIT_MAX, Math.max(SPLIT_MIN, ratio));
}

export interface SplitBox {
  left: number;
  width: number;
  padding_left: number;
  padding_right: number;
}

export function split_from_pointer(x: number, box: SplitBox): number {
  const start = box.left + box.padding_left;
  const length = box.width - box.padding_left - box.padding_right;
  if (length <= 0) return 0.5;
  return clamp_split((x - start) / length);
}

// The new ratio for a key on the focused splitter, or null for a key it leaves alone.
// Rounded to hundredths so steps of 0.05 do not gather float noise.
export function split_key(ratio: number, key: string): number | null {
  const round = (v: number) => Math.round(v * 100) / 100;
  switch (key) {
    case "ArrowLeft":
      return clamp_split(round(ratio - SPLIT_STEP));
    case "ArrowRight":
      return clamp_split(round(ratio + SPLIT_STEP));
    case "Home":
      return 0.5;
    default:
      return null;
  }
}

export function split_value_now(ratio: number): number {
  return Math.round(ratio * 100);
}

// Display only. On Linux "\" is an ordinary file-name character, so only "/" separates.
// The muted text after "File" in the pane's head.
export function file_head_text(file_path: string | null, list_dirty: boolean, platform: Platform): string {
  if (file_path !== null) return `— ${file_name(file_path, platform)}${list_dirty ? " *" : ""}`;
  return list_dirty ? "— new list *" : "";
}

export interface TabChange {
  bank_tab: string;
  synth_search: string;
  synth_favourites_only: boolean;
  synth_selection: string[];
}

// A tab click opens the bank afresh; the active pane stays.
export function open_tab(bank: string): TabChange {
  return { bank_tab: bank, synth_search: "", synth_favourites_only: false, synth_selection: [] };
}

// Ctrl+PageUp / Ctrl+PageDown: the same, one bank along, and SynthPane becomes active.
export function step_bank_tab(bank_tab: string, delta: number): TabChange & { active_pane: "synth" } {
  return { ...open_tab(step_bank(bank_tab, delta)), active_pane: "synth" };
}
