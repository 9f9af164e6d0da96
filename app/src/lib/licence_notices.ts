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

// ---- what the font files themselves say

export interface FontNames {
  copyright: string; // name 0
  licence: string; // name 13, the licence description (some fonts carry the whole text in it)
  licence_url: string; // name 14
}

function utf16be(bytes: Uint8Array): string {
  let out = "";
  for (let i = 0; i + 1 < bytes.length; i += 2) out += String.fromCharCode((bytes[i] << 8) | bytes[i + 1]);
  return out;
}

// The copyright and licence names of a TrueType/OpenType or WOFF file (`inflate` unpacks a
// WOFF table). WOFF2 is not read.
export function font_names(bytes: Uint8Array, inflate: (data: Uint8Array) => Uint8Array): FontNames {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  const signature = tag(0);
  let name: Uint8Array | null = null;
  if (signature === "wOFF") {
    const tables = view.getUint16(12);
    for (let i = 0; i < tables; i++) {
      const entry = 44 + 20 * i;
      if (tag(entry) !== "name") continue;
      const offset = view.getUint32(entry + 4);
      const packed = view.getUint32(entry + 8);
      const length = view.getUint32(entry + 12);
      const data = bytes.subarray(offset, offset + packed);
      name = packed < length ? inflate(data) : data;
    }
  } else if (signature === "\0\x01\0\0" || signature === "true" || signature === "OTTO") {
    const tables = view.getUint16(4);
    for (let i = 0; i < tables; i++) {
      const entry = 12 + 16 * i;
      if (tag(entry) !== "name") continue;
      const offset = view.getUint32(entry + 8);
      name = bytes.subarray(offset, offset + view.getUint32(entry + 12));
    }
  } else {
    throw new Error(`not a TrueType or WOFF font (it starts with "${signature}")`);
  }
  if (!name) throw new Error("the font has no name table");
  const table = new DataView(name.buffer, name.byteOffset, name.byteLength);
  const count = table.getUint16(2);
  const strings = table.getUint16(4);
  // Windows English first, then Unicode, then Macintosh Roman (read as Latin-1).
  const found = new Map<number, { rank: number; text: string }>();
  for (let i = 0; i < count; i++) {
    const record = 6 + 12 * i;
    const [platform, encoding, language, id, length, offset] = [0, 2, 4, 6, 8, 10].map((at) => table.getUint16(record + at));
    const raw = name.subarray(strings + offset, strings + offset + length);
    let rank: number;
    let text: string;
    if (platform === 3 && (encoding === 1 || encoding === 10) && language === 0x409) [rank, text] = [0, utf16be(raw)];
    else if (platform === 0) [rank, text] = [1, utf16be(raw)];
    else if (platform === 1 && encoding === 0 && language === 0) [rank, text] = [2, String.fromCharCode(...raw)];
    else continue;
    const best = found.get(id);
    if (!best || rank < best.rank) found.set(id, { rank, text });
  }
  const get = (id: number) => found.get(id)?.text.trim() ?? "";
  return { copyright: get(0), licence: get(13), licence_url: get(14) };
}

// The licences a font's files name, by their description, else by the licence's address; and
// what the text shown for them must hold.
const FONT_LICENCES = [
  {
    name: "SIL Open Font License 1.1",
    said: /SIL Open Font License,? Version 1\.1/i,
    address: /scripts\.sil\.org\/OFL|openfontlicense\.org/i,
    text: /SIL OPEN FONT LICENSE\s+Version 1\.1/,
  },
  { name: "MIT License", said: /\bMIT License\b/, address: null, text: /Permission is hereby granted, free of charge/ },
  {
    name: "Bitstream Vera License",
    said: /Bitstream Vera License/i,
    address: null,
    text: /Bitstream Vera is a trademark of Bitstream, Inc\./,
  },
];

export function font_licences(names: FontNames): string[] {
  const said = FONT_LICENCES.filter((licence) => licence.said.test(names.licence));
  if (said.length > 0) return said.map((licence) => licence.name);
  return FONT_LICENCES.filter((licence) => licence.address?.test(names.licence_url)).map((licence) => licence.name);
}

