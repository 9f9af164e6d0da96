// The File list's operations: pickers and the unsaved-changes question first, then the
// commands as one busy operation, then the list state and one message. Plain functions over
// what they are given, so they run without a page.

import type { Api } from "../api";
import { error_text } from "../helpers";
import type { FileActions, MainState, MainWindow } from "../main_window";
import { store_read } from "../reading";
import type { Shell } from "../shell";
import { error_message, message } from "../status";
import { tag_cache_from } from "../tags";
import type { Change, PatchSummary } from "../types";
import {
  added_file,
  added_file_text,
  backup_picker,
  backup_plan,
  backup_saved_message,
  BUSY_LABELS,
  EMPTY_LIST_TEXT,
  file_stamp,
  is_restore_point_path,
  new_list,
  NEW_LIST_TEXT,
  OPEN_PICKER,
  opened_list,
  opened_text,
  off_recent_text,
  save_plan,
  save_selected_picker,
  saved_files_text,
  saved_list,
  saved_list_text,
  saved_selected_text,
  separate_files_picker,
  type ListState,
  type Platform,
} from "./file_list";

export type FileOpsState = Pick<
  MainState,
  | "file_list"
  | "file_path"
  | "list_dirty"
  | "file_selection"
  | "file_skipped"
  | "file_stray"
  | "list_revision"
  | "synth_table"
  | "tag_cache"
  | "backups_dir"
  | "ui_message"
>;

export interface FileOpsDeps {
  api: Pick<
    Api,
    "openSyx" | "addSyx" | "saveSyx" | "saveSyxSplit" | "closeFile" | "readPrograms" | "updateTags" | "recentFile"
  >;
  shell: Pick<Shell, "open_dialog" | "save_dialog" | "folder_dialog">;
  win: Pick<MainWindow, "run_busy" | "show_message" | "confirm_discard">;
  platform: Platform;
  now?: () => Date;
}

export type FileOps = { [K in keyof FileActions]: (...args: Parameters<FileActions[K]>) => Promise<void> };

const ids_of = (patches: readonly PatchSummary[]) => patches.map((p) => p.id);

// A single-file picker may still answer a list; the first path counts.
function one_path(answer: string | string[] | null): string | null {
  if (Array.isArray(answer)) return answer[0] ?? null;
  return answer === "" ? null : answer;
}

