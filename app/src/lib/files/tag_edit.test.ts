import { describe, expect, it } from "vitest";
import { known_tags, tag_cache_from } from "../tags";
import type { Change, PatchSummary, TagMap } from "../types";
import {
  add_tag,
  chip_tooltip,
  clean_tag,
  count_text,
  count_tooltip,
  edit_to_save,
  favourite_changes,
  favourite_entry_label,
  NO_EDIT,
  open_tags,
  save_tags,
  toggle_favourite,
  type TagDeps,
  type TagState,
  remove_tag,
  saved_tags_text,
  suggestion_label,
  suggestion_tooltip,
  tag_search_text,
  tags_entry_label,
  SUGGESTED_TAGS,
  tag_changes,
  tag_key_action,
  tags_dialog_title,
  tags_view,
  type TagEdit,
} from "./tag_edit";

const patch = (id: number, fingerprint: string, name = `P${id}`): PatchSummary => ({
  id,
  location: `U1:${String(id).padStart(2, "0")}`,
  name,
  layerB: "",
  fingerprint,
});

describe("clean_tag", () => {
  it.each<[string, string | null]>([
    ["Pad", "Pad"],
    ["##Warm  pad", "Warm-pad"],
    ["  # Warm pad ", "Warm-pad"],
    ["a#b", "a#b"],
    ["#a#b", "a#b"],
    ["dark\t\nsoft  \u3000 lead", "dark-soft-lead"],
    ["#", null],
    ["  ##  ", null],
    ["", null],
    ["CamelCase", "CamelCase"],
    ["a".repeat(40), "a".repeat(32)],
    ["é".repeat(40), "é".repeat(32)],
    // Characters beyond the first plane count once, not as two UTF-16 units.
    ["🎹".repeat(33), "🎹".repeat(32)],
    ["x".repeat(31) + "🎹🎹", "x".repeat(31) + "🎹"],
    // The cut comes after joining: the joins count as characters.
    ["a b c d e f g h i j k l m n o p q r", "a-b-c-d-e-f-g-h-i-j-k-l-m-n-o-p-"],
  ])("%j → %j", (text, tag) => {
    expect(clean_tag(text)).toBe(tag);
  });

  // Where JavaScript's \s and the native rule disagree: U+0085 is white space natively, U+FEFF
  // is not.
  it.each<[string, string, string | null]>([
    ["U+0085 at the ends", "\u0085Pad\u0085", "Pad"],
    ["U+0085 inside", "warm\u0085pad", "warm-pad"],
    ["U+0085 alone", "\u0085", null],
    ["U+0085 between # and the tag", "#\u0085Pad", "Pad"],
    ["U+FEFF at the ends", "\ufeffPad\ufeff", "\ufeffPad\ufeff"],
    ["U+FEFF inside", "warm\ufeffpad", "warm\ufeffpad"],
    ["U+FEFF alone", "\ufeff", "\ufeff"],
    ["U+FEFF before #", "\ufeff#Pad", "\ufeff#Pad"],
  ])("%s", (_, text, tag) => {
    expect(clean_tag(text)).toBe(tag);
  });

  // Every character the native side reads as white space: the controls U+0009–U+000D and
  // U+0085 and the separators of Unicode 15.
  const native_space = [
    0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
    0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000,
  ];
  it.each(native_space.map((code) => [code.toString(16).toUpperCase().padStart(4, "0"), String.fromCodePoint(code)]))(
    "U+%s trims and splits",
    (_, space) => {
      expect(clean_tag(`${space}#${space}warm${space}${space}pad${space}`)).toBe("warm-pad");
    },
  );

  it.each<[string, number]>([
    ["zero-width space", 0x200b],
    ["Mongolian vowel separator", 0x180e],
    ["word joiner", 0x2060],
    ["byte-order mark", 0xfeff],
    ["next line's neighbour U+0084", 0x84],
  ])("%s stays part of the tag", (_, code) => {
    const c = String.fromCodePoint(code);
    expect(clean_tag(`a${c}b`)).toBe(`a${c}b`);
  });
});

describe("suggested tags", () => {
  it("are the ten in order", () => {
    expect(SUGGESTED_TAGS).toEqual(["Pad", "Bass", "Lead", "Keys", "Strings", "Brass", "Pluck", "FX", "Arp", "Split"]);
  });
});

