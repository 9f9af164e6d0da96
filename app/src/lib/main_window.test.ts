import { describe, expect, it, vi } from "vitest";
import { create_api, create_events } from "./api";
import { Bridge } from "./bridge";
import { fake_channel, flush } from "./fake_channel";
import { manual_timers } from "./fake_timers";
import {
  create_main_window,
  EVENT_NAMES,
  initial_state,
  wheel_zoom_direction,
  zoom_key_direction,
  zoom_text,
  type MainState,
} from "./main_window";
import { create_shell } from "./shell";
import { PartWayFailure, status_view } from "./status";
import type { PatchSummary, Settings, ThemeEntry } from "./types";

describe("zoom keys", () => {
  it.each<[string, boolean, boolean, 1 | -1 | 0 | null]>([
    ["+", true, false, 1],
    ["=", true, false, 1],
    ["-", true, false, -1],
    ["0", true, false, 0],
    ["=", false, false, null],
    ["-", false, false, null],
    ["0", false, false, null],
    ["=", true, true, null],
    ["0", true, true, null],
    ["1", true, false, null],
    ["s", true, false, null],
  ])("key %j with ctrl %s, alt %s zooms %s", (key, ctrlKey, altKey, direction) => {
    expect(zoom_key_direction({ key, ctrlKey, altKey })).toBe(direction);
  });

  it.each<[boolean, number, 1 | -1 | null]>([
    [true, -60, 1],
    [true, -1, 1],
    [true, 60, -1],
    [true, 0, -1],
    [false, -60, null],
    [false, 60, null],
  ])("wheel with ctrl %s and deltaY %i zooms %s", (ctrlKey, deltaY, direction) => {
    expect(wheel_zoom_direction({ ctrlKey, deltaY })).toBe(direction);
  });

  it.each([
    [1, "Zoom 100%"],
    [1.1, "Zoom 110%"],
    [1.25, "Zoom 125%"],
    [0.8, "Zoom 80%"],
    [2.5, "Zoom 250%"],
  ])("zoom %f reads %s", (zoom, text) => {
    expect(zoom_text(zoom)).toBe(text);
  });
});

function settings(zoom = 1, change: Partial<Settings> = {}): Settings {
  return {
    zoom,
    font: "fira",
    theme: "system",
    theme_favourites: [],
    audition: { play_note: true, note: 60, length_ms: 1000, channel: 0, on_move: false },
    disclaimer_accepted: 4,
    split: 0.5,
    recent_files: [],
    rearrange: "swap",
    ...change,
  };
}

const theme = (id: string, error: string | null = null): ThemeEntry => ({
  id,
  name: id,
  file: "",
  dark: true,
  vars: [["--bg", "#111"]],
  notes: [],
  error,
  credit: null,
});

const row = (location: string, name: string, fingerprint: string, id = 1): PatchSummary => ({
  id,
  location,
  name,
  layerB: "",
  fingerprint,
});

const PROPHET = { inputs: ["Midi Through", "Prophet 12 Keyboard MIDI Out"], outputs: ["Midi Through", "Prophet 12 Keyboard MIDI In"] };
const NONE = { inputs: ["Midi Through"], outputs: ["Midi Through"] };

interface StartOptions {
  // Leave the start-up calls unanswered.
  manual?: boolean;
  stored_zoom?: number;
  version?: unknown;
  version_ok?: boolean;
  accepted?: boolean;
  ports?: { inputs: string[]; outputs: string[] };
  record?: Settings;
}

// The window over a fake channel, answered as the shell would.
async function start(options: StartOptions = {}) {
  const channel = fake_channel();
  const bridge = new Bridge(() => Promise.resolve(channel.object));
  const target = new EventTarget();
  const added = vi.spyOn(target, "addEventListener");
  const clock = manual_timers();
  const attributes = new Map<string, string>();
  const rules: string[] = [];
  const warnings: string[] = [];
  const state: MainState = initial_state();
  const win = create_main_window(
    {
      api: create_api(() => bridge),
      shell: create_shell(() => bridge),
      ...create_events(() => bridge),
      target,
      look: {
        set_root_attribute: (name, value) => void attributes.set(name, value),
        set_theme_rules: (css) => void rules.push(css),
      },
      timers: clock.timers,
      warn: (text) => void warnings.push(text),
    },
    state,
  );
  win.start();
  await flush();
  const answered = new Set<string>();
  const open = (command: string) => channel.sent.filter((c) => c.command === command && !answered.has(c.id));
  const answer = async (command: string, ok: boolean, value: unknown) => {
    const call = open(command)[0];
    if (!call) throw new Error(`${command} was not called`);
    answered.add(call.id);
    channel.answer(call.id, ok, value);
    await flush();
    return JSON.parse(call.json);
  };
  const page = {
    channel,
    target,
    added,
    clock,
    attributes,
    rules,
    warnings,
    state,
    win,
    answer,
    open,
    commands: () => channel.sent.map((c) => c.command),
    sent_since: (count: number) => channel.sent.slice(count).map((c) => [c.command, JSON.parse(c.json)]),
    // Connects through the start-up path with the Prophet ports listed.
    async connect(os = "1.3.1.4") {
      await answer("list_ports", true, PROPHET);
      await answer("connect", true, os);
    },
  };
  if (!options.manual) {
    await answer("app/version", options.version_ok ?? true, options.version ?? "1.1.2");
    await answer("get_tags", true, {});
    await answer("get_settings", true, options.record ?? settings(options.stored_zoom ?? 1));
    await answer("file_themes", true, []);
    await answer("backup_dir", true, "/home/u/Documents/Velmar Librarian/backups");
    await answer("window/guard_close", true, null);
    await answer("disclaimer_accepted", true, options.accepted ?? true);
    if (options.ports) await answer("list_ports", true, options.ports);
  }
  return page;
}

function key(k: string, ctrlKey = true) {
  return Object.assign(new Event("keydown", { cancelable: true }), { key: k, ctrlKey, altKey: false });
}

function wheel(deltaY: number, ctrlKey = true) {
  return Object.assign(new Event("wheel", { cancelable: true }), { deltaY, ctrlKey });
}

