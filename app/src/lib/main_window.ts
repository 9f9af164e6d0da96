// The main window's shared state and everything that drives it: start-up, the native events,
// the menu, the connection and its port watch, busy operations and their messages, Undo,
// reading, and the close guard. Kept out of the components so it runs without a page.

import type { Api } from "./api";
import type { Unlisten } from "./bridge";
import type { RenameDialogState } from "./files/names";
import { error_text, is_user_slot } from "./helpers";
import { audition_message } from "./plans/audition";
import type { LayerBRequest } from "./plans/init_layer_b";
import type { RenumberRequest } from "./plans/renumber";
import type { RearrangeRequest } from "./plans/rearrange";
import type { WriteDialogRequest } from "./plans/write_plan";
import {
  connection_text,
  instrument_may_be_gone,
  is_prophet_port,
  LOST_TEXT,
  model_label,
  pick_ports,
  ports_still_listed,
  type ConnectedPorts,
} from "./ports";
import {
  forget_rows,
  read_bank_text,
  read_user_banks_text,
  reread_text,
  store_read,
  store_rows,
  type ReadOutcome,
} from "./reading";
import type { Shell } from "./shell";
import {
  error_message,
  failure_message,
  holds_restore_point,
  interrupted_message,
  message,
  part_way_message,
  PartWayFailure,
  restored_text,
  SAVED_IN,
  undoable,
  with_connection_note,
  WRITE_LABELS,
  writing,
  type UiMessage,
} from "./status";
import {
  is_favourite,
  known_tags,
  list_by_fingerprint,
  list_by_location,
  list_label,
  synth_by_fingerprint,
  tag_cache_from,
  tags_of,
  type TagCache,
} from "./tags";
import { theme_rules, theme_usable } from "./theme_rules";
import type {
  Audition,
  EventName,
  EventPayloads,
  PatchSummary,
  PortList,
  Progress,
  Rearrange,
  Settings,
  ThemeEntry,
  WriteResult,
} from "./types";

export { progress_count } from "./status";

export type DialogKey =
  | "about"
  | "disclaimer"
  | "licences"
  | "appearance"
  | "preferences"
  | "restore"
  | "bankSheet";

export interface AppearanceState {
  theme: string;
  font: string;
  favourites: string[];
}

export interface MainState {
  port_list: PortList;
  chosen_input: number;
  chosen_output: number;
  connected: boolean;
  os_version: string;
  connected_ports: ConnectedPorts | null;
  auto_connect: boolean;
  port_snapshot: string;
  tag_cache: TagCache;
  synth_table: ReadonlyMap<string, PatchSummary>;
  bank_tab: string;
  synth_selection: string[];
  file_path: string | null;
  file_list: PatchSummary[];
  file_selection: string[];
  file_shown_keys: string[];
  list_dirty: boolean;
  // Bumped by every change of the file list: a save marks the list clean only if it is unchanged since.
  list_revision: number;
  // Messages of the file at file_path that the list could not hold, and its bytes outside any
  // message (a Save would lose them).
  file_skipped: number;
  file_stray: number;
  busy_label: string | null;
  busy_cancellable: boolean;
  busy_progress: Progress | null;
  ui_message: UiMessage | null;
  backups_dir: string;
  active_pane: "synth" | "file";
  synth_search: string;
  file_search: string;
  synth_favourites_only: boolean;
  file_favourites_only: boolean;
  compare_on: boolean;
  split_ratio: number;
  splitter_dragging: boolean;
  rearrange_mode: Rearrange;
  appearance_state: AppearanceState;
  // The theme files as `file_themes` last answered; shared with the Appearance dialog.
  file_themes_store: ThemeEntry[];
  audition_state: Audition;
  last_zoom: number;
  app_version: string;
  disclaimer_pending: boolean;
  dialog_key: DialogKey | null;
  write_dialog: WriteDialogRequest | null;
  rename_dialog: RenameDialogState | null;
  // The slot labels of the open Initialize dialog.
  initialize_dialog: string[] | null;
  layer_b_dialog: LayerBRequest | null;
  rearrange_dialog: RearrangeRequest | null;
  // The patches whose tags the Tags dialog edits.
  tags_dialog: PatchSummary[] | null;
  renumber_dialog: RenumberRequest | null;
  context_menu: unknown;
  // A close request waits for the running write to end.
  close_pending: boolean;
  // The native event that arrived last, for observers of the page.
  last_event: string;
}

