// An L-shaped footprint placed at quarter turns and 30 degrees on both
// sides: the drawing, the hit test and the screen box must all put it where
// the placement table says.
import { describe, expect, it } from "vitest";
import type { GeoPoint, PcbPart, ResolvedComponent } from "@/features/board/model";
import { PLACEMENT_TABLE } from "@/features/board/placementTable";
import { componentScreenBounds, hitTestComponent, viewProjector } from "./picking";
import { componentPixelMap, emitOps, opsFor, buildLoopShape, type PathSink } from "./render2d";
import { toPixel, type Size2D, type View2D } from "./viewMath";

// The 4 × 2 mm box with its origin at the lower-left corner A, minus the
// notch x 1..4, y 1..2, so that B = (4, 0) and D = (0, 2) are corners.
const L: GeoPoint[] = [
  { x: 0, y: 0 },
  { x: 4, y: 0 },
  { x: 4, y: 1 },
  { x: 1, y: 1 },
  { x: 1, y: 2 },
  { x: 0, y: 2 },
];

const part: PcbPart = {
  partNumber: "L",
  packageType: "L",
  geometry: [L],
  materialName: "",
  thermal: { tim: { enabled: false, thicknessMm: 1, materialName: "" }, via: { enabled: false, materialName: "" } },
};

function placed(side: "TOP" | "BOTTOM", rotation: number): ResolvedComponent {
  return {
    instance: { refDes: "U1", partId: "L", x: 10, y: 20, rotation, side, active: true, visible: true },
    part,
  };
}

const TABLE = PLACEMENT_TABLE;

const view: View2D = { cx: 10, cy: 20, zoom: 20 };
const size: Size2D = { width: 400, height: 300 };

class Recorder implements PathSink {
  points: [number, number][] = [];
  moveTo(x: number, y: number) {
    this.points.push([x, y]);
  }
  lineTo(x: number, y: number) {
    this.points.push([x, y]);
  }
  arc() {}
  closePath() {}
}

/** The board point of part point p, from the table's A, B and D alone (placement is affine). */
function fromTable(b: [number, number], d: [number, number], px: number, py: number): [number, number] {
  const [ax, ay] = [10, 20];
  return [ax + (px / 4) * (b[0] - ax) + (py / 2) * (d[0] - ax), ay + (px / 4) * (b[1] - ay) + (py / 2) * (d[1] - ay)];
}

describe.each(TABLE)("L footprint on %s at %s degrees", (side, m, b, d, box) => {
  const component = placed(side as "TOP" | "BOTTOM", m);

  it("is drawn with B and D at the table's pixels", () => {
    const map = componentPixelMap(component.instance, view, size);
    const sink = new Recorder();
    emitOps(sink, opsFor(buildLoopShape([L]), map), map, view.zoom);
    for (const corner of [b, d]) {
      const want = toPixel(view, size, corner[0], corner[1]);
      const near = sink.points.some(([x, y]) => Math.abs(x - want.x) < 0.01 && Math.abs(y - want.y) < 0.01);
      expect(near, `corner (${corner.join(", ")}) not drawn at (${want.x}, ${want.y})`).toBe(true);
    }
  });

  it("is hit inside the L and missed in its notch", () => {
    const inside = fromTable(b, d, 3.5, 0.5);
    const arm = fromTable(b, d, 0.5, 1.5);
    const notch = fromTable(b, d, 3, 1.5);
    expect(hitTestComponent(component, inside[0], inside[1], view.zoom)).toBe(true);
    expect(hitTestComponent(component, arm[0], arm[1], view.zoom)).toBe(true);
    expect(hitTestComponent(component, notch[0], notch[1], view.zoom)).toBe(false);
  });

  it("has the table's box on screen", () => {
    const got = componentScreenBounds(component, viewProjector(view, size));
    const lo = toPixel(view, size, box[0], box[3]);
    const hi = toPixel(view, size, box[1], box[2]);
    expect(got).not.toBeNull();
    expect(got!.left).toBeCloseTo(lo.x, 2);
    expect(got!.top).toBeCloseTo(lo.y, 2);
    expect(got!.right).toBeCloseTo(hi.x, 2);
    expect(got!.bottom).toBeCloseTo(hi.y, 2);
  });
});

describe("placement on screen", () => {
  it("turns a top part's local +x up the screen at 90 degrees and a bottom part's left at 0", () => {
    const top = componentPixelMap(placed("TOP", 90).instance, view, size);
    expect([top.a, top.b]).toEqual([0, -20]); // +x → up (y down on screen)
    const bottom = componentPixelMap(placed("BOTTOM", 0).instance, view, size);
    expect([bottom.a, bottom.b]).toEqual([-20, -0]);
  });

  it.each([
    ["TOP", 12, 18],
    ["BOTTOM", 8, 18],
  ])("draws the middle of a +180 sweep from (0,0) to (4,0) on %s at (%s, %s)", (side, mx, my) => {
    const arcLoop: GeoPoint[] = [
      { x: 0, y: 0 },
      { x: 4, y: 0, angle: 180, arcCenterX: 2, arcCenterY: 0 },
    ];
    const map = componentPixelMap(placed(side as "TOP" | "BOTTOM", 0).instance, view, size);
    const arcs: { x: number; y: number; r: number; a0: number; a1: number; ccw: boolean }[] = [];
    const sink: PathSink = {
      moveTo() {},
      lineTo() {},
      closePath() {},
      arc: (x, y, r, a0, a1, ccw) => void arcs.push({ x, y, r, a0, a1, ccw: ccw === true }),
    };
    emitOps(sink, buildLoopShape([arcLoop]).ccw, map, view.zoom);
    expect(arcs).toHaveLength(1);
    const [arc] = arcs;
    // The canvas runs from a0 to a1 clockwise on screen unless ccw is set.
    let span = arc.a1 - arc.a0;
    if (arc.ccw && span > 0) span -= 2 * Math.PI;
    if (!arc.ccw && span < 0) span += 2 * Math.PI;
    const mid = arc.a0 + span / 2;
    const want = toPixel(view, size, mx, my);
    expect(arc.x + arc.r * Math.cos(mid)).toBeCloseTo(want.x, 6);
    expect(arc.y + arc.r * Math.sin(mid)).toBeCloseTo(want.y, 6);
  });
});