describe("start-up", () => {
  it("asks for the version, tags, settings with the file themes, backups folder, an unfinished write, close guard and disclaimer", async () => {
    const page = await start({ manual: true });
    const commands = page.commands().filter((c) => !c.includes("/"));
    expect(commands).toEqual(["get_tags", "get_settings", "file_themes", "backup_dir", "interrupted_write", "disclaimer_accepted"]);
    expect(page.commands()).toEqual(expect.arrayContaining(["app/version", "window/guard_close"]));
    await page.answer("app/version", true, "1.1.2");
    await page.answer("backup_dir", true, "/b");
    expect(page.state).toMatchObject({ app_version: "1.1.2", backups_dir: "/b", ui_message: null });
  });

  it("hears all six native events", async () => {
    const page = await start();
    for (const name of EVENT_NAMES) {
      page.channel.emit(name, name === "settings" ? settings(1) : name === "progress" ? { label: "x", done: 1, total: 1 } : null);
      expect(page.state.last_event).toBe(name);
    }
    expect(EVENT_NAMES).toHaveLength(6);
  });

  it.each<[string, string, unknown, Partial<MainState>]>([
    [
      "progress is stored, busy or not",
      "progress",
      { label: "Verifying U1:03 Pad", done: 3, total: 9 },
      { busy_progress: { label: "Verifying U1:03 Pad", done: 3, total: 9 } },
    ],
    ["app-error shows its text as an error", "app-error", "The user guide is missing", { ui_message: { text: "The user guide is missing", error: true } }],
    ["menu opens the dialog it names", "menu", "preferences", { dialog_key: "preferences" }],
    ["a zoom change shows the new zoom", "settings", settings(1.1), { ui_message: { text: "Zoom 110%", error: false } }],
  ])("%s", async (_, name, payload, expected) => {
    const page = await start();
    page.channel.emit(name, payload);
    expect(page.state).toMatchObject(expected);
  });

  it("reports no zoom at start, only a later change", async () => {
    const page = await start({ stored_zoom: 1.25 });
    expect(page.state.last_zoom).toBe(1.25);
    page.channel.emit("settings", settings(1.25));
    expect(page.state.ui_message).toBeNull();
    page.channel.emit("settings", settings(1));
    expect(page.state.ui_message).toEqual({ text: "Zoom 100%", error: false });
  });

  it("shows the error text when the version cannot be had", async () => {
    const page = await start({ version_ok: false, version: "not granted" });
    expect(page.state.ui_message).toEqual({ text: "not granted", error: true });
    expect(page.state.app_version).toBe("");
  });

  it("fills the tag cache from get_tags, or shows its failure and keeps it empty", async () => {
    const page = await start({ manual: true });
    await page.answer("get_tags", true, { f1: { name: "Pad", tags: ["Pad"], favourite: true } });
    expect([...page.state.tag_cache.keys()]).toEqual(["f1"]);
    expect(page.win.tags_of(row("U1:01", "Pad", "f1"))).toEqual(["Pad"]);
    expect(page.win.is_favourite(row("U1:01", "Pad", "f1"))).toBe(true);
    const failed = await start({ manual: true });
    await failed.answer("get_tags", false, "Reading tags.json: broken");
    expect(failed.state.tag_cache.size).toBe(0);
    expect(failed.state.ui_message).toEqual({ text: "Reading tags.json: broken", error: true });
  });

  it("mirrors the stored settings only when the file themes are known too", async () => {
    const page = await start({ manual: true });
    const record = settings(1.5, { theme: "user:mine", font: "hack", split: 0.3, rearrange: "move", theme_favourites: ["dracula"] });
    await page.answer("get_settings", true, record);
    expect(page.attributes.size).toBe(0);
    await page.answer("file_themes", true, [theme("user:mine")]);
    expect(page.state).toMatchObject({
      appearance_state: { theme: "user:mine", font: "hack", favourites: ["dracula"] },
      split_ratio: 0.3,
      rearrange_mode: "move",
      last_zoom: 1.5,
      ui_message: null,
    });
    expect(Object.fromEntries(page.attributes)).toEqual({ "data-font": "hack", "data-theme": "user:mine" });
    expect(page.rules[page.rules.length - 1]).toContain('[data-theme="user\\:mine"]');
  });

  it.each<[string, ThemeEntry[] | "fails"]>([
    ["a broken theme file", [theme("user:mine", "line 3: bad colour")]],
    ["a missing theme file", []],
    ["no list of theme files", "fails"],
  ])("falls back to the system theme for %s", async (_, themes) => {
    const page = await start({ manual: true });
    await page.answer("get_settings", true, settings(1, { theme: "user:mine" }));
    if (themes === "fails") await page.answer("file_themes", false, "no config folder");
    else await page.answer("file_themes", true, themes);
    expect(page.attributes.get("data-theme")).toBe("system");
    expect(page.state.appearance_state.theme).toBe("user:mine");
    expect(page.warnings.length).toBe(themes === "fails" ? 1 : 0);
  });

  it("keeps a settings event that came before the start-up record was applied", async () => {
    const page = await start({ manual: true });
    await page.answer("get_settings", true, settings(1, { theme: "user:mine" }));
    page.channel.emit("settings", settings(1.1, { theme: "dracula", font: "hack" }));
    expect(page.state.ui_message).toEqual({ text: "Zoom 110%", error: false });
    await page.answer("file_themes", true, [theme("user:mine")]);
    expect(page.state.appearance_state.theme).toBe("dracula");
    expect(page.state.last_zoom).toBe(1.1);
    expect(Object.fromEntries(page.attributes)).toEqual({ "data-font": "hack", "data-theme": "dracula" });
  });

  it("takes the zoom of a settings event that came before any record without a message", async () => {
    const page = await start({ manual: true });
    page.channel.emit("settings", settings(1.25, { theme: "user:mine" }));
    expect(page.state.ui_message).toBeNull();
    // The theme file is not known yet; once it is, the event's theme applies.
    expect(page.attributes.get("data-theme")).toBe("system");
    await page.answer("get_settings", true, settings(1));
    await page.answer("file_themes", true, [theme("user:mine")]);
    expect(page.state.last_zoom).toBe(1.25);
    expect(page.state.ui_message).toBeNull();
    expect(page.attributes.get("data-theme")).toBe("user:mine");
  });

  it("leaves the split alone while the splitter is dragged", async () => {
    const page = await start();
    page.state.splitter_dragging = true;
    page.channel.emit("settings", settings(1, { split: 0.7, theme: "dracula" }));
    expect(page.state.split_ratio).toBe(0.5);
    expect(page.state.ui_message).toBeNull();
    page.state.splitter_dragging = false;
    page.channel.emit("settings", settings(1, { split: 0.7 }));
    expect(page.state.split_ratio).toBe(0.7);
  });

  it("keeps the split on screen while splits sent quickly are not yet answered", async () => {
    const page = await start();
    // Three steps right; the record of the first comes back before the others are answered.
    page.win.send_split(0.55);
    page.win.send_split(0.6);
    page.win.send_split(0.65);
    await flush();
    expect(page.state.split_ratio).toBe(0.65);
    page.channel.emit("settings", settings(1, { split: 0.55 }));
    await page.answer("set_split", true, null);
    page.channel.emit("settings", settings(1, { split: 0.6 }));
    await page.answer("set_split", true, null);
    expect(page.state.split_ratio).toBe(0.65);
    page.channel.emit("settings", settings(1, { split: 0.65 }));
    await page.answer("set_split", true, null);
    await flush();
    // All answered: the record holds again, as the native side stored it.
    page.channel.emit("settings", settings(1, { split: 0.3 }));
    expect(page.state.split_ratio).toBe(0.3);
  });

  it("shares the theme files last answered; of overlapping refreshes the last to complete wins", async () => {
    const page = await start({ manual: true });
    await page.answer("file_themes", true, [theme("user:a")]);
    expect(page.state.file_themes_store.map((t) => t.id)).toEqual(["user:a"]);
    const first = page.win.refresh_file_themes();
    const second = page.win.refresh_file_themes();
    await flush();
    await page.answer("file_themes", true, [theme("user:b"), theme("user:c", "broken")]);
    await page.answer("file_themes", true, [theme("user:d")]);
    await Promise.all([first, second]);
    expect(page.state.file_themes_store.map((t) => t.id)).toEqual(["user:d"]);
    expect(page.rules.at(-1)).toContain('[data-theme="user\\:d"]');
    void page.win.refresh_file_themes();
    await flush();
    await page.answer("file_themes", false, "The app has no config folder.");
    expect(page.state.file_themes_store).toEqual([]);
    expect(page.rules.at(-1)).toBe("");
  });

  it("collapses a burst of themes-changed events into one refresh 150 ms after the last", async () => {
    const page = await start();
    const before = page.open("file_themes").length;
    for (let i = 0; i < 5; i++) {
      page.channel.emit("themes-changed", null);
      await page.clock.advance(25);
    }
    // The last one came 25 ms ago.
    await page.clock.advance(124);
    expect(page.open("file_themes").length).toBe(before);
    await page.clock.advance(1);
    expect(page.open("file_themes").length).toBe(before + 1);
    page.state.appearance_state = { ...page.state.appearance_state, theme: "user:gone" };
    await page.answer("file_themes", true, []);
    expect(page.attributes.get("data-theme")).toBe("system");
  });
});

