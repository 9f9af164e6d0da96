import { describe, expect, it } from "vitest";
import type { PatchSummary, WriteRequest } from "../types";
import {
  apply_write,
  open_write_dialog,
  type WriteDeps,
  type WriteDialogRequest,
  in_shown_order,
  keep_title,
  write_button_title,
  write_opening,
  write_plan,
  write_problem,
  write_requests,
  write_table,
  write_title,
  type WriteChoice,
} from "./write_plan";
import { PartWayFailure } from "../status";

function patch(id: number, location: string | null): PatchSummary {
  return { id, location, name: `Patch ${id}`, layerB: "", fingerprint: "0".repeat(16) };
}

const FROM_USER = [patch(1, "U2:05"), patch(2, "U1:40"), patch(3, "U4:99")];
const MIXED = [patch(1, "U2:05"), patch(2, null)];
const WITH_FACTORY = [patch(1, "U2:05"), patch(2, "F1:10")];
const FOUR = [patch(1, null), patch(2, null), patch(3, null), patch(4, null)];

describe("opening values", () => {
  it.each<[string, PatchSummary[], string | null, WriteChoice]>([
    ["all from User slots", FROM_USER, null, { mode: "keep", bank: "U1", program: 1 }],
    ["one without a location", MIXED, null, { mode: "start", bank: "U1", program: 1 }],
    ["one from a Factory slot", WITH_FACTORY, null, { mode: "start", bank: "U1", program: 1 }],
    ["dropped on U2:10", FROM_USER, "U2:10", { mode: "start", bank: "U2", program: 10 }],
    ["dropped on U3:05", MIXED, "U3:05", { mode: "start", bank: "U3", program: 5 }],
  ])("%s", (_, patches, start, expected) => {
    expect(write_opening(patches, start)).toEqual(expected);
  });

  it.each<[PatchSummary[], string]>([
    [FROM_USER, "Write each patch back to the slot it was saved from"],
    [MIXED, "Only possible when every patch comes from a User slot"],
    [WITH_FACTORY, "Only possible when every patch comes from a User slot"],
  ])("keep title %#", (patches, title) => {
    expect(keep_title(patches)).toBe(title);
  });
});

describe("plan and problem", () => {
  it.each<[string, PatchSummary[], WriteChoice, (string | null)[], string | null]>([
    ["original locations", FROM_USER, { mode: "keep", bank: "U3", program: 7 }, ["U2:05", "U1:40", "U4:99"], null],
    ["consecutive in patch order", FROM_USER, { mode: "start", bank: "U2", program: 10 }, ["U2:10", "U2:11", "U2:12"], null],
    [
      "never into the next bank",
      FOUR,
      { mode: "start", bank: "U1", program: 98 },
      ["U1:98", "U1:99", null, null],
      "Not enough slots after U1:98.",
    ],
    ["exactly to the bank's end", FOUR, { mode: "start", bank: "U4", program: 96 }, ["U4:96", "U4:97", "U4:98", "U4:99"], null],
    ["kept Factory location", WITH_FACTORY, { mode: "keep", bank: "U1", program: 1 }, ["U2:05", "F1:10"], "Factory banks are read-only."],
    ["kept missing location", MIXED, { mode: "keep", bank: "U1", program: 1 }, ["U2:05", null], "Not enough slots after U1:01."],
  ])("%s", (_, patches, choice, targets, problem) => {
    const rows = write_plan(patches, choice);
    expect(rows.map((row) => row.target)).toEqual(targets);
    expect(rows.map((row) => row.patch)).toEqual(patches);
    expect(write_problem(rows, choice)).toBe(problem);
  });

  // The program test comes before the slot count.
  it.each<[number | null]>([[null], [0], [100], [-1], [5.5], [98.5], [Number.NaN]])("program %s", (program) => {
    const choice: WriteChoice = { mode: "start", bank: "U1", program };
    const rows = write_plan(FOUR, choice);
    expect(write_problem(rows, choice)).toBe("Program must be 1–99.");
    expect(write_requests(rows, choice)).toBeNull();
  });

  it("ignores the hidden program box in Original locations", () => {
    const choice: WriteChoice = { mode: "keep", bank: "U1", program: null };
    expect(write_problem(write_plan(FROM_USER, choice), choice)).toBeNull();
  });

  it("lets two patches saved from one slot through to the command", () => {
    const same = [patch(1, "U1:05"), patch(2, "U1:05")];
    const choice = write_opening(same, null);
    expect(write_requests(write_plan(same, choice), choice)).toEqual([
      { id: 1, target: "U1:05" },
      { id: 2, target: "U1:05" },
    ]);
  });

  it("sends one request per row in plan order", () => {
    const choice: WriteChoice = { mode: "start", bank: "U2", program: 10 };
    expect(write_requests(write_plan(FROM_USER, choice), choice)).toEqual([
      { id: 1, target: "U2:10" },
      { id: 2, target: "U2:11" },
      { id: 3, target: "U2:12" },
    ]);
    const short: WriteChoice = { mode: "start", bank: "U2", program: 98 };
    expect(write_requests(write_plan(FROM_USER, short), short)).toBeNull();
  });
});

