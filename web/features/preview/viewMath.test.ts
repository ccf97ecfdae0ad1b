import { describe, expect, it } from "vitest";
import type { BoardOutlinePoint } from "@/features/board/model";
import { makeComponent, makePart } from "./testParts";
import { clampZoom, fitView, focusComponent, isShown, panBy, toBoard, toPixel, wheelZoom } from "./viewMath";

const pt = (x: number, y: number, angle?: number): BoardOutlinePoint => ({ x, y, id: 0, angle });

describe("clampZoom", () => {
  it.each([
    [0, 0.02],
    [0.01, 0.02],
    [1, 1],
    [200, 200],
    [250, 200],
    [Number.NaN, 0.02],
    [Infinity, 200],
  ])("%s → %s", (z, want) => expect(clampZoom(z)).toBe(want));
});

describe("fitView", () => {
  const size = { width: 1000, height: 500 };
  it.each([
    ["nothing: 0..100 on both axes", [], [], { cx: 50, cy: 50, zoom: 500 / 120 }],
    ["a vertical outline line: 5 mm margin", [[pt(10, 0), pt(10, 40)]], [], { cx: 10, cy: 20, zoom: 500 / 50 }],
    // A circle about (50, 50) through (80, 50) spans 20..80, not only the centre and rim point.
    ["a round board by its circle", [[pt(50, 50), pt(80, 50, 360)]], [], { cx: 50, cy: 50, zoom: 500 / 72 }],
    // Half-disc: the arc from (0,0) to (40,0) through (20,-20) reaches y −20.
    ["an arc by its extreme point", [[pt(0, 0), pt(40, 0, 180), pt(0, 0)]], [], { cx: 20, cy: -10, zoom: 500 / 30 }],
    [
      "component origins, shown or not",
      [],
      [makeComponent("A", { x: 0, y: 0 }), makeComponent("B", { x: 200, y: 100, visible: false })],
      { cx: 100, cy: 50, zoom: Math.min(1000 / 240, 500 / 140) },
    ],
  ])("fits %s", (_name, outline, components, want) => {
    const v = fitView(components, outline as BoardOutlinePoint[][], size);
    expect(v.cx).toBeCloseTo(want.cx, 6);
    expect(v.cy).toBeCloseTo(want.cy, 6);
    expect(v.zoom).toBeCloseTo(want.zoom, 6);
  });

  it("fits a zero-sized container at the smallest zoom", () => {
    expect(fitView([makeComponent("A", {})], [], { width: 0, height: 0 }).zoom).toBe(0.02);
  });
});

describe("focusComponent", () => {
  const size = { width: 800, height: 600 };
  it.each([
    [
      "a 4 × 2 footprint",
      makePart([
        [
          { x: 0, y: 0 },
          { x: 4, y: 0 },
          { x: 4, y: 2 },
        ],
      ]),
      45,
    ],
    ["no geometry (2 mm)", makePart(undefined), 90],
    [
      "a tiny part (limited to 100)",
      makePart([
        [
          { x: 0, y: 0 },
          { x: 0.1, y: 0.1 },
        ],
      ]),
      100,
    ],
    [
      "a large part (at least 5)",
      makePart([
        [
          { x: 0, y: 0 },
          { x: 100, y: 0 },
        ],
      ]),
      5,
    ],
  ])("zooms on %s", (_name, part, zoom) => {
    const v = focusComponent(makeComponent("U", { x: 3, y: 4, rotation: 90 }, part), size);
    expect(v).toEqual({ cx: 3, cy: 4, zoom });
  });
});

describe("wheel and pan", () => {
  const size = { width: 400, height: 200 };
  const view = { cx: 10, cy: 5, zoom: 2 };
  it.each([
    [100, 1 / 1.1],
    [-100, 1.1],
    [0, 1.1],
  ])("deltaY %s scales the zoom by %s and keeps the point under the pointer", (deltaY, factor) => {
    const before = toBoard(view, size, 300, 40);
    const next = wheelZoom(view, size, 300, 40, deltaY);
    expect(next.zoom).toBeCloseTo(2 * factor, 12);
    const after = toBoard(next, size, 300, 40);
    expect(after.x).toBeCloseTo(before.x, 9);
    expect(after.y).toBeCloseTo(before.y, 9);
  });

  it("never leaves the zoom range", () => {
    expect(wheelZoom({ cx: 0, cy: 0, zoom: 199 }, size, 0, 0, -1).zoom).toBe(200);
    expect(wheelZoom({ cx: 0, cy: 0, zoom: 0.021 }, size, 0, 0, 1).zoom).toBe(0.02);
  });

  it("moves the board with the pointer", () => {
    const p = toPixel(view, size, 12, 7);
    const next = panBy(view, 30, -10);
    const q = toPixel(next, size, 12, 7);
    expect([q.x - p.x, q.y - p.y]).toEqual([30, -10]);
  });
});

describe("isShown", () => {
  it.each([
    ["TOP", true, "all", true],
    ["top", true, "top", true],
    [" TOP", true, "top", false],
    [" TOP", true, "bottom", true],
    ["BOTTOM", true, "top", false],
    ["BOTTOM", false, "all", false],
  ] as const)("side %j visible %s under %s → %s", (side, visible, filter, want) => {
    expect(isShown({ side: side as "TOP", visible }, filter)).toBe(want);
  });
});