describe("first start", () => {
  it("shows the form, watches no ports, ignores the menu, and connects after Accept", async () => {
    const page = await start({ accepted: false });
    expect(page.state.disclaimer_pending).toBe(true);
    await page.clock.advance(4000);
    expect(page.commands()).not.toContain("list_ports");
    page.channel.emit("menu", "about");
    expect(page.state.dialog_key).toBeNull();

    const accepting = page.win.accept_and_connect();
    await flush();
    expect(page.state.disclaimer_pending).toBe(true);
    await page.answer("accept_disclaimer", true, null);
    expect(page.state.disclaimer_pending).toBe(false);
    await page.answer("list_ports", true, PROPHET);
    expect(await page.answer("connect", true, "1.3.1.4")).toEqual({ input: 1, output: 1 });
    await accepting;
    expect(page.state).toMatchObject({
      connected: true,
      os_version: "1.3.1.4",
      connected_ports: { input: "Prophet 12 Keyboard MIDI Out", output: "Prophet 12 Keyboard MIDI In" },
      ui_message: { text: "Connected to the Prophet 12.", error: false },
    });
    expect(page.win.model_label()).toBe("Prophet 12 Keyboard");
  });

  it("keeps the form when accepting fails", async () => {
    const page = await start({ accepted: false });
    const accepting = page.win.accept_and_connect();
    await flush();
    await page.answer("accept_disclaimer", false, "Writing settings.json: no space");
    await accepting;
    expect(page.state.disclaimer_pending).toBe(true);
    expect(page.commands()).not.toContain("list_ports");
  });
});

describe("connection", () => {
  it("connects at start to Prophet 12 ports and shows Connecting while it waits", async () => {
    const page = await start();
    await page.answer("list_ports", true, PROPHET);
    expect(page.state.busy_label).toBe("Connecting");
    expect(page.win.connection_text().text).toBe("○ Not connected");
    await page.answer("connect", true, "1.3.1.4");
    expect(page.state.busy_label).toBeNull();
    expect(page.win.connection_text().text).toBe("● Prophet 12 Keyboard · OS 1.3.1.4");
    expect(page.state.port_snapshot).toBe(JSON.stringify(PROPHET));
  });

  it("connects nothing when no port is a Prophet 12, and shows a failed listing", async () => {
    const page = await start({ ports: NONE });
    expect(page.commands()).not.toContain("connect");
    expect(page.state).toMatchObject({ chosen_input: -1, chosen_output: -1, ui_message: null });
    const failed = await start();
    await failed.answer("list_ports", false, "JACK is not running");
    expect(failed.state.ui_message).toEqual({ text: "JACK is not running", error: true });
  });

  it("stays disconnected when the instrument does not answer", async () => {
    const page = await start();
    await page.answer("list_ports", true, PROPHET);
    const text = "The ports opened, but no Prophet 12 answered. Timed out";
    await page.answer("connect", false, text);
    expect(page.state).toMatchObject({ connected: false, connected_ports: null, ui_message: { text, error: true } });
  });

  it("disconnects by hand and then never connects by itself", async () => {
    const page = await start();
    await page.connect();
    const disconnecting = page.win.disconnect_ports();
    await flush();
    await page.answer("disconnect", true, null);
    await disconnecting;
    expect(page.state).toMatchObject({
      connected: false,
      connected_ports: null,
      auto_connect: false,
      ui_message: { text: "Disconnected.", error: false },
    });
    await page.clock.advance(2000);
    await page.answer("list_ports", true, NONE);
    await page.clock.advance(2000);
    await page.answer("list_ports", true, PROPHET);
    await page.clock.advance(4000);
    expect(page.open("connect")).toHaveLength(0);
    expect(page.state.chosen_input).toBe(1);
  });
});

describe("port watch", () => {
  it("closes a lost connection and connects again 1500 ms after the ports come back", async () => {
    const page = await start();
    await page.connect();
    await page.clock.advance(2000);
    await page.answer("check_connection", true, true);
    await page.answer("list_ports", true, PROPHET);
    expect(page.commands()).not.toContain("disconnect");
    await page.clock.advance(2000);
    await page.answer("check_connection", true, true);
    await page.answer("list_ports", true, NONE);
    await page.answer("disconnect", true, null);
    expect(page.state).toMatchObject({
      connected: false,
      connected_ports: null,
      auto_connect: true,
      chosen_input: -1,
      ui_message: {
        text: "The Prophet 12 is no longer there (unplugged or switched off). It connects again when it comes back.",
        error: true,
      },
    });
    await page.clock.advance(2000);
    await page.answer("list_ports", true, PROPHET);
    await page.clock.advance(1499);
    expect(page.open("connect")).toHaveLength(0);
    await page.clock.advance(1);
    await page.answer("connect", true, "1.3.1.4");
    expect(page.state.ui_message).toEqual({ text: "The Prophet 12 is back; connected again.", error: false });
    expect(page.state.connected).toBe(true);
  });

  it.each<[string, (page: Awaited<ReturnType<typeof start>>) => void]>([
    ["a port set to none by hand", (page) => void (page.state.chosen_output = -1)],
    ["another port chosen by hand", (page) => void (page.state.chosen_input = 0)],
    ["the disclaimer pending", (page) => void (page.state.disclaimer_pending = true)],
    ["an operation running", (page) => void (page.state.busy_label = "Saving")],
    ["a connection made meanwhile", (page) => void (page.state.connected = true)],
    ["a Disconnect meanwhile", (page) => void (page.state.auto_connect = false)],
  ])("does not connect after the wait with %s", async (_, meanwhile) => {
    const page = await start({ ports: NONE });
    await page.clock.advance(2000);
    await page.answer("list_ports", true, PROPHET);
    await page.clock.advance(1000);
    meanwhile(page);
    await page.clock.advance(500);
    expect(page.open("connect")).toHaveLength(0);
  });

  it("does nothing with an unchanged list and skips its passes while busy", async () => {
    const page = await start({ ports: { inputs: ["Prophet 12 A", "Prophet 12 B"], outputs: ["Prophet 12 A"] } });
    // Connected at start to the first Prophet ports; the user then picks none on one side.
    await page.answer("connect", true, "1");
    page.state.connected = false;
    page.state.connected_ports = null;
    page.state.chosen_input = 1;
    await page.clock.advance(2000);
    await page.answer("list_ports", true, { inputs: ["Prophet 12 A", "Prophet 12 B"], outputs: ["Prophet 12 A"] });
    expect(page.state.chosen_input).toBe(1);
    await page.clock.advance(1500);
    expect(page.open("connect")).toHaveLength(0);

    page.state.busy_label = "Reading U1";
    const before = page.open("list_ports").length;
    await page.clock.advance(6000);
    expect(page.open("list_ports")).toHaveLength(before);
  });

  it("ignores a failed listing", async () => {
    const page = await start({ ports: NONE });
    await page.clock.advance(2000);
    await page.answer("list_ports", false, "JACK went away");
    expect(page.state.ui_message).toBeNull();
    await page.clock.advance(2000);
    expect(page.open("list_ports")).toHaveLength(1);
  });
});

