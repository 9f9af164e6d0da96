// The Appearance dialog without its page: the theme list with its groups, the list keys, the
// name proposed for a saved copy, the colours read for it, and the dialog's command flow.

import type { Api } from "./api";
import { error_text } from "./helpers";
import { THEME_VARS } from "./theme_vars";
import type { AppearanceOptions, Font, ThemeEntry } from "./types";

export type ThemeGroup = "Favourites" | "Themes" | "More themes" | "Your themes";

export interface ThemeItem {
  id: string;
  name: string;
  group: ThemeGroup;
  // Set for the themes that come from files.
  entry: ThemeEntry | null;
}

export type ThemeRow = { kind: "header"; group: ThemeGroup } | { kind: "item"; item: ThemeItem; index: number };

export function theme_items(
  builtin: AppearanceOptions["themes"],
  file_themes: readonly ThemeEntry[],
  favourites: readonly string[],
): ThemeItem[] {
  const candidates: ThemeItem[] = [
    ...builtin.map((theme) => ({ id: theme.id, name: theme.name, group: "Themes" as ThemeGroup, entry: null })),
    ...file_themes.map((entry) => ({
      id: entry.id,
      name: entry.name,
      group: (entry.credit ? "More themes" : "Your themes") as ThemeGroup,
      entry,
    })),
  ];
  const marked = new Set(favourites);
  const top = candidates.filter((item) => marked.has(item.id)).map((item) => ({ ...item, group: "Favourites" as ThemeGroup }));
  return [...top, ...candidates.filter((item) => !marked.has(item.id))];
}

// The items with their group headers; "Themes" gets a header only below favourites.
export function theme_rows(items: readonly ThemeItem[]): ThemeRow[] {
  const rows: ThemeRow[] = [];
  items.forEach((item, index) => {
    const previous = index > 0 ? items[index - 1].group : null;
    const starts_group = item.group !== previous;
    const hidden_header = index === 0 && item.group === "Themes";
    if (starts_group && !hidden_header) rows.push({ kind: "header", group: item.group });
    rows.push({ kind: "item", item, index });
  });
  return rows;
}

export const ROW_PX = 26;
const UNMEASURED_PX = 260;

export function page_step(list_height: number): number {
  const height = list_height > 0 && Number.isFinite(list_height) ? list_height : UNMEASURED_PX;
  return Math.max(1, Math.floor(height / ROW_PX) - 1);
}

export interface ListKey {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
}

export type ListAction = { kind: "select"; index: number } | { kind: "favourite" } | null;

// What a key does in the list; null for a key the list leaves alone.
export function list_key_action(event: ListKey, count: number, current: number, list_height: number): ListAction {
  const { key } = event;
  if (key === "f" || key === "F" || key === "*") {
    if (event.ctrlKey || event.altKey) return null;
    return { kind: "favourite" };
  }
  let target: number;
  switch (key) {
    case "ArrowDown":
      target = current + 1;
      break;
    case "ArrowUp":
      target = current - 1;
      break;
    case "Home":
      target = 0;
      break;
    case "End":
      target = count - 1;
      break;
    case "PageDown":
      target = current + page_step(list_height);
      break;
    case "PageUp":
      target = current - page_step(list_height);
      break;
    default:
      return null;
  }
  if (count === 0) return { kind: "select", index: -1 };
  return { kind: "select", index: Math.min(count - 1, Math.max(0, target)) };
}

export function default_save_name(theme: string, items: readonly ThemeItem[]): string {
  const name = items.find((item) => item.id === theme)?.name ?? "My theme";
  return `${name.replace(/ \(light or dark\)$/, "")} (mine)`;
}

export interface ComputedLook {
  getPropertyValue(name: string): string;
}

export function current_colours(style: ComputedLook): { dark: boolean; vars: Record<string, string> } {
  const vars: Record<string, string> = {};
  for (const name of THEME_VARS) vars[name] = style.getPropertyValue(name).trim();
  return { dark: style.getPropertyValue("color-scheme").trim() !== "light", vars };
}

