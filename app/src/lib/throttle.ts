// Hands on the latest of a fast stream of values at most once per period. A read reports every
// slot, and each change of the status line costs the window a whole frame; a person reads the
// count just as well a few times a second. The first value goes through at once, the last one
// always arrives, and `now` applies a value at once, dropping any that still waits.

export interface Clock {
  set_timeout(fn: () => void, ms: number): unknown;
  clear_timeout(handle: unknown): void;
}

export interface Latest<T> {
  push(value: T): void;
  now(value: T): void;
  stop(): void;
}

export function latest_throttle<T>(apply: (value: T) => void, period_ms: number, clock: Clock): Latest<T> {
  let waiting: { value: T } | null = null;
  let timer: unknown = null;

  const tick = () => {
    timer = null;
    if (waiting === null) return;
    const { value } = waiting;
    waiting = null;
    apply(value);
    timer = clock.set_timeout(tick, period_ms);
  };

  const cancel = () => {
    if (timer !== null) clock.clear_timeout(timer);
    timer = null;
    waiting = null;
  };

  return {
    push(value) {
      if (timer !== null) {
        waiting = { value };
        return;
      }
      apply(value);
      timer = clock.set_timeout(tick, period_ms);
    },
    now(value) {
      cancel();
      apply(value);
    },
    stop: cancel,
  };
}
