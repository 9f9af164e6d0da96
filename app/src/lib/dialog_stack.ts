// The open dialog frames. Frames share one stacking level, so the one later in the page lies
// on top; a window-level key handler of a dialog must act only while its frame is that one,
// or one Enter would confirm a dialog hidden under another.

export interface Frame {
  readonly id: number;
  is_top(): boolean;
  // Idempotent: a frame leaves the stack when its dialog goes away.
  close(): void;
}

export interface FrameStack<N> {
  open(node: N): Frame;
  top(): Frame | null;
  size(): number;
}

// `order` compares two frames' nodes: negative when `a` lies below `b`. By default the frame
// opened last is on top.
export function create_frame_stack<N>(order?: (a: N, b: N) => number): FrameStack<N> {
  const open_frames: { frame: Frame; node: N }[] = [];
  let next_id = 1;

  function top(): Frame | null {
    let best: { frame: Frame; node: N } | null = null;
    for (const entry of open_frames) {
      if (best === null || !order || order(best.node, entry.node) <= 0) best = entry;
    }
    return best ? best.frame : null;
  }

  return {
    open(node: N): Frame {
      const frame: Frame = {
        id: next_id++,
        is_top: () => top() === frame,
        close() {
          const at = open_frames.findIndex((entry) => entry.frame === frame);
          if (at >= 0) open_frames.splice(at, 1);
        },
      };
      open_frames.push({ frame, node });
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

// The page's one stack; every ModalDialog registers its backdrop here.
export const frame_stack: FrameStack<Element> = create_frame_stack<Element>(document_order);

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
