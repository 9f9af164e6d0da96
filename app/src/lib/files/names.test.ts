import { describe, expect, it, vi } from "vitest";
import type { PatchSummary, RenameRequest } from "../types";
import {
  already_clean_text,
  apply_renames,
  cleanify_selection,
  open_rename,
  cleanify_dialog,
  FACTORY_READ_ONLY,
  input_tooltip,
  open_rename_dialog,
  rename_blocker,
  rename_requests,
  rename_view,
  renamed_in_list,
  renamed_message,
  validate_name_input,
  type Pane,
  type RenameDeps,
  type RenameState,
} from "./names";
import { PartWayFailure } from "../status";

const patch = (id: number, name: string, location: string | null = `U1:${String(id).padStart(2, "0")}`): PatchSummary => ({
  id,
  location,
  name,
  layerB: "",
  fingerprint: `f${id}`,
});

describe("name check", () => {
  it.each<[string, string | null]>([
    ["Bof Cool Pad", null],
    ["", null],
    ["  spaced  ", null],
    ["12345678901234567890", null],
    ["123456789012345678901", "Longer than 20 characters"],
    ["Pad~1", "“~” can't be used in a name"],
    ["A/B", "“/” can't be used in a name"],
    ["Ré", "“é” can't be used in a name"],
    ["a*b?c", "“*” can't be used in a name"],
    ["x:y", "“:” can't be used in a name"],
    ["<in", "“<” can't be used in a name"],
    ["out>", "“>” can't be used in a name"],
    ["back\\slash", "“\\” can't be used in a name"],
    ["pi|pe", "“|” can't be used in a name"],
    ["tab\there", "“\t” can't be used in a name"],
    ["del\u007f", "“\u007f” can't be used in a name"],
    ["brace}ok{", null],
    ["!\"#$%&'()+,-.;=@", null],
    ["[]^_`{}", null],
    ["emoji 🎹", "“🎹” can't be used in a name"],
    // 20 characters of which one needs two UTF-16 units: the length is fine, the character not.
    ["1234567890123456789🎹", "“🎹” can't be used in a name"],
    ["ééééééééééééééééééééé", "Longer than 20 characters"],
  ])("%j", (name, problem) => {
    expect(validate_name_input(name)).toBe(problem);
  });

  it("shows the rule as the tooltip of a good name", () => {
    expect(input_tooltip(null)).toBe("Up to 20 characters. Not allowed: * / : < > ? \\ | ~");
    expect(input_tooltip("Longer than 20 characters")).toBe("Longer than 20 characters");
  });
});

describe("rename blocker", () => {
  const user = patch(1, "A", "U2:01");
  const factory = patch(2, "B", "F1:10");
  const edit = patch(3, "C", null);
  it.each<[string, Pane, PatchSummary[], boolean, string | null]>([
    ["nothing selected in the synth pane", "synth", [], true, "Select one or more patches first."],
    ["nothing selected in the file pane", "file", [], false, "Select one or more patches first."],
    ["not connected", "synth", [user], false, "Connect to the Prophet 12 first."],
    ["not connected with a Factory slot", "synth", [factory], false, "Connect to the Prophet 12 first."],
    ["a Factory slot", "synth", [user, factory], true, FACTORY_READ_ONLY],
    ["User slots", "synth", [user], true, null],
    ["list rows from anywhere", "file", [factory, edit, user], false, null],
  ])("%s", (_, pane, selected, connected, reason) => {
    expect(rename_blocker(pane, selected, connected)).toBe(reason);
  });
  it("names the read-only rule", () => {
    expect(FACTORY_READ_ONLY).toBe("Factory banks are read-only. Copy the patch to a User slot to rename it.");
  });
});

describe("opening the dialog", () => {
  it.each<[number, string]>([
    [1, "Rename patch"],
    [3, "Rename 3 patches"],
  ])("for %i patches", (n, title) => {
    const patches = Array.from({ length: n }, (_, i) => patch(i + 1, `N${i}`));
    expect(open_rename_dialog("file", patches)).toEqual({
      pane: "file",
      title,
      patches,
      proposed: patches.map((p) => p.name),
    });
  });

  it("Cleanify keeps only the names that change", () => {
    const patches = [patch(1, "BOF COOL PAD"), patch(2, "Tidy"), patch(3, "DISTPAD")];
    expect(cleanify_dialog("synth", patches, ["Bof Cool Pad", "Tidy", "DistPad"])).toEqual({
      pane: "synth",
      title: "Cleanify 2 names",
      patches: [patches[0], patches[2]],
      proposed: ["Bof Cool Pad", "DistPad"],
    });
    expect(cleanify_dialog("file", [patches[0]], ["Bof Cool Pad"])?.title).toBe("Cleanify 1 name");
  });

  it.each<[number, string]>([
    [1, "The selected name is already clean."],
    [2, "The selected names are already clean."],
  ])("Cleanify with nothing to tidy, %i selected", (n, text) => {
    const patches = Array.from({ length: n }, (_, i) => patch(i + 1, "Clean"));
    expect(cleanify_dialog("file", patches, patches.map((p) => p.name))).toBeNull();
    expect(already_clean_text(n)).toBe(text);
  });
});