describe("favourite toggle", () => {
  const cache = tag_cache_from({
    fa: { name: "A", favourite: true },
    fb: { name: "B", favourite: true, tags: ["x"] },
    fc: { name: "C", tags: ["y"] },
  });
  it.each<[string, PatchSummary[], boolean, string]>([
    ["all favourites lose the mark", [patch(1, "fa"), patch(2, "fb")], false, "Remove from favourites"],
    ["one not a favourite marks all", [patch(1, "fa"), patch(3, "fc")], true, "Add to favourites"],
    ["none favourite", [patch(4, "fz")], true, "Add to favourites"],
  ])("%s", (_, patches, favourite, label) => {
    expect(favourite_changes(patches, cache)).toEqual(
      patches.map((p) => ({ fingerprint: p.fingerprint, name: p.name, favourite })),
    );
    expect(favourite_entry_label(patches, cache)).toBe(label);
  });

  it("sends nothing for no patches", () => {
    expect(favourite_changes([], cache)).toBeNull();
    expect(favourite_entry_label([], cache)).toBe("Add to favourites");
  });
});

describe("the Tags dialog", () => {
  const map: TagMap = {
    f1: { name: "A", tags: ["Pad", "warm"] },
    f2: { name: "B", tags: ["pad", "Dark"] },
    f3: { name: "C", tags: ["Lead"] },
  };
  const cache = tag_cache_from(map);
  const lookup = (fp: string) => cache.get(fp);
  // Three patches, two of them the same sound.
  const three = [patch(1, "f1"), patch(2, "f2"), patch(3, "f1")];
  const view = (edit: TagEdit, patches = three, known = known_tags(cache)) => tags_view(patches, lookup, known, edit);

  it("counts sounds, not patches, and groups tags ignoring case", () => {
    const v = view(NO_EDIT);
    expect(v.sounds).toBe(2);
    expect(v.existing).toEqual([
      { tag: "Pad", count: 2 },
      { tag: "warm", count: 1 },
      { tag: "Dark", count: 1 },
    ]);
    expect(v.shown).toEqual([
      { tag: "Pad", count: 2, partial: false },
      { tag: "warm", count: 1, partial: true },
      { tag: "Dark", count: 1, partial: true },
    ]);
  });

  it.each<[string, TagEdit, object[]]>([
    [
      "a partial tag added becomes full",
      { added: ["WARM"], removed: [] },
      [
        { tag: "Pad", count: 2, partial: false },
        { tag: "warm", count: 2, partial: false },
        { tag: "Dark", count: 1, partial: true },
      ],
    ],
    [
      "a removed tag goes, a new one follows with the full count",
      { added: ["Bright"], removed: ["pad"] },
      [
        { tag: "warm", count: 1, partial: true },
        { tag: "Dark", count: 1, partial: true },
        { tag: "Bright", count: 2, partial: false },
      ],
    ],
  ])("%s", (_, edit, shown) => {
    expect(view(edit).shown).toEqual(shown);
  });

  it("suggests tags in use first, then the suggested ones, leaving out full tags", () => {
    // known: Dark, Lead, Pad, pad, warm; "Pad" is full, so neither spelling is offered.
    expect(view(NO_EDIT).suggestions).toEqual(["Dark", "Lead", "warm", "Bass", "Keys", "Strings", "Brass", "Pluck", "FX", "Arp", "Split"]);
    // A removed tag is offered again; a partial one stays offered.
    expect(view({ added: [], removed: ["Pad"] }).suggestions.slice(0, 4)).toEqual(["Dark", "Lead", "Pad", "warm"]);
  });

  it("offers one spelling of a tag used in two letter cases, the first known", () => {
    const v = tags_view([patch(3, "f3")], lookup, ["pad", "Pad"], NO_EDIT);
    expect(v.suggestions.filter((t) => t.toLowerCase() === "pad")).toEqual(["pad"]);
  });

  it("stops at 24 suggestions", () => {
    const known = Array.from({ length: 30 }, (_, i) => `t${String(i).padStart(2, "0")}`);
    const v = tags_view([patch(3, "f3")], lookup, known, NO_EDIT);
    expect(v.suggestions).toEqual(known.slice(0, 24));
  });

  it.each<[string, TagEdit, string, TagEdit | null]>([
    ["a typed tag is cleaned", NO_EDIT, "##Warm  pad", { added: ["Warm-pad"], removed: [] }],
    ["a tag that cleans to nothing adds nothing", NO_EDIT, "#", null],
    ["adding again in another case keeps one", { added: ["Pad"], removed: [] }, "PAD", { added: ["Pad"], removed: [] }],
    ["adding a removed tag takes it out of removed", { added: [], removed: ["Dark"] }, "dark", { added: ["dark"], removed: [] }],
  ])("%s", (_, edit, text, next) => {
    expect(add_tag(edit, text)).toEqual(next);
  });

  it.each<[string, TagEdit, string, TagEdit]>([
    ["an existing tag goes into removed", NO_EDIT, "warm", { added: [], removed: ["warm"] }],
    ["once only", { added: [], removed: ["warm"] }, "WARM", { added: [], removed: ["warm"] }],
    ["an added tag that is not existing only leaves added", { added: ["New"], removed: [] }, "new", { added: [], removed: [] }],
    ["an added existing tag leaves added and goes into removed", { added: ["Dark"], removed: [] }, "Dark", { added: [], removed: ["Dark"] }],
  ])("removing: %s", (_, edit, tag, next) => {
    expect(remove_tag(edit, view(NO_EDIT).existing, tag)).toEqual(next);
  });

  it.each<[string, string, string | null]>([
    ["Enter", "Pad", "add"],
    [",", "Pad", "add"],
    ["Enter", "#", "add"],
    ["Enter", "", "save"],
    ["Enter", " \u0085 ", "save"],
    [",", "", "none"],
    [",", "  ", "none"],
    ["a", "Pad", null],
    ["Tab", "", null],
  ])("key %j with input %j", (key, input, action) => {
    expect(tag_key_action(key, input)).toBe(action);
  });

  it.each<[string, TagEdit, string, TagEdit]>([
    ["takes the typed text first", { added: ["A"], removed: [] }, " b c ", { added: ["A", "b-c"], removed: [] }],
    ["ignores an empty input", { added: ["A"], removed: [] }, "  ", { added: ["A"], removed: [] }],
    ["ignores a text that cleans to nothing", { added: [], removed: ["x"] }, "##", { added: [], removed: ["x"] }],
  ])("saving %s", (_, edit, input, saved) => {
    expect(edit_to_save(edit, input)).toEqual(saved);
  });

  it("sends one change per patch, shared sounds included, and nothing without edits", () => {
    const edit = { added: ["Warm"], removed: ["Dark"] };
    expect(tag_changes(three, edit)).toEqual([
      { fingerprint: "f1", name: "P1", add: ["Warm"], remove: ["Dark"] },
      { fingerprint: "f2", name: "P2", add: ["Warm"], remove: ["Dark"] },
      { fingerprint: "f1", name: "P3", add: ["Warm"], remove: ["Dark"] },
    ]);
    expect(tag_changes(three, NO_EDIT)).toBeNull();
  });

  it.each<[PatchSummary[], string, string]>([
    [[patch(1, "f1", "Warm Pad")], "Tags for “Warm Pad”", "Saved the tags for “Warm Pad”."],
    [three, "Tags for 3 patches", "Saved the tags for 3 patches."],
  ])("titles and messages %#", (patches, title, saved) => {
    expect(tags_dialog_title(patches)).toBe(title);
    expect(saved_tags_text(patches)).toBe(saved);
  });
});

