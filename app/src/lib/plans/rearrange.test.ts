import { describe, expect, it, vi } from "vitest";
import { USER_SLOTS } from "../helpers";
import type { PatchSummary } from "../types";
import {
  apply_rearrange,
  count_others,
  may_confirm,
  move_question,
  move_rows,
  offer_rearrange,
  opening_mode,
  plan_move,
  plan_swap,
  rearrange_done_message,
  rearrange_estimate,
  rearrange_note,
  rearrange_setting_change,
  swap_question,
  swap_rows,
  type RearrangeDeps,
  type RearrangeRequest,
  type SlotPair,
} from "./rearrange";
import { PartWayFailure } from "../status";

const OVERLAP = "Those slots overlap the ones being dragged. Drop them on slots outside the selection to swap.";

function patch(location: string, id = 0): PatchSummary {
  return { id, location, name: `P ${location}`, layerB: "", fingerprint: "0".repeat(16) };
}

// Applies a move plan to the 396 slots, each starting with its own label as its patch.
function after_moves(plan: SlotPair[]): string[] {
  const now = new Map(USER_SLOTS.map((slot) => [slot, slot]));
  const next = new Map(now);
  for (const [from, to] of plan) next.set(to, now.get(from)!);
  return USER_SLOTS.map((slot) => next.get(slot)!);
}

describe("plan_swap", () => {
  it.each<[string, string[], string, SlotPair[] | string]>([
    ["one slot on itself", ["U1:05"], "U1:05", []],
    ["one slot onto another", ["U1:05"], "U1:07", [["U1:05", "U1:07"]]],
    ["keeps the order of the sources", ["U1:09", "U1:02"], "U1:20", [["U1:09", "U1:20"], ["U1:02", "U1:21"]]],
    ["sources from another bank", ["U1:01", "U1:02"], "U3:98", [["U1:01", "U3:98"], ["U1:02", "U3:99"]]],
    ["run bound to the target's bank", ["U2:01", "U2:02"], "U1:99", "There aren't 2 slots from U1:99 to the end of U1."],
    ["three from U1:98", ["U1:97", "U1:98", "U1:99"], "U1:98", "There aren't 3 slots from U1:98 to the end of U1."],
    ["overlap with the run", ["U1:01", "U1:05"], "U1:01", OVERLAP],
    ["run on its own first slot", ["U1:05", "U1:06"], "U1:05", OVERLAP],
    ["run reaching into the selection", ["U1:05", "U1:06"], "U1:04", OVERLAP],
    ["five on U4:97", ["U4:01", "U4:02", "U4:03", "U4:04", "U4:05"], "U4:97", "There aren't 5 slots from U4:97 to the end of U4."],
  ])("%s", (_, sources, target, expected) => {
    expect(plan_swap(sources, target)).toEqual(expected);
  });
});

describe("plan_move", () => {
  it.each<[string, string[], string, SlotPair[] | string]>([
    ["one slot on itself", ["U1:05"], "U1:05", []],
    ["a run on its own first slot", ["U1:05", "U1:06", "U1:07"], "U1:05", []],
    [
      "one slot down the bank",
      ["U1:01"],
      "U1:05",
      [["U1:02", "U1:01"], ["U1:03", "U1:02"], ["U1:04", "U1:03"], ["U1:05", "U1:04"], ["U1:01", "U1:05"]],
    ],
    ["U1:05 onto U1:07", ["U1:05"], "U1:07", [["U1:06", "U1:05"], ["U1:07", "U1:06"], ["U1:05", "U1:07"]]],
    ["one slot up the bank", ["U1:07"], "U1:05", [["U1:07", "U1:05"], ["U1:05", "U1:06"], ["U1:06", "U1:07"]]],
    [
      "two apart gathered on the first",
      ["U1:01", "U1:05"],
      "U1:01",
      [["U1:05", "U1:02"], ["U1:02", "U1:03"], ["U1:03", "U1:04"], ["U1:04", "U1:05"]],
    ],
    [
      "sources in any order land in slot order",
      ["U1:05", "U1:01"],
      "U1:01",
      [["U1:05", "U1:02"], ["U1:02", "U1:03"], ["U1:03", "U1:04"], ["U1:04", "U1:05"]],
    ],
    [
      "across the end of U1",
      ["U1:97", "U1:98", "U1:99"],
      "U1:98",
      [["U2:01", "U1:97"], ["U1:97", "U1:98"], ["U1:98", "U1:99"], ["U1:99", "U2:01"]],
    ],
    ["last slot fits", ["U4:98"], "U4:99", [["U4:99", "U4:98"], ["U4:98", "U4:99"]]],
    ["past U4:99", ["U4:01", "U4:02", "U4:03", "U4:04", "U4:05"], "U4:97", "There aren't 5 slots from U4:97 to the end of U4."],
    ["two on U4:99", ["U1:01", "U1:02"], "U4:99", "There aren't 2 slots from U4:99 to the end of U4."],
  ])("%s", (_, sources, target, expected) => {
    expect(plan_move(sources, target)).toEqual(expected);
  });

  // The plan must be a permutation ordered by its to slots, and must put the moved patches
  // at the target in slot order with every other patch keeping its order.
  it.each<[string[], string]>([
    [["U1:01"], "U4:99"],
    [["U4:99"], "U1:01"],
    [["U1:50", "U3:10", "U2:99"], "U2:98"],
    [["U2:01", "U2:02", "U2:03"], "U1:98"],
    [["U3:40", "U3:41"], "U3:39"],
    [["U1:10", "U1:12", "U1:14"], "U1:11"],
  ])("moves %j to %s as a closed permutation", (sources, target) => {
    const plan = plan_move(sources, target) as SlotPair[];
    const froms = plan.map(([from]) => from);
    const tos = plan.map(([, to]) => to);
    expect(new Set(froms).size).toBe(plan.length);
    expect(new Set(tos).size).toBe(plan.length);
    expect([...froms].sort()).toEqual([...tos].sort());
    expect(tos.map((to) => USER_SLOTS.indexOf(to))).toEqual(
      tos.map((to) => USER_SLOTS.indexOf(to)).sort((a, b) => a - b),
    );
    const moved = USER_SLOTS.filter((slot) => sources.includes(slot));
    const expected = USER_SLOTS.filter((slot) => !sources.includes(slot));
    expected.splice(USER_SLOTS.indexOf(target), 0, ...moved);
    expect(after_moves(plan)).toEqual(expected);
  });
});

