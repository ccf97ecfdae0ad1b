import { describe, expect, it } from "vitest";
import type { ResolvedComponent } from "@/features/board/model";
import {
  buildLoopShape,
  LAYER_HOLES_PER_STEP,
  MIN_STEP_PX,
  buildScene,
  componentPixelMap,
  drawFrame,
  emitHoles,
  emitOps,
  opsFor,
  shownFlags,
  squareHalfPx,
  visibleIndices,
  type FrameInput,
  type PathSink,
} from "./render2d";
import { loopSegments } from "@/features/board/geometry";
import { componentBoardBox } from "./picking";
import { SELECTED_FILL, TOP_FILL } from "./power";
import { frameInputOf, makeComponent, makePart, rect } from "./testParts";
import { isShown } from "./viewMath";

/** Collects the polygons a path receives (arcs sampled), to check their winding. */
class PolygonSink implements PathSink {
  polygons: [number, number][][] = [];
  moveTo(x: number, y: number) {
    this.polygons.push([[x, y]]);
  }
  lineTo(x: number, y: number) {
    this.polygons[this.polygons.length - 1].push([x, y]);
  }
  arc(x: number, y: number, r: number, a0: number, a1: number, ccw?: boolean) {
    let span = a1 - a0;
    if (ccw === true && span > 0) span -= 2 * Math.PI;
    if (ccw !== true && span < 0) span += 2 * Math.PI;
    for (let k = 0; k <= 16; k++) {
      const a = a0 + (span * k) / 16;
      this.polygons[this.polygons.length - 1].push([x + r * Math.cos(a), y + r * Math.sin(a)]);
    }
  }
  closePath() {}
}

function area(poly: [number, number][]): number {
  let sum = 0;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++)
    sum += poly[j][0] * poly[i][1] - poly[i][0] * poly[j][1];
  return sum / 2;
}

const view = { cx: 0, cy: 0, zoom: 10 };
const size = { width: 200, height: 100 };

describe("winding", () => {
  // An outer loop counter-clockwise and an inner one clockwise, an arc and a circle.
  const loops = [
    rect(-3, -3, 3, 3),
    [...rect(-1, -1, 1, 1)].reverse(),
    [
      { x: 4, y: 0 },
      { x: 6, y: 0, angle: -180 },
      { x: 4, y: 0 },
    ],
    [
      { x: 0, y: 5 },
      { x: 1, y: 5, angle: -360 },
    ],
  ];
  it.each([
    ["TOP", 0],
    ["TOP", 30],
    ["BOTTOM", 0],
    ["BOTTOM", 210],
  ] as const)("every loop comes out with one winding on screen (%s, %s°)", (side, rotation) => {
    const component = makeComponent("U", { side, rotation }, makePart(loops));
    const m = componentPixelMap(component.instance, view, size);
    const sink = new PolygonSink();
    emitOps(sink, opsFor(buildLoopShape(loops), m), m, view.zoom);
    expect(sink.polygons).toHaveLength(4);
    for (const poly of sink.polygons) expect(area(poly)).toBeLessThan(0);
  });
});

describe("the scene's placed boxes", () => {
  // Worked out once per part, side and rotation: every component must still get its own.
  const square = makePart([rect(-1, -1, 1, 1)]);
  const offset = makePart([rect(0, -1, 4, 1)]);
  const board = [
    makeComponent("A", { x: 3, y: 4 }, offset),
    makeComponent("B", { x: -3, y: 4 }, offset),
    makeComponent("C", { x: 3, y: 4, rotation: 90 }, offset),
    makeComponent("D", { x: 3, y: 4, side: "BOTTOM" }, offset),
    makeComponent("E", { x: 3, y: 4, side: "BOTTOM", rotation: 30 }, offset),
    makeComponent("F", { x: 3, y: 4, rotation: -0 }, offset),
    makeComponent("G", { x: 3, y: 4 }, square),
    makeComponent("H", { x: 1, y: 2 }, makePart(undefined)),
    makeComponent("I", { x: 1, y: 2 }, makePart([[]])),
    makeComponent("J", { x: 5, y: 6, rotation: 90 }, makePart([rect(0, -1, 4, 1)])),
  ];
  it.each(board.map((c, i) => [c.instance.refDes, i] as const))("%s: the box its own placement gives", (_name, i) => {
    const { boxes } = buildScene(board);
    const box = componentBoardBox(board[i]);
    const { x, y } = board[i].instance;
    expect([...boxes.slice(i * 4, i * 4 + 4)]).toEqual(
      box === null ? [x, x, y, y] : [box.minX, box.maxX, box.minY, box.maxY],
    );
  });
});

