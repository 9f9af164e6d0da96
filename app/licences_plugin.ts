// Collects the texts of the Licences dialog while the UI is built: the colour-scheme headers,
// the fonts' licence files, the npm packages that end up in the bundle and the Debian
// copyright files of the native libraries. The module "virtual:velmar-licences" exports the
// four tabs as one JSON text; the web-library tab is only known once the bundle is complete,
// so the build writes the text into the finished script.

import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { basename, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import {
  BUILT_IN_PALETTES,
  PROGRAM_LICENCE,
  TAB_LABELS,
  copyright_licences,
  font_notice,
  native_libraries_document,
  parse_scheme_header,
  themes_and_fonts_document,
  web_libraries_document,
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

// The Debian packages of the libraries the program links or compiles in (found with dpkg -S
// on the libraries and headers the native build uses).
const NATIVE_PACKAGES = [
  "libqt6core6",
  "libqt6gui6",
  "libqt6widgets6",
  "libqt6network6",
  "libqt6webenginecore6",
  "libqt6webenginewidgets6",
  "libqt6webchannel6",
  "librtmidi6",
  "libjack-jackd2-0",
  "libfmt9",
  "nlohmann-json3-dev",
  "libtomlplusplus3",
  "libutf8proc2",
  "libbrotli1",
  "libexpected-dev",
];

interface FontSource {
  font: string;
  // Matches the bundled files of the font.
  files: RegExp;
  licence_file: () => string;
  licence: string; // the package's own licence field, when its file names none
}

const FONTS: FontSource[] = [
  {
    font: "JetBrains Mono",
    files: /\/jetbrains-mono\/[^/]+$/,
    licence_file: () => "/usr/share/doc/fonts-jetbrains-mono/copyright",
    licence: "",
  },
  {
    font: "Fira Code",
    files: /@fontsource\/fira-code\/files\/[^/]+$/,
    licence_file: () => join(package_dir("@fontsource/fira-code"), "LICENSE"),
    licence: package_json(package_dir("@fontsource/fira-code")).license ?? "",
  },
  {
    font: "Hack",
    files: /\/hack\/[^/]+$/,
    licence_file: () => "/usr/share/doc/fonts-hack/copyright",
    licence: "",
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

function native_libraries(): NativeLibrary[] {
  return NATIVE_PACKAGES.map((name) => ({
    name,
    version: dpkg_field(name, "Version"),
    copyright: readFileSync(`/usr/share/doc/${name}/copyright`, "utf8"),
  }));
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
    const file = font.licence_file();
    const text = readFileSync(file, "utf8");
    const { notice, licence } = font_notice(text, font.licence);
    const files = [...new Set(bundled_files.filter((name) => font.files.test(name)).map((name) => basename(name)))].sort();
    return { font: font.font, notice, licence, files, source: file.replace(resolve(APP_DIR) + "/", ""), text };
  });
}

function scheme_headers() {
  return readdirSync(THEMES_DIR)
    .filter((file) => file.endsWith(".conf"))
    .sort()
    .map((file) => parse_scheme_header(file, readFileSync(join(THEMES_DIR, file), "utf8")));
}

export function licence_tabs(web_dirs: string[], bundled_files: string[]): LicenceTab[] {
  const web = [...new Set(web_dirs)].map(web_library);
  const native = native_libraries();
  const texts = [
    PROGRAM_LICENCE,
    themes_and_fonts_document({
      palettes: BUILT_IN_PALETTES,
      schemes: scheme_headers(),
      fonts: font_notices(bundled_files),
      mpl: mpl_sources(native, web),
    }),
    web_libraries_document(web),
    native_libraries_document(native),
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
      return `export default ${JSON.stringify(JSON.stringify(licence_tabs(deps.map(package_dir), [])))};`;
    },
    generateBundle(_options, bundle) {
      const sources: string[] = [...this.getModuleIds()].map((id) => id.replace(/\?.*$/, ""));
      for (const file of Object.values(bundle)) {
        if (file.type === "asset") sources.push(...(file.originalFileNames ?? []).map((name) => resolve(own_dir, name)));
      }
      const own = resolve(own_dir);
      const web_dirs = sources
        .map(owning_package)
        .filter((dir): dir is string => dir !== null && dir !== own && existsSync(join(dir, "package.json")));
      const tabs = licence_tabs(web_dirs, sources);
      const literal = JSON.stringify(JSON.stringify(tabs));
      const pattern = new RegExp(`(["'\`])${PLACEHOLDER}\\1`);
      let replaced = 0;
      for (const file of Object.values(bundle)) {
        if (file.type !== "chunk" || !pattern.test(file.code)) continue;
        file.code = file.code.replace(pattern, () => literal);
        replaced++;
      }
      if (replaced !== 1 && sources.includes(RESOLVED_ID))
        this.error(`the licence texts went into ${replaced} scripts instead of one`);
    },
  };
}