describe("offer_rearrange", () => {
  it.each<[string, string[], string, "swap" | "move", unknown]>([
    ["dropped on itself", ["U1:05"], "U1:05", "swap", { kind: "nothing" }],
    ["run on its own first slot", ["U1:05", "U1:06"], "U1:05", "move", { kind: "nothing" }],
    [
      "both refused, swap remembered",
      ["U4:01", "U4:02", "U4:03", "U4:04", "U4:05"],
      "U4:97",
      "swap",
      { kind: "error", text: "There aren't 5 slots from U4:97 to the end of U4." },
    ],
    [
      "both refused, move remembered",
      ["U3:01", "U3:02", "U3:03", "U3:04", "U3:05"],
      "U4:97",
      "move",
      { kind: "error", text: "There aren't 5 slots from U4:97 to the end of U4." },
    ],
  ])("%s", (_, sources, target, remembered, expected) => {
    expect(offer_rearrange(sources.map((s) => patch(s)), target, remembered)).toEqual(expected);
  });

  it("names the remembered mode's text when the two texts differ", () => {
    // A repeated source counts twice for the swap and once for the move.
    const dup = ["U2:01", "U2:02", "U2:03", "U2:04", "U2:05", "U2:01"].map((s) => patch(s));
    expect(offer_rearrange(dup, "U4:97", "swap")).toEqual({
      kind: "error",
      text: "There aren't 6 slots from U4:97 to the end of U4.",
    });
    expect(offer_rearrange(dup, "U4:97", "move")).toEqual({
      kind: "error",
      text: "There aren't 5 slots from U4:97 to the end of U4.",
    });
  });

  it("opens the dialog with both plans when one of them works", () => {
    const offer = offer_rearrange([patch("U1:97"), patch("U1:98"), patch("U1:99")], "U1:98", "swap");
    expect(offer.kind).toBe("dialog");
    if (offer.kind !== "dialog") return;
    expect(offer.dialog.sources).toEqual(["U1:97", "U1:98", "U1:99"]);
    expect(offer.dialog.swap).toBe("There aren't 3 slots from U1:98 to the end of U1.");
    expect(offer.dialog.move).toHaveLength(4);
    expect(opening_mode("swap", offer.dialog.swap, offer.dialog.move)).toBe("move");
  });
});

describe("opening mode", () => {
  it.each<["swap" | "move", SlotPair[] | string, SlotPair[] | string, "swap" | "move"]>([
    ["swap", [["U1:01", "U1:02"]], [["U1:02", "U1:01"]], "swap"],
    ["move", [["U1:01", "U1:02"]], [["U1:02", "U1:01"]], "move"],
    ["swap", "refused", [["U1:02", "U1:01"]], "move"],
    ["move", [["U1:01", "U1:02"]], "refused", "swap"],
  ])("remembered %s", (initial, swap, move, expected) => {
    expect(opening_mode(initial, swap, move)).toBe(expected);
  });
});

