// The notice texts of the Licences dialog, put together at build time from what the packages
// themselves ship: terminal scheme headers, font licence files, npm packages' licence files and
// Debian copyright files. Plain functions, so the build plugin stays a thin file reader.

export const PROGRAM_NAME = "Velmar Librarian";

const MIT_BODY = `Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
`;

export function mit_license(notice: string): string {
  return `MIT License\n\n${notice}\n\n${MIT_BODY}`;
}

export const PROGRAM_LICENCE = mit_license("Copyright (c) 2026 The Velmar Librarian authors");

// ---- terminal colour schemes: "## key: value" lines at the top of each file

export interface SchemeHeader {
  file: string;
  name: string;
  author: string;
  license: string;
  upstream: string;
}

export function parse_scheme_header(file: string, text: string): SchemeHeader {
  const fields: Record<string, string> = {};
  for (const line of text.split(/\r?\n/)) {
    const match = /^##\s*([A-Za-z]+)\s*:\s*(.*?)\s*$/.exec(line);
    if (match) {
      const key = match[1].toLowerCase();
      if (!(key in fields)) fields[key] = match[2];
    } else if (line.trim() !== "" && !line.startsWith("#")) {
      break; // the header ends at the first setting
    }
  }
  const missing = ["name", "author", "license", "upstream"].filter((key) => !fields[key]);
  if (missing.length > 0) throw new Error(`${file}: the header has no ${missing.join(", ")}`);
  return { file, name: fields.name, author: fields.author, license: fields.license, upstream: fields.upstream };
}

// ---- Debian machine-readable copyright files

export type Paragraph = Record<string, string>;

// Fields by lower-case name; a value keeps its continuation lines, with " ." as a blank line.
export function parse_paragraphs(text: string): Paragraph[] {
  const paragraphs: Paragraph[] = [];
  let current: Paragraph | null = null;
  let field = "";
  for (const line of text.split(/\r?\n/)) {
    if (line.trim() === "") {
      current = null;
      continue;
    }
    if (/^[ \t]/.test(line)) {
      if (current && field) {
        const rest = line.replace(/^[ \t]/, "");
        current[field] += "\n" + (rest.trim() === "." ? "" : rest);
      }
      continue;
    }
    const match = /^([^:\s]+):[ \t]*(.*)$/.exec(line);
    if (!match) continue;
    if (!current) {
      current = {};
      paragraphs.push(current);
    }
    field = match[1].toLowerCase();
    current[field] = match[2].trimEnd();
  }
  return paragraphs;
}

export function is_machine_readable(text: string): boolean {
  const first = parse_paragraphs(text)[0];
  return !!first && /copyright-format/.test(first.format ?? "");
}

export interface LicenceText {
  name: string;
  text: string;
}

function split_value(value: string): { first: string; rest: string } {
  const at = value.indexOf("\n");
  return at < 0 ? { first: value.trim(), rest: "" } : { first: value.slice(0, at).trim(), rest: value.slice(at + 1) };
}

// Every licence of a copyright file that comes with its text, in file order. A file that is
// not machine-readable is one text of its own.
export function copyright_licences(package_name: string, text: string): LicenceText[] {
  if (!is_machine_readable(text)) return [{ name: `Copyright file of ${package_name}`, text: text.trim() }];
  const found: LicenceText[] = [];
  for (const paragraph of parse_paragraphs(text)) {
    if (paragraph.license === undefined) continue;
    const { first, rest } = split_value(paragraph.license);
    const body = rest.replace(/\s+$/, "");
    if (body.trim() !== "") found.push({ name: first, text: body });
  }
  return found;
}

export function copyright_holders(text: string): string[] {
  if (!is_machine_readable(text)) return [];
  const holders: string[] = [];
  for (const paragraph of parse_paragraphs(text)) {
    if (paragraph.copyright === undefined) continue;
    for (const line of paragraph.copyright.split("\n")) {
      const holder = line.trim();
      if (holder !== "" && !holders.includes(holder)) holders.push(holder);
    }
  }
  return holders;
}

