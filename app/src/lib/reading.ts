// Storing what a read answered, carrying tags over to changed slots, and the read messages.

import { carry_tags, type TagCache } from "./tags";
import type { Change, PatchSummary } from "./types";

export type SynthTable = ReadonlyMap<string, PatchSummary>;

export interface ReadOutcome {
  complete: boolean;
  changed: string[];
  kept: string[];
}

export interface StoredRead {
  table: Map<string, PatchSummary>;
  changes: Change[];
  changed: string[];
  kept: string[];
}

// The rows go in by location, replacing what was there; nothing is taken out.
export function store_read(table: SynthTable, cache: TagCache, patches: PatchSummary[]): StoredRead {
  const next = new Map(table);
  const changes: Change[] = [];
  const changed: string[] = [];
  const kept: string[] = [];
  for (const row of patches) {
    const label = row.location;
    if (label === null) continue;
    const old = next.get(label);
    if (old && (old.fingerprint !== row.fingerprint || old.name !== row.name)) changed.push(label);
    const change = carry_tags(cache, old, row);
    if (change) {
      changes.push(change);
      kept.push(label);
    }
    next.set(label, row);
  }
  return { table: next, changes, changed, kept };
}

// Rows answered by a write-type command, stored under their locations.
export function store_rows(table: SynthTable, rows: PatchSummary[]): Map<string, PatchSummary> {
  const next = new Map(table);
  for (const row of rows) if (row.location !== null) next.set(row.location, row);
  return next;
}

// The table without the rows of slots whose contents are no longer known (a write that failed
// part-way): they show as not read and take part in nothing until they are read again.
export function forget_rows(table: SynthTable, labels: readonly string[]): Map<string, PatchSummary> {
  const next = new Map(table);
  for (const label of labels) next.delete(label);
  return next;
}

export function slot_list_text(labels: readonly string[]): string {
  return labels.length <= 3 ? labels.join(", ") : `${labels.length} slots`;
}

export function kept_note(kept: readonly string[]): string {
  if (kept.length === 0) return "";
  const whose = kept.length === 1 ? "its" : "their";
  return ` ${slot_list_text(kept)} changed on the synth; ${whose} tags and favourite mark were kept.`;
}

export const CANCELLED_TEXT = "Reading cancelled.";

export function read_bank_text(bank: string, outcome: ReadOutcome): string {
  const head = outcome.complete ? `Read bank ${bank}.` : CANCELLED_TEXT;
  return head + kept_note(outcome.kept);
}

export function read_user_banks_text(outcome: ReadOutcome): string {
  const head = outcome.complete ? "Read all 4 User banks (396 programs)." : CANCELLED_TEXT;
  return head + kept_note(outcome.kept);
}

export function reread_text(labels: readonly string[], outcome: ReadOutcome): string {
  if (!outcome.complete) return CANCELLED_TEXT;
  const head = labels.length === 1 ? `Re-read ${labels[0]}` : `Re-read ${labels.length} slots`;
  const { changed, kept } = outcome;
  if (changed.length === 0) return `${head}: no changes.`;
  const what = labels.length === 1 && changed.length === 1 ? "it" : slot_list_text(changed);
  let tail = "";
  if (kept.length === changed.length) {
    tail = `; ${changed.length === 1 ? "its" : "their"} tags and favourite mark were kept`;
  } else if (kept.length > 0) {
    tail = `; the tags of ${slot_list_text(kept)} were kept`;
  }
  return `${head}: ${what} had changed on the synth${tail}.`;
}

export function read_bank_tooltip(bank: string, connected: boolean): string {
  return with_connect_hint(`Read all 99 programs in bank ${bank} from the synth`, connected);
}

export function read_user_banks_tooltip(connected: boolean): string {
  return with_connect_hint("Read all 396 programs in User banks U1–U4", connected);
}

function with_connect_hint(text: string, connected: boolean): string {
  return connected ? text : `${text}\n\nConnect to the Prophet 12 first.`;
}
