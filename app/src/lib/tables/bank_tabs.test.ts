import type { Platform } from "../files/file_list";
import { describe, expect, it } from "vitest";
import { manual_timers } from "../fake_timers";
import {
  bank_tabs,
  clamp_split,
  create_tab_hover,
  file_head_text,
  split_from_pointer,
  split_key,
  split_value_now,
  open_tab,
  step_bank,
  step_bank_tab,
  tab_title,
  TAB_SWITCH_MS,
} from "./bank_tabs";

describe("bank tabs", () => {
  const read: Record<string, number> = { U1: 99, U2: 40, F1: 3 };
  const matching: Record<string, number> = { U2: 2, F1: 1 };
  const tabs = (searching: boolean) =>
    bank_tabs("U1", searching, (b) => read[b] ?? 0, (b) => matching[b] ?? 0);

  it("shows read counts and marks the open bank", () => {
    const shown = tabs(false);
    expect(shown.map((t) => t.bank)).toEqual(["U1", "U2", "U3", "U4", "F1", "F2", "F3", "F4"]);
    expect(shown.map((t) => t.count)).toEqual(["99", "40", "", "", "3", "", "", ""]);
    expect(shown.filter((t) => t.active).map((t) => t.bank)).toEqual(["U1"]);
    expect(shown.filter((t) => t.factory).map((t) => t.bank)).toEqual(["F1", "F2", "F3", "F4"]);
  });

  it("shows match counts and marks no tab while searching", () => {
    const shown = tabs(true);
    expect(shown.map((t) => t.count)).toEqual(["", "2", "", "", "1", "", "", ""]);
    expect(shown.some((t) => t.active)).toBe(false);
  });

  it.each<[string, boolean, number, number, string]>([
    ["U2", false, 40, 0, "User bank 2 (40 of 99 read)"],
    ["U3", false, 0, 0, "User bank 3"],
    ["F1", false, 3, 0, "Factory bank 1, read-only (3 of 99 read)"],
    ["F4", false, 0, 0, "Factory bank 4, read-only"],
    ["U2", true, 40, 2, "User bank 2: 2 matching. Click to clear the search and open the bank."],
    ["F3", true, 0, 0, "Factory bank 3, read-only: 0 matching. Click to clear the search and open the bank."],
  ])("title of %s, searching %s", (bank, searching, r, m, title) => {
    expect(tab_title(bank, searching, r, m)).toBe(title);
  });

  it.each<[string, number, string]>([
    ["U1", 1, "U2"],
    ["U4", 1, "F1"],
    ["F4", 1, "U1"],
    ["U1", -1, "F4"],
    ["F1", -1, "U4"],
  ])("%s stepped by %i is %s", (from, delta, to) => {
    expect(step_bank(from, delta)).toBe(to);
  });
});

describe("opening a bank", () => {
  it("clears the SynthPane search, favourites filter and selection", () => {
    expect(open_tab("F1")).toEqual({ bank_tab: "F1", synth_search: "", synth_favourites_only: false, synth_selection: [] });
    expect(step_bank_tab("F4", 1)).toEqual({
      bank_tab: "U1",
      synth_search: "",
      synth_favourites_only: false,
      synth_selection: [],
      active_pane: "synth",
    });
    expect(step_bank_tab("U1", -1).bank_tab).toBe("F4");
  });
});

