import { describe, expect, it, vi } from "vitest";
import { create_main_window, initial_state, type MainDeps, type MainState } from "../main_window";
import { tag_cache_from } from "../tags";
import type { PatchSummary, RestorePoint, TagMap, WriteResult } from "../types";
import {
  confirm_initialize,
  confirm_layer_b,
  confirm_renumber,
  open_point,
  restore_point,
  type RunDeps,
  type RunState,
} from "./dialog_runs";

function patch(id: number, location: string | null, name = `Patch ${id}`, fingerprint = String(id).padStart(16, "0")): PatchSummary {
  return { id, location, name, layerB: `B of ${name}`, fingerprint };
}

function fresh_state(over: Partial<RunState> = {}): RunState {
  return { ...initial_state(), ...over };
}

// MainWindow's own busy wrapper and messages; the commands faked.
function deps_for(state: RunState, api: Partial<RunDeps["api"]> = {}, over: Partial<RunDeps> = {}): RunDeps {
  const win = create_main_window({ target: new EventTarget() } as unknown as MainDeps, state as MainState);
  const deps: RunDeps = {
    api: {
      initPrograms: vi.fn(),
      copyToLayerB: vi.fn(),
      updateTags: vi.fn(),
      setFileLocations: vi.fn(),
      ...api,
    } as RunDeps["api"],
    run_busy: win.run_busy,
    show_message: win.show_message,
    show_undoable: win.show_undoable,
    restore_from: vi.fn(async () => {}),
    confirm_discard: vi.fn(async () => true),
    open_list: vi.fn(async () => {}),
    ...over,
  };
  return deps;
}

const BACKUP = "/home/u/Documents/Prophet 12 Backups/before-init-20261226-170000.syx";
const KEPT = " The previous contents are kept as a restore point.";

describe("confirm_initialize", () => {
  it("initializes, stores the rows read back and offers Undo", async () => {
    const state = fresh_state({ initialize_dialog: ["U1:01", "U1:02"] });
    const written = [patch(10, "U1:01", "Init Patch"), patch(11, "U1:02", "Init Patch")];
    const initPrograms = vi.fn(async (): Promise<WriteResult> => ({ backupPath: BACKUP, written }));
    await confirm_initialize(state, deps_for(state, { initPrograms }), ["U1:01", "U1:02"]);
    expect(initPrograms).toHaveBeenCalledWith(["U1:01", "U1:02"]);
    expect(state.initialize_dialog).toBeNull();
    expect(state.synth_table.get("U1:02")?.id).toBe(11);
    expect(state.ui_message).toEqual({ text: `Initialized and verified 2 slots.${KEPT}`, error: false, undo: BACKUP });
  });

  it("a failure after the restore point keeps its Undo; the slots it wrote show as not read", async () => {
    const before = new Map([
      ["U1:01", patch(1, "U1:01")],
      ["U1:02", patch(2, "U1:02")],
    ]);
    const state = fresh_state({ initialize_dialog: ["U1:01"], synth_table: before });
    const text = `Verification failed for U1:01. The previous contents are saved in ${BACKUP}`;
    await confirm_initialize(state, deps_for(state, { initPrograms: vi.fn(async () => Promise.reject(text)) }), ["U1:01"]);
    expect([...state.synth_table.keys()]).toEqual(["U1:02"]);
    expect(state.synth_table.get("U1:02")).toBe(before.get("U1:02"));
    expect(state.ui_message).toEqual({
      text: `${text}. U1:01 may have changed; it shows as not read until it is read again.`,
      error: true,
      undo: BACKUP,
    });
  });

  it("a failure before anything was sent leaves the table as it was", async () => {
    const before = new Map([["U1:01", patch(1, "U1:01")]]);
    const state = fresh_state({ initialize_dialog: ["U1:01"], synth_table: before });
    const text = "timed out waiting for program U1:01 (is MIDI SysEx Enable on and SysEx Cable set to this port?)";
    await confirm_initialize(state, deps_for(state, { initPrograms: vi.fn(async () => Promise.reject(text)) }), ["U1:01"]);
    expect(state.synth_table).toBe(before);
    expect(state.ui_message).toEqual({ text, error: true });
  });
});

