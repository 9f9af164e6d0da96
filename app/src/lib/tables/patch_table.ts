// One table's rows, columns, three-state sort and cell texts. Pure: the component draws
// what these give and keeps the sort in its own state.

export type CompareKindName = "same" | "renamed" | "differs" | "elsewhere" | "missing" | "unknown";

export interface Comparison {
  kind: CompareKindName;
  text: string;
}

export interface PatchRow {
  key: string;
  location: string;
  name: string;
  layerB: string;
  // null marks an unread instrument slot.
  id: number | null;
  tags: string[];
  favourite: boolean;
  compare: Comparison | null;
  duplicates: string[];
}

export type SortColumn = "favourite" | "location" | "name" | "layerB" | "compare";
export type SortDirection = "ascending" | "descending";
export interface Sort {
  column: SortColumn;
  direction: SortDirection;
}

export interface Column {
  column: SortColumn;
  text: string;
  className: string | null;
  title: string;
}

const AGAIN = "Click again for the other way, a third time for the list order.";

const COLUMNS: readonly Column[] = [
  { column: "favourite", text: "★", className: "fav", title: `Favourites first. ${AGAIN}` },
  { column: "location", text: "Slot", className: "loc", title: `Sort by slot. ${AGAIN}` },
  { column: "name", text: "Name", className: null, title: `Sort by name. ${AGAIN}` },
  { column: "layerB", text: "Layer B", className: null, title: `Sort by Layer B. ${AGAIN}` },
  { column: "compare", text: "Compare", className: "cmp", title: `Differences first. ${AGAIN}` },
];

export function columns(show_compare: boolean): Column[] {
  return COLUMNS.filter((c) => show_compare || c.column !== "compare");
}

export function header_text(column: Column, sort: Sort | null): string {
  if (sort?.column !== column.column) return column.text;
  return `${column.text} ${sort.direction === "ascending" ? "▲" : "▼"}`;
}

export function aria_sort(column: SortColumn, sort: Sort | null): SortDirection | "none" {
  return sort?.column === column ? sort.direction : "none";
}

// Ascending, then descending, then back to the list order.
export function next_sort(sort: Sort | null, column: SortColumn): Sort | null {
  if (sort?.column === column) return sort.direction === "ascending" ? { column, direction: "descending" } : null;
  return { column, direction: "ascending" };
}

// Turning Compare off while sorted by it drops the sort.
export function sort_after_compare(sort: Sort | null, show_compare: boolean): Sort | null {
  return !show_compare && sort?.column === "compare" ? null : sort;
}

const SLOT = /^([UF])(\d):(\d+)$/;

export function location_sort_key(text: string): string {
  const slot = SLOT.exec(text);
  if (slot) return `${slot[1] === "U" ? "0" : "1"}${slot[2]}${slot[3].padStart(3, "0")}`;
  return `9${text.padStart(12, "0")}`;
}

// One collator for every sort: building one per comparison costs far more than the sort.
const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

const COMPARE_ORDER: Record<CompareKindName, number> = {
  differs: 0,
  missing: 1,
  elsewhere: 2,
  renamed: 3,
  same: 4,
  unknown: 5,
};

function compare_rank(row: PatchRow): number {
  return row.compare ? COMPARE_ORDER[row.compare.kind] : 6;
}

