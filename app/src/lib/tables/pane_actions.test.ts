import { describe, expect, it, vi } from "vitest";
import type { PatchSummary } from "../types";
import { LAYER_B_ONE_PATCH, type Route } from "./drop_routes";
import { apply_route, remove_from_list, type DropDeps, type DropState } from "./pane_actions";

const patch = (id: number, location: string | null): PatchSummary => ({
  id,
  location,
  name: `P${id}`,
  layerB: "",
  fingerprint: `f${id}`,
});

function fresh(list: PatchSummary[] = [1, 2, 3, 4, 5].map((n) => patch(n, null))): DropState {
  return {
    file_list: list,
    file_path: null,
    list_dirty: false,
    file_selection: [],
    rearrange_mode: "move",
    rearrange_dialog: null,
    write_dialog: null,
    layer_b_dialog: null,
    ui_message: null,
    list_revision: 0,
  };
}

function deps(copies: PatchSummary[] = []) {
  const copy_to_file = vi.fn(async (_ids: number[]) => copies);
  const d: DropDeps = {
    copy_to_file,
    remove_from_file: vi.fn(async () => null),
    run_busy: async (_label, body) => {
      try {
        await body();
      } catch {
        // run_busy shows the failure; the list stays as it was.
      }
    },
    show_message: vi.fn(),
  };
  return { d, copy_to_file };
}

const ids = (s: DropState) => s.file_list.map((p) => p.id);

describe("apply_route on the File list", () => {
  it.each([
    { name: "entries 1, 2 before 5", route: { kind: "reorder", ids: [1, 2], before: 5 }, order: [3, 4, 1, 2, 5], dirty: true },
    { name: "entries 4, 2 to the end keep list order", route: { kind: "reorder", ids: [4, 2], before: null }, order: [1, 3, 5, 2, 4], dirty: true },
    { name: "onto one of the dragged rows", route: { kind: "reorder", ids: [2, 4], before: 4 }, order: [1, 2, 3, 4, 5], dirty: false },
  ] as { name: string; route: Route; order: number[]; dirty: boolean }[])("reorder: $name", async ({ route, order, dirty }) => {
    const state = fresh();
    const { d, copy_to_file } = deps();
    await apply_route(state, d, route);
    expect(ids(state)).toEqual(order);
    expect(state.list_dirty).toBe(dirty);
    expect(state.list_revision).toBe(dirty ? 1 : 0);
    expect(copy_to_file).not.toHaveBeenCalled();
  });

  it.each([
    { before: 1, order: [21, 22, 1, 2, 3, 4, 5] },
    { before: null, order: [1, 2, 3, 4, 5, 21, 22] },
  ])("copies go before $before and are selected", async ({ before, order }) => {
    const state = fresh();
    const { d, copy_to_file } = deps([patch(21, null), patch(22, null)]);
    await apply_route(state, d, { kind: "copy", ids: [1, 2], before });
    expect(copy_to_file).toHaveBeenCalledWith([1, 2]);
    expect(ids(state)).toEqual(order);
    expect(state.file_selection).toEqual(["21", "22"]);
    expect(state.list_dirty).toBe(true);
    expect(d.show_message).toHaveBeenCalledWith("Added 2 patches to the list. Not saved yet.");
  });

  it("a failing copy leaves the list as it was", async () => {
    const state = fresh();
    const { d, copy_to_file } = deps();
    copy_to_file.mockRejectedValueOnce("no such program");
    await apply_route(state, d, { kind: "copy", ids: [1], before: null });
    expect(ids(state)).toEqual([1, 2, 3, 4, 5]);
    expect(state.list_dirty).toBe(false);
  });
});

describe("apply_route on the synth only opens dialogs", () => {
  const u = (n: number) => patch(n, `U1:0${n}`);
  it.each([
    { name: "write", route: { kind: "write", patches: [u(1)], start: "U1:09" }, key: "write_dialog", value: { patches: [u(1)], start: "U1:09" } },
    { name: "layer B", route: { kind: "layer_b", source: u(2), target: "U2:05" }, key: "layer_b_dialog", value: { source: u(2), target: "U2:05" } },
    { name: "rearrange", route: { kind: "rearrange", patches: [u(1)], target: "U1:05" }, key: "rearrange_dialog", value: expect.objectContaining({ sources: ["U1:01"], target: "U1:05" }) },
    { name: "error", route: { kind: "error", text: LAYER_B_ONE_PATCH }, key: "ui_message", value: { text: LAYER_B_ONE_PATCH, error: true } },
  ] as { name: string; route: Route; key: keyof DropState; value: unknown }[])("$name", async ({ route, key, value }) => {
    const state = fresh();
    const { d, copy_to_file } = deps();
    await apply_route(state, d, route);
    expect(state[key]).toEqual(value);
    expect(ids(state)).toEqual([1, 2, 3, 4, 5]);
    expect(copy_to_file).not.toHaveBeenCalled();
  });

  it("a rearrangement that changes nothing opens nothing", async () => {
    const state = fresh();
    const { d } = deps();
    await apply_route(state, d, { kind: "rearrange", patches: [u(3), u(4), u(5)], target: "U1:03" });
    expect(state.rearrange_dialog).toBeNull();
    expect(state.ui_message).toBeNull();
  });
});

describe("remove_from_list", () => {
  it.each([
    { gone: [2, 4], left: [1, 3, 5], dirty: true, message: "Removed 2 patches from the list. The file on disk changes only when you save." },
    { gone: [5], left: [1, 2, 3, 4], dirty: true, message: "Removed 1 patch from the list. The file on disk changes only when you save." },
    { gone: [], left: [1, 2, 3, 4, 5], dirty: false, message: null },
  ] as { gone: number[]; left: number[]; dirty: boolean; message: string | null }[])("removing $gone", ({ gone, left, dirty, message }) => {
    const state = fresh();
    state.file_selection = ["2", "4"];
    const show_message = vi.fn();
    const remove_from_file = vi.fn(async (_ids: number[]) => null);
    remove_from_list(state, { show_message, remove_from_file }, state.file_list.filter((p) => gone.includes(p.id)));
    expect(ids(state)).toEqual(left);
    expect(state.list_dirty).toBe(dirty);
    expect(state.list_revision).toBe(dirty ? 1 : 0);
    expect(state.file_selection).toEqual(dirty ? [] : ["2", "4"]);
    if (message) expect(show_message).toHaveBeenCalledWith(message);
    else expect(show_message).not.toHaveBeenCalled();
    // The native side drops the same entries, in one call.
    expect(remove_from_file.mock.calls).toEqual(dirty ? [[gone]] : []);
  });

  it("shows a call that did not arrive as an error, the rows being gone already", async () => {
    const state = fresh();
    const remove_from_file = vi.fn(async (_ids: number[]) => {
      throw "the bridge is gone";
    });
    remove_from_list(state, { show_message: vi.fn(), remove_from_file }, [state.file_list[0]]);
    await vi.waitFor(() => expect(state.ui_message).toEqual({ text: "the bridge is gone", error: true }));
    expect(ids(state)).toEqual([2, 3, 4, 5]);
  });
});