describe("culling", () => {
  // A 58 mm header whose origin sits at one end, as such parts come from ECAD.
  const header = makePart([rect(0, -1, 58, 1)]);
  it.each([
    ["a long part whose far end reaches into view", { x: -60, y: 0 }, header, true],
    ["a long part turned away from view", { x: -60, y: 0, rotation: 180 }, header, false],
    // The view spans x −10..10; grown by 10 mm it ends at −20.
    ["a box 0.5 mm beyond the grown view", { x: -20 - 0.5 - 1, y: 0 }, makePart([rect(-1, -1, 1, 1)]), false],
    ["a box reaching 0.5 mm into the grown view", { x: -20 + 0.5 - 1, y: 0 }, makePart([rect(-1, -1, 1, 1)]), true],
  ])("%s", (_name, at, part, drawn) => {
    const components = [makeComponent("J1", at, part)];
    const scene = buildScene(components);
    const { shown } = shownFlags(components, (c) => isShown(c.instance, "all"));
    expect(visibleIndices({ view, size, scene, shown })).toEqual(drawn ? [0] : []);
  });
});

describe("square of a part without geometry", () => {
  it.each([
    [10, false, 10],
    [0.05, false, 1],
    [0.05, true, 0.05],
    [0.2, false, 0.2],
  ])("at zoom %s (selected %s) has a half side of %s px", (zoom, selected, half) => {
    expect(squareHalfPx(zoom, selected)).toBeCloseTo(half, 12);
  });
});

/** A 2D context that records what is filled, stroked and written. */
function fakeContext() {
  const log: string[] = [];
  const ctx = {
    fillStyle: "",
    strokeStyle: "",
    lineWidth: 1,
    font: "",
    textAlign: "",
    textBaseline: "",
    setTransform() {},
    clearRect() {},
    beginPath() {},
    moveTo() {},
    lineTo() {},
    arc() {},
    closePath() {},
    stroke(path?: unknown) {
      log.push(`stroke ${path === undefined ? "ctx" : "path"} ${ctx.strokeStyle}`);
    },
    fill(path?: unknown) {
      log.push(`fill ${path === undefined ? "ctx" : "path"} ${ctx.fillStyle}`);
    },
    fillText(text: string) {
      log.push(`text ${text} ${ctx.fillStyle}`);
    },
  };
  return { ctx: ctx as unknown as CanvasRenderingContext2D, log };
}

function frame(components: ResolvedComponent[], zoom: number, selected: string[] = []): FrameInput {
  return frameInputOf(
    components,
    size,
    zoom,
    components.map(() => TOP_FILL),
    selected,
  );
}

describe("drawFrame", () => {
  it("fills each colour once and the selection last, stroked", () => {
    const parts = [makeComponent("A", {}), makeComponent("B", { x: 1 }), makeComponent("C", { x: 2 })];
    const { ctx, log } = fakeContext();
    drawFrame(ctx, frame(parts, 4, ["B"]));
    expect(log).toEqual(["stroke ctx #f3f4f6", `fill ctx ${TOP_FILL}`, `fill ctx ${SELECTED_FILL}`, "stroke ctx #000"]);
  });

  const many = (n: number) => Array.from({ length: n }, (_, i) => makeComponent(`U${i}`, { x: (i % 10) * 0.1, y: 0 }));
  it.each([
    ["no labels at zoom 5", 5, 3, [], 0],
    ["all labels just above 5", 5.01, 3, [], 3],
    ["all labels with 1200 shown", 6, 1200, [], 1200],
    ["only the selected with 1201 shown", 6, 1201, ["U7"], 1],
  ])("%s", (_name, zoom, n, selected, labels) => {
    const { ctx, log } = fakeContext();
    drawFrame(ctx, frame(many(n), zoom, selected));
    expect(log.filter((l) => l.startsWith("text "))).toHaveLength(labels);
    if (selected.length > 0) expect(log).toContain("text U7 #111827");
  });
});

