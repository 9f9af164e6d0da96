/// <reference types="node" />
// Checks the stylesheet as the build ships it: minified, its fonts emitted as assets.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import postcss, { type AtRule, type ChildNode, type Root, type Rule } from "postcss";
import { build, type Plugin, type Rolldown } from "vite";
import { beforeAll, describe, expect, it } from "vitest";
import { THEME_VARS } from "./lib/theme_vars";

const APP_DIR = fileURLToPath(new URL("..", import.meta.url));
const require = createRequire(import.meta.url);
const SYSTEM_FONTS = "/usr/share/fonts/truetype/";

// Builds with the project's own configuration, from an entry that holds only the stylesheet,
// so the result does not depend on the state of the components.
const ENTRY = "\0stylesheet-entry";
const stylesheetEntry: Plugin = {
  name: "stylesheet-entry",
  resolveId: (id) => (id === "stylesheet-entry" ? ENTRY : null),
  load: (id) => (id === ENTRY ? 'import "/src/app.css";' : null),
};

let output: (Rolldown.OutputChunk | Rolldown.OutputAsset)[] = [];
let sheet: Root;

beforeAll(async () => {
  const result = await build({
    root: APP_DIR,
    configFile: `${APP_DIR}vite.config.ts`,
    mode: "production",
    logLevel: "silent",
    plugins: [stylesheetEntry],
    build: { write: false, rolldownOptions: { input: "stylesheet-entry" } },
  });
  output = (Array.isArray(result) ? result[0] : (result as Rolldown.RolldownOutput)).output;
  const sheets = output.filter((file) => file.fileName.endsWith(".css"));
  expect(sheets.map((file) => file.fileName)).toEqual([expect.stringMatching(/^assets\/index-[\w-]{8}\.css$/)]);
  sheet = postcss.parse(String((sheets[0] as Rolldown.OutputAsset).source));
}, 60_000);