// The notice line and licence name of a font's copyright or licence file: from the paragraph
// for all files of a Debian copyright file, else from the file's first "Copyright" line.
export function font_notice(text: string, fallback_licence: string): { notice: string; licence: string } {
  if (is_machine_readable(text)) {
    const all = parse_paragraphs(text).find((paragraph) => paragraph.files?.trim() === "*");
    if (all) {
      const notice = (all.copyright ?? "")
        .split("\n")
        .map((line) => line.trim())
        .filter((line) => line !== "")
        .map((line) => (/^copyright/i.test(line) ? line : `Copyright ${line}`))
        .join("; ");
      return { notice, licence: split_value(all.license ?? "").first || fallback_licence };
    }
  }
  const line = text.split(/\r?\n/).find((candidate) => /^\s*copyright\b/i.test(candidate));
  return { notice: line ? line.trim() : "", licence: fallback_licence };
}

// The palette families the built-in themes follow; no package of ours carries these.
export const BUILT_IN_PALETTES: Palette[] = [
  { theme: "Dracula", author: "Zeno Rocha", upstream: "https://draculatheme.com" },
  { theme: "Catppuccin", author: "The Catppuccin Org", upstream: "https://github.com/catppuccin/catppuccin" },
  { theme: "Tokyo Night", author: "enkia", upstream: "https://github.com/enkia/tokyo-night-vscode-theme" },
  { theme: "Gruvbox", author: "Pavel Pertsev (morhetz)", upstream: "https://github.com/morhetz/gruvbox" },
  { theme: "One Dark Pro", author: "Binaryify", upstream: "https://github.com/Binaryify/OneDark-Pro" },
  { theme: "Rosé Pine", author: "The Rosé Pine team", upstream: "https://github.com/rose-pine/rose-pine-theme" },
  { theme: "Kanagawa", author: "Tommaso Laurenzi (rebelot)", upstream: "https://github.com/rebelot/kanagawa.nvim" },
  { theme: "Everforest", author: "sainnhe", upstream: "https://github.com/sainnhe/everforest" },
  { theme: "Solarized", author: "Ethan Schoonover", upstream: "https://ethanschoonover.com/solarized/" },
];

// ---- formatting

