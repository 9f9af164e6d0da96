import { describe, expect, it } from "vitest";
import { ALL_BANKS, bank_slots, error_text } from "../helpers";
import { tag_cache_from } from "../tags";
import type { PatchSummary } from "../types";
import {
  bank_tooltip,
  build_sheet,
  export_bank_sheet,
  file_source_text,
  initial_choice,
  read_counts,
  sheet_answer,
  sheet_date_text,
  sheet_file,
  sheet_filter,
  sheet_problem,
  sheet_start_path,
  toggle_bank,
  with_extension,
  type ReadCount,
  type SheetChoice,
  type SheetDeps,
  type SheetFile,
  type SheetFormat,
  type SheetInputs,
  type SheetWindowState,
  window_sheet_deps,
} from "./sheet";
import type { UiMessage } from "../status";

const read = (...banks: string[]): ReadCount => Object.fromEntries(banks.map((b) => [b, 99]));
const list12: SheetFile = { name: "My Bank.syx", count: 12 };

describe("the dialog's start", () => {
  it.each<[string, ReadCount, SheetFile | null, SheetChoice]>([
    ["nothing read, no list", {}, null, { source: "synth", banks: [], format: "pdf" }],
    ["nothing read, a list", {}, list12, { source: "file", banks: [], format: "pdf" }],
    ["a bank partly read, a list", { U1: 98 }, list12, { source: "file", banks: [], format: "pdf" }],
    ["only F2 read", read("F2"), list12, { source: "synth", banks: [], format: "pdf" }],
    ["U3 and U1 read, F1 too", read("U3", "F1", "U1"), null, { source: "synth", banks: ["U1", "U3"], format: "pdf" }],
  ])("%s", (_, counts, file, choice) => {
    expect(initial_choice(counts, file)).toEqual(choice);
  });
});

describe("problems", () => {
  it.each<[string, SheetChoice, ReadCount, SheetFile | null, string | null]>([
    ["nothing read", { source: "synth", banks: [], format: "pdf" }, {}, null, "Read a bank from the Prophet 12 first."],
    ["only F2 read, nothing ticked", { source: "synth", banks: [], format: "pdf" }, read("F2"), null, "Choose at least one bank."],
    ["F2 ticked", { source: "synth", banks: ["F2"], format: "csv" }, read("F2"), null, null],
    ["the list without a list", { source: "file", banks: [], format: "pdf" }, read("U1"), null, "The File pane is empty."],
    ["the list, banks not mattering", { source: "file", banks: [], format: "pdf" }, {}, list12, null],
  ])("%s", (_, choice, counts, file, problem) => {
    expect(sheet_problem(choice, counts, file)).toBe(problem);
    expect(sheet_answer(choice, counts, file) === null).toBe(problem !== null);
  });

  it("hands on the banks in bank order, also for the list", () => {
    const counts = read(...ALL_BANKS);
    expect(sheet_answer({ source: "synth", banks: ["F1", "U3", "U1"], format: "pdf" }, counts, null)?.banks).toEqual([
      "U1",
      "U3",
      "F1",
    ]);
    expect(sheet_answer({ source: "file", banks: ["U2", "U1"], format: "csv" }, counts, list12)).toEqual({
      source: "file",
      banks: ["U1", "U2"],
      format: "csv",
    });
  });

  it.each<[string, SheetChoice, string, string[]]>([
    ["ticks a read bank", { source: "synth", banks: ["U1"], format: "pdf" }, "F2", ["U1", "F2"]],
    ["unticks a ticked bank", { source: "synth", banks: ["U1", "F2"], format: "pdf" }, "U1", ["F2"]],
    ["ignores a bank not fully read", { source: "synth", banks: ["U1"], format: "pdf" }, "U2", ["U1"]],
    ["ignores banks while the list is the source", { source: "file", banks: [], format: "pdf" }, "U1", []],
  ])("toggling %s", (_, choice, bank, banks) => {
    expect(toggle_bank(choice, { ...read("U1", "F2"), U2: 50 }, bank).banks).toEqual(banks);
  });
});

