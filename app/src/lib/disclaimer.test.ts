import { describe, expect, it } from "vitest";
import { DISCLAIMER_TEXT, disclaimer_blocks, disclaimer_title } from "./disclaimer";

describe("disclaimer_title", () => {
  it.each([
    { text: "# Terms\n\nBody", title: "Terms" },
    { text: "intro\n# Later title\n# Second", title: "Later title" },
    { text: "## Only a heading\n\nBody", title: "Disclaimer" },
    { text: "#No blank\n", title: "Disclaimer" },
    { text: "", title: "Disclaimer" },
  ])("$text -> $title", ({ text, title }) => {
    expect(disclaimer_title(text)).toBe(title);
  });
});

describe("disclaimer_blocks", () => {
  it.each([
    {
      name: "three blank lines between heading and paragraph",
      text: "# T\n\n## Head\n\n\n\nBody text",
      blocks: [
        { kind: "heading", text: "Head" },
        { kind: "paragraph", text: "Body text" },
      ],
    },
    {
      name: "indented lines join with single blanks",
      text: "  first line  \n     second\t\n\t third",
      blocks: [{ kind: "paragraph", text: "first line second third" }],
    },
    {
      name: "blank lines holding whitespace still separate, empty blocks are dropped",
      text: "one\n   \t\ntwo\n\n \n\n",
      blocks: [
        { kind: "paragraph", text: "one" },
        { kind: "paragraph", text: "two" },
      ],
    },
    {
      name: "CRLF line breaks",
      text: "# T\r\n\r\n## H\r\nmore\r\n\r\np1\r\np2",
      blocks: [
        { kind: "heading", text: "H\r\nmore" },
        { kind: "paragraph", text: "p1 p2" },
      ],
    },
  ])("$name", ({ text, blocks }) => {
    expect(disclaimer_blocks(text)).toEqual(blocks);
  });

  it("the program's disclaimer has its title and eight numbered sections of one paragraph", () => {
    expect(disclaimer_title(DISCLAIMER_TEXT)).toBe("Disclaimer and Limitation of Liability");
    const blocks = disclaimer_blocks(DISCLAIMER_TEXT);
    expect(blocks.map((b) => b.kind)).toEqual(Array(8).fill(["heading", "paragraph"]).flat());
    expect(blocks.filter((b) => b.kind === "heading").map((b) => b.text)).toEqual([
      "1. Use at your own risk",
      "2. No warranty",
      "3. Your responsibility",
      "4. Limitation of liability",
      "5. Mandatory law and severability",
      "6. Free of charge, non-commercial",
      "7. No affiliation",
      "8. Acceptance",
    ]);
    for (const block of blocks) expect(block.text).not.toMatch(/\n|  /);
  });
});