describe("busy operations", () => {
  it("runs one at a time, clears the message and progress first, and shows a failure", async () => {
    const page = await start({ ports: NONE });
    page.win.show_message("Old news.");
    page.state.busy_progress = { label: "late", done: 1, total: 2 };
    let finish: () => void = () => {};
    const first = page.win.run_busy("Saving", () => new Promise<void>((resolve) => (finish = resolve)));
    expect(page.state).toMatchObject({ busy_label: "Saving", busy_progress: null, ui_message: null });
    const second = vi.fn(async () => {});
    await page.win.run_busy("Opening", second);
    expect(second).not.toHaveBeenCalled();
    finish();
    await first;
    expect(page.state.busy_label).toBeNull();
    await page.win.run_busy("Opening", async () => {
      throw new Error("Reading /x.syx: no such file");
    });
    expect(page.state.ui_message).toEqual({ text: "Reading /x.syx: no such file", error: true });
  });

  it("offers Undo from the restore point of a write that failed part-way", async () => {
    const page = await start();
    await page.connect();
    const text = "Verification failed for U1:02. The previous contents are saved in /b/before-write.syx";
    await page.win.run_busy("Writing", () => Promise.reject(text));
    expect(page.state.ui_message).toEqual({ text, error: true, undo: "/b/before-write.syx" });
    const undoing = page.win.undo_last();
    await flush();
    expect(await page.answer("restore", true, { backupPath: "/b/before-restore.syx", written: [row("U1:02", "Old", "o")] })).toEqual({
      path: "/b/before-write.syx",
    });
    await undoing;
    expect(page.state.ui_message).toEqual({
      text: "Undone: restored and verified 1 slot. The previous contents are kept as a restore point.",
      error: false,
      undo: "/b/before-restore.syx",
    });
  });

  it("undoes a write and offers Undo again", async () => {
    const page = await start();
    await page.connect();
    page.win.show_undoable("Wrote and verified 3 patches.", "/b/rp1.syx");
    const event = key("z");
    page.target.dispatchEvent(event);
    await flush();
    expect(event.defaultPrevented).toBe(true);
    expect(page.state.busy_label).toBe("Restoring");
    const written = [row("U1:01", "A", "a", 7), row("U1:02", "B", "b", 8), row("U1:03", "C", "c", 9)];
    await page.answer("restore", true, { backupPath: "/b/rp2.syx", written });
    expect(page.state.ui_message).toEqual({
      text: "Undone: restored and verified 3 slots. The previous contents are kept as a restore point.",
      error: false,
      undo: "/b/rp2.syx",
    });
    expect([...page.state.synth_table.values()].map((r) => r.id)).toEqual([7, 8, 9]);
  });

  it("keeps the table when a restore fails, and closes an open dialog first", async () => {
    const page = await start();
    await page.connect();
    page.state.synth_table = new Map([["U1:01", row("U1:01", "Now", "n", 3)]]);
    page.state.dialog_key = "restore";
    const restoring = page.win.restore_from("/b/rp.syx", "Restored");
    expect(page.state.dialog_key).toBeNull();
    await flush();
    await page.answer("restore", false, "This restore point holds no User programs");
    await restoring;
    expect(page.state.synth_table.get("U1:01")?.id).toBe(3);
    expect(page.state.ui_message).toEqual({ text: "This restore point holds no User programs", error: true });
  });

  it.each<[string, (page: Awaited<ReturnType<typeof start>>) => void]>([
    ["not connected", (page) => void (page.state.connected = false)],
    ["a plain message", (page) => page.win.show_message("Disconnected.")],
    ["an operation running", (page) => void (page.state.busy_label = "Saving")],
    ["a dialog open (Ctrl+Z only)", (page) => void (page.state.dialog_key = "about")],
  ])("Undo does nothing with %s", async (_, setup) => {
    const page = await start();
    await page.connect();
    page.win.show_undoable("Moved and verified 2 slots.", "/b/rp.syx");
    setup(page);
    const event = key("z");
    page.target.dispatchEvent(event);
    await flush();
    expect(page.open("restore")).toHaveLength(0);
  });

  it("leaves Ctrl+Z to a text field", async () => {
    const page = await start();
    await page.connect();
    page.win.show_undoable("Moved and verified 2 slots.", "/b/rp.syx");
    const event = Object.assign(new Event("keydown", { cancelable: true }), { key: "z", ctrlKey: true, altKey: false });
    Object.defineProperty(event, "target", { value: { tagName: "INPUT" } });
    page.win.handle_keydown(event as unknown as KeyboardEvent);
    await flush();
    expect(event.defaultPrevented).toBe(false);
    expect(page.open("restore")).toHaveLength(0);
  });

  it.each([
    { name: "a taken key is suppressed", takes: true, dialog: false, asked: true, prevented: true },
    { name: "a key left alone goes on", takes: false, dialog: false, asked: true, prevented: false },
    { name: "an open dialog keeps the panes' keys off", takes: true, dialog: true, asked: false, prevented: false },
  ])("pane keys: $name", async ({ takes, dialog, asked, prevented }) => {
    const page = await start();
    const seen: string[] = [];
    page.win.set_pane_keys((event) => {
      seen.push(event.key);
      return takes;
    });
    if (dialog) page.state.dialog_key = "about";
    const event = key("ArrowDown", false);
    page.target.dispatchEvent(event);
    expect(seen).toEqual(asked ? ["ArrowDown"] : []);
    expect(event.defaultPrevented).toBe(prevented);
  });

  it("a key the panes take does not also undo", async () => {
    const page = await start();
    await page.connect();
    page.win.show_undoable("Moved and verified 2 slots.", "/b/rp.syx");
    page.win.set_pane_keys(() => true);
    page.target.dispatchEvent(key("z"));
    await flush();
    expect(page.open("restore")).toHaveLength(0);
  });
});

const LOST =
  "The Prophet 12 is no longer there (unplugged or switched off). It connects again when it comes back.";
const TIMED_OUT = "timed out waiting for program U2:01 (is MIDI SysEx Enable on and SysEx Cable set to this port?)";
const SAVED = ". The previous contents are saved in /b/before-write-1.syx";