describe("a confirmation while another operation runs", () => {
  const point: RestorePoint = { path: BACKUP, kind: "Initialize", time: "2026-12-26 17:00:00", slots: [{ location: "U1:01", name: "A" }] };

  it.each<[string, (state: RunState, deps: RunDeps) => Promise<void>, Partial<RunState>]>([
    ["initialize", (s, d) => confirm_initialize(s, d, ["U1:01"]), { initialize_dialog: ["U1:01"] }],
    ["layer B", (s, d) => confirm_layer_b(s, d), { layer_b_dialog: { source: patch(1, null), target: "U1:01" } }],
    ["renumber", (s, d) => confirm_renumber(s, d, [{ id: 1, location: "U1:01" }]), { renumber_dialog: { patches: [patch(1, null)], selectionOnly: false } }],
    ["restore", (s, d) => restore_point(s, d, point), { dialog_key: "restore" }],
    ["open in the File pane", (s, d) => open_point(s, d, point), { dialog_key: "restore" }],
  ])("%s keeps the dialog open and sends nothing", async (_, confirm, open) => {
    const state = fresh_state({ busy_label: "Reading U1", ...open });
    const deps = deps_for(state);
    const message = { text: "earlier", error: false };
    state.ui_message = message;
    await confirm(state, deps);
    expect(state).toEqual(fresh_state({ busy_label: "Reading U1", ...open, ui_message: message }));
    for (const command of Object.values(deps.api)) expect(command).not.toHaveBeenCalled();
    expect(deps.restore_from).not.toHaveBeenCalled();
    expect(deps.confirm_discard).not.toHaveBeenCalled();
  });
});

describe("confirm_layer_b", () => {
  const source = patch(7, null, "Warm Pad");
  const old = patch(3, "U2:05", "Old", "00000000000000aa");
  const copied = patch(30, "U2:05", "Old", "00000000000000bb");
  const tags: TagMap = { "00000000000000aa": { name: "Old", favourite: true, tags: ["Pad", "Warm"] } };
  const result: WriteResult = { backupPath: BACKUP, written: [copied] };
  const done = `Copied "Warm Pad" into Layer B of U2:05 and verified it.${KEPT}`;

  it("carries the old sound's tags and favourite to the new sound in one call", async () => {
    const state = fresh_state({
      layer_b_dialog: { source, target: "U2:05" },
      synth_table: new Map([["U2:05", old]]),
      tag_cache: tag_cache_from(tags),
    });
    const answer: TagMap = { ...tags, "00000000000000bb": { name: "Old", favourite: true, tags: ["Pad", "Warm"] } };
    const updateTags = vi.fn(async () => answer);
    const copyToLayerB = vi.fn(async () => result);
    await confirm_layer_b(state, deps_for(state, { copyToLayerB, updateTags }));
    expect(copyToLayerB).toHaveBeenCalledWith(7, "U2:05");
    expect(updateTags).toHaveBeenCalledTimes(1);
    expect(updateTags).toHaveBeenCalledWith([{ fingerprint: "00000000000000bb", name: "Old", add: ["Pad", "Warm"], favourite: true }]);
    expect(state.tag_cache.get("00000000000000bb")?.favourite).toBe(true);
    expect(state.synth_table.get("U2:05")).toBe(copied);
    expect(state.layer_b_dialog).toBeNull();
    expect(state.ui_message).toEqual({ text: done, error: false, undo: BACKUP });
  });

  it("a failed tags update after a good copy shows its error and keeps the copy's Undo", async () => {
    const state = fresh_state({
      layer_b_dialog: { source, target: "U2:05" },
      synth_table: new Map([["U2:05", old]]),
      tag_cache: tag_cache_from(tags),
    });
    const updateTags = vi.fn(async () => Promise.reject("Writing /x/tags.json: Not a directory"));
    await confirm_layer_b(state, deps_for(state, { copyToLayerB: vi.fn(async () => result), updateTags }));
    expect(state.synth_table.get("U2:05")).toBe(copied);
    expect(state.tag_cache.has("00000000000000bb")).toBe(false);
    expect(state.ui_message).toEqual({ text: "Writing /x/tags.json: Not a directory", error: true, undo: BACKUP });
  });

  it("a slot never read carries no tags", async () => {
    const state = fresh_state({ layer_b_dialog: { source, target: "U2:05" }, tag_cache: tag_cache_from(tags) });
    const updateTags = vi.fn();
    await confirm_layer_b(state, deps_for(state, { copyToLayerB: vi.fn(async () => result), updateTags }));
    expect(updateTags).not.toHaveBeenCalled();
    expect(state.ui_message?.text).toBe(done);
  });

  it("a failed copy shows its text without Undo and changes nothing", async () => {
    const table = new Map([["U2:05", old]]);
    const state = fresh_state({ layer_b_dialog: { source, target: "U2:05" }, synth_table: table });
    await confirm_layer_b(state, deps_for(state, { copyToLayerB: vi.fn(async () => Promise.reject("Not connected to a Prophet 12")) }));
    expect(state.synth_table).toBe(table);
    expect(state.ui_message).toEqual({ text: "Not connected to a Prophet 12", error: true });
  });
});

