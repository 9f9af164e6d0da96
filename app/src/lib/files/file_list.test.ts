import { describe, expect, it } from "vitest";
import { bank_slots, USER_BANKS } from "../helpers";
import type { PatchSummary } from "../types";
import {
  added_file,
  added_file_text,
  backup_ids,
  backup_picker,
  backup_plan,
  backup_saved_message,
  backup_saved_text,
  copied_into_list,
  copied_text,
  DISCARD_OPTIONS,
  DISCARD_QUESTION,
  NEW_LIST_TEXT,
  remove_entry_label,
  save_list_title,
  with_hint,
  file_name,
  file_stamp,
  is_restore_point_path,
  list_picker,
  new_list,
  off_recent_text,
  opened_list,
  opened_text,
  platform_from,
  removed_from_list,
  removed_text,
  save_plan,
  save_selected_picker,
  saved_files_text,
  saved_list,
  saved_list_text,
  saved_selected_text,
  separate_files_picker,
  SYSEX_FILTER,
  type ListState,
  type Platform,
} from "./file_list";

const row = (id: number, location: string | null = null): PatchSummary => ({
  id,
  location,
  name: `P${id}`,
  layerB: "",
  fingerprint: `f${id}`,
});

const list = (ids: number[], extra: Partial<ListState> = {}): ListState => ({
  ...new_list(),
  file_list: ids.map((id) => row(id)),
  ...extra,
});

describe("file stamp", () => {
  it.each<[Date, string]>([
    [new Date(2026, 0, 2, 3, 4, 5), "20260102-030405"],
    [new Date(2026, 11, 31, 23, 59, 59), "20261231-235959"],
    [new Date(999, 9, 10, 0, 0, 0), "09991010-000000"],
  ])("%s", (date, stamp) => {
    expect(file_stamp(date)).toBe(stamp);
    expect(file_stamp(date)).toHaveLength(15);
  });
});

describe("restore point paths", () => {
  it.each<[string, boolean]>([
    ["/home/u/Prophet 12 Backups/before-write-20260101-101010.syx", true],
    ["C:\\Users\\u\\Documents\\Prophet 12 Backups\\before-swap-1.syx", true],
    ["/x/before-.syx", true],
    ["before-write-1.syx", false],
    ["/x/Before-write-1.syx", false],
    ["/x/before-write-1.SYX", false],
    ["/x/my-before-write.syx", false],
    ["/x/before-dir/list.syx", false],
    ["/x/before-write.syx.bak", false],
    ["", false],
  ])("%s → %s", (path, expected) => {
    expect(is_restore_point_path(path)).toBe(expected);
  });
});

describe("file names shown", () => {
  it.each<[string, Platform, string]>([
    ["/home/u/banks/My Bank.syx", "linux", "My Bank.syx"],
    ["/home/u/odd\\name.syx", "linux", "odd\\name.syx"],
    ["C:\\Users\\u\\My Bank.syx", "windows", "My Bank.syx"],
    ["C:\\Users\\u/mixed\\last.syx", "windows", "last.syx"],
    ["bare.syx", "linux", "bare.syx"],
    ["bare.syx", "windows", "bare.syx"],
  ])("%s on %s", (path, platform, name) => {
    expect(file_name(path, platform)).toBe(name);
  });

  it.each<[string, Platform]>([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 QtWebEngine/6.4.2 Chrome/102.0 Safari/537.36", "linux"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0", "windows"],
  ])("platform of %s", (agent, platform) => {
    expect(platform_from(agent)).toBe(platform);
  });
});

