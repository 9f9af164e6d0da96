// The message after an audition.

import { note_name } from "../helpers";
import type { Audition } from "../types";

export function audition_message(name: string, audition: Pick<Audition, "play_note" | "note">): string {
  const note = audition.play_note ? `, playing ${note_name(audition.note)}` : "";
  return `Loaded "${name}" into the edit buffer${note}. Nothing was stored.`;
}