export function initial_state(): MainState {
  return {
    port_list: { inputs: [], outputs: [] },
    chosen_input: -1,
    chosen_output: -1,
    connected: false,
    os_version: "",
    connected_ports: null,
    auto_connect: true,
    port_snapshot: "",
    tag_cache: new Map(),
    synth_table: new Map(),
    bank_tab: "U1",
    synth_selection: [],
    file_path: null,
    file_list: [],
    file_selection: [],
    file_shown_keys: [],
    list_dirty: false,
    list_revision: 0,
    file_skipped: 0,
    file_stray: 0,
    busy_label: null,
    busy_cancellable: false,
    busy_progress: null,
    ui_message: null,
    backups_dir: "",
    active_pane: "synth",
    synth_search: "",
    file_search: "",
    synth_favourites_only: false,
    file_favourites_only: false,
    compare_on: false,
    split_ratio: 0.5,
    splitter_dragging: false,
    rearrange_mode: "swap",
    appearance_state: { theme: "system", font: "fira", favourites: [] },
    file_themes_store: [],
    audition_state: { play_note: true, note: 60, length_ms: 1000, channel: 0, on_move: false },
    last_zoom: 1,
    app_version: "",
    disclaimer_pending: false,
    dialog_key: null,
    write_dialog: null,
    rename_dialog: null,
    initialize_dialog: null,
    layer_b_dialog: null,
    rearrange_dialog: null,
    tags_dialog: null,
    renumber_dialog: null,
    context_menu: null,
    close_pending: false,
    last_event: "",
  };
}

export const EVENT_NAMES: readonly EventName[] = [
  "progress",
  "menu",
  "app-error",
  "settings",
  "open-recent",
  "themes-changed",
];

export const PORT_WATCH_MS = 2000;
export const AUTO_CONNECT_WAIT_MS = 1500;
export const THEMES_SETTLE_MS = 150;

interface KeyLike {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
}

interface WheelLike {
  ctrlKey: boolean;
  deltaY: number;
}

// Ctrl with "+"/"=", "-" or "0" (never with Alt) zooms in, out or back to 100 %.
export function zoom_key_direction(event: KeyLike): 1 | -1 | 0 | null {
  if (!event.ctrlKey || event.altKey) return null;
  switch (event.key) {
    case "+":
    case "=":
      return 1;
    case "-":
      return -1;
    case "0":
      return 0;
    default:
      return null;
  }
}

// Ctrl+wheel: up (negative delta) zooms in, anything else out; no Ctrl, no zoom.
export function wheel_zoom_direction(event: WheelLike): 1 | -1 | null {
  if (!event.ctrlKey) return null;
  return event.deltaY < 0 ? 1 : -1;
}

export function zoom_text(zoom: number): string {
  return `Zoom ${Math.round(zoom * 100)}%`;
}

export const BACKUP_NEEDS_CONNECTION = "Connect to the Prophet 12 before backing up.";

const MENU_DIALOGS: Record<string, DialogKey> = {
  about: "about",
  disclaimer: "disclaimer",
  licences: "licences",
  appearance: "appearance",
  preferences: "preferences",
  restore_points: "restore",
};

// The list actions of the File pane; each menu id below is routed to one of them.
export interface FileActions {
  pick_and_open_list(): void;
  start_new_list(): void;
  add_file_to_list(): void;
  save_list(): void;
  save_list_as(): void;
  backup_user_banks(): void;
  open_recent(path: string): void;
  // For the Restore points dialog's "Open in File pane", which asks first itself.
  open_list(path: string, from_recent: boolean): Promise<void>;
  save_selected(patches: PatchSummary[]): void;
  save_separate_files(patches: PatchSummary[]): void;
}

