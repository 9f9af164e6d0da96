// Bank lists, slot labels and small texts shared by every view.

export const USER_BANKS: readonly string[] = ["U1", "U2", "U3", "U4"];
export const FACTORY_BANKS: readonly string[] = ["F1", "F2", "F3", "F4"];
export const ALL_BANKS: readonly string[] = [...USER_BANKS, ...FACTORY_BANKS];

const PROGRAMS_PER_BANK = 99;

// A program number as the user types it: whole numbers only, since "5.5" names no slot.
export function program_ok(program: number | null | undefined): program is number {
  return typeof program === "number" && Number.isInteger(program) && program >= 1 && program <= PROGRAMS_PER_BANK;
}

export function slot_label(bank: string, program: number): string {
  return `${bank}:${String(program).padStart(2, "0")}`;
}

export function bank_slots(bank: string): string[] {
  const labels: string[] = [];
  for (let program = 1; program <= PROGRAMS_PER_BANK; program++) {
    labels.push(slot_label(bank, program));
  }
  return labels;
}

export const USER_SLOTS: readonly string[] = USER_BANKS.flatMap(bank_slots);

// A plan never runs on into the next bank: past 99 there is no slot.
export function offset_slot(label: string, n: number): string | null {
  const colon = label.indexOf(":");
  const bank = label.slice(0, colon);
  const program = Number(label.slice(colon + 1)) + n;
  return program <= PROGRAMS_PER_BANK ? slot_label(bank, program) : null;
}

export function is_user_slot(label: string): boolean {
  return label.startsWith("U");
}

const PITCHES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

export function note_name(note: number): string {
  return `${PITCHES[note % 12]}${Math.floor(note / 12) - 2}`;
}

export function error_text(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // A value without JSON text (a cycle, a BigInt) still gets a text.
  }
  return String(value);
}
