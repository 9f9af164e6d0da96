// Collects the texts of the Licences dialog while the UI is built: the colour-scheme headers,
// what the bundled font files say of their licence, the npm packages that end up in the bundle,
// and the Debian copyright files of the native libraries with the full texts of the system's
// common licences they refer to. The module "virtual:velmar-licences" exports the
// four tabs as one JSON text; the web-library tab is only known once the bundle is complete,
// so the build writes the text into the finished script.

import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, realpathSync } from "node:fs";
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
const PLACEHOLDER = "__VELMAR_LICENCE_TABS__";

const APP_DIR = fileURLToPath(new URL(".", import.meta.url));
const THEMES_DIR = resolve(APP_DIR, "native/themes");

// The libraries compiled into the program from headers alone; the shared ones it loads come from
// the native build (VELMAR_NATIVE_LIBRARIES: "<file>\t<package>\t<version>" lines, from the
// program's own dynamic entries, followed).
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

function native_libraries(required: boolean): NativeLibrary[] {
  const list = process.env.VELMAR_NATIVE_LIBRARIES;
  if (required && !list)
    throw new Error("VELMAR_NATIVE_LIBRARIES names no list of the program's libraries (the native build writes it)");
  const loaded = read_native_list(list ? readFileSync(list, "utf8") : "");
  if (list && loaded.size === 0) throw new Error(`${list} lists no libraries`);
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

// `building`: the program's library list must be there (a dev server does without it).
export function licence_tabs(web_dirs: string[], bundled_files: string[], building: boolean): LicenceTab[] {
  const web = [...new Set(web_dirs)].map(web_library);
  const native = native_libraries(building);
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
    load(id) {
      if (id !== RESOLVED_ID) return null;
      if (building) return `export default ${JSON.stringify(PLACEHOLDER)};`;
      // Served without a bundle: the direct dependencies stand in for the bundled packages.
      const deps = Object.keys(JSON.parse(readFileSync(join(own_dir, "package.json"), "utf8")).dependencies ?? {});
      return `export default ${JSON.stringify(JSON.stringify(licence_tabs(deps.map(package_dir), [], false)))};`;
    },
    generateBundle(_options, bundle) {
      const sources: string[] = [...this.getModuleIds()].map((id) => id.replace(/\?.*$/, ""));
      for (const file of Object.values(bundle)) {
        if (file.type === "asset") sources.push(...(file.originalFileNames ?? []).map((name) => resolve(own_dir, name)));
      }
      // A build of parts of the UI (the stylesheet's test) has no Licences dialog to fill.
      if (!sources.includes(RESOLVED_ID)) return;
      const own = resolve(own_dir);
      const web_dirs = sources
        .map(owning_package)
        .filter((dir): dir is string => dir !== null && dir !== own && existsSync(join(dir, "package.json")));
      const tabs = licence_tabs(web_dirs, sources, true);
      const literal = JSON.stringify(JSON.stringify(tabs));
      const pattern = new RegExp(`(["'\`])${PLACEHOLDER}\\1`);
      let replaced = 0;
      for (const file of Object.values(bundle)) {
        if (file.type !== "chunk" || !pattern.test(file.code)) continue;
        file.code = file.code.replace(pattern, () => literal);
        replaced++;
      }
      if (replaced !== 1) this.error(`the licence texts went into ${replaced} scripts instead of one`);
    },
  };
}
