// Tag clean-up, the Tags dialog's rules, and the changes that the favourite toggle and the
// dialog send to update_tags.

import { is_favourite, tag_cache_from, type TagCache } from "../tags";
import type { Change, PatchSummary, TagEntry, TagMap } from "../types";

export const MAX_TAG_CHARS = 32;

// White space as the native side reads it: the controls U+0009–U+000D and U+0085, and the
// space, line and paragraph separators. Unlike JavaScript's \s, U+FEFF is not white space.
const SPACE = "\\t\\n\\v\\f\\r\\u0085\\u0020\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";
const EDGES = new RegExp(`^[${SPACE}]+|[${SPACE}]+$`, "g");
const RUNS = new RegExp(`[${SPACE}]+`);
const ONLY_SPACE = new RegExp(`^[${SPACE}]*$`);

export function is_blank(text: string): boolean {
  return ONLY_SPACE.test(text);
}

export function clean_tag(text: string): string | null {
  const inner = text.replace(EDGES, "").replace(/^#+/, "");
  const joined = inner
    .split(RUNS)
    .filter((part) => part !== "")
    .join("-");
  const chars = Array.from(joined);
  const tag = chars.length > MAX_TAG_CHARS ? chars.slice(0, MAX_TAG_CHARS).join("") : joined;
  return tag === "" ? null : tag;
}

export const SUGGESTED_TAGS: readonly string[] = [
  "Pad",
  "Bass",
  "Lead",
  "Keys",
  "Strings",
  "Brass",
  "Pluck",
  "FX",
  "Arp",
  "Split",
];

export const MAX_SUGGESTIONS = 24;

export function same_tag(a: string, b: string): boolean {
  return a.toLowerCase() === b.toLowerCase();
}

const holds = (list: readonly string[], tag: string) => list.some((t) => same_tag(t, tag));

// ---- the favourite toggle

// A selection that is all favourites loses the mark; any other gets it on every patch.
export function favourite_changes(patches: readonly PatchSummary[], cache: TagCache): Change[] | null {
  if (patches.length === 0) return null;
  const favourite = !patches.every((patch) => is_favourite(cache, patch));
  return patches.map((patch) => ({ fingerprint: patch.fingerprint, name: patch.name, favourite }));
}

// ---- the Tags dialog

export interface TagCount {
  tag: string;
  count: number;
}

export interface ShownTag extends TagCount {
  partial: boolean;
}

export interface TagEdit {
  added: string[];
  removed: string[];
}

export const NO_EDIT: TagEdit = { added: [], removed: [] };

export interface TagsView {
  sounds: number;
  existing: TagCount[];
  shown: ShownTag[];
  suggestions: string[];
}

export function tags_view(
  patches: readonly PatchSummary[],
  lookup: (fingerprint: string) => TagEntry | undefined,
  known: readonly string[],
  edit: TagEdit,
): TagsView {
  const fingerprints = [...new Set(patches.map((patch) => patch.fingerprint))];
  const sounds = fingerprints.length;
  const groups: { tag: string; carriers: Set<string> }[] = [];
  for (const fingerprint of fingerprints) {
    for (const tag of lookup(fingerprint)?.tags ?? []) {
      let group = groups.find((g) => same_tag(g.tag, tag));
      if (!group) groups.push((group = { tag, carriers: new Set() }));
      group.carriers.add(fingerprint);
    }
  }
  const existing = groups.map((g) => ({ tag: g.tag, count: g.carriers.size }));
  const shown_counts: TagCount[] = [
    ...existing
      .filter((pair) => !holds(edit.removed, pair.tag))
      .map((pair) => (holds(edit.added, pair.tag) ? { tag: pair.tag, count: sounds } : pair)),
    ...edit.added.filter((tag) => !existing.some((pair) => same_tag(pair.tag, tag))).map((tag) => ({ tag, count: sounds })),
  ];
  const shown = shown_counts.map((pair) => ({ ...pair, partial: pair.count < sounds }));
  const full = shown.filter((pair) => !pair.partial).map((pair) => pair.tag);
  const candidates = [...known, ...SUGGESTED_TAGS.filter((tag) => !holds(known, tag))];
  const suggestions: string[] = [];
  for (const tag of candidates) {
    if (holds(full, tag) || holds(suggestions, tag)) continue;
    suggestions.push(tag);
    if (suggestions.length === MAX_SUGGESTIONS) break;
  }
  return { sounds, existing, shown, suggestions };
}

// null when the text cleans to nothing: the input then keeps its text.
export function add_tag(edit: TagEdit, text: string): TagEdit | null {
  const tag = clean_tag(text);
  if (tag === null) return null;
  return {
    added: holds(edit.added, tag) ? edit.added : [...edit.added, tag],
    removed: edit.removed.filter((t) => !same_tag(t, tag)),
  };
}

export function remove_tag(edit: TagEdit, existing: readonly TagCount[], tag: string): TagEdit {
  const is_existing = existing.some((pair) => same_tag(pair.tag, tag));
  return {
    added: edit.added.filter((t) => !same_tag(t, tag)),
    removed: is_existing && !holds(edit.removed, tag) ? [...edit.removed, tag] : edit.removed,
  };
}

// What Enter or "," does in the input; null for every other key. Both suppress their usual
// effect whenever they act.
export function tag_key_action(key: string, input: string): "add" | "save" | "none" | null {
  if (key !== "Enter" && key !== ",") return null;
  if (!is_blank(input)) return "add";
  return key === "Enter" ? "save" : "none";
}

// Saving takes what is still typed in the input first.
export function edit_to_save(edit: TagEdit, input: string): TagEdit {
  if (is_blank(input)) return edit;
  return add_tag(edit, input) ?? edit;
}

// One change per patch, shared sounds included; null when nothing was edited.
export function tag_changes(patches: readonly PatchSummary[], edit: TagEdit): Change[] | null {
  if (edit.added.length === 0 && edit.removed.length === 0) return null;
  return patches.map((patch) => ({
    fingerprint: patch.fingerprint,
    name: patch.name,
    add: [...edit.added],
    remove: [...edit.removed],
  }));
}

// ---- texts

export function tags_dialog_title(patches: readonly PatchSummary[]): string {
  return patches.length === 1 ? `Tags for “${patches[0].name}”` : `Tags for ${patches.length} patches`;
}

export function saved_tags_text(patches: readonly PatchSummary[]): string {
  return patches.length === 1
    ? `Saved the tags for “${patches[0].name}”.`
    : `Saved the tags for ${patches.length} patches.`;
}

export function tags_entry_label(n: number): string {
  return n === 1 ? "Tags…" : `Tags for ${n}…`;
}

export function favourite_entry_label(patches: readonly PatchSummary[], cache: TagCache): string {
  return patches.length > 0 && patches.every((patch) => is_favourite(cache, patch))
    ? "Remove from favourites"
    : "Add to favourites";
}

export const count_text = (pair: TagCount, sounds: number) => `${pair.count}/${sounds}`;
export const count_tooltip = (pair: TagCount, sounds: number) => `${pair.count} of ${sounds} have this tag`;
export const suggestion_label = (tag: string) => `+ ${tag}`;
export const suggestion_tooltip = (tag: string) => `Add “${tag}”`;
export const chip_tooltip = (tag: string) => `Show patches tagged “${tag}”`;
export const tag_search_text = (tag: string) => `#${tag}`;

export const TAGS_TEXTS = {
  no_tags: "No tags yet.",
  placeholder: "Type a tag and press Enter, e.g. Pad",
  input_max: 40,
  give_all: "Give all of them this tag",
  remove: "Remove this tag",
  note_before: "Tags belong to the sound, not the slot or the name: they stay with a patch when it's moved, renamed or saved to a file, and patches that sound the same share them. Search for a tag with ",
  note_code: "#tag",
  note_after: ".",
  cancel_title: "Close without changing anything (Esc)",
  save_title: "Save the tags (Enter in an empty field)",
  entry_title: "Add or remove tags, to find patches with #tag in the search box",
} as const;

// ---- the operations

export interface TagState {
  tag_cache: TagCache;
  tags_dialog: PatchSummary[] | null;
}

export interface TagDeps {
  update_tags(changes: Change[]): Promise<TagMap>;
  show_message(text: string): void;
  show_error(failure: unknown): void;
}

// Runs outside the busy wrapper, so it works while an operation runs; no message.
export async function toggle_favourite(
  state: TagState,
  deps: Pick<TagDeps, "update_tags" | "show_error">,
  patches: readonly PatchSummary[],
): Promise<void> {
  const changes = favourite_changes(patches, state.tag_cache);
  if (changes === null) return;
  try {
    state.tag_cache = tag_cache_from(await deps.update_tags(changes));
  } catch (failure) {
    deps.show_error(failure);
  }
}

export function open_tags(state: TagState, selected: readonly PatchSummary[]): void {
  if (selected.length > 0) state.tags_dialog = [...selected];
}

export async function save_tags(
  state: TagState,
  deps: TagDeps,
  patches: readonly PatchSummary[],
  edit: TagEdit,
): Promise<void> {
  state.tags_dialog = null;
  const changes = tag_changes(patches, edit);
  if (changes === null) return;
  try {
    state.tag_cache = tag_cache_from(await deps.update_tags(changes));
  } catch (failure) {
    deps.show_error(failure);
    return;
  }
  deps.show_message(saved_tags_text(patches));
}

export function tag_deps(
  api: { updateTags(changes: Change[]): Promise<TagMap> },
  win: Pick<TagDeps, "show_message" | "show_error">,
): TagDeps {
  return {
    update_tags: (changes) => api.updateTags(changes),
    show_message: (text) => win.show_message(text),
    show_error: (failure) => win.show_error(failure),
  };
}
