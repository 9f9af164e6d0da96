import { describe, expect, it } from "vitest";
import { failure_message, restored_text, saved_in_path, status_view, undoable } from "./status";

describe("messages", () => {
  it("adds the restore point sentence and keeps the path for Undo", () => {
    expect(undoable("Wrote and verified 3 patches.", "/b/rp.syx")).toEqual({
      text: "Wrote and verified 3 patches. The previous contents are kept as a restore point.",
      error: false,
      undo: "/b/rp.syx",
    });
  });

  it.each([
    ["Undone", 1, "Undone: restored and verified 1 slot."],
    ["Undone", 3, "Undone: restored and verified 3 slots."],
    ["Restored", 0, "Restored: restored and verified 0 slots."],
  ])("%s of %i slots", (label, n, text) => {
    expect(restored_text(label as string, n as number)).toBe(text);
  });
});

describe("a write that fails part-way", () => {
  const partial = "Verification failed for U1:03. The previous contents are saved in /home/u/backups/rp 1.syx";
  it.each<[string, string, string, object]>([
    ["a write keeps the restore point for Undo", "Writing", partial, { text: partial, error: true, undo: "/home/u/backups/rp 1.syx" }],
    ["an Undo that fails part-way too", "Restoring", partial, { text: partial, error: true, undo: "/home/u/backups/rp 1.syx" }],
    ["a read gets no Undo", "Reading U1", partial, { text: partial, error: true }],
    ["a failure without a path gets no Undo", "Writing", "Not connected to a Prophet 12", { text: "Not connected to a Prophet 12", error: true }],
  ])("%s", (_, label, text, expected) => {
    expect(failure_message(label, text)).toEqual(expected);
  });

  it.each<[string, string | null]>([
    ["Swap failed. The previous contents are saved in /a.syx", "/a.syx"],
    ["x. The previous contents are saved in ", null],
    ["The previous contents are kept as a restore point.", null],
  ])("path of %j", (text, path) => {
    expect(saved_in_path(text)).toBe(path);
  });
});

describe("status line", () => {
  const idle = {
    busy_label: null,
    busy_cancellable: false,
    busy_progress: null,
    ui_message: null,
    connected: true,
    close_pending: false,
  };

  it.each<[string, object, object]>([
    ["busy without progress shows the label and an ellipsis", { busy_label: "Connecting" }, { kind: "busy", label: "Connecting…", count: "", cancellable: false }],
    [
      "busy with progress shows its label and count",
      { busy_label: "Reading U1", busy_cancellable: true, busy_progress: { label: "Reading U1:03 Pad", done: 3, total: 99 } },
      { kind: "busy", label: "Reading U1:03 Pad", count: "3/99", cancellable: true },
    ],
    ["busy beats a message", { busy_label: "Saving", ui_message: { text: "old", error: false } }, { kind: "busy", label: "Saving…" }],
    ["busy while a close waits", { busy_label: "Writing", close_pending: true }, { kind: "busy", closing: true }],
    [
      "an undoable message while connected",
      { ui_message: { text: "t", error: false, undo: "/rp.syx" } },
      { kind: "message", undo: "/rp.syx", undo_enabled: true, undo_title: "Write back the previous contents (Ctrl+Z). Saved in /rp.syx" },
    ],
    [
      "an undoable message while not connected",
      { connected: false, ui_message: { text: "t", error: true, undo: "/rp.syx" } },
      { kind: "message", error: true, undo_enabled: false, undo_title: "Connect to the Prophet 12 first" },
    ],
    ["a plain message has no Undo", { ui_message: { text: "Disconnected.", error: false } }, { kind: "message", text: "Disconnected.", undo: null, undo_enabled: false }],
    [
      "else the hint",
      {},
      {
        kind: "hint",
        text: "Double-click a patch, or press Space, to audition it. Right-click for more, e.g. Cleanify names. Press F1 for the user guide.",
      },
    ],
  ])("%s", (_, change, expected) => {
    expect(status_view({ ...idle, ...change })).toMatchObject(expected);
  });
});