describe("labels", () => {
  it.each<[SheetFile | null, string]>([
    [null, ""],
    [{ name: "a.syx", count: 1 }, ": a.syx, 1 patch"],
    [list12, ": My Bank.syx, 12 patches"],
  ])("file %j", (file, text) => {
    expect(file_source_text(file)).toBe(text);
  });

  it("tells why a bank cannot be ticked", () => {
    expect(bank_tooltip("U2", true)).toBe("The 99 programs of U2");
    expect(bank_tooltip("U2", false)).toBe("Read U2 first");
  });

  it.each<[PatchSummary[], string | null, SheetFile | null]>([
    [[], "/m/a.syx", null],
    [[{ id: 1, location: null, name: "", layerB: "", fingerprint: "" }], null, { name: "New list", count: 1 }],
    [[{ id: 1, location: null, name: "", layerB: "", fingerprint: "" }], "/m/Live Set.SYX", { name: "Live Set.SYX", count: 1 }],
  ])("the list as the dialog sees it %#", (list, path, file) => {
    expect(sheet_file(list, path, "linux")).toEqual(file);
  });
});

describe("building the sheet", () => {
  const p = (id: number, location: string | null, name: string, fingerprint: string, layerB = ""): PatchSummary => ({
    id,
    location,
    name,
    layerB,
    fingerprint,
  });
  const table = new Map<string, PatchSummary>();
  let id = 1;
  for (const bank of ["U1", "U3"]) for (const label of bank_slots(bank)) table.set(label, p(id++, label, `N ${label}`, `f${label}`));
  // U3:05 holds the same sound as U1:01.
  table.set("U3:05", p(999, "U3:05", "Copy", "fU1:01", "Other B"));
  const cache = tag_cache_from({ "fU1:01": { name: "N U1:01", favourite: true, tags: ["Pad", "warm"] } });
  const base: SheetInputs = {
    synth_table: table,
    tag_cache: cache,
    connected: true,
    model_label: "Prophet 12 Keyboard",
    os_version: "1.3.1.4",
    file_list: [],
    file_path: null,
    list_dirty: false,
    date_text: "26 Dec 2026, 15:20",
    stamp: "20261226-152000",
    platform: "linux",
  };

  it("lists the chosen banks, 99 rows each, with shared tags and marks", () => {
    const { sheet, default_name } = build_sheet({ source: "synth", banks: ["U3", "U1"], format: "pdf" }, base);
    expect(default_name).toBe("velmar-bank-sheet-U1-U3-20261226");
    expect(sheet.title).toBe("Prophet 12");
    expect(sheet.note).toBe("Prophet 12 Keyboard, OS 1.3.1.4 · U1, U3 · 26 Dec 2026, 15:20");
    expect(sheet.sections.map((s) => s.bank)).toEqual(["U1", "U3"]);
    expect(sheet.sections.map((s) => s.rows.map((r) => r.slot))).toEqual([bank_slots("U1"), bank_slots("U3")]);
    expect(sheet.sections[0].rows[0]).toEqual({ slot: "U1:01", name: "N U1:01", layerB: "", favourite: true, tags: ["Pad", "warm"] });
    expect(sheet.sections[1].rows[4]).toEqual({ slot: "U3:05", name: "Copy", layerB: "Other B", favourite: true, tags: ["Pad", "warm"] });
    expect(sheet.sections[1].rows[5]).toEqual({ slot: "U3:06", name: "N U3:06", layerB: "", favourite: false, tags: [] });
  });

  it.each<[string, boolean, string[], string, string]>([
    ["after a disconnect", false, ["U1"], "Prophet 12 · U1 · 26 Dec 2026, 15:20", "velmar-bank-sheet-U1-20261226"],
    [
      "all eight banks",
      true,
      [...ALL_BANKS],
      "Prophet 12 Keyboard, OS 1.3.1.4 · U1, U2, U3, U4, F1, F2, F3, F4 · 26 Dec 2026, 15:20",
      "velmar-bank-sheet-all-20261226",
    ],
  ])("note and name %s", (_, connected, banks, note, name) => {
    const built = build_sheet({ source: "synth", banks, format: "csv" }, { ...base, connected });
    expect(built.sheet.note).toBe(note);
    expect(built.default_name).toBe(name);
  });

  const entries = [p(10, "U2:10", "One", "fU1:01", "B1"), p(11, null, "Two", "fx"), p(12, null, "Three", "fy")];

  it.each<[string, PatchSummary[], string | null, boolean, string, string, string]>([
    ["a saved file", entries, "/m/My Bank.SYX", false, "My Bank.SYX", "3 patches · 26 Dec 2026, 15:20", "My Bank"],
    ["a new list with changes", entries.slice(0, 1), null, true, "New list", "1 patch, with changes not saved yet · 26 Dec 2026, 15:20", "New list"],
    ["one entry, saved", entries.slice(0, 1), "/m/one.syx", false, "one.syx", "1 patch · 26 Dec 2026, 15:20", "one"],
    ["a name ending otherwise", entries, "/m/set.syx.bak", false, "set.syx.bak", "3 patches · 26 Dec 2026, 15:20", "set.syx.bak"],
  ])("the list: %s", (_, file_list, file_path, list_dirty, title, note, name) => {
    const built = build_sheet({ source: "file", banks: ["U1"], format: "csv" }, { ...base, file_list, file_path, list_dirty });
    expect(built.sheet.title).toBe(title);
    expect(built.sheet.note).toBe(note);
    expect(built.default_name).toBe(name);
    expect(built.sheet.sections).toHaveLength(1);
    expect(built.sheet.sections[0].bank).toBe("");
  });

  it("labels list rows by slot or by position in the list", () => {
    const built = build_sheet({ source: "file", banks: [], format: "csv" }, { ...base, file_list: entries, file_path: "/m/a.syx" });
    expect(built.sheet.sections[0].rows).toEqual([
      { slot: "U2:10", name: "One", layerB: "B1", favourite: true, tags: ["Pad", "warm"] },
      { slot: "edit 2", name: "Two", layerB: "", favourite: false, tags: [] },
      { slot: "edit 3", name: "Three", layerB: "", favourite: false, tags: [] },
    ]);
  });

  it("copies the tags, so the record does not share the cache's lists", () => {
    const built = build_sheet({ source: "synth", banks: ["U1"], format: "csv" }, base);
    built.sheet.sections[0].rows[0].tags.push("x");
    expect(cache.get("fU1:01")?.tags).toEqual(["Pad", "warm"]);
  });

  it("gives a date text with the year and the minutes", () => {
    const text = sheet_date_text(new Date(2026, 11, 26, 15, 7), "en-GB");
    expect(text).toContain("2026");
    expect(text).toContain("15:07");
    expect(text).toContain("Dec");
  });
});

