import { describe, expect, it } from "vitest";
import type { LoopPoint } from "./geometry";
import { buildBoardShapes, loopToShape, polygonArea, sampleLoop, type ShapeOutline } from "./geometry";

const rect = (x0: number, y0: number, x1: number, y1: number): LoopPoint[] => [
  { x: x0, y: y0 },
  { x: x1, y: y0 },
  { x: x1, y: y1 },
  { x: x0, y: y1 },
  { x: x0, y: y0 },
];
const circle = (cx: number, cy: number, r: number): LoopPoint[] => [
  { x: cx, y: cy },
  { x: cx + r, y: cy, angle: 360 },
];

describe("sampleLoop and polygonArea", () => {
  it.each([
    { what: "empty loop", loop: [], samples: 0, area: 0 },
    {
      what: "two-point circle: 48 samples",
      loop: circle(5, 5, 2),
      samples: 48,
      area: 24 * 2 * 2 * Math.sin((2 * Math.PI) / 48),
    },
    { what: "circle of radius 0", loop: circle(5, 5, 0), samples: 0, area: 0 },
    { what: "rectangle, closing point kept", loop: rect(0, 0, 4, 2), samples: 5, area: 8 },
    // A half circle of 180 degrees: max(4, 18) = 18 steps after the start.
    {
      what: "half disc",
      loop: [
        { x: -1, y: 0 },
        { x: 1, y: 0 },
        { x: -1, y: 0, angle: 180 },
      ],
      samples: 1 + 1 + 18,
      area: Math.PI / 2,
    },
    // A short arc still takes four steps.
    {
      what: "short arc",
      loop: [
        { x: 0, y: 0 },
        { x: 1, y: 0, angle: 5 },
      ],
      samples: 1 + 4,
      area: 0,
    },
    { what: "one point", loop: [{ x: 1, y: 1 }], samples: 1, area: 0 },
  ])("$what", ({ loop, samples, area }) => {
    const s = sampleLoop(loop);
    expect(s).toHaveLength(samples);
    expect(polygonArea(s)).toBeCloseTo(area, 1);
  });

  it("ignores a stored arc centre, taking it from the end points and sweep", () => {
    const loop = [
      { x: -1, y: 0 },
      { x: 1, y: 0 },
      { x: -1, y: 0, angle: 180, arcCenterX: 0, arcCenterY: 7 },
    ];
    expect(Math.max(...sampleLoop(loop).map((p) => p.y))).toBeCloseTo(1, 6);
  });

  it("takes the sampling steps as parameters", () => {
    expect(sampleLoop(circle(0, 0, 1), 12)).toHaveLength(12);
    expect(
      sampleLoop(
        [
          { x: -1, y: 0 },
          { x: 1, y: 0, angle: 180 },
        ],
        48,
        30,
      ),
    ).toHaveLength(1 + 6);
  });
});

function polygon(shape: ShapeOutline) {
  if (shape.kind !== "polygon") throw new Error("expected a polygon");
  return shape.points;
}