const unquote = (text: string) => text.trim().replace(/^(["'])(.*)\1$/, "$2");
const selector = (text: string) => text.trim().replace(/["']/g, "");
const families = (stack: string) => stack.split(",").map(unquote);

// The declarations that rules for `sel` make, in cascade order; `where` picks the rules'
// place (top level, or inside the dark-preference media query).
function declarations(sel: string, where: "top" | "dark"): Map<string, string> {
  const found = new Map<string, string>();
  for (const rule of rules(where)) {
    if (!rule.selectors.map(selector).includes(sel)) continue;
    rule.walkDecls((decl) => void found.set(decl.prop, decl.value.trim()));
  }
  return found;
}

function isDarkQuery(node: ChildNode): node is AtRule {
  return node.type === "atrule" && node.name === "media" && node.params.replace(/\s/g, "") === "(prefers-color-scheme:dark)";
}

function rules(where: "top" | "dark"): Rule[] {
  if (where === "top") return sheet.nodes.filter((node): node is Rule => node.type === "rule");
  return sheet.nodes.filter(isDarkQuery).flatMap((media) => media.nodes!.filter((n): n is Rule => n.type === "rule"));
}

// Index among the top-level nodes of the last one that sets `prop` for `sel`, itself or
// through a rule inside it.
function lastSetting(sel: string, prop: string): number {
  let last = -1;
  sheet.nodes.forEach((node, index) => {
    const inner = node.type === "rule" ? [node] : node.type === "atrule" ? (node.nodes ?? []) : [];
    const sets = (n: ChildNode) =>
      n.type === "rule" && n.selectors.map(selector).includes(sel) && n.some((d) => d.type === "decl" && d.prop === prop);
    if (inner.some(sets)) last = index;
  });
  return last;
}

// Colour columns in THEME_VARS order, so a reordered THEME_VARS pairs names with wrong colours.
const THEMES: [id: string, scheme: "light" | "dark", colours: string][] = [
  ["system", "light", "#f4f5f7 #fff #eceef1 #f0f3f7 #d5d8dd #1d2228 #6b7380 #2f6fd6 #fff #2e9e5b #d0453a #ffe07a"],
  ["dracula", "dark", "#21222c #282a36 #343746 #3a3c4e #44475a #f8f8f2 #a3aacc #bd93f9 #282a36 #50fa7b #f55 #5c5a2e"],
  ["catppuccin-mocha", "dark", "#181825 #1e1e2e #313244 #2a2b3c #45475a #cdd6f4 #a6adc8 #cba6f7 #11111b #a6e3a1 #f38ba8 #5b5340"],
  ["catppuccin-latte", "light", "#e3e5e9 #eff1f5 #e0e2e8 #e5e7ed #ced1d9 #4c4f69 #60627a #1e66f5 #fff #317c21 #d20f39 #e8c494"],
  ["tokyo-night", "dark", "#15161f #1a1b26 #292b39 #242632 #3b3e4f #c0caf5 #8e96b7 #7aa2f7 #1a1b26 #9ece6a #f7768e #5f4f3d"],
  ["gruvbox-dark", "dark", "#212121 #282828 #3a3834 #343330 #4f4c44 #ebdbb2 #b0a589 #d79921 #282828 #98971a #e07b77 #655026"],
  ["one-dark-pro", "dark", "#21242b #282c34 #343841 #30343c #424750 #abb2bf #9ba2ae #61afef #282c34 #98c379 #e47e86 #4c433f"],
  ["rose-pine", "dark", "#14131e #191724 #2b2937 #252330 #413f4e #e0def4 #a4a2b6 #c4a7e7 #191724 #6094a8 #eb6f92 #665241"],
  ["kanagawa", "dark", "#191921 #1f1f28 #303035 #2a2a31 #454445 #dcd7ba #a3a08e #7e9cd8 #1f1f28 #76946a #d06b6e #574d40"],
  ["everforest-dark", "dark", "#252b30 #2d353b #3c4245 #373e42 #4e5251 #d3c6aa #b5ac96 #a7c080 #2d353b #a7c080 #e67e80 #525249"],
  ["solarized-dark", "dark", "#00232c #002b36 #0c343f #08313c #1a4049 #93a1a1 #839496 #2075c7 #fff #839723 #e3767b #36381a"],
];
// The dark system variant leaves --on-accent (null) to the light rule.
const SYSTEM_DARK = "#1e2023 #26292d #2f3337 #30353a #3b4046 #e3e6ea #9198a1 #4a86e8 null #4cc27c #f06a5f #7a5f12";

function palette(colours: string, scheme: string): Map<string, string> {
  const expected = new Map<string, string>([["color-scheme", scheme]]);
  colours.split(" ").forEach((colour, i) => colour !== "null" && expected.set(THEME_VARS[i], colour));
  return expected;
}

function themePart(found: Map<string, string>): Map<string, string> {
  return new Map([...found].filter(([prop]) => prop === "color-scheme" || (THEME_VARS as readonly string[]).includes(prop)));
}

describe("theme variables", () => {
  it("are the twelve colour variables in their fixed order", () => {
    expect(THEME_VARS).toEqual([
      "--bg", "--surface", "--surface-2", "--hover", "--border", "--text",
      "--muted", "--accent", "--on-accent", "--ok", "--danger", "--highlight",
    ]);
  });
});

describe("built-in themes", () => {
  it.each(THEMES)("%s sets all twelve colours, as written, and color-scheme %s", (id, scheme, colours) => {
    expect(themePart(declarations(`[data-theme=${id}]`, "top"))).toEqual(palette(colours, scheme));
  });

  it("the light system palette is the root's, so a missing or unknown theme id shows it", () => {
    const [, scheme, colours] = THEMES[0];
    expect(themePart(declarations(":root", "top"))).toEqual(palette(colours, scheme));
  });

  it.each([":root", "[data-theme=system]"])("under a dark preference %s takes the dark system palette but keeps white on accent", (sel) => {
    expect(themePart(declarations(sel, "dark"))).toEqual(palette(SYSTEM_DARK, "dark"));
  });

  it("no other theme reacts to the system's preference", () => {
    const themed = rules("dark").flatMap((rule) => rule.selectors.map(selector)).filter((s) => s.includes("data-theme"));
    expect(themed).toEqual(["[data-theme=system]"]);
  });

  it("the minifier writes every colour as the stylesheet does", () => {
    const colours = (root: Root) => {
      const found: string[] = [];
      root.walkDecls((decl) => {
        if ((THEME_VARS as readonly string[]).includes(decl.prop))
          found.push(`${(decl.parent as Rule).selectors.map(selector)} ${decl.prop}: ${decl.value.trim()}`);
      });
      return found;
    };
    const source = postcss.parse(readFileSync(`${APP_DIR}src/app.css`, "utf8"));
    expect(colours(sheet)).toEqual(colours(source));
    expect(colours(sheet)).toHaveLength(11 * 12 + 11);
  });

  it.each(THEMES.slice(1).map(([id]) => id))("%s comes after both system rules, so it wins whatever the preference", (id) => {
    const own = lastSetting(`[data-theme=${id}]`, "--bg");
    expect(own).toBeGreaterThan(lastSetting("[data-theme=system]", "--bg"));
    expect(own).toBeGreaterThan(lastSetting(":root", "--bg"));
  });
});

const SYSTEM_UI = "system-ui, Ubuntu, sans-serif";
const SYSTEM_MONO = "ui-monospace, DejaVu Sans Mono, monospace";
const FONTS: [id: string, ui: string, mono: string][] = [
  ["system", SYSTEM_UI, SYSTEM_MONO],
  ["fira", "FiraCode Nerd Font, Fira Code, monospace", "FiraCode Nerd Font, Fira Code, monospace"],
  ["jetbrains-mono", "JetBrainsMono Nerd Font, JetBrainsMono NF Bundled, monospace", "JetBrainsMono Nerd Font, JetBrainsMono NF Bundled, monospace"],
  ["hack", "Hack Nerd Font, Hack NF Bundled, monospace", "Hack Nerd Font, Hack NF Bundled, monospace"],
];

describe("font choices", () => {
  it.each([["(root)", SYSTEM_UI, SYSTEM_MONO], ...FONTS])("%s: --ui-font %s, --mono %s", (id, ui, mono) => {
    const found = declarations(id === "(root)" ? ":root" : `[data-font=${id}]`, "top");
    expect([found.get("--ui-font"), found.get("--mono")].map((stack) => stack && families(stack))).toEqual([
      families(ui),
      families(mono),
    ]);
  });

  it.each(FONTS.map(([id]) => id))("[data-font=%s] is not overridden by a later root rule", (id) => {
    for (const prop of ["--ui-font", "--mono"])
      expect(lastSetting(`[data-font=${id}]`, prop)).toBeGreaterThanOrEqual(lastSetting(":root", prop));
  });

  it("font rules use plain attribute selectors, so any element with data-font gets its stacks", () => {
    const withFont: string[] = [];
    sheet.walkRules((rule) => {
      withFont.push(...rule.selectors.map(selector).filter((s) => s.includes("data-font")));
    });
    expect(withFont.sort()).toEqual(FONTS.map(([id]) => `[data-font=${id}]`).sort());
  });
});

// Unicode ranges as sorted code-point intervals, whatever short form the minifier picks.
function codePoints(ranges: string): [number, number][] {
  return ranges
    .split(",")
    .map((range) => {
      const body = range.trim().replace(/^U\+/i, "");
      if (body.includes("?")) return [parseInt(body.replace(/\?/g, "0"), 16), parseInt(body.replace(/\?/g, "F"), 16)];
      const [lo, hi = lo] = body.split("-");
      return [parseInt(lo, 16), parseInt(hi, 16)];
    })
    .sort((a, b) => a[0] - b[0] || a[1] - b[1]) as [number, number][];
}

const FIRA_SUBSETS: [subset: string, ranges: string][] = [
  ["cyrillic-ext", "U+460-52F, U+1C80-1C8A, U+20B4, U+2DE0-2DFF, U+A640-A69F, U+FE2E-FE2F"],
  ["cyrillic", "U+301, U+400-45F, U+490-491, U+4B0-4B1, U+2116"],
  ["greek-ext", "U+1F??"],
  ["greek", "U+370-377, U+37A-37F, U+384-38A, U+38C, U+38E-3A1, U+3A3-3FF"],
  ["symbols2", "U+2000-2001, U+2004-2008, U+200A, U+23B8-23BD, U+2500-259F"],
  ["latin-ext", "U+100-2BA, U+2BD-2C5, U+2C7-2CC, U+2CE-2D7, U+2DD-2FF, U+304, U+308, U+329, U+1D00-1DBF, U+1E00-1E9F, U+1EF2-1EFF, U+2020, U+20A0-20AB, U+20AD-20C0, U+2113, U+2C60-2C7F, U+A720-A7FF"],
  ["latin", "U+??, U+131, U+152-153, U+2BB-2BC, U+2C6, U+2DA, U+2DC, U+304, U+308, U+329, U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD"],
];

// A source is the original file it must carry and its format.
type Source = { file: string; format: string };
type Face = { family: string; weight: string; display?: string; range?: [number, number][]; sources: Source[] };

const fira = (name: string) => require.resolve(`@fontsource/fira-code/files/${name}`);
const EXPECTED_FACES: Face[] = [
  ...["400", "600"].flatMap((weight) =>
    FIRA_SUBSETS.map(([subset, ranges]): Face => {
      const stem = `fira-code-${subset}-${weight}-normal`;
      return {
        family: "Fira Code",
        weight,
        display: "swap",
        range: codePoints(ranges),
        sources: [
          { file: fira(`${stem}.woff2`), format: "woff2" },
          { file: fira(`${stem}.woff`), format: "woff" },
        ],
      };
    }),
  ),
  ...(
    [
      ["JetBrainsMono NF Bundled", "400", "jetbrains-mono/JetBrainsMono-Regular.ttf"],
      ["JetBrainsMono NF Bundled", "600", "jetbrains-mono/JetBrainsMono-SemiBold.ttf"],
      ["Hack NF Bundled", "400", "hack/Hack-Regular.ttf"],
      ["Hack NF Bundled", "700", "hack/Hack-Bold.ttf"],
    ] as const
  ).map(([family, weight, file]): Face => ({ family, weight, sources: [{ file: SYSTEM_FONTS + file, format: "truetype" }] })),
];

// Splits a src list at its top-level commas (a data: URL would hold one itself).
function sourceList(src: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < src.length; i++) {
    if (src[i] === "(") depth++;
    else if (src[i] === ")") depth--;
    else if (src[i] === "," && depth === 0) {
      parts.push(src.slice(start, i));
      start = i + 1;
    }
  }
  return [...parts, src.slice(start)].map((part) => part.trim());
}

function emitted(fileName: string): Uint8Array | undefined {
  const file = output.find((f) => f.fileName === fileName);
  return file?.type === "asset" ? (file.source as Uint8Array) : undefined;
}

const hashedName = (original: string) => {
  const base = original.slice(original.lastIndexOf("/") + 1);
  const dot = base.lastIndexOf(".");
  return new RegExp(`^/assets/${base.slice(0, dot)}-[\\w-]{8}\\${base.slice(dot)}$`);
};

describe("font faces", () => {
  const faces = () =>
    sheet.nodes
      .filter((node): node is AtRule => node.type === "atrule" && node.name === "font-face")
      .map((face) => {
        const props = new Map<string, string>();
        face.walkDecls((decl) => void props.set(decl.prop, decl.value));
        return props;
      });

  it("are the thirty faces, Fira Code per weight and subset first", () => {
    expect(faces().map((f) => `${unquote(f.get("font-family")!)} ${f.get("font-weight")}`)).toEqual(
      EXPECTED_FACES.map((f) => `${f.family} ${f.weight}`),
    );
  });

  it.each(EXPECTED_FACES.map((face, index) => [`${face.family} ${face.weight} #${index}`, index] as const))(
    "%s: style, display, unicode-range and sources in order, each carrying its original file",
    (_name, index) => {
      const face = faces()[index];
      const want = EXPECTED_FACES[index];
      expect(face.get("font-style")).toBe("normal");
      expect(face.get("font-display")).toBe(want.display);
      expect(face.has("unicode-range") ? codePoints(face.get("unicode-range")!) : undefined).toEqual(want.range);

      const sources = sourceList(face.get("src")!).map((text) => {
        const match = /^url\((["']?)(.*?)\1\)\s*format\((["']?)(.*?)\3\)$/.exec(text);
        expect(match, text.slice(0, 80)).not.toBeNull();
        return { url: match![2], format: match![4] };
      });
      expect(sources.map((s) => s.format)).toEqual(want.sources.map((s) => s.format));
      // Every source is a file of the program's own origin: the page's policy refuses data: fonts.
      want.sources.forEach((source, i) => {
        const original = readFileSync(source.file);
        const { url } = sources[i];
        expect(url).toMatch(hashedName(source.file));
        const bytes = emitted(url.slice(1));
        expect(bytes && Buffer.from(bytes).equals(original)).toBe(true);
      });
    },
  );

  it("the build emits the 28 Fira Code files and the 4 TrueType files, nothing else", () => {
    const assets = output.filter((f) => f.type === "asset" && !f.fileName.endsWith(".css")).map((f) => `/${f.fileName}`);
    const files = EXPECTED_FACES.flatMap((face) => face.sources.map((s) => s.file));
    expect(files).toHaveLength(32);
    expect(assets).toHaveLength(32);
    for (const file of files) expect(assets.filter((name) => hashedName(file).test(name))).toHaveLength(1);
  });
});

// Values as the minifier may shorten them: no leading zero, single spaces.
const loose = (value: string) => value.replace(/\s+/g, " ").replace(/(^|[\s(/])0\./g, "$1.").trim();

describe("base rules", () => {
  const CONTROL = {
    font: "inherit",
    color: "inherit",
    background: "var(--surface)",
    border: "1px solid var(--border)",
    "border-radius": "5px",
    padding: "4px 10px",
  };
  const DISABLED = { opacity: "0.5", cursor: "default" };
  it.each<[string, Record<string, string>]>([
    ["*", { "box-sizing": "border-box" }],
    ["html", { height: "100%", margin: "0" }],
    ["body", { height: "100%", margin: "0", background: "var(--bg)", color: "var(--text)", font: "14px/1.4 var(--ui-font)" }],
    ["#app", { height: "100%", margin: "0", display: "flex", "flex-direction": "column" }],
    ["button", { ...CONTROL, cursor: "pointer", "white-space": "nowrap" }],
    ["select", CONTROL],
    ["input", CONTROL],
    ["button:not(:disabled):hover", { background: "var(--hover)" }],
    ["button.primary", { background: "var(--accent)", "border-color": "var(--accent)", color: "var(--on-accent)" }],
    ["button.primary:not(:disabled):hover", { background: "var(--accent)", filter: "brightness(1.1)" }],
    ["button:disabled", DISABLED],
    ["select:disabled", DISABLED],
    ["input:disabled", DISABLED],
    ["code", { "font-family": "var(--mono)", "font-size": "0.95em" }],
  ])("%s", (sel, want) => {
    const found = Object.fromEntries([...declarations(sel, "top")].map(([prop, value]) => [prop, loose(value)]));
    expect(found).toEqual(Object.fromEntries(Object.entries(want).map(([prop, value]) => [prop, loose(value)])));
  });
});
