// Timers that run only when a test moves the clock, with the page's pending callbacks let
// run after each one.

import { flush } from "./fake_channel";
import type { Timers } from "./main_window";

interface Task {
  id: number;
  at: number;
  every: number | null;
  fn: () => void;
}

export function manual_timers() {
  let now = 0;
  let next_id = 1;
  const tasks = new Map<number, Task>();
  const add = (fn: () => void, ms: number, every: number | null) => {
    const id = next_id++;
    tasks.set(id, { id, at: now + ms, every, fn });
    return id;
  };
  const timers: Timers = {
    set_interval: (fn, ms) => add(fn, ms, ms),
    clear_interval: (handle) => void tasks.delete(handle as number),
    set_timeout: (fn, ms) => add(fn, ms, null),
    clear_timeout: (handle) => void tasks.delete(handle as number),
  };
  return {
    timers,
    pending: () => tasks.size,
    now: () => now,
    async advance(ms: number) {
      const end = now + ms;
      for (;;) {
        const due = [...tasks.values()].filter((t) => t.at <= end).sort((a, b) => a.at - b.at || a.id - b.id)[0];
        if (!due) break;
        now = due.at;
        if (due.every === null) tasks.delete(due.id);
        else due.at += due.every;
        due.fn();
        await flush();
      }
      now = end;
      await flush();
    },
  };
}
