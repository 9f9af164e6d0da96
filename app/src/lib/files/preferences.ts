// The Preferences dialog's choices and the record each control sends. The dialog keeps no
// state: every control shows the stored audition record.

import { note_name } from "../helpers";
import type { Audition } from "../types";

export interface Choice {
  value: number;
  label: string;
}

export const NOTE_CHOICES: readonly Choice[] = Array.from({ length: 61 }, (_, i) => {
  const value = 36 + i;
  return { value, label: value === 60 ? `${note_name(value)} (middle C)` : note_name(value) };
});

export const LENGTH_CHOICES: readonly Choice[] = [250, 500, 1000, 2000, 4000].map((value) => ({
  value,
  label: `${value / 1000} s`,
}));

export const CHANNEL_CHOICES: readonly Choice[] = [
  { value: 0, label: "Same as the synth (automatic)" },
  ...Array.from({ length: 16 }, (_, i) => ({ value: i + 1, label: String(i + 1) })),
];

// The option to show as chosen, or -1 (an empty selection) for a stored value that is not
// among the choices, such as a length typed into the settings file by hand.
export function chosen_index(choices: readonly Choice[], value: number): number {
  return choices.findIndex((choice) => choice.value === value);
}

export type ListField = "note" | "length_ms" | "channel";
export type BoxField = "play_note" | "on_move";

// The whole record with one field replaced; list options arrive as their value text.
export function with_list_choice(audition: Audition, field: ListField, option_value: string): Audition {
  return { ...audition, [field]: Number(option_value) };
}

export function with_box(audition: Audition, field: BoxField, checked: boolean): Audition {
  return { ...audition, [field]: checked };
}

export const PREFERENCES_TEXTS = {
  title: "Preferences",
  width: "520px",
  close: "Close",
  close_title: "Close (Esc)",
  heading: "Audition",
  intro: "Auditioning (double-click or Space) loads a patch into the synth's edit buffer without storing it.",
  on_move: "Audition each patch as you move with the arrow keys",
  play_note: "Play a note after loading the patch",
  note: "Note",
  length: "Length",
  channel: "MIDI channel",
  footnote:
    "Automatic reads the channel from the Prophet 12's Global settings each time, and uses channel 1 when the synth is set to All. The note stops early when you audition another patch or the app reads or writes.",
} as const;
