import { describe, expect, it } from "vitest";
import { manual_timers } from "./fake_timers";
import { latest_throttle } from "./throttle";

function setup(period = 100) {
  const clock = manual_timers();
  const seen: Array<[number, number | null]> = [];
  const latest = latest_throttle<number | null>((v) => seen.push([clock.now(), v]), period, clock.timers);
  return { clock, seen, latest };
}

describe("latest_throttle", () => {
  it("passes the first value at once and then only the latest one per period", async () => {
    const { clock, seen, latest } = setup();
    for (let i = 1; i <= 5; i++) latest.push(i);
    expect(seen).toEqual([[0, 1]]);
    await clock.advance(50);
    latest.push(6);
    await clock.advance(50);
    expect(seen).toEqual([
      [0, 1],
      [100, 6],
    ]);
    latest.push(7);
    latest.push(8);
    await clock.advance(100);
    expect(seen).toEqual([
      [0, 1],
      [100, 6],
      [200, 8],
    ]);
  });

  it("lets a value through at once after a quiet period and leaves no timer behind", async () => {
    const { clock, seen, latest } = setup();
    latest.push(1);
    await clock.advance(300);
    expect(clock.pending()).toBe(0);
    latest.push(2);
    expect(seen).toEqual([
      [0, 1],
      [300, 2],
    ]);
  });

  it("applies `now` at once and never delivers the value it replaced", async () => {
    const { clock, seen, latest } = setup();
    latest.push(1);
    latest.push(2);
    latest.now(null);
    await clock.advance(500);
    expect(seen).toEqual([
      [0, 1],
      [0, null],
    ]);
    expect(clock.pending()).toBe(0);
    // A new stream after `now` starts at once again.
    latest.push(3);
    expect(seen.at(-1)).toEqual([500, 3]);
  });

  it("drops a waiting value on stop", async () => {
    const { clock, seen, latest } = setup();
    latest.push(1);
    latest.push(2);
    latest.stop();
    await clock.advance(500);
    expect(seen).toEqual([[0, 1]]);
    expect(clock.pending()).toBe(0);
  });
});
