// The two panes' buttons: label, whether they can be pressed, and their title with the hints
// that say why not.

import type { Pane } from "./search";

export type PaneAction =
  | "read_bank"
  | "read_user_banks"
  | "backup_user_banks"
  | "pick_and_open_list"
  | "save_list"
  | "audition"
  | "rename"
  | "save_selected"
  | "save_separate_files"
  | "write";

export interface PaneButton {
  label: string;
  action: PaneAction;
  enabled: boolean;
  title: string;
  primary: boolean;
}

export interface PaneContext {
  connected: boolean;
  busy: boolean;
  // The size of the pane's selected_patches.
  selected: number;
  rename_blocker: string | null;
  bank_tab: string;
  file_list_empty: boolean;
  list_dirty: boolean;
}

const hint = (on: boolean, text: string) => (on ? `\n\n${text}` : "");
const connect_hint = (c: PaneContext) => hint(!c.connected, "Connect to the Prophet 12 first.");
const one_hint = (c: PaneContext) => hint(c.selected !== 1, "Select exactly one patch first.");
const some_hint = (c: PaneContext) => hint(c.selected === 0, "Select one or more patches first.");

function button(label: string, action: PaneAction, enabled: boolean, title: string, primary = false): PaneButton {
  return { label, action, enabled, title, primary };
}

export function head_buttons(pane: Pane, c: PaneContext): PaneButton[] {
  const ready = c.connected && !c.busy;
  if (pane === "synth") {
    return [
      button(`Read ${c.bank_tab}`, "read_bank", ready, `Read all 99 programs in bank ${c.bank_tab} from the synth${connect_hint(c)}`),
      button("Read all User banks", "read_user_banks", ready, `Read all 396 programs in User banks U1–U4${connect_hint(c)}`),
      button(
        "Back up all…",
        "backup_user_banks",
        ready,
        `Read all User banks and save them to one .syx file (Ctrl+B)${connect_hint(c)}`,
        true,
      ),
    ];
  }
  return [
    button("Open .syx…", "pick_and_open_list", !c.busy, "Open a .syx file to see, audition and write its patches (Ctrl+O)"),
    button(
      "Save",
      "save_list",
      !c.busy && !c.file_list_empty,
      c.list_dirty
        ? "Save the list, with your changes (Ctrl+S). File menu: Save list as…"
        : "Save the list (Ctrl+S). File menu: Save list as…",
    ),
  ];
}

export function footer_buttons(pane: Pane, c: PaneContext): PaneButton[] {
  const some = c.selected > 0;
  const reason = c.rename_blocker === null ? "" : `\n\n${c.rename_blocker}`;
  const audition = button(
    "Audition",
    "audition",
    c.connected && !c.busy && c.selected === 1,
    `Play the selected patch from the synth's edit buffer without storing it. Replaces unsaved edits on the synth.${connect_hint(c)}${one_hint(c)}`,
  );
  const rename_enabled = !c.busy && c.rename_blocker === null;
  if (pane === "synth") {
    return [
      audition,
      button("Rename…", "rename", rename_enabled, `Rename the selected patches on the synth (F2). Right-click for Cleanify names.${reason}`),
      button("Save selected…", "save_selected", !c.busy && some, `Save the selected patches into one .syx file${some_hint(c)}`),
      button(
        "Save as separate files…",
        "save_separate_files",
        !c.busy && some,
        `Save each selected patch as its own .syx file in a folder you choose${some_hint(c)}`,
      ),
    ];
  }
  return [
    audition,
    button("Rename…", "rename", rename_enabled, `Rename the selected patches in this list (F2). Right-click for Cleanify names.${reason}`),
    button("Save selected…", "save_selected", !c.busy && some, `Save the selected patches into a new .syx file${some_hint(c)}`),
    button(
      "Write to synth…",
      "write",
      c.connected && !c.busy && some,
      `Choose slots and write the selected patches to the synth. You confirm before anything is written.${connect_hint(c)}${some_hint(c)}`,
      true,
    ),
  ];
}

export function compare_enabled(file_list_empty: boolean, slots_read: number): boolean {
  return !file_list_empty && slots_read > 0;
}

export const COMPARE_TITLE =
  "Show how the synth and this list differ, matched by sound (also finds renamed copies). Search is:same, is:differs, is:missing or is:dup to filter.";
export const SYNTH_FAVOURITES_TITLE = "Show only favourites, from every bank that has been read";
export const FILE_FAVOURITES_TITLE = "Show only favourites in this file";
export const SYNTH_SEARCH_TITLE =
  "Show matching patches from every bank that has been read (Ctrl+F). Several words must all match; #pad finds patches tagged Pad.";
export const FILE_SEARCH_TITLE =
  "Show only matching patches in this file (Ctrl+F). Several words must all match; #pad finds patches tagged Pad.";
export const SEARCH_PLACEHOLDER = "Search names…";
export const SEARCH_CLEAR_TITLE = "Clear the search (Esc)";
export const SPLITTER_TITLE = "Drag to resize the panes. Double-click for equal widths.";
