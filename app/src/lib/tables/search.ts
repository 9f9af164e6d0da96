// Search, filters, Compare and duplicates, and the rows, counts and texts that follow from
// them. The lookup maps are built once per change of the slots or the list (make_tables) and
// only read per keystroke.

import { ALL_BANKS, bank_slots } from "../helpers";
import {
  is_favourite,
  list_by_fingerprint,
  list_by_location,
  list_label,
  synth_by_fingerprint,
  tags_of,
  type ListRef,
  type TagCache,
} from "../tags";
import type { PatchSummary } from "../types";
import type { Comparison, PatchRow } from "./patch_table";

export type Pane = "synth" | "file";
export type IsFilter = "dup" | "same" | "differs" | "missing";

export interface ParsedSearch {
  words: string[];
  tags: string[];
  is: IsFilter[];
}

const IS_FILTERS: readonly string[] = ["dup", "same", "differs", "missing"];

export function parse_search(text: string): ParsedSearch {
  const parsed: ParsedSearch = { words: [], tags: [], is: [] };
  for (const piece of text.toLowerCase().split(/\s+/)) {
    if (piece === "" || piece === "#") continue;
    if (piece.startsWith("#")) parsed.tags.push(piece.slice(1));
    else if (piece.startsWith("is:")) {
      const rest = piece.slice(3);
      if (IS_FILTERS.includes(rest)) parsed.is.push(rest as IsFilter);
    } else parsed.words.push(piece);
  }
  return parsed;
}

export function search_active(parsed: ParsedSearch, favourites_only: boolean): boolean {
  return favourites_only || parsed.words.length > 0 || parsed.tags.length > 0 || parsed.is.length > 0;
}

export const SLOTS_IN_ALL_BANKS = 792;

export interface Tables {
  synth_table: ReadonlyMap<string, PatchSummary>;
  file_list: readonly PatchSummary[];
  tag_cache: TagCache;
  // Labels in plain-text order, so F banks come before U banks.
  synth_by_fingerprint: Map<string, string[]>;
  list_by_fingerprint: Map<string, ListRef[]>;
  list_by_location: Map<string, PatchSummary>;
  // The Slot text of each list entry, by id.
  list_labels: Map<number, string>;
  // Each list entry by its row key (the id in decimal).
  list_by_key: Map<string, PatchSummary>;
  all_slots_read: boolean;
}

export function make_tables(
  synth_table: ReadonlyMap<string, PatchSummary>,
  file_list: readonly PatchSummary[],
  tag_cache: TagCache,
): Tables {
  const by_fingerprint = synth_by_fingerprint(synth_table);
  // Plain copies, once per change of the list: the UI hands in its reactive list, and every
  // field read through it on each keystroke cost more than the search itself at 5,000 entries.
  const list = file_list.map((entry) => ({ ...entry }));
  return {
    synth_table,
    file_list: list,
    tag_cache,
    synth_by_fingerprint: by_fingerprint,
    list_by_fingerprint: list_by_fingerprint(list),
    list_by_location: list_by_location(list),
    list_labels: new Map(list.map((entry, i) => [entry.id, list_label(entry, i + 1)])),
    list_by_key: new Map(list.map((entry) => [String(entry.id), entry])),
    all_slots_read: synth_table.size === SLOTS_IN_ALL_BANKS,
  };
}

export function short_list(labels: readonly string[]): string {
  if (labels.length <= 3) return labels.join(", ");
  return `${labels.slice(0, 3).join(", ")} and ${labels.length - 3} more`;
}

function slot_comparison(t: Tables, label: string): Comparison | null {
  const row = t.synth_table.get(label);
  if (!row || t.file_list.length === 0) return null;
  const in_file = (t.list_by_fingerprint.get(row.fingerprint) ?? []).map((r) => r.label);
  const at = t.list_by_location.get(label);
  if (at && at.fingerprint === row.fingerprint) {
    return at.name === row.name
      ? { kind: "same", text: "same" }
      : { kind: "renamed", text: `same sound, named “${at.name}” in the file` };
  }
  if (at) {
    return {
      kind: "differs",
      text: in_file.length > 0 ? `differs; in the file at ${short_list(in_file)}` : "differs from the file",
    };
  }
  if (in_file.length > 0) return { kind: "elsewhere", text: `in the file at ${short_list(in_file)}` };
  return { kind: "missing", text: "not in the file" };
}

