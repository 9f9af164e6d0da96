// What MainWindow does when the Initialize, Layer B, Renumber and Restore points dialogs are
// confirmed. A confirmation while another operation runs leaves the dialog open and sends
// nothing: the dialogs disable their buttons then, and a confirmed plan is never dropped unseen.

import type { Api } from "../api";
import { error_text } from "../helpers";
import { store_rows } from "../reading";
import { writing, type UiMessage } from "../status";
import { tag_cache_from, type TagCache } from "../tags";
import type { NewLocation, PatchSummary, RestorePoint } from "../types";
import { initialize_done_message, layer_b_done_message, layer_b_tag_change, type LayerBRequest } from "./init_layer_b";
import { renumber_done_message, with_new_locations, type RenumberRequest } from "./renumber";
import { restore_label } from "./restore_points";

export interface RunState {
  busy_label: string | null;
  synth_table: ReadonlyMap<string, PatchSummary>;
  tag_cache: TagCache;
  ui_message: UiMessage | null;
  initialize_dialog: string[] | null;
  layer_b_dialog: LayerBRequest | null;
  renumber_dialog: RenumberRequest | null;
  dialog_key: string | null;
  file_list: PatchSummary[];
  list_dirty: boolean;
  list_revision: number;
}

export interface RunDeps {
  api: Pick<Api, "initPrograms" | "copyToLayerB" | "updateTags" | "setFileLocations">;
  run_busy(label: string, body: () => Promise<void>): Promise<void>;
  show_message(text: string): void;
  show_undoable(text: string, path: string): void;
  // `slots`: the restore point's slots, when known.
  restore_from(path: string, label: string, slots?: readonly string[]): Promise<void>;
  confirm_discard(): Promise<boolean>;
  // Opens a file as the File pane's list, without asking about unsaved changes.
  open_list(path: string): Promise<void>;
}

const busy = (state: RunState) => state.busy_label !== null;

export function confirm_initialize(state: RunState, deps: RunDeps, locations: string[]): Promise<void> {
  if (busy(state)) return Promise.resolve();
  state.initialize_dialog = null;
  return deps.run_busy("Initializing", async () => {
    const result = await writing(locations, () => deps.api.initPrograms(locations));
    state.synth_table = store_rows(state.synth_table, result.written);
    deps.show_undoable(initialize_done_message(result.written.length), result.backupPath);
  });
}

export function confirm_layer_b(state: RunState, deps: RunDeps): Promise<void> {
  const request = state.layer_b_dialog;
  if (request === null || busy(state)) return Promise.resolve();
  const { source, target } = request;
  state.layer_b_dialog = null;
  return deps.run_busy("Copying into Layer B", async () => {
    const old = state.synth_table.get(target) ?? null;
    const result = await writing([target], () => deps.api.copyToLayerB(source.id, target));
    state.synth_table = store_rows(state.synth_table, result.written);
    const change = layer_b_tag_change(state.tag_cache, old, result.written, target);
    if (change !== null) {
      try {
        state.tag_cache = tag_cache_from(await deps.api.updateTags([change]));
      } catch (failure) {
        // The copy stands: its Undo stays with the tags' error.
        state.ui_message = { text: error_text(failure), error: true, undo: result.backupPath };
        return;
      }
    }
    deps.show_undoable(layer_b_done_message(source, target), result.backupPath);
  });
}

export function confirm_renumber(state: RunState, deps: RunDeps, changes: NewLocation[]): Promise<void> {
  if (busy(state) || changes.length === 0) return Promise.resolve();
  state.renumber_dialog = null;
  return deps.run_busy("Renumbering", async () => {
    const rows = await deps.api.setFileLocations(changes);
    state.file_list = with_new_locations(state.file_list, rows);
    state.list_dirty = true;
    state.list_revision += 1;
    deps.show_message(renumber_done_message(changes));
  });
}

export function restore_point(state: RunState, deps: RunDeps, point: RestorePoint): Promise<void> {
  if (busy(state)) return Promise.resolve();
  return deps.restore_from(
    point.path,
    restore_label(point),
    point.slots.map((slot) => slot.location),
  );
}

export async function open_point(state: RunState, deps: RunDeps, point: RestorePoint): Promise<void> {
  if (busy(state)) return;
  if (!(await deps.confirm_discard())) return;
  // An operation may have started while the question was open: the dialog then stays.
  if (busy(state)) return;
  state.dialog_key = null;
  await deps.open_list(point.path);
}