describe("pickers", () => {
  it("start in the backups folder with a stamped name and offer only the SysEx filter", () => {
    expect(SYSEX_FILTER).toEqual({ name: "SysEx", extensions: ["syx"] });
    expect(backup_picker("/b", "20260102-030405")).toEqual({
      defaultPath: "/b/velmar-backup-20260102-030405.syx",
      filters: [SYSEX_FILTER],
    });
    expect(save_selected_picker("C:\\B", "s")).toEqual({ defaultPath: "C:\\B/velmar-s.syx", filters: [SYSEX_FILTER] });
    expect(separate_files_picker("/b")).toEqual({ title: "Choose a folder", defaultPath: "/b" });
  });

  it.each<[string, string | null, number, string]>([
    ["a plain file", "/m/bank.syx", 0, "/m/bank.syx"],
    ["a new list", null, 0, "/b/velmar-list-S.syx"],
    ["a restore point", "/b/before-write-1.syx", 0, "/b/velmar-list-S.syx"],
    ["a file with skipped messages", "/m/mixed.syx", 2, "/b/velmar-list-S.syx"],
  ])("Save as starts at %s", (_, file_path, skipped, start) => {
    expect(list_picker(list([1], { file_path, file_skipped: skipped }), "/b", "S").defaultPath).toBe(start);
  });

  it("Save as of a file with bytes outside its messages starts at a new name", () => {
    expect(list_picker(list([1], { file_path: "/m/notes.syx", file_stray: 4 }), "/b", "S").defaultPath).toBe(
      "/b/velmar-list-S.syx",
    );
  });
});

describe("what Save does", () => {
  const plan = (state: ListState, as = false) => save_plan(state, as, "/b", "S", "linux");

  it.each<[string, ListState, boolean, object]>([
    ["an empty list", list([], { file_path: "/m/a.syx" }), false, { kind: "empty" }],
    ["an empty list, Save as", list([]), true, { kind: "empty" }],
    ["a list from a plain file", list([1], { file_path: "/m/a.syx" }), false, { kind: "save", path: "/m/a.syx" }],
    [
      "a new list",
      list([1]),
      false,
      { kind: "ask", picker: { defaultPath: "/b/velmar-list-S.syx", filters: [SYSEX_FILTER] }, reason: null },
    ],
    [
      "a restore point",
      list([1], { file_path: "/b/before-move-2.syx" }),
      false,
      { kind: "ask", picker: { defaultPath: "/b/velmar-list-S.syx", filters: [SYSEX_FILTER] }, reason: null },
    ],
    [
      "a file with skipped messages",
      list([1], { file_path: "/m/mixed.syx", file_skipped: 1 }),
      false,
      {
        kind: "ask",
        picker: { defaultPath: "/b/velmar-list-S.syx", filters: [SYSEX_FILTER] },
        reason: "mixed.syx also holds 1 other SysEx message that this list can't keep, so Save asks for a new name.",
      },
    ],
    [
      "a file with two skipped messages",
      list([1], { file_path: "/m/mixed.syx", file_skipped: 2 }),
      false,
      {
        kind: "ask",
        picker: { defaultPath: "/b/velmar-list-S.syx", filters: [SYSEX_FILTER] },
        reason: "mixed.syx also holds 2 other SysEx messages that this list can't keep, so Save asks for a new name.",
      },
    ],
    [
      "a file with text or a cut-off dump",
      list([1], { file_path: "/m/notes.syx", file_stray: 1 }),
      false,
      {
        kind: "ask",
        picker: { defaultPath: "/b/velmar-list-S.syx", filters: [SYSEX_FILTER] },
        reason: "notes.syx also holds 1 byte outside its SysEx messages that this list can't keep, so Save asks for a new name.",
      },
    ],
    [
      "a file with both",
      list([1], { file_path: "/m/mixed.syx", file_skipped: 1, file_stray: 700 }),
      false,
      {
        kind: "ask",
        picker: { defaultPath: "/b/velmar-list-S.syx", filters: [SYSEX_FILTER] },
        reason:
          "mixed.syx also holds 1 other SysEx message and 700 bytes outside its messages that this list can't keep, so Save asks for a new name.",
      },
    ],
    [
      "Save as on a plain file",
      list([1], { file_path: "/m/a.syx" }),
      true,
      { kind: "ask", picker: { defaultPath: "/m/a.syx", filters: [SYSEX_FILTER] }, reason: null },
    ],
    [
      "Save as on a file with skipped messages",
      list([1], { file_path: "/m/mixed.syx", file_skipped: 3 }),
      true,
      { kind: "ask", picker: { defaultPath: "/b/velmar-list-S.syx", filters: [SYSEX_FILTER] }, reason: null },
    ],
  ])("%s", (_, state, as, expected) => {
    expect(plan(state, as)).toEqual(expected);
  });

  it("saves plainly again once the list went to a file of its own", () => {
    const opened = opened_list("/m/mixed.syx", [row(1)], 2, 40);
    const saved = saved_list({ ...opened, list_dirty: true }, "/m/mine.syx", 4, 4);
    expect(plan(saved)).toEqual({ kind: "save", path: "/m/mine.syx" });
  });
});

