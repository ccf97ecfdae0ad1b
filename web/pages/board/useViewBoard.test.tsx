// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { createEmptyProject, type PcbProject } from "@/features/board/model";
import type { DerivedBoard } from "@/features/board/shownBoard";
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
    const { result, rerender } = renderHook(({ derived }) => useViewBoard(derived, LIMIT), {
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
    const { result } = renderHook(() => useViewBoard(derived, LIMIT));
    expect(result.current).toBe(derived);
  });

  it("drops a large board that is replaced before its hand-over", () => {
    const large = shownBoard(createEmptyProject(), 5);
    const { result, rerender } = renderHook(({ derived }) => useViewBoard(derived, LIMIT), {
      initialProps: { derived: large as DerivedBoard | null },
    });
    rerender({ derived: null });
    act(() => void vi.runAllTimers());
    expect(result.current).toBeNull();
    rerender({ derived: large });
    expect(result.current).toBeNull();
  });
});
