import { describe, expect, it } from "vitest";
import type { PatchSummary } from "../types";
import {
  renumber_changes,
  renumber_done_message,
  renumber_intro,
  renumber_line,
  renumber_plan,
  renumber_problem,
  renumber_request,
  renumber_title,
  with_new_locations,
} from "./renumber";

const PAST = "That runs past U4:99. Start earlier, or renumber fewer patches.";

function patch(id: number, location: string | null = null): PatchSummary {
  return { id, location, name: `Patch ${id}`, layerB: "", fingerprint: "0".repeat(16) };
}

describe("renumber_plan", () => {
  it.each<[string, number, number, string[]]>([
    ["U1", 1, 1, ["U1:01"]],
    ["U4", 99, 1, ["U4:99"]],
    ["U1", 95, 10, ["U1:95", "U1:96", "U1:97", "U1:98", "U1:99", "U2:01", "U2:02", "U2:03", "U2:04", "U2:05"]],
    ["U2", 98, 4, ["U2:98", "U2:99", "U3:01", "U3:02"]],
    ["U3", 99, 2, ["U3:99", "U4:01"]],
  ])("%s:%i for %i", (bank, program, count, plan) => {
    expect(renumber_plan(bank, program, count)).toEqual(plan);
    expect(renumber_problem(bank, program, count)).toBeNull();
  });

  it("gives all 396 User slots from U1:01", () => {
    const plan = renumber_plan("U1", 1, 396)!;
    expect(plan).toHaveLength(396);
    expect(new Set(plan).size).toBe(396);
    expect([plan[0], plan[98], plan[99], plan[395]]).toEqual(["U1:01", "U1:99", "U2:01", "U4:99"]);
    expect(renumber_line(plan)).toBe("U1:01 – U4:99, continuing into the next bank");
  });

  it.each<[string, number, number]>([
    ["U1", 1, 397],
    ["U4", 99, 2],
    ["U4", 90, 11],
  ])("refuses %s:%i for %i", (bank, program, count) => {
    expect(renumber_plan(bank, program, count)).toBeNull();
    expect(renumber_problem(bank, program, count)).toBe(PAST);
  });

  it("finds no start slot for 397 patches", () => {
    for (const bank of ["U1", "U2", "U3", "U4"]) {
      for (let program = 1; program <= 99; program++) expect(renumber_plan(bank, program, 397)).toBeNull();
    }
  });

  it.each([[5.5], [0], [100], [Number.NaN]])("program %s is refused", (program) => {
    expect(renumber_plan("U1", program, 1)).toBeNull();
    expect(renumber_problem("U1", program, 1)).toBe("Program must be 1–99.");
  });
});

describe("texts", () => {
  it.each<[string[], string]>([
    [["U4:99"], "U4:99"],
    [["U1:01", "U1:02"], "U1:01 – U1:02"],
    [renumber_plan("U1", 95, 10)!, "U1:95 – U2:05, continuing into the next bank"],
  ])("line for %j", (plan, line) => {
    expect(renumber_line(plan)).toBe(line);
  });

  it.each([
    [1, "Renumber 1 patch"],
    [3, "Renumber 3 patches"],
  ])("title for %i", (count, title) => {
    expect(renumber_title(count)).toBe(title);
  });

  it.each([
    [true, "Give the selected patches consecutive User slots, in list order. Only the list changes; save it to keep the new numbers."],
    [false, "Give every patch in the list consecutive User slots, in list order. Only the list changes; save it to keep the new numbers."],
  ])("intro, selection only %s", (selectionOnly, text) => {
    expect(renumber_intro(selectionOnly)).toBe(text);
  });
});

describe("what gets renumbered", () => {
  const list = [patch(1), patch(2, "U1:05"), patch(3), patch(4)];

  it.each<[string, PatchSummary[], number[] | null, boolean]>([
    ["nothing selected: the whole list", [], [1, 2, 3, 4], false],
    ["one selected: the whole list", [list[2]], [1, 2, 3, 4], false],
    ["several selected: those, in list order", [list[3], list[0]], [1, 4], true],
  ])("%s", (_, selected, ids, selectionOnly) => {
    const request = renumber_request(list, selected);
    expect(request?.patches.map((p) => p.id)).toEqual(ids);
    expect(request?.selectionOnly).toBe(selectionOnly);
  });

  it("opens nothing for an empty list", () => {
    expect(renumber_request([], [])).toBeNull();
  });

  it("gives each patch its planned slot, in order, and takes the answer over", () => {
    const changes = renumber_changes(list, renumber_plan("U1", 98, 4)!);
    expect(changes).toEqual([
      { id: 1, location: "U1:98" },
      { id: 2, location: "U1:99" },
      { id: 3, location: "U2:01" },
      { id: 4, location: "U2:02" },
    ]);
    expect(renumber_done_message(changes)).toBe("Renumbered 4 patches, U1:98 onwards. Not saved yet.");
    const answered = [patch(3, "U2:01"), patch(1, "U1:98")];
    expect(with_new_locations(list, answered).map((p) => [p.id, p.location])).toEqual([
      [1, "U1:98"],
      [2, "U1:05"],
      [3, "U2:01"],
      [4, null],
    ]);
  });
});
