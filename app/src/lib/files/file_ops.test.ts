import { describe, expect, it, vi } from "vitest";
import type { Api } from "../api";
import { USER_SLOTS } from "../helpers";
import { create_main_window, initial_state, type MainDeps, type MainState } from "../main_window";
import type { PatchSummary } from "../types";
import { create_file_ops } from "./file_ops";

const DIR = "/home/ann/Documents/Prophet 12 Backups";
const NOW = new Date(2026, 11, 26, 9, 5, 7);
const STAMP = "20261226-090507";
const SYSEX = [{ name: "SysEx", extensions: ["syx"] }];

const patch = (id: number, location: string | null = null, name = `P${id}`, fingerprint = `f${id}`): PatchSummary => ({
  id,
  location,
  name,
  layerB: "",
  fingerprint,
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

interface Answers {
  ask?: boolean;
  open?: string | null;
  save?: string | null;
  folder?: string | null;
}

// The operations over the real busy wrapper and messages, with the commands and dialogs faked.
function setup(answers: Answers = {}, change: Partial<MainState> = {}) {
  const state: MainState = { ...initial_state(), backups_dir: DIR, ...change };
  const api = {
    openSyx: vi.fn(async (_path: string) => ({ patches: [patch(10, "U1:01"), patch(11, null)], skipped: 0, stray_bytes: 0 })),
    addSyx: vi.fn(async (_path: string) => ({ patches: [patch(20, "U2:02")], skipped: 4, stray_bytes: 9 })),
    saveSyx: vi.fn(async (_ids: number[], _path: string) => null),
    saveSyxSplit: vi.fn(async (_ids: number[], _dir: string) => null),
    closeFile: vi.fn(async () => null),
    readPrograms: vi.fn(async (_selection: string) => ({
      patches: USER_SLOTS.map((label, i) => patch(1000 + i, label)),
      complete: true,
    })),
    updateTags: vi.fn(async () => ({})),
    recentFile: vi.fn(async (_path: string, _remove?: boolean) => null),
  };
  const shell = {
    ask: vi.fn(async () => answers.ask ?? true),
    open_dialog: vi.fn(async () => answers.open ?? null),
    save_dialog: vi.fn(async () => answers.save ?? null),
    folder_dialog: vi.fn(async () => answers.folder ?? null),
  };
  const deps = { api, shell, target: new EventTarget() } as unknown as MainDeps;
  const win = create_main_window(deps, state);
  const ops = create_file_ops(
    { api: api as unknown as Api, shell: shell as never, win, platform: "linux", now: () => NOW },
    state,
  );
  return { state, api, shell, ops, win };
}

const dirty_list = (): Partial<MainState> => ({
  file_list: [patch(1, "U1:01"), patch(2, "U1:02")],
  file_path: "/music/old.syx",
  list_dirty: true,
  file_selection: ["1"],
});

describe("opening a list", () => {
  it.each<[string, number, number, string, boolean]>([
    ["/music/pads.syx", 0, 0, "Opened 2 patches.", true],
    ["/music/pads.syx", 1, 0, "Opened 2 patches (1 other SysEx messages skipped).", true],
    ["/music/pads.syx", 0, 31, "Opened 2 patches (31 bytes outside the SysEx messages skipped).", true],
    ["/music/pads.syx", 2, 1, "Opened 2 patches (2 other SysEx messages and 1 byte outside them skipped).", true],
    [`${DIR}/before-write-20260101-101010.syx`, 0, 0, "Opened 2 patches.", false],
  ])("%s with %i skipped and %i stray bytes shows %j and goes into Open recent: %s", async (path, skipped, stray, text, recent) => {
    const page = setup({}, dirty_list());
    page.api.openSyx.mockResolvedValueOnce({ patches: [patch(10, "U1:01"), patch(11, null)], skipped, stray_bytes: stray });
    const revision = page.state.list_revision;
    await page.ops.open_list(path, false);
    expect(page.state).toMatchObject({
      file_path: path,
      file_list: [patch(10, "U1:01"), patch(11, null)],
      file_selection: [],
      list_dirty: false,
      file_skipped: skipped,
      file_stray: stray,
      ui_message: { text, error: false },
    });
    expect(page.state.list_revision).toBeGreaterThan(revision);
    expect(page.api.recentFile.mock.calls).toEqual(recent ? [[path, false]] : []);
  });

  it("keeps the old list on a failed open; from Open recent the path leaves the menu and the text says so", async () => {
    for (const from_recent of [false, true]) {
      const page = setup({}, dirty_list());
      page.api.openSyx.mockRejectedValueOnce("Reading /music/gone.syx: No such file or directory");
      await page.ops.open_list("/music/gone.syx", from_recent);
      expect(page.state).toMatchObject({ ...dirty_list(), file_skipped: 0, file_stray: 0 });
      const text = "Reading /music/gone.syx: No such file or directory";
      expect(page.state.ui_message).toEqual({
        text: from_recent ? `${text} It was taken off File → Open recent.` : text,
        error: true,
      });
      expect(page.api.recentFile.mock.calls).toEqual(from_recent ? [["/music/gone.syx", true]] : []);
    }
  });

  it("does nothing at all when another operation is running", async () => {
    const page = setup({}, { busy_label: "Reading U1", ui_message: { text: "before", error: false } });
    await page.ops.open_recent("/music/a.syx");
    expect(page.api.openSyx).not.toHaveBeenCalled();
    expect(page.api.recentFile).not.toHaveBeenCalled();
    expect(page.state.ui_message).toEqual({ text: "before", error: false });
  });

  it("asks about unsaved changes before the picker, and keeps the list on Keep them or a cancelled picker", async () => {
    const kept = setup({ ask: false, open: "/music/new.syx" }, dirty_list());
    await kept.ops.pick_and_open_list();
    expect(kept.shell.ask).toHaveBeenCalledWith(
      "The list in the File pane has changes that aren't saved. Discard them?",
      { title: "Unsaved changes", kind: "warning", okLabel: "Discard", cancelLabel: "Keep them" },
    );
    expect(kept.shell.open_dialog).not.toHaveBeenCalled();

    const cancelled = setup({ ask: true, open: null }, dirty_list());
    await cancelled.ops.pick_and_open_list();
    expect(cancelled.shell.open_dialog).toHaveBeenCalledWith({ filters: SYSEX, multiple: false });
    expect(cancelled.api.openSyx).not.toHaveBeenCalled();
    expect(cancelled.state).toMatchObject(dirty_list());

    const clean = setup({ open: "/music/new.syx" });
    await clean.ops.pick_and_open_list();
    expect(clean.shell.ask).not.toHaveBeenCalled();
    expect(clean.api.openSyx).toHaveBeenCalledWith("/music/new.syx");
  });

  it("opens a recent file only after the question", async () => {
    const kept = setup({ ask: false }, dirty_list());
    await kept.ops.open_recent("/music/a.syx");
    expect(kept.api.openSyx).not.toHaveBeenCalled();
    const discarded = setup({ ask: true }, dirty_list());
    await discarded.ops.open_recent("/music/a.syx");
    expect(discarded.state.file_path).toBe("/music/a.syx");
  });
});

describe("new list and adding a file", () => {
  it("starts a new list after the question", async () => {
    const kept = setup({ ask: false }, dirty_list());
    await kept.ops.start_new_list();
    expect(kept.api.closeFile).not.toHaveBeenCalled();
    expect(kept.state).toMatchObject(dirty_list());

    const page = setup({ ask: true }, { ...dirty_list(), file_skipped: 2, file_stray: 5 });
    await page.ops.start_new_list();
    expect(page.api.closeFile).toHaveBeenCalledTimes(1);
    expect(page.state).toMatchObject({
      file_list: [],
      file_path: null,
      list_dirty: false,
      file_selection: [],
      file_skipped: 0,
      file_stray: 0,
    });
    expect(page.state.ui_message?.text).toBe(
      "New, empty list. Drag patches here from the Prophet 12 pane, or add a .syx file.",
    );
  });

  it("appends a file's programs without asking and without showing what was skipped", async () => {
    const page = setup({ open: "/music/sets/Leads.syx" }, { ...dirty_list(), list_dirty: false });
    const revision = page.state.list_revision;
    await page.ops.add_file_to_list();
    expect(page.shell.ask).not.toHaveBeenCalled();
    expect(page.state).toMatchObject({
      file_list: [patch(1, "U1:01"), patch(2, "U1:02"), patch(20, "U2:02")],
      file_path: "/music/old.syx",
      file_selection: ["1"],
      list_dirty: true,
      ui_message: { text: "Added 1 patches from Leads.syx to the list. Not saved yet.", error: false },
    });
    expect(page.state.list_revision).toBeGreaterThan(revision);
  });
});

describe("saving the list", () => {
  it("saves an empty list nowhere", async () => {
    for (const as of [false, true]) {
      const page = setup({ save: "/x.syx" });
      await (as ? page.ops.save_list_as() : page.ops.save_list());
      expect(page.shell.save_dialog).not.toHaveBeenCalled();
      expect(page.state.ui_message?.text).toBe("The list is empty; there is nothing to save.");
    }
  });

  it("saves over the file it came from, in list order, and marks the list clean", async () => {
    const page = setup({}, { ...dirty_list(), file_list: [patch(2, "U1:02"), patch(1, "U1:01")] });
    await page.ops.save_list();
    expect(page.shell.save_dialog).not.toHaveBeenCalled();
    expect(page.api.saveSyx).toHaveBeenCalledWith([2, 1], "/music/old.syx");
    expect(page.state.list_dirty).toBe(false);
    expect(page.state.ui_message?.text).toBe("Saved 2 patches to /music/old.syx");
    expect(page.api.recentFile).toHaveBeenCalledWith("/music/old.syx", false);
  });

  it.each<[string, Partial<MainState>, string, string | null]>([
    ["a new list", { file_path: null }, `${DIR}/velmar-list-${STAMP}.syx`, null],
    ["a restore point", { file_path: `${DIR}/before-move-20260101-101010.syx` }, `${DIR}/velmar-list-${STAMP}.syx`, null],
    [
      "a file with messages the list can't keep",
      { file_path: "/music/mixed.syx", file_skipped: 1 },
      `${DIR}/velmar-list-${STAMP}.syx`,
      "mixed.syx also holds 1 other SysEx message that this list can't keep, so Save asks for a new name.",
    ],
    [
      "a file with text between its dumps",
      { file_path: "/music/notes.syx", file_stray: 31 },
      `${DIR}/velmar-list-${STAMP}.syx`,
      "notes.syx also holds 31 bytes outside its SysEx messages that this list can't keep, so Save asks for a new name.",
    ],
    [
      "a file with both",
      { file_path: "/music/mixed.syx", file_skipped: 2, file_stray: 1 },
      `${DIR}/velmar-list-${STAMP}.syx`,
      "mixed.syx also holds 2 other SysEx messages and 1 byte outside its messages that this list can't keep, so Save asks for a new name.",
    ],
  ])("Save of %s asks for a name", async (_what, change, start, reason) => {
    const page = setup({ save: null }, { ...dirty_list(), ...change });
    await page.ops.save_list();
    expect(page.shell.save_dialog).toHaveBeenCalledWith({ defaultPath: start, filters: SYSEX });
    expect(page.api.saveSyx).not.toHaveBeenCalled();
    expect(page.state.list_dirty).toBe(true);
    expect(page.state.ui_message?.text ?? null).toBe(reason);
  });

  it("after Save as the list belongs to the new file, which Save then writes without asking", async () => {
    const page = setup(
      { save: "/music/kept.syx" },
      { ...dirty_list(), file_path: "/music/mixed.syx", file_skipped: 3, file_stray: 12 },
    );
    await page.ops.save_list();
    expect(page.api.saveSyx).toHaveBeenCalledWith([1, 2], "/music/kept.syx");
    expect(page.state).toMatchObject({ file_path: "/music/kept.syx", file_skipped: 0, file_stray: 0, list_dirty: false });
    await page.ops.save_list();
    expect(page.shell.save_dialog).toHaveBeenCalledTimes(1);
    expect(page.api.saveSyx).toHaveBeenLastCalledWith([1, 2], "/music/kept.syx");
  });

  it("Save as starts at the list's own file and remembers even a restore-point name", async () => {
    const chosen = `${DIR}/before-write-20260101-101010.syx`;
    const page = setup({ save: chosen }, dirty_list());
    await page.ops.save_list_as();
    expect(page.shell.save_dialog).toHaveBeenCalledWith({ defaultPath: "/music/old.syx", filters: SYSEX });
    expect(page.state.file_path).toBe(chosen);
    expect(page.api.recentFile).toHaveBeenCalledWith(chosen, false);
  });

  it("a change made while the save runs stays unsaved", async () => {
    const page = setup({}, dirty_list());
    const answer = deferred<null>();
    page.api.saveSyx.mockReturnValueOnce(answer.promise);
    const saving = page.ops.save_list();
    await Promise.resolve();
    expect(page.api.saveSyx).toHaveBeenCalled();
    // A removal by key while busy.
    page.state.file_list = [patch(2, "U1:02")];
    page.state.list_revision += 1;
    answer.resolve(null);
    await saving;
    expect(page.state.list_dirty).toBe(true);
    expect(page.state.ui_message?.text).toBe("Saved 2 patches to /music/old.syx");
  });

  it("a failed save leaves the path and the dirty mark", async () => {
    const page = setup({ save: "/nowhere/x.syx" }, dirty_list());
    page.api.saveSyx.mockRejectedValueOnce("Creating /nowhere: Not a directory");
    await page.ops.save_list_as();
    expect(page.state).toMatchObject({ file_path: "/music/old.syx", list_dirty: true });
    expect(page.state.ui_message).toEqual({ text: "Creating /nowhere: Not a directory", error: true });
    expect(page.api.recentFile).not.toHaveBeenCalled();
  });

  it("drops a picked name when an operation started while the picker was open", async () => {
    const page = setup({}, dirty_list());
    page.state.file_path = null;
    page.shell.save_dialog.mockImplementationOnce(async () => {
      page.state.busy_label = "Reading U1";
      return "/music/x.syx";
    });
    await page.ops.save_list();
    expect(page.api.saveSyx).not.toHaveBeenCalled();
    expect(page.state.list_dirty).toBe(true);
  });
});

describe("exports", () => {
  it.each<[PatchSummary[], string]>([
    [[patch(5, "U3:03")], "Saved 1 patch to /music/sel.syx"],
    [[patch(6, "U3:04"), patch(5, "U3:03")], "Saved 2 patches to /music/sel.syx"],
  ])("Save selected writes the given order: %j", async (patches, text) => {
    const page = setup({ save: "/music/sel.syx" }, dirty_list());
    await page.ops.save_selected(patches);
    expect(page.shell.save_dialog).toHaveBeenCalledWith({ defaultPath: `${DIR}/velmar-${STAMP}.syx`, filters: SYSEX });
    expect(page.api.saveSyx).toHaveBeenCalledWith(patches.map((p) => p.id), "/music/sel.syx");
    expect(page.state.ui_message?.text).toBe(text);
    expect(page.state).toMatchObject(dirty_list());
    expect(page.api.recentFile).not.toHaveBeenCalled();
  });

  it("Save as separate files asks for a folder in the backups folder", async () => {
    const page = setup({ folder: "/music/one each" });
    await page.ops.save_separate_files([patch(5, "U3:03")]);
    expect(page.shell.folder_dialog).toHaveBeenCalledWith({ title: "Choose a folder", defaultPath: DIR });
    expect(page.api.saveSyxSplit).toHaveBeenCalledWith([5], "/music/one each");
    expect(page.state.ui_message?.text).toBe("Saved 1 .syx files to /music/one each");
    const cancelled = setup({ folder: null });
    await cancelled.ops.save_separate_files([patch(5)]);
    expect(cancelled.api.saveSyxSplit).not.toHaveBeenCalled();
  });

  it("backs up all 396 User slots in slot order, cancellable", async () => {
    const page = setup({ save: "/music/backup.syx" }, dirty_list());
    let cancellable = false;
    page.api.readPrograms.mockImplementationOnce(async () => {
      cancellable = page.state.busy_cancellable;
      // Answered out of order: the file still goes in slot order.
      return { patches: USER_SLOTS.map((label, i) => patch(1000 + i, label)).reverse(), complete: true };
    });
    await page.ops.backup_user_banks();
    expect(page.shell.save_dialog).toHaveBeenCalledWith({ defaultPath: `${DIR}/velmar-backup-${STAMP}.syx`, filters: SYSEX });
    expect(cancellable).toBe(true);
    expect(page.api.readPrograms).toHaveBeenCalledWith("user");
    expect(page.api.saveSyx).toHaveBeenCalledWith(
      USER_SLOTS.map((_, i) => 1000 + i),
      "/music/backup.syx",
    );
    expect(page.state.ui_message).toEqual({ text: "Saved all 396 User programs to /music/backup.syx", error: false });
    expect(page.state.synth_table.size).toBe(396);
    expect(page.state).toMatchObject(dirty_list());
  });

  it("a cancelled backup writes nothing and keeps what was read", async () => {
    const page = setup({ save: "/music/backup.syx" });
    page.api.readPrograms.mockResolvedValueOnce({ patches: [patch(1, "U1:01"), patch(2, "U1:02")], complete: false });
    await page.ops.backup_user_banks();
    expect(page.api.saveSyx).not.toHaveBeenCalled();
    expect(page.state.ui_message).toEqual({ text: "Backup cancelled; nothing was saved.", error: false });
    expect([...page.state.synth_table.keys()]).toEqual(["U1:01", "U1:02"]);
  });

  it("saves the backup even when carrying the tags over fails, and then says both", async () => {
    const old = patch(7, "U1:01", "Old", "aaaa");
    const page = setup(
      { save: "/music/backup.syx" },
      { synth_table: new Map([["U1:01", old]]), tag_cache: new Map([["aaaa", { name: "Old", tags: ["Pad"] }]]) },
    );
    page.api.updateTags.mockRejectedValueOnce("Writing /cfg/tags.json: Is a directory");
    await page.ops.backup_user_banks();
    expect(page.api.saveSyx).toHaveBeenCalledTimes(1);
    expect(page.api.updateTags).toHaveBeenCalledWith([{ fingerprint: "f1000", name: "P1000", add: ["Pad"] }]);
    expect(page.api.saveSyx.mock.invocationCallOrder[0]).toBeLessThan(page.api.updateTags.mock.invocationCallOrder[0]);
    expect(page.state.ui_message).toEqual({
      text: "Saved all 396 User programs to /music/backup.syx. Writing /cfg/tags.json: Is a directory",
      error: true,
    });
  });

  it("a cancelled picker starts nothing", async () => {
    const page = setup({ save: null });
    await page.ops.backup_user_banks();
    await page.ops.save_selected([patch(1)]);
    expect(page.api.readPrograms).not.toHaveBeenCalled();
    expect(page.api.saveSyx).not.toHaveBeenCalled();
    expect(page.state.ui_message).toBeNull();
  });
});
