// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { FRAME_EVERY_MS, workTurns } from "./turns";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("turns for long work", () => {
  it.each([
    ["a window that draws frames", true],
    ["a hidden window (no frame ever comes)", false],
  ])("%s: quick turns, then a frame's wait once the share is spent, and the work goes on", async (_label, draws) => {
    vi.useFakeTimers();
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => frames.push(cb));
    let clock = 0;
    const turn = workTurns(() => clock);
    // Within the share no frame is asked for.
    await turn();
    expect(frames).toHaveLength(0);
    clock += FRAME_EVERY_MS;
    let passed = false;
    const waiting = turn().then(() => (passed = true));
    expect(frames).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10);
    expect(passed).toBe(false);
    if (draws) frames[0](0);
    await vi.advanceTimersByTimeAsync(draws ? 1 : 100);
    await waiting;
    expect(passed).toBe(true);
    // The share starts again after the frame.
    await turn();
    expect(frames).toHaveLength(1);
  });
});