describe("a connection left in doubt", () => {
  // Connected, then a write that failed with `text`.
  async function failed_write(text: string) {
    const page = await start();
    await page.connect();
    await page.win.run_busy("Writing", () => Promise.reject(text));
    return page;
  }

  it.each<[string, string, object]>([
    [
      "a failure that names a restore point keeps it and its Undo, with the lost text added",
      TIMED_OUT + SAVED,
      { text: `${TIMED_OUT + SAVED}. ${LOST}`, error: true, undo: "/b/before-write-1.syx", base: TIMED_OUT + SAVED },
    ],
    ["any other failure gives way to the lost text", TIMED_OUT, { text: LOST, error: true }],
  ])("%s", async (_, text, shown) => {
    const page = await failed_write(text);
    await page.clock.advance(2000);
    // The check comes before the port list, which is unchanged.
    expect(page.open("list_ports")).toHaveLength(0);
    await page.answer("check_connection", true, false);
    await page.answer("list_ports", true, PROPHET);
    await page.answer("disconnect", true, null);
    expect(page.state).toMatchObject({ connected: false, connected_ports: null, auto_connect: true, ui_message: shown });
    expect(page.win.connection_text().text).toBe("○ Not connected");
    // Once is enough: later passes only list the ports, and an unchanged list connects nothing.
    await page.clock.advance(2000);
    expect(page.open("check_connection")).toHaveLength(0);
    await page.answer("list_ports", true, PROPHET);
    await page.clock.advance(2000);
    expect(page.open("connect")).toHaveLength(0);
  });

  it("an instrument that still answers changes nothing, and the check comes first in every pass, after an operation that ended well too", async () => {
    const page = await failed_write(TIMED_OUT + SAVED);
    const shown = page.state.ui_message;
    await page.clock.advance(2000);
    await page.answer("check_connection", true, true);
    await page.answer("list_ports", true, PROPHET);
    expect(page.state.connected).toBe(true);
    expect(page.state.ui_message).toEqual(shown);

    await page.win.run_busy("Writing", async () => page.win.show_undoable("Wrote and verified 1 patches.", "/b/rp.syx"));
    const written = page.state.ui_message;
    await page.clock.advance(2000);
    expect(page.open("check_connection")).toHaveLength(1);
    expect(page.open("list_ports")).toHaveLength(0);
    await page.answer("check_connection", true, true);
    await page.answer("list_ports", true, PROPHET);
    expect(page.state.connected).toBe(true);
    expect(page.state.ui_message).toEqual(written);
  });

  it.each<[string, (page: Awaited<ReturnType<typeof start>>) => Promise<void>]>([
    ["nothing run since connecting", async () => {}],
    [
      "an audition that ended well",
      async (page) => {
        const auditioning = page.win.audition_patch(row("U1:05", "Warm Pad", "f", 42));
        await flush();
        await page.answer("audition", true, null);
        await auditioning;
      },
    ],
    [
      "a read that ended well",
      async (page) => {
        const reading = page.win.read_bank();
        await flush();
        await page.answer("read_programs", true, { patches: [row("U1:01", "A", "a")], complete: true });
        await reading;
      },
    ],
  ])("the watch asks whether the connection answers after %s, and reports it lost when not", async (_, before) => {
    const page = await start();
    await page.connect();
    await before(page);
    await page.clock.advance(2000);
    expect(page.open("list_ports")).toHaveLength(0);
    await page.answer("check_connection", true, false);
    await page.answer("list_ports", true, PROPHET);
    await page.answer("disconnect", true, null);
    expect(page.state).toMatchObject({ connected: false, connected_ports: null, auto_connect: true, ui_message: { text: LOST, error: true } });
    expect(page.win.connection_text().text).toBe("○ Not connected");
  });

  it("a loss found as an operation began is reported on the next idle pass", async () => {
    const page = await failed_write(TIMED_OUT);
    await page.clock.advance(2000);
    let fail: (text: string) => void = () => {};
    const reading = page.win.run_busy("Reading U1", () => new Promise<void>((_, reject) => (fail = reject)), true);
    await page.answer("check_connection", true, false);
    expect(page.state.connected).toBe(true);
    expect(page.open("list_ports")).toHaveLength(0);
    // Passes while it runs do nothing.
    await page.clock.advance(4000);
    expect(page.open("list_ports")).toHaveLength(0);
    // The native side holds no connection any more.
    fail("Not connected to a Prophet 12");
    await reading;
    expect(page.win.connection_text().text).toBe("● Prophet 12 Keyboard · OS 1.3.1.4");
    await page.clock.advance(2000);
    expect(page.open("check_connection")).toHaveLength(0);
    await page.answer("list_ports", true, PROPHET);
    await page.answer("disconnect", true, null);
    expect(page.state).toMatchObject({ connected: false, connected_ports: null, ui_message: { text: LOST, error: true } });
    expect(page.win.connection_text().text).toBe("○ Not connected");
  });

  it("a slow check is asked once; the passes meanwhile wait for it", async () => {
    const page = await start();
    await page.connect();
    await page.clock.advance(6000);
    expect(page.open("check_connection")).toHaveLength(1);
    expect(page.open("list_ports")).toHaveLength(0);
    await page.answer("check_connection", true, false);
    await page.answer("list_ports", true, PROPHET);
    await page.answer("disconnect", true, null);
    expect(page.state.connected).toBe(false);
    expect(page.open("check_connection")).toHaveLength(0);
    expect(page.commands().filter((c) => c === "disconnect")).toHaveLength(1);
  });

  it("the vanished instrument keeps the path; the watch's reconnect brings the Undo back", async () => {
    const page = await failed_write(TIMED_OUT + SAVED);
    await page.clock.advance(2000);
    await page.answer("check_connection", true, false);
    await page.answer("list_ports", true, NONE);
    await page.answer("disconnect", true, null);
    expect(page.state.ui_message).toEqual({
      text: `${TIMED_OUT + SAVED}. ${LOST}`,
      error: true,
      undo: "/b/before-write-1.syx",
      base: TIMED_OUT + SAVED,
    });
    const view = () =>
      status_view({ ...page.state, busy_progress: null }) as Extract<ReturnType<typeof status_view>, { kind: "message" }>;
    expect(view().undo_enabled).toBe(false);

    await page.clock.advance(2000);
    await page.answer("list_ports", true, PROPHET);
    await page.clock.advance(1500);
    expect(page.state.busy_label).toBe("Connecting");
    await page.answer("connect", true, "1.3.1.4");
    expect(page.state.ui_message).toEqual({
      text: TIMED_OUT + SAVED,
      error: true,
      undo: "/b/before-write-1.syx",
      base: TIMED_OUT + SAVED,
    });
    expect(view().undo_enabled).toBe(true);
  });

  it("a connect that fails adds its text to the kept message", async () => {
    const page = await failed_write(TIMED_OUT + SAVED);
    await page.clock.advance(2000);
    await page.answer("check_connection", true, false);
    await page.answer("list_ports", true, PROPHET);
    await page.answer("disconnect", true, null);
    const connecting = page.win.connect_ports(false);
    await flush();
    await page.answer("connect", false, "The ports opened, but no Prophet 12 answered. Timed out");
    await connecting;
    expect(page.state.ui_message).toMatchObject({
      text: `${TIMED_OUT + SAVED}. The ports opened, but no Prophet 12 answered. Timed out`,
      undo: "/b/before-write-1.syx",
    });
    expect(page.state.connected).toBe(false);
  });

  // An Undo of a failed write that itself fails with `refused`, writing nothing.
  async function failed_undo(refused: string) {
    const page = await failed_write(TIMED_OUT + SAVED);
    const undoing = page.win.undo_last();
    await flush();
    await page.answer("restore", false, refused);
    await undoing;
    expect(page.state.ui_message).toEqual({ text: refused, error: true });
    return page;
  }

  const OFFERED = (refused: string) => ({ text: `${refused}${SAVED}. ${LOST}`, error: true, undo: "/b/before-write-1.syx", base: refused + SAVED });
  it.each<[string, object]>([
    ["This restore point holds no User programs", { text: LOST, error: true }],
    ["/b/before-write-1.syx is not a restore point", { text: LOST, error: true }],
    ["/b/before-write-1.syx: No such file or directory", { text: LOST, error: true }],
    [TIMED_OUT, OFFERED(TIMED_OUT)],
    ["could not send MIDI: broken pipe", OFFERED("could not send MIDI: broken pipe")],
    ["Not connected to a Prophet 12", OFFERED("Not connected to a Prophet 12")],
    [
      "The ports opened, but no Prophet 12 answered. timed out waiting for device inquiry reply (is MIDI SysEx Enable on and SysEx Cable set to this port?)",
      OFFERED("The ports opened, but no Prophet 12 answered. timed out waiting for device inquiry reply (is MIDI SysEx Enable on and SysEx Cable set to this port?)"),
    ],
  ])("an Undo refused with %j, the instrument then gone", async (refused, shown) => {
    const page = await failed_undo(refused);
    await page.clock.advance(2000);
    await page.answer("check_connection", true, false);
    await page.answer("list_ports", true, NONE);
    await page.answer("disconnect", true, null);
    expect(page.state.ui_message).toEqual(shown);
  });

  it("an Undo refused after a write that failed part-way offers its restore point again with the slots in doubt", async () => {
    const page = await start();
    await page.connect();
    await page.win.run_busy("Writing", () => Promise.reject(new PartWayFailure(TIMED_OUT + SAVED, ["U2:01", "U2:02"])));
    const undoing = page.win.undo_last();
    await flush();
    await page.answer("restore", false, TIMED_OUT);
    await undoing;
    await page.clock.advance(2000);
    await page.answer("check_connection", true, false);
    await page.answer("list_ports", true, NONE);
    await page.answer("disconnect", true, null);
    const base = `${TIMED_OUT + SAVED}. U2:01, U2:02 may have changed; they show as not read until they are read again.`;
    expect(page.state.ui_message).toEqual({ text: `${base} ${LOST}`, error: true, undo: "/b/before-write-1.syx", base });
  });

  it("an Undo that timed out offers its restore point no more once the instrument is found answering", async () => {
    const page = await failed_undo(TIMED_OUT);
    await page.clock.advance(2000);
    await page.answer("check_connection", true, true);
    await page.answer("list_ports", true, PROPHET);
    expect(page.state.ui_message).toEqual({ text: TIMED_OUT, error: true });
    await page.clock.advance(2000);
    await page.answer("check_connection", true, true);
    await page.answer("list_ports", true, NONE);
    await page.answer("disconnect", true, null);
    expect(page.state.ui_message).toEqual({ text: LOST, error: true });
  });

  it("an Undo that wrote nothing before the instrument was found gone still offers its restore point", async () => {
    const page = await failed_write(TIMED_OUT + SAVED);
    const undoing = page.win.undo_last();
    await flush();
    const refused = "no MIDI input port matches \"Prophet 12\"; available: []";
    await page.answer("restore", false, refused);
    await undoing;
    expect(page.state.ui_message).toEqual({ text: refused, error: true });
    await page.clock.advance(2000);
    await page.answer("check_connection", true, false);
    await page.answer("list_ports", true, NONE);
    await page.answer("disconnect", true, null);
    expect(page.state.ui_message).toEqual({
      text: `${refused}${SAVED}. ${LOST}`,
      error: true,
      undo: "/b/before-write-1.syx",
      base: refused + SAVED,
    });
  });
});

