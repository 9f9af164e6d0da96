// The UI's copy of the tag map and what the views read from it. The cache is only ever
// replaced whole, from the native side's answer.

import type { Change, PatchSummary, TagEntry, TagMap } from "./types";

export type TagCache = ReadonlyMap<string, TagEntry>;

export function tag_cache_from(map: TagMap): TagCache {
  return new Map(Object.entries(map));
}

export function tags_of(cache: TagCache, patch: PatchSummary | null | undefined): string[] {
  if (!patch) return [];
  return cache.get(patch.fingerprint)?.tags ?? [];
}

export function is_favourite(cache: TagCache, patch: PatchSummary | null | undefined): boolean {
  return !!patch && cache.get(patch.fingerprint)?.favourite === true;
}

const collator = new Intl.Collator(undefined, { sensitivity: "base" });

// Every distinct tag, in a case- and accent-blind order; the sort is stable, so texts that
// compare equal keep the order they were first met in.
export function known_tags(cache: TagCache): string[] {
  const seen = new Set<string>();
  for (const entry of cache.values()) {
    for (const tag of entry.tags ?? []) seen.add(tag);
  }
  return [...seen].sort(collator.compare);
}

// position is 1-based.
export function list_label(entry: PatchSummary, position: number): string {
  return entry.location ?? `edit ${position}`;
}

// A slot that now holds another sound takes the old sound's tags and mark with it. The mark
// is only ever set here, never cleared.
export function carry_tags(
  cache: TagCache,
  old: PatchSummary | null | undefined,
  fresh: PatchSummary,
): Change | null {
  if (!old || old.fingerprint === fresh.fingerprint) return null;
  const entry = cache.get(old.fingerprint);
  if (!entry) return null;
  const tags = entry.tags ?? [];
  if (tags.length === 0 && entry.favourite !== true) return null;
  const change: Change = { fingerprint: fresh.fingerprint, name: fresh.name, add: [...tags] };
  if (entry.favourite === true) change.favourite = true;
  return change;
}

export interface ListRef {
  id: number;
  label: string;
}

export function synth_by_fingerprint(table: ReadonlyMap<string, PatchSummary>): Map<string, string[]> {
  const found = new Map<string, string[]>();
  for (const [label, row] of table) {
    const labels = found.get(row.fingerprint);
    if (labels) labels.push(label);
    else found.set(row.fingerprint, [label]);
  }
  // Plain-text order: the F banks come before the U banks.
  for (const labels of found.values()) labels.sort();
  return found;
}

export function list_by_fingerprint(list: readonly PatchSummary[]): Map<string, ListRef[]> {
  const found = new Map<string, ListRef[]>();
  list.forEach((entry, index) => {
    const ref = { id: entry.id, label: list_label(entry, index + 1) };
    const refs = found.get(entry.fingerprint);
    if (refs) refs.push(ref);
    else found.set(entry.fingerprint, [ref]);
  });
  return found;
}

export function list_by_location(list: readonly PatchSummary[]): Map<string, PatchSummary> {
  const found = new Map<string, PatchSummary>();
  for (const entry of list) {
    if (entry.location !== null && !found.has(entry.location)) found.set(entry.location, entry);
  }
  return found;
}
