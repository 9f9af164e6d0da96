// Per-keystroke derivation and sorting at the sizes the UI must stay quick at: 792 slots and a
// 5,000-entry list. Run with `npx vitest bench --run src/lib/tables`.
import { bench, describe } from "vitest";
import { ALL_BANKS, bank_slots } from "../helpers";
import { tag_cache_from } from "../tags";
import type { PatchSummary, TagMap } from "../types";
import { sorted_rows } from "./patch_table";
import { file_rows, make_tables, synth_rows } from "./search";

const WORDS = ["Pad", "Bass", "Lead", "Keys", "Sweep", "Warm", "Dark", "Bell", "Brass", "Strings"];
const name = (i: number) => `${WORDS[i % 10]} ${WORDS[(i * 7) % 10]} ${i % 97}`;

const slots = new Map<string, PatchSummary>();
let id = 1;
for (const bank of ALL_BANKS) {
  for (const label of bank_slots(bank)) {
    slots.set(label, { id: id++, location: label, name: name(id), layerB: name(id + 3), fingerprint: `f${id % 600}` });
  }
}
const list: PatchSummary[] = Array.from({ length: 5000 }, (_, i) => ({
  id: id++,
  location: i % 3 === 0 ? null : [...slots.keys()][i % 792],
  name: name(i),
  layerB: "",
  fingerprint: `f${i % 900}`,
}));
const tags: TagMap = {};
for (let i = 0; i < 600; i += 5) tags[`f${i}`] = { name: "", tags: ["pad", "warm"], favourite: i % 10 === 0 };
const cache = tag_cache_from(tags);

const t = make_tables(slots, list, cache);
const pane = (search: string) => ({ search, favourites_only: false, compare_on: true });

describe("792 slots", () => {
  bench("lookup maps, once per change", () => void make_tables(slots, [], cache));
  bench("keystroke: synth_rows 'pad sw'", () => void synth_rows(t, "U1", pane("pad sw")));
  bench("keystroke: synth_rows 'is:differs'", () => void synth_rows(t, "U1", pane("is:differs")));
});

describe("5,000 list entries", () => {
  const rows = file_rows(t, pane(""));
  bench("lookup maps, once per change", () => void make_tables(slots, list, cache));
  bench("keystroke: file_rows 'pad'", () => void file_rows(t, pane("pad")));
  bench("keystroke: file_rows 'is:dup #wa'", () => void file_rows(t, pane("is:dup #wa")));
  bench("sort by name", () => void sorted_rows(rows, { column: "name", direction: "ascending" }));
  bench("sort by slot, descending", () => void sorted_rows(rows, { column: "location", direction: "descending" }));
});