describe("loopToShape", () => {
  it("a full-circle loop is a circle about its centre", () => {
    expect(loopToShape(circle(3, 4, 2))).toEqual({ kind: "circle", cx: 3, cy: 4, radius: 2 });
  });

  it.each([
    { what: "closing point dropped", loop: rect(0, 0, 4, 2), count: 4 },
    {
      what: "points within 1e-6 mm dropped",
      loop: [
        { x: 0, y: 0 },
        { x: 1e-7, y: 0 },
        { x: 1, y: 0 },
        { x: 1, y: 1 },
      ],
      count: 3,
    },
    // 90 degrees: max(2, ⌈90 / 8⌉) = 12 points, the last one on the end point.
    {
      what: "quarter arc",
      loop: [
        { x: 0, y: 0 },
        { x: 1, y: 0 },
        { x: 0, y: 1, angle: 90 },
      ],
      count: 2 + 12,
    },
    {
      what: "arc too short for a centre is straight",
      loop: [
        { x: 0, y: 0 },
        { x: 0.0001, y: 0, angle: 90 },
        { x: 0, y: 1 },
      ],
      count: 3,
    },
  ])("$what", ({ loop, count }) => {
    expect(polygon(loopToShape(loop))).toHaveLength(count);
  });

  it("uses a stored centre, turning the short or long way by the sweep's sign", () => {
    const ccw = polygon(
      loopToShape([
        { x: 1, y: 0 },
        { x: 0, y: 1, angle: 90, arcCenterX: 0, arcCenterY: 0 },
      ]),
    );
    const cw = polygon(
      loopToShape([
        { x: 1, y: 0 },
        { x: 0, y: 1, angle: -270, arcCenterX: 0, arcCenterY: 0 },
      ]),
    );
    for (const p of [...ccw, ...cw]) expect(Math.hypot(p.x, p.y)).toBeCloseTo(1, 9);
    expect(Math.min(...ccw.map((p) => p.x))).toBeCloseTo(0, 9);
    expect(Math.min(...cw.map((p) => p.y))).toBeCloseTo(-1, 2); // the long way passes below
  });
});

describe("buildBoardShapes", () => {
  const summary = (shapes: ReturnType<typeof buildBoardShapes>) =>
    shapes.map((s) => ({ loop: s.loopIndex, holes: s.holes.map((h) => h.kind) }));

  it.each([
    {
      what: "inner loop cut out",
      loops: [rect(0, 0, 10, 10), rect(2, 2, 4, 4)],
      holes: [],
      expected: [{ loop: 0, holes: ["polygon"] }],
    },
    {
      what: "three nested loops: the innermost an island",
      loops: [rect(0, 0, 10, 10), rect(1, 1, 9, 9), rect(3, 3, 7, 7)],
      holes: [],
      expected: [
        { loop: 0, holes: ["polygon"] },
        { loop: 2, holes: [] },
      ],
    },
    {
      what: "cut-out given first",
      loops: [rect(2, 2, 4, 4), rect(0, 0, 10, 10)],
      holes: [],
      expected: [{ loop: 1, holes: ["polygon"] }],
    },
    {
      what: "equal areas are both solid",
      loops: [rect(0, 0, 4, 4), rect(0, 0, 4, 4)],
      holes: [],
      expected: [
        { loop: 0, holes: [] },
        { loop: 1, holes: [] },
      ],
    },
    {
      what: "two-point circle cut out of a square",
      loops: [rect(-5, -5, 5, 5), circle(0, 0, 2)],
      holes: [],
      expected: [{ loop: 0, holes: ["circle"] }],
    },
    {
      what: "drill hole inside an island goes to the island, one outside the board is not cut",
      loops: [rect(0, 0, 10, 10), rect(1, 1, 9, 9), rect(3, 3, 7, 7)],
      holes: [
        { x: 5, y: 5, dia: 1 },
        { x: 20, y: 20, dia: 1 },
        { x: 0.5, y: 0.5, dia: 0.2 },
      ],
      expected: [
        { loop: 0, holes: ["polygon", "circle"] },
        { loop: 2, holes: ["circle"] },
      ],
    },
    {
      what: "drill holes without a diameter are not cut",
      loops: [rect(0, 0, 10, 10)],
      holes: [{ x: 5, y: 5, dia: 0 }],
      expected: [{ loop: 0, holes: [] }],
    },
    {
      what: "degenerate loops take no part",
      loops: [
        [
          { x: 0, y: 0 },
          { x: 1, y: 1 },
        ],
        circle(0, 0, 0),
        rect(0, 0, 1, 1),
      ],
      holes: [],
      expected: [{ loop: 2, holes: [] }],
    },
  ])("$what", ({ loops, holes, expected }) => {
    expect(summary(buildBoardShapes(loops, holes))).toEqual(expected);
  });
});
