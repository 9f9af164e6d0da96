// The bank sheet: the dialog's choices and problem, and the whole record with its file name,
// built before the save picker opens.

import { ALL_BANKS, bank_slots, error_text, USER_BANKS } from "../helpers";
import type { Api } from "../api";
import type { FileFilter, SaveOptions, Shell } from "../shell";
import { error_message, type UiMessage } from "../status";
import { is_favourite, list_label, tags_of, type TagCache } from "../tags";
import type { PatchSummary, Sheet, SheetRow } from "../types";
import { file_name, file_stamp, type Platform } from "./file_list";

export type SheetSource = "synth" | "file";
export type SheetFormat = "pdf" | "csv";

export interface SheetFile {
  name: string;
  count: number;
}

export interface SheetChoice {
  source: SheetSource;
  banks: string[];
  format: SheetFormat;
}

export type ReadCount = Readonly<Record<string, number>>;

export const fully_read = (read_count: ReadCount, bank: string) => (read_count[bank] ?? 0) === 99;

// Bank code to the number of its slots in the synth table.
export function read_counts(synth_table: ReadonlyMap<string, unknown>): Record<string, number> {
  const counts: Record<string, number> = {};
  for (const bank of ALL_BANKS) counts[bank] = bank_slots(bank).filter((label) => synth_table.has(label)).length;
  return counts;
}

export const NEW_LIST_NAME = "New list";

export function list_title(file_path: string | null, platform: Platform): string {
  return file_path === null ? NEW_LIST_NAME : file_name(file_path, platform);
}

export function sheet_file(
  file_list: readonly PatchSummary[],
  file_path: string | null,
  platform: Platform,
): SheetFile | null {
  return file_list.length === 0 ? null : { name: list_title(file_path, platform), count: file_list.length };
}

export function initial_choice(read_count: ReadCount, file: SheetFile | null): SheetChoice {
  const any_read = ALL_BANKS.some((bank) => fully_read(read_count, bank));
  return {
    source: any_read || file === null ? "synth" : "file",
    banks: USER_BANKS.filter((bank) => fully_read(read_count, bank)),
    format: "pdf",
  };
}

export function sheet_problem(choice: SheetChoice, read_count: ReadCount, file: SheetFile | null): string | null {
  if (choice.source === "file" && file === null) return "The File pane is empty.";
  if (choice.source === "synth") {
    if (!ALL_BANKS.some((bank) => fully_read(read_count, bank))) return "Read a bank from the Prophet 12 first.";
    if (choice.banks.length === 0) return "Choose at least one bank.";
  }
  return null;
}

// Ticking a bank that is not fully read, or any bank while the list is the source, does nothing.
export function toggle_bank(choice: SheetChoice, read_count: ReadCount, bank: string): SheetChoice {
  if (choice.source !== "synth" || !fully_read(read_count, bank)) return choice;
  const banks = choice.banks.includes(bank) ? choice.banks.filter((b) => b !== bank) : [...choice.banks, bank];
  return { ...choice, banks };
}

// The answer handed on, banks in bank order; null while there is a problem.
export function sheet_answer(choice: SheetChoice, read_count: ReadCount, file: SheetFile | null): SheetChoice | null {
  if (sheet_problem(choice, read_count, file) !== null) return null;
  return { ...choice, banks: ALL_BANKS.filter((bank) => choice.banks.includes(bank)) };
}

export function file_source_text(file: SheetFile | null): string {
  if (file === null) return "";
  return `: ${file.name}, ${file.count} ${file.count === 1 ? "patch" : "patches"}`;
}

export function bank_tooltip(bank: string, read: boolean): string {
  return read ? `The 99 programs of ${bank}` : `Read ${bank} first`;
}

// ---- building the record

export interface SheetInputs {
  synth_table: ReadonlyMap<string, PatchSummary>;
  tag_cache: TagCache;
  connected: boolean;
  model_label: string;
  os_version: string;
  file_list: readonly PatchSummary[];
  file_path: string | null;
  list_dirty: boolean;
  // The local date and time of the click on Export, and file_stamp of the same moment.
  date_text: string;
  stamp: string;
  platform: Platform;
}

export interface BuiltSheet {
  sheet: Sheet;
  default_name: string;
}

// The locale's medium date and short time.
export function sheet_date_text(now: Date, locale?: string): string {
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(now);
}

export function sheet_row(slot: string, patch: PatchSummary | undefined, cache: TagCache): SheetRow {
  return {
    slot,
    name: patch?.name ?? "",
    layerB: patch?.layerB ?? "",
    favourite: is_favourite(cache, patch),
    tags: [...tags_of(cache, patch)],
  };
}