describe("the list state after each operation", () => {
  const dirty = list([1, 2, 3], {
    file_path: "/m/a.syx",
    list_dirty: true,
    file_selection: ["2"],
    file_skipped: 1,
    file_stray: 6,
  });

  it("a new list and an opened file start clean with nothing selected", () => {
    expect(new_list()).toEqual({
      file_list: [],
      file_path: null,
      list_dirty: false,
      file_selection: [],
      file_skipped: 0,
      file_stray: 0,
    });
    expect(opened_list("/m/b.syx", [row(7), row(8)], 3, 18)).toEqual({
      file_list: [row(7), row(8)],
      file_path: "/m/b.syx",
      list_dirty: false,
      file_selection: [],
      file_skipped: 3,
      file_stray: 18,
    });
  });

  it("adding a file appends and marks the list dirty, keeping path and selection", () => {
    const clean = list([1], { file_path: "/m/a.syx", file_selection: ["1"] });
    expect(added_file(clean, [row(5), row(6)])).toEqual({
      ...clean,
      file_list: [row(1), row(5), row(6)],
      list_dirty: true,
    });
  });

  it("removing takes out every row with one of the ids and clears the selection", () => {
    const next = removed_from_list(list([1, 2, 3], { file_selection: ["1"] }), [1, 3, 99]);
    expect(next.file_list.map((r) => r.id)).toEqual([2]);
    expect(next.file_selection).toEqual([]);
    expect(next.list_dirty).toBe(true);
  });

  it.each<[string, number | null, number[]]>([
    ["before the third row", 3, [1, 2, 10, 11, 3, 4]],
    ["before the first row", 1, [10, 11, 1, 2, 3, 4]],
    ["at the end without a row", null, [1, 2, 3, 4, 10, 11]],
    ["at the end when the row has gone", 42, [1, 2, 3, 4, 10, 11]],
  ])("copies go %s, selected", (_, before, ids) => {
    const next = copied_into_list(list([1, 2, 3, 4]), [row(10, "U1:01"), row(11)], before);
    expect(next.file_list.map((r) => r.id)).toEqual(ids);
    expect(next.file_selection).toEqual(["10", "11"]);
    expect(next.list_dirty).toBe(true);
  });

  it.each<[string, string, number, number, Partial<ListState>]>([
    ["Save, list unchanged meanwhile", "/m/a.syx", 5, 5, { file_path: "/m/a.syx", list_dirty: false }],
    ["Save, list changed while saving", "/m/a.syx", 5, 6, { file_path: "/m/a.syx", list_dirty: true }],
    ["Save as, unchanged", "/m/new.syx", 2, 2, { file_path: "/m/new.syx", list_dirty: false }],
    ["Save as, changed while saving", "/m/new.syx", 2, 3, { file_path: "/m/new.syx", list_dirty: true }],
  ])("%s", (_, path, sent, now, expected) => {
    const next = saved_list(dirty, path, sent, now);
    expect(next).toEqual({ ...dirty, ...expected, file_skipped: 0, file_stray: 0 });
  });
});

describe("backup", () => {
  const full = new Map<string, PatchSummary>();
  let id = 1000;
  for (const bank of [...USER_BANKS].reverse()) for (const label of bank_slots(bank)) full.set(label, row(id++, label));

  it("saves the 396 User slots in slot order, whatever order they were read in", () => {
    const ids = backup_ids(full);
    expect(ids).toHaveLength(396);
    expect(ids?.[0]).toBe(full.get("U1:01")?.id);
    expect(ids?.[98]).toBe(full.get("U1:99")?.id);
    expect(ids?.[99]).toBe(full.get("U2:01")?.id);
    expect(ids?.[395]).toBe(full.get("U4:99")?.id);
  });

  it("has nothing to save while a slot is missing", () => {
    const partial = new Map(full);
    partial.delete("U3:50");
    expect(backup_ids(partial)).toBeNull();
  });

  it.each<[string, boolean, boolean, string]>([
    ["a cancelled read", false, true, "cancelled"],
    ["a complete read", true, true, "save"],
    ["a complete read with a slot missing", true, false, "cancelled"],
  ])("%s", (_, complete, whole, kind) => {
    const table = new Map(full);
    if (!whole) table.delete("U4:99");
    const plan = backup_plan(complete, table);
    expect(plan.kind).toBe(kind);
    if (plan.kind === "cancelled") expect(plan.text).toBe("Backup cancelled; nothing was saved.");
    else expect(plan.ids).toEqual(backup_ids(full));
  });

  it("marks the message as an error when the tags were not carried over", () => {
    expect(backup_saved_message("/b/x.syx", null)).toEqual({ text: "Saved all 396 User programs to /b/x.syx", error: false });
    expect(backup_saved_message("/b/x.syx", "No folder for the tags file")).toEqual({
      text: "Saved all 396 User programs to /b/x.syx. No folder for the tags file",
      error: true,
    });
  });

  it.each<[string | null, string]>([
    [null, "Saved all 396 User programs to /b/velmar-backup-S.syx"],
    ["Saving tags: disk full", "Saved all 396 User programs to /b/velmar-backup-S.syx. Saving tags: disk full"],
  ])("message with tags error %s", (error, text) => {
    expect(backup_saved_text("/b/velmar-backup-S.syx", error)).toBe(text);
  });
});

