import { describe, expect, it } from "vitest";
import {
  computeLoopBounds,
  computeOutlineBounds,
  findCircleLoop,
  hasBounds,
  isArcOnlyLoop,
  loopSegments,
  placeLoop,
  placePoint,
  placementMatrix2D,
  pointInPolygon,
  unplacePoint,
} from "./geometry";
import { PLACEMENT_TABLE } from "./placementTable";

// A 4 × 2 mm rectangle with its origin at the lower-left corner, placed at (10, 20).
const B = { x: 4, y: 0 };
const D = { x: 0, y: 2 };
const RECT = [
  { x: 0, y: 0 },
  { x: 4, y: 0 },
  { x: 4, y: 2 },
  { x: 0, y: 2 },
];

describe("placement", () => {
  it.each(PLACEMENT_TABLE)("%s at %s° puts B, D and the box where the table says", (side, rotation, b, d, box) => {
    const inst = { x: 10, y: 20, rotation, side };
    const pb = placePoint(inst, B.x, B.y);
    const pd = placePoint(inst, D.x, D.y);
    expect([pb.x, pb.y].map((v) => +v.toFixed(4))).toEqual(b);
    expect([pd.x, pd.y].map((v) => +v.toFixed(4))).toEqual(d);
    const placed = RECT.map((p) => placePoint(inst, p.x, p.y));
    const xs = placed.map((p) => p.x);
    const ys = placed.map((p) => p.y);
    expect([Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)].map((v) => +v.toFixed(4))).toEqual(box);

    // The matrix and the inverse agree with the point rule.
    const [ma, mb, mc, md, me, mf] = placementMatrix2D(inst);
    expect(ma * B.x + mc * B.y + me).toBeCloseTo(pb.x, 9);
    expect(mb * B.x + md * B.y + mf).toBeCloseTo(pb.y, 9);
    const back = unplacePoint(inst, pd.x, pd.y);
    expect(back.x).toBeCloseTo(D.x, 9);
    expect(back.y).toBeCloseTo(D.y, 9);
  });

  it.each([
    ["TOP", 12, 18],
    ["BOTTOM", 8, 18],
  ])("a +180° arc bulging down has its middle at the right place on %s", (side, mx, my) => {
    const inst = { x: 10, y: 20, rotation: 0, side };
    const loop = placeLoop(inst, [
      { x: 0, y: 0 },
      { x: 4, y: 0, angle: 180 },
    ]);
    const [arc] = loopSegments(loop);
    expect(arc.kind).toBe("arc");
    if (arc.kind !== "arc") return;
    const from = Math.atan2(arc.start.y - arc.cy, arc.start.x - arc.cx);
    const mid = from + ((arc.sweep / 2) * Math.PI) / 180;
    expect(arc.cx + arc.radius * Math.cos(mid)).toBeCloseTo(mx, 9);
    expect(arc.cy + arc.radius * Math.sin(mid)).toBeCloseTo(my, 9);
  });

  it("a side of ' TOP' with a leading blank is the bottom", () => {
    expect(placePoint({ x: 0, y: 0, rotation: 0, side: " TOP" }, 1, 0).x).toBe(-1);
    expect(placePoint({ x: 0, y: 0, rotation: 0, side: "top" }, 1, 0).x).toBe(1);
  });
});

describe("loops and bounds", () => {
  const circle = [
    { x: 5, y: 5 },
    { x: 8, y: 5, angle: 360 },
  ];
  const halfDisc = [
    { x: 0, y: 0 },
    { x: 4, y: 0, angle: 180 },
    { x: 0, y: 0 },
  ];

  it("finds a circle by its first full-circle point and only at index > 0", () => {
    expect(findCircleLoop(circle)).toMatchObject({ center: { x: 5, y: 5 }, radius: 3 });
    expect(
      findCircleLoop([
        { x: 1, y: 1, angle: 360 },
        { x: 2, y: 2 },
      ]),
    ).toBeNull();
    expect(isArcOnlyLoop(circle)).toBe(true);
    expect(isArcOnlyLoop(halfDisc)).toBe(false);
    expect(
      isArcOnlyLoop([
        { x: 0, y: 0 },
        { x: 2, y: 0, angle: 90 },
        { x: 0, y: 0, angle: 90 },
      ]),
    ).toBe(true);
  });

  it.each([
    ["a circle loop", [circle], [2, 8, 2, 8], [2, 8, 2, 8]],
    // The loose rule widens by the whole circle; the true rule stops at the bulge.
    ["a half disc", [halfDisc], [0, 4, -2, 2], [0, 4, -2, 0]],
    ["straight points", [RECT], [0, 4, 0, 2], [0, 4, 0, 2]],
  ])("%s: loose and true bounds", (_name, loops, loose, exact) => {
    const l = computeLoopBounds(loops);
    const t = computeOutlineBounds(loops);
    expect([l.minX, l.maxX, l.minY, l.maxY].map((v) => +v.toFixed(9))).toEqual(loose);
    expect([t.minX, t.maxX, t.minY, t.maxY].map((v) => +v.toFixed(9))).toEqual(exact);
  });

  it("nothing to add gives no bounds", () => {
    expect(hasBounds(computeLoopBounds([[], []]))).toBe(false);
    expect(computeLoopBounds([]).minX).toBe(Infinity);
  });

  it("tests points against a polygon", () => {
    expect(pointInPolygon(2, 1, RECT)).toBe(true);
    expect(pointInPolygon(5, 1, RECT)).toBe(false);
  });
});