function entry_comparison(t: Tables, entry: PatchSummary): Comparison {
  const at = entry.location === null ? undefined : t.synth_table.get(entry.location);
  const on_synth = (t.synth_by_fingerprint.get(entry.fingerprint) ?? []).filter((l) => l !== entry.location);
  if (at && at.fingerprint === entry.fingerprint) {
    return at.name === entry.name
      ? { kind: "same", text: "same" }
      : { kind: "renamed", text: `same sound, named “${at.name}” on the synth` };
  }
  if (at) {
    return {
      kind: "differs",
      text: on_synth.length > 0 ? `differs; on the synth at ${short_list(on_synth)}` : "differs from the synth",
    };
  }
  if (on_synth.length > 0) return { kind: "elsewhere", text: `on the synth at ${short_list(on_synth)}` };
  if (entry.location !== null && t.synth_table.size > 0) return { kind: "unknown", text: "slot not read" };
  return { kind: "missing", text: t.all_slots_read ? "not on the synth" : "not in the banks read" };
}

// A slot label compares a read slot with the File list; an entry compares it with the slots.
export function compare_kind(t: Tables, target: string): Comparison | null;
export function compare_kind(t: Tables, target: PatchSummary): Comparison;
export function compare_kind(t: Tables, target: string | PatchSummary): Comparison | null {
  return typeof target === "string" ? slot_comparison(t, target) : entry_comparison(t, target);
}

export function slot_duplicates(t: Tables, label: string): string[] {
  const row = t.synth_table.get(label);
  if (!row) return [];
  return (t.synth_by_fingerprint.get(row.fingerprint) ?? []).filter((l) => l !== label);
}

export function entry_duplicates(t: Tables, entry: PatchSummary): string[] {
  return (t.list_by_fingerprint.get(entry.fingerprint) ?? []).filter((r) => r.id !== entry.id).map((r) => r.label);
}

interface Candidate {
  patch: PatchSummary;
  location: string;
  favourite: boolean;
  tags: string[];
  duplicates: () => string[];
  comparison: () => Comparison | null;
}

function matches(c: Candidate, parsed: ParsedSearch, favourites_only: boolean): boolean {
  if (favourites_only && !c.favourite) return false;
  if (parsed.words.length > 0) {
    const haystack = `${c.patch.name} ${c.location}`.toLowerCase();
    if (!parsed.words.every((w) => haystack.includes(w))) return false;
  }
  if (parsed.tags.length > 0) {
    const tags = c.tags.map((tag) => tag.toLowerCase());
    if (!parsed.tags.every((prefix) => tags.some((tag) => tag.startsWith(prefix)))) return false;
  }
  for (const filter of parsed.is) {
    if (filter === "dup") {
      if (c.duplicates().length === 0) return false;
      continue;
    }
    const kind = c.comparison()?.kind;
    if (filter === "same" && kind !== "same" && kind !== "renamed") return false;
    if (filter === "differs" && kind !== "differs") return false;
    if (filter === "missing" && kind !== "missing") return false;
  }
  return true;
}

export interface PaneSearch {
  search: string;
  favourites_only: boolean;
  compare_on: boolean;
}

const BANK_LABELS = new Map(ALL_BANKS.map((bank) => [bank, bank_slots(bank)]));

function unread_row(label: string): PatchRow {
  return { key: label, location: label, name: "", layerB: "", id: null, tags: [], favourite: false, compare: null, duplicates: [] };
}

export function synth_rows(t: Tables, bank_tab: string, pane: PaneSearch): PatchRow[] {
  const parsed = parse_search(pane.search);
  const active = search_active(parsed, pane.favourites_only);
  const rows: PatchRow[] = [];
  const banks = active ? ALL_BANKS : [bank_tab];
  for (const bank of banks) {
    for (const label of BANK_LABELS.get(bank) ?? []) {
      const patch = t.synth_table.get(label);
      if (!patch) {
        if (!active) rows.push(unread_row(label));
        continue;
      }
      const tags = tags_of(t.tag_cache, patch);
      const favourite = is_favourite(t.tag_cache, patch);
      let comparison: Comparison | null | undefined;
      const compare = () => (comparison === undefined ? (comparison = slot_comparison(t, label)) : comparison);
      const duplicates = () => slot_duplicates(t, label);
      if (active && !matches({ patch, location: label, favourite, tags, duplicates, comparison: compare }, parsed, pane.favourites_only)) {
        continue;
      }
      rows.push({
        key: label,
        location: label,
        name: patch.name,
        layerB: patch.layerB,
        id: patch.id,
        tags,
        favourite,
        compare: pane.compare_on ? compare() : null,
        duplicates: duplicates(),
      });
    }
  }
  return rows;
}