export function create_file_ops(deps: FileOpsDeps, state: FileOpsState): FileOps {
  const { api, shell, win } = deps;
  const stamp = () => file_stamp(deps.now ? deps.now() : new Date());

  const show_error = (failure: unknown) => {
    state.ui_message = error_message(error_text(failure));
  };

  const list_state = (): ListState => ({
    file_list: state.file_list,
    file_path: state.file_path,
    list_dirty: state.list_dirty,
    file_selection: state.file_selection,
    file_skipped: state.file_skipped,
    file_stray: state.file_stray,
  });

  function set_list(next: ListState): void {
    if (next.file_list !== state.file_list) state.list_revision += 1;
    state.file_list = next.file_list;
    state.file_path = next.file_path;
    state.list_dirty = next.list_dirty;
    state.file_selection = next.file_selection;
    state.file_skipped = next.file_skipped;
    state.file_stray = next.file_stray;
  }

  const remember = (path: string, remove = false) => {
    api.recentFile(path, remove).catch(() => {});
  };

  // Pickers and questions answer before anything is busy; a failing one is an error message.
  async function asked<T>(question: () => Promise<T>): Promise<T | null> {
    try {
      return await question();
    } catch (failure) {
      show_error(failure);
      return null;
    }
  }

  // ---- opening

  async function open_list(path: string, from_recent: boolean): Promise<void> {
    let started = false;
    let opened = false;
    await win.run_busy(BUSY_LABELS.opening, async () => {
      started = true;
      const result = await api.openSyx(path);
      set_list(opened_list(path, result.patches, result.skipped, result.stray_bytes));
      win.show_message(opened_text(result.patches.length, result.skipped, result.stray_bytes));
      opened = true;
    });
    if (!started) return;
    if (opened) {
      if (!is_restore_point_path(path)) remember(path);
      return;
    }
    if (from_recent) {
      remember(path, true);
      const shown = state.ui_message;
      if (shown?.error) state.ui_message = { ...shown, text: off_recent_text(shown.text) };
    }
  }

  async function pick_and_open_list(): Promise<void> {
    if (!(await asked(() => win.confirm_discard()))) return;
    const path = one_path(await asked(() => shell.open_dialog(OPEN_PICKER)));
    if (path === null) return;
    await open_list(path, false);
  }

  async function open_recent(path: string): Promise<void> {
    if (!(await asked(() => win.confirm_discard()))) return;
    await open_list(path, true);
  }

  async function start_new_list(): Promise<void> {
    if (!(await asked(() => win.confirm_discard()))) return;
    try {
      await api.closeFile();
    } catch (failure) {
      show_error(failure);
      return;
    }
    set_list(new_list());
    win.show_message(NEW_LIST_TEXT);
  }

  async function add_file_to_list(): Promise<void> {
    const path = one_path(await asked(() => shell.open_dialog(OPEN_PICKER)));
    if (path === null) return;
    await win.run_busy(BUSY_LABELS.adding, async () => {
      const result = await api.addSyx(path);
      set_list(added_file(list_state(), result.patches));
      win.show_message(added_file_text(result.patches.length, path, deps.platform));
    });
  }

  // ---- saving the list

  function save_to(path: string): Promise<void> {
    return win.run_busy(BUSY_LABELS.saving, async () => {
      const ids = ids_of(state.file_list);
      const revision = state.list_revision;
      await api.saveSyx(ids, path);
      set_list(saved_list(list_state(), path, revision, state.list_revision));
      win.show_message(saved_list_text(ids.length, path));
      remember(path);
    });
  }

  async function save(as: boolean): Promise<void> {
    const plan = save_plan(list_state(), as, state.backups_dir, stamp(), deps.platform);
    if (plan.kind === "empty") {
      win.show_message(EMPTY_LIST_TEXT);
      return;
    }
    if (plan.kind === "save") {
      await save_to(plan.path);
      return;
    }
    if (plan.reason !== null) win.show_message(plan.reason);
    const path = await asked(() => shell.save_dialog(plan.picker));
    if (path === null || path === "") return;
    await save_to(path);
  }

  // ---- exports

  async function save_selected(patches: PatchSummary[]): Promise<void> {
    if (patches.length === 0) return;
    const ids = ids_of(patches);
    const path = await asked(() => shell.save_dialog(save_selected_picker(state.backups_dir, stamp())));
    if (path === null || path === "") return;
    await win.run_busy(BUSY_LABELS.saving, async () => {
      await api.saveSyx(ids, path);
      win.show_message(saved_selected_text(ids.length, path));
    });
  }

  async function save_separate_files(patches: PatchSummary[]): Promise<void> {
    if (patches.length === 0) return;
    const ids = ids_of(patches);
    const folder = await asked(() => shell.folder_dialog(separate_files_picker(state.backups_dir)));
    if (folder === null || folder === "") return;
    await win.run_busy(BUSY_LABELS.saving, async () => {
      await api.saveSyxSplit(ids, folder);
      win.show_message(saved_files_text(ids.length, folder));
    });
  }

  // The tags of changed slots are carried over after the file is safe; a failure there
  // is reported, never thrown.
  async function carry_tags(changes: Change[]): Promise<string | null> {
    if (changes.length === 0) return null;
    try {
      state.tag_cache = tag_cache_from(await api.updateTags(changes));
      return null;
    } catch (failure) {
      return error_text(failure);
    }
  }

  async function backup_user_banks(): Promise<void> {
    const path = await asked(() => shell.save_dialog(backup_picker(state.backups_dir, stamp())));
    if (path === null || path === "") return;
    await win.run_busy(
      BUSY_LABELS.backup,
      async () => {
        const read = await api.readPrograms("user");
        const stored = store_read(state.synth_table, state.tag_cache, read.patches);
        state.synth_table = stored.table;
        const plan = backup_plan(read.complete, state.synth_table);
        if (plan.kind === "cancelled") {
          const tags_error = await carry_tags(stored.changes);
          state.ui_message =
            tags_error === null ? message(plan.text) : error_message(`${plan.text} ${tags_error}`);
          return;
        }
        await api.saveSyx(plan.ids, path);
        state.ui_message = backup_saved_message(path, await carry_tags(stored.changes));
      },
      true,
    );
  }

  return {
    pick_and_open_list,
    start_new_list,
    add_file_to_list,
    save_list: () => save(false),
    save_list_as: () => save(true),
    backup_user_banks,
    open_recent,
    open_list,
    save_selected,
    save_separate_files,
  };
}