describe("fill order", () => {
  it("follows the table's order, not the picking order", () => {
    const shown = [patch(7, null), patch(3, "U1:02"), patch(9, "U1:01"), patch(4, null)];
    const picked = [shown[2], shown[0], shown[3]];
    expect(in_shown_order(picked, shown).map((p) => p.id)).toEqual([7, 9, 4]);
    const choice: WriteChoice = { mode: "start", bank: "U3", program: 1 };
    expect(write_plan(in_shown_order(picked, shown), choice).map((row) => [row.patch.id, row.target])).toEqual([
      [7, "U3:01"],
      [9, "U3:02"],
      [4, "U3:03"],
    ]);
  });
});

describe("texts", () => {
  it("shows the Replaces column from the synth table", () => {
    const names: Record<string, string> = { "U1:98": "Old Pad" };
    const rows = write_plan(FOUR.slice(0, 3), { mode: "start", bank: "U1", program: 98 });
    expect(write_table(rows, (slot) => names[slot])).toEqual([
      { name: "Patch 1", slot: "U1:98", replaces: "Old Pad" },
      { name: "Patch 2", slot: "U1:99", replaces: "not read yet" },
      { name: "Patch 3", slot: "—", replaces: "" },
    ]);
  });

  it.each([
    [1, "Write 1 patch to the Prophet 12"],
    [2, "Write 2 patches to the Prophet 12"],
  ])("title for %i", (count, title) => {
    expect(write_title(count)).toBe(title);
  });

  it.each([
    ["Not enough slots after U1:98.", "Not enough slots after U1:98."],
    [null, "Back up the target slots, write the patches and verify them"],
  ])("Write's title with problem %s", (problem, title) => {
    expect(write_button_title(problem)).toBe(title);
  });
});

describe("opening and confirming", () => {
  it("opens only for some patches", () => {
    const state = { write_dialog: null as WriteDialogRequest | null };
    open_write_dialog(state, []);
    expect(state.write_dialog).toBeNull();
    open_write_dialog(state, FOUR.slice(0, 2), "U2:10");
    expect(state.write_dialog).toEqual({ patches: FOUR.slice(0, 2), start: "U2:10" });
  });

  function setup(busy: string | null) {
    const state = {
      write_dialog: { patches: FOUR, start: null } as WriteDialogRequest | null,
      busy_label: busy,
      synth_table: new Map([["U2:10", patch(50, "U2:10")], ["U3:01", patch(51, "U3:01")]]) as ReadonlyMap<string, PatchSummary>,
    };
    const log: string[] = [];
    const written = [patch(60, "U2:10"), patch(61, "U2:11")];
    const deps: WriteDeps = {
      state,
      write_programs: async (writes: WriteRequest[]) => {
        log.push(`write ${JSON.stringify(writes)} dialog ${state.write_dialog === null ? "closed" : "open"}`);
        return { backupPath: "/b/before-write-1.syx", written };
      },
      run_busy: async (label, body) => {
        if (state.busy_label !== null) return;
        log.push(`busy ${label}`);
        await body();
      },
      show_undoable: (text, path) => void log.push(`undoable ${text} ${path}`),
    };
    return { state, deps, log, written };
  }

  it("closes, writes, stores the rows read back and offers Undo", async () => {
    const { state, deps, log, written } = setup(null);
    const writes = [{ id: 1, target: "U2:10" }, { id: 2, target: "U2:11" }];
    await apply_write(deps, writes);
    expect(log).toEqual([
      "busy Writing",
      `write ${JSON.stringify(writes)} dialog closed`,
      "undoable Wrote and verified 2 patches. /b/before-write-1.syx",
    ]);
    expect(state.synth_table.get("U2:10")).toBe(written[0]);
    expect(state.synth_table.get("U2:11")).toBe(written[1]);
    expect(state.synth_table.get("U3:01")?.id).toBe(51);
  });

  it("a failure once it began to send names every target, for the table to forget", async () => {
    const { deps } = setup(null);
    deps.write_programs = () => Promise.reject("Verification failed for U2:11. The previous contents are saved in /b/x.syx");
    const failure = await apply_write(deps, [{ id: 1, target: "U2:11" }, { id: 2, target: "U2:10" }]).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(PartWayFailure);
    expect((failure as PartWayFailure).slots).toEqual(["U2:10", "U2:11"]);
  });

  it("keeps the dialog open and writes nothing while busy", async () => {
    const { state, deps, log } = setup("Auditioning");
    const open = state.write_dialog;
    await apply_write(deps, [{ id: 1, target: "U2:10" }]);
    expect(log).toEqual([]);
    expect(state.write_dialog).toBe(open);
  });
});