describe("the dialog's rows and button", () => {
  const rows = [patch(1, "Pad"), patch(2, "Bass")];
  it.each<[string, string[], boolean, object]>([
    [
      "nothing changed",
      ["Pad", "Bass"],
      true,
      {
        changed: 0,
        unchanged: [true, true],
        first_problem: null,
        button_label: "Rename",
        button_enabled: false,
        button_title: "No names have been changed",
      },
    ],
    [
      "one changed on the synth",
      ["Pad 2", "Bass"],
      true,
      {
        changed: 1,
        unchanged: [false, true],
        button_label: "Rename 1 on synth",
        button_enabled: true,
        button_title: "Back up the slots, store the new names on the synth and verify them (Enter)",
      },
    ],
    [
      "two changed in the list, one by letter case only",
      ["pad", "Bass 2"],
      false,
      { changed: 2, button_label: "Rename 2", button_enabled: true, button_title: "Apply the new names (Enter)" },
    ],
    [
      "a problem in the second row shows first",
      ["Pad", "B~ss?"],
      true,
      {
        problems: [null, "“~” can't be used in a name"],
        first_problem: "“~” can't be used in a name",
        button_label: "Rename 1 on synth",
        button_enabled: false,
        button_title: "Fix the highlighted names first",
      },
    ],
  ])("%s", (_, working, on_synth, expected) => {
    expect(rename_view(rows, working, on_synth, "/b")).toMatchObject(expected);
  });

  it("a current name with a bad character blocks until that row is edited", () => {
    const bad = [patch(1, "Old?Name"), patch(2, "Bass")];
    expect(rename_view(bad, ["Old?Name", "Bass 2"], true, "/b").button_enabled).toBe(false);
    expect(rename_requests(bad, ["Old?Name", "Bass 2"])).toBeNull();
    expect(rename_requests(bad, ["Old Name", "Bass 2"])).toEqual([
      { id: 1, name: "Old Name" },
      { id: 2, name: "Bass 2" },
    ]);
  });

  it.each<[string, string[], object[] | null]>([
    ["no change sends nothing", ["Pad", "Bass"], null],
    ["only changed rows, in row order, untrimmed", ["Pad", " Bass "], [{ id: 2, name: " Bass " }]],
    ["an empty name is sent", ["", "Bass"], [{ id: 1, name: "" }]],
    ["a problem anywhere sends nothing", ["Pad 2", "B/ss"], null],
    ["a proposal longer than 20 sends nothing", ["Pad 2", "x".repeat(21)], null],
  ])("%s", (_, working, requests) => {
    expect(rename_requests(rows, working)).toEqual(requests);
  });

  it("explains where the names go", () => {
    expect(rename_view(rows, ["Pad", "Bass"], true, "/home/u/Prophet 12 Backups").note).toBe(
      "Each slot is read again from the synth and only its name is changed, so nothing else in the patch is touched. The current contents are saved to /home/u/Prophet 12 Backups first, and every renamed patch is read back and checked.",
    );
    expect(rename_view(rows, ["Pad", "Bass"], false, "/b").note).toBe(
      "This renames the patches in this list only. Use Save selected… to save them to a file, or write them to the synth.",
    );
  });
});

