import { describe, expect, it } from "vitest";
import {
  add_sentence,
  failure_message,
  holds_restore_point,
  interrupted_message,
  PartWayFailure,
  restored_text,
  saved_in_path,
  status_view,
  undoable,
  unread_note,
  with_connection_note,
  writing,
  type UiMessage,
} from "./status";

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

describe("what a part-way failure says", () => {
  it.each<[string[], string]>([
    [["U3:01"], "U3:01 may have changed; it shows as not read until it is read again."],
    [["U3:01", "U3:03"], "U3:01, U3:03 may have changed; they show as not read until they are read again."],
    [["U2:01", "U2:02", "U2:03", "U2:04"], "4 slots may have changed; they show as not read until they are read again."],
  ])("for %j", (slots, text) => {
    expect(unread_note(slots)).toBe(text);
  });

  it("a failure that names a restore point becomes one over the slots, in slot order, each once", async () => {
    const text = "Verification failed for U1:02. The previous contents are saved in /b/rp.syx";
    const caught = await writing(["U1:07", "U1:02", "U1:07"], () => Promise.reject(text)).catch((e: unknown) => e);
    expect(caught).toBeInstanceOf(PartWayFailure);
    expect((caught as PartWayFailure).text).toBe(text);
    expect((caught as PartWayFailure).slots).toEqual(["U1:02", "U1:07"]);
    // Nothing sent yet: the failure passes unchanged.
    const before = "Not connected to a Prophet 12";
    await expect(writing(["U1:01"], () => Promise.reject(before))).rejects.toBe(before);
    await expect(writing(["U1:01"], async () => 5)).resolves.toBe(5);
  });

  it("looks slots given as a function up only when the failure names a restore point", async () => {
    const asked: string[] = [];
    const slots = async () => {
      asked.push("slots");
      return ["U2:05", "U2:01", "U2:05"];
    };
    const text = "timed out waiting for program U2:05. The previous contents are saved in /b/rp.syx";
    const caught = await writing(slots, () => Promise.reject(text)).catch((e: unknown) => e);
    expect(caught).toBeInstanceOf(PartWayFailure);
    expect((caught as PartWayFailure).slots).toEqual(["U2:01", "U2:05"]);
    expect(asked).toEqual(["slots"]);
    const before = "This restore point holds no User programs";
    await expect(writing(slots, () => Promise.reject(before))).rejects.toBe(before);
    await expect(writing(slots, async () => 5)).resolves.toBe(5);
    expect(asked).toEqual(["slots"]);
  });

  it.each<[string, string[], string]>([
    ["a run of slots", ["U2:01", "U2:02", "U2:03"], "The program stopped while writing U2:01–U2:03 to the Prophet 12."],
    ["one slot", ["U4:99"], "The program stopped while writing U4:99 to the Prophet 12."],
    ["scattered slots", ["U1:01", "U1:05", "U3:02", "U4:07"], "The program stopped while writing U1:01, U1:05 and 2 more to the Prophet 12."],
  ])("a write that never ended: %s", (_, slots, head) => {
    expect(interrupted_message({ backupPath: "/b/before-move-1.syx", slots })).toEqual({
      text: `${head} The previous contents are saved in /b/before-move-1.syx.`,
      error: true,
      restore_points: true,
    });
  });

  it.each<[string, string[], string]>([
    [
      "a run of slots",
      Array.from({ length: 20 }, (_, i) => `U2:${String(i + 1).padStart(2, "0")}`),
      "The last write to U2:01–U2:20 failed while the program was closing (Verification failed for U2:15).",
    ],
    ["no slots named", [], "The last write failed while the program was closing (Verification failed for U2:15)."],
  ])("a write that failed while the program was closing: %s", (_, slots, head) => {
    const write = { backupPath: "/b/before-write-1.syx", slots, failure: "Verification failed for U2:15" };
    expect(interrupted_message(write)).toEqual({
      text: `${head} The previous contents are saved in /b/before-write-1.syx.`,
      error: true,
      restore_points: true,
    });
  });
});

describe("notes on the connection", () => {
  it.each<[string, UiMessage | null, boolean]>([
    ["a failure with Undo", { text: "t", error: true, undo: "/rp.syx" }, true],
    ["the note of a write that never ended", { text: "t", error: true, restore_points: true }, true],
    ["a success with Undo", { text: "t", error: false, undo: "/rp.syx" }, false],
    ["a plain failure", { text: "t", error: true }, false],
    ["no message", null, false],
  ])("%s holds the restore point: %s", (_, m, holds) => {
    expect(holds_restore_point(m)).toBe(holds);
  });

  it("replaces the note it added, and takes it away again", () => {
    const m: UiMessage = { text: "Failed. Saved in /rp.syx", error: true, undo: "/rp.syx" };
    const lost = with_connection_note(m, "Gone.");
    expect(lost).toEqual({ ...m, text: "Failed. Saved in /rp.syx. Gone.", base: "Failed. Saved in /rp.syx" });
    expect(with_connection_note(lost, "Still gone.").text).toBe("Failed. Saved in /rp.syx. Still gone.");
    expect(with_connection_note(lost, null)).toEqual({ ...m, base: "Failed. Saved in /rp.syx" });
  });

  it.each<[string, string, string]>([
    ["after a path", "… saved in /b/rp.syx", "… saved in /b/rp.syx. The Prophet 12 is gone."],
    ["after a full stop", "… read again.", "… read again. The Prophet 12 is gone."],
    ["after a question", "Is it there?", "Is it there? The Prophet 12 is gone."],
  ])("a note joins %s as a sentence of its own", (_, text, joined) => {
    expect(add_sentence(text, "The Prophet 12 is gone.")).toBe(joined);
  });

  it("a note that starts in lower case starts with a capital", () => {
    const m: UiMessage = { text: "Failed. The previous contents are saved in /b/rp.syx", error: true, undo: "/b/rp.syx" };
    expect(with_connection_note(m, "could not initialise MIDI: no sequencer").text).toBe(
      "Failed. The previous contents are saved in /b/rp.syx. Could not initialise MIDI: no sequencer",
    );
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
