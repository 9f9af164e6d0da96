import { describe, expect, it, vi } from "vitest";
import {
  backdrop_click_closes,
  block_enter_below,
  create_frame_stack,
  document_order,
  make_rest_inert,
  tab_leaves,
  topmost_keys,
  type InertNode,
} from "./dialog_stack";

describe("frame stack", () => {
  it("puts the frame opened last on top and hands the top back as frames close", () => {
    const stack = create_frame_stack<string>();
    const confirm = stack.open("confirm");
    const menu = stack.open("menu");
    expect([confirm.is_top(), menu.is_top(), stack.size()]).toEqual([false, true, 2]);

    menu.close();
    expect([confirm.is_top(), menu.is_top(), stack.size()]).toEqual([true, false, 1]);
    menu.close(); // a second close changes nothing
    expect(stack.size()).toBe(1);
    confirm.close();
    expect(stack.top()).toBeNull();
  });

  it("closing a lower frame leaves the top one on top", () => {
    const stack = create_frame_stack<string>();
    const [a, b, c] = ["a", "b", "c"].map((name) => stack.open(name));
    b.close();
    expect(stack.top()).toBe(c);
    c.close();
    expect(stack.top()).toBe(a);
  });

  it("follows the given order rather than the opening order", () => {
    // A menu dialog lies above a confirmation dialog even when the confirmation opened later.
    const position: Record<string, number> = { write: 1, about: 9 };
    const stack = create_frame_stack<string>({ order: (a, b) => position[a] - position[b] });
    const about = stack.open("about");
    const write = stack.open("write");
    expect([about.is_top(), write.is_top()]).toEqual([true, false]);
  });

  it.each([
    { mask: 4, expected: -1 }, // b follows a: a lies below
    { mask: 2, expected: 1 }, // b precedes a
    { mask: 2 | 8, expected: 1 },
  ])("document order for position mask $mask", ({ mask, expected }) => {
    const a = { compareDocumentPosition: () => mask };
    const b = { compareDocumentPosition: () => 0 };
    expect(document_order(a, b)).toBe(expected);
    expect(document_order(a, a)).toBe(0);
  });
});

describe("the frame on top holds the keyboard", () => {
  // Nodes are names; a name's frame holds the names that start with it ("tags" holds "tags/input").
  const contains = (node: string, target: unknown) => typeof target === "string" && target.startsWith(`${node}/`);

  it("reports the node on top after every opening and closing", () => {
    const tops: (string | null)[] = [];
    const stack = create_frame_stack<string>({ contains, on_top: (top) => tops.push(top) });
    const tags = stack.open("tags");
    const about = stack.open("about");
    about.close();
    about.close(); // a second close reports nothing
    tags.close();
    expect(tops).toEqual(["tags", "about", "tags", null]);
  });

  it.each<[string, string[], string, (string | null)[]]>([
    // closing order, what each close hands the focus back to
    ["one dialog gives the focus back to its opener", ["tags"], "tags", ["search"]],
    ["the top one closes first: back into the dialog below, then out", ["tags", "about"], "about,tags", ["tags/input", "search"]],
    // The lower one goes first: the upper keeps the focus and later gives it to the lower one's opener.
    ["a lower dialog closing under another hands nothing back", ["tags", "about"], "tags,about", [null, "search"]],
  ])("%s", (_, opened, closing, back) => {
    const stack = create_frame_stack<string>({ contains });
    const openers: Record<string, string> = { tags: "search", about: "tags/input" };
    const frames = Object.fromEntries(opened.map((name) => [name, stack.open(name, openers[name])]));
    expect(closing.split(",").map((name) => frames[name].close())).toEqual(back);
  });

  it("follows the stacking order, not the opening order, for what goes back", () => {
    const position: Record<string, number> = { write: 1, about: 9 };
    const stack = create_frame_stack<string>({ order: (a, b) => position[a] - position[b], contains });
    const about = stack.open("about", "search");
    const write = stack.open("write", "about/close"); // opened under the About box
    expect(write.close()).toBeNull();
    expect(about.close()).toBe("search");
  });
  // A frame's node leaves the page before its dialog's close runs; out of the page, the engine
  // compares it with the nodes still in it either way round, from one try to the next.
  it.each([
    { out_of_page: "below" as const },
    { out_of_page: "above" as const },
  ])("the top frame gives the focus back after its node has left the page (compared $out_of_page)", ({ out_of_page }) => {
    const position: Record<string, number> = { tags: 6, about: 9 };
    const gone = new Set<string>();
    const order = (a: string, b: string) => {
      if (gone.has(a) || gone.has(b)) return (out_of_page === "below") === gone.has(a) ? -1 : 1;
      return position[a] - position[b];
    };
    const tops: (string | null)[] = [];
    const stack = create_frame_stack<string>({ order, contains, on_top: (top) => tops.push(top) });
    const tags = stack.open("tags", "search");
    const about = stack.open("about", "tags/input");
    gone.add("about");
    expect(about.close()).toBe("tags/input");
    expect(tops[tops.length - 1]).toBe("tags");
    gone.add("tags");
    expect(tags.close()).toBe("search");
  });
});

