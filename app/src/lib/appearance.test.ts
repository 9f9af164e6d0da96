import { describe, expect, it } from "vitest";
import {
  create_appearance_actions,
  current_colours,
  default_save_name,
  initial_view,
  list_key_action,
  page_step,
  theme_items,
  theme_rows,
  type ThemeItem,
} from "./appearance";
import { THEME_VARS } from "./theme_vars";
import type { ThemeEntry } from "./types";

const BUILTIN = [
  { id: "system", name: "System (light or dark)" },
  { id: "dracula", name: "Dracula" },
  { id: "kanagawa", name: "Kanagawa" },
];

const entry = (id: string, name: string, change: Partial<ThemeEntry> = {}): ThemeEntry => ({
  id,
  name,
  file: id.startsWith("user:") ? `/cfg/themes/${id.slice(5)}.toml` : "",
  dark: true,
  vars: [["--bg", "#101010"]],
  notes: [],
  error: null,
  credit: id.startsWith("kitty:") ? "by someone" : null,
  ...change,
});

const FILES = [entry("kitty:nord", "Nord"), entry("user:mine", "Mine"), entry("user:bad", "Bad", { error: "line 3: no bg" })];

// A row list as short text: "#Group" for a header, the id for an item.
const shape = (favourites: string[], files: ThemeEntry[] = FILES, builtin = BUILTIN) =>
  theme_rows(theme_items(builtin, files, favourites)).map((row) =>
    row.kind === "header" ? `#${row.group}` : row.item.id,
  );

describe("theme list", () => {
  it.each<[string, string[], ThemeEntry[], string[]]>([
    ["no favourites: no Themes header", [], FILES, ["system", "dracula", "kanagawa", "#More themes", "kitty:nord", "#Your themes", "user:mine", "user:bad"]],
    ["one favourite", ["dracula"], [], ["#Favourites", "dracula", "#Themes", "system", "kanagawa"]],
    ["favourites in list order, not marking order", ["dracula", "system"], [], ["#Favourites", "system", "dracula", "#Themes", "kanagawa"]],
    ["a file favourite, an unknown id", ["user:mine", "gone"], FILES, ["#Favourites", "user:mine", "#Themes", "system", "dracula", "kanagawa", "#More themes", "kitty:nord", "#Your themes", "user:bad"]],
    ["every theme a favourite", ["system", "dracula", "kanagawa"], [], ["#Favourites", "system", "dracula", "kanagawa"]],
  ])("%s", (_, favourites, files, rows) => {
    expect(shape(favourites, files)).toEqual(rows);
  });

  it("is empty before the built-in themes arrive and without file themes", () => {
    expect(shape(["dracula"], [], [])).toEqual([]);
  });

  it("numbers the items, not the headers", () => {
    const rows = theme_rows(theme_items(BUILTIN, FILES, ["kitty:nord"]));
    const items = rows.flatMap((row) => (row.kind === "item" ? [[row.index, row.item.id]] : []));
    expect(items).toEqual([[0, "kitty:nord"], [1, "system"], [2, "dracula"], [3, "kanagawa"], [4, "user:mine"], [5, "user:bad"]]);
  });
});

describe("list keys", () => {
  const plain = (key: string, ctrlKey = false, altKey = false) => ({ key, ctrlKey, altKey });
  it.each<[string, ReturnType<typeof plain>, number, number, number, ReturnType<typeof list_key_action>]>([
    ["down", plain("ArrowDown"), 5, 1, 300, { kind: "select", index: 2 }],
    ["up on the first stays", plain("ArrowUp"), 5, 0, 300, { kind: "select", index: 0 }],
    ["down on the last stays", plain("ArrowDown"), 5, 4, 300, { kind: "select", index: 4 }],
    ["down with nothing highlighted", plain("ArrowDown"), 5, -1, 300, { kind: "select", index: 0 }],
    ["up with nothing highlighted", plain("ArrowUp"), 5, -1, 300, { kind: "select", index: 0 }],
    ["home", plain("Home"), 5, 3, 300, { kind: "select", index: 0 }],
    ["end", plain("End"), 5, 1, 300, { kind: "select", index: 4 }],
    ["page down of a 330 px list: 11 rows", plain("PageDown"), 40, 2, 330, { kind: "select", index: 13 }],
    ["page up clamps", plain("PageUp"), 40, 2, 330, { kind: "select", index: 0 }],
    ["page down of an unmeasured list: 9 rows", plain("PageDown"), 40, 0, 0, { kind: "select", index: 9 }],
    ["page of a tiny list is one row", plain("PageDown"), 40, 0, 30, { kind: "select", index: 1 }],
    ["f", plain("f"), 5, 1, 300, { kind: "favourite" }],
    ["F", plain("F"), 5, 1, 300, { kind: "favourite" }],
    ["*", plain("*"), 5, 1, 300, { kind: "favourite" }],
    ["ctrl+f is not the list's", plain("f", true), 5, 1, 300, null],
    ["alt+f is not the list's", plain("f", false, true), 5, 1, 300, null],
    ["a letter", plain("g"), 5, 1, 300, null],
    ["enter", plain("Enter"), 5, 1, 300, null],
    ["down in an empty list", plain("ArrowDown"), 0, -1, 300, { kind: "select", index: -1 }],
  ])("%s", (_, event, count, current, height, action) => {
    expect(list_key_action(event, count, current, height)).toEqual(action);
  });

  it.each([
    [330, 11],
    [260, 9],
    [-5, 9],
    [Number.NaN, 9],
    [26, 1],
  ])("a %f px list pages by %i", (height, step) => {
    expect(page_step(height)).toBe(step);
  });
});