function plain(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function comparator(column: SortColumn): (a: PatchRow, b: PatchRow) => number {
  switch (column) {
    case "favourite":
      return (a, b) => Number(b.favourite) - Number(a.favourite);
    case "location":
      return (a, b) => plain(location_sort_key(a.location), location_sort_key(b.location));
    case "name":
      return (a, b) => collator.compare(a.name, b.name);
    case "layerB":
      return (a, b) => collator.compare(a.layerB, b.layerB);
    case "compare":
      return (a, b) => compare_rank(a) - compare_rank(b);
  }
}

// The display order. Unread rows go last in both directions; ties keep the list order
// (the comparator is negated rather than the array reversed, so the sort stays stable).
export function sorted_rows(rows: readonly PatchRow[], sort: Sort | null): PatchRow[] {
  if (!sort) return [...rows];
  const sign = sort.direction === "ascending" ? 1 : -1;
  // Decorated once per row: the list place, and for Slot the key, so no comparison rebuilds them.
  const items = rows.map((row, place) => ({
    row,
    place,
    unread: row.id === null ? 1 : 0,
    key: sort.column === "location" ? location_sort_key(row.location) : "",
  }));
  const compare = comparator(sort.column);
  const by_column =
    sort.column === "location"
      ? (a: (typeof items)[number], b: (typeof items)[number]) => plain(a.key, b.key)
      : (a: (typeof items)[number], b: (typeof items)[number]) => compare(a.row, b.row);
  items.sort((a, b) => a.unread - b.unread || sign * by_column(a, b) || a.place - b.place);
  return items.map((item) => item.row);
}

export function star_text(row: PatchRow): string {
  return row.favourite ? "★" : "☆";
}

export function star_title(row: PatchRow): string {
  return row.favourite ? "Favourite. Click to remove (F)." : "Click to mark as a favourite (F)";
}

export function duplicates_badge(row: PatchRow): { text: string; title: string } | null {
  if (row.duplicates.length === 0) return null;
  return {
    text: `×${row.duplicates.length + 1}`,
    title: `The same sound is also at ${row.duplicates.join(", ")}`,
  };
}

export function tag_chip_title(tag: string): string {
  return `Show patches tagged “${tag}”`;
}

export function tag_marked(tag: string, highlight_tags: readonly string[]): boolean {
  const lower = tag.toLowerCase();
  return highlight_tags.some((prefix) => lower.startsWith(prefix));
}

// The colour variable of a Compare cell.
export function compare_colour(kind: CompareKindName): "--ok" | "--danger" | "--muted" {
  if (kind === "same" || kind === "renamed") return "--ok";
  return kind === "differs" ? "--danger" : "--muted";
}

export interface Run {
  text: string;
  marked: boolean;
}

// The name as runs of marked and unmarked characters; every occurrence of every word marks,
// overlapping ones too.
export function mark_runs(name: string, highlight: readonly string[]): Run[] {
  const lower = name.toLowerCase();
  const marked = new Array<boolean>(name.length).fill(false);
  for (const word of highlight) {
    if (word === "") continue;
    for (let at = lower.indexOf(word); at !== -1; at = lower.indexOf(word, at + 1)) {
      for (let i = at; i < at + word.length && i < name.length; i++) marked[i] = true;
    }
  }
  const runs: Run[] = [];
  for (let i = 0; i < name.length; i++) {
    const last = runs[runs.length - 1];
    if (last && last.marked === marked[i]) last.text += name[i];
    else runs.push({ text: name[i], marked: marked[i] });
  }
  return runs;
}

// The rows marked as landing places while a drag of `count` patches is over `target`.
export function drop_range(target: number, count: number, shown: number): number[] {
  const out: number[] = [];
  for (let i = target; i < target + count && i < shown; i++) out.push(i);
  return out;
}

// Only the rows in view (and a few around them) are in the page: laying out hundreds of rows
// costs far more than a keystroke may take.
export const OVERSCAN_ROWS = 6;

export interface RowWindow {
  start: number;
  end: number; // exclusive
}

// The rows to render for a scrolling area showing `view_height` pixels of body rows below the
// header from `scroll_top` on. Before anything was measured a first screenful is rendered.
export function row_window(
  count: number,
  scroll_top: number,
  view_height: number,
  row_height: number,
  overscan = OVERSCAN_ROWS,
): RowWindow {
  if (count <= 0) return { start: 0, end: 0 };
  if (!(row_height > 0) || !(view_height > 0)) return { start: 0, end: Math.min(count, 40) };
  const first = Math.floor(Math.max(0, scroll_top) / row_height);
  const start = Math.min(Math.max(0, first - overscan), Math.max(0, count - 1));
  const end = Math.min(count, first + Math.ceil(view_height / row_height) + 1 + overscan);
  return { start, end: Math.max(end, start + 1) };
}

// The scroll position that shows row `position` by the least amount, or null when it is shown.
// `view_height` excludes the sticky header, which covers the top of the area.
export function reveal_scroll(position: number, scroll_top: number, view_height: number, row_height: number): number | null {
  if (position < 0 || !(row_height > 0)) return null;
  const top = position * row_height;
  const bottom = top + row_height;
  if (top < scroll_top) return top;
  if (bottom > scroll_top + view_height) return Math.max(0, bottom - view_height);
  return null;
}