describe("a write that fails part-way", () => {
  const table = () =>
    new Map([
      ["U1:01", row("U1:01", "A", "a", 1)],
      ["U1:02", row("U1:02", "B", "b", 2)],
      ["U1:03", row("U1:03", "C", "c", 3)],
    ]);

  it("shows the slots it may have written as not read, says so, and keeps the others", async () => {
    const page = await start();
    page.state.synth_table = table();
    const text = `Verification failed for U1:03${SAVED}`;
    await page.win.run_busy("Swapping", () => Promise.reject(new PartWayFailure(text, ["U1:03", "U1:01", "U1:03"])));
    expect([...page.state.synth_table.keys()]).toEqual(["U1:02"]);
    expect(page.state.ui_message).toEqual({
      text: `${text}. U1:01, U1:03 may have changed; they show as not read until they are read again.`,
      error: true,
      undo: "/b/before-write-1.syx",
    });
  });

  it("an Undo that fails part-way takes the restore point's User slots from the listing", async () => {
    const page = await start();
    await page.connect();
    page.state.synth_table = table();
    const restoring = page.win.restore_from("/b/rp.syx", "Undone");
    await flush();
    const text = "timed out waiting for program U1:02 (is MIDI SysEx Enable on and SysEx Cable set to this port?). The previous contents are saved in /b/before-restore-2.syx";
    await page.answer("restore", false, text);
    const point = (path: string, slots: string[]) => ({ path, kind: "Write", time: "2026-01-01 12:00:00", slots: slots.map((location) => ({ location, name: "x" })) });
    await page.answer("list_restore_points", true, [point("/b/other.syx", ["U1:03"]), point("/b/rp.syx", ["U1:01", "U1:02", "F1:01"])]);
    await restoring;
    expect([...page.state.synth_table.keys()]).toEqual(["U1:03"]);
    expect(page.state.ui_message).toMatchObject({
      text: `${text}. U1:01, U1:02 may have changed; they show as not read until they are read again.`,
      undo: "/b/before-restore-2.syx",
    });
  });

  it("a successful Undo fills the slots again from what it restored and verified", async () => {
    const page = await start();
    await page.connect();
    page.state.synth_table = table();
    await page.win.run_busy("Writing", () => Promise.reject(new PartWayFailure(`Verification failed for U1:01${SAVED}`, ["U1:01", "U1:02"])));
    const undoing = page.win.undo_last();
    await flush();
    const written = [row("U1:01", "Old A", "oa", 7), row("U1:02", "Old B", "ob", 8)];
    await page.answer("restore", true, { backupPath: "/b/before-restore-3.syx", written });
    await undoing;
    expect([...page.state.synth_table.entries()].map(([k, r]) => [k, r.id])).toEqual([
      ["U1:03", 3],
      ["U1:01", 7],
      ["U1:02", 8],
    ]);
  });
});

describe("a write that never ended", () => {
  it("is shown at start with its slots and restore point, through the first connect, with the way to the dialog", async () => {
    const page = await start({ manual: true });
    await page.answer("disclaimer_accepted", true, true);
    await page.answer("interrupted_write", true, {
      backupPath: "/b/before-write-9.syx",
      slots: Array.from({ length: 20 }, (_, i) => `U2:${String(i + 1).padStart(2, "0")}`),
    });
    const text = "The program stopped while writing U2:01–U2:20 to the Prophet 12. The previous contents are saved in /b/before-write-9.syx.";
    expect(page.state.ui_message).toEqual({ text, error: true, restore_points: true });
    await page.connect();
    expect(page.state.connected).toBe(true);
    expect(page.state.ui_message).toMatchObject({ text, restore_points: true });
    expect(status_view({ ...page.state, busy_progress: null })).toMatchObject({ kind: "message", restore_points: true, undo: null });
    page.win.open_restore_points();
    expect(page.state.dialog_key).toBe("restore");
  });

  it.each<[string, (page: Awaited<ReturnType<typeof start>>) => Promise<void>, string]>([
    ["MIDI cannot be listed", (page) => page.answer("list_ports", false, "could not initialise MIDI: no MIDI service"), "Could not initialise MIDI: no MIDI service"],
    [
      "no Prophet 12 answers",
      async (page) => {
        await page.answer("list_ports", true, PROPHET);
        await page.answer("connect", false, "The ports opened, but no Prophet 12 answered. Timed out");
      },
      "The ports opened, but no Prophet 12 answered. Timed out",
    ],
  ])("keeps its note, with the failure added, when %s at start", async (_, fails, failure) => {
    const page = await start({ manual: true });
    await page.answer("interrupted_write", true, { backupPath: "/b/before-write-9.syx", slots: ["U2:01", "U2:02"] });
    await page.answer("disclaimer_accepted", true, true);
    await fails(page);
    const text = "The program stopped while writing U2:01–U2:02 to the Prophet 12. The previous contents are saved in /b/before-write-9.syx.";
    expect(page.state.ui_message).toEqual({ text: `${text} ${failure}`, error: true, restore_points: true, base: text });
    expect(page.state.connected).toBe(false);
  });

  it("shows nothing when there was none", async () => {
    const page = await start({ manual: true });
    await page.answer("interrupted_write", true, null);
    await page.answer("disclaimer_accepted", true, true);
    await page.connect();
    expect(page.state.ui_message).toEqual({ text: "Connected to the Prophet 12.", error: false });
  });
});

describe("audition_patch", () => {
  const patch = { id: 42, location: "U1:05", name: "Warm Pad", layerB: "", fingerprint: "f" };
  it.each([
    { play_note: true, note: 60, ok: true, text: 'Loaded "Warm Pad" into the edit buffer, playing C3. Nothing was stored.', error: false },
    { play_note: false, note: 60, ok: true, text: 'Loaded "Warm Pad" into the edit buffer. Nothing was stored.', error: false },
    { play_note: true, note: 60, ok: false, text: "not connected", error: true },
  ])("play_note $play_note, answered $ok", async ({ play_note, note, ok, text, error }) => {
    const page = await start();
    page.state.audition_state = { ...page.state.audition_state, play_note, note };
    const running = page.win.audition_patch(patch);
    expect(page.state.busy_label).toBe("Auditioning");
    await flush();
    expect(await page.answer("audition", ok, ok ? null : "not connected")).toEqual({ id: 42 });
    await running;
    expect(page.state.busy_label).toBeNull();
    expect(page.state.ui_message).toMatchObject({ text, error });
  });

  it("does nothing without a patch", async () => {
    const page = await start();
    const before = page.commands().length;
    await page.win.audition_patch(null);
    expect(page.commands().length).toBe(before);
    expect(page.state.busy_label).toBeNull();
  });
});