// A fence longer than any run of backticks in the text.
export function fenced(text: string): string {
  const longest = Math.max(0, ...[...text.matchAll(/`+/g)].map((run) => run[0].length));
  const fence = "`".repeat(Math.max(3, longest + 1));
  return `${fence}\n${text.replace(/\s+$/, "")}\n${fence}`;
}

function cell(text: string): string {
  return text.replace(/\s*\n\s*/g, " ").replace(/\|/g, "\\|");
}

export function table(head: string[], rows: string[][]): string {
  const line = (cells: string[]) => `| ${cells.map(cell).join(" | ")} |`;
  return [line(head), line(head.map(() => "---")), ...rows.map(line)].join("\n");
}

const normalised = (text: string) => text.replace(/\s+/g, " ").trim();

export interface NativeLibrary {
  name: string;
  version: string;
  copyright: string;
}

export function native_libraries_document(libraries: NativeLibrary[]): string {
  const sections: { name: string; text: string; users: string[] }[] = [];
  const by_text = new Map<string, (typeof sections)[number]>();
  for (const library of libraries) {
    const user = `${library.name} ${library.version}`;
    for (const licence of copyright_licences(library.name, library.copyright)) {
      const key = normalised(licence.text);
      let section = by_text.get(key);
      if (!section) {
        section = { name: licence.name, text: licence.text, users: [] };
        by_text.set(key, section);
        sections.push(section);
      }
      if (!section.users.includes(user)) section.users.push(user);
    }
  }

  const counts = new Map<string, Set<string>>();
  for (const section of sections) {
    const users = counts.get(section.name) ?? new Set<string>();
    for (const user of section.users) users.add(user);
    counts.set(section.name, users);
  }

  const out = [
    "# Libraries of the native side",
    "",
    `This document is generated when ${PROGRAM_NAME} is built, from the Debian copyright files of the libraries linked into the program. Do not edit it.`,
    "",
    "## Summary",
    "",
    ...[...counts].map(([name, users]) => `- ${name}: ${users.size} ${users.size === 1 ? "library" : "libraries"}`),
  ];
  for (const section of sections) {
    out.push("", `## ${section.name}`, "", `Used by: ${section.users.join(", ")}`, "", fenced(section.text));
  }
  out.push("", "## Copyright notices", "");
  for (const library of libraries) {
    const holders = copyright_holders(library.copyright);
    if (holders.length === 0) continue;
    out.push(`${library.name} ${library.version}:`, ...holders.map((holder) => `  ${holder}`), "");
  }
  return out.join("\n").replace(/\n+$/, "\n");
}

export interface WebLibrary {
  name: string;
  version: string;
  license: string;
  text: string;
}

export function web_libraries_document(libraries: WebLibrary[]): string {
  const sorted = [...libraries].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  const out = ["# Libraries of the web user interface"];
  for (const library of sorted) {
    out.push("", `## ${library.name} ${library.version} (${library.license})`, "", fenced(library.text));
  }
  return out.join("\n") + "\n";
}

export interface Palette {
  theme: string;
  author: string;
  upstream: string;
}

export interface FontNotice {
  font: string;
  notice: string;
  licence: string;
  files: string[];
  source: string; // where the licence text below comes from
  text: string;
}

export interface SourceNote {
  name: string;
  source: string;
}

export interface ThemesAndFonts {
  palettes: Palette[];
  schemes: SchemeHeader[];
  fonts: FontNotice[];
  mpl: SourceNote[];
}

export function themes_and_fonts_document(input: ThemesAndFonts): string {
  const out = [
    "# Themes, fonts and libraries by others",
    "",
    `${PROGRAM_NAME} includes libraries, colour themes and fonts made by others, each under its own licence, listed here. ${PROGRAM_NAME} itself is under the MIT License (first tab).`,
    "",
    "## Libraries",
    "",
    "The libraries of the web user interface and of the native side, with their licence texts, are listed in the third and fourth tabs.",
    "",
  ];
  if (input.mpl.length === 0) {
    out.push("None of them is under the Mozilla Public License 2.0.");
  } else {
    out.push("These libraries are under the Mozilla Public License 2.0; their source code is available as follows:", "");
    for (const library of input.mpl) out.push(`- ${library.name}: ${library.source}`);
  }
  out.push(
    "",
    "## Colour themes",
    "",
    "The built-in themes follow the palettes of these families:",
    "",
    table(["Theme", "Author", "Upstream"], input.palettes.map((p) => [p.theme, p.author, p.upstream])),
    "",
    "### Terminal colour schemes",
    "",
    `${input.schemes.length} terminal colour-scheme files are built into the program:`,
    "",
    table(
      ["File (theme)", "Author", "Licence", "Upstream"],
      input.schemes.map((s) => [`${s.file} (${s.name})`, s.author, s.license, s.upstream]),
    ),
    "",
    "They are covered by the MIT License, with the copyright of each author named above:",
    "",
    fenced(mit_license("Copyright (c) the authors of the colour schemes listed above")),
    "",
    "## Fonts",
    "",
    table(
      ["Font", "Notice", "Licence", "Files"],
      input.fonts.map((f) => [f.font, f.notice, f.licence, f.files.join(", ")]),
    ),
    "",
    "The faces are the fonts' plain releases; the program uses no icon glyphs from them.",
  );
  for (const font of input.fonts) out.push("", `### ${font.font}`, "", `From ${font.source}:`, "", fenced(font.text));
  return out.join("\n") + "\n";
}

export interface LicenceTab {
  label: string;
  text: string;
}

export const TAB_LABELS = [
  PROGRAM_NAME,
  "Themes and fonts",
  "Web interface libraries",
  "Native libraries",
] as const;