export function file_rows(t: Tables, pane: PaneSearch): PatchRow[] {
  const parsed = parse_search(pane.search);
  const active = search_active(parsed, pane.favourites_only);
  const rows: PatchRow[] = [];
  for (const entry of t.file_list) {
    const location = t.list_labels.get(entry.id) ?? "";
    const tags = tags_of(t.tag_cache, entry);
    const favourite = is_favourite(t.tag_cache, entry);
    let comparison: Comparison | undefined;
    const compare = () => (comparison === undefined ? (comparison = entry_comparison(t, entry)) : comparison);
    const duplicates = () => entry_duplicates(t, entry);
    if (active && !matches({ patch: entry, location, favourite, tags, duplicates, comparison: compare }, parsed, pane.favourites_only)) {
      continue;
    }
    rows.push({
      key: String(entry.id),
      location,
      name: entry.name,
      layerB: entry.layerB,
      id: entry.id,
      tags,
      favourite,
      compare: pane.compare_on ? compare() : null,
      duplicates: duplicates(),
    });
  }
  return rows;
}

// What a pane's buttons, keys and menu act on. SynthPane keeps the selection's own order
// (a Ctrl+click adds at the end); FilePane takes the table's display order.
export function selected_patches(
  t: Tables,
  pane: Pane,
  selection: readonly string[],
  rows: readonly PatchRow[],
  file_shown_keys: readonly string[] = [],
): PatchSummary[] {
  if (selection.length === 0) return [];
  const shown = new Set(rows.filter((r) => r.id !== null).map((r) => r.key));
  if (pane === "synth") {
    return selection.filter((key) => shown.has(key)).map((key) => t.synth_table.get(key)!).filter(Boolean);
  }
  const chosen = new Set(selection);
  return file_shown_keys
    .filter((key) => chosen.has(key) && shown.has(key))
    .map((key) => t.list_by_key.get(key))
    .filter((entry): entry is PatchSummary => entry !== undefined);
}

export function read_count(t: Tables, bank: string): number {
  let n = 0;
  for (const label of BANK_LABELS.get(bank) ?? []) if (t.synth_table.has(label)) n++;
  return n;
}

// Counted from the SynthPane rows of an active search, which cover every bank.
export function match_count(rows: readonly PatchRow[], bank: string): number {
  const prefix = `${bank}:`;
  let n = 0;
  for (const row of rows) if (row.key.startsWith(prefix)) n++;
  return n;
}

export function compare_summary(t: Tables): string {
  let same = 0;
  let differ = 0;
  let elsewhere = 0;
  let missing = 0;
  let unknown = 0;
  for (const entry of t.file_list) {
    const kind = entry_comparison(t, entry).kind;
    if (kind === "same" || kind === "renamed") same++;
    else if (kind === "differs") differ++;
    else if (kind === "elsewhere") elsewhere++;
    else if (kind === "missing") missing++;
    else unknown++;
  }
  const parts: string[] = [];
  if (same > 0) parts.push(`${same} same`);
  if (differ > 0) parts.push(`${differ} differ`);
  if (elsewhere > 0) parts.push(`${elsewhere} elsewhere on the synth`);
  if (missing > 0) parts.push(t.all_slots_read ? `${missing} not on the synth` : `${missing} not in the banks read`);
  if (unknown > 0) parts.push(`${unknown} slot not read`);
  return parts.join(" · ");
}

// The text after the Compare toggle in FilePane's toolbar.
export function file_toolbar_text(t: Tables, compare_on: boolean): string {
  if (t.file_list.length === 0) return "";
  if (compare_on && t.synth_table.size > 0) return compare_summary(t);
  return `${t.file_list.length} patches`;
}

export function no_match_text(text: string, favourites_only: boolean): string {
  const typed = text.trim();
  if (typed === "") return "No favourites here yet. Click ☆ next to a patch, or press F, to mark one.";
  return favourites_only ? `No favourites match “${typed}”.` : `No patches match “${typed}”.`;
}

export function synth_empty_text(t: Tables, search: string, favourites_only: boolean): string {
  const read = t.synth_table.size;
  if (read === 0) return "Read a bank to search it.";
  const text = no_match_text(search, favourites_only);
  return read < SLOTS_IN_ALL_BANKS ? `${text} Only the ${read} patches read so far are searched.` : text;
}

export function file_empty_text(t: Tables, search: string, favourites_only: boolean): string {
  if (t.file_list.length === 0) {
    return "Open a .syx file, or drag patches here from the Prophet 12 pane to start a new list.";
  }
  return no_match_text(search, favourites_only);
}

// found: the number of rows shown while the pane's search is active, else null.
export function footer_count_text(found: number | null, selected: number): string {
  return found === null ? `${selected} selected` : `${found} found, ${selected} selected`;
}