describe("small arcs", () => {
  it.each([0.5, 1.5, 3, 7.9])("a circle of %s px radius is drawn as a polygon within a quarter pixel", (radiusPx) => {
    const loops = [
      [
        { x: 0, y: 0 },
        { x: 1, y: 0, angle: 360 },
      ],
    ];
    const component = makeComponent("U", {}, makePart(loops));
    const zoomed = { cx: 0, cy: 0, zoom: radiusPx };
    const m = componentPixelMap(component.instance, zoomed, size);
    const sink = new PolygonSink();
    emitOps(sink, opsFor(buildLoopShape(loops), m), m, radiusPx);
    const [poly] = sink.polygons;
    expect(poly.length).toBeGreaterThanOrEqual(4);
    for (let k = 1; k < poly.length; k++) {
      const mx = (poly[k][0] + poly[k - 1][0]) / 2 - m.ox;
      const my = (poly[k][1] + poly[k - 1][1]) / 2 - m.oy;
      expect(radiusPx - Math.hypot(mx, my)).toBeLessThanOrEqual(0.25 + 1e-9);
    }
  });
});

describe("outline arcs", () => {
  it.each([
    // A stored centre that does not fit the sweep: the outline keeps the centre, takes R from chord and sweep.
    [
      "a stored centre",
      { x: 4, y: 0, angle: 90, arcCenterX: 2, arcCenterY: 5 },
      { kind: "arc", cx: 2, cy: 5, radius: 2 * Math.SQRT2 },
    ],
    ["no stored centre", { x: 4, y: 0, angle: 180 }, { kind: "arc", cx: 2, cy: 0, radius: 2 }],
    ["a chord under 0.001 mm", { x: 0.0005, y: 0, angle: 90, arcCenterX: 0, arcCenterY: 1 }, { kind: "line" }],
  ])("with %s", (_name, end, want) => {
    const [seg] = loopSegments([{ x: 0, y: 0 }, end], { chordRadius: true });
    expect(seg).toMatchObject(want);
    if ("radius" in want) expect((seg as { radius: number }).radius).toBeCloseTo(want.radius, 9);
  });
});

describe("tiny parts", () => {
  it("are drawn as their box, with the winding of every other loop", () => {
    const rects: number[][] = [];
    const sink = new PolygonSink();
    const { ctx } = fakeContext();
    Object.assign(ctx, {
      rect: (x: number, y: number, w: number, h: number) => rects.push([x, y, w, h]),
      moveTo: sink.moveTo.bind(sink),
      lineTo: sink.lineTo.bind(sink),
      arc: sink.arc.bind(sink),
    });
    // At zoom 0.5 a 2 × 2 mm part is 1 px across; at zoom 10, 20 px.
    const parts = [makeComponent("A", { x: 4, y: 2 })];
    drawFrame(ctx, frame(parts, 0.5));
    expect(rects).toHaveLength(1);
    const [x, y, w, h] = rects[0];
    expect([x, y, w, h]).toEqual([100 + 5 * 0.5, 50 - 3 * 0.5, -1, 1]);
    // Right to left along the top: the same sign of area as the loops.
    expect(
      area([
        [x, y],
        [x + w, y],
        [x + w, y + h],
        [x, y + h],
      ]),
    ).toBeLessThan(0);
    drawFrame(ctx, frame(parts, 10));
    expect(rects).toHaveLength(1);
    expect(area(sink.polygons[sink.polygons.length - 1])).toBeLessThan(0);
  });
});

