import { describe, expect, it } from "vitest";
import {
  kept_note,
  read_bank_text,
  read_bank_tooltip,
  read_user_banks_text,
  read_user_banks_tooltip,
  reread_text,
  slot_list_text,
  store_read,
} from "./reading";
import { tag_cache_from } from "./tags";
import type { PatchSummary } from "./types";

const row = (location: string, name: string, fingerprint: string, id = 1): PatchSummary => ({
  id,
  location,
  name,
  layerB: "",
  fingerprint,
});

describe("storing a read", () => {
  const table = new Map([
    ["U1:01", row("U1:01", "Same", "s", 1)],
    ["U1:02", row("U1:02", "Old name", "n", 2)],
    ["U1:03", row("U1:03", "Tagged", "t", 3)],
    ["U1:04", row("U1:04", "Untagged", "u", 4)],
  ]);
  const cache = tag_cache_from({ t: { name: "Tagged", tags: ["Pad"], favourite: true } });

  it("replaces rows by location, lists changed slots and carries tags of replaced sounds", () => {
    const stored = store_read(table, cache, [
      row("U1:01", "Same", "s", 11),
      row("U1:02", "New name", "n", 12),
      row("U1:03", "Other", "t2", 13),
      row("U1:04", "Also other", "u2", 14),
      row("U1:05", "First read", "f", 15),
    ]);
    expect(stored.changed).toEqual(["U1:02", "U1:03", "U1:04"]);
    expect(stored.kept).toEqual(["U1:03"]);
    expect(stored.changes).toEqual([{ fingerprint: "t2", name: "Other", add: ["Pad"], favourite: true }]);
    expect([...stored.table.keys()]).toEqual(["U1:01", "U1:02", "U1:03", "U1:04", "U1:05"]);
    expect([...stored.table.values()].map((r) => r.id)).toEqual([11, 12, 13, 14, 15]);
    // The table it came from is left as it was.
    expect(table.get("U1:01")?.id).toBe(1);
  });
});

const outcome = (complete: boolean, changed: string[] = [], kept: string[] = []) => ({ complete, changed, kept });

describe("read texts", () => {
  it.each<[string[], string]>([
    [[], ""],
    [["U1:01", "U1:02", "U1:03"], "U1:01, U1:02, U1:03"],
    [["U1:01", "U1:02", "U1:03", "U1:04"], "4 slots"],
  ])("slot list %j", (labels, text) => {
    expect(slot_list_text(labels)).toBe(text);
  });

  it.each<[string[], string]>([
    [[], ""],
    [["U2:07"], " U2:07 changed on the synth; its tags and favourite mark were kept."],
    [["U2:07", "U2:08"], " U2:07, U2:08 changed on the synth; their tags and favourite mark were kept."],
  ])("kept note of %j", (kept, text) => {
    expect(kept_note(kept)).toBe(text);
  });

  it.each<[string, string]>([
    [read_bank_text("U1", outcome(true)), "Read bank U1."],
    [read_bank_text("U2", outcome(true, ["U2:07"], ["U2:07"])), "Read bank U2. U2:07 changed on the synth; its tags and favourite mark were kept."],
    [read_bank_text("U1", outcome(false, ["U1:02"], ["U1:02"])), "Reading cancelled. U1:02 changed on the synth; its tags and favourite mark were kept."],
    [read_user_banks_text(outcome(true)), "Read all 4 User banks (396 programs)."],
    [read_user_banks_text(outcome(false)), "Reading cancelled."],
  ])("%s", (text, expected) => {
    expect(text).toBe(expected);
  });

  const ten = Array.from({ length: 10 }, (_, i) => `U1:${String(i + 1).padStart(2, "0")}`);
  it.each<[string[], ReturnType<typeof outcome>, string]>([
    [["U1:05"], outcome(true), "Re-read U1:05: no changes."],
    [["U1:05"], outcome(true, ["U1:05"]), "Re-read U1:05: it had changed on the synth."],
    [["U1:05"], outcome(true, ["U1:05"], ["U1:05"]), "Re-read U1:05: it had changed on the synth; its tags and favourite mark were kept."],
    [ten.slice(0, 5), outcome(true, ["U1:03", "U1:04"], ["U1:03"]), "Re-read 5 slots: U1:03, U1:04 had changed on the synth; the tags of U1:03 were kept."],
    [ten, outcome(true, ten.slice(0, 4), ten.slice(0, 4)), "Re-read 10 slots: 4 slots had changed on the synth; their tags and favourite mark were kept."],
    [ten.slice(0, 2), outcome(true, ["U1:02"], ["U1:02"]), "Re-read 2 slots: U1:02 had changed on the synth; its tags and favourite mark were kept."],
    [ten.slice(0, 2), outcome(false, ["U1:02"], ["U1:02"]), "Reading cancelled."],
  ])("re-read of %j", (labels, result, text) => {
    expect(reread_text(labels, result)).toBe(text);
  });

  it("tooltips ask for a connection while not connected", () => {
    expect(read_bank_tooltip("U3", true)).toBe("Read all 99 programs in bank U3 from the synth");
    expect(read_bank_tooltip("U3", false)).toBe("Read all 99 programs in bank U3 from the synth\n\nConnect to the Prophet 12 first.");
    expect(read_user_banks_tooltip(false)).toBe("Read all 396 programs in User banks U1–U4\n\nConnect to the Prophet 12 first.");
  });
});
