// The twelve colour variables that every theme sets, in their fixed order.
export const THEME_VARS = [
  "--bg",
  "--surface",
  "--surface-2",
  "--hover",
  "--border",
  "--text",
  "--muted",
  "--accent",
  "--on-accent",
  "--ok",
  "--danger",
  "--highlight",
] as const;

export type ThemeVar = (typeof THEME_VARS)[number];
