import { describe, expect, it } from "vitest";
import {
  ALL_BANKS,
  bank_slots,
  error_text,
  FACTORY_BANKS,
  is_user_slot,
  note_name,
  offset_slot,
  slot_label,
  USER_BANKS,
  USER_SLOTS,
} from "./helpers";

describe("slot labels", () => {
  it.each([
    ["U1", 5, "U1:05"],
    ["F4", 99, "F4:99"],
    ["U2", 10, "U2:10"],
    ["U3", 1, "U3:01"],
  ])("slot_label(%s, %i) is %s", (bank, program, label) => {
    expect(slot_label(bank, program)).toBe(label);
  });

  it.each([
    ["U3:98", 1, "U3:99"],
    ["U3:98", 2, null],
    ["U1:05", 0, "U1:05"],
    ["U1:09", 1, "U1:10"],
    ["F2:01", 98, "F2:99"],
    ["U4:99", 1, null],
  ])("offset_slot(%s, %i) is %s", (label, n, expected) => {
    expect(offset_slot(label, n)).toBe(expected);
  });

  it.each([
    ["F1:01", false],
    ["U4:99", true],
    ["U1:01", true],
    ["F4:99", false],
  ])("is_user_slot(%s) is %s", (label, expected) => {
    expect(is_user_slot(label)).toBe(expected);
  });

  it("bank_slots runs from program 1 to 99 of one bank", () => {
    const slots = bank_slots("F3");
    expect(slots).toHaveLength(99);
    expect([slots[0], slots[8], slots[9], slots[98]]).toEqual(["F3:01", "F3:09", "F3:10", "F3:99"]);
    expect(new Set(slots).size).toBe(99);
  });

  it("USER_SLOTS holds the 396 User labels bank after bank", () => {
    expect(USER_SLOTS).toHaveLength(396);
    expect(new Set(USER_SLOTS).size).toBe(396);
    expect([USER_SLOTS[0], USER_SLOTS[98], USER_SLOTS[99], USER_SLOTS[395]]).toEqual([
      "U1:01",
      "U1:99",
      "U2:01",
      "U4:99",
    ]);
    expect(USER_SLOTS.every(is_user_slot)).toBe(true);
  });

  it("the bank lists are in tab order", () => {
    expect(USER_BANKS).toEqual(["U1", "U2", "U3", "U4"]);
    expect(FACTORY_BANKS).toEqual(["F1", "F2", "F3", "F4"]);
    expect(ALL_BANKS).toEqual(["U1", "U2", "U3", "U4", "F1", "F2", "F3", "F4"]);
  });
});

describe("note_name", () => {
  it.each([
    [60, "C3"],
    [61, "C#3"],
    [72, "C4"],
    [36, "C1"],
    [96, "C6"],
    [35, "B0"],
    [23, "B-1"],
    [0, "C-2"],
    [127, "G8"],
  ])("%i is %s", (note, name) => {
    expect(note_name(note)).toBe(name);
  });
});

describe("error_text", () => {
  const cyclic: Record<string, unknown> = { a: 1 };
  cyclic.self = cyclic;

  it.each<[string, unknown, string]>([
    ["a text unchanged", "Not connected to a Prophet 12", "Not connected to a Prophet 12"],
    ["an empty text unchanged", "", ""],
    ["an Error's message alone", new Error("port busy"), "port busy"],
    ["a subclass's message alone", new TypeError("bad value"), "bad value"],
    ["a record as JSON", { code: 3, why: "x" }, '{"code":3,"why":"x"}'],
    ["a list as JSON", [1, "a"], '[1,"a"]'],
    ["null as JSON", null, "null"],
    ["a number as JSON", 42, "42"],
    ["undefined as a text", undefined, "undefined"],
    ["a cycle as a text", cyclic, "[object Object]"],
  ])("gives %s", (_, value, text) => {
    expect(error_text(value)).toBe(text);
  });
});
