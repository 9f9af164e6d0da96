// The one place that names native commands. Each method sends exactly the keys the
// native reader expects; answers and failures pass through unchanged.

import { Bridge, default_bridge, type Unlisten } from "./bridge";
import type {
  AppearanceChoice,
  AppearanceOptions,
  Audition,
  Change,
  EventName,
  EventPayloads,
  LoadResult,
  NewLocation,
  PatchSummary,
  PortList,
  Progress,
  ReadResult,
  Rearrange,
  RenameRequest,
  RenameResult,
  RestorePoint,
  Settings,
  Sheet,
  TagMap,
  ThemeEntry,
  UnfinishedWrite,
  WriteRequest,
  WriteResult,
} from "./types";

export function create_api(bridge: () => Bridge) {
  const call = <T>(command: string, args: object = {}): Promise<T> =>
    bridge().call(command, args) as Promise<T>;

  return {
    listPorts: () => call<PortList>("list_ports"),
    connect: (input: number, output: number) => call<string>("connect", { input, output }),
    disconnect: () => call<null>("disconnect"),
    checkConnection: () => call<boolean>("check_connection"),
    ctrlHeld: () => call<boolean | null>("ctrl_held"),
    readPrograms: (selection: string) => call<ReadResult>("read_programs", { selection }),
    cancel: () => call<null>("cancel"),
    addSyx: (path: string) => call<LoadResult>("add_syx", { path }),
    closeFile: () => call<null>("close_file"),
    copyToFile: (ids: number[]) => call<PatchSummary[]>("copy_to_file", { ids }),
    removeFromFile: (ids: number[]) => call<null>("remove_from_file", { ids }),
    setFileLocations: (changes: NewLocation[]) =>
      call<PatchSummary[]>("set_file_locations", { changes }),
    openSyx: (path: string) => call<LoadResult>("open_syx", { path }),
    saveSyx: (ids: number[], path: string) => call<null>("save_syx", { ids, path }),
    saveSyxSplit: (ids: number[], dir: string) => call<null>("save_syx_split", { ids, dir }),
    audition: (id: number) => call<null>("audition", { id }),
    writePrograms: (writes: WriteRequest[]) => call<WriteResult>("write_programs", { writes }),
    cleanifyNames: (names: string[]) => call<string[]>("cleanify_names", { names }),
    renamePrograms: (renames: RenameRequest[]) =>
      call<RenameResult>("rename_programs", { renames }),
    hasInitTemplate: () => call<boolean>("has_init_template"),
    captureInitTemplate: () => call<string>("capture_init_template"),
    initPrograms: (locations: string[]) => call<WriteResult>("init_programs", { locations }),
    swapPrograms: (pairs: [string, string][]) => call<WriteResult>("swap_programs", { pairs }),
    movePrograms: (moves: [string, string][]) => call<WriteResult>("move_programs", { moves }),
    copyToLayerB: (id: number, target: string) =>
      call<WriteResult>("copy_to_layer_b", { id, target }),
    exportSheet: (sheet: Sheet, path: string) => call<null>("export_sheet", { sheet, path }),
    backupDir: () => call<string>("backup_dir"),
    listRestorePoints: () => call<RestorePoint[]>("list_restore_points"),
    restore: (path: string) => call<WriteResult>("restore", { path }),
    deleteRestorePoint: (path: string) => call<null>("delete_restore_point", { path }),
    interruptedWrite: () => call<UnfinishedWrite | null>("interrupted_write"),
    getSettings: () => call<Settings>("get_settings"),
    zoom: (direction: number) => call<null>("zoom", { direction }),
    appearanceOptions: () => call<AppearanceOptions>("appearance_options"),
    // The caller's object is the argument object: {theme} or {font}, never both filled in.
    setAppearance: (options: AppearanceChoice) => call<null>("set_appearance", options),
    setThemeFavourite: (id: string, favourite: boolean) =>
      call<null>("set_theme_favourite", { id, favourite }),
    fileThemes: () => call<ThemeEntry[]>("file_themes"),
    openThemesFolder: () => call<null>("open_themes_folder"),
    saveTheme: (name: string, dark: boolean, vars: Record<string, string>) =>
      call<[string, string]>("save_theme", { name, dark, vars }),
    setAudition: (audition: Audition) => call<null>("set_audition", { audition }),
    setSplit: (split: number) => call<null>("set_split", { split }),
    setRearrange: (rearrange: Rearrange) => call<null>("set_rearrange", { rearrange }),
    // The native reader requires `remove`, so it is always sent.
    recentFile: (path: string, remove = false) => call<null>("recent_file", { path, remove }),
    disclaimerAccepted: () => call<boolean>("disclaimer_accepted"),
    acceptDisclaimer: () => call<null>("accept_disclaimer"),
    quit: () => call<null>("quit"),
    getTags: () => call<TagMap>("get_tags"),
    updateTags: (changes: Change[]) => call<TagMap>("update_tags", { changes }),
  };
}

export type Api = ReturnType<typeof create_api>;

export function create_events(bridge: () => Bridge) {
  function listen<N extends EventName>(
    name: N,
    handler: (payload: EventPayloads[N]) => void,
  ): Promise<Unlisten> {
    return bridge().listen(name, handler as (payload: unknown) => void);
  }
  function listen_progress(handler: (progress: Progress) => void): Promise<Unlisten> {
    return listen("progress", handler);
  }
  return { listen, listen_progress };
}

export const api: Api = create_api(default_bridge);
export const { listen, listen_progress } = create_events(default_bridge);