const MENU_FILE_ACTIONS: Record<string, "pick_and_open_list" | "start_new_list" | "add_file_to_list" | "save_list" | "save_list_as"> = {
  open: "pick_and_open_list",
  new_list: "start_new_list",
  add_file: "add_file_to_list",
  save: "save_list",
  save_as: "save_list_as",
};

export interface Timers {
  set_interval(fn: () => void, ms: number): unknown;
  clear_interval(handle: unknown): void;
  set_timeout(fn: () => void, ms: number): unknown;
  clear_timeout(handle: unknown): void;
}

const real_timers: Timers = {
  set_interval: (fn, ms) => setInterval(fn, ms),
  clear_interval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
  set_timeout: (fn, ms) => setTimeout(fn, ms),
  clear_timeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// The document as the window changes it: the theme and font attributes and the rules of the
// theme files.
export interface PageLook {
  set_root_attribute(name: string, value: string): void;
  set_theme_rules(css: string): void;
}

export interface MainDeps {
  api: Api;
  shell: Pick<Shell, "app_version" | "guard_close" | "destroy_window" | "ask">;
  listen<N extends EventName>(
    name: N,
    handler: (payload: EventPayloads[N]) => void,
  ): Promise<Unlisten>;
  listen_progress(handler: (progress: Progress) => void): Promise<Unlisten>;
  // The window: key and wheel listeners go here.
  target: EventTarget;
  look: PageLook;
  timers?: Timers;
  warn?: (text: string) => void;
}

export type MainWindow = ReturnType<typeof create_main_window>;

function is_text_field(target: EventTarget | null): boolean {
  const tag = (target as { tagName?: unknown } | null)?.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT";
}

export function create_main_window(deps: MainDeps, state: MainState) {
  const { api, shell } = deps;
  const timers = deps.timers ?? real_timers;
  let stopped = false;
  const subscriptions: Promise<Unlisten>[] = [];
  let watch: unknown = null;
  let themes_timer: unknown = null;
  const waits = new Set<unknown>();
  let file_actions: Partial<FileActions> = {};
  let pane_keys: ((event: KeyboardEvent) => boolean) | null = null;
  // Told whether the operation ended well.
  let busy_waiters: ((ok: boolean) => void)[] = [];
  let closing = false;
  // Set once a settings event was mirrored: the start-up record is older than it.
  let settings_event_seen = false;
  let startup_settings: Settings | null = null;
  // The native side found the connection gone while an operation was starting: the next idle
  // pass reports it.
  let loss_seen = false;
  // A check of the connection, or the loss it found, is under way; the passes meanwhile wait.
  let checking = false;
  // The failure of a restore that wrote nothing because the instrument fell silent or the MIDI
  // link failed, and its restore point; until the instrument is found answering.
  // `unread`: the slots the write it undid may have changed.
  let restore_in_doubt: { text: string; path: string; unread: readonly string[] } | null = null;
  // The restore point of the last write that failed part-way, and the slots it may have changed.
  let part_way: { path: string; slots: readonly string[] } | null = null;

  const alive = () => !stopped;

  // Splits sent and not yet answered.
  let split_sends = 0;

  function send_split(ratio: number): void {
    state.split_ratio = ratio;
    split_sends += 1;
    api
      .setSplit(ratio)
      .catch(() => {})
      .finally(() => {
        split_sends -= 1;
      });
  }

  // ---- messages

  const show_message = (text: string) => {
    state.ui_message = message(text);
  };
  const show_undoable = (text: string, path: string) => {
    state.ui_message = undoable(text, path);
  };
  const show_error = (failure: unknown) => {
    if (alive()) state.ui_message = error_message(error_text(failure));
  };

  // ---- busy operations

  async function run_busy(label: string, body: () => Promise<void>, cancellable = false): Promise<void> {
    if (state.busy_label !== null) return;
    state.busy_label = label;
    state.busy_cancellable = cancellable;
    state.busy_progress = null;
    state.ui_message = null;
    restore_in_doubt = null;
    let ok = true;
    try {
      await body();
    } catch (failure) {
      ok = false;
      if (failure instanceof PartWayFailure) {
        // What those slots hold now is not known: they show as not read until read again.
        state.synth_table = forget_rows(state.synth_table, failure.slots);
        state.ui_message = part_way_message(label, failure);
        const path = state.ui_message.undo;
        if (path !== undefined) part_way = { path, slots: failure.slots };
      } else {
        state.ui_message = failure_message(label, error_text(failure));
      }
    } finally {
      state.busy_label = null;
      state.busy_cancellable = false;
      state.busy_progress = null;
      const waiting = busy_waiters;
      busy_waiters = [];
      for (const resume of waiting) resume(ok);
    }
  }

  // Whether the running operation ended well; true when none runs.
  const busy_ended = () =>
    state.busy_label === null
      ? Promise.resolve(true)
      : new Promise<boolean>((resolve) => busy_waiters.push(resolve));

  function cancel(): void {
    api.cancel().catch(() => {});
  }

  // The User slots a restore point holds, from the listing; none when it cannot be listed.
  async function point_slots(path: string): Promise<string[]> {
    try {
      const point = (await api.listRestorePoints()).find((p) => p.path === path);
      return (point?.slots ?? []).map((slot) => slot.location).filter(is_user_slot);
    } catch {
      return [];
    }
  }

  // `slots`: the slots of the restore point, when the caller knows them. `unread`: the slots an
  // undone write may have changed, which stay in doubt while nothing is restored.
  function restore_from(path: string, label: string, slots?: readonly string[], unread: readonly string[] = []): Promise<void> {
    state.dialog_key = null;
    let unwritten: string | null = null;
    return run_busy("Restoring", async () => {
      let result: WriteResult;
      try {
        result = await writing(
          async () => slots?.filter(is_user_slot) ?? (await point_slots(path)),
          () => api.restore(path),
        );
      } catch (failure) {
        if (!(failure instanceof PartWayFailure)) unwritten = error_text(failure);
        throw failure;
      }
      state.synth_table = store_rows(state.synth_table, result.written);
      show_undoable(restored_text(label, result.written.length), result.backupPath);
    }).then(() => {
      // Nothing was written, so this restore point still holds the previous contents: should
      // the instrument turn out to be gone, it is offered again for when it is back.
      if (unwritten !== null && instrument_may_be_gone(unwritten)) restore_in_doubt = { text: unwritten, path, unread };
    });
  }

  function undo_last(): Promise<void> {
    const undo = state.ui_message?.undo;
    if (!undo || !state.connected || state.busy_label !== null) return Promise.resolve();
    return restore_from(undo, "Undone", undefined, part_way?.path === undo ? part_way.slots : []);
  }

  // ---- reading

  async function read_into_table(selection: string): Promise<ReadOutcome> {
    const result = await api.readPrograms(selection);
    const stored = store_read(state.synth_table, state.tag_cache, result.patches);
    state.synth_table = stored.table;
    if (stored.changes.length > 0) {
      state.tag_cache = tag_cache_from(await api.updateTags(stored.changes));
    }
    return { complete: result.complete, changed: stored.changed, kept: stored.kept };
  }

  function read_bank(): Promise<void> {
    const bank = state.bank_tab;
    return run_busy(
      `Reading ${bank}`,
      async () => show_message(read_bank_text(bank, await read_into_table(bank))),
      true,
    );
  }

  function read_user_banks(): Promise<void> {
    return run_busy(
      "Reading all User banks",
      async () => show_message(read_user_banks_text(await read_into_table("user"))),
      true,
    );
  }

  function reread_slots(rows: readonly PatchSummary[]): Promise<void> {
    const labels = rows.flatMap((row) => (row.location === null ? [] : [row.location]));
    if (!state.connected || labels.length === 0) return Promise.resolve();
    return run_busy(
      "Re-reading",
      async () => show_message(reread_text(labels, await read_into_table(labels.join(",")))),
      true,
    );
  }

  // ---- audition

  function audition_patch(patch: PatchSummary | null | undefined): Promise<void> {
    if (!patch) return Promise.resolve();
    return run_busy("Auditioning", async () => {
      await api.audition(patch.id);
      show_message(audition_message(patch.name, state.audition_state));
    });
  }

  // ---- connection and port watch

  function pick(list: PortList): void {
    const chosen = pick_ports(
      state.port_list,
      { input: state.chosen_input, output: state.chosen_output },
      list,
    );
    state.port_list = list;
    state.chosen_input = chosen.input;
    state.chosen_output = chosen.output;
  }

  async function rescan_ports(): Promise<void> {
    const list = await api.listPorts();
    state.port_snapshot = JSON.stringify(list);
    pick(list);
  }

  function connect_ports(automatic: boolean): Promise<void> {
    // A message that names where the old sounds are stays through the connect.
    const before = holds_restore_point(state.ui_message) ? state.ui_message : null;
    // One that came while connecting counts as well.
    const held = () => before ?? (holds_restore_point(state.ui_message) ? state.ui_message : null);
    return run_busy("Connecting", async () => {
      const input = state.chosen_input;
      const output = state.chosen_output;
      state.connected = false;
      let version: string;
      try {
        version = await api.connect(input, output);
      } catch (failure) {
        const kept = held();
        if (kept === null) throw failure;
        state.ui_message = with_connection_note(kept, error_text(failure));
        return;
      }
      state.os_version = version;
      state.connected = true;
      loss_seen = false;
      state.auto_connect = true;
      state.connected_ports = {
        input: state.port_list.inputs[input] ?? "",
        output: state.port_list.outputs[output] ?? "",
      };
      const kept = held();
      if (kept !== null) state.ui_message = with_connection_note(kept, null);
      else show_message(automatic ? "The Prophet 12 is back; connected again." : "Connected to the Prophet 12.");
    });
  }

  async function disconnect_ports(): Promise<void> {
    try {
      await api.disconnect();
    } catch (failure) {
      show_error(failure);
      return;
    }
    state.connected = false;
    state.connected_ports = null;
    state.auto_connect = false;
    show_message("Disconnected.");
  }

  // Everything that must hold for the watch to connect by itself.
  const may_auto_connect = () =>
    !state.connected &&
    state.auto_connect &&
    state.busy_label === null &&
    !state.disclaimer_pending &&
    is_prophet_port(state.port_list.inputs[state.chosen_input]) &&
    is_prophet_port(state.port_list.outputs[state.chosen_output]);

  const wait = (ms: number) =>
    new Promise<void>((resolve) => {
      const handle = timers.set_timeout(() => {
        waits.delete(handle);
        resolve();
      }, ms);
      waits.add(handle);
    });

  // Whether the native side still has a connection that answers; it checks one left in doubt.
  async function link_answers(): Promise<boolean> {
    try {
      return await api.checkConnection();
    } catch {
      return true;
    }
  }

  // The instrument is gone: the connection is closed, the watch connects again when it is back,
  // and the lost text is added to a message that names a restore point, or replaces the message.
  async function lose_connection(list: PortList | null): Promise<void> {
    loss_seen = false;
    let listed = list;
    if (listed === null) {
      try {
        listed = await api.listPorts();
      } catch {
        listed = null;
      }
    }
    try {
      await api.disconnect();
    } catch {
      // The ports are gone either way; the native side has closed what it could.
    }
    state.connected = false;
    state.connected_ports = null;
    if (listed !== null) {
      state.port_snapshot = JSON.stringify(listed);
      pick(listed);
    }
    let shown = state.ui_message;
    if (shown !== null && restore_in_doubt !== null && shown.text === restore_in_doubt.text) {
      shown = part_way_message("Restoring", new PartWayFailure(`${shown.text}${SAVED_IN}${restore_in_doubt.path}`, restore_in_doubt.unread));
    }
    restore_in_doubt = null;
    state.ui_message = holds_restore_point(shown) ? with_connection_note(shown, LOST_TEXT) : error_message(LOST_TEXT);
  }

  // The check of an open connection that starts every pass; answers whether the pass ends here.
  // Only the native side knows whether silence or a MIDI error, in a failure or inside an
  // operation that went well, left the connection in doubt: it answers at once when not, else
  // opens the ports again and asks who is there.
  async function check_link(): Promise<boolean> {
    if (!loss_seen) {
      const answers = await link_answers();
      if (!alive()) return true;
      if (answers) {
        restore_in_doubt = null;
        return false;
      }
      // Having answered false, the native side holds no connection.
      if (!state.connected) return true;
      if (state.busy_label !== null) {
        loss_seen = true;
        return true;
      }
    }
    await lose_connection(null);
    return true;
  }

  async function poll_ports(): Promise<void> {
    if (state.busy_label !== null || state.disclaimer_pending) return;
    if (state.connected) {
      if (checking) return;
      checking = true;
      let ended: boolean;
      try {
        ended = await check_link();
      } finally {
        checking = false;
      }
      if (ended || !alive()) return;
    }
    let list: PortList;
    try {
      list = await api.listPorts();
    } catch {
      return;
    }
    if (!alive()) return;
    const text = JSON.stringify(list);
    if (text === state.port_snapshot) return;
    state.port_snapshot = text;
    if (state.busy_label !== null) return;
    if (state.connected && state.connected_ports) {
      if (ports_still_listed(state.connected_ports, list)) {
        pick(list);
        return;
      }
      await lose_connection(list);
      return;
    }
    pick(list);
    if (!may_auto_connect()) return;
    await wait(AUTO_CONNECT_WAIT_MS);
    // A port chosen by hand, a connection, an operation or the disclaimer may have come meanwhile.
    if (alive() && may_auto_connect()) await connect_ports(true);
  }

  async function start_connect(): Promise<void> {
    try {
      await rescan_ports();
    } catch (failure) {
      if (!alive()) return;
      // Such as the note of a write that never ended, which only a restore point undoes.
      const shown = state.ui_message;
      state.ui_message = holds_restore_point(shown)
        ? with_connection_note(shown, error_text(failure))
        : error_message(error_text(failure));
      return;
    }
    if (state.chosen_input >= 0 && state.chosen_output >= 0) await connect_ports(false);
  }

  async function accept_and_connect(): Promise<void> {
    try {
      await api.acceptDisclaimer();
    } catch {
      return;
    }
    state.disclaimer_pending = false;
    await start_connect();
  }

  function quit(): void {
    api.quit().catch(show_error);
  }

  // ---- settings and themes

  function apply_theme(): void {
    const theme = state.appearance_state.theme;
    deps.look.set_root_attribute("data-theme", theme_usable(theme, state.file_themes_store) ? theme : "system");
  }

  async function refresh_file_themes(): Promise<void> {
    let themes: ThemeEntry[];
    try {
      themes = await api.fileThemes();
    } catch (failure) {
      (deps.warn ?? console.warn)(`The theme files could not be listed: ${error_text(failure)}`);
      themes = [];
    }
    if (!alive()) return;
    state.file_themes_store = themes;
    deps.look.set_theme_rules(theme_rules(themes));
  }

  function mirror_settings(settings: Settings): void {
    state.appearance_state = {
      theme: settings.theme,
      font: settings.font,
      favourites: [...settings.theme_favourites],
    };
    state.audition_state = { ...settings.audition };
    state.rearrange_mode = settings.rearrange;
    // While a drag or a sent split is under way, the record may still carry an older split: the
    // one on screen is newer.
    if (!state.splitter_dragging && split_sends === 0) state.split_ratio = settings.split;
    deps.look.set_root_attribute("data-font", settings.font);
    apply_theme();
    if (settings.zoom !== state.last_zoom) show_message(zoom_text(settings.zoom));
    state.last_zoom = settings.zoom;
  }

  function on_settings_event(settings: Settings): void {
    if (!settings_event_seen) {
      settings_event_seen = true;
      // Before the start-up record is applied the zoom is not known yet: the first record
      // seen sets it without a message.
      state.last_zoom = (startup_settings ?? settings).zoom;
    }
    mirror_settings(settings);
  }

  function on_themes_changed(): void {
    if (themes_timer !== null) timers.clear_timeout(themes_timer);
    themes_timer = timers.set_timeout(() => {
      themes_timer = null;
      refresh_file_themes().then(() => {
        if (alive()) apply_theme();
      });
    }, THEMES_SETTLE_MS);
  }

  // ---- menu

  // The file actions wait while an operation runs or a confirming dialog is open.
  const file_actions_blocked = () =>
    state.busy_label !== null ||
    state.write_dialog !== null ||
    state.rename_dialog !== null ||
    state.initialize_dialog !== null ||
    state.layer_b_dialog !== null;

  function handle_menu(id: string): void {
    if (state.disclaimer_pending) return;
    const dialog = MENU_DIALOGS[id];
    if (dialog) {
      state.dialog_key = dialog;
      return;
    }
    if (file_actions_blocked()) return;
    if (id === "bank_sheet") {
      state.dialog_key = "bankSheet";
    } else if (id === "backup") {
      if (!state.connected) state.ui_message = error_message(BACKUP_NEEDS_CONNECTION);
      else file_actions.backup_user_banks?.();
    } else if (id in MENU_FILE_ACTIONS) {
      file_actions[MENU_FILE_ACTIONS[id]]?.();
    }
  }

  // ---- keys and wheel

  const zoom = (direction: 1 | -1 | 0) => {
    api.zoom(direction).catch(show_error);
  };

  const any_dialog_open = () =>
    state.disclaimer_pending ||
    state.dialog_key !== null ||
    state.write_dialog !== null ||
    state.rename_dialog !== null ||
    state.initialize_dialog !== null ||
    state.layer_b_dialog !== null ||
    state.rearrange_dialog !== null ||
    state.tags_dialog !== null ||
    state.renumber_dialog !== null ||
    state.context_menu !== null;

  function handle_keydown(event: KeyboardEvent): void {
    const direction = zoom_key_direction(event);
    if (direction !== null) {
      event.preventDefault();
      zoom(direction);
      return;
    }
    if (any_dialog_open()) return;
    // The panes take their own keys first; they leave Ctrl+Z and text fields to what follows.
    if (pane_keys?.(event)) {
      event.preventDefault();
      return;
    }
    if (is_text_field(event.target)) return;
    if (event.ctrlKey && !event.altKey && (event.key === "z" || event.key === "Z")) {
      event.preventDefault();
      void undo_last();
    }
  }

  const on_key = (event: Event) => handle_keydown(event as KeyboardEvent);

  // The view zooms on Ctrl+wheel by itself unless the page cancels it; the listener
  // must not be passive, or preventDefault is ignored and every notch zooms twice.
  const on_wheel = (event: Event) => {
    const direction = wheel_zoom_direction(event as WheelEvent);
    if (direction === null) return;
    event.preventDefault();
    zoom(direction);
  };

  // ---- closing

  async function confirm_discard(): Promise<boolean> {
    if (!state.list_dirty) return true;
    return shell.ask("The list in the File pane has changes that aren't saved. Discard them?", {
      title: "Unsaved changes",
      kind: "warning",
      okLabel: "Discard",
      cancelLabel: "Keep them",
    });
  }

  async function on_close_requested(): Promise<void> {
    if (closing) return;
    closing = true;
    try {
      // Stopping half-way through a write would leave slots half written; a read may stop.
      if (state.busy_label !== null && WRITE_LABELS.has(state.busy_label)) {
        state.close_pending = true;
        const ok = await busy_ended();
        state.close_pending = false;
        // The failure, its restore point and Undo must not go with the window.
        if (!ok) return;
      }
      if (!(await confirm_discard())) return;
      await shell.destroy_window();
    } catch (failure) {
      show_error(failure);
    } finally {
      closing = false;
    }
  }

  // ---- start and stop

  function on<N extends EventName>(name: N, handler: (payload: EventPayloads[N]) => void): void {
    const subscription = deps.listen(name, (payload) => {
      if (!alive()) return;
      state.last_event = name;
      handler(payload);
    });
    subscription.catch(show_error);
    subscriptions.push(subscription);
  }

  function start(): void {
    shell
      .app_version()
      .then((version) => {
        if (alive()) state.app_version = version;
      })
      .catch(show_error);

    api
      .getTags()
      .then((map) => {
        if (alive()) state.tag_cache = tag_cache_from(map);
      })
      .catch(show_error);

    const progress = deps.listen_progress((payload) => {
      if (!alive()) return;
      state.last_event = "progress";
      state.busy_progress = payload;
    });
    progress.catch(show_error);
    subscriptions.push(progress);

    on("menu", handle_menu);
    deps.target.addEventListener("wheel", on_wheel, { passive: false });
    deps.target.addEventListener("keydown", on_key);
    on("app-error", (text) => {
      state.ui_message = error_message(text);
    });
    on("settings", on_settings_event);
    // An "Open recent" entry is a menu item like Open, and waits alike.
    on("open-recent", (path) => {
      if (!state.disclaimer_pending && !file_actions_blocked()) file_actions.open_recent?.(path);
    });
    on("themes-changed", on_themes_changed);

    watch = timers.set_interval(() => void poll_ports(), PORT_WATCH_MS);

    const settings = api.getSettings().then((record) => {
      startup_settings = record;
      return record;
    });
    Promise.all([settings, refresh_file_themes()])
      .then(([record]) => {
        if (!alive()) return;
        if (settings_event_seen) {
          // A settings event came first and is the newer record; only the file themes
          // it may name are known now.
          apply_theme();
          return;
        }
        state.last_zoom = record.zoom;
        mirror_settings(record);
      })
      .catch(show_error);

    api
      .backupDir()
      .then((dir) => {
        if (alive()) state.backups_dir = dir;
      })
      .catch(show_error);

    const guard = shell.guard_close(() => void on_close_requested());
    guard.catch(show_error);
    subscriptions.push(guard);

    // Asked before the first connect starts, which keeps the message it leaves.
    api
      .interruptedWrite()
      .then((write) => {
        if (alive() && write) state.ui_message = interrupted_message(write);
      })
      .catch(show_error);

    api
      .disclaimerAccepted()
      .then((accepted) => {
        if (!alive()) return;
        if (accepted) void start_connect();
        else state.disclaimer_pending = true;
      })
      .catch(show_error);
  }

  function stop(): void {
    stopped = true;
    if (watch !== null) timers.clear_interval(watch);
    if (themes_timer !== null) timers.clear_timeout(themes_timer);
    for (const handle of waits) timers.clear_timeout(handle);
    waits.clear();
    deps.target.removeEventListener("wheel", on_wheel);
    deps.target.removeEventListener("keydown", on_key);
    for (const subscription of subscriptions) {
      subscription.then((unlisten) => unlisten()).catch(() => {});
    }
  }

  return {
    state,
    start,
    stop,
    handle_menu,
    handle_keydown,
    mirror_settings,
    accept_and_connect,
    quit,
    run_busy,
    show_message,
    show_undoable,
    show_error,
    send_split,
    restore_from,
    undo_last,
    open_restore_points() {
      if (!state.disclaimer_pending) state.dialog_key = "restore";
    },
    cancel,
    read_into_table,
    read_bank,
    read_user_banks,
    reread_slots,
    audition_patch,
    rescan_ports,
    connect_ports,
    disconnect_ports,
    poll_ports,
    start_connect,
    confirm_discard,
    refresh_file_themes,
    apply_theme,
    set_file_actions(actions: Partial<FileActions>) {
      file_actions = actions;
    },
    file_actions: (): Partial<FileActions> => file_actions,
    // The panes' keys: answers whether it took the key.
    set_pane_keys(handler: ((event: KeyboardEvent) => boolean) | null) {
      pane_keys = handler;
    },
    // Derived values.
    tags_of: (patch: PatchSummary | null | undefined) => tags_of(state.tag_cache, patch),
    is_favourite: (patch: PatchSummary | null | undefined) => is_favourite(state.tag_cache, patch),
    known_tags: () => known_tags(state.tag_cache),
    list_label,
    all_slots_read: () => state.synth_table.size === 792,
    synth_by_fingerprint: () => synth_by_fingerprint(state.synth_table),
    list_by_fingerprint: () => list_by_fingerprint(state.file_list),
    list_by_location: () => list_by_location(state.file_list),
    model_label: () => model_label(state.connected_ports),
    connection_text: () => connection_text(state.connected, state.connected_ports, state.os_version),
  };
}
