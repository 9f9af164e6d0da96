import { describe, expect, it } from "vitest";
import { audition_message } from "./audition";

describe("audition_message", () => {
  it.each([
    [true, 60, 'Loaded "Warm Pad" into the edit buffer, playing C3. Nothing was stored.'],
    [true, 36, 'Loaded "Warm Pad" into the edit buffer, playing C1. Nothing was stored.'],
    [true, 96, 'Loaded "Warm Pad" into the edit buffer, playing C6. Nothing was stored.'],
    [false, 60, 'Loaded "Warm Pad" into the edit buffer. Nothing was stored.'],
  ])("play_note %s, note %i", (play_note, note, text) => {
    expect(audition_message("Warm Pad", { play_note, note })).toBe(text);
  });
});