describe("confirm_renumber", () => {
  const list = [patch(1, null), patch(2, "U3:03"), patch(3, "F1:01")];

  it("takes the answered rows over, keeps the order and marks the list unsaved", async () => {
    const state = fresh_state({ file_list: list, renumber_dialog: { patches: [list[0], list[1]], selectionOnly: true }, list_revision: 4 });
    const changes = [
      { id: 1, location: "U1:95" },
      { id: 2, location: "U1:96" },
    ];
    const setFileLocations = vi.fn(async () => [patch(1, "U1:95"), patch(2, "U1:96")]);
    await confirm_renumber(state, deps_for(state, { setFileLocations }), changes);
    expect(setFileLocations).toHaveBeenCalledWith(changes);
    expect(state.file_list.map((p) => p.location)).toEqual(["U1:95", "U1:96", "F1:01"]);
    expect(state.list_dirty).toBe(true);
    expect(state.list_revision).toBe(5);
    expect(state.renumber_dialog).toBeNull();
    expect(state.ui_message).toEqual({ text: "Renumbered 2 patches, U1:95 onwards. Not saved yet.", error: false });
  });

  it("a failure leaves the list as it was and clean", async () => {
    const state = fresh_state({ file_list: list });
    const setFileLocations = vi.fn(async () => Promise.reject("Patch 9 is not in the File pane"));
    await confirm_renumber(state, deps_for(state, { setFileLocations }), [{ id: 9, location: "U1:01" }]);
    expect(state.file_list).toBe(list);
    expect(state.list_dirty).toBe(false);
    expect(state.list_revision).toBe(0);
    expect(state.ui_message).toEqual({ text: "Patch 9 is not in the File pane", error: true });
  });
});

describe("restore points", () => {
  const point: RestorePoint = {
    path: BACKUP,
    kind: "Initialize",
    time: "2026-02-30 17:00:00",
    slots: [{ location: "U1:01", name: "A" }],
  };

  it("restores under the raw time's label", async () => {
    const state = fresh_state({ dialog_key: "restore" });
    const deps = deps_for(state);
    await restore_point(state, deps, point);
    expect(deps.restore_from).toHaveBeenCalledWith(BACKUP, "Restore point of 2026-02-30 17:00:00", ["U1:01"]);
  });

  it.each([
    [true, null, 1],
    [false, "restore", 0],
  ])("open in the File pane, discard agreed %s", async (agreed, dialog, opened) => {
    const state = fresh_state({ dialog_key: "restore" });
    const deps = deps_for(state, {}, { confirm_discard: vi.fn(async () => agreed) });
    await open_point(state, deps, point);
    expect(state.dialog_key).toBe(dialog);
    expect(deps.open_list).toHaveBeenCalledTimes(opened);
    if (opened) expect(deps.open_list).toHaveBeenCalledWith(BACKUP);
  });
});
