// The open dialog frames. Frames share one stacking level, so the one later in the page lies
// on top; a window-level key handler of a dialog must act only while its frame is that one,
// or one Enter would confirm a dialog hidden under another.

export interface Frame {
  readonly id: number;
  is_top(): boolean;
  // Idempotent: a frame leaves the stack when its dialog goes away. Answers where the keyboard
  // focus goes back to: what had it when this frame opened, if this frame was the top one.
  close(): unknown;
}

export interface FrameStack<N> {
  // `return_to`: what had the keyboard focus when the frame opened.
  open(node: N, return_to?: unknown): Frame;
  top(): Frame | null;
  size(): number;
}

export interface FrameStackOptions<N> {
  // Negative when `a` lies below `b`. By default the frame opened last is on top. Asked only
  // when a frame opens: a closing frame's node may already be out of the page, where it has no
  // place to compare.
  order?: (a: N, b: N) => number;
  // Whether `target` lies inside the frame of `node`.
  contains?: (node: N, target: unknown) => boolean;
  // After every opening and closing, with the node of the frame then on top.
  on_top?: (top: N | null) => void;
}

export function create_frame_stack<N>(options: FrameStackOptions<N> = {}): FrameStack<N> {
  const { order, contains, on_top } = options;
  // Bottom first: each frame takes its place as it opens.
  const open_frames: { frame: Frame; node: N; return_to: unknown }[] = [];
  let next_id = 1;

  const top_entry = () => open_frames[open_frames.length - 1] ?? null;
  const top = (): Frame | null => top_entry()?.frame ?? null;

  return {
    open(node: N, return_to: unknown = null): Frame {
      const frame: Frame = {
        id: next_id++,
        is_top: () => top() === frame,
        close() {
          const at = open_frames.findIndex((entry) => entry.frame === frame);
          if (at < 0) return null;
          const closing = open_frames[at];
          const was_top = top_entry() === closing;
          open_frames.splice(at, 1);
          // A frame that took the focus from this one gives it back to where this one took it.
          if (contains) {
            for (const entry of open_frames) {
              if (contains(closing.node, entry.return_to)) entry.return_to = closing.return_to;
            }
          }
          on_top?.(top_entry()?.node ?? null);
          return was_top ? closing.return_to : null;
        },
      };
      const above = order ? open_frames.findIndex((entry) => order(entry.node, node) > 0) : -1;
      open_frames.splice(above < 0 ? open_frames.length : above, 0, { frame, node, return_to });
      on_top?.(top_entry()?.node ?? null);
      return frame;
    },
    top,
    size: () => open_frames.length,
  };
}

interface DocumentNode {
  compareDocumentPosition(other: DocumentNode): number;
}

const FOLLOWING = 4; // Node.DOCUMENT_POSITION_FOLLOWING

export function document_order(a: DocumentNode, b: DocumentNode): number {
  if (a === b) return 0;
  return a.compareDocumentPosition(b) & FOLLOWING ? -1 : 1;
}


export interface KeyEventLike {
  key: string;
  defaultPrevented?: boolean;
}

export type KeyHandlers<E extends KeyEventLike> = Partial<Record<string, (event: E) => void>>;

// A window keydown listener for a dialog: it runs the handler named by the key only while
// `frame` (or, given a function, the frame it returns) is the topmost open frame. In a dialog:
//   <svelte:window onkeydown={topmost_keys(() => frame, { Enter: confirm })} />
//   <ModalDialog bind:frame ...>
export function topmost_keys<E extends KeyEventLike>(
  frame: Frame | null | undefined | (() => Frame | null | undefined),
  handlers: KeyHandlers<E>,
): (event: E) => void {
  return (event: E) => {
    const current = typeof frame === "function" ? frame() : frame;
    if (!current || !current.is_top()) return;
    const handler = handlers[event.key];
    if (handler) handler(event);
  };
}

// The part of an element tree that `make_rest_inert` walks.
export interface InertNode {
  inert: boolean;
  parentElement: InertNode | null;
  readonly children: ArrayLike<unknown>;
}

