// What a drop route does to MainWindow's state. SynthPane routes only open confirming
// dialogs; FilePane routes change the list in memory or through copy_to_file.

import { copied_into_list, copied_text, removed_from_list, removed_text, type ListState } from "../files/file_list";
import { error_text } from "../helpers";
import { offer_rearrange, type RearrangeRequest } from "../plans/rearrange";
import { open_write_dialog, type WriteDialogRequest } from "../plans/write_plan";
import { error_message } from "../status";
import type { PatchSummary, Rearrange } from "../types";
import { reorder_file_list, type Route } from "./drop_routes";

export interface DropState {
  file_list: PatchSummary[];
  file_path: string | null;
  list_dirty: boolean;
  file_selection: string[];
  rearrange_mode: Rearrange;
  rearrange_dialog: RearrangeRequest | null;
  write_dialog: WriteDialogRequest | null;
  layer_b_dialog: unknown;
  ui_message: unknown;
  // Bumped by every change of the list, so a save started earlier does not mark it clean.
  list_revision: number;
}

export interface DropDeps {
  copy_to_file(ids: number[]): Promise<PatchSummary[]>;
  remove_from_file(ids: number[]): Promise<unknown>;
  run_busy(label: string, body: () => Promise<void>): Promise<void>;
  show_message(text: string): void;
}

export const COPY_LABEL = "Adding";

function bump(state: DropState): void {
  state.list_revision += 1;
}

export function reorder_list(state: DropState, ids: readonly number[], before: number | null): void {
  const next = reorder_file_list(state.file_list, ids, before);
  if (next === null) return;
  state.file_list = next;
  state.list_dirty = true;
  bump(state);
}

function list_of(state: DropState): ListState {
  return {
    file_list: state.file_list,
    file_path: state.file_path,
    list_dirty: state.list_dirty,
    file_selection: state.file_selection,
    file_skipped: 0,
    file_stray: 0,
  };
}

// Runs outside the busy wrapper; the revision keeps a save under way from marking it clean.
// The native side lets go of the entries as well, so a removed id is refused from then on.
export function remove_from_list(
  state: DropState,
  deps: Pick<DropDeps, "show_message" | "remove_from_file">,
  patches: readonly PatchSummary[],
): void {
  if (patches.length === 0) return;
  const ids = patches.map((p) => p.id);
  // It never fails on the native side; a call that does not arrive is shown, not thrown.
  deps.remove_from_file(ids).catch((failure: unknown) => {
    state.ui_message = error_message(error_text(failure));
  });
  const next = removed_from_list(list_of(state), ids);
  state.file_list = next.file_list;
  state.file_selection = next.file_selection;
  state.list_dirty = next.list_dirty;
  bump(state);
  deps.show_message(removed_text(patches.length));
}

export function copy_into_list(state: DropState, deps: DropDeps, ids: readonly number[], before: number | null): Promise<void> {
  if (ids.length === 0) return Promise.resolve();
  return deps.run_busy(COPY_LABEL, async () => {
    const copies = await deps.copy_to_file([...ids]);
    const next = copied_into_list(list_of(state), copies, before);
    state.file_list = next.file_list;
    state.file_selection = next.file_selection;
    state.list_dirty = next.list_dirty;
    bump(state);
    deps.show_message(copied_text(copies.length));
  });
}

export function apply_route(state: DropState, deps: DropDeps, route: Route): Promise<void> {
  switch (route.kind) {
    case "rearrange": {
      const offer = offer_rearrange(route.patches, route.target, state.rearrange_mode);
      if (offer.kind === "error") state.ui_message = error_message(offer.text);
      else if (offer.kind === "dialog") state.rearrange_dialog = offer.dialog;
      return Promise.resolve();
    }
    case "write":
      open_write_dialog(state, route.patches, route.start);
      return Promise.resolve();
    case "layer_b":
      state.layer_b_dialog = { source: route.source, target: route.target };
      return Promise.resolve();
    case "error":
      state.ui_message = error_message(route.text);
      return Promise.resolve();
    case "reorder":
      reorder_list(state, route.ids, route.before);
      return Promise.resolve();
    case "copy":
      return copy_into_list(state, deps, route.ids, route.before);
    default:
      return Promise.resolve();
  }
}