describe("the save picker and the file name", () => {
  it.each<[SheetFormat, object, string]>([
    ["pdf", { name: "PDF", extensions: ["pdf"] }, "/b/velmar-bank-sheet-U1-20261226.pdf"],
    ["csv", { name: "CSV", extensions: ["csv"] }, "/b/velmar-bank-sheet-U1-20261226.csv"],
  ])("%s", (format, filter, start) => {
    expect(sheet_filter(format)).toEqual(filter);
    expect(sheet_start_path("/b", "velmar-bank-sheet-U1-20261226", format)).toBe(start);
  });

  it.each<[string, SheetFormat, string]>([
    ["/d/sheet", "pdf", "/d/sheet.pdf"],
    ["/d/Sheet.PDF", "pdf", "/d/Sheet.PDF"],
    ["/d/sheet.pdf", "pdf", "/d/sheet.pdf"],
    ["/d/sheet.csv", "pdf", "/d/sheet.csv.pdf"],
    ["/d/sheet.pdf", "csv", "/d/sheet.pdf.csv"],
    ["/d/sheet.", "csv", "/d/sheet..csv"],
    ["/d/xpdf", "pdf", "/d/xpdf.pdf"],
  ])("%s as %s", (path, format, final) => {
    expect(with_extension(path, format)).toBe(final);
  });
});

describe("read counts", () => {
  it("counts each bank's slots in the table", () => {
    const table = new Map<string, unknown>(bank_slots("U2").map((label) => [label, {}]));
    table.set("F4:99", {});
    table.delete("U2:50");
    const counts = read_counts(table);
    expect(counts).toEqual({ U1: 0, U2: 98, U3: 0, U4: 0, F1: 0, F2: 0, F3: 0, F4: 1 });
  });
});