describe("reading", () => {
  const bank = (prefix: string, n: number, fingerprint = (i: number) => `f${i}`) =>
    Array.from({ length: n }, (_, i) => row(`${prefix}:${String(i + 1).padStart(2, "0")}`, `P${i + 1}`, fingerprint(i + 1), i + 1));

  it("reads the bank of the tab it started on, with Cancel offered and progress shown", async () => {
    const page = await start();
    await page.connect();
    const reading = page.win.read_bank();
    expect(page.state).toMatchObject({ busy_label: "Reading U1", busy_cancellable: true });
    page.state.bank_tab = "U3";
    page.channel.emit("progress", { label: "Reading U1:01 P1", done: 1, total: 99 });
    expect(page.state.busy_progress).toEqual({ label: "Reading U1:01 P1", done: 1, total: 99 });
    await flush();
    expect(await page.answer("read_programs", true, { patches: bank("U1", 99), complete: true })).toEqual({ selection: "U1" });
    await reading;
    expect(page.state.ui_message).toEqual({ text: "Read bank U1.", error: false });
    expect(page.state.synth_table.size).toBe(99);
    expect(page.state.busy_progress).toBeNull();
  });

  it("ends a cancelled read with the rows read so far and their carry-over", async () => {
    const page = await start();
    await page.connect();
    page.state.synth_table = new Map([["U1:02", row("U1:02", "Old", "old", 50)]]);
    page.state.tag_cache = new Map([["old", { name: "Old", tags: ["Pad"] }]]);
    const reading = page.win.read_user_banks();
    await flush();
    page.win.cancel();
    await flush();
    expect(page.commands().filter((c) => c === "cancel")).toHaveLength(1);
    expect(await page.answer("read_programs", true, { patches: bank("U1", 3), complete: false })).toEqual({ selection: "user" });
    expect(await page.answer("update_tags", true, { f2: { name: "P2", tags: ["Pad"] } })).toEqual({
      changes: [{ fingerprint: "f2", name: "P2", add: ["Pad"] }],
    });
    await reading;
    expect(page.state.ui_message).toEqual({
      text: "Reading cancelled. U1:02 changed on the synth; its tags and favourite mark were kept.",
      error: false,
    });
    expect(page.state.synth_table.size).toBe(3);
    expect([...page.state.tag_cache.keys()]).toEqual(["f2"]);
  });

  it("re-reads the given slots and reports what changed", async () => {
    const page = await start();
    await page.connect();
    page.state.synth_table = new Map([
      ["U1:05", row("U1:05", "Pad", "pad", 5)],
      ["U1:07", row("U1:07", "Keys", "keys", 7)],
    ]);
    page.state.tag_cache = new Map([["pad", { name: "Pad", tags: ["Pad"], favourite: true }]]);
    const reading = page.win.reread_slots([page.state.synth_table.get("U1:05")!, page.state.synth_table.get("U1:07")!]);
    expect(page.state).toMatchObject({ busy_label: "Re-reading", busy_cancellable: true });
    await flush();
    expect(
      await page.answer("read_programs", true, { patches: [row("U1:05", "Choir", "choir", 20), row("U1:07", "Keys", "keys", 21)], complete: true }),
    ).toEqual({ selection: "U1:05,U1:07" });
    await page.answer("update_tags", true, { choir: { name: "Choir", tags: ["Pad"], favourite: true } });
    await reading;
    expect(page.state.ui_message?.text).toBe("Re-read 2 slots: U1:05 had changed on the synth; its tags and favourite mark were kept.");
    expect(page.state.synth_table.get("U1:05")?.id).toBe(20);
  });

  it("keeps the rows and the old tags when the carry-over cannot be saved", async () => {
    const page = await start();
    await page.connect();
    page.state.synth_table = new Map([["U1:05", row("U1:05", "Pad", "pad", 5)]]);
    page.state.tag_cache = new Map([["pad", { name: "Pad", favourite: true }]]);
    const reading = page.win.reread_slots([page.state.synth_table.get("U1:05")!]);
    await flush();
    await page.answer("read_programs", true, { patches: [row("U1:05", "Choir", "choir", 20)], complete: true });
    await page.answer("update_tags", false, "Writing tags.json: disk full");
    await reading;
    expect(page.state.ui_message).toEqual({ text: "Writing tags.json: disk full", error: true });
    expect(page.state.synth_table.get("U1:05")?.id).toBe(20);
    expect([...page.state.tag_cache.keys()]).toEqual(["pad"]);
  });

  it("stores nothing from a read that fails", async () => {
    const page = await start();
    await page.connect();
    page.state.synth_table = new Map([["U1:01", row("U1:01", "Kept", "k", 1)]]);
    const reading = page.win.read_bank();
    await flush();
    await page.answer("read_programs", false, "No answer from the Prophet 12 for U1:02. Is MIDI SysEx Enable on?");
    await reading;
    expect(page.state.synth_table.size).toBe(1);
    expect(page.state.ui_message?.error).toBe(true);
  });

  it("re-reads nothing while not connected or without a row", async () => {
    const page = await start({ ports: NONE });
    await page.win.reread_slots([row("U1:01", "A", "a")]);
    page.state.connected = true;
    await page.win.reread_slots([]);
    expect(page.commands()).not.toContain("read_programs");
    expect(page.state.busy_label).toBeNull();
  });
});

describe("menu", () => {
  const file_actions = () => ({
    pick_and_open_list: vi.fn(),
    start_new_list: vi.fn(),
    add_file_to_list: vi.fn(),
    save_list: vi.fn(),
    save_list_as: vi.fn(),
    backup_user_banks: vi.fn(),
    open_recent: vi.fn(),
  });

  it.each<[string, string]>([
    ["about", "about"],
    ["disclaimer", "disclaimer"],
    ["licences", "licences"],
    ["appearance", "appearance"],
    ["preferences", "preferences"],
    ["restore_points", "restore"],
  ])("%s opens its dialog at once, even while busy and over another dialog", async (id, dialog) => {
    const page = await start({ ports: NONE });
    page.state.busy_label = "Reading U1";
    page.state.dialog_key = "bankSheet";
    page.state.write_dialog = { patches: [], start: null };
    page.channel.emit("menu", id);
    expect(page.state.dialog_key).toBe(dialog);
  });

  it.each<[string, keyof ReturnType<typeof file_actions>]>([
    ["open", "pick_and_open_list"],
    ["new_list", "start_new_list"],
    ["add_file", "add_file_to_list"],
    ["save", "save_list"],
    ["save_as", "save_list_as"],
  ])("%s runs %s unless busy or a confirming dialog is open", async (id, action) => {
    const page = await start({ ports: NONE });
    const actions = file_actions();
    page.win.set_file_actions(actions);
    for (const blocker of ["busy_label", "write_dialog", "rename_dialog", "initialize_dialog", "layer_b_dialog"] as const) {
      (page.state as unknown as Record<string, unknown>)[blocker] = blocker === "busy_label" ? "Saving" : {};
      page.channel.emit("menu", id);
      (page.state as unknown as Record<string, unknown>)[blocker] = null;
    }
    expect(actions[action]).not.toHaveBeenCalled();
    page.channel.emit("menu", id);
    expect(actions[action]).toHaveBeenCalledTimes(1);
  });

  it("opens the bank sheet only when nothing blocks it, and backs up only when connected", async () => {
    const page = await start({ ports: NONE });
    const actions = file_actions();
    page.win.set_file_actions(actions);
    page.state.busy_label = "Saving";
    page.channel.emit("menu", "bank_sheet");
    expect(page.state.dialog_key).toBeNull();
    page.state.busy_label = null;
    page.channel.emit("menu", "bank_sheet");
    expect(page.state.dialog_key).toBe("bankSheet");
    page.channel.emit("menu", "backup");
    expect(page.state.ui_message).toEqual({ text: "Connect to the Prophet 12 before backing up.", error: true });
    expect(actions.backup_user_banks).not.toHaveBeenCalled();
    page.state.connected = true;
    page.channel.emit("menu", "backup");
    expect(actions.backup_user_banks).toHaveBeenCalledTimes(1);
    page.channel.emit("menu", "quit");
    page.channel.emit("menu", "nonsense");
    expect(Object.values(actions).map((a) => a.mock.calls.length)).toEqual([0, 0, 0, 0, 0, 1, 0]);
  });

  it("passes an open-recent path on", async () => {
    const page = await start({ ports: NONE });
    const actions = file_actions();
    page.win.set_file_actions(actions);
    page.channel.emit("open-recent", "/srv/Pads & Leads.syx");
    expect(actions.open_recent).toHaveBeenCalledWith("/srv/Pads & Leads.syx");
  });

  it("holds an open-recent entry back like Open: while busy, a confirming dialog or the disclaimer is up", async () => {
    const page = await start({ ports: NONE });
    const actions = file_actions();
    page.win.set_file_actions(actions);
    const blockers = ["busy_label", "write_dialog", "rename_dialog", "initialize_dialog", "layer_b_dialog", "disclaimer_pending"] as const;
    for (const blocker of blockers) {
      const before = (page.state as unknown as Record<string, unknown>)[blocker];
      (page.state as unknown as Record<string, unknown>)[blocker] =
        blocker === "busy_label" ? "Saving" : blocker === "disclaimer_pending" ? true : {};
      page.channel.emit("open-recent", "/srv/a.syx");
      (page.state as unknown as Record<string, unknown>)[blocker] = before;
    }
    expect(actions.open_recent).not.toHaveBeenCalled();
    page.channel.emit("open-recent", "/srv/a.syx");
    expect(actions.open_recent).toHaveBeenCalledTimes(1);
  });
});

