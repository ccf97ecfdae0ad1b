// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { createEmptyProject, type PcbProject } from "@/features/board/model";
import type { DerivedBoard } from "@/features/board/shownBoard";
import { buildScene } from "@/features/preview/render2d";
import { makeComponent } from "@/features/preview/testParts";
import { useViewBoard } from "./useViewBoard";

function shownBoard(project: PcbProject, rowCount: number): DerivedBoard {
  const rows = Array.from({ length: rowCount }, (_, i) => ({ refDes: `U${i}`, partNumber: "P" }));
  return { project, rows, resolved: [], facts: { instanceCount: rowCount, mappedCount: 0, totalHeatW: 0 } };
}

const LIMIT = 3;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("the board the views get", () => {
  it("hands a large new board over a turn after the table, showing no board meanwhile, and its edits at once", () => {
    const first = createEmptyProject();
    const large = shownBoard(first, 5);
    const { result, rerender } = renderHook(({ derived }) => useViewBoard(derived, null, LIMIT), {
      initialProps: { derived: large as DerivedBoard | null },
    });
    expect(result.current).toBeNull();
    act(() => void vi.runAllTimers());
    expect(result.current).toBe(large);

    const edited = shownBoard({ ...first, metadata: { sourceFileName: "edited" } }, 5);
    rerender({ derived: edited });
    expect(result.current).toBe(edited);

    const next = shownBoard(createEmptyProject(), 6);
    rerender({ derived: next });
    expect(result.current).toBeNull();
    // The next board's edit before its hand-over: the views get the edit, and only then.
    const nextEdited = shownBoard({ ...next.project }, 6);
    rerender({ derived: nextEdited });
    expect(result.current).toBeNull();
    act(() => void vi.runAllTimers());
    expect(result.current).toBe(nextEdited);
  });

  it.each([
    ["a small board", () => shownBoard(createEmptyProject(), LIMIT)],
    ["no board", () => null],
  ])("hands %s over at once", (_name, make) => {
    const derived = make();
    const { result } = renderHook(() => useViewBoard(derived, null, LIMIT));
    expect(result.current).toBe(derived);
  });

  it("drops a large board that is replaced before its hand-over", () => {
    const large = shownBoard(createEmptyProject(), 5);
    const { result, rerender } = renderHook(({ derived }) => useViewBoard(derived, null, LIMIT), {
      initialProps: { derived: large as DerivedBoard | null },
    });
    rerender({ derived: null });
    act(() => void vi.runAllTimers());
    expect(result.current).toBeNull();
    rerender({ derived: large });
    expect(result.current).toBeNull();
  });

  it("hands a large board over only once the scene of the listed components is built, slice by slice, and the view finds that scene", () => {
    const components = Array.from({ length: 2500 }, (_, i) =>
      makeComponent(`U${i}`, { x: i, rotation: 90 * (i % 4), side: i % 3 === 0 ? "BOTTOM" : "TOP" }),
    );
    const large = shownBoard(createEmptyProject(), 5);
    // Every look at the clock finds a slice's time gone: one share of the scene per frame.
    let clock = 0;
    vi.spyOn(performance, "now").mockImplementation(() => (clock += 100));
    const { result } = renderHook(() => useViewBoard(large, components, LIMIT));
    let frames = 0;
    while (result.current === null && frames < 10) {
      // A frame, then the turn that follows it.
      act(() => void vi.advanceTimersToNextFrame());
      act(() => void vi.advanceTimersByTime(1));
      frames++;
    }
    expect(result.current).toBe(large);
    expect(frames).toBeGreaterThan(1);
    vi.restoreAllMocks();
    const scene = buildScene(components);
    expect(buildScene(components)).toBe(scene);
    // The sliced scene is the scene a whole build gives (a copy of the list is built anew).
    const whole = buildScene([...components]);
    expect(Array.from(scene.boxes)).toEqual(Array.from(whole.boxes));
    expect(Array.from(scene.turns)).toEqual(Array.from(whole.turns));
  });
});
