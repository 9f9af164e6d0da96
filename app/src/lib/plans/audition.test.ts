import { describe, expect, it } from "vitest";
import type { PatchSummary } from "../types";
import {
  audition_button,
  audition_menu_item,
  audition_message,
  audition_on_cursor_move,
  audition_on_space,
  type AuditionContext,
} from "./audition";

function patch(id: number, location: string | null): PatchSummary {
  return { id, location, name: `Patch ${id}`, layerB: "", fingerprint: "0".repeat(16) };
}

const TIP =
  "Play the selected patch from the synth's edit buffer without storing it. Replaces unsaved edits on the synth.";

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

describe("controls", () => {
  it.each<[boolean, boolean, number, boolean, string]>([
    [true, false, 1, false, TIP],
    [true, true, 1, true, TIP],
    [false, false, 1, true, `${TIP}\n\nConnect to the Prophet 12 first.`],
    [true, false, 2, true, `${TIP}\n\nSelect exactly one patch first.`],
    [false, false, 0, true, `${TIP}\n\nConnect to the Prophet 12 first.\n\nSelect exactly one patch first.`],
  ])("button: connected %s, busy %s, %i selected", (connected, busy, selected, disabled, title) => {
    expect(audition_button(connected, busy, selected)).toEqual({ disabled, title });
  });

  it.each<[boolean, number, boolean, string]>([
    [true, 1, false, ""],
    [false, 1, true, "Connect to the Prophet 12 first"],
    [true, 2, true, "Select exactly one patch"],
    [false, 0, true, "Connect to the Prophet 12 first"],
  ])("menu item: connected %s, %i selected", (connected, selected, disabled, title) => {
    expect(audition_menu_item(connected, selected)).toEqual({ disabled, title });
  });
});

describe("keys", () => {
  const two = [patch(1, "U1:01"), patch(2, null)];
  const ready: AuditionContext = { connected: true, busy: false, on_move: true, selected: two };
  const plain = { key: "ArrowDown", shiftKey: false, ctrlKey: false, altKey: false };

  it.each<[string, AuditionContext, number | null]>([
    ["first of two selected", ready, 1],
    ["an entry without a slot", { ...ready, selected: [two[1]] }, 2],
    ["nothing selected", { ...ready, selected: [] }, null],
    ["not connected", { ...ready, connected: false }, null],
    ["busy", { ...ready, busy: true }, null],
  ])("Space: %s", (_, context, id) => {
    expect(audition_on_space(context)?.id ?? null).toBe(id);
  });

  it.each<[string, typeof plain, boolean, AuditionContext, number | null]>([
    ["ArrowDown", plain, true, ready, 1],
    ["PageUp", { ...plain, key: "PageUp" }, true, ready, 1],
    ["Home", { ...plain, key: "Home" }, true, ready, 1],
    ["ArrowLeft is no cursor move", { ...plain, key: "ArrowLeft" }, true, ready, null],
    ["Shift extends the selection", { ...plain, shiftKey: true }, true, ready, null],
    ["Ctrl", { ...plain, ctrlKey: true }, true, ready, null],
    ["Alt", { ...plain, altKey: true }, true, ready, null],
    ["the cursor did not move", plain, false, ready, null],
    ["on_move off", plain, true, { ...ready, on_move: false }, null],
    ["not connected", plain, true, { ...ready, connected: false }, null],
    ["busy", plain, true, { ...ready, busy: true }, null],
  ])("cursor move: %s", (_, key, moved, context, id) => {
    expect(audition_on_cursor_move(key, moved, context)?.id ?? null).toBe(id);
  });
});
