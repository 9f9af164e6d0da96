import { describe, expect, it } from "vitest";
import { connect_tooltip, connection_text, instrument_may_be_gone, model_label, pick_ports, ports_still_listed } from "./ports";

const list = (inputs: string[], outputs: string[] = inputs) => ({ inputs, outputs });

describe("picking ports", () => {
  it.each<[string, ReturnType<typeof list>, [number, number], ReturnType<typeof list>, [number, number]]>([
    ["first start takes Prophet 12 ports in any case", list([]), [-1, -1], list(["Midi Through", "PROPHET 12 Out"], ["x", "prophet 12 in"]), [1, 1]],
    ["no Prophet 12 port: none", list([]), [-1, -1], list(["Midi Through"]), [-1, -1]],
    ["a port chosen by hand stays while listed", list(["A", "Prophet 12"]), [0, 0], list(["Prophet 12", "B", "A"]), [2, 2]],
    ["a chosen port that went falls back to a Prophet 12", list(["A"]), [0, 0], list(["B", "Prophet 12 x"]), [1, 1]],
    ["an explicit none is replaced by a Prophet 12", list(["Prophet 12"]), [-1, -1], list(["Prophet 12"]), [0, 0]],
    ["the first exact occurrence", list(["B", "A"]), [1, 0], list(["A", "x", "A"], ["B", "B"]), [0, 0]],
  ])("%s", (_, old_list, [input, output], new_list, expected) => {
    expect(pick_ports(old_list, { input, output }, new_list)).toEqual({ input: expected[0], output: expected[1] });
  });

  it("checks both connected names exactly", () => {
    const ports = { input: "Prophet 12 Out", output: "Prophet 12 In" };
    expect(ports_still_listed(ports, list(["Prophet 12 Out"], ["Prophet 12 In"]))).toBe(true);
    expect(ports_still_listed(ports, list(["Prophet 12 Out"], ["prophet 12 in"]))).toBe(false);
    expect(ports_still_listed(ports, list([], ["Prophet 12 In"]))).toBe(false);
  });
});

describe("model label", () => {
  it.each<[string | null, string]>([
    ["Prophet 12 MODULE out", "Prophet 12 Module"],
    ["prophet 12 Keyboard", "Prophet 12 Keyboard"],
    ["Keyboard Module", "Prophet 12 Module"],
    ["Prophet 12", "Prophet 12"],
    [null, "Prophet 12"],
  ])("input %j gives %s", (input, label) => {
    expect(model_label(input === null ? null : { input, output: "o" })).toBe(label);
  });
});

describe("header texts", () => {
  it.each<[number, number, string]>([
    [-1, 0, "Choose an input and an output port first"],
    [0, -1, "Choose an input and an output port first"],
    [0, 0, "Open the selected ports and check that a Prophet 12 answers"],
  ])("Connect with ports %i, %i", (input, output, text) => {
    expect(connect_tooltip({ input, output })).toBe(text);
  });

  it("reads the connected model and OS, with a narrow form", () => {
    expect(connection_text(true, { input: "P12 Module", output: "o" }, "1.3.1.4")).toEqual({
      text: "● Prophet 12 Module · OS 1.3.1.4",
      narrow_text: "● Connected\u00a0·\u00a0OS 1.3.1.4",
      title: "Prophet 12 Module, OS 1.3.1.4, answered and is ready. The Global screen shows the full OS version.",
    });
    expect(connection_text(false, null, "")).toEqual({
      text: "○ Not connected",
      narrow_text: "○ Not connected",
      title: "Not talking to a synth. A Prophet 12 connects by itself when it is plugged in or switched on.",
    });
  });
});

describe("failures that may mean the instrument is gone", () => {
  it.each<[string, boolean]>([
    ["timed out waiting for program U1:02 (is MIDI SysEx Enable on and SysEx Cable set to this port?)", true],
    ["could not send MIDI: buffer full", true],
    ["could not connect to port busy", true],
    ["could not initialise MIDI: no MIDI service", true],
    ['no MIDI input port matches "Prophet 12 Keyboard MIDI Out"; available: ["Midi Through"]', true],
    ['no MIDI output port matches "Prophet 12 Keyboard MIDI In"; available: []', true],
    ["The ports opened, but no Prophet 12 answered. timed out waiting for device inquiry reply", true],
    ["Not connected to a Prophet 12", true],
    ["This restore point holds no User programs", false],
    ["/b/rp.syx is not a restore point", false],
    ["F2:17 is in a Factory bank, which is read-only", false],
    ["Verification failed for U1:03. The previous contents are saved in /b/rp.syx", false],
    ["Writing /b/rp.syx: No space left on device", false],
  ])("%j: %s", (text, gone) => {
    expect(instrument_may_be_gone(text)).toBe(gone);
  });
});
