import { describe, expect, it } from "vitest";
import type { PatchSummary } from "../types";
import {
  already_clean_text,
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
} from "./names";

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