export const saved_text = (path: string) => `Saved as ${path}. Edit it, and the colours change as you save.`;

export interface Info {
  text: string;
  error: boolean;
}

// The lines about the highlighted file theme: its credit (or file), then its error or notes.
export function item_details(item: ThemeItem | undefined): { source: string; error: string | null; notes: string[] } | null {
  const entry = item?.entry;
  if (!entry) return null;
  return {
    source: entry.credit || entry.file,
    error: entry.error || null,
    notes: entry.error ? [] : entry.notes,
  };
}

// The local state of one open dialog, and what its actions send.
export interface AppearanceView {
  builtin: AppearanceOptions["themes"];
  fonts: AppearanceOptions["fonts"];
  highlighted: string | null;
  // null while the name form is closed.
  name: string | null;
  info: Info | null;
}

export function initial_view(theme: string): AppearanceView {
  return { builtin: [], fonts: [], highlighted: theme, name: null, info: null };
}

export interface AppearanceDeps {
  api: Pick<
    Api,
    "appearanceOptions" | "setAppearance" | "setThemeFavourite" | "saveTheme" | "openThemesFolder"
  >;
  refresh_file_themes(): Promise<void>;
  computed(): ComputedLook;
  // The dialog's current inputs.
  items(): ThemeItem[];
  theme(): string;
  favourites(): readonly string[];
  // Whether the dialog is still open when an answer arrives.
  open(): boolean;
  focus_list(): void;
}

export function create_appearance_actions(deps: AppearanceDeps, view: AppearanceView) {
  const { api } = deps;
  const ignore = () => {};

  function start(): void {
    api
      .appearanceOptions()
      .then((options) => {
        if (!deps.open()) return;
        view.builtin = options.themes;
        view.fonts = options.fonts;
      })
      .catch(ignore);
    void deps.refresh_file_themes();
  }

  function select(id: string): void {
    view.highlighted = id;
    view.info = null;
    const item = deps.items().find((candidate) => candidate.id === id);
    if (item?.entry?.error) return;
    api.setAppearance({ theme: id }).catch(ignore);
  }

  function toggle_favourite(id: string): void {
    api.setThemeFavourite(id, !deps.favourites().includes(id)).catch(ignore);
  }

  function key(event: ListKey, list_height: number): boolean {
    const items = deps.items();
    const current = items.findIndex((item) => item.id === view.highlighted);
    const action = list_key_action(event, items.length, current, list_height);
    if (action === null) return false;
    if (action.kind === "favourite") {
      if (current >= 0) toggle_favourite(items[current].id);
    } else if (action.index >= 0) {
      select(items[action.index].id);
    }
    return true;
  }

  function open_form(): void {
    view.name = default_save_name(deps.theme(), deps.items());
    view.info = null;
  }

  function close_form(): void {
    view.name = null;
    deps.focus_list();
  }

  async function save(): Promise<void> {
    const name = view.name;
    if (name === null || name.trim() === "") return;
    const { dark, vars } = current_colours(deps.computed());
    let answer: [string, string];
    try {
      answer = await api.saveTheme(name, dark, vars);
    } catch (failure) {
      if (deps.open()) view.info = { text: error_text(failure), error: true };
      return;
    }
    if (!deps.open()) return;
    view.name = null;
    await deps.refresh_file_themes();
    if (!deps.open()) return;
    select(answer[0]);
    deps.focus_list();
    view.info = { text: saved_text(answer[1]), error: false };
  }

  function open_folder(): void {
    api.openThemesFolder().catch((failure) => {
      if (deps.open()) view.info = { text: error_text(failure), error: true };
    });
  }

  function choose_font(id: string): void {
    api.setAppearance({ font: id as Font }).catch(ignore);
  }

  return { start, select, toggle_favourite, key, open_form, close_form, save, open_folder, choose_font };
}