// The licences of `licences` whose text `text` does not hold.
export function licences_missing_from(licences: string[], text: string): string[] {
  return licences.filter((name) => {
    const known = FONT_LICENCES.find((licence) => licence.name === name);
    return !known || !known.text.test(text);
  });
}

// An OFL text as a font project ships it ("Copyright ...", then the licence), with the first
// paragraph, its copyright line, replaced by another font's.
export function ofl_with_notice(ofl_text: string, notice: string): string {
  const at = ofl_text.search(/\r?\n\s*\r?\n/);
  if (at < 0 || !/^\s*Copyright\b/i.test(ofl_text)) throw new Error("the OFL text does not start with its copyright line");
  return notice + ofl_text.slice(at);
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

// ---- the system's common licence texts

// A notice that points to one of the system's common licence files instead of holding the text
// ("can be found in `/usr/share/common-licenses/GPL-2'"): the path with its quotes, and the
// words "the file" around it.
const COMMON_REFERENCE =
  /(the file\s+)?([`'"\u2018\u201c]?)\/usr\/share\/common-licenses\/([A-Za-z0-9]+(?:[.+-][A-Za-z0-9]+)*)([`'"\u2019\u201d]?)(\s+file\b)?/gi;

export interface CommonLicence {
  name: string; // the file's own name once links are followed: "GPL-3" for "GPL"
  text: string;
}

// The system's common licence of a name as a notice uses it, or none when there is no such file.
export type CommonLicenceLookup = (name: string) => CommonLicence | null;

export const full_text_heading = (name: string) => `${name} (full text)`;

export interface PointedNotice {
  text: string; // the notice, every reference turned into one to a section of the document
  refs: CommonLicence[]; // the common licences it points to, each once, in order
  only_pointers: boolean; // nothing but the sentences that point to them
}

// Rewrites the references of a notice to the common licence texts; a reference to a file that
// does not exist (or any other mention of the folder) is an error: the document must hold every
// text it names.
export function point_into_document(notice: string, lookup: CommonLicenceLookup): PointedNotice {
  const refs: CommonLicence[] = [];
  const text = notice.replace(COMMON_REFERENCE, (_match, _file, _open, name: string) => {
    const licence = lookup(name);
    if (!licence) throw new Error(`a notice points to the common licence "${name}", which this system does not have`);
    if (!refs.some((ref) => ref.name === licence.name)) refs.push(licence);
    return `the section "${full_text_heading(licence.name)}" below`;
  });
  if (/common-licenses/i.test(text)) throw new Error(`a notice points to the common licences folder itself:\n${notice}`);
  // The sentences that only point somewhere, taken out: is anything left?
  const rest = text.replace(/[^.!?]*the section "[^"]+ \(full text\)" below[^.!?]*[.!?]?/g, "");
  return { text, refs, only_pointers: refs.length > 0 && rest.trim() === "" };
}

// ---- the native libraries

export interface NativeLibrary {
  name: string; // the Debian package
  version: string;
  copyright: string; // its copyright file
  files: string[]; // the shared libraries of it that the program loads; none when compiled in
}

// The list the native build writes, "<file>\t<package>\t<version>" a line: the shared libraries
// grouped by their package, in the order met.
export function read_native_list(text: string): Map<string, { version: string; files: string[] }> {
  const packages = new Map<string, { version: string; files: string[] }>();
  for (const line of text.split("\n")) {
    if (line.trim() === "") continue;
    const [file, pkg, version, ...rest] = line.split("\t");
    if (!file || !pkg || !version || rest.length > 0) throw new Error(`a line of the native library list reads "${line}"`);
    const entry = packages.get(pkg) ?? { version, files: [] };
    if (entry.version !== version) throw new Error(`${pkg} is listed in two versions`);
    if (!entry.files.includes(file)) entry.files.push(file);
    packages.set(pkg, entry);
  }
  return packages;
}

export function native_libraries_document(libraries: NativeLibrary[], lookup: CommonLicenceLookup): string {
  interface Section {
    name: string;
    text: string;
    users: string[];
  }
  const notices: Section[] = [];
  const by_text = new Map<string, Section>();
  const full_texts = new Map<string, Section>();
  const add_user = (section: Section, user: string) => {
    if (!section.users.includes(user)) section.users.push(user);
  };
  for (const library of libraries) {
    const user = `${library.name} ${library.version}`;
    for (const licence of copyright_licences(library.name, library.copyright)) {
      const pointed = point_into_document(licence.text, lookup);
      for (const ref of pointed.refs) {
        let full = full_texts.get(ref.name);
        if (!full) {
          full = { name: full_text_heading(ref.name), text: ref.text, users: [] };
          full_texts.set(ref.name, full);
        }
        add_user(full, user);
      }
      if (pointed.only_pointers) continue;
      const key = normalised(pointed.text);
      let section = by_text.get(key);
      if (!section) {
        section = { name: licence.name, text: pointed.text, users: [] };
        by_text.set(key, section);
        notices.push(section);
      }
      add_user(section, user);
    }
  }
  const sections = [...notices, ...[...full_texts.values()].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))];

  const counts = new Map<string, Set<string>>();
  for (const section of sections) {
    const users = counts.get(section.name) ?? new Set<string>();
    for (const user of section.users) users.add(user);
    counts.set(section.name, users);
  }

  const loaded = libraries
    .flatMap((library) => library.files.map((file) => ({ file, library })))
    .sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : 0));
  const compiled_in = libraries.filter((library) => library.files.length === 0);

  const out = [
    "# Libraries of the native side",
    "",
    `This document is generated when ${PROGRAM_NAME} is built, from the Debian copyright files of the libraries the program loads or has compiled in. Do not edit it.`,
    "",
    "## Summary",
    "",
    ...[...counts].map(([name, users]) => `- ${name}: ${users.size} ${users.size === 1 ? "library" : "libraries"}`),
    "",
    "## Libraries",
    "",
    "The shared libraries the program loads, each with the Debian package that ships it and the package's version:",
    "",
    ...loaded.map(({ file, library }) => `- ${file}: ${library.name} ${library.version}`),
  ];
  if (compiled_in.length > 0) {
    out.push("", "Compiled into the program:", "", ...compiled_in.map((library) => `- ${library.name} ${library.version}`));
  }
  out.push(
    "",
    "Below, first each licence notice as the packages give it, then the full text of every licence a notice refers to.",
  );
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

