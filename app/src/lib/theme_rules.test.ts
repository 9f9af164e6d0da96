import { describe, expect, it } from "vitest";
import { css_escape, theme_rules, theme_usable } from "./theme_rules";
import type { ThemeEntry } from "./types";

const entry = (id: string, error: string | null = null, dark = true): ThemeEntry => ({
  id,
  name: id,
  file: "",
  dark,
  vars: [
    ["--bg", "#000"],
    ["--text", "#fff"],
  ],
  notes: [],
  error,
  credit: null,
});

describe("theme rules", () => {
  it("writes one rule per usable entry, in list order", () => {
    expect(theme_rules([entry("kitty:nord"), entry("user:broken", "bad"), entry("user:paper", null, false)])).toBe(
      '[data-theme="kitty\\:nord"] {\n  --bg: #000;\n  --text: #fff;\n  color-scheme: dark;\n}\n' +
        '[data-theme="user\\:paper"] {\n  --bg: #000;\n  --text: #fff;\n  color-scheme: light;\n}',
    );
  });

  it.each([
    ["user:My Theme", "user\\:My\\ Theme"],
    ["1abc", "\\31 abc"],
    ["-", "\\-"],
    ["-1", "-\\31 "],
    ["é_x-y", "é_x-y"],
    ['a"b', 'a\\"b'],
  ])("escapes %j as %j", (id, escaped) => {
    expect(css_escape(id)).toBe(escaped);
  });

  it.each<[string, boolean]>([
    ["dracula", true],
    ["not-a-theme", true],
    ["kitty:nord", true],
    ["user:broken", false],
    ["user:gone", false],
  ])("theme %s usable: %s", (id, usable) => {
    expect(theme_usable(id, [entry("kitty:nord"), entry("user:broken", "bad")])).toBe(usable);
  });
});
