import { describe, expect, it } from "vitest";
import {
  boardStatsFromLoops,
  computeIdfArcCenter,
  loopSegments,
  loopToPolyline,
  resolveSegment,
  segmentKind,
} from "./geometry";

describe("segmentKind", () => {
  it.each([
    [undefined, "line"],
    [0, "line"],
    [0.005, "line"],
    [-0.009, "line"],
    [0.01, "arc"],
    [90, "arc"],
    [-180, "arc"],
    [359.89, "arc"],
    [359.9, "circle"],
    [360, "circle"],
    [-359.95, "circle"],
    [Number.NaN, "line"],
  ])("angle %s is a %s", (angle, kind) => {
    expect(segmentKind(angle)).toBe(kind);
  });
});

describe("computeIdfArcCenter", () => {
  it.each([
    [180, 1, 0, 1],
    [90, 1, 1, Math.SQRT2],
    [-90, 1, -1, Math.SQRT2],
    [270, 1, -1, Math.SQRT2],
    [-270, 1, 1, Math.SQRT2],
  ])("(0,0)->(2,0) sweeping %s has centre (%s, %s)", (angle, cx, cy, radius) => {
    const c = computeIdfArcCenter(0, 0, 2, 0, angle);
    expect(c).not.toBeNull();
    expect(c!.cx).toBeCloseTo(cx, 9);
    expect(c!.cy).toBeCloseTo(cy, 9);
    expect(c!.radius).toBeCloseTo(radius, 9);
  });

  it.each([[360], [359.9], [-360], [0], [0.009]])("has no centre for a sweep of %s", (angle) => {
    expect(computeIdfArcCenter(0, 0, 2, 0, angle)).toBeNull();
  });

  it("has no centre when the chord is too short", () => {
    expect(computeIdfArcCenter(1, 1, 1.0005, 1, 90)).toBeNull();
  });
});

describe("loop segments", () => {
  it("reads a two-point loop with angle 360 as a circle around the first point", () => {
    const [seg] = loopSegments([
      { x: 5, y: 5, angle: 0 },
      { x: 7, y: 5, angle: 360 },
    ]);
    expect(seg).toMatchObject({ kind: "circle", cx: 5, cy: 5, radius: 2 });
  });

  it("prefers a stored centre over the computed one", () => {
    const seg = resolveSegment({ x: 0, y: 0 }, { x: 2, y: 0, angle: 90, arcCenterX: 1, arcCenterY: -1 });
    expect(seg).toMatchObject({ kind: "arc", cx: 1, cy: -1, sweep: 90 });
  });

  it("falls back to a straight segment when an arc has no centre", () => {
    expect(resolveSegment({ x: 0, y: 0 }, { x: 0, y: 0, angle: 45 }).kind).toBe("line");
  });

  it("approximates a half circle counter-clockwise for a positive sweep", () => {
    const pts = loopToPolyline(
      [
        { x: 0, y: 0 },
        { x: 2, y: 0, angle: 180 },
      ],
      10,
    );
    expect(pts).toHaveLength(19);
    expect(pts[pts.length - 1]).toEqual({ x: 2, y: 0 });
    // Travelling (0,0) -> (2,0) counter-clockwise around (1,0) passes below the chord.
    expect(pts[9].x).toBeCloseTo(1, 9);
    expect(pts[9].y).toBeCloseTo(-1, 9);
  });

  it("turns a circle loop into a closed ring without its centre", () => {
    const pts = loopToPolyline(
      [
        { x: 0, y: 0 },
        { x: 1, y: 0, angle: 360 },
      ],
      90,
    );
    expect(pts).toHaveLength(5);
    expect(pts[0]).toEqual({ x: 1, y: 0 });
    expect(pts[4]).toEqual({ x: 1, y: 0 });
    for (const p of pts) expect(Math.hypot(p.x, p.y)).toBeCloseTo(1, 9);
  });
});

describe("boardStatsFromLoops", () => {
  it("spans every point of every loop, and is zero without points", () => {
    expect(boardStatsFromLoops([], 1.6)).toEqual({ width: 0, height: 0, thickness: 1.6 });
    expect(
      boardStatsFromLoops(
        [
          [
            { x: -1, y: 2 },
            { x: 3, y: 2 },
          ],
          [{ x: 0, y: -4 }],
        ],
        0,
      ),
    ).toEqual({ width: 4, height: 6, thickness: 0 });
  });

  it.each([
    // The IDF round board: centre, then a rim point 25 mm away with a full turn.
    {
      name: "a 50 mm circle",
      loops: [
        [
          { x: 50, y: 50, angle: 0 },
          { x: 75, y: 50, angle: 360 },
        ],
      ],
      size: [50, 50],
    },
    {
      name: "a half disc of radius 10 (IDF: centre from the end points)",
      loops: [
        [
          { x: -10, y: 0 },
          { x: 10, y: 0 },
          { x: -10, y: 0, angle: 180 },
        ],
      ],
      size: [20, 10],
    },
    {
      name: "the same half disc as ODB++ writes it (stored centre)",
      loops: [
        [
          { x: -10, y: 0 },
          { x: 10, y: 0 },
          { x: -10, y: 0, angle: 180, arcCenterX: 0, arcCenterY: 0 },
        ],
      ],
      size: [20, 10],
    },
    {
      name: "a rounded corner stays inside its points",
      loops: [
        [
          { x: 0, y: 0 },
          { x: 10, y: 0 },
          { x: 12, y: 2, angle: 90 },
          { x: 12, y: 8 },
          { x: 0, y: 0 },
        ],
      ],
      size: [12, 8],
    },
  ])("takes $name at its true extent", ({ loops, size }) => {
    const stats = boardStatsFromLoops(loops, 1.6);
    expect([stats.width, stats.height]).toEqual([expect.closeTo(size[0], 9), expect.closeTo(size[1], 9)]);
    expect(stats.thickness).toBe(1.6);
  });
});
