// Loop paths of the 2D view: a footprint's or outline's loops as path
// operations in both windings (built once per part), the linear maps from
// board and part coordinates to pixels, and the emission of operations into a
// canvas path. Small arcs become chords and corners closer than MIN_STEP_PX are
// passed over: the rasteriser's cost grows with the edges it is given
// (measured with bench/preview/bench.mjs).
//
// Footprints are not drawn one by one: every component's loops are mapped to
// pixels and appended to one path per fill colour, which is filled once.
// In WebKitGTK that is many times faster than a bitmap copy per component,
// and faster than a fill per component. All loops are appended with the same winding on screen,
// so the non-zero rule fills every loop by itself (inner loops of a footprint
// are filled, not cut out) and overlapping parts never cancel.

import {
  findCircleLoop,
  loopSegments,
  placementMatrix2D,
  type LoopPoint,
  type SegmentOptions,
} from "@/features/board/geometry";
import type { ResolvedComponent } from "@/features/board/model";
import type { Size2D, View2D } from "./viewMath";

/** What a path needs to receive; CanvasPath and Path2D both are one. */
export interface PathSink {
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  arc(x: number, y: number, radius: number, startAngle: number, endAngle: number, counterclockwise?: boolean): void;
  closePath(): void;
}

const OP_MOVE = 0;
const OP_LINE = 1;
const OP_ARC = 2;
const OP_CLOSE = 3;

/** Path operations of a set of loops in their own coordinates, in both windings. */
export interface LoopShape {
  /** Every loop counter-clockwise. */
  ccw: number[];
  /** Every loop clockwise. */
  cw: number[];
}

interface ArcStep {
  kind: "arc";
  cx: number;
  cy: number;
  r: number;
  a0: number;
  sweep: number;
}
interface LineStep {
  kind: "line";
  x: number;
  y: number;
}
type Step = ArcStep | LineStep;

function stepEnd(step: Step): { x: number; y: number } {
  if (step.kind === "line") return { x: step.x, y: step.y };
  const a = step.a0 + step.sweep;
  return { x: step.cx + step.r * Math.cos(a), y: step.cy + step.r * Math.sin(a) };
}

function stepsOfLoop(
  loop: readonly LoopPoint[],
  options: SegmentOptions,
): { start: { x: number; y: number }; steps: Step[] } | null {
  if (loop.length === 0) return null;
  const circle = findCircleLoop(loop);
  if (circle !== null) {
    const { center, start, radius } = circle;
    const a0 = Math.atan2(start.y - center.y, start.x - center.x);
    return {
      start: { x: start.x, y: start.y },
      steps: [{ kind: "arc", cx: center.x, cy: center.y, r: radius, a0, sweep: 2 * Math.PI }],
    };
  }
  const steps: Step[] = [];
  for (const segment of loopSegments(loop, options)) {
    if (segment.kind === "arc" && Number.isFinite(segment.radius) && segment.radius > 0) {
      const a0 = Math.atan2(segment.start.y - segment.cy, segment.start.x - segment.cx);
      steps.push({
        kind: "arc",
        cx: segment.cx,
        cy: segment.cy,
        r: segment.radius,
        a0,
        sweep: (segment.sweep * Math.PI) / 180,
      });
    } else {
      steps.push({ kind: "line", x: segment.end.x, y: segment.end.y });
    }
  }
  return { start: { x: loop[0].x, y: loop[0].y }, steps };
}

/** Twice the signed area of the loop, arcs sampled; positive when counter-clockwise. */
function signedArea(start: { x: number; y: number }, steps: readonly Step[]): number {
  const pts: { x: number; y: number }[] = [start];
  for (const step of steps) {
    if (step.kind === "arc") {
      for (let k = 0; k <= 8; k++) {
        const a = step.a0 + (step.sweep * k) / 8;
        pts.push({ x: step.cx + step.r * Math.cos(a), y: step.cy + step.r * Math.sin(a) });
      }
    } else pts.push({ x: step.x, y: step.y });
  }
  let sum = 0;
  for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) sum += pts[j].x * pts[i].y - pts[i].x * pts[j].y;
  return sum;
}

function writeForward(out: number[], start: { x: number; y: number }, steps: readonly Step[]): void {
  out.push(OP_MOVE, start.x, start.y);
  for (const step of steps) {
    if (step.kind === "line") out.push(OP_LINE, step.x, step.y);
    else out.push(OP_ARC, step.cx, step.cy, step.r, step.a0, step.sweep);
  }
  out.push(OP_CLOSE);
}

function writeReversed(out: number[], start: { x: number; y: number }, steps: readonly Step[]): void {
  const last = steps.length > 0 ? stepEnd(steps[steps.length - 1]) : start;
  out.push(OP_MOVE, last.x, last.y);
  for (let i = steps.length - 1; i >= 0; i--) {
    const step = steps[i];
    if (step.kind === "arc") {
      out.push(OP_ARC, step.cx, step.cy, step.r, step.a0 + step.sweep, -step.sweep);
    } else {
      const from = i > 0 ? stepEnd(steps[i - 1]) : start;
      out.push(OP_LINE, from.x, from.y);
    }
  }
  out.push(OP_CLOSE);
}

export function buildLoopShape(loops: readonly (readonly LoopPoint[])[], options: SegmentOptions = {}): LoopShape {
  const ccw: number[] = [];
  const cw: number[] = [];
  for (const loop of loops) {
    const parsed = stepsOfLoop(loop, options);
    if (parsed === null) continue;
    const positive = signedArea(parsed.start, parsed.steps) >= 0;
    if (positive) {
      writeForward(ccw, parsed.start, parsed.steps);
      writeReversed(cw, parsed.start, parsed.steps);
    } else {
      writeReversed(ccw, parsed.start, parsed.steps);
      writeForward(cw, parsed.start, parsed.steps);
    }
  }
  return { ccw, cw };
}