describe("messages", () => {
  it.each<[string, string]>([
    [opened_text(12, 0), "Opened 12 patches."],
    [opened_text(1, 0), "Opened 1 patches."],
    [opened_text(5, 1), "Opened 5 patches (1 other SysEx messages skipped)."],
    [opened_text(5, 3), "Opened 5 patches (3 other SysEx messages skipped)."],
    [opened_text(5, 0, 1), "Opened 5 patches (1 byte outside the SysEx messages skipped)."],
    [opened_text(5, 0, 700), "Opened 5 patches (700 bytes outside the SysEx messages skipped)."],
    [opened_text(5, 1, 18), "Opened 5 patches (1 other SysEx messages and 18 bytes outside them skipped)."],
    [saved_selected_text(1, "/p.syx"), "Saved 1 patch to /p.syx"],
    [saved_selected_text(4, "/p.syx"), "Saved 4 patches to /p.syx"],
    [saved_list_text(1, "/p.syx"), "Saved 1 patches to /p.syx"],
    [saved_files_text(1, "/d"), "Saved 1 .syx files to /d"],
    [saved_files_text(3, "/d"), "Saved 3 .syx files to /d"],
    [added_file_text(1, "/m/x\\y.syx", "linux"), "Added 1 patches from x\\y.syx to the list. Not saved yet."],
    [added_file_text(2, "C:\\m\\y.syx", "windows"), "Added 2 patches from y.syx to the list. Not saved yet."],
    [removed_text(1), "Removed 1 patch from the list. The file on disk changes only when you save."],
    [removed_text(2), "Removed 2 patches from the list. The file on disk changes only when you save."],
    [copied_text(1), "Added 1 patch to the list. Not saved yet."],
    [copied_text(3), "Added 3 patches to the list. Not saved yet."],
    [
      off_recent_text("Reading /m/gone.syx: No such file or directory"),
      "Reading /m/gone.syx: No such file or directory It was taken off File → Open recent.",
    ],
  ])("%s", (actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe("the unsaved-changes question and titles", () => {
  it("asks with Discard first and Keep them as the safe answer", () => {
    expect(DISCARD_QUESTION).toBe("The list in the File pane has changes that aren't saved. Discard them?");
    expect(DISCARD_OPTIONS).toEqual({ title: "Unsaved changes", kind: "warning", okLabel: "Discard", cancelLabel: "Keep them" });
  });

  it.each<[string, string]>([
    [NEW_LIST_TEXT, "New, empty list. Drag patches here from the Prophet 12 pane, or add a .syx file."],
    [save_list_title(true), "Save the list, with your changes (Ctrl+S). File menu: Save list as…"],
    [save_list_title(false), "Save the list (Ctrl+S). File menu: Save list as…"],
    [
      with_hint("Read all User banks and save them to one .syx file (Ctrl+B)", "Connect to the Prophet 12 first."),
      "Read all User banks and save them to one .syx file (Ctrl+B)\n\nConnect to the Prophet 12 first.",
    ],
    [with_hint("Save", null), "Save"],
    [remove_entry_label(1), "Remove from list"],
    [remove_entry_label(4), "Remove 4 from list"],
  ])("%j", (actual, expected) => {
    expect(actual).toBe(expected);
  });
});