describe("switching tabs while dragging", () => {
  const setup = (bank_tab = "U1", searching = false) => {
    const clock = manual_timers();
    const switched: string[] = [];
    const view = { bank_tab, searching };
    const hover = create_tab_hover(clock.timers, () => view, (bank) => {
      switched.push(bank);
      view.bank_tab = bank;
    });
    return { clock, switched, hover };
  };

  it("switches after the hover time and not before", async () => {
    const { clock, switched, hover } = setup();
    hover.hover_tab("U3");
    await clock.advance(TAB_SWITCH_MS - 1);
    expect(switched).toEqual([]);
    await clock.advance(1);
    expect(switched).toEqual(["U3"]);
    expect(hover.pending()).toBe(false);
  });

  it("keeps the bank when the drag leaves the tab sooner", async () => {
    const { clock, switched, hover } = setup();
    hover.hover_tab("U3");
    await clock.advance(300);
    hover.hover_tab(null);
    await clock.advance(1000);
    expect(switched).toEqual([]);
  });

  it("keeps the bank when the drag leaves the tab it entered", async () => {
    const { clock, switched, hover } = setup();
    hover.hover_tab("U3");
    await clock.advance(300);
    hover.leave_tab("U3");
    await clock.advance(1000);
    expect(switched).toEqual([]);
  });

  it("switches to the next tab when its dragenter comes before the last tab's dragleave", async () => {
    const { clock, switched, hover } = setup();
    hover.hover_tab("U3");
    await clock.advance(100);
    hover.hover_tab("U2");
    hover.leave_tab("U3");
    await clock.advance(TAB_SWITCH_MS);
    expect(switched).toEqual(["U2"]);
  });

  it("keeps one pending switch, for the last tab entered", async () => {
    const { clock, switched, hover } = setup();
    hover.hover_tab("U3");
    await clock.advance(300);
    hover.hover_tab("F2");
    await clock.advance(300);
    expect(switched).toEqual([]);
    await clock.advance(200);
    expect(switched).toEqual(["F2"]);
    expect(clock.pending()).toBe(0);
  });

  it.each<[string, string, boolean]>([
    ["the open bank's tab", "U1", false],
    ["any tab while searching", "U3", true],
  ])("starts nothing over %s", async (_, bank, searching) => {
    const { clock, switched, hover } = setup("U1", searching);
    hover.hover_tab(bank);
    expect(hover.pending()).toBe(false);
    await clock.advance(1000);
    expect(switched).toEqual([]);
  });
});

describe("splitter", () => {
  it.each<[number, string, number | null]>([
    [0.5, "ArrowLeft", 0.45],
    [0.5, "ArrowRight", 0.55],
    [0.75, "ArrowRight", 0.75],
    [0.27, "ArrowLeft", 0.25],
    [0.3, "ArrowLeft", 0.25],
    [0.7, "Home", 0.5],
    [0.5, "ArrowUp", null],
  ])("%s with %s", (ratio, key, next) => {
    expect(split_key(ratio, key)).toBe(next);
  });

  it("steps without gathering float noise", () => {
    let r = 0.25;
    for (let i = 0; i < 5; i++) r = split_key(r, "ArrowRight")!;
    expect(r).toBe(0.5);
  });

  const box = { left: 100, width: 1032, padding_left: 16, padding_right: 16 };
  it.each<[number, number]>([
    [116, 0.25],
    [616, 0.5],
    [866, 0.75],
    [2000, 0.75],
    [-50, 0.25],
  ])("pointer at %i gives %s", (x, ratio) => {
    expect(split_from_pointer(x, box)).toBe(ratio);
  });

  it.each<[number, number]>([
    [0.1, 0.25],
    [0.9, 0.75],
    [0.6, 0.6],
    [Number.NaN, 0.5],
  ])("clamps %s to %s", (ratio, held) => {
    expect(clamp_split(ratio)).toBe(held);
  });

  it("reports the value in whole percent", () => {
    expect(split_value_now(0.456)).toBe(46);
  });
});

describe("File pane head", () => {
  it.each<[string | null, boolean, Platform, string]>([
    ["/home/me/sounds/pads.syx", true, "linux", "— pads.syx *"],
    ["/home/me/sounds/pads.syx", false, "linux", "— pads.syx"],
    ["/home/me/odd\\name.syx", false, "linux", "— odd\\name.syx"],
    ["C:\\Patches\\pads.syx", false, "windows", "— pads.syx"],
    [null, true, "linux", "— new list *"],
    [null, false, "linux", ""],
  ])("%s, dirty %s, on %s", (path, dirty, platform, text) => {
    expect(file_head_text(path, dirty, platform)).toBe(text);
  });
});