describe("questions and counts", () => {
  it.each<[string[], string, string, number]>([
    [["U1:05"], "U1:07", "Move this patch to U1:07, shifting 2 others to close the gap?", 2],
    [["U1:01", "U1:05"], "U1:01", "Move 2 patches to U1:01, shifting 3 others to close the gap?", 3],
    [["U1:05"], "U1:06", "Move this patch to U1:06, shifting one other patch to close the gap?", 1],
    [["U1:01", "U1:03"], "U1:02", "Move 2 patches to U1:02, shifting one other patch to close the gap?", 1],
  ])("moving %j to %s", (sources, target, question, others) => {
    const plan = plan_move(sources, target) as SlotPair[];
    expect(move_question(sources, target, plan)).toBe(question);
    expect(count_others(sources, plan)).toBe(others);
  });

  it("counts no others for a refused move plan", () => {
    expect(count_others(["U1:01"], "There aren't 1 slots")).toBe(0);
  });

  it.each<[SlotPair[], string, string]>([
    [[["U1:05", "U1:07"]], "Swap these two patches on the synth?", "Swapped and verified U1:05 and U1:07."],
    [
      [["U1:05", "U1:07"], ["U1:06", "U1:08"]],
      "Swap 2 pairs of patches on the synth?",
      "Swapped and verified 2 pairs of slots.",
    ],
  ])("swap of %j", (plan, question, done) => {
    expect(swap_question(plan)).toBe(question);
    expect(rearrange_done_message("swap", plan)).toBe(done);
  });

  it("reports the number of moves sent", () => {
    expect(rearrange_done_message("move", plan_move(["U1:05"], "U1:07") as SlotPair[])).toBe(
      "Moved and verified 3 slots.",
    );
  });
});

describe("rows", () => {
  const names: Record<string, string> = { "U1:05": "Brass", "U1:06": "Pad", "U1:07": "Bell" };
  const current = (slot: string) => names[slot] ?? null;

  it("marks the dragged patch and names unread slots", () => {
    const sources = ["U1:05"];
    expect(move_rows(sources, plan_move(sources, "U1:08") as SlotPair[], current)).toEqual([
      { slot: "U1:05", gets: "Pad", from: "U1:06", dragged: false },
      { slot: "U1:06", gets: "Bell", from: "U1:07", dragged: false },
      { slot: "U1:07", gets: "not read yet", from: "U1:08", dragged: false },
      { slot: "U1:08", gets: "Brass", from: "U1:05", dragged: true },
    ]);
  });

  it("shows both names of a swap pair", () => {
    expect(swap_rows([["U1:05", "U1:09"]], current)).toEqual([
      { source: "U1:05", sourceName: "Brass", target: "U1:09", targetName: "not read yet" },
    ]);
  });
});

describe("estimate and note", () => {
  it.each([
    [0, "a few seconds"],
    [16, "a few seconds"],
    [17, "about 5 seconds"],
    [19, "about 5 seconds"],
    [20, "about 5 seconds"],
    [356, "about 89 seconds"],
    [359, "about 2 minutes"],
    [360, "about 2 minutes"],
    [396, "about 2 minutes"],
    [600, "about 3 minutes"],
    [1080, "about 5 minutes"],
  ])("%i slots take %s", (slots, text) => {
    expect(rearrange_estimate(slots)).toBe(text);
  });

  it("counts both slots of every swap pair", () => {
    expect(rearrange_note("swap", [["U1:01", "U1:10"], ["U1:02", "U1:11"]])).toBe(
      "4 slots are rewritten, which takes a few seconds. They are read first and kept as a restore point, " +
        "and every slot is read back and checked afterwards. Undo (Ctrl+Z) puts them back. " +
        "Hold Ctrl while dropping to copy instead.",
    );
    expect(rearrange_note("move", plan_move(["U1:01"], "U1:20") as SlotPair[])).toMatch(
      /^20 slots are rewritten, which takes about 5 seconds\. /,
    );
  });
});

describe("remembered mode", () => {
  it.each<["swap" | "move", "swap" | "move", "swap" | "move" | null]>([
    ["move", "swap", "move"],
    ["swap", "move", "swap"],
    ["swap", "swap", null],
    ["move", "move", null],
  ])("confirming %s with %s remembered sends %s", (mode, remembered, sent) => {
    expect(rearrange_setting_change(mode, remembered)).toBe(sent);
  });
});

describe("may_confirm", () => {
  it.each<[string, SlotPair[] | string, boolean, boolean]>([
    ["a plan while idle", [["U1:05", "U1:07"]], false, true],
    ["a plan while busy", [["U1:05", "U1:07"]], true, false],
    ["a problem while idle", OVERLAP, false, false],
    ["a problem while busy", OVERLAP, true, false],
  ])("%s", (_, plan, busy, expected) => {
    expect(may_confirm(plan, busy)).toBe(expected);
  });
});