describe("saving the current colours", () => {
  const items = theme_items(BUILTIN, FILES, []);
  it.each([
    ["system", "System (mine)"],
    ["dracula", "Dracula (mine)"],
    ["user:mine", "Mine (mine)"],
    ["user:deleted", "My theme (mine)"],
  ])("proposes a name for %s", (theme, name) => {
    expect(default_save_name(theme, items)).toBe(name);
  });

  it.each([
    [" dark", true],
    ["light", false],
    ["light dark", true],
    ["", true],
  ])("reads all twelve colours trimmed, color-scheme %j is dark: %s", (scheme, dark) => {
    const values: Record<string, string> = { "--bg": " #21222c", "--on-accent": "#fff  ", "color-scheme": scheme };
    const colours = current_colours({ getPropertyValue: (name) => values[name] ?? "" });
    expect(Object.keys(colours.vars)).toEqual([...THEME_VARS]);
    expect(colours.vars["--bg"]).toBe("#21222c");
    expect(colours.vars["--on-accent"]).toBe("#fff");
    expect(colours.vars["--ok"]).toBe("");
    expect(colours.dark).toBe(dark);
  });
});

// The dialog's actions over a fake command object.
function dialog(options: { theme?: string; favourites?: string[]; files?: ThemeEntry[] } = {}) {
  const sent: [string, unknown][] = [];
  const pending = new Map<string, { resolve: (v: unknown) => void; reject: (e: unknown) => void }[]>();
  const call = (name: string, args: unknown) => {
    sent.push([name, args]);
    return new Promise((resolve, reject) => {
      pending.set(name, [...(pending.get(name) ?? []), { resolve, reject }]);
    });
  };
  let files = options.files ?? FILES;
  let refreshes = 0;
  let focused = 0;
  let open = true;
  const view = initial_view(options.theme ?? "system");
  const items = (): ThemeItem[] => theme_items(view.builtin, files, options.favourites ?? []);
  const actions = create_appearance_actions(
    {
      api: {
        appearanceOptions: () => call("appearance_options", {}) as never,
        setAppearance: (args) => call("set_appearance", args) as never,
        setThemeFavourite: (id, favourite) => call("set_theme_favourite", { id, favourite }) as never,
        saveTheme: (name, dark, vars) => call("save_theme", { name, dark, vars }) as never,
        openThemesFolder: () => call("open_themes_folder", {}) as never,
      },
      refresh_file_themes: async () => {
        refreshes++;
      },
      computed: () => ({ getPropertyValue: (name) => (name === "color-scheme" ? "dark" : "#222222") }),
      items,
      theme: () => options.theme ?? "system",
      favourites: () => options.favourites ?? [],
      open: () => open,
      focus_list: () => void focused++,
    },
    view,
  );
  const settle = async (name: string, ok: boolean, value: unknown) => {
    const waiting = pending.get(name)?.shift();
    if (!waiting) throw new Error(`${name} was not sent`);
    if (ok) waiting.resolve(value);
    else waiting.reject(value);
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  return {
    view,
    actions,
    sent,
    settle,
    refreshes: () => refreshes,
    focused: () => focused,
    close: () => (open = false),
    set_files: (list: ThemeEntry[]) => (files = list),
  };
}

const key = (k: string) => ({ key: k, ctrlKey: false, altKey: false });

describe("the dialog's actions", () => {
  it("asks for the options and the file themes on opening; a failed answer leaves the built-in group empty", async () => {
    const d = dialog();
    d.actions.start();
    expect(d.sent).toEqual([["appearance_options", {}]]);
    expect(d.refreshes()).toBe(1);
    await d.settle("appearance_options", false, "boom");
    expect(d.view.builtin).toEqual([]);
  });

  it("sends a usable theme, but only highlights a broken one and shows nothing", async () => {
    const d = dialog();
    d.view.info = { text: "old", error: false };
    d.actions.select("user:bad");
    expect(d.view.highlighted).toBe("user:bad");
    expect(d.view.info).toBeNull();
    expect(d.sent).toEqual([]);
    d.actions.select("kitty:nord");
    expect(d.sent).toEqual([["set_appearance", { theme: "kitty:nord" }]]);
  });

  it("moves with the keys from the highlighted theme and toggles its favourite", async () => {
    const d = dialog({ theme: "dracula", favourites: ["kitty:nord"] });
    d.actions.start();
    await d.settle("appearance_options", true, { themes: BUILTIN, fonts: [] });
    // kitty:nord, system, dracula, kanagawa, user:mine, user:bad
    expect(d.actions.key(key("ArrowDown"), 330)).toBe(true);
    expect(d.view.highlighted).toBe("kanagawa");
    expect(d.actions.key(key("End"), 330)).toBe(true);
    expect(d.view.highlighted).toBe("user:bad");
    expect(d.actions.key(key("F"), 330)).toBe(true);
    d.actions.select("kitty:nord");
    d.actions.key(key("*"), 330);
    expect(d.actions.key(key("x"), 330)).toBe(false);
    expect(d.sent.slice(1)).toEqual([
      ["set_appearance", { theme: "kanagawa" }],
      ["set_theme_favourite", { id: "user:bad", favourite: true }],
      ["set_appearance", { theme: "kitty:nord" }],
      ["set_theme_favourite", { id: "kitty:nord", favourite: false }],
    ]);
  });

  it("does nothing for F when the applied theme is not listed, nor for keys in an empty list", async () => {
    const d = dialog({ theme: "user:deleted", files: [] });
    expect(d.actions.key(key("f"), 330)).toBe(true);
    expect(d.actions.key(key("ArrowDown"), 330)).toBe(true);
    expect(d.sent).toEqual([]);
  });

  it("saves the computed colours, then lists, selects and announces the new theme", async () => {
    const d = dialog();
    d.actions.start();
    await d.settle("appearance_options", true, { themes: BUILTIN, fonts: [] });
    d.actions.open_form();
    expect(d.view.name).toBe("System (mine)");
    d.view.name = "  Night ";
    const saving = d.actions.save();
    const [, args] = d.sent[1] as [string, { name: string; dark: boolean; vars: Record<string, string> }];
    expect(args.name).toBe("  Night ");
    expect(args.dark).toBe(true);
    expect(Object.keys(args.vars)).toHaveLength(12);
    d.set_files([...FILES, entry("user:night", "Night")]);
    await d.settle("save_theme", true, ["user:night", "/cfg/themes/night.toml"]);
    await saving;
    expect(d.view.name).toBeNull();
    expect(d.refreshes()).toBe(2);
    expect(d.view.highlighted).toBe("user:night");
    expect(d.sent.at(-1)).toEqual(["set_appearance", { theme: "user:night" }]);
    expect(d.focused()).toBe(1);
    expect(d.view.info).toEqual({
      text: "Saved as /cfg/themes/night.toml. Edit it, and the colours change as you save.",
      error: false,
    });
  });

  it.each(["", "   "])("does not save the blank name %j", async (name) => {
    const d = dialog();
    d.actions.open_form();
    d.view.name = name;
    await d.actions.save();
    expect(d.sent).toEqual([]);
  });

  it("keeps the form and shows the error when saving fails", async () => {
    const d = dialog();
    d.actions.open_form();
    d.view.name = "x";
    const saving = d.actions.save();
    await d.settle("save_theme", false, "The app has no config folder.");
    await saving;
    expect(d.view.name).toBe("x");
    expect(d.view.info).toEqual({ text: "The app has no config folder.", error: true });
    expect(d.refreshes()).toBe(0);
  });

  it("shows a failure to open the themes folder; success shows nothing", async () => {
    const d = dialog();
    d.actions.open_folder();
    await d.settle("open_themes_folder", true, null);
    expect(d.view.info).toBeNull();
    d.actions.open_folder();
    await d.settle("open_themes_folder", false, "Could not open /cfg/themes: no opener");
    expect(d.view.info).toEqual({ text: "Could not open /cfg/themes: no opener", error: true });
  });

  it("leaves a closed dialog alone when a late answer arrives", async () => {
    const d = dialog();
    d.actions.open_form();
    d.view.name = "late";
    const saving = d.actions.save();
    d.close();
    await d.settle("save_theme", true, ["user:late", "/cfg/themes/late.toml"]);
    await saving;
    expect(d.refreshes()).toBe(0);
    expect(d.sent.map(([name]) => name)).toEqual(["save_theme"]);
  });

  it("sends a font alone", () => {
    const d = dialog();
    d.actions.choose_font("hack");
    expect(d.sent).toEqual([["set_appearance", { font: "hack" }]]);
  });
});