describe("drilled holes", () => {
  const board = { a: 1, b: 0, c: 0, d: -1, ox: 100, oy: 50 };
  it.each([
    // Radius in pixels at zoom 1 is dia / 2.
    { what: "a wide hole is one arc", dia: 20, arcs: 1, chords: false, dots: 0 },
    { what: "a hole of a few pixels is chords", dia: 6, arcs: 0, chords: true, dots: 0 },
    { what: "a via of a pixel is a dot the size of its stroked circle", dia: 1, arcs: 0, chords: false, dots: 1 },
    { what: "a hole outside the canvas is left out", dia: 1, at: 500, arcs: 0, chords: false, dots: 0 },
  ])("$what", ({ dia, at, arcs, chords, dots }) => {
    const calls = { arcs: 0, lines: 0, dots: [] as number[][] };
    const path: PathSink = {
      moveTo() {},
      lineTo: () => calls.lines++,
      arc: () => calls.arcs++,
      closePath() {},
    };
    emitHoles(path, { rect: (...r) => calls.dots.push(r) }, [{ x: at ?? 0, y: 0, dia }], 0, 1, board, 1, size);
    expect(calls.arcs).toBe(arcs);
    expect(calls.lines > 0).toBe(chords);
    expect(calls.dots).toHaveLength(dots);
    if (dots > 0) expect(calls.dots[0]).toEqual([100 - dia / 2 - 0.5, 50 - dia / 2 - 0.5, dia + 1, dia + 1]);
  });

  it("100,000 holes at scale are a few fills, not one arc each", () => {
    const holes = Array.from({ length: 100_000 }, (_, i) => ({
      x: (i % 400) * 0.5 - 100,
      y: Math.floor(i / 400) * 0.4 - 50,
      dia: 0.3 + (i % 5) * 0.1,
    }));
    const { ctx, log } = fakeContext();
    let arcs = 0;
    Object.assign(ctx, { arc: () => arcs++, rect() {} });
    drawFrame(ctx, { ...frame([], 1), holes });
    expect(arcs).toBe(0);
    expect(log.filter((l) => l.startsWith("fill")).length).toBeLessThanOrEqual(
      2 * Math.ceil(holes.length / LAYER_HOLES_PER_STEP),
    );
  });
});

describe("dense footprints", () => {
  // A round part written as 100 corners, as libraries often do.
  const ring = Array.from({ length: 100 }, (_, k) => ({
    x: Math.cos((2 * Math.PI * k) / 100),
    y: Math.sin((2 * Math.PI * k) / 100),
  }));
  it.each([
    { zoom: 4, what: "4 px across a corner step of 0.25 px: thinned out" },
    { zoom: 100, what: "at 100 px/mm: every corner" },
  ])("$what", ({ zoom }) => {
    const component = makeComponent("U", {}, makePart([ring]));
    const m = componentPixelMap(component.instance, { cx: 0, cy: 0, zoom }, size);
    const sink = new PolygonSink();
    emitOps(sink, opsFor(buildLoopShape([ring]), m), m, zoom);
    const [poly] = sink.polygons;
    const step = (2 * Math.PI * zoom) / 100;
    if (step >= MIN_STEP_PX) expect(poly).toHaveLength(100);
    else expect(poly.length).toBeLessThanOrEqual(Math.ceil((2 * Math.PI * zoom) / MIN_STEP_PX) + 2);
    // Every corner lies within a pixel of the drawn outline: the shape is kept.
    for (const p of ring) {
      const x = m.ox + m.a * p.x + m.c * p.y;
      const y = m.oy + m.b * p.x + m.d * p.y;
      const near = poly.some((q, k) => {
        const r = poly[(k + 1) % poly.length];
        const len2 = (r[0] - q[0]) ** 2 + (r[1] - q[1]) ** 2;
        const t =
          len2 === 0 ? 0 : Math.max(0, Math.min(1, ((x - q[0]) * (r[0] - q[0]) + (y - q[1]) * (r[1] - q[1])) / len2));
        return Math.hypot(x - (q[0] + t * (r[0] - q[0])), y - (q[1] + t * (r[1] - q[1]))) <= MIN_STEP_PX;
      });
      expect(near).toBe(true);
    }
  });
});
