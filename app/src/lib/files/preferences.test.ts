import { describe, expect, it } from "vitest";
import type { Audition } from "../types";
import {
  CHANNEL_CHOICES,
  chosen_index,
  LENGTH_CHOICES,
  NOTE_CHOICES,
  with_box,
  with_list_choice,
  type Choice,
} from "./preferences";

const defaults: Audition = { play_note: true, note: 60, length_ms: 1000, channel: 0, on_move: false };
const label_of = (choices: readonly Choice[], value: number) => choices[chosen_index(choices, value)]?.label;

describe("choices", () => {
  it("offer the notes C1 to C6 with middle C marked", () => {
    expect(NOTE_CHOICES).toHaveLength(61);
    expect(NOTE_CHOICES[0]).toEqual({ value: 36, label: "C1" });
    expect(NOTE_CHOICES[60]).toEqual({ value: 96, label: "C6" });
    expect(NOTE_CHOICES.find((c) => c.value === 61)?.label).toBe("C#3");
    expect(NOTE_CHOICES.map((c) => c.value)).toEqual(Array.from({ length: 61 }, (_, i) => 36 + i));
  });

  it("offer five lengths and seventeen channels", () => {
    expect(LENGTH_CHOICES).toEqual([
      { value: 250, label: "0.25 s" },
      { value: 500, label: "0.5 s" },
      { value: 1000, label: "1 s" },
      { value: 2000, label: "2 s" },
      { value: 4000, label: "4 s" },
    ]);
    expect(CHANNEL_CHOICES).toHaveLength(17);
    expect(CHANNEL_CHOICES[0]).toEqual({ value: 0, label: "Same as the synth (automatic)" });
    expect(CHANNEL_CHOICES[16]).toEqual({ value: 16, label: "16" });
  });

  it("show the defaults", () => {
    expect(label_of(NOTE_CHOICES, defaults.note)).toBe("C3 (middle C)");
    expect(label_of(LENGTH_CHOICES, defaults.length_ms)).toBe("1 s");
    expect(label_of(CHANNEL_CHOICES, defaults.channel)).toBe("Same as the synth (automatic)");
  });

  it.each<[string, readonly Choice[], number]>([
    ["a length written by hand", LENGTH_CHOICES, 1500],
    ["a note below the list", NOTE_CHOICES, 35],
    ["a note above the list", NOTE_CHOICES, 97],
    ["a channel past 16", CHANNEL_CHOICES, 17],
  ])("show an empty selection for %s", (_, choices, value) => {
    expect(chosen_index(choices, value)).toBe(-1);
  });
});

describe("a change sends the whole record with one field replaced", () => {
  const stored: Audition = { play_note: true, note: 72, length_ms: 1500, channel: 5, on_move: true };
  it.each<[string, Audition, Audition]>([
    ["play_note off", with_box(stored, "play_note", false), { ...stored, play_note: false }],
    ["on_move off", with_box(stored, "on_move", false), { ...stored, on_move: false }],
    ["0.25 s as a number", with_list_choice(stored, "length_ms", "250"), { ...stored, length_ms: 250 }],
    ["note C4", with_list_choice(stored, "note", "72"), { ...stored, note: 72 }],
    ["channel automatic", with_list_choice(stored, "channel", "0"), { ...stored, channel: 0 }],
  ])("%s", (_, sent, expected) => {
    expect(sent).toStrictEqual(expected);
    expect(Object.keys(sent)).toEqual(["play_note", "note", "length_ms", "channel", "on_move"]);
  });

  it("leaves the stored record alone", () => {
    const copy = { ...stored };
    with_list_choice(stored, "note", "40");
    with_box(stored, "play_note", false);
    expect(stored).toEqual(copy);
  });
});
