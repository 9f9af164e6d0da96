import { describe, expect, it } from "vitest";
import { create_api, create_events, type Api } from "./api";
import { Bridge } from "./bridge";
import { fake_channel, flush } from "./fake_channel";
import { create_shell, type Shell } from "./shell";

function setup() {
  const channel = fake_channel();
  const bridge = new Bridge(() => Promise.resolve(channel.object));
  return {
    channel,
    api: create_api(() => bridge),
    shell: create_shell(() => bridge),
    ...create_events(() => bridge),
  };
}

const sheet = {
  title: "Banks",
  note: "printed",
  sections: [{ bank: "U1", rows: [{ slot: "U1:01", name: "A", layerB: "B", favourite: true, tags: ["pad"] }] }],
};
const audition = { play_note: true, note: 60, length_ms: 1000, channel: 0, on_move: false };
const vars = { "--bg": "#000000", "--fg": "#ffffff" };

// method, its arguments, the native command, the argument object it must carry.
const COMMANDS: [keyof Api, unknown[], string, Record<string, unknown>][] = [
  ["listPorts", [], "list_ports", {}],
  ["connect", [2, 0], "connect", { input: 2, output: 0 }],
  ["disconnect", [], "disconnect", {}],
  ["checkConnection", [], "check_connection", {}],
  ["ctrlHeld", [], "ctrl_held", {}],
  ["readPrograms", ["U1:01,U1:02"], "read_programs", { selection: "U1:01,U1:02" }],
  ["cancel", [], "cancel", {}],
  ["addSyx", ["/a/b.syx"], "add_syx", { path: "/a/b.syx" }],
  ["closeFile", [], "close_file", {}],
  ["copyToFile", [[3, 4]], "copy_to_file", { ids: [3, 4] }],
  ["removeFromFile", [[5]], "remove_from_file", { ids: [5] }],
  [
    "setFileLocations",
    [[{ id: 1, location: "U1:02" }]],
    "set_file_locations",
    { changes: [{ id: 1, location: "U1:02" }] },
  ],
  ["openSyx", ["/x.syx"], "open_syx", { path: "/x.syx" }],
  ["saveSyx", [[1, 2], "/o.syx"], "save_syx", { ids: [1, 2], path: "/o.syx" }],
  ["saveSyxSplit", [[7], "/dir"], "save_syx_split", { ids: [7], dir: "/dir" }],
  ["audition", [9], "audition", { id: 9 }],
  [
    "writePrograms",
    [[{ id: 1, target: "U2:03" }]],
    "write_programs",
    { writes: [{ id: 1, target: "U2:03" }] },
  ],
  ["cleanifyNames", [["BRASS PAD"]], "cleanify_names", { names: ["BRASS PAD"] }],
  [
    "renamePrograms",
    [[{ id: 4, name: "Lead" }]],
    "rename_programs",
    { renames: [{ id: 4, name: "Lead" }] },
  ],
  ["hasInitTemplate", [], "has_init_template", {}],
  ["captureInitTemplate", [], "capture_init_template", {}],
  ["initPrograms", [["U1:01", "U1:02"]], "init_programs", { locations: ["U1:01", "U1:02"] }],
  ["swapPrograms", [[["U1:01", "U1:02"]]], "swap_programs", { pairs: [["U1:01", "U1:02"]] }],
  ["movePrograms", [[["U1:01", "U1:03"]]], "move_programs", { moves: [["U1:01", "U1:03"]] }],
  ["copyToLayerB", [6, "U3:10"], "copy_to_layer_b", { id: 6, target: "U3:10" }],
  ["exportSheet", [sheet, "/s.pdf"], "export_sheet", { sheet, path: "/s.pdf" }],
  ["backupDir", [], "backup_dir", {}],
  ["listRestorePoints", [], "list_restore_points", {}],
  ["restore", ["/b/before-write.syx"], "restore", { path: "/b/before-write.syx" }],
  ["deleteRestorePoint", ["/b/r.syx"], "delete_restore_point", { path: "/b/r.syx" }],
  ["interruptedWrite", [], "interrupted_write", {}],
  ["getSettings", [], "get_settings", {}],
  ["zoom", [-1], "zoom", { direction: -1 }],
  ["appearanceOptions", [], "appearance_options", {}],
  ["setAppearance", [{ theme: "dracula" }], "set_appearance", { theme: "dracula" }],
  ["setThemeFavourite", ["kitty:nord", true], "set_theme_favourite", { id: "kitty:nord", favourite: true }],
  ["fileThemes", [], "file_themes", {}],
  ["openThemesFolder", [], "open_themes_folder", {}],
  ["saveTheme", ["Mine", false, vars], "save_theme", { name: "Mine", dark: false, vars }],
  ["setAudition", [audition], "set_audition", { audition }],
  ["setSplit", [0.4], "set_split", { split: 0.4 }],
  ["setRearrange", ["move"], "set_rearrange", { rearrange: "move" }],
  ["recentFile", ["/r.syx", true], "recent_file", { path: "/r.syx", remove: true }],
  ["disclaimerAccepted", [], "disclaimer_accepted", {}],
  ["acceptDisclaimer", [], "accept_disclaimer", {}],
  ["quit", [], "quit", {}],
  ["getTags", [], "get_tags", {}],
  [
    "updateTags",
    [[{ fingerprint: "0123456789abcdef", name: "Pad", add: ["warm"] }]],
    "update_tags",
    { changes: [{ fingerprint: "0123456789abcdef", name: "Pad", add: ["warm"] }] },
  ],
];

