import { describe, expect, it, vi } from "vitest";
import { Bridge, qt_connector } from "./bridge";
import { fake_channel, flush } from "./fake_channel";

describe("Bridge", () => {
  it("connects once, on first use, however many calls are made", async () => {
    const channel = fake_channel();
    const connector = vi.fn(() => Promise.resolve(channel.object));
    const bridge = new Bridge(connector);
    expect(connector).not.toHaveBeenCalled();
    bridge.call("cancel", {});
    bridge.call("cancel", {});
    await bridge.listen("menu", () => {});
    await flush();
    expect(connector).toHaveBeenCalledTimes(1);
    expect(channel.sent).toHaveLength(2);
  });

  it("gives every call its own id", async () => {
    const channel = fake_channel();
    const bridge = new Bridge(() => Promise.resolve(channel.object));
    for (let i = 0; i < 5; i++) bridge.call("cancel", {});
    bridge.service("app", "version", {});
    await flush();
    expect(new Set(channel.sent.map((call) => call.id)).size).toBe(6);
  });

  it("rejects every call when the channel cannot be reached", async () => {
    const bridge = new Bridge(() => Promise.reject(new Error("The native bridge is not available")));
    await expect(bridge.call("get_settings", {})).rejects.toThrow("The native bridge is not available");
    await expect(bridge.listen("menu", () => {})).rejects.toThrow("The native bridge is not available");
  });

  it("rejects, without sending, arguments that have no JSON text", async () => {
    const channel = fake_channel();
    const bridge = new Bridge(() => Promise.resolve(channel.object));
    await expect(bridge.call("audition", { id: 10n })).rejects.toThrow(TypeError);
    await flush();
    expect(channel.sent).toHaveLength(0);
  });

  it("rejects an answer that is not JSON text", async () => {
    const channel = fake_channel();
    const bridge = new Bridge(() => Promise.resolve(channel.object));
    const pending = bridge.call("backup_dir", {});
    await flush();
    channel.answer_text(channel.sent[0].id, true, "not json");
    await expect(pending).rejects.toThrow(SyntaxError);
  });

  it("rejects a call whose send throws and forgets it", async () => {
    const channel = fake_channel();
    channel.object.invoke = () => {
      throw new Error("channel closed");
    };
    const bridge = new Bridge(() => Promise.resolve(channel.object));
    await expect(bridge.call("cancel", {})).rejects.toThrow("channel closed");
  });

  it("drops an event whose payload is not JSON text and delivers the next", async () => {
    const channel = fake_channel();
    const bridge = new Bridge(() => Promise.resolve(channel.object));
    const seen: unknown[] = [];
    await bridge.listen("menu", (id) => seen.push(id));
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    channel.emit_text("menu", "{broken");
    quiet.mockRestore();
    channel.emit("menu", "about");
    expect(seen).toEqual(["about"]);
  });
});

describe("qt_connector", () => {
  it("rejects outside the shell, where there is no transport", async () => {
    vi.stubGlobal("window", {});
    try {
      await expect(qt_connector()).rejects.toThrow("The native bridge is not available");
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("hands over the velmar object of the channel", async () => {
    const channel = fake_channel();
    const transport = {};
    let given: unknown = null;
    class FakeQWebChannel {
      constructor(t: unknown, ready: (c: { objects: Record<string, unknown> }) => void) {
        given = t;
        ready({ objects: { velmar: channel.object } });
      }
    }
    vi.stubGlobal("window", { qt: { webChannelTransport: transport }, QWebChannel: FakeQWebChannel });
    try {
      await expect(qt_connector()).resolves.toBe(channel.object);
      expect(given).toBe(transport);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
