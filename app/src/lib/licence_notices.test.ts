import { describe, expect, it } from "vitest";
import {
  PROGRAM_LICENCE,
  copyright_holders,
  copyright_licences,
  fenced,
  font_notice,
  native_libraries_document,
  parse_scheme_header,
  table,
  themes_and_fonts_document,
  web_libraries_document,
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

describe("native_libraries_document", () => {
  const other = `Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/

Files: *
Copyright: 2018 Eve
License: MIT
 Permission is hereby granted,
    free of charge.
 .
 THE SOFTWARE IS PROVIDED "AS IS".
`;
  const doc = native_libraries_document([
    { name: "libdemo1", version: "1.0-1", copyright: DEP5 },
    { name: "libother2", version: "2.3-4", copyright: other },
  ]);

  it("groups libraries by licence text, whatever its line breaks", () => {
    const sections = doc.split("\n## ").slice(1).map((s) => s.split("\n")[0]);
    expect(sections).toEqual(["Summary", "Zlib", "Expat", "Copyright notices"]);
    expect(doc).toContain("## Expat\n\nUsed by: libdemo1 1.0-1, libother2 2.3-4\n\n```\nPermission is hereby granted");
    expect(doc).toContain("## Zlib\n\nUsed by: libdemo1 1.0-1\n");
  });

  it("summarises the number of libraries per licence and says it is generated", () => {
    expect(doc).toMatch(/^# Libraries of the native side\n\n.*generated.*Do not edit it\./);
    expect(doc).toContain("## Summary\n\n- Zlib: 1 library\n- Expat: 2 libraries\n");
    expect(doc).toContain("libother2 2.3-4:\n  2018 Eve\n");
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