async function send_one(method: keyof Api, args: unknown[]) {
  const { channel, api } = setup();
  const pending = (api[method] as (...a: unknown[]) => Promise<unknown>)(...args);
  await flush();
  expect(channel.sent).toHaveLength(1);
  const [call] = channel.sent;
  return { channel, pending, call };
}

describe("api", () => {
  it("has one method per native command, each in the table once", () => {
    const { api } = setup();
    expect(Object.keys(api).sort()).toEqual(COMMANDS.map(([method]) => method).sort());
    expect(new Set(COMMANDS.map(([, , command]) => command)).size).toBe(48);
  });

  it.each(COMMANDS)("%s sends %j as %s with exactly its keys", async (method, args, command, expected) => {
    const { call } = await send_one(method, args);
    expect(call.command).toBe(command);
    expect(typeof call.json).toBe("string");
    expect(JSON.parse(call.json)).toStrictEqual(expected);
  });

  it.each<[string, unknown[], string]>([
    ["a path alone sends remove false", ["/r.syx"], '{"path":"/r.syx","remove":false}'],
    ["remove given", ["/r.syx", true], '{"path":"/r.syx","remove":true}'],
  ])("recentFile: %s", async (_, args, json) => {
    const { call } = await send_one("recentFile", args);
    expect(call.json).toBe(json);
  });

  it.each<[string, object, string]>([
    ["a theme alone", { theme: "dracula" }, '{"theme":"dracula"}'],
    ["a font alone", { font: "hack" }, '{"font":"hack"}'],
    ["nothing", {}, "{}"],
  ])("setAppearance sends the caller's object: %s", async (_, options, json) => {
    const { call } = await send_one("setAppearance", [options]);
    expect(call.json).toBe(json);
  });

  it("resolves with the parsed answer and keeps its key order", async () => {
    const { channel, pending, call } = await send_one("getSettings", []);
    channel.answer_text(call.id, true, '{"zoom":1.1,"font":"fira","theme":"system"}');
    const settings = await pending;
    expect(settings).toEqual({ zoom: 1.1, font: "fira", theme: "system" });
    expect(Object.keys(settings as object)).toEqual(["zoom", "font", "theme"]);
  });

  it.each<[string, unknown]>([
    ["a text", "Not connected to a Prophet 12"],
    ["a record", { reason: "odd", code: 2 }],
    ["null", null],
  ])("passes a rejection value through unchanged: %s", async (_, value) => {
    const { channel, pending, call } = await send_one("readPrograms", ["U1"]);
    channel.answer(call.id, false, value);
    await expect(pending).rejects.toStrictEqual(value);
  });

  it("settles calls answered out of order with their own answers", async () => {
    const { channel, api } = setup();
    const calls = [api.readPrograms("U1"), api.backupDir(), api.connect(0, 1), api.cancel()];
    await flush();
    const ids = channel.sent.map((call) => call.id);
    expect(new Set(ids).size).toBe(4);
    channel.answer(ids[2], false, "no Prophet 12 answered");
    channel.answer(ids[0], true, { patches: [], complete: false });
    channel.answer(ids[3], true, null);
    channel.answer(ids[1], true, "/home/u/Prophet 12 Backups");
    const results = await Promise.allSettled(calls);
    expect(results).toEqual([
      { status: "fulfilled", value: { patches: [], complete: false } },
      { status: "fulfilled", value: "/home/u/Prophet 12 Backups" },
      { status: "rejected", reason: "no Prophet 12 answered" },
      { status: "fulfilled", value: null },
    ]);
  });

  it("settles a call once: a repeated or unknown answer changes nothing", async () => {
    const { channel, pending, call } = await send_one("hasInitTemplate", []);
    channel.answer("999", true, false);
    channel.answer(call.id, true, true);
    channel.answer(call.id, false, "late");
    await expect(pending).resolves.toBe(true);
  });
});