describe("the answer", () => {
  it("replaces list rows by id in place", () => {
    const list = [patch(1, "A"), patch(2, "B"), patch(3, "C")];
    const answered = [patch(3, "C2"), patch(1, "A2")];
    expect(renamed_in_list(list, answered).map((p) => p.name)).toEqual(["A2", "B", "C2"]);
  });

  it.each<[string | null, number, object]>([
    ["/b/before-rename-1.syx", 1, { text: "Renamed and verified 1 patch on the synth.", undo: "/b/before-rename-1.syx" }],
    ["/b/before-rename-2.syx", 2, { text: "Renamed and verified 2 patches on the synth.", undo: "/b/before-rename-2.syx" }],
    [null, 1, { text: "Renamed 1 patch in the list. Save it (Ctrl+S) to keep the new names.", undo: null }],
    [null, 3, { text: "Renamed 3 patches in the list. Save it (Ctrl+S) to keep the new names.", undo: null }],
  ])("backup %s, %i rows", (backupPath, n, expected) => {
    const patches = Array.from({ length: n }, (_, i) => patch(i + 1, "X"));
    expect(renamed_message({ backupPath, patches })).toEqual(expected);
  });
});

describe("the operations", () => {
  const state = (over: Partial<RenameState> = {}): RenameState => ({
    busy_label: null,
    connected: true,
    rename_dialog: null,
    synth_table: new Map(),
    file_list: [],
    list_dirty: false,
    list_revision: 0,
    ...over,
  });

  // run_busy as the main window runs it: dropped while busy, a throw becomes the message.
  function deps(over: Partial<RenameDeps> = {}) {
    const shown: { text: string; undo?: string; error?: boolean }[] = [];
    const calls: RenameRequest[][] = [];
    const d: RenameDeps = {
      cleanify_names: vi.fn(async (names: string[]) => names),
      rename_programs: vi.fn(async (renames: RenameRequest[]) => {
        calls.push(renames);
        return { backupPath: null, patches: [] };
      }),
      run_busy: async (label, body) => {
        expect(label).toBe("Renaming");
        try {
          await body();
        } catch (failure) {
          shown.push({ text: String(failure), error: true });
        }
      },
      show_message: (text) => shown.push({ text }),
      show_undoable: (text, undo) => shown.push({ text, undo }),
      show_error: (failure) => shown.push({ text: String(failure), error: true }),
      ...over,
    };
    return { d, shown, calls };
  }

  const u5 = patch(5, "BOF COOL PAD", "U1:05");
  const u6 = patch(6, "DISTPAD", "U1:06");
  const u7 = patch(7, "Tidy Pad", "U1:07");
  const f1 = patch(11, "Factory", "F1:01");

  it.each<[string, Partial<RenameState>, Pane, PatchSummary[], boolean]>([
    ["opens for User slots", {}, "synth", [u5, u6], true],
    ["not while busy", { busy_label: "Reading U1" }, "synth", [u5], false],
    ["not with a Factory slot", {}, "synth", [u5, f1], false],
    ["not on the synth when not connected", { connected: false }, "synth", [u5], false],
    ["list rows without a connection", { connected: false }, "file", [f1], true],
    ["not without a selection", {}, "file", [], false],
  ])("open_rename %s", (_, over, pane, selected, opens) => {
    const s = state(over);
    open_rename(s, pane, selected);
    expect(s.rename_dialog).toEqual(opens ? open_rename_dialog(pane, selected) : null);
  });

  it("cleanify opens the dialog with the names that change", async () => {
    const s = state();
    const tidy = vi.fn(async () => ["Bof Cool Pad", "DistPad", "Tidy Pad"]);
    const { d, shown } = deps({ cleanify_names: tidy });
    await cleanify_selection(s, d, "synth", [u5, u6, u7]);
    expect(tidy).toHaveBeenCalledWith(["BOF COOL PAD", "DISTPAD", "Tidy Pad"]);
    expect(s.rename_dialog).toEqual({
      pane: "synth",
      title: "Cleanify 2 names",
      patches: [u5, u6],
      proposed: ["Bof Cool Pad", "DistPad"],
    });
    expect(shown).toEqual([]);
  });

  it.each<[string, Partial<RenameState>, PatchSummary[], string[], string | null]>([
    ["one clean name", {}, [u7], ["Tidy Pad"], "The selected name is already clean."],
    ["clean names", {}, [u7, u7], ["Tidy Pad", "Tidy Pad"], "The selected names are already clean."],
    ["busy: nothing asked", { busy_label: "Writing" }, [u5], [], null],
    ["blocked: nothing asked", { connected: false }, [u5], [], null],
  ])("cleanify with %s", async (_, over, selected, answer, text) => {
    const s = state(over);
    const tidy = vi.fn(async () => answer);
    const { d, shown } = deps({ cleanify_names: tidy });
    await cleanify_selection(s, d, "synth", selected);
    expect(s.rename_dialog).toBeNull();
    expect(tidy).toHaveBeenCalledTimes(text === null ? 0 : 1);
    expect(shown).toEqual(text === null ? [] : [{ text }]);
  });

  it("an instrument rename stores the re-read slots and offers Undo", async () => {
    const old5 = patch(5, "BOF COOL PAD", "U1:05");
    const s = state({ synth_table: new Map([["U1:05", old5], ["U1:07", u7]]) });
    s.rename_dialog = open_rename_dialog("synth", [old5]);
    const fresh = { ...patch(40, "Bof Cool Pad", "U1:05"), fingerprint: old5.fingerprint };
    const { d, shown, calls } = deps({
      rename_programs: async (renames) => {
        calls.push(renames);
        expect(s.rename_dialog).toBeNull(); // closed before the command runs
        return { backupPath: "/b/before-rename-20260101-120000.syx", patches: [fresh] };
      },
    });
    await apply_renames(s, d, [{ id: 5, name: "Bof Cool Pad" }]);
    expect(calls).toEqual([[{ id: 5, name: "Bof Cool Pad" }]]);
    expect([...s.synth_table.entries()]).toEqual([["U1:05", fresh], ["U1:07", u7]]);
    expect(s.list_dirty).toBe(false);
    expect(shown).toEqual([{ text: "Renamed and verified 1 patch on the synth.", undo: "/b/before-rename-20260101-120000.syx" }]);
  });

  it("a list rename replaces the rows by id and leaves the list unsaved", async () => {
    const a = patch(1, "A", "U1:01");
    const b = patch(2, "B", null);
    const s = state({ file_list: [a, b], list_revision: 4, synth_table: new Map([["U1:01", patch(90, "A", "U1:01")]]) });
    s.rename_dialog = open_rename_dialog("file", [a, b]);
    const synth_before = s.synth_table;
    const { d, shown } = deps({
      rename_programs: async () => ({ backupPath: null, patches: [{ ...b, name: "B2" }] }),
    });
    await apply_renames(s, d, [{ id: 2, name: "B2" }]);
    expect(s.file_list.map((p) => p.name)).toEqual(["A", "B2"]);
    expect(s.list_dirty).toBe(true);
    expect(s.list_revision).toBe(5);
    expect(s.synth_table).toBe(synth_before);
    expect(shown).toEqual([{ text: "Renamed 1 patch in the list. Save it (Ctrl+S) to keep the new names." }]);
  });

  it("a failure leaves both tables as they were", async () => {
    const a = patch(1, "A", null);
    const s = state({ file_list: [a] });
    s.rename_dialog = open_rename_dialog("file", [a]);
    const { d, shown } = deps({
      rename_programs: async () => {
        throw "Not connected to a Prophet 12";
      },
    });
    await apply_renames(s, d, [{ id: 1, name: "B" }]);
    expect(s.file_list).toEqual([a]);
    expect(s.list_dirty).toBe(false);
    expect(s.rename_dialog).toBeNull();
    expect(shown).toEqual([{ text: "Not connected to a Prophet 12", error: true }]);
  });

  it("an instrument rename that fails once it began to send names the renamed rows' slots", async () => {
    const s = state({ synth_table: new Map([["U1:05", u5], ["U1:06", u6], ["U1:07", u7]]) });
    s.rename_dialog = open_rename_dialog("synth", [u5, u7]);
    let failure: unknown = null;
    const { d } = deps({
      rename_programs: () => Promise.reject("Verification failed for U1:07. The previous contents are saved in /b/x.syx"),
      run_busy: async (_, body) => {
        await body().catch((e: unknown) => (failure = e));
      },
    });
    await apply_renames(s, d, [{ id: 7, name: "A" }, { id: 5, name: "B" }]);
    expect(failure).toBeInstanceOf(PartWayFailure);
    expect((failure as PartWayFailure).slots).toEqual(["U1:05", "U1:07"]);
  });

  it("while another operation runs the dialog stays and nothing is sent", async () => {
    const s = state({ busy_label: "Connecting" });
    s.rename_dialog = open_rename_dialog("synth", [u5]);
    const { d, calls } = deps();
    await apply_renames(s, d, [{ id: 5, name: "X" }]);
    expect(s.rename_dialog).not.toBeNull();
    expect(calls).toEqual([]);
    const view = rename_view([u5], ["X"], true, "/b", true);
    expect(view.button_enabled).toBe(false);
    expect(rename_view([u5], ["X"], true, "/b", false).button_enabled).toBe(true);
  });
});
