import { describe, expect, it } from "vitest";
import { deflateSync, inflateSync } from "node:zlib";
import {
  PROGRAM_LICENCE,
  copyright_holders,
  copyright_licences,
  fenced,
  font_licences,
  font_names,
  font_notice,
  licences_missing_from,
  native_libraries_document,
  ofl_with_notice,
  parse_licence_tabs,
  parse_scheme_header,
  point_into_document,
  read_native_list,
  table,
  TAB_LABELS,
  text_pieces,
  themes_and_fonts_document,
  web_libraries_document,
  type CommonLicence,
} from "./licence_notices";

const DEP5 = `Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: demo

Files: *
Copyright: 2020 Ann Author
 2021 Bob Builder
License: Expat

Files: src/inline.c
Copyright: 2019 Carol
License: Zlib
 This software is provided 'as-is'.
 .
 Permission is granted to anyone.

Files: debian/*
Copyright: 2022 Deb Packager
License: GPL-2+ or Expat

License: Expat
 Permission is hereby granted, free of charge.
 .
   THE SOFTWARE IS PROVIDED "AS IS".
`;

describe("parse_scheme_header", () => {
  const header = "## name: Night Owl\n## author: Luke <l@x>\n## license: MIT\n## upstream: https://x/y\n";

  it("reads the four fields and stops at the first setting", () => {
    const text = `${header}\nbackground #000\n## author: someone else\n`;
    expect(parse_scheme_header("night_owl.conf", text)).toEqual({
      file: "night_owl.conf",
      name: "Night Owl",
      author: "Luke <l@x>",
      license: "MIT",
      upstream: "https://x/y",
    });
  });

  it.each([
    { text: header.replace(/## author.*\n/, ""), missing: /author/ },
    { text: "background #000\n" + header, missing: /name, author, license, upstream/ },
    { text: header.replace("MIT", ""), missing: /license/ },
  ])("fails naming a missing field ($missing)", ({ text, missing }) => {
    expect(() => parse_scheme_header("x.conf", text)).toThrow(missing);
  });
});

describe("Debian copyright files", () => {
  it("takes every licence that carries its text, with blank lines and indentation kept", () => {
    expect(copyright_licences("demo", DEP5)).toEqual([
      { name: "Zlib", text: "This software is provided 'as-is'.\n\nPermission is granted to anyone." },
      { name: "Expat", text: 'Permission is hereby granted, free of charge.\n\n  THE SOFTWARE IS PROVIDED "AS IS".' },
    ]);
  });

  it("gives a file that is not machine-readable as one text", () => {
    const old = "This package was debianized by someone.\n\nCopyright: 1999 X\n";
    expect(copyright_licences("oldpkg", old)).toEqual([
      { name: "Copyright file of oldpkg", text: old.trim() },
    ]);
    expect(copyright_holders(old)).toEqual([]);
  });

  it("lists each copyright holder once", () => {
    const twice = DEP5 + "\nFiles: more/*\nCopyright: 2020 Ann Author\nLicense: Expat\n";
    expect(copyright_holders(twice)).toEqual(["2020 Ann Author", "2021 Bob Builder", "2019 Carol", "2022 Deb Packager"]);
  });
});

// The system's common licences of the tests: "GPL" is a link to "GPL-3".
const COMMON: Record<string, CommonLicence> = {
  "GPL-2": { name: "GPL-2", text: "GNU GENERAL PUBLIC LICENSE\nVersion 2 (the whole text)" },
  "GPL-3": { name: "GPL-3", text: "GNU GENERAL PUBLIC LICENSE\nVersion 3 (the whole text)" },
  "LGPL-2.1": { name: "LGPL-2.1", text: "GNU LESSER GENERAL PUBLIC LICENSE\nVersion 2.1 (the whole text)" },
  "Apache-2.0": { name: "Apache-2.0", text: "Apache License\nVersion 2.0 (the whole text)" },
};
COMMON["GPL"] = COMMON["GPL-3"];
const lookup = (name: string) => COMMON[name] ?? null;

describe("point_into_document", () => {
  it.each([
    {
      notice: "On Debian systems, the complete text of the GNU General Public\nLicense version 2 can be found in /usr/share/common-licenses/GPL-2.",
      text: 'On Debian systems, the complete text of the GNU General Public\nLicense version 2 can be found in the section "GPL-2 (full text)" below.',
      refs: ["GPL-2"],
      only: true,
    },
    {
      notice: "the full text can be found in the file\n `/usr/share/common-licenses/LGPL-2.1'.",
      text: 'the full text can be found in the section "LGPL-2.1 (full text)" below.',
      refs: ["LGPL-2.1"],
      only: true,
    },
    {
      notice: 'can be found in "/usr/share/common-licenses/Apache-2.0"',
      text: 'can be found in the section "Apache-2.0 (full text)" below',
      refs: ["Apache-2.0"],
      only: true,
    },
    {
      notice: "See \u2018/usr/share/common-licenses/GPL-2\u2019 file. Also the GPL: `/usr/share/common-licenses/GPL', version 3 in `/usr/share/common-licenses/GPL-3'.",
      text: 'See the section "GPL-2 (full text)" below. Also the GPL: the section "GPL-3 (full text)" below, version 3 in the section "GPL-3 (full text)" below.',
      refs: ["GPL-2", "GPL-3"],
      only: true,
    },
    {
      notice: "This library is free software; either version 2.1 of the License, or any later version.\n\nOn Debian systems the text is in /usr/share/common-licenses/LGPL-2.1.",
      text: 'This library is free software; either version 2.1 of the License, or any later version.\n\nOn Debian systems the text is in the section "LGPL-2.1 (full text)" below.',
      refs: ["LGPL-2.1"],
      only: false,
    },
    { notice: "Permission is hereby granted.", text: "Permission is hereby granted.", refs: [], only: false },
  ])("$text", ({ notice, text, refs, only }) => {
    const pointed = point_into_document(notice, lookup);
    expect(pointed.text).toBe(text);
    expect(pointed.refs.map((ref) => ref.name)).toEqual(refs);
    expect(pointed.only_pointers).toBe(only);
  });

  it.each([
    { notice: "found in /usr/share/common-licenses/Unknown-1.0.", error: /"Unknown-1\.0", which this system does not have/ },
    { notice: "found in the /usr/share/common-licenses folder.", error: /the common licences folder itself/ },
  ])("refuses what it cannot put into the document: $notice", ({ notice, error }) => {
    expect(() => point_into_document(notice, lookup)).toThrow(error);
  });
});

describe("read_native_list", () => {
  it("groups the files by package and refuses broken lines", () => {
    const list = "libQt6Core.so.6\tlibqt6core6\t6.4.2\nlibc.so.6\tlibc6\t2.36\nld-linux-x86-64.so.2\tlibc6\t2.36\n\n";
    expect([...read_native_list(list)]).toEqual([
      ["libqt6core6", { version: "6.4.2", files: ["libQt6Core.so.6"] }],
      ["libc6", { version: "2.36", files: ["libc.so.6", "ld-linux-x86-64.so.2"] }],
    ]);
    expect(() => read_native_list("libc.so.6 libc6 2.36\n")).toThrow(/reads "libc\.so\.6 libc6 2\.36"/);
    expect(() => read_native_list("a.so\tlibx\t1\nb.so\tlibx\t2\n")).toThrow(/libx is listed in two versions/);
  });
});

describe("native_libraries_document", () => {
  const other = `Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: 2018 Eve
License: MIT
 Permission is hereby granted,
    free of charge.
 .
 THE SOFTWARE IS PROVIDED "AS IS".

Files: tools/*
Copyright: 2019 Frank
License: GPL-2+
 This program is free software; either version 2 of the License, or
 (at your option) any later version.
 .
 On Debian systems, the complete text of the GNU General Public License
 version 2 can be found in \`/usr/share/common-licenses/GPL-2'.
`;
  const pointer_only = `Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: 2020 Grace
License: GPL-3
 On Debian systems, the full text of the GPL can be found in
 /usr/share/common-licenses/GPL.
`;
  const old_style = "This package was debianized long ago.\n\nIt is under the GPL, see /usr/share/common-licenses/GPL-2.\n";
  const doc = native_libraries_document(
    [
      { name: "libdemo1", version: "1.0-1", copyright: DEP5, files: ["libdemo.so.1"] },
      { name: "libother2", version: "2.3-4", copyright: other, files: ["libother.so.2", "libother-extra.so.2"] },
      { name: "libthird3", version: "3.0", copyright: pointer_only, files: ["libthird.so.3"] },
      { name: "liboldpkg", version: "0.9", copyright: old_style, files: ["libold.so.0"] },
      { name: "headers-dev", version: "5.0", copyright: DEP5, files: [] },
    ],
    lookup,
  );
  const headings = doc.split("\n## ").slice(1).map((s) => s.split("\n")[0]);
  const section = (heading: string) => {
    const at = doc.indexOf(`\n## ${heading}\n`);
    expect(at, heading).toBeGreaterThan(0);
    return doc.slice(at + 1).split("\n## ")[0];
  };

  it("groups libraries by licence text, whatever its line breaks, and gives each full text once, last", () => {
    expect(headings).toEqual([
      "Summary",
      "Libraries",
      "Zlib",
      "Expat",
      "GPL-2+",
      "Copyright file of liboldpkg",
      "GPL-2 (full text)",
      "GPL-3 (full text)",
      "Copyright notices",
    ]);
    expect(section("Expat")).toContain("Used by: libdemo1 1.0-1, libother2 2.3-4, headers-dev 5.0\n\n```\nPermission is hereby granted");
    expect(section("Zlib")).toContain("Used by: libdemo1 1.0-1, headers-dev 5.0\n");
  });

  it("puts the system's full texts in place of the pointers to them", () => {
    expect(section("GPL-2 (full text)")).toBe(
      "## GPL-2 (full text)\n\nUsed by: libother2 2.3-4, liboldpkg 0.9\n\n```\nGNU GENERAL PUBLIC LICENSE\nVersion 2 (the whole text)\n```\n",
    );
    // A notice that only points somewhere is no section of its own.
    expect(section("GPL-3 (full text)")).toContain("Used by: libthird3 3.0\n\n```\nGNU GENERAL PUBLIC LICENSE\nVersion 3 (the whole text)\n```");
    expect(section("GPL-2+")).toContain('version 2 can be found in the section "GPL-2 (full text)" below.\n```');
    expect(section("Copyright file of liboldpkg")).toContain('It is under the GPL, see the section "GPL-2 (full text)" below.');
    expect(doc).not.toMatch(/common-licenses|\/usr\/share/);
  });

  it("lists every shared library with its package and version, and what is compiled in", () => {
    expect(section("Libraries")).toContain(
      [
        "- libdemo.so.1: libdemo1 1.0-1",
        "- libold.so.0: liboldpkg 0.9",
        "- libother-extra.so.2: libother2 2.3-4",
        "- libother.so.2: libother2 2.3-4",
        "- libthird.so.3: libthird3 3.0",
        "",
        "Compiled into the program:",
        "",
        "- headers-dev 5.0",
      ].join("\n"),
    );
  });

  it("summarises the number of libraries per licence and says it is generated", () => {
    expect(doc).toMatch(/^# Libraries of the native side\n\n.*generated.*Do not edit it\./);
    expect(doc).toContain(
      "## Summary\n\n- Zlib: 2 libraries\n- Expat: 3 libraries\n- GPL-2+: 1 library\n- Copyright file of liboldpkg: 1 library\n" +
        "- GPL-2 (full text): 2 libraries\n- GPL-3 (full text): 1 library\n",
    );
    expect(doc).toContain("libother2 2.3-4:\n  2018 Eve\n  2019 Frank\n");
  });
});

describe("formatting", () => {
  it.each([
    { text: "plain", fence: "```" },
    { text: "has ``` inside", fence: "````" },
    { text: "has ````` five", fence: "``````" },
  ])("a fence longer than any backtick run: $fence", ({ text, fence }) => {
    expect(fenced(text + "\n\n")).toBe(`${fence}\n${text}\n${fence}`);
  });

  it("escapes pipes and joins lines in table cells", () => {
    expect(table(["a", "b"], [["x | y", "one\n  two"]])).toBe("| a | b |\n| --- | --- |\n| x \\| y | one two |");
  });

  it("lists web libraries by name with version and licence expression", () => {
    const doc = web_libraries_document([
      { name: "zeta", version: "2.0.0", license: "(MIT OR Apache-2.0)", text: "Z licence" },
      { name: "@scope/alpha", version: "1.0.0", license: "ISC", text: "A licence" },
    ]);
    expect(doc).toBe(
      "# Libraries of the web user interface\n\n## @scope/alpha 1.0.0 (ISC)\n\n```\nA licence\n```\n\n" +
        "## zeta 2.0.0 ((MIT OR Apache-2.0))\n\n```\nZ licence\n```\n",
    );
  });

  it("the program's licence is the MIT License with its notice line", () => {
    expect(PROGRAM_LICENCE).toMatch(/^MIT License\n\nCopyright \(c\) \d{4} .+\n\nPermission is hereby granted/);
  });
});

describe("font_notice", () => {
  it.each([
    {
      name: "Debian file: the holders of all files, prefixed",
      text: DEP5,
      result: { notice: "Copyright 2020 Ann Author; Copyright 2021 Bob Builder", licence: "Expat" },
    },
    {
      name: "licence file: its first Copyright line and the package's licence",
      text: "Font Software\n\nCopyright 2014 The Project Authors (https://x)\nCopyright later\n",
      result: { notice: "Copyright 2014 The Project Authors (https://x)", licence: "OFL-1.1" },
    },
    { name: "no notice at all", text: "Just a licence.\n", result: { notice: "", licence: "OFL-1.1" } },
  ])("$name", ({ text, result }) => {
    expect(font_notice(text, "OFL-1.1")).toEqual(result);
  });
});

// ---- font files of one name table, made here

interface NameRecord {
  platform: number;
  encoding: number;
  language: number;
  id: number;
  text: string;
}

function name_table(records: NameRecord[]): Uint8Array {
  const encoded = records.map((r) =>
    r.platform === 1
      ? Uint8Array.from([...r.text].map((c) => c.charCodeAt(0)))
      : Uint8Array.from([...r.text].flatMap((c) => [c.charCodeAt(0) >> 8, c.charCodeAt(0) & 0xff])),
  );
  const strings = 6 + 12 * records.length;
  const out = new Uint8Array(strings + encoded.reduce((n, e) => n + e.length, 0));
  const view = new DataView(out.buffer);
  view.setUint16(2, records.length);
  view.setUint16(4, strings);
  let offset = 0;
  records.forEach((r, i) => {
    [r.platform, r.encoding, r.language, r.id, encoded[i].length, offset].forEach((v, k) => view.setUint16(6 + 12 * i + 2 * k, v));
    out.set(encoded[i], strings + offset);
    offset += encoded[i].length;
  });
  return out;
}

function with_table(header: number, entry: number, table: Uint8Array, write: (view: DataView, at: number) => void): Uint8Array {
  const out = new Uint8Array(header + entry + table.length);
  out.set(table, header + entry);
  out.set([..."name"].map((c) => c.charCodeAt(0)), header);
  write(new DataView(out.buffer), header);
  return out;
}

const truetype = (table: Uint8Array) =>
  with_table(12, 16, table, (view, at) => {
    view.setUint32(0, 0x00010000);
    view.setUint16(4, 1);
    view.setUint32(at + 8, 28);
    view.setUint32(at + 12, table.length);
  });

const woff = (table: Uint8Array) => {
  const packed = new Uint8Array(deflateSync(table));
  const file = with_table(44, 20, packed, (view, at) => {
    view.setUint16(12, 1);
    view.setUint32(at + 4, 64);
    view.setUint32(at + 8, packed.length);
    view.setUint32(at + 12, table.length);
  });
  file.set([..."wOFF"].map((c) => c.charCodeAt(0)), 0);
  return file;
};

const inflate = (data: Uint8Array) => new Uint8Array(inflateSync(data));

describe("text_pieces", () => {
  it.each([
    { text: "# Title\n\nIntro\n\n## One\n\nx ## not a heading\n\n## Two\n```\n## in a fence\n```\n", starts: ["# Title", "## One", "## Two", "## in a fence"] },
    { text: "## First\nbody\n", starts: ["## First"] },
    { text: "plain", starts: ["plain"] },
    { text: "", starts: [] },
  ])("cuts before every section and joins back to the text ($starts.length pieces)", ({ text, starts }) => {
    const pieces = text_pieces(text);
    expect(pieces.join("")).toBe(text);
    expect(pieces.map((piece) => piece.split("\n")[0])).toEqual(starts);
  });
});

describe("font_names", () => {
  const records: NameRecord[] = [
    { platform: 1, encoding: 0, language: 0, id: 0, text: "Copyright (Mac)" },
    { platform: 3, encoding: 1, language: 0x407, id: 0, text: "Copyright (German)" },
    { platform: 3, encoding: 1, language: 0x409, id: 0, text: "Copyright 2020 The Authors " },
    { platform: 1, encoding: 0, language: 0, id: 13, text: "Licensed under the SIL Open Font License, Version 1.1." },
    { platform: 0, encoding: 3, language: 0, id: 14, text: "https://scripts.sil.org/OFL" },
  ];
  const expected = {
    copyright: "Copyright 2020 The Authors",
    licence: "Licensed under the SIL Open Font License, Version 1.1.",
    licence_url: "https://scripts.sil.org/OFL",
  };

  it.each([
    { kind: "TrueType", bytes: truetype(name_table(records)) },
    { kind: "WOFF", bytes: woff(name_table(records)) },
  ])("reads the Windows English names first, then Unicode, then Macintosh ($kind)", ({ bytes }) => {
    expect(font_names(bytes, inflate)).toEqual(expected);
  });

  it("refuses what it cannot read", () => {
    const woff2 = Uint8Array.from([..."wOF2\0\0\0\0"].map((c) => c.charCodeAt(0)));
    expect(() => font_names(woff2, inflate)).toThrow(/not a TrueType or WOFF font/);
  });
});

describe("font_licences", () => {
  const mit = "Permission is hereby granted, free of charge, to any person";
  const vera = "Bitstream Vera is a trademark of Bitstream, Inc.";
  const ofl = "SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007";
  it.each([
    {
      what: "a description naming the OFL",
      names: { copyright: "", licence: "This Font Software is licensed under the SIL Open Font License, Version 1.1.", licence_url: "" },
      licences: ["SIL Open Font License 1.1"],
      text: `Copyright X\n\n${ofl}`,
    },
    {
      what: "the OFL's address alone",
      names: { copyright: "", licence: "", licence_url: "http://scripts.sil.org/OFL" },
      licences: ["SIL Open Font License 1.1"],
      text: ofl,
    },
    {
      what: "a description that carries two licences",
      names: { copyright: "", licence: `Hack is under the MIT License\n\nVera under the Bitstream Vera License\n\n${mit}\n\n${vera}`, licence_url: "https://example.org/LICENSE.md" },
      licences: ["MIT License", "Bitstream Vera License"],
      text: `${mit}\n${vera}`,
    },
    {
      what: "nothing known",
      names: { copyright: "", licence: "All rights reserved.", licence_url: "https://example.org/" },
      licences: [],
      text: "",
    },
  ])("$what", ({ names, licences, text }) => {
    expect(font_licences(names)).toEqual(licences);
    expect(licences_missing_from(licences, text)).toEqual([]);
  });

  it("names the licences whose text is not shown", () => {
    expect(licences_missing_from(["MIT License", "Bitstream Vera License", "SIL Open Font License 1.1"], `${mit} only`)).toEqual([
      "Bitstream Vera License",
      "SIL Open Font License 1.1",
    ]);
  });

  it("puts a font's own copyright line at the head of the OFL", () => {
    const fira = `Copyright 2014 The Fira Code Project Authors\n\nThis Font Software is licensed under the SIL Open Font License.\n\n${ofl}\n`;
    expect(ofl_with_notice(fira, "Copyright 2020 The JetBrains Mono Project Authors")).toBe(
      `Copyright 2020 The JetBrains Mono Project Authors\n\nThis Font Software is licensed under the SIL Open Font License.\n\n${ofl}\n`,
    );
    expect(() => ofl_with_notice(ofl, "Copyright Y")).toThrow(/does not start with its copyright line/);
  });
});

describe("themes_and_fonts_document", () => {
  const input = {
    palettes: [{ theme: "Dracula", author: "Zeno", upstream: "https://d" }],
    schemes: [{ file: "a.conf", name: "A", author: "Ann", license: "MIT", upstream: "https://a" }],
    fonts: [
      { font: "Hack", notice: "Copyright 2018 C", licence: "Expat", files: ["Hack-Bold.ttf"], source: "x/copyright", text: "HACK TEXT" },
    ],
  };

  it.each([
    { mpl: [], expected: "None of them is under the Mozilla Public License 2.0." },
    {
      mpl: [{ name: "libweb6", source: "the Debian source package web" }],
      expected: "- libweb6: the Debian source package web",
    },
  ])("names the MPL libraries and their source ($mpl.length)", ({ mpl, expected }) => {
    const doc = themes_and_fonts_document({ ...input, mpl });
    expect(doc).toContain(expected);
    const headings = doc.split("\n").filter((line) => line.startsWith("#"));
    expect(headings).toEqual([
      "# Themes, fonts and libraries by others",
      "## Libraries",
      "## Colour themes",
      "### Terminal colour schemes",
      "## Fonts",
      "### Hack",
    ]);
    expect(doc).toContain("| a.conf (A) | Ann | MIT | https://a |");
    expect(doc).toContain("| Hack | Copyright 2018 C | Expat | Hack-Bold.ttf |");
    expect(doc).toContain("From x/copyright:\n\n```\nHACK TEXT\n```");
  });
});

describe("parse_licence_tabs", () => {
  const tabs = TAB_LABELS.map((label, index) => ({ label, text: `text ${index + 1}` }));

  it("gives the four tabs as served", () => {
    expect(parse_licence_tabs(JSON.stringify(tabs))).toEqual(tabs);
  });

  it.each([
    // The program answers a path it does not have with its page.
    { what: "the page", served: '<!doctype html>\n<html lang="en"></html>', error: /holds no licence texts/ },
    { what: "a tab short", served: JSON.stringify(tabs.slice(0, 3)), error: /not \["Velmar Librarian"/ },
    { what: "tabs out of order", served: JSON.stringify([tabs[1], tabs[0], tabs[2], tabs[3]]), error: /hold the tabs/ },
    { what: "an empty text", served: JSON.stringify(tabs.map((tab, i) => (i === 3 ? { ...tab, text: "" } : tab))), error: /hold the tabs/ },
    { what: "no list", served: JSON.stringify({ tabs }), error: /hold the tabs \[\]/ },
  ])("refuses $what", ({ served, error }) => {
    expect(() => parse_licence_tabs(served)).toThrow(error);
  });
});