describe("listen", () => {
  it("delivers parsed payloads to the listeners of that name only", async () => {
    const { channel, listen, listen_progress } = setup();
    const seen: [string, unknown][] = [];
    await listen("menu", (id) => seen.push(["menu", id]));
    await listen("app-error", (text) => seen.push(["app-error", text]));
    await listen_progress((progress) => seen.push(["progress", progress]));
    channel.emit("menu", "preferences");
    channel.emit("progress", { label: "Reading U1:01 Pad", done: 1, total: 99 });
    channel.emit("themes-changed", null);
    channel.emit("app-error", "The user guide is missing");
    expect(seen).toEqual([
      ["menu", "preferences"],
      ["progress", { label: "Reading U1:01 Pad", done: 1, total: 99 }],
      ["app-error", "The user guide is missing"],
    ]);
  });

  it("stops delivering after unlisten, leaving other listeners", async () => {
    const { channel, listen } = setup();
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stop_first = await listen("open-recent", (path) => first.push(path));
    await listen("open-recent", (path) => second.push(path));
    channel.emit("open-recent", "/a.syx");
    stop_first();
    stop_first();
    channel.emit("open-recent", "/b.syx");
    expect(first).toEqual(["/a.syx"]);
    expect(second).toEqual(["/a.syx", "/b.syx"]);
  });

  it("the same handler listening twice hears twice and unlistens one subscription", async () => {
    const { channel, listen } = setup();
    const seen: unknown[] = [];
    const handler = (payload: unknown) => seen.push(payload);
    const stop = await listen("settings", handler as never);
    await listen("settings", handler as never);
    channel.emit("settings", 1);
    stop();
    channel.emit("settings", 2);
    expect(seen).toEqual([1, 1, 2]);
  });

  it("a throwing listener does not keep the next one from the event", async () => {
    const { channel, listen } = setup();
    const seen: unknown[] = [];
    const quiet = console.error;
    console.error = () => {};
    try {
      await listen("menu", () => {
        throw new Error("boom");
      });
      await listen("menu", (id) => seen.push(id));
      channel.emit("menu", "about");
    } finally {
      console.error = quiet;
    }
    expect(seen).toEqual(["about"]);
  });
});

// service/op, the call, the argument object it must carry.
const SERVICES: [string, (shell: Shell) => Promise<unknown>, Record<string, unknown>][] = [
  ["app/version", (s) => s.app_version(), {}],
  ["window/destroy", (s) => s.destroy_window(), {}],
  [
    "dialog/open",
    (s) => s.open_dialog({ title: "Open", filters: [{ name: "SysEx", extensions: ["syx"] }] }),
    { title: "Open", filters: [{ name: "SysEx", extensions: ["syx"] }] },
  ],
  [
    "dialog/open",
    (s) => s.folder_dialog({ defaultPath: "/b" }),
    { defaultPath: "/b", directory: true },
  ],
  ["dialog/save", (s) => s.save_dialog({ defaultPath: "/b/x.syx" }), { defaultPath: "/b/x.syx" }],
  ["dialog/message", (s) => s.message("Saved", { kind: "info" }), { kind: "info", message: "Saved" }],
  [
    "dialog/ask",
    (s) => s.ask("Discard the changes?", { okLabel: "Discard", cancelLabel: "Keep them", kind: "warning" }),
    { okLabel: "Discard", cancelLabel: "Keep them", kind: "warning", message: "Discard the changes?" },
  ],
  ["opener/open_url", (s) => s.open_url("https://example.org"), { url: "https://example.org" }],
  ["opener/reveal", (s) => s.reveal("/b/r.syx"), { path: "/b/r.syx" }],
];

describe("shell services", () => {
  it.each(SERVICES)("%s carries its arguments as JSON text", async (name, run, expected) => {
    const { channel, shell } = setup();
    const pending = run(shell);
    await flush();
    expect(channel.sent).toHaveLength(1);
    const [call] = channel.sent;
    expect(call.command).toBe(name);
    expect(JSON.parse(call.json)).toStrictEqual(expected);
    channel.answer(call.id, true, "answer");
    await expect(pending).resolves.toBe("answer");
  });

  it("guard_close asks the window to guard, then hands close requests to the page", async () => {
    const { channel, shell } = setup();
    let requests = 0;
    const installed = shell.guard_close(() => requests++);
    await flush();
    expect(channel.sent.map((call) => call.command)).toEqual(["window/guard_close"]);
    channel.answer(channel.sent[0].id, true, null);
    const stop = await installed;
    channel.request_close();
    stop();
    channel.request_close();
    expect(requests).toBe(1);
  });

  it("a refused guard rejects and leaves no handler behind", async () => {
    const { channel, shell } = setup();
    let requests = 0;
    const installed = shell.guard_close(() => requests++);
    await flush();
    channel.answer(channel.sent[0].id, false, "not granted");
    await expect(installed).rejects.toBe("not granted");
    channel.request_close();
    expect(requests).toBe(0);
  });

  it("a refused URL rejects with the shell's text", async () => {
    const { channel, shell } = setup();
    const pending = shell.open_url("file:///etc/passwd");
    await flush();
    channel.answer(channel.sent[0].id, false, "Opening file:///etc/passwd is not allowed");
    await expect(pending).rejects.toBe("Opening file:///etc/passwd is not allowed");
  });
});