// Makes everything outside `keep` inert (not focusable, not clickable): every sibling of
// `keep` and of each of its ancestors. The returned function restores what was changed.
export function make_rest_inert(keep: InertNode): () => void {
  const changed: InertNode[] = [];
  for (let node = keep; node.parentElement; node = node.parentElement) {
    const siblings = node.parentElement.children;
    for (let i = 0; i < siblings.length; i++) {
      const sibling = siblings[i] as InertNode;
      if (sibling !== node && !sibling.inert) {
        sibling.inert = true;
        changed.push(sibling);
      }
    }
  }
  return () => {
    for (const node of changed) node.inert = false;
  };
}

// A click on the backdrop closes the dialog only when the press began there too: a press in
// the box that is released beside it (selecting typed text, say) must not lose the dialog.
export function backdrop_click_closes(
  press_target: unknown,
  click_target: unknown,
  backdrop: unknown,
): boolean {
  return click_target === backdrop && press_target === backdrop;
}

// Enter in a dialog lower in the stack would press the button that kept the focus there:
// only the topmost frame's controls answer it.
export function block_enter_below(
  event: { key: string; target: unknown; preventDefault(): void },
  frame: Frame | null,
  inside: (target: unknown) => boolean,
): void {
  if (event.key !== "Enter" || !frame || frame.is_top()) return;
  if (inside(event.target)) event.preventDefault();
}

// Whether Tab leaves a dialog's tab stops, so that the focus must wrap round to the other end.
// `groups` names the stops in document order (the radios of one group share a name: Tab treats
// them as one stop); the focus is on stop `at` when `on`, else between stops, `at` of them
// lying before it.
export function tab_leaves(groups: readonly unknown[], at: number, on: boolean, backwards: boolean): boolean {
  const own = on ? groups[at] : undefined;
  const others = (from: number, to: number) => groups.slice(from, to).some((group) => !on || group !== own);
  return backwards ? !others(0, at) : !others(on ? at + 1 : at, groups.length);
}

// ---- in the page

const TABBABLE = "a[href], area[href], button, input, select, textarea, summary, iframe, [tabindex], [contenteditable]";

function tab_stops(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (el) =>
      el.tabIndex >= 0 &&
      !el.matches(":disabled") &&
      el.closest("[inert]") === null &&
      el.getClientRects().length > 0 &&
      getComputedStyle(el).visibility === "visible",
  );
}

const radio_group = (el: HTMLElement): unknown =>
  el instanceof HTMLInputElement && el.type === "radio" && el.name !== "" ? `radio ${el.name}` : el;

// Where Tab takes the focus inside `box`: an element when it must wrap round (or come in from
// outside), the box itself when there is no stop, undefined when the browser's own move stays
// inside.
export function tab_target(box: HTMLElement, active: Element | null, backwards: boolean): HTMLElement | undefined {
  const stops = tab_stops(box);
  if (stops.length === 0) return box;
  const groups = stops.map(radio_group);
  const inside = active !== null && active !== box && box.contains(active);
  if (inside) {
    const found = stops.indexOf(active as HTMLElement);
    const at = found >= 0 ? found : stops.filter((el) => el.compareDocumentPosition(active) & FOLLOWING).length;
    if (!tab_leaves(groups, at, found >= 0, backwards)) return undefined;
  }
  // A radio group is entered at its checked radio.
  const end = backwards ? groups[groups.length - 1] : groups[0];
  const members = stops.filter((_, i) => groups[i] === end);
  const checked = members.find((el) => el instanceof HTMLInputElement && el.checked);
  return checked ?? (backwards ? members[members.length - 1] : members[0]);
}

// While a dialog is open, everything outside the topmost frame is inert: the page and the
// frames below alike.
let release_rest: (() => void) | null = null;

// The page's one stack; every ModalDialog registers its backdrop here.
export const frame_stack: FrameStack<HTMLElement> = create_frame_stack<HTMLElement>({
  order: document_order,
  contains: (node, target) => target instanceof Node && node.contains(target),
  on_top: (top) => {
    release_rest?.();
    release_rest = top === null ? null : make_rest_inert(top);
  },
});