export function build_sheet(choice: SheetChoice, s: SheetInputs): BuiltSheet {
  if (choice.source === "synth") {
    const banks = ALL_BANKS.filter((bank) => choice.banks.includes(bank));
    const who = s.connected ? `${s.model_label}, OS ${s.os_version}` : "Prophet 12";
    return {
      sheet: {
        title: "Prophet 12",
        note: `${who} · ${banks.join(", ")} · ${s.date_text}`,
        sections: banks.map((bank) => ({
          bank,
          rows: bank_slots(bank).map((label) => sheet_row(label, s.synth_table.get(label), s.tag_cache)),
        })),
      },
      default_name: `velmar-bank-sheet-${banks.length === ALL_BANKS.length ? "all" : banks.join("-")}-${s.stamp.slice(0, 8)}`,
    };
  }
  const title = list_title(s.file_path, s.platform);
  const n = s.file_list.length;
  const unsaved = s.list_dirty ? ", with changes not saved yet" : "";
  return {
    sheet: {
      title,
      note: `${n} ${n === 1 ? "patch" : "patches"}${unsaved} · ${s.date_text}`,
      sections: [
        {
          bank: "",
          rows: s.file_list.map((entry, i) => sheet_row(list_label(entry, i + 1), entry, s.tag_cache)),
        },
      ],
    },
    default_name: title.replace(/\.syx$/i, ""),
  };
}

export function sheet_filter(format: SheetFormat): FileFilter {
  return format === "pdf" ? { name: "PDF", extensions: ["pdf"] } : { name: "CSV", extensions: ["csv"] };
}

export function sheet_start_path(backups_dir: string, default_name: string, format: SheetFormat): string {
  return `${backups_dir}/${default_name}.${format}`;
}

// A name typed without the format's extension gets it; letter case of one that has it stays.
export function with_extension(path: string, format: SheetFormat): string {
  return path.toLowerCase().endsWith(`.${format}`) ? path : `${path}.${format}`;
}

export function sheet_picker(backups_dir: string, default_name: string, format: SheetFormat): SaveOptions {
  return { defaultPath: sheet_start_path(backups_dir, default_name, format), filters: [sheet_filter(format)] };
}

export const EXPORTING_LABEL = "Exporting";

export const sheet_saved_text = (path: string) => `Saved the bank sheet to ${path}`;

export const SHEET_TEXTS = {
  title: "Export bank sheet",
  width: "520px",
  patches: "Patches",
  synth: "Prophet 12 banks",
  file: "The list in the File pane",
  format: "Format",
  pdf: "PDF, to print",
  pdf_title: "A4 pages to print: one bank per page, with slot, name, Layer B and favourites",
  csv: "CSV, for a spreadsheet",
  csv_title: "For a spreadsheet: slot, name, Layer B, favourite and tags",
  cancel: "Cancel",
  cancel_title: "Close without exporting (Esc)",
  export: "Export…",
  export_title: "Choose where to save it (Enter)",
} as const;

// ---- the export itself

// What the export reads of the main window's state at the click on Export.
export interface SheetWindowState {
  dialog_key: unknown;
  synth_table: ReadonlyMap<string, PatchSummary>;
  tag_cache: TagCache;
  connected: boolean;
  os_version: string;
  file_list: readonly PatchSummary[];
  file_path: string | null;
  list_dirty: boolean;
  backups_dir: string;
}

export interface SheetDeps {
  state: SheetWindowState;
  model_label(): string;
  save_dialog(options: SaveOptions): Promise<string | null>;
  export_sheet(sheet: Sheet, path: string): Promise<unknown>;
  run_busy(label: string, body: () => Promise<void>): Promise<void>;
  show_message(text: string): void;
  show_error(text: string): void;
  platform: Platform;
  now?: () => Date;
  locale?: string;
}

// Closes the dialog, builds the whole record, asks where to save it and writes it as the one
// busy operation. The record is made before the picker opens, so it holds the tags and the
// date of the click.
export async function export_bank_sheet(choice: SheetChoice, deps: SheetDeps): Promise<void> {
  const { state } = deps;
  state.dialog_key = null;
  const now = (deps.now ?? (() => new Date()))();
  const built = build_sheet(choice, {
    synth_table: state.synth_table,
    tag_cache: state.tag_cache,
    connected: state.connected,
    model_label: deps.model_label(),
    os_version: state.os_version,
    file_list: state.file_list,
    file_path: state.file_path,
    list_dirty: state.list_dirty,
    date_text: sheet_date_text(now, deps.locale),
    stamp: file_stamp(now),
    platform: deps.platform,
  });
  let chosen: string | null;
  try {
    chosen = await deps.save_dialog(sheet_picker(state.backups_dir, built.default_name, choice.format));
  } catch (failure) {
    deps.show_error(error_text(failure));
    return;
  }
  if (chosen === null) return;
  const path = with_extension(chosen, choice.format);
  await deps.run_busy(EXPORTING_LABEL, async () => {
    await deps.export_sheet(built.sheet, path);
    deps.show_message(sheet_saved_text(path));
  });
}

// The export's deps from the main window, the command object and the shell.
export function window_sheet_deps(
  win: {
    state: SheetWindowState & { ui_message: UiMessage | null };
    model_label(): string;
    run_busy(label: string, body: () => Promise<void>): Promise<void>;
    show_message(text: string): void;
  },
  api: Pick<Api, "exportSheet">,
  shell: Pick<Shell, "save_dialog">,
  platform: Platform,
): SheetDeps {
  return {
    state: win.state,
    model_label: () => win.model_label(),
    save_dialog: (options) => shell.save_dialog(options),
    export_sheet: (sheet, path) => api.exportSheet(sheet, path),
    run_busy: (label, body) => win.run_busy(label, body),
    show_message: (text) => win.show_message(text),
    show_error: (text) => {
      win.state.ui_message = error_message(text);
    },
    platform,
  };
}
