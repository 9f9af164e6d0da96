// The bank sheet: the dialog's choices and problem, and the whole record with its file name,
// built before the save picker opens.

import { ALL_BANKS, bank_slots, USER_BANKS } from "../helpers";
import type { FileFilter } from "../shell";
import { is_favourite, list_label, tags_of, type TagCache } from "../tags";
import type { PatchSummary, Sheet, SheetRow } from "../types";
import { file_name, type Platform } from "./file_list";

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
