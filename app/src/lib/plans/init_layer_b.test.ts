import { describe, expect, it } from "vitest";
import { tag_cache_from } from "../tags";
import type { PatchSummary } from "../types";
import {
  capture_finished,
  capture_started,
  captured_line,
  init_buttons,
  init_opened,
  init_rows,
  initialize_done_message,
  initialize_locations,
  initialize_problem,
  initialize_title,
  layer_b_done_message,
  layer_b_tag_change,
  layer_b_view,
  recapture,
  template_checked,
} from "./init_layer_b";

function patch(id: number, location: string | null, name = `Patch ${id}`, fingerprint = "a".repeat(16)): PatchSummary {
  return { id, location, name, layerB: `B of ${name}`, fingerprint };
}

describe("initialize_problem", () => {
  it.each<[string, PatchSummary[], boolean, string | null]>([
    ["nothing read selected", [], true, "Select one or more slots first."],
    ["nothing selected, not connected", [], false, "Select one or more slots first."],
    ["not connected", [patch(1, "U1:01")], false, "Connect to the Prophet 12 first."],
    ["a Factory slot among them", [patch(1, "U1:01"), patch(2, "F2:03")], true, "Factory banks are read-only."],
    ["Factory, not connected", [patch(2, "F2:03")], false, "Connect to the Prophet 12 first."],
    ["User slots", [patch(1, "U1:01"), patch(2, "U4:99")], true, null],
  ])("%s", (_, selected, connected, problem) => {
    expect(initialize_problem(selected, connected)).toBe(problem);
  });

  it.each<[PatchSummary[], boolean, string[] | null]>([
    [[patch(1, "U3:07"), patch(2, "U1:02")], true, ["U3:07", "U1:02"]],
    [[patch(1, "U3:07"), patch(2, "F1:02")], true, null],
    [[patch(1, "U3:07")], false, null],
  ])("locations %#", (selected, connected, locations) => {
    expect(initialize_locations(selected, connected)).toEqual(locations);
  });
});

describe("initialize dialog phases", () => {
  it("without a template: instructions, capture, then the slots without Recapture", () => {
    let state = template_checked(init_opened(), { has: false });
    expect(state.phase).toBe("capture");
    expect(init_buttons(state, 2)).toEqual({
      recapture: false,
      primary: {
        text: "Capture template",
        disabled: false,
        title: "Read the synth's edit buffer and keep it as the init template",
      },
    });
    state = capture_started(state);
    expect(init_buttons(state, 2).primary).toMatchObject({ text: "Capturing…", disabled: true });
    state = capture_finished(state, { name: "Basic Program" });
    expect(state).toEqual({ phase: "confirm", capturing: false, error: null, captured: "Basic Program" });
    expect(init_buttons(state, 2)).toEqual({
      recapture: false,
      primary: {
        text: "Initialize 2 slots",
        disabled: false,
        title: "Back up these slots, write the Init Patch to them and verify",
      },
    });
    expect(captured_line("Basic Program")).toBe("Captured the Basic Patch (“Basic Program”) as the init template.");
  });

  it("with a template: the slots with Recapture, which goes back to the instructions", () => {
    let state = template_checked(init_opened(), { has: true });
    expect(state.phase).toBe("confirm");
    expect(init_buttons(state, 1)).toMatchObject({ recapture: true, primary: { text: "Initialize 1 slot", disabled: false } });
    state = recapture({ ...state, error: "old" });
    expect(state).toMatchObject({ phase: "capture", error: null });
  });

  it("a failed check offers the capture with its text", () => {
    const text = "/x/init-template.syx doesn't contain a program; capture the template again";
    expect(template_checked(init_opened(), { error: text })).toEqual({
      phase: "capture",
      capturing: false,
      error: text,
      captured: null,
    });
  });

  it("a failed capture stays on the instructions, usable again", () => {
    const state = capture_finished(capture_started(template_checked(init_opened(), { has: false })), {
      error: "Not connected to a Prophet 12",
    });
    expect(state).toEqual({ phase: "capture", capturing: false, error: "Not connected to a Prophet 12", captured: null });
    expect(init_buttons(state, 3).primary.disabled).toBe(false);
  });

  it("while another operation runs the Initialize button waits; the capture does not", () => {
    const confirm = template_checked(init_opened(), { has: true });
    expect(init_buttons(confirm, 2, true).primary).toMatchObject({ text: "Initialize 2 slots", disabled: true });
    expect(init_buttons(confirm, 2, false).primary.disabled).toBe(false);
    const capture = template_checked(init_opened(), { has: false });
    expect(init_buttons(capture, 2, true).primary).toMatchObject({ text: "Capture template", disabled: false });
  });

  it("while loading the Initialize button is disabled", () => {
    expect(init_buttons(init_opened(), 3)).toMatchObject({
      recapture: false,
      primary: { text: "Initialize 3 slots", disabled: true },
    });
  });

  it.each([
    [1, "Initialize 1 slot", "Initialized and verified 1 slot."],
    [2, "Initialize 2 slots", "Initialized and verified 2 slots."],
  ])("texts for %i", (n, title, done) => {
    expect(initialize_title(n)).toBe(title);
    expect(initialize_done_message(n)).toBe(done);
  });

  it("lists what each slot holds now", () => {
    expect(init_rows(["U1:01", "U1:02"], (slot) => (slot === "U1:01" ? "Lead" : null))).toEqual([
      { slot: "U1:01", replaces: "Lead" },
      { slot: "U1:02", replaces: "not read yet" },
    ]);
  });
});

describe("Layer B", () => {
  it.each<[string, PatchSummary, PatchSummary | null, object]>([
    [
      "onto a read slot",
      patch(1, "U2:03", "Strings"),
      patch(9, "U1:10", "Bass"),
      { layerA: "Bass", oldLayerB: "B of Bass", newLayerB: "Strings", from: "sound and name from U2:03" },
    ],
    [
      "onto an unread slot from a file",
      patch(1, null, "Choir"),
      null,
      { layerA: "not read yet", oldLayerB: null, newLayerB: "Choir", from: "sound and name from the file" },
    ],
  ])("%s", (_, source, current, expected) => {
    expect(layer_b_view(source, "U1:10", current)).toEqual({
      title: "Copy into Layer B of U1:10",
      buttonTitle: "Back up U1:10, write the new Layer B and verify it",
      ...expected,
    });
  });

  it("carries the old sound's tags and mark to the target's new sound only", () => {
    const cache = tag_cache_from({ ["a".repeat(16)]: { tags: ["Pad", "Warm"], favourite: true, name: "Bass" } });
    const old = patch(9, "U1:10", "Bass", "a".repeat(16));
    const written = [patch(20, "U1:10", "Bass", "b".repeat(16))];
    expect(layer_b_tag_change(cache, old, written, "U1:10")).toEqual({
      fingerprint: "b".repeat(16),
      name: "Bass",
      add: ["Pad", "Warm"],
      favourite: true,
    });
    expect(layer_b_tag_change(cache, null, written, "U1:10")).toBeNull();
    expect(layer_b_tag_change(cache, old, [patch(20, "U1:11", "Bass", "b".repeat(16))], "U1:10")).toBeNull();
  });

  it("names the source in straight quotes", () => {
    expect(layer_b_done_message(patch(1, null, "Soft Pad"), "U3:44")).toBe(
      'Copied "Soft Pad" into Layer B of U3:44 and verified it.',
    );
  });
});
