import { describe, expect, it } from "vitest";
import type { RestorePoint } from "../types";
import {
  delete_click,
  delete_text,
  newest_first,
  on_synth_now,
  point_line,
  point_rows,
  point_slots_summary,
  restore_button,
  restore_label,
  select_after_load,
  shown_time,
} from "./restore_points";

function point(path: string, time: string, locations: string[] = ["U1:01"], kind = "Write"): RestorePoint {
  return { path, kind, time, slots: locations.map((location) => ({ location, name: `N ${location}` })) };
}

describe("list order and selection", () => {
  it("puts the newest first, ties by path descending", () => {
    const points = [
      point("/b/before-write-20260101-090000.syx", "2026-01-01 09:00:00"),
      point("/b/before-swap-20261224-180000.syx", "2026-12-24 18:00:00"),
      point("/b/before-move-20261224-180000.syx", "2026-12-24 18:00:00"),
      point("/b/before-init-20260601-120000.syx", "2026-06-01 12:00:00"),
    ];
    expect(newest_first(points).map((p) => p.path)).toEqual([
      "/b/before-swap-20261224-180000.syx",
      "/b/before-move-20261224-180000.syx",
      "/b/before-init-20260601-120000.syx",
      "/b/before-write-20260101-090000.syx",
    ]);
  });

  const a = point("/b/a.syx", "2026-12-24 18:00:00");
  const b = point("/b/b.syx", "2026-12-23 18:00:00");
  it.each<[string, RestorePoint[], RestorePoint | null, RestorePoint | null]>([
    ["keeps the selected point", [a, b], b, b],
    ["first point when none was selected", [a, b], null, a],
    ["newest remaining after a deletion", [b], a, b],
    ["none when the list is empty", [], a, null],
  ])("%s", (_, points, selected, expected) => {
    expect(select_after_load(points, selected)).toBe(expected);
  });
});

describe("point_slots_summary", () => {
  it.each([
    [["U1:05"], "U1:05"],
    [["U1:05", "U1:06", "U1:07"], "U1:05–U1:07"],
    [["U1:98", "U1:99"], "U1:98–U1:99"],
    [["U1:99", "U2:01"], "U1:99, U2:01"],
    [["U1:05", "U2:06"], "U1:05, U2:06"],
    [["U1:05", "U1:07", "U1:08"], "U1:05, U1:07, U1:08"],
    [["U1:01", "U1:03", "U1:05", "U1:07", "U1:09"], "U1:01, U1:03 and 3 more"],
    [["U2:01", "U2:02", "U2:03", "U2:05"], "U2:01, U2:02 and 2 more"],
  ])("%j gives %s", (locations, summary) => {
    expect(point_slots_summary(locations)).toBe(summary);
  });

  it.each([
    ["Layer B copy", "Before layer b copy · U1:01"],
    ["Initialize", "Before initialize · U1:01"],
  ])("kind %s in lower case", (kind, line) => {
    expect(point_line(point("/p", "t", ["U1:01"], kind))).toBe(line);
  });
});

describe("shown_time", () => {
  it("formats a real stamp for the locale", () => {
    expect(shown_time("2026-02-28 10:05:00", "en-GB")).toBe("28 Feb 2026, 10:05");
    // The shown form is the British one, whatever the page's own locale.
    expect(shown_time("2026-12-24 18:30:59")).toBe("24 Dec 2026, 18:30");
  });

  it.each([
    "2026-02-30 10:00:00",
    "2026-13-01 10:00:00",
    "2026-00-10 10:00:00",
    "2026-04-31 10:00:00",
    "2025-02-29 10:00:00",
    "2026-02-28 24:00:00",
    "2026-02-28 10:60:00",
    "2026-02-28 10:00:60",
    "not a time",
    "",
  ])("shows %j as it is", (time) => {
    expect(shown_time(time, "en-GB")).toBe(time);
  });

  it("accepts a leap day", () => {
    expect(shown_time("2028-02-29 00:00:00", "en-GB")).toBe("29 Feb 2028, 00:00");
  });
});

describe("two-click delete", () => {
  const first = "/b/before-write-20260101-090000.syx";
  const second = "/b/before-swap-20260102-090000.syx";

  it.each<[string, string | null, string, { armed: string | null; delete: boolean }]>([
    ["first click arms", null, first, { armed: first, delete: false }],
    ["second click deletes", first, first, { armed: null, delete: true }],
    ["another point's button only arms it", first, second, { armed: second, delete: false }],
  ])("%s", (_, armed, path, expected) => {
    expect(delete_click(armed, path)).toEqual(expected);
  });

  it("labels the armed button", () => {
    expect(delete_text(first, first)).toBe("Click again to delete");
    expect(delete_text(first, second)).toBe("Delete");
    expect(delete_text(null, first)).toBe("Delete");
  });
});

describe("details", () => {
  it.each<[string[], boolean, object]>([
    [["U1:01"], true, { text: "Restore 1 slot", disabled: false, title: "Write these 1 slot back to the synth" }],
    [["U1:01", "U1:02"], true, { text: "Restore 2 slots", disabled: false, title: "Write these 2 slots back to the synth" }],
    [["U1:01", "U1:02"], false, { text: "Restore 2 slots", disabled: true, title: "Connect to the Prophet 12 first" }],
  ])("restore button for %j, connected %s", (locations, connected, expected) => {
    expect(restore_button(point("/p", "t", locations), connected)).toEqual(expected);
  });

  it("waits while another operation runs, so the restore is not dropped", () => {
    expect(restore_button(point("/p", "t", ["U1:01"]), true, true)).toEqual({
      text: "Restore 1 slot",
      disabled: true,
      title: "Write these 1 slot back to the synth",
    });
  });

  it("compares the saved names with the synth now", () => {
    const now: Record<string, string> = { "U1:01": "N U1:01", "U1:02": "Other" };
    expect(point_rows(point("/p", "t", ["U1:01", "U1:02", "U1:03"]), (slot) => now[slot])).toEqual([
      { slot: "U1:01", saved: "N U1:01", now: { text: "same name", muted: true } },
      { slot: "U1:02", saved: "N U1:02", now: { text: "Other", muted: false } },
      { slot: "U1:03", saved: "N U1:03", now: { text: "not read", muted: true } },
    ]);
    expect(on_synth_now("Pad", null)).toEqual({ text: "not read", muted: true });
  });

  it("labels the restore with the raw time", () => {
    expect(restore_label(point("/p", "2026-02-30 10:00:00"))).toBe("Restore point of 2026-02-30 10:00:00");
  });
});