describe("small texts", () => {
  it.each<[string, string]>([
    [count_text({ tag: "Pad", count: 1 }, 2), "1/2"],
    [count_tooltip({ tag: "Pad", count: 1 }, 2), "1 of 2 have this tag"],
    [suggestion_label("Pad"), "+ Pad"],
    [suggestion_tooltip("Pad"), "Add “Pad”"],
    [chip_tooltip("Pad"), "Show patches tagged “Pad”"],
    [tag_search_text("Pad"), "#Pad"],
    [tags_entry_label(1), "Tags…"],
    [tags_entry_label(3), "Tags for 3…"],
  ])("%j", (actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe("clean_tag against the native white space", () => {
  // The characters the native side reads as white space, printed from its own rule.
  const native = new Set([
    0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005,
    0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000,
  ]);
  it("splits on exactly those characters of the first plane", () => {
    const wrong: string[] = [];
    for (let code = 0; code <= 0xffff; code++) {
      if (code >= 0xd800 && code <= 0xdfff) continue;
      const c = String.fromCharCode(code);
      // White space is trimmed at the ends and joins the words with "-"; anything else stays.
      const text = `${c}a${c}b${c}`;
      const expected = native.has(code) ? "a-b" : code === 0x23 ? text.slice(1) : text;
      if (clean_tag(text) !== expected) wrong.push(code.toString(16));
    }
    expect(wrong).toEqual([]);
  });
});

describe("the tag operations", () => {
  const map: TagMap = {
    fa: { name: "A", favourite: true },
    fb: { name: "B", tags: ["Pad"] },
  };
  function deps(answer: TagMap | string) {
    const sent: Change[][] = [];
    const shown: { text: string; error?: boolean }[] = [];
    const d: TagDeps = {
      update_tags: async (changes) => {
        sent.push(changes);
        if (typeof answer === "string") throw answer;
        return answer;
      },
      show_message: (text) => shown.push({ text }),
      show_error: (failure) => shown.push({ text: String(failure), error: true }),
    };
    return { d, sent, shown };
  }
  const state = (): TagState => ({ tag_cache: tag_cache_from(map), tags_dialog: null });

  it("the favourite toggle replaces the cache whole with the answer, without a message", async () => {
    const s = state();
    const answer: TagMap = { fb: { name: "B", tags: ["Pad"], favourite: true } };
    const { d, sent, shown } = deps(answer);
    await toggle_favourite(s, d, [patch(1, "fb", "B"), patch(2, "fb", "B")]);
    expect(sent).toEqual([
      [
        { fingerprint: "fb", name: "B", favourite: true },
        { fingerprint: "fb", name: "B", favourite: true },
      ],
    ]);
    expect([...s.tag_cache.entries()]).toEqual([["fb", answer.fb]]);
    expect(shown).toEqual([]);
  });

  it("a failed update keeps the cache and shows the error", async () => {
    const s = state();
    const before = s.tag_cache;
    const { d, shown } = deps("Saving tags: disk full");
    await toggle_favourite(s, d, [patch(1, "fa", "A")]);
    expect(s.tag_cache).toBe(before);
    expect(shown).toEqual([{ text: "Saving tags: disk full", error: true }]);
  });

  it("the favourite toggle without patches sends nothing", async () => {
    const { d, sent } = deps({});
    await toggle_favourite(state(), d, []);
    expect(sent).toEqual([]);
  });

  it("opens the dialog only with a selection", () => {
    const s = state();
    open_tags(s, []);
    expect(s.tags_dialog).toBeNull();
    open_tags(s, [patch(1, "fa")]);
    expect(s.tags_dialog).toEqual([patch(1, "fa")]);
  });

  it.each<[string, TagEdit, TagMap | string, number, { text: string; error?: boolean }[]]>([
    ["saves and reports", { added: ["Warm"], removed: [] }, { fb: { name: "B", tags: ["Warm"] } }, 1, [{ text: "Saved the tags for 2 patches." }]],
    ["without edits sends nothing and says nothing", NO_EDIT, {}, 0, []],
    ["a failure shows its text", { added: [], removed: ["Pad"] }, "No folder for the tags file", 1, [{ text: "No folder for the tags file", error: true }]],
  ])("save_tags %s", async (_, edit, answer, calls, messages) => {
    const s = state();
    const patches = [patch(1, "fb", "B"), patch(2, "fa", "A")];
    s.tags_dialog = patches;
    const before = s.tag_cache;
    const { d, sent, shown } = deps(answer);
    await save_tags(s, d, patches, edit);
    expect(s.tags_dialog).toBeNull();
    expect(sent.length).toBe(calls);
    if (calls > 0) expect(sent[0].map((c) => c.fingerprint)).toEqual(["fb", "fa"]);
    expect(shown).toEqual(messages);
    if (typeof answer === "string" || calls === 0) expect(s.tag_cache).toBe(before);
    else expect(Object.fromEntries(s.tag_cache)).toEqual(answer);
  });
});