describe("Tab round a dialog", () => {
  // Stops in document order; "r" names the radios of one group.
  const stops = ["r", "r", "name", "cancel", "ok"];
  it.each<[string, readonly unknown[], number, boolean, boolean, boolean]>([
    ["forward from the last stop leaves", stops, 4, true, false, true],
    ["forward from the one before stays", stops, 3, true, false, false],
    ["back from the first stop leaves", stops, 0, true, true, true],
    ["back from the second radio of the first group leaves too", stops, 1, true, true, true],
    ["forward from a radio goes on to the next control", stops, 0, true, false, false],
    ["forward from between stops with one after stays", stops, 4, false, false, false],
    ["forward from after the last stop leaves", stops, 5, false, false, true],
    ["back from before the first stop leaves", stops, 0, false, true, true],
    ["back from between stops stays", stops, 2, false, true, false],
    ["a radio group alone: forward leaves", ["r", "r", "r"], 1, true, false, true],
    ["one stop: forward leaves", ["ok"], 0, true, false, true],
    ["one stop: back leaves", ["ok"], 0, true, true, true],
  ])("%s", (_, groups, at, on, backwards, leaves) => {
    expect(tab_leaves(groups, at, on, backwards)).toBe(leaves);
  });
});

describe("topmost_keys", () => {
  it.each([
    { key: "Enter", top: "upper", runs: ["upper Enter"] },
    { key: "Escape", top: "upper", runs: ["upper Escape"] },
    { key: "Enter", top: "lower", runs: ["lower Enter"] },
    { key: "a", top: "upper", runs: [] },
  ])("$key with $top on top runs $runs", ({ key, top, runs }) => {
    const stack = create_frame_stack<string>();
    const lower = stack.open("lower");
    const upper = stack.open("upper");
    if (top === "lower") upper.close();
    const ran: string[] = [];
    const listeners = [
      { name: "lower", frame: lower },
      { name: "upper", frame: upper },
    ].map(({ name, frame }) =>
      topmost_keys(frame, {
        Enter: () => ran.push(`${name} Enter`),
        Escape: () => ran.push(`${name} Escape`),
      }),
    );
    // Both dialogs listen on the window: every listener sees the one key press.
    for (const listener of listeners) listener({ key });
    expect(ran).toEqual(runs);
  });

  it("reads the frame through a getter each time and does nothing before it exists", () => {
    const stack = create_frame_stack<string>();
    let frame: ReturnType<typeof stack.open> | undefined;
    const enter = vi.fn();
    const listener = topmost_keys(() => frame, { Enter: enter });
    listener({ key: "Enter" });
    expect(enter).not.toHaveBeenCalled();
    frame = stack.open("dialog");
    listener({ key: "Enter" });
    expect(enter).toHaveBeenCalledTimes(1);
    frame.close();
    listener({ key: "Enter" });
    expect(enter).toHaveBeenCalledTimes(1);
  });
});

describe("make_rest_inert", () => {
  interface TestNode extends InertNode {
    name: string;
    children: TestNode[];
  }
  function node(name: string, kids: TestNode[] = [], inert = false): TestNode {
    const self: TestNode = { name, inert, parentElement: null, children: kids };
    for (const kid of kids) kid.parentElement = self;
    return self;
  }
  const inert_names = (root: TestNode): string[] =>
    [root, ...root.children.flatMap(all)].filter((n) => n.inert).map((n) => n.name);
  const all = (n: TestNode): TestNode[] => [n, ...n.children.flatMap(all)];

  it("makes every branch outside the kept one inert and restores only what it changed", () => {
    const box = node("box");
    const backdrop = node("backdrop", [box]);
    const main = node("main", [node("connect")]);
    const dialogs = node("dialogs", [backdrop, node("other-dialog")]);
    const app = node("app", [node("header"), main, node("already", [], true), dialogs]);
    const body = node("body", [app, node("script")]);
    const html = node("html", [node("head"), body]);

    const restore = make_rest_inert(backdrop);
    expect(inert_names(html).sort()).toEqual(["already", "head", "header", "main", "other-dialog", "script"]);
    expect([backdrop.inert, box.inert, dialogs.inert, app.inert, body.inert]).toEqual([false, false, false, false, false]);

    restore();
    expect(inert_names(html)).toEqual(["already"]);
  });
});

describe("backdrop_click_closes", () => {
  const backdrop = { name: "backdrop" };
  const box = { name: "box" };
  const field = { name: "field" };
  it.each([
    { press: backdrop, click: backdrop, closes: true },
    { press: field, click: backdrop, closes: false }, // dragged out of the box
    { press: box, click: box, closes: false },
    { press: backdrop, click: box, closes: false },
    { press: null, click: backdrop, closes: false }, // no press seen (a click made by a key)
  ])("press on $press.name, click on $click.name: $closes", ({ press, click, closes }) => {
    expect(backdrop_click_closes(press, click, backdrop)).toBe(closes);
  });
});

describe("Enter below the top frame", () => {
  it.each<[string, boolean, boolean, boolean]>([
    ["Enter", false, true, true],
    ["Enter", true, true, false],
    ["Enter", false, false, false],
    ["Escape", false, true, false],
  ])("%s, frame on top %s, inside %s: blocked %s", (key, top, inside, blocked) => {
    const stack = create_frame_stack<string>();
    const frame = stack.open("mine");
    if (!top) stack.open("above");
    let prevented = false;
    block_enter_below({ key, target: "t", preventDefault: () => void (prevented = true) }, frame, () => inside);
    expect(prevented).toBe(blocked);
  });
});
