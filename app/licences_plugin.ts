// Collects the texts of the Licences dialog: the colour-scheme headers, what the bundled font
// files say of their licence, the npm packages that end up in the bundle, and the Debian
// copyright files of the native libraries with the full texts of the system's common licences
// they refer to. The four tabs are one JSON file that the program serves apart from the bundle
// (the module "virtual:velmar-licences" exports its path): the native libraries are known only
// once the program is linked, and the UI's build does not wait for that. So the build only
// records which packages and files went into the bundle (VELMAR_LICENCE_SOURCES names the file);
// write_licence_texts, run once the program's library list is there, makes the texts from it.

import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, realpathSync, renameSync, writeFileSync } from "node:fs";
import { inflateSync } from "node:zlib";
import { basename, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import {
  BUILT_IN_PALETTES,
  PROGRAM_LICENCE,
  TAB_LABELS,
  copyright_licences,
  font_licences,
  font_names,
  font_notice,
  licences_missing_from,
  native_libraries_document,
  ofl_with_notice,
  read_native_list,
  parse_scheme_header,
  themes_and_fonts_document,
  web_libraries_document,
  type CommonLicence,
  type FontNames,
  type FontNotice,
  type LicenceTab,
  type NativeLibrary,
  type SourceNote,
  type WebLibrary,
} from "./src/lib/licence_notices.ts";

const VIRTUAL_ID = "virtual:velmar-licences";
const RESOLVED_ID = "\0" + VIRTUAL_ID;
// Where the program serves the texts.
const LICENCES_PATH = "/licences.json";

const APP_DIR = fileURLToPath(new URL(".", import.meta.url));
const THEMES_DIR = resolve(APP_DIR, "native/themes");

// The libraries compiled into the program from headers alone; the shared ones it loads come from
// the native build (its list: "<file>\t<package>\t<version>" lines, from the program's own
// dynamic entries, followed).
const COMPILED_IN = ["nlohmann-json3-dev", "libexpected-dev"];
const COMMON_LICENCES_DIR = "/usr/share/common-licenses";

interface FontSource {
  font: string;
  // Matches the bundled files of the font.
  files: RegExp;
  // The licence text shown, given what the font files say, and where it comes from.
  text: (names: FontNames) => { text: string; source: string };
}

function fira_licence(): { text: string; source: string } {
  const dir = package_dir("@fontsource/fira-code");
  return {
    text: readFileSync(join(dir, "LICENSE"), "utf8"),
    source: `the licence file of the npm package @fontsource/fira-code ${package_json(dir).version}`,
  };
}

const FONTS: FontSource[] = [
  {
    font: "JetBrains Mono",
    files: /\/jetbrains-mono\/[^/]+$/,
    // The font files name the OFL, though the Debian package's copyright file says Apache 2.0;
    // the files are what the program ships. Their text is the OFL's own.
    text: (names) => ({
      text: ofl_with_notice(fira_licence().text, names.copyright),
      source: "the font files' copyright line and the SIL Open Font License 1.1 that they name",
    }),
  },
  {
    font: "Fira Code",
    files: /@fontsource\/fira-code\/files\/[^/]+$/,
    text: () => fira_licence(),
  },
  {
    font: "Hack",
    files: /\/hack\/[^/]+$/,
    // The files carry the whole text in their licence description.
    text: (names) => ({ text: names.licence, source: "the licence text inside the font files" }),
  },
];

function package_dir(name: string): string {
  return resolve(APP_DIR, "node_modules", name);
}

function package_json(dir: string): { name?: string; version?: string; license?: string } {
  return JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
}

// The folder of the npm package a bundled file belongs to.
function owning_package(file: string): string | null {
  const at = file.lastIndexOf("/node_modules/");
  if (at < 0) return null;
  const rest = file.slice(at + "/node_modules/".length).split("/");
  const name = rest[0].startsWith("@") ? rest.slice(0, 2).join("/") : rest[0];
  return file.slice(0, at) + "/node_modules/" + name;
}

function licence_file_text(dir: string): string | null {
  const file = readdirSync(dir).find((entry) => /^(licen[cs]e|copying)(\.[a-z]+)?$/i.test(entry));
  return file ? readFileSync(join(dir, file), "utf8") : null;
}

function web_library(dir: string): WebLibrary {
  const meta = package_json(dir);
  const text = licence_file_text(dir);
  if (text === null) throw new Error(`${meta.name}: the package has no licence file`);
  return { name: meta.name ?? basename(dir), version: meta.version ?? "", license: meta.license ?? "", text };
}

function dpkg_field(pkg: string, field: string): string {
  return execFileSync("dpkg-query", ["-W", `-f=\${${field}}`, pkg], { encoding: "utf8" }).trim();
}

function copyright_file(pkg: string): string {
  return readFileSync(`/usr/share/doc/${pkg}/copyright`, "utf8");
}

// `list`: the native build's list of the program's libraries; none for a dev server.
function native_libraries(list: string | null): NativeLibrary[] {
  const loaded = read_native_list(list !== null ? readFileSync(list, "utf8") : "");
  if (list !== null && loaded.size === 0) throw new Error(`${list} lists no libraries`);
  const libraries: NativeLibrary[] = [...loaded].map(([name, { version, files }]) => ({
    name,
    version,
    files,
    copyright: copyright_file(name),
  }));
  for (const name of COMPILED_IN.filter((pkg) => !loaded.has(pkg))) {
    libraries.push({ name, version: dpkg_field(name, "Version"), files: [], copyright: copyright_file(name) });
  }
  return libraries;
}

// A common licence by the name a notice uses; its links followed, so "GPL" is the "GPL-3" file.
function common_licence(name: string): CommonLicence | null {
  const path = join(COMMON_LICENCES_DIR, name);
  if (!existsSync(path)) return null;
  return { name: basename(realpathSync(path)), text: readFileSync(path, "utf8").replace(/\s+$/, "") };
}

function mpl_sources(native: NativeLibrary[], web: WebLibrary[]): SourceNote[] {
  const notes: SourceNote[] = [];
  const is_mpl = (name: string) => /\bMPL-2\.0\b|Mozilla Public License,? (version )?2\.0/i.test(name);
  for (const library of native) {
    if (copyright_licences(library.name, library.copyright).some((licence) => is_mpl(licence.name))) {
      const source = dpkg_field(library.name, "source:Package");
      notes.push({ name: library.name, source: `the Debian source package ${source} ("apt-get source ${source}")` });
    }
  }
  for (const library of web) {
    if (is_mpl(library.license))
      notes.push({ name: library.name, source: `the npm package ${library.name}@${library.version}` });
  }
  return notes;
}

function font_notices(bundled_files: string[]): FontNotice[] {
  return FONTS.map((font) => {
    const files = [...new Set(bundled_files.filter((name) => font.files.test(name)))].sort();
    // What each readable file says (the woff2 files are the woff ones, repacked).
    const said = files
      .filter((file) => /\.(ttf|otf|woff)$/i.test(file))
      .map((file) => font_names(new Uint8Array(readFileSync(file)), (data) => new Uint8Array(inflateSync(data))));
    if (said.length === 0) throw new Error(`${font.font}: none of its bundled files can be read for its licence`);
    const names = said[0];
    const licences = font_licences(names);
    if (licences.length === 0) throw new Error(`${font.font}: its files name no licence this build knows`);
    for (const other of said) {
      if (other.copyright !== names.copyright || font_licences(other).join() !== licences.join())
        throw new Error(`${font.font}: its files differ in their copyright or licence`);
    }
    const { text, source } = font.text(names);
    const missing = licences_missing_from(licences, text);
    if (missing.length > 0) throw new Error(`${font.font}: the licence text shown lacks ${missing.join(", ")}`);
    return {
      font: font.font,
      notice: names.copyright || font_notice(text, "").notice,
      licence: licences.join(" and "),
      files: files.map((name) => basename(name)),
      source,
      text,
    };
  });
}

function scheme_headers() {
  return readdirSync(THEMES_DIR)
    .filter((file) => file.endsWith(".conf"))
    .sort()
    .map((file) => parse_scheme_header(file, readFileSync(join(THEMES_DIR, file), "utf8")));
}

// `native_list`: the program's library list (a dev server does without it).
export function licence_tabs(web_dirs: string[], bundled_files: string[], native_list: string | null): LicenceTab[] {
  const web = [...new Set(web_dirs)].map(web_library);
  const native = native_libraries(native_list);
  const texts = [
    PROGRAM_LICENCE,
    themes_and_fonts_document({
      palettes: BUILT_IN_PALETTES,
      schemes: scheme_headers(),
      fonts: font_notices(bundled_files),
      mpl: mpl_sources(native, web),
    }),
    web_libraries_document(web),
    native_libraries_document(native, common_licence),
  ];
  return TAB_LABELS.map((label, index) => ({ label, text: texts[index] }));
}

// What the UI's build records of its bundle.
interface LicenceSources {
  web_dirs: string[]; // the npm packages' folders
  files: string[]; // every module and asset source
}

// Left alone when it already holds `text`, so that the build's next steps do not run again.
function write_if_changed(file: string, text: string): void {
  if (existsSync(file) && readFileSync(file, "utf8") === text) return;
  const temporary = `${file}.tmp`;
  writeFileSync(temporary, text);
  renameSync(temporary, file);
}

// The texts of the Licences dialog, from what the UI's build recorded (`sources`) and the
// program's library list (`native_list`), as the JSON file the program serves (`output`).
export function write_licence_texts(sources: string, native_list: string, output: string): void {
  const recorded: LicenceSources = JSON.parse(readFileSync(sources, "utf8"));
  if (!Array.isArray(recorded.web_dirs) || !Array.isArray(recorded.files))
    throw new Error(`${sources} does not hold the packages and files of a UI build`);
  const tabs = licence_tabs(recorded.web_dirs, recorded.files, native_list);
  write_if_changed(output, JSON.stringify(tabs));
}

export function licences(): Plugin {
  let building = false;
  let own_dir = "";
  return {
    name: "velmar-licences",
    configResolved(config) {
      building = config.command === "build";
      own_dir = config.root;
    },
    resolveId: (id) => (id === VIRTUAL_ID ? RESOLVED_ID : null),
    load: (id) => (id === RESOLVED_ID ? `export default ${JSON.stringify(LICENCES_PATH)};` : null),
    // Served without a bundle: the direct dependencies stand in for the bundled packages.
    configureServer(server) {
      server.middlewares.use(LICENCES_PATH, (_request, response) => {
        const deps = Object.keys(JSON.parse(readFileSync(join(own_dir, "package.json"), "utf8")).dependencies ?? {});
        response.setHeader("Content-Type", "application/json");
        response.end(JSON.stringify(licence_tabs(deps.map(package_dir), [], null)));
      });
    },
    generateBundle(_options, bundle) {
      if (!building) return;
      const sources: string[] = [...this.getModuleIds()].map((id) => id.replace(/\?.*$/, ""));
      for (const file of Object.values(bundle)) {
        if (file.type === "asset") sources.push(...(file.originalFileNames ?? []).map((name) => resolve(own_dir, name)));
      }
      // A build of parts of the UI (the stylesheet's test) has no Licences dialog to fill.
      if (!sources.includes(RESOLVED_ID)) return;
      const record = process.env.VELMAR_LICENCE_SOURCES;
      if (!record)
        this.error("VELMAR_LICENCE_SOURCES names no file for the packages and files of the bundle (the native build passes it)");
      const own = resolve(own_dir);
      const web_dirs = sources
        .map(owning_package)
        .filter((dir): dir is string => dir !== null && dir !== own && existsSync(join(dir, "package.json")));
      // Sorted: the modules come in a different order from one build to the next.
      const sorted = (names: string[]) => [...new Set(names)].sort();
      const recorded: LicenceSources = { web_dirs: sorted(web_dirs), files: sorted(sources) };
      write_if_changed(record, JSON.stringify(recorded, null, 1));
    },
  };
}