/**
 * A linear map from local coordinates to pixels: X = ox + a·u + c·v,
 * Y = oy + b·u + d·v.
 */
export interface PixelMap {
  a: number;
  b: number;
  c: number;
  d: number;
  ox: number;
  oy: number;
}

/** The board-to-pixel map of the view. */
export function boardPixelMap(view: View2D, size: Size2D): PixelMap {
  return {
    a: view.zoom,
    b: 0,
    c: 0,
    d: -view.zoom,
    ox: size.width / 2 - view.cx * view.zoom,
    oy: size.height / 2 + view.cy * view.zoom,
  };
}

/** The part-to-pixel map of a placed component: the view after the placement. */
export function componentPixelMap(instance: ResolvedComponent["instance"], view: View2D, size: Size2D): PixelMap {
  const [pa, pb, pc, pd, px, py] = placementMatrix2D(instance);
  const z = view.zoom;
  return {
    a: z * pa,
    b: -z * pb,
    c: z * pc,
    d: -z * pd,
    ox: size.width / 2 + (px - view.cx) * z,
    oy: size.height / 2 - (py - view.cy) * z,
  };
}

/**
 * Arcs of at least this radius (pixels) go to the canvas as arcs. Smaller
 * ones become chords that stray at most a quarter pixel from the arc: the
 * rasteriser's cost grows with the edges it is given, and a canvas arc of a
 * pixel or two is flattened into many more edges than can be seen.
 */
export const EXACT_ARC_PX = 8;
const MAX_ARC_DEVIATION_PX = 0.25;

export function emitSmallArc(sink: PathSink, x: number, y: number, radius: number, start: number, sweep: number): void {
  const ratio = 1 - MAX_ARC_DEVIATION_PX / Math.max(radius, MAX_ARC_DEVIATION_PX);
  const step = Math.min(2 * Math.acos(ratio), (2 * Math.PI) / 3);
  const count = Math.max(1, Math.ceil(Math.abs(sweep) / step));
  for (let k = 0; k <= count; k++) {
    const t = start + (sweep * k) / count;
    sink.lineTo(x + radius * Math.cos(t), y + radius * Math.sin(t));
  }
}

/**
 * A corner closer than this (pixels) to the last one drawn is passed over,
 * unless it ends its loop: a footprint of a hundred points a few pixels wide
 * costs the rasteriser many times what it shows.
 */
export const MIN_STEP_PX = 0.75;

/** Appends the operations mapped through `m`; the radius scales by `scale`. */
export function emitOps(sink: PathSink, ops: readonly number[], m: PixelMap, scale: number): void {
  const { a, b, c, d, ox, oy } = m;
  const mirrored = a * d - b * c < 0;
  const minStep2 = MIN_STEP_PX * MIN_STEP_PX;
  let lastX = Number.NaN;
  let lastY = Number.NaN;
  let i = 0;
  while (i < ops.length) {
    const op = ops[i];
    if (op === OP_MOVE || op === OP_LINE) {
      const u = ops[i + 1];
      const v = ops[i + 2];
      const x = ox + a * u + c * v;
      const y = oy + b * u + d * v;
      i += 3;
      if (op === OP_MOVE) sink.moveTo(x, y);
      else if (ops[i] === OP_LINE && (x - lastX) * (x - lastX) + (y - lastY) * (y - lastY) < minStep2) continue;
      else sink.lineTo(x, y);
      lastX = x;
      lastY = y;
    } else if (op === OP_ARC) {
      lastX = Number.NaN;
      const u = ops[i + 1];
      const v = ops[i + 2];
      const r = ops[i + 3];
      const a0 = ops[i + 4];
      const sweep = mirrored ? -ops[i + 5] : ops[i + 5];
      const cos0 = Math.cos(a0);
      const sin0 = Math.sin(a0);
      const start = Math.atan2(b * cos0 + d * sin0, a * cos0 + c * sin0);
      const x = ox + a * u + c * v;
      const y = oy + b * u + d * v;
      const radius = r * scale;
      if (radius >= EXACT_ARC_PX) sink.arc(x, y, radius, start, start + sweep, sweep < 0);
      else emitSmallArc(sink, x, y, radius, start, sweep);
      i += 6;
    } else {
      sink.closePath();
      i += 1;
    }
  }
}

/** Loops in the winding that comes out clockwise on screen under `m`. */
export function opsFor(shape: LoopShape, m: PixelMap): readonly number[] {
  return m.a * m.d - m.b * m.c < 0 ? shape.ccw : shape.cw;
}

/** The 2 mm square a part without geometry is drawn as; `halfPx` is half its side in pixels. */
export function emitSquare(sink: PathSink, m: PixelMap, halfPx: number, zoom: number): void {
  const h = halfPx / zoom;
  const corners = m.a * m.d - m.b * m.c < 0 ? [-h, -h, h, -h, h, h, -h, h] : [-h, h, h, h, h, -h, -h, -h];
  for (let k = 0; k < 8; k += 2) {
    const x = m.ox + m.a * corners[k] + m.c * corners[k + 1];
    const y = m.oy + m.b * corners[k] + m.d * corners[k + 1];
    if (k === 0) sink.moveTo(x, y);
    else sink.lineTo(x, y);
  }
  sink.closePath();
}

/** Half the side, in pixels, of the square of a part without geometry. */
export function squareHalfPx(zoom: number, selected: boolean): number {
  return (zoom < 0.1 && !selected ? Math.max(2 * zoom, 2) : 2 * zoom) / 2;
}