describe("apply_rearrange", () => {
  const DIALOG: RearrangeRequest = {
    sources: ["U1:05"],
    target: "U1:07",
    swap: [["U1:05", "U1:07"]],
    move: [["U1:06", "U1:05"], ["U1:07", "U1:06"], ["U1:05", "U1:07"]],
  };

  function setup(remembered: "swap" | "move", busy: string | null = null) {
    const old = patch("U1:06", 1);
    const state = {
      rearrange_dialog: DIALOG as RearrangeRequest | null,
      rearrange_mode: remembered,
      busy_label: busy,
      synth_table: new Map([["U1:06", old], ["U1:50", patch("U1:50", 2)]]) as ReadonlyMap<string, PatchSummary>,
    };
    const written = ["U1:05", "U1:06", "U1:07"].map((slot, k) => patch(slot, 10 + k));
    const log: string[] = [];
    const deps: RearrangeDeps = {
      state,
      swap_programs: vi.fn(async (pairs: SlotPair[]) => {
        log.push(`swap ${JSON.stringify(pairs)}`);
        return { backupPath: "/b/before-swap-1.syx", written: written.slice(0, 1) };
      }),
      move_programs: vi.fn(async (moves: SlotPair[]) => {
        log.push(`move ${JSON.stringify(moves)} dialog ${state.rearrange_dialog === null ? "closed" : "open"}`);
        return { backupPath: "/b/before-move-1.syx", written };
      }),
      set_rearrange: vi.fn(async (mode) => void log.push(`set ${mode}`)),
      run_busy: async (label, body) => {
        if (state.busy_label !== null) return;
        log.push(`busy ${label}`);
        await body();
      },
      show_undoable: (text, path) => void log.push(`undoable ${text} ${path}`),
    };
    return { state, deps, log, written };
  }

  it("moves with the dialog closed first, stores the rows and offers Undo; the other mode is sent once", async () => {
    const { state, deps, log, written } = setup("swap");
    await apply_rearrange(deps, "move", DIALOG.move);
    expect(log).toEqual([
      "set move",
      "busy Moving",
      `move ${JSON.stringify(DIALOG.move)} dialog closed`,
      "undoable Moved and verified 3 slots. /b/before-move-1.syx",
    ]);
    expect(state.rearrange_mode).toBe("move");
    expect(state.synth_table.get("U1:06")).toBe(written[1]);
    expect(state.synth_table.get("U1:50")?.id).toBe(2);
  });

  it("sends nothing to the settings when the remembered mode is confirmed", async () => {
    const { deps, log } = setup("swap");
    await apply_rearrange(deps, "swap", DIALOG.swap);
    expect(log).toEqual([
      "busy Swapping",
      `swap ${JSON.stringify(DIALOG.swap)}`,
      "undoable Swapped and verified U1:05 and U1:07. /b/before-swap-1.syx",
    ]);
    expect(deps.set_rearrange).not.toHaveBeenCalled();
  });

  it("keeps the dialog and its plan while another operation runs, and sends nothing", async () => {
    const { state, deps, log } = setup("swap", "Reading U1");
    await apply_rearrange(deps, "move", DIALOG.move);
    expect(log).toEqual([]);
    expect(state.rearrange_dialog).toBe(DIALOG);
    expect(state.rearrange_mode).toBe("swap");
  });

  it("refuses a plan that is a problem text", async () => {
    const { state, deps, log } = setup("swap");
    await apply_rearrange(deps, "swap", OVERLAP);
    expect(log).toEqual([]);
    expect(state.rearrange_dialog).toBe(DIALOG);
  });

  it.each<["swap" | "move", string[]]>([
    ["swap", ["U1:05", "U1:07"]],
    ["move", ["U1:05", "U1:06", "U1:07"]],
  ])("a %s that fails once it began to send names every slot it takes part in", async (mode, slots) => {
    const { deps } = setup(mode);
    const spoilt = () => Promise.reject("Verification failed for U1:05. The previous contents are saved in /b/x.syx");
    deps.swap_programs = spoilt;
    deps.move_programs = spoilt;
    const failure = await apply_rearrange(deps, mode, DIALOG[mode]).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(PartWayFailure);
    expect((failure as PartWayFailure).slots).toEqual(slots);
  });

  it("leaves the table as it was when the command fails", async () => {
    const { state, deps } = setup("move");
    deps.move_programs = async () => {
      throw new Error("Not connected to a Prophet 12");
    };
    const before = state.synth_table;
    await expect(apply_rearrange(deps, "move", DIALOG.move)).rejects.toThrow("Not connected");
    expect(state.synth_table).toBe(before);
  });
});
