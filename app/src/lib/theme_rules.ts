// Theme files as style rules, and which theme id may go on the document.

import type { ThemeEntry } from "./types";

// CSS identifier escaping, as CSS.escape does it (also usable where there is no CSS object).
export function css_escape(value: string): string {
  let out = "";
  const first = value.codePointAt(0);
  for (let i = 0; i < value.length; i++) {
    const code = value.charCodeAt(i);
    if (code === 0) out += "\ufffd";
    else if (
      (code >= 0x1 && code <= 0x1f) ||
      code === 0x7f ||
      (i === 0 && code >= 0x30 && code <= 0x39) ||
      (i === 1 && code >= 0x30 && code <= 0x39 && first === 0x2d)
    )
      out += `\\${code.toString(16)} `;
    else if (i === 0 && value.length === 1 && code === 0x2d) out += `\\${value[i]}`;
    else if (
      code >= 0x80 ||
      code === 0x2d ||
      code === 0x5f ||
      (code >= 0x30 && code <= 0x39) ||
      (code >= 0x41 && code <= 0x5a) ||
      (code >= 0x61 && code <= 0x7a)
    )
      out += value[i];
    else out += `\\${value[i]}`;
  }
  return out;
}

export function theme_rule(entry: ThemeEntry): string {
  const lines = entry.vars.map(([name, value]) => `  ${name}: ${value};`);
  return (
    `[data-theme="${css_escape(entry.id)}"] {\n` +
    lines.join("\n") +
    `\n  color-scheme: ${entry.dark ? "dark" : "light"};\n}`
  );
}

export function theme_rules(entries: readonly ThemeEntry[]): string {
  return entries
    .filter((entry) => !entry.error)
    .map(theme_rule)
    .join("\n");
}

export function theme_usable(id: string, store: readonly ThemeEntry[]): boolean {
  if (!id.startsWith("kitty:") && !id.startsWith("user:")) return true;
  return store.some((entry) => entry.id === id && !entry.error);
}
