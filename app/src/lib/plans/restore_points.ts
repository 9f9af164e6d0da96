// Restore points dialog: list order, what a point's entry and details show, the shown time,
// the selection after loading and the two-click delete.

import type { RestorePoint } from "../types";

export type CurrentName = (label: string) => string | null | undefined;

// Newest first by the time text, then by path, both descending.
export function newest_first(points: readonly RestorePoint[]): RestorePoint[] {
  const desc = (a: string, b: string) => (a < b ? 1 : a > b ? -1 : 0);
  return [...points].sort((a, b) => desc(a.time, b.time) || desc(a.path, b.path));
}

function program_of(label: string): number {
  return Number(label.slice(label.indexOf(":") + 1));
}

// Of slot labels, in the order listed.
export function point_slots_summary(labels: readonly string[]): string {
  if (labels.length === 1) return labels[0];
  const bank = labels[0].slice(0, 2);
  const runs_on = labels.every(
    (label, k) => label.slice(0, 2) === bank && (k === 0 || program_of(label) === program_of(labels[k - 1]) + 1),
  );
  if (runs_on) return `${labels[0]}–${labels[labels.length - 1]}`;
  if (labels.length <= 3) return labels.join(", ");
  return `${labels.slice(0, 2).join(", ")} and ${labels.length - 2} more`;
}

export function point_line(point: RestorePoint): string {
  return `Before ${point.kind.toLowerCase()} · ${point_slots_summary(point.slots.map((slot) => slot.location))}`;
}

const STAMP = /^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})$/;

// A stamp that does not name a real local time (a 30 February, an hour 25) is shown as it is,
// rather than as the date the engine rolls it over to.
export const TIME_LOCALE = "en-GB";

export function shown_time(time: string, locale: string = TIME_LOCALE): string {
  const fields = STAMP.exec(time);
  if (!fields) return time;
  const date = new Date(time.replace(" ", "T"));
  if (Number.isNaN(date.getTime())) return time;
  const [, year, month, day, hour, minute, second] = fields.map(Number);
  const same =
    date.getFullYear() === year &&
    date.getMonth() + 1 === month &&
    date.getDate() === day &&
    date.getHours() === hour &&
    date.getMinutes() === minute &&
    date.getSeconds() === second;
  if (!same) return time;
  return new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }).format(date);
}

// The point selected before stays selected when it is still listed, else the newest.
export function select_after_load(points: readonly RestorePoint[], selected: RestorePoint | null): RestorePoint | null {
  return points.find((point) => point.path === selected?.path) ?? points[0] ?? null;
}

export interface DeleteClick {
  armed: string | null;
  // True when this click deletes the point's file.
  delete: boolean;
}

export function delete_click(armed: string | null, path: string): DeleteClick {
  return armed === path ? { armed: null, delete: true } : { armed: path, delete: false };
}

export function delete_text(armed: string | null, path: string): string {
  return armed === path ? "Click again to delete" : "Delete";
}

export interface RestoreButton {
  text: string;
  disabled: boolean;
  title: string;
}

// While another operation runs the restore would be dropped, so the button waits for it.
export function restore_button(point: RestorePoint, connected: boolean, busy = false): RestoreButton {
  const n = point.slots.length;
  const unit = n === 1 ? "slot" : "slots";
  return {
    text: `Restore ${n} ${unit}`,
    disabled: !connected || busy,
    title: connected ? `Write these ${n} ${unit} back to the synth` : "Connect to the Prophet 12 first",
  };
}

export interface SlotNow {
  text: string;
  muted: boolean;
}

// Compares names only: a slot can hold another sound under the saved name.
export function on_synth_now(saved: string, current: string | null | undefined): SlotNow {
  if (current === null || current === undefined) return { text: "not read", muted: true };
  if (current === saved) return { text: "same name", muted: true };
  return { text: current, muted: false };
}

export function point_rows(point: RestorePoint, current: CurrentName): { slot: string; saved: string; now: SlotNow }[] {
  return point.slots.map(({ location, name }) => ({
    slot: location,
    saved: name,
    now: on_synth_now(name, current(location)),
  }));
}

export function restore_label(point: RestorePoint): string {
  return `Restore point of ${point.time}`;
}