describe("keys and wheel", () => {
  it("zooms on Ctrl with + = - 0 and cancels the key's default, also over a dialog", async () => {
    const page = await start();
    page.state.dialog_key = "preferences";
    const before = page.channel.sent.length;
    const events = [key("+"), key("="), key("-"), key("0"), key("=", false), key("a")];
    for (const event of events) page.target.dispatchEvent(event);
    await flush();
    expect(events.map((e) => e.defaultPrevented)).toEqual([true, true, true, true, false, false]);
    expect(page.sent_since(before)).toEqual([
      ["zoom", { direction: 1 }],
      ["zoom", { direction: 1 }],
      ["zoom", { direction: -1 }],
      ["zoom", { direction: 0 }],
    ]);
  });

  it("zooms once per Ctrl+wheel notch through a listener that can cancel", async () => {
    const page = await start();
    expect(page.added).toHaveBeenCalledWith("wheel", expect.any(Function), { passive: false });
    const before = page.channel.sent.length;
    const events = [wheel(-60), wheel(60), wheel(-60, false)];
    for (const event of events) page.target.dispatchEvent(event);
    await flush();
    expect(events.map((e) => e.defaultPrevented)).toEqual([true, true, false]);
    expect(page.sent_since(before)).toEqual([
      ["zoom", { direction: 1 }],
      ["zoom", { direction: -1 }],
    ]);
  });

  it("shows a failed zoom's error text", async () => {
    const page = await start();
    page.target.dispatchEvent(key("="));
    await flush();
    await page.answer("zoom", false, "Command zoom not found");
    expect(page.state.ui_message).toEqual({ text: "Command zoom not found", error: true });
  });
});

describe("closing", () => {
  it("closes the window when the close is requested", async () => {
    const page = await start();
    const before = page.channel.sent.length;
    page.channel.request_close();
    await flush();
    expect(page.sent_since(before)).toEqual([["window/destroy", {}]]);
  });

  it.each<[boolean, boolean]>([
    [true, true],
    [false, false],
  ])("asks about unsaved changes first; Discard %s closes %s", async (discard, closes) => {
    const page = await start({ ports: NONE });
    page.state.list_dirty = true;
    page.channel.request_close();
    await flush();
    expect(await page.answer("dialog/ask", true, discard)).toEqual({
      title: "Unsaved changes",
      kind: "warning",
      okLabel: "Discard",
      cancelLabel: "Keep them",
      message: "The list in the File pane has changes that aren't saved. Discard them?",
    });
    expect(page.open("window/destroy")).toHaveLength(closes ? 1 : 0);
    expect(page.state.list_dirty).toBe(true);
  });

  it("waits for a running write to end, saying so, then closes", async () => {
    const page = await start();
    await page.connect();
    let finish: () => void = () => {};
    const writing = page.win.run_busy("Writing", () => new Promise<void>((resolve) => (finish = resolve)));
    page.channel.request_close();
    page.channel.request_close();
    await flush();
    expect(page.state.close_pending).toBe(true);
    expect(page.open("window/destroy")).toHaveLength(0);
    finish();
    await writing;
    await flush();
    expect(page.state.close_pending).toBe(false);
    expect(page.open("window/destroy")).toHaveLength(1);
  });

  it.each<[string, () => Error | string, object]>([
    [
      "part-way",
      () => new PartWayFailure(`Verification failed for U1:02${SAVED}`, ["U1:01", "U1:02"]),
      {
        text: `Verification failed for U1:02${SAVED}. U1:01, U1:02 may have changed; they show as not read until they are read again.`,
        error: true,
        undo: "/b/before-write-1.syx",
      },
    ],
    ["before anything was sent", () => "Cancelled before anything was written", { text: "Cancelled before anything was written", error: true }],
  ])("stays when the write it waits for fails %s, as without the close", async (_, failure, shown) => {
    const page = await start();
    await page.connect();
    let fail: () => void = () => {};
    const writing = page.win.run_busy("Writing", () => new Promise<void>((_, reject) => (fail = () => reject(failure()))));
    page.channel.request_close();
    await flush();
    expect(page.state.close_pending).toBe(true);
    fail();
    await writing;
    await flush();
    expect(page.state.close_pending).toBe(false);
    expect(page.open("window/destroy")).toHaveLength(0);
    expect(page.state.ui_message).toEqual(shown);
    // A later close is not held back by the one dropped.
    page.channel.request_close();
    await flush();
    expect(page.open("window/destroy")).toHaveLength(1);
  });

  it("closes at once while a read runs", async () => {
    const page = await start();
    await page.connect();
    void page.win.read_bank();
    page.channel.request_close();
    await flush();
    expect(page.state.close_pending).toBe(false);
    expect(page.open("window/destroy")).toHaveLength(1);
  });
});

describe("stopping", () => {
  it("stops listening to keys, wheel, events, close requests and the port watch", async () => {
    const page = await start({ ports: NONE });
    const shown = { ...page.state };
    page.win.stop();
    await flush();
    const before = page.channel.sent.length;
    page.target.dispatchEvent(key("="));
    page.target.dispatchEvent(wheel(-60));
    page.channel.emit("menu", "about");
    page.channel.emit("app-error", "late");
    page.channel.request_close();
    await page.clock.advance(10000);
    expect(page.channel.sent.length).toBe(before);
    expect(page.state).toEqual(shown);
    expect(page.clock.pending()).toBe(0);
  });

  it("ignores answers that arrive after it was stopped", async () => {
    const page = await start({ manual: true });
    const shown = { ...page.state };
    page.win.stop();
    for (const call of page.channel.sent) {
      page.channel.answer(call.id, call.command !== "app/version", call.command === "disclaimer_accepted" ? false : "late");
    }
    await flush();
    expect(page.state).toEqual(shown);
    expect(page.attributes.size).toBe(0);
  });
});