// A tab's text in pieces that join to it again, one for each section ("\n## " starts one), so
// that the view lays out only the pieces in sight: the native libraries' text is over a megabyte.
export function text_pieces(text: string): string[] {
  const pieces: string[] = [];
  let from = 0;
  for (let at = text.indexOf("\n## "); at >= 0; at = text.indexOf("\n## ", at + 1)) {
    pieces.push(text.slice(from, at + 1));
    from = at + 1;
  }
  pieces.push(text.slice(from));
  return pieces.filter((piece) => piece !== "");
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

// The tabs as the program serves them, checked: a path the program does not have answers the
// page instead, and a build that lost the texts must say so rather than show empty tabs.
export function parse_licence_tabs(text: string): LicenceTab[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new Error("the program holds no licence texts");
  }
  const tabs = (Array.isArray(parsed) ? parsed : []) as Partial<LicenceTab>[];
  const labels = tabs.map((tab) => tab?.label);
  const complete =
    labels.join("\n") === TAB_LABELS.join("\n") && tabs.every((tab) => typeof tab.text === "string" && tab.text !== "");
  if (!complete) throw new Error(`the licence texts hold the tabs ${JSON.stringify(labels)}, not ${JSON.stringify(TAB_LABELS)}`);
  return tabs as LicenceTab[];
}

let loading: Promise<LicenceTab[]> | null = null;

// The texts, fetched from the program once (a failure is tried again at the next call). XHR: the
// engine's fetch() does not reach the program's own scheme.
export function load_licence_tabs(path: string): Promise<LicenceTab[]> {
  loading ??= new Promise<LicenceTab[]>((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open("GET", path);
    request.onload = () => {
      try {
        resolve(parse_licence_tabs(request.responseText));
      } catch (error) {
        reject(error);
      }
    };
    request.onerror = () => reject(new Error(`the licence texts could not be read from ${path}`));
    request.send();
  }).catch((error: unknown) => {
    loading = null;
    throw error;
  });
  return loading;
}
