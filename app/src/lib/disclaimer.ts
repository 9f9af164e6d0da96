// The disclaimer and how it is split for display: "# " starts the title line, "## " a
// section heading, and every other block is a paragraph whose lines run together.

export const DISCLAIMER_TEXT = `# Disclaimer and Limitation of Liability

## 1. Use at your own risk

Velmar Librarian reads and writes data on your Prophet 12 over MIDI System Exclusive.
Writing, initializing, renaming or copying programs replaces the data stored in the
instrument. A fault anywhere in the chain (this program, your computer, its drivers, cables or
MIDI interfaces, the instrument's firmware, the power supply, or wrong use) can overwrite,
corrupt or lose data, and may leave the instrument needing a factory reset, a reinstallation
of its firmware or service. You use the program entirely at your own risk.

## 2. No warranty

The program is provided "as is" and "as available". THERE IS NO WARRANTY OF ANY KIND, EXPRESS
OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A
PARTICULAR PURPOSE AND NON-INFRINGEMENT. In particular there is no promise that it works with
a given instrument, operating system or MIDI interface, or that its safety features (automatic
backups, read-back verification, confirmation prompts) prevent or repair any loss of data.

## 3. Your responsibility

Before you use the program, make complete backups of your instrument by means that do not
depend on this program, and check that they can be restored. You alone decide whether and how
to use the program, and you alone answer for that use.

## 4. Limitation of liability

IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY DAMAGES WHATSOEVER,
WHETHER DIRECT, INDIRECT, INCIDENTAL, SPECIAL, CONSEQUENTIAL OR OTHERWISE, INCLUDING BUT NOT
LIMITED TO THE LOSS OR CORRUPTION OF DATA, PROGRAMS, SOUNDS OR SETTINGS AND DAMAGE TO
EQUIPMENT, ARISING FROM THE USE OF OR THE INABILITY TO USE THE PROGRAM, EVEN IF ADVISED OF THE
POSSIBILITY OF SUCH DAMAGES.

## 5. Mandatory law and severability

The exclusions and limitations above apply to the fullest extent the applicable law allows.
If any provision of this disclaimer is held invalid or unenforceable, the remaining provisions
stay in full force.

## 6. Free of charge, non-commercial

The program is offered free of charge and outside any commercial activity, under the MIT
License that comes with it. This disclaimer applies in addition to that licence. Copies built,
changed or passed on by others are not the author's and are their responsibility.

## 7. No affiliation

Velmar Librarian is an independent project. It is not made, endorsed, supported or approved by
Sequential or any other maker of the instrument. Prophet 12 is a trademark of its owner. Please
do not ask the manufacturer for support with this program.

## 8. Acceptance

By installing, running or using the program you agree to this disclaimer. If you do not
agree, do not install or use it.
`;

export type DisclaimerBlock = { kind: "heading"; text: string } | { kind: "paragraph"; text: string };

export function disclaimer_title(text: string): string {
  for (const line of text.split(/\r?\n/)) {
    if (line.startsWith("# ")) return line.slice(2);
  }
  return "Disclaimer";
}

export function disclaimer_blocks(text: string): DisclaimerBlock[] {
  const blocks: DisclaimerBlock[] = [];
  for (const raw of text.split(/\n\s*\n/)) {
    const block = raw.trim();
    if (block === "" || block.startsWith("# ")) continue;
    if (block.startsWith("## ")) blocks.push({ kind: "heading", text: block.slice(3) });
    else blocks.push({ kind: "paragraph", text: block.replace(/\s*\n\s*/g, " ") });
  }
  return blocks;
}
