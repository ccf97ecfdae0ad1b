// @vitest-environment jsdom
// The view's first fit must follow the view's real size and the board,
// whichever comes first and whatever renders come after.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ResolvedComponent } from "@/features/board/model";
import { useWorkspaceStore } from "@/features/board/store";
import { PcbPreview2D } from "./PcbPreview2D";
import { makeComponent } from "./testParts";
import { fitView, toBoard } from "./viewMath";

/** The container's laid-out size, and the resize observers waiting to hear of it. */
const layout = { width: 0, height: 0 };
const observers = new Set<() => void>();

beforeEach(() => {
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  const view = (el: HTMLElement) => el.getAttribute("data-testid") === "pcb-preview-2d";
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockImplementation(function (this: HTMLElement) {
    return view(this) ? layout.width : 0;
  });
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(function (this: HTMLElement) {
    return view(this) ? layout.height : 0;
  });
  vi.stubGlobal(
    "ResizeObserver",
    class {
      private readonly report: () => void;
      constructor(callback: () => void) {
        this.report = () => callback();
      }
      observe() {
        observers.add(this.report);
      }
      disconnect() {
        observers.delete(this.report);
      }
    },
  );
});
afterEach(() => {
  cleanup();
  observers.clear();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const board: ResolvedComponent[] = [makeComponent("U1", { x: 10, y: 5 }), makeComponent("U2", { x: 110, y: 75 })];
const outline = [
  [
    { x: 0, y: 0, id: 1 },
    { x: 120, y: 0, id: 1 },
    { x: 120, y: 80, id: 1 },
    { x: 0, y: 80, id: 1 },
  ],
];
const EMPTY: ResolvedComponent[] = [];

function viewOf(components: ResolvedComponent[], loops: typeof outline | []) {
  return (
    <PcbPreview2D
      resolvedComponents={components}
      boardOutline={loops}
      drillHoles={[]}
      selectedComponent={null}
      onComponentSelect={() => undefined}
    />
  );
}

type Step = { size: [number, number] } | { observe: true } | { board: boolean };

function play(steps: Step[]) {
  let shown: ReturnType<typeof render> | null = null;
  let hasBoard = false;
  const draw = () => viewOf(hasBoard ? board : EMPTY, hasBoard ? outline : []);
  for (const step of steps) {
    act(() => {
      if ("size" in step) [layout.width, layout.height] = step.size;
      else if ("observe" in step) for (const report of [...observers]) report();
      else {
        hasBoard = step.board;
        if (shown === null) shown = render(draw());
        else shown.rerender(draw());
      }
    });
  }
}

/** The board points under two pixels, read back through the cursor readout. */
function probe() {
  const canvas = screen.getByTestId("pcb-preview-2d").querySelector("canvas")!;
  const at = (x: number, y: number) => {
    fireEvent.mouseMove(canvas, { clientX: x, clientY: y });
    return useWorkspaceStore.getState().viewerCoords;
  };
  return [at(400, 300), at(100, 50)];
}

function fitted(width: number, height: number) {
  const view = fitView(board, outline, { width, height });
  return [toBoard(view, { width, height }, 400, 300), toBoard(view, { width, height }, 100, 50)];
}

describe("the 2D view's first fit", () => {
  it.each<[string, Step[]]>([
    ["size first, then the board", [{ size: [800, 600] }, { board: false }, { observe: true }, { board: true }]],
    [
      "the board first, then the size",
      [{ size: [0, 0] }, { board: true }, { observe: true }, { size: [800, 600] }, { observe: true }],
    ],
    // The import's last render both brings the board and removes the progress
    // bar; the resize observer reports the taller view only afterwards.
    [
      "the board and a taller view in one render, reported late",
      [
        { size: [800, 560] },
        { board: false },
        { observe: true },
        { size: [800, 600] },
        { board: true },
        { observe: true },
      ],
    ],
    [
      "a width before any height",
      [{ size: [800, 0] }, { board: true }, { observe: true }, { size: [800, 600] }, { observe: true }],
    ],
    [
      "renders that follow the fit",
      [{ size: [800, 600] }, { board: true }, { observe: true }, { board: true }, { board: true }, { observe: true }],
    ],
  ])("%s", (_name, steps) => {
    play(steps);
    const [centre, corner] = probe();
    const [wantCentre, wantCorner] = fitted(800, 600);
    expect(centre!.x).toBeCloseTo(wantCentre.x, 6);
    expect(centre!.y).toBeCloseTo(wantCentre.y, 6);
    expect(corner!.x).toBeCloseTo(wantCorner.x, 6);
    expect(corner!.y).toBeCloseTo(wantCorner.y, 6);
  });

  it("waits without a board, at centre (0, 0) and zoom 1", () => {
    play([{ size: [800, 600] }, { board: false }, { observe: true }]);
    const [centre, corner] = probe();
    expect(centre).toEqual({ x: 0, y: 0 });
    expect(corner).toEqual({ x: -300, y: 250 });
  });
});
