// Records as the native side writes them.

export interface PortList {
  inputs: string[];
  outputs: string[];
}

export interface PatchSummary {
  id: number;
  location: string | null;
  name: string;
  layerB: string;
  fingerprint: string;
}

export interface ReadResult {
  patches: PatchSummary[];
  complete: boolean;
}

export interface LoadResult {
  patches: PatchSummary[];
  skipped: number;
  // Bytes of the file outside its complete messages.
  stray_bytes: number;
}

export interface WriteResult {
  backupPath: string;
  written: PatchSummary[];
}

export interface RenameResult {
  backupPath: string | null;
  patches: PatchSummary[];
}

export interface RestorePoint {
  path: string;
  kind: string;
  time: string;
  slots: { location: string; name: string }[];
}

// A guarded write that a run of the program never finished: its slots and restore point.
export interface UnfinishedWrite {
  backupPath: string;
  slots: string[];
  // The write ended in this failure while the program was leaving.
  failure?: string;
}

export interface Progress {
  label: string;
  done: number;
  total: number;
}

export interface NewLocation {
  id: number;
  location: string;
}

export interface WriteRequest {
  id: number;
  target: string;
}

export interface RenameRequest {
  id: number;
  name: string;
}

export type Font = "fira" | "jetbrains-mono" | "hack" | "system";
export type Rearrange = "swap" | "move";

export interface Audition {
  play_note: boolean;
  note: number;
  length_ms: number;
  channel: number;
  on_move: boolean;
}

export interface Settings {
  zoom: number;
  font: Font;
  theme: string;
  theme_favourites: string[];
  audition: Audition;
  disclaimer_accepted: number;
  split: number;
  recent_files: string[];
  rearrange: Rearrange;
}

export interface TagEntry {
  tags?: string[];
  favourite?: boolean;
  name: string;
}

export type TagMap = Record<string, TagEntry>;

export interface Change {
  fingerprint: string;
  name: string;
  favourite?: boolean;
  add?: string[];
  remove?: string[];
}

export interface ThemeEntry {
  id: string;
  name: string;
  file: string;
  dark: boolean;
  vars: [string, string][];
  notes: string[];
  error: string | null;
  credit: string | null;
}

export interface AppearanceOptions {
  themes: { id: string; name: string }[];
  fonts: { id: string; name: string }[];
}

export interface AppearanceChoice {
  theme?: string | null;
  font?: Font | null;
}

export interface SheetRow {
  slot: string;
  name: string;
  layerB: string;
  favourite: boolean;
  tags: string[];
}

export interface SheetSection {
  bank: string;
  rows: SheetRow[];
}

export interface Sheet {
  title: string;
  note: string;
  sections: SheetSection[];
}

// The six native events and their payloads.
export interface EventPayloads {
  progress: Progress;
  menu: string;
  "app-error": string;
  settings: Settings;
  "open-recent": string;
  "themes-changed": null;
}

export type EventName = keyof EventPayloads;
