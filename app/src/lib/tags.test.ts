import { describe, expect, it } from "vitest";
import {
  carry_tags,
  is_favourite,
  known_tags,
  list_by_fingerprint,
  list_by_location,
  list_label,
  synth_by_fingerprint,
  tag_cache_from,
  tags_of,
} from "./tags";
import type { PatchSummary } from "./types";

const patch = (fingerprint: string, name = "Pad", location: string | null = "U1:05", id = 1): PatchSummary => ({
  id,
  location,
  name,
  layerB: "",
  fingerprint,
});

const cache = tag_cache_from({
  aa: { name: "Pad", tags: ["Pad", "warm"], favourite: true },
  bb: { name: "Bass", tags: ["bass"] },
  cc: { name: "Lead", favourite: true },
  dd: { name: "Empty", tags: [] },
});

describe("tags of a patch", () => {
  it.each<[string, PatchSummary | null, string[], boolean]>([
    ["tagged favourite", patch("aa"), ["Pad", "warm"], true],
    ["tagged only", patch("bb"), ["bass"], false],
    ["favourite without a tag list", patch("cc"), [], true],
    ["no entry", patch("zz"), [], false],
    ["no patch", null, [], false],
  ])("%s", (_, p, tags, favourite) => {
    expect(tags_of(cache, p)).toEqual(tags);
    expect(is_favourite(cache, p)).toBe(favourite);
  });
});

describe("known tags", () => {
  it("lists each text once, ignoring case and accents in the order, first met first among equals", () => {
    const map = tag_cache_from({
      f1: { name: "a", tags: ["pad", "Électrique", "bass"] },
      f2: { name: "b", tags: ["Pad", "pad", "electrique", "Bass", "arp"] },
    });
    expect(known_tags(map)).toEqual(["arp", "bass", "Bass", "Électrique", "electrique", "pad", "Pad"]);
  });

  it("is empty for an empty cache", () => {
    expect(known_tags(new Map())).toEqual([]);
  });
});

describe("list label", () => {
  it.each<[string | null, number, string]>([
    ["U2:10", 3, "U2:10"],
    [null, 3, "edit 3"],
    [null, 1, "edit 1"],
  ])("location %s at position %i reads %s", (location, position, text) => {
    expect(list_label(patch("aa", "x", location), position)).toBe(text);
  });
});

describe("carrying tags over to a changed slot", () => {
  it.each<[string, PatchSummary | null, PatchSummary, object | null]>([
    ["no old row", null, patch("new"), null],
    ["same sound, new name", patch("aa", "Pad"), patch("aa", "Pad 2"), null],
    ["old sound unknown", patch("zz"), patch("new"), null],
    ["old sound with an empty tag list and no mark", patch("dd"), patch("new"), null],
    [
      "tags and mark",
      patch("aa"),
      patch("new", "Choir"),
      { fingerprint: "new", name: "Choir", add: ["Pad", "warm"], favourite: true },
    ],
    ["tags, no mark: the key is left out", patch("bb"), patch("new", "Sub"), { fingerprint: "new", name: "Sub", add: ["bass"] }],
    ["mark, no tags", patch("cc"), patch("new", "Lead 2"), { fingerprint: "new", name: "Lead 2", add: [], favourite: true }],
  ])("%s", (_, old, fresh, change) => {
    const result = carry_tags(cache, old, fresh);
    expect(result).toEqual(change);
    if (result) {
      expect(Object.keys(result)).not.toContain("remove");
      if (!(change as { favourite?: boolean }).favourite) expect(Object.keys(result)).not.toContain("favourite");
    }
  });
});

describe("lookups for comparing", () => {
  it("lists the slots of each sound in slot order, User banks first", () => {
    const table = new Map(
      ["F1:01", "U2:03", "U1:10", "U1:09"].map((label, i) => [label, patch(i === 3 ? "other" : "same", "x", label, i)]),
    );
    expect(Object.fromEntries(synth_by_fingerprint(table))).toEqual({ same: ["F1:01", "U1:10", "U2:03"], other: ["U1:09"] });
  });

  it("names list entries by location or position, and finds the first entry of a location", () => {
    const list = [patch("a", "1", "U1:01", 10), patch("b", "2", null, 11), patch("a", "3", null, 12), patch("c", "4", "U1:01", 13)];
    expect(Object.fromEntries(list_by_fingerprint(list))).toEqual({
      a: [
        { id: 10, label: "U1:01" },
        { id: 12, label: "edit 3" },
      ],
      b: [{ id: 11, label: "edit 2" }],
      c: [{ id: 13, label: "U1:01" }],
    });
    const by_location = list_by_location(list);
    expect([...by_location.keys()]).toEqual(["U1:01"]);
    expect(by_location.get("U1:01")?.id).toBe(10);
  });
});
