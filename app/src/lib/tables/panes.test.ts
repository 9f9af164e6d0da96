import { describe, expect, it } from "vitest";
import { compare_enabled, footer_buttons, head_buttons, type PaneAction, type PaneContext } from "./panes";
import type { Pane } from "./search";

const ctx = (over: Partial<PaneContext> = {}): PaneContext => ({
  connected: true,
  busy: false,
  selected: 1,
  rename_blocker: null,
  bank_tab: "U2",
  file_list_empty: false,
  list_dirty: false,
  ...over,
});

const find = (buttons: ReturnType<typeof head_buttons>, action: PaneAction) => buttons.find((b) => b.action === action)!;
const CONNECT = "\n\nConnect to the Prophet 12 first.";
const ONE = "\n\nSelect exactly one patch first.";
const SOME = "\n\nSelect one or more patches first.";
const AUDITION = "Play the selected patch from the synth's edit buffer without storing it. Replaces unsaved edits on the synth.";

describe("pane heads", () => {
  it("labels SynthPane's buttons from the open bank", () => {
    expect(head_buttons("synth", ctx()).map((b) => [b.label, b.enabled, b.primary])).toEqual([
      ["Read U2", true, false],
      ["Read all User banks", true, false],
      ["Back up all…", true, true],
    ]);
    expect(find(head_buttons("synth", ctx()), "read_bank").title).toBe("Read all 99 programs in bank U2 from the synth");
  });

  it.each<[string, Partial<PaneContext>, boolean, string]>([
    ["connected", {}, true, "Read all 396 programs in User banks U1–U4"],
    ["not connected", { connected: false }, false, `Read all 396 programs in User banks U1–U4${CONNECT}`],
    ["busy", { busy: true }, false, "Read all 396 programs in User banks U1–U4"],
  ])("Read all User banks while %s", (_, over, enabled, title) => {
    const b = find(head_buttons("synth", ctx(over)), "read_user_banks");
    expect([b.enabled, b.title]).toEqual([enabled, title]);
  });

  it.each<[string, Partial<PaneContext>, boolean, string]>([
    ["clean", {}, true, "Save the list (Ctrl+S). File menu: Save list as…"],
    ["dirty", { list_dirty: true }, true, "Save the list, with your changes (Ctrl+S). File menu: Save list as…"],
    ["empty", { file_list_empty: true }, false, "Save the list (Ctrl+S). File menu: Save list as…"],
    ["busy", { busy: true, connected: false }, false, "Save the list (Ctrl+S). File menu: Save list as…"],
  ])("Save while the list is %s", (_, over, enabled, title) => {
    const b = find(head_buttons("file", ctx(over)), "save_list");
    expect([b.enabled, b.title]).toEqual([enabled, title]);
  });
});

describe("pane footers", () => {
  it.each<[string, Pane, Partial<PaneContext>, PaneAction, boolean, string]>([
    ["Audition with one", "synth", {}, "audition", true, AUDITION],
    ["Audition with two, not connected", "file", { selected: 2, connected: false }, "audition", false, `${AUDITION}${CONNECT}${ONE}`],
    ["Rename with a reason", "synth", { rename_blocker: "Factory slots are read-only." }, "rename", false,
      "Rename the selected patches on the synth (F2). Right-click for Cleanify names.\n\nFactory slots are read-only."],
    ["Rename in the list", "file", {}, "rename", true, "Rename the selected patches in this list (F2). Right-click for Cleanify names."],
    ["Save selected with none", "synth", { selected: 0 }, "save_selected", false, `Save the selected patches into one .syx file${SOME}`],
    ["Save selected from the list", "file", { connected: false }, "save_selected", true, "Save the selected patches into a new .syx file"],
    ["Separate files while busy", "synth", { busy: true }, "save_separate_files", false, "Save each selected patch as its own .syx file in a folder you choose"],
    ["Write with none, not connected", "file", { selected: 0, connected: false }, "write", false,
      `Choose slots and write the selected patches to the synth. You confirm before anything is written.${CONNECT}${SOME}`],
    ["Write ready", "file", { selected: 3 }, "write", true, "Choose slots and write the selected patches to the synth. You confirm before anything is written."],
  ])("%s", (_, pane, over, action, enabled, title) => {
    const b = find(footer_buttons(pane, ctx(over)), action);
    expect([b.enabled, b.title]).toEqual([enabled, title]);
  });

  it("makes Write the FilePane's primary button", () => {
    expect(footer_buttons("file", ctx()).map((b) => [b.label, b.primary])).toEqual([
      ["Audition", false],
      ["Rename…", false],
      ["Save selected…", false],
      ["Write to synth…", true],
    ]);
  });

  it.each<[boolean, number, boolean]>([
    [false, 1, true],
    [true, 1, false],
    [false, 0, false],
  ])("Compare with an empty list %s and %i slots read: %s", (empty, read, enabled) => {
    expect(compare_enabled(empty, read)).toBe(enabled);
  });
});