describe("exporting", () => {
  const patch = (location: string | null, name: string, fingerprint: string): PatchSummary => ({
    id: 1,
    location,
    name,
    layerB: "",
    fingerprint,
  });

  function setup(answer: string | null | Error, fails?: string) {
    const table = new Map(bank_slots("U1").map((label) => [label, patch(label, `N ${label}`, `f${label}`)]));
    const state: SheetWindowState = {
      dialog_key: "bankSheet",
      synth_table: table,
      tag_cache: tag_cache_from({ "fU1:02": { name: "N U1:02", favourite: true, tags: ["Bass"] } }),
      connected: false,
      os_version: "",
      file_list: [patch(null, "A", "fa"), patch("U1:02", "B", "fU1:02"), patch(null, "C", "fc")],
      file_path: "/m/Live.syx",
      list_dirty: true,
      backups_dir: "/home/me/Documents/Prophet 12 Backups",
    };
    const log: string[] = [];
    let busy = false;
    const deps: SheetDeps = {
      state,
      model_label: () => "Prophet 12 Keyboard",
      save_dialog: async (options) => {
        log.push(`picker open=${state.dialog_key === null ? "closed" : "open"} ${JSON.stringify(options)}`);
        // Tags changed while the picker is open do not reach the record made before.
        state.tag_cache = tag_cache_from({});
        if (answer instanceof Error) throw answer;
        return answer;
      },
      export_sheet: async (sheet, path) => {
        log.push(`export busy=${busy} ${path} ${sheet.sections.map((s) => s.rows.length).join(",")}`);
        log.push(`rows ${JSON.stringify(sheet.sections[0].rows[1])}`);
        if (fails) throw fails;
        return null;
      },
      run_busy: async (label, body) => {
        busy = true;
        log.push(`busy ${label}`);
        try {
          await body();
        } catch (failure) {
          log.push(`failed ${error_text(failure)}`);
        } finally {
          busy = false;
        }
      },
      show_message: (text) => log.push(`message ${text}`),
      show_error: (text) => log.push(`error ${text}`),
      platform: "linux",
      now: () => new Date(2026, 11, 26, 15, 7, 30),
      locale: "en-GB",
    };
    return { state, log, deps };
  }

  it("closes the dialog, offers the one filter and the start path, and saves what was built at the click", async () => {
    const { state, log, deps } = setup("/d/sheet");
    await export_bank_sheet({ source: "synth", banks: ["U1"], format: "pdf" }, deps);
    expect(state.dialog_key).toBeNull();
    expect(log).toEqual([
      `picker open=closed ${JSON.stringify({
        defaultPath: "/home/me/Documents/Prophet 12 Backups/velmar-bank-sheet-U1-20261226.pdf",
        filters: [{ name: "PDF", extensions: ["pdf"] }],
      })}`,
      "busy Exporting",
      "export busy=true /d/sheet.pdf 99",
      `rows ${JSON.stringify({ slot: "U1:02", name: "N U1:02", layerB: "", favourite: true, tags: ["Bass"] })}`,
      "message Saved the bank sheet to /d/sheet.pdf",
    ]);
  });

  it("names a list's sheet after its file and labels rows by slot or position", async () => {
    const { log, deps } = setup("/d/Live.CSV");
    await export_bank_sheet({ source: "file", banks: ["U1"], format: "csv" }, deps);
    expect(log[0]).toContain('"defaultPath":"/home/me/Documents/Prophet 12 Backups/Live.csv"');
    expect(log[0]).toContain('"filters":[{"name":"CSV","extensions":["csv"]}]');
    expect(log[2]).toBe("export busy=true /d/Live.CSV 3");
    expect(log[3]).toBe(`rows ${JSON.stringify({ slot: "U1:02", name: "B", layerB: "", favourite: true, tags: ["Bass"] })}`);
  });

  it.each<[string, string | null | Error, string | undefined, string[]]>([
    ["a cancelled picker", null, undefined, []],
    ["a picker that fails", new Error("no dialog"), undefined, ["error no dialog"]],
    ["a failing write", "/nope/x.pdf", "Writing /nope/x.pdf: No such file or directory", ["busy Exporting", "failed Writing /nope/x.pdf: No such file or directory"]],
  ])("%s", async (_, answer, fails, after) => {
    const { state, log, deps } = setup(answer, fails);
    await export_bank_sheet({ source: "synth", banks: ["U1"], format: "pdf" }, deps);
    expect(state.dialog_key).toBeNull();
    expect(log.slice(1).filter((line) => !line.startsWith("export") && !line.startsWith("rows"))).toEqual(after);
  });
});

describe("the main window's deps", () => {
  it("shows a picker failure as an error message and leaves nothing busy", async () => {
    const state = {
      dialog_key: "bankSheet" as unknown,
      synth_table: new Map<string, PatchSummary>(),
      tag_cache: tag_cache_from({}),
      connected: false,
      os_version: "",
      file_list: [{ id: 1, location: null, name: "A", layerB: "", fingerprint: "fa" }],
      file_path: null,
      list_dirty: false,
      backups_dir: "/b",
      ui_message: null as UiMessage | null,
    };
    const busy: string[] = [];
    const win = {
      state,
      model_label: () => "",
      run_busy: async (label: string) => void busy.push(label),
      show_message: () => {},
    };
    const shell = { save_dialog: async () => Promise.reject("The dialog service is gone") };
    await export_bank_sheet({ source: "file", banks: [], format: "csv" }, window_sheet_deps(win, { exportSheet: async () => null }, shell, "linux"));
    expect(state.dialog_key).toBeNull();
    expect(state.ui_message).toEqual({ text: "The dialog service is gone", error: true });
    expect(busy).toEqual([]);
  });
});
