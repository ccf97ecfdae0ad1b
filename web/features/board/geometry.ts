// Loop geometry shared by the readers, the 2D and 3D views and the exporters.
// A loop is an ordered list of points; every point after the first ends a
// segment, and the `angle` of that end point says what kind of segment it is.

import type { BoardStats, GeoPoint } from "./model";

/** Sweeps below this magnitude (degrees) are straight segments. */
export const MIN_ARC_ANGLE = 0.01;
/** Sweeps of at least this magnitude (degrees) are full circles. */
export const FULL_CIRCLE_ANGLE = 359.9;
/** Chords shorter than this cannot place an arc centre. */
const MIN_CHORD = 0.001;
const ARC_SCALE_ABOVE = 1e150;

/** The fields every loop point carries, board or part. */
export type LoopPoint = Pick<GeoPoint, "x" | "y" | "angle" | "arcCenterX" | "arcCenterY">;

export type SegmentKind = "line" | "arc" | "circle";

export function segmentKind(angle: number | undefined): SegmentKind {
  const magnitude = Math.abs(angle ?? 0);
  if (!(magnitude >= MIN_ARC_ANGLE)) return "line"; // NaN reads as straight too
  if (magnitude >= FULL_CIRCLE_ANGLE) return "circle";
  return "arc";
}

export interface ArcCenter {
  cx: number;
  cy: number;
  radius: number;
}

/**
 * Centre of the arc from (x1, y1) to (x2, y2) sweeping `angle` degrees,
 * counter-clockwise when positive. Null for straight segments, full circles
 * and chords too short to place a centre.
 */
export function computeIdfArcCenter(x1: number, y1: number, x2: number, y2: number, angle: number): ArcCenter | null {
  const magnitude = Math.abs(angle);
  if (!(magnitude >= MIN_ARC_ANGLE) || magnitude >= FULL_CIRCLE_ANGLE) return null;
  // Squares of coordinates beyond about 1e154 overflow: such arcs are computed
  // on coordinates scaled by a power of two (exact) and scaled back.
  const size = Math.max(Math.abs(x1), Math.abs(y1), Math.abs(x2), Math.abs(y2));
  const scale = size > ARC_SCALE_ABOVE ? 2 ** Math.min(1023, Math.ceil(Math.log2(size))) : 1;
  const dx = x2 / scale - x1 / scale;
  const dy = y2 / scale - y1 / scale;
  const chord = Math.hypot(dx, dy);
  if (!(chord * scale >= MIN_CHORD)) return null;
  const radius = Math.abs(chord / (2 * Math.sin((angle * Math.PI) / 360)));
  const h = Math.sqrt(Math.max(0, radius * radius - (chord / 2) * (chord / 2)));
  // Up to a half turn the centre lies left of the travel direction for a
  // counter-clockwise sweep; beyond it the centre crosses to the other side.
  let side = angle > 0 ? 1 : -1;
  if (magnitude > 180) side = -side;
  const cx = (x1 / scale + x2 / scale) / 2 + side * h * (-dy / chord);
  const cy = (y1 / scale + y2 / scale) / 2 + side * h * (dx / chord);
  const centre = { cx: cx * scale, cy: cy * scale, radius: radius * scale };
  // A centre beyond the largest number cannot be placed.
  return Number.isFinite(centre.cx) && Number.isFinite(centre.cy) && Number.isFinite(centre.radius) ? centre : null;
}

export interface LineSegment {
  kind: "line";
  start: LoopPoint;
  end: LoopPoint;
}

export interface ArcSegment {
  kind: "arc";
  start: LoopPoint;
  end: LoopPoint;
  /** Degrees, counter-clockwise when positive. */
  sweep: number;
  cx: number;
  cy: number;
  radius: number;
}

export interface CircleSegment {
  kind: "circle";
  /** The previous point is the centre; the end point lies on the circle. */
  start: LoopPoint;
  end: LoopPoint;
  cx: number;
  cy: number;
  radius: number;
}

export type LoopSegment = LineSegment | ArcSegment | CircleSegment;

/**
 * Resolves the segment from `start` to `end`. An arc whose centre is neither
 * stored nor computable (end points too close) is treated as straight.
 */
export interface SegmentOptions {
  /**
   * Board outlines take an arc's radius from its chord and sweep even when a
   * centre is stored, and draw a chord under 0.001 mm straight.
   */
  chordRadius?: boolean;
}

export function resolveSegment(start: LoopPoint, end: LoopPoint, options: SegmentOptions = {}): LoopSegment {
  const angle = end.angle ?? 0;
  const kind = segmentKind(angle);
  if (kind === "circle") {
    return {
      kind,
      start,
      end,
      cx: start.x,
      cy: start.y,
      radius: Math.hypot(end.x - start.x, end.y - start.y),
    };
  }
  if (kind === "arc") {
    if (options.chordRadius === true && end.arcCenterX !== undefined && end.arcCenterY !== undefined) {
      const fromChord = computeIdfArcCenter(start.x, start.y, end.x, end.y, angle);
      if (fromChord === null) return { kind: "line", start, end };
      return { kind, start, end, sweep: angle, cx: end.arcCenterX, cy: end.arcCenterY, radius: fromChord.radius };
    }
    if (end.arcCenterX !== undefined && end.arcCenterY !== undefined) {
      const cx = end.arcCenterX;
      const cy = end.arcCenterY;
      return { kind, start, end, sweep: angle, cx, cy, radius: Math.hypot(start.x - cx, start.y - cy) };
    }
    const centre = computeIdfArcCenter(start.x, start.y, end.x, end.y, angle);
    if (centre !== null) return { kind, start, end, sweep: angle, ...centre };
  }
  return { kind: "line", start, end };
}

/** The segments of a loop, in order; a loop of fewer than two points has none. */
export function loopSegments(loop: readonly LoopPoint[], options: SegmentOptions = {}): LoopSegment[] {
  const segments: LoopSegment[] = [];
  for (let i = 1; i < loop.length; i++) segments.push(resolveSegment(loop[i - 1], loop[i], options));
  return segments;
}

export interface PlainPoint {
  x: number;
  y: number;
}

/**
 * The loop as a polyline, arcs and circles approximated by steps of at most
 * `maxStepDeg` degrees. A circle segment replaces its centre point by the
 * circle, so a two-point circle loop becomes a closed ring.
 */
export function loopToPolyline(loop: readonly LoopPoint[], maxStepDeg = 10): PlainPoint[] {
  if (loop.length === 0) return [];
  const out: PlainPoint[] = [{ x: loop[0].x, y: loop[0].y }];
  const step = maxStepDeg > 0 ? maxStepDeg : 10;
  for (const segment of loopSegments(loop)) {
    if (segment.kind === "line") {
      out.push({ x: segment.end.x, y: segment.end.y });
      continue;
    }
    const { cx, cy, radius, end } = segment;
    const sweep = segment.kind === "circle" ? 360 * Math.sign(end.angle ?? 1) : segment.sweep;
    const from =
      segment.kind === "circle"
        ? Math.atan2(end.y - cy, end.x - cx)
        : Math.atan2(segment.start.y - cy, segment.start.x - cx);
    if (segment.kind === "circle") {
      out.pop(); // the centre is not on the outline
      out.push({ x: end.x, y: end.y });
    }
    const count = Math.max(1, Math.ceil(Math.abs(sweep) / step));
    for (let i = 1; i < count; i++) {
      const t = from + ((sweep * i) / count) * (Math.PI / 180);
      out.push({ x: cx + radius * Math.cos(t), y: cy + radius * Math.sin(t) });
    }
    out.push({ x: end.x, y: end.y });
  }
  return out;
}

/**
 * Board stats of outline loops at their true extents (arcs by the points they
 * reach, a circle as its box), with the given thickness. Every board reader
 * takes its stats from here.
 */
export function boardStatsFromLoops(loops: readonly (readonly LoopPoint[])[], thickness: number): BoardStats {
  const b = computeOutlineBounds(loops);
  const finite = hasBounds(b) && Number.isFinite(b.maxX - b.minX) && Number.isFinite(b.maxY - b.minY);
  return {
    width: finite ? b.maxX - b.minX : 0,
    height: finite ? b.maxY - b.minY : 0,
    thickness,
  };
}

// ---------------------------------------------------------------------------
// Circles, arcs and bounds

export interface CircleLoop {
  center: LoopPoint;
  start: LoopPoint;
  radius: number;
}

/**
 * A loop whose first full-circle point sits at index k > 0 is that circle
 * alone (centre k − 1, rim point k), whatever its other points are.
 */
export function findCircleLoop(loop: readonly LoopPoint[]): CircleLoop | null {
  if (loop.length < 2) return null;
  for (let k = 0; k < loop.length; k++) {
    if (segmentKind(loop[k].angle) !== "circle") continue;
    if (k === 0) return null;
    const center = loop[k - 1];
    const start = loop[k];
    return { center, start, radius: Math.hypot(start.x - center.x, start.y - center.y) };
  }
  return null;
}

/** A loop of at least two points made only of arcs, or holding a full circle. */
export function isArcOnlyLoop(loop: readonly LoopPoint[]): boolean {
  if (loop.length < 2) return false;
  if (loop.some((p) => segmentKind(p.angle) === "circle")) return true;
  for (let i = 1; i < loop.length; i++) if (segmentKind(loop[i].angle) === "line") return false;
  return true;
}

/** Bounds with +∞ minima and −∞ maxima when nothing was added. */
export interface LoopBounds {
  minX: number;
  maxX: number;
  minY: number;
  maxY: number;
}

function emptyBounds(): LoopBounds {
  return { minX: Infinity, maxX: -Infinity, minY: Infinity, maxY: -Infinity };
}

function addPoint(b: LoopBounds, x: number, y: number): void {
  if (x < b.minX) b.minX = x;
  if (x > b.maxX) b.maxX = x;
  if (y < b.minY) b.minY = y;
  if (y > b.maxY) b.maxY = y;
}

function addCircle(b: LoopBounds, cx: number, cy: number, r: number): void {
  addPoint(b, cx - r, cy - r);
  addPoint(b, cx + r, cy + r);
}

export function hasBounds(b: LoopBounds): boolean {
  return b.minX <= b.maxX && b.minY <= b.maxY;
}

/**
 * Loose bounds of footprint loops: every point, a full-circle loop as its
 * circle's box, and for every arc the box of its whole circle. Cheap and
 * never too small, which is what bitmaps and focusing need.
 */
export function computeLoopBounds(loops: readonly (readonly LoopPoint[])[]): LoopBounds {
  const b = emptyBounds();
  for (const loop of loops) {
    if (loop.length === 0) continue;
    const circle = findCircleLoop(loop);
    if (circle !== null) {
      addCircle(b, circle.center.x, circle.center.y, circle.radius);
      continue;
    }
    for (const p of loop) addPoint(b, p.x, p.y);
    for (const segment of loopSegments(loop)) {
      if (segment.kind !== "arc") continue;
      if (Number.isFinite(segment.radius) && segment.radius > 0) addCircle(b, segment.cx, segment.cy, segment.radius);
    }
  }
  return b;
}

/** Turns closer than this to an arc's end (radians) are the end itself. */
const AT_ARC_END = 1e-9;

/**
 * Adds the points inside the arc that are extreme in x or y. The ends are
 * the caller's stored points: a turn that falls on an end is left to it, so
 * that a corner arc does not widen the box by the rounding of its centre.
 */
function addArcExtremes(b: LoopBounds, cx: number, cy: number, r: number, fromRad: number, sweepDeg: number): void {
  const sweep = (sweepDeg * Math.PI) / 180;
  const lo = Math.min(fromRad, fromRad + sweep) + AT_ARC_END;
  const hi = Math.max(fromRad, fromRad + sweep) - AT_ARC_END;
  const half = Math.PI / 2;
  for (let k = Math.ceil(lo / half); k * half <= hi; k++) {
    const quadrant = ((k % 4) + 4) % 4;
    const dx = quadrant === 0 ? r : quadrant === 2 ? -r : 0;
    const dy = quadrant === 1 ? r : quadrant === 3 ? -r : 0;
    addPoint(b, cx + dx, cy + dy);
  }
}

/**
 * True bounds of outline loops: a full-circle loop as its circle's box, arcs
 * by the points they really reach. The board's fit, centre and exported size
 * all come from here so that views and files agree on a round board.
 */
export function computeOutlineBounds(loops: readonly (readonly LoopPoint[])[]): LoopBounds {
  const b = emptyBounds();
  for (const loop of loops) {
    if (loop.length === 0) continue;
    const circle = findCircleLoop(loop);
    if (circle !== null) {
      addCircle(b, circle.center.x, circle.center.y, circle.radius);
      continue;
    }
    addPoint(b, loop[0].x, loop[0].y);
    for (const segment of loopSegments(loop)) {
      addPoint(b, segment.end.x, segment.end.y);
      if (segment.kind !== "arc" || !(Number.isFinite(segment.radius) && segment.radius > 0)) continue;
      const from = Math.atan2(segment.start.y - segment.cy, segment.start.x - segment.cx);
      addArcExtremes(b, segment.cx, segment.cy, segment.radius, from, segment.sweep);
    }
  }
  return b;
}

/** Even-odd test of a point against a closed polygon (last point joins the first). */
export function pointInPolygon(x: number, y: number, polygon: readonly PlainPoint[]): boolean {
  let inside = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const a = polygon[i];
    const c = polygon[j];
    if (a.y > y !== c.y > y && x < ((c.x - a.x) * (y - a.y)) / (c.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// ---------------------------------------------------------------------------
// Placement: the one rule every view and export uses to put a footprint on
// the board. Rotation is counter-clockwise seen from the top; a bottom part
// is turned, then mirrored left–right about its placement point.

export interface Placement {
  x: number;
  y: number;
  rotation: number;
  side: string;
}

/** Top exactly when the side, upper-cased but not trimmed, is "TOP". */
export function isTopSide(side: string | undefined): boolean {
  // Readers write the two sides in capitals; the copy is only for the rest.
  if (side === "TOP") return true;
  if (side === "BOTTOM" || side === undefined) return false;
  return side.toUpperCase() === "TOP";
}

/** cos and sin of a rotation in degrees, exact at quarter turns so boxes stay clean. */
export function rotationCosSin(degrees: number): { c: number; s: number } {
  const m = Number.isFinite(degrees) ? ((degrees % 360) + 360) % 360 : 0;
  if (m === 0) return { c: 1, s: 0 };
  if (m === 90) return { c: 0, s: 1 };
  if (m === 180) return { c: -1, s: 0 };
  if (m === 270) return { c: 0, s: -1 };
  const r = (m * Math.PI) / 180;
  return { c: Math.cos(r), s: Math.sin(r) };
}

/**
 * The placement as a 2D affine matrix [a, b, c, d, e, f] in the canvas
 * order: X = a·px + c·py + e, Y = b·px + d·py + f. Its determinant is −1 on
 * the bottom side, so code drawing through it gets mirrored sweeps for free.
 */
export function placementMatrix2D(instance: Placement): [number, number, number, number, number, number] {
  const { c, s } = rotationCosSin(instance.rotation);
  if (isTopSide(instance.side)) return [c, s, -s, c, instance.x, instance.y];
  return [-c, s, s, c, instance.x, instance.y];
}

/** Board point of the part point (px, py). */
export function placePoint(instance: Placement, px: number, py: number): PlainPoint {
  const { c, s } = rotationCosSin(instance.rotation);
  const rx = px * c - py * s;
  const ry = px * s + py * c;
  return { x: isTopSide(instance.side) ? instance.x + rx : instance.x - rx, y: instance.y + ry };
}

/** Part point at the board point (bx, by): the inverse of `placePoint`. */
export function unplacePoint(instance: Placement, bx: number, by: number): PlainPoint {
  const { c, s } = rotationCosSin(instance.rotation);
  const dx = isTopSide(instance.side) ? bx - instance.x : instance.x - bx;
  const dy = by - instance.y;
  return { x: dx * c + dy * s, y: -dx * s + dy * c };
}

/** A sweep after placement: the bottom mirror reverses the direction of travel. */
export function placeSweep(instance: Placement, angle: number | undefined): number | undefined {
  if (angle === undefined) return undefined;
  return isTopSide(instance.side) ? angle : -angle;
}

/** A loop mapped to board coordinates: points, stored centres and sweeps. */
export function placeLoop<P extends LoopPoint>(instance: Placement, loop: readonly P[]): P[] {
  return loop.map((p) => {
    const at = placePoint(instance, p.x, p.y);
    const out: P = { ...p, x: at.x, y: at.y };
    if (p.angle !== undefined) out.angle = placeSweep(instance, p.angle);
    if (p.arcCenterX !== undefined && p.arcCenterY !== undefined) {
      const centre = placePoint(instance, p.arcCenterX, p.arcCenterY);
      out.arcCenterX = centre.x;
      out.arcCenterY = centre.y;
    }
    return out;
  });
}

// ---------------------------------------------------------------------------
// Sampling and extrusion outlines for the solid view. Samples decide area,
// centroid and nesting only; the outlines are what gets extruded.

/** Samples of a full circle when nesting loops. */
export const CIRCLE_SAMPLES = 48;
/** Largest sampling step of an arc when nesting loops, degrees. */
export const SAMPLE_ARC_STEP_DEG = 10;
/** Largest step of an arc in an extrusion outline, degrees. */
export const SHAPE_ARC_STEP_DEG = 8;
/** Outline points closer than this to the previous one are dropped, mm. */
const SHAPE_MIN_STEP = 1e-6;

function validRadius(r: number): boolean {
  return Number.isFinite(r) && r > 0;
}

/**
 * Points of a loop for area, centroid and containment. Arcs take their centre
 * from their end points and sweep, not from a stored centre, so the nesting
 * does not depend on how a reader rounded the centre.
 */
export function sampleLoop(
  loop: readonly LoopPoint[],
  circleSamples = CIRCLE_SAMPLES,
  arcStepDeg = SAMPLE_ARC_STEP_DEG,
): PlainPoint[] {
  if (loop.length === 0) return [];
  const circle = findCircleLoop(loop);
  if (circle !== null) {
    if (!validRadius(circle.radius)) return [];
    const out: PlainPoint[] = [];
    for (let k = 0; k < circleSamples; k++) {
      const t = (2 * Math.PI * k) / circleSamples;
      out.push({ x: circle.center.x + circle.radius * Math.cos(t), y: circle.center.y + circle.radius * Math.sin(t) });
    }
    return out;
  }
  const out: PlainPoint[] = [{ x: loop[0].x, y: loop[0].y }];
  for (let i = 1; i < loop.length; i++) {
    const end = loop[i];
    const segment = resolveSegment(loop[i - 1], { x: end.x, y: end.y, angle: end.angle });
    if (segment.kind !== "arc") {
      out.push({ x: end.x, y: end.y });
      continue;
    }
    const from = Math.atan2(segment.start.y - segment.cy, segment.start.x - segment.cx);
    const sweep = (segment.sweep * Math.PI) / 180;
    const n = Math.max(4, Math.ceil(Math.abs(segment.sweep) / arcStepDeg));
    for (let k = 1; k <= n; k++) {
      const t = from + (k * sweep) / n;
      out.push({ x: segment.cx + segment.radius * Math.cos(t), y: segment.cy + segment.radius * Math.sin(t) });
    }
  }
  return out;
}

/** Absolute shoelace area; 0 below three points. */
export function polygonArea(points: readonly PlainPoint[]): number {
  if (points.length < 3) return 0;
  let twice = 0;
  for (let i = 0, j = points.length - 1; i < points.length; j = i++) {
    twice += points[j].x * points[i].y - points[i].x * points[j].y;
  }
  return Math.abs(twice) / 2;
}

/** Plain average of the points. */
export function polygonCentroid(points: readonly PlainPoint[]): PlainPoint {
  let x = 0;
  let y = 0;
  for (const p of points) {
    x += p.x;
    y += p.y;
  }
  return points.length === 0 ? { x: 0, y: 0 } : { x: x / points.length, y: y / points.length };
}

/** An extrusion outline: a true circle, or a closed polygon (last point not repeated). */
export type ShapeOutline =
  { kind: "circle"; cx: number; cy: number; radius: number } | { kind: "polygon"; points: PlainPoint[] };

/**
 * The outline a loop is extruded from. Arcs use the stored centre when there
 * is one and become straight edges when no centre can be found.
 */
export function loopToShape(loop: readonly LoopPoint[], arcStepDeg = SHAPE_ARC_STEP_DEG): ShapeOutline {
  const circle = findCircleLoop(loop);
  if (circle !== null) return { kind: "circle", cx: circle.center.x, cy: circle.center.y, radius: circle.radius };
  const points: PlainPoint[] = [];
  const add = (x: number, y: number): void => {
    const last = points[points.length - 1];
    if (last === undefined || Math.hypot(x - last.x, y - last.y) >= SHAPE_MIN_STEP) points.push({ x, y });
  };
  if (loop.length > 0) add(loop[0].x, loop[0].y);
  for (const segment of loopSegments(loop)) {
    if (segment.kind !== "arc" || !validRadius(segment.radius)) {
      add(segment.end.x, segment.end.y);
      continue;
    }
    const { cx, cy, radius, start, end, sweep } = segment;
    const from = Math.atan2(start.y - cy, start.x - cx);
    let delta = Math.atan2(end.y - cy, end.x - cx) - from;
    if (sweep >= 0) while (!(delta > 0)) delta += 2 * Math.PI;
    else while (!(delta < 0)) delta -= 2 * Math.PI;
    const n = Math.max(2, Math.ceil(Math.abs(sweep) / arcStepDeg));
    for (let k = 1; k <= n; k++) {
      const t = from + (k * delta) / n;
      add(cx + radius * Math.cos(t), cy + radius * Math.sin(t));
    }
    add(end.x, end.y);
  }
  // The outline closes by itself; a repeated first point would be a null edge.
  if (points.length > 1) {
    const first = points[0];
    const last = points[points.length - 1];
    if (Math.hypot(first.x - last.x, first.y - last.y) < SHAPE_MIN_STEP) points.pop();
  }
  return { kind: "polygon", points };
}

/** One solid piece of the board: its outline with the cut-outs and drill holes inside it. */
export interface BoardShape {
  /** Index of the solid loop in the outline list. */
  loopIndex: number;
  outline: ShapeOutline;
  holes: ShapeOutline[];
}

/**
 * The board's solid pieces. Loops nest by containment of their sampled
 * centroid: even depths are solid, odd depths are cut out of their parent.
 * Equal areas never nest. Drill holes are cut into the smallest solid loop
 * holding their centre; a hole outside every solid loop is not cut.
 */
export function buildBoardShapes(
  loops: readonly (readonly LoopPoint[])[],
  holes: readonly { x: number; y: number; dia: number }[],
  circleSamples = CIRCLE_SAMPLES,
): BoardShape[] {
  interface Sampled {
    index: number;
    samples: PlainPoint[];
    area: number;
    centroid: PlainPoint;
    parent: number;
    depth: number;
  }
  const kept: Sampled[] = [];
  loops.forEach((loop, index) => {
    const samples = sampleLoop(loop, circleSamples);
    const area = polygonArea(samples);
    if (samples.length < 3 || !(area > 0)) return;
    kept.push({ index, samples, area, centroid: polygonCentroid(samples), parent: -1, depth: 0 });
  });
  kept.forEach((loop, i) => {
    let best = -1;
    kept.forEach((other, j) => {
      if (j === i || !(other.area > loop.area)) return;
      if (!pointInPolygon(loop.centroid.x, loop.centroid.y, other.samples)) return;
      if (best < 0 || other.area < kept[best].area) best = j;
    });
    loop.parent = best;
  });
  const depthOf = (i: number): number => {
    let depth = 0;
    for (let p = kept[i].parent; p >= 0 && depth <= kept.length; p = kept[p].parent) depth++;
    return depth;
  };
  kept.forEach((loop, i) => (loop.depth = depthOf(i)));
  const shapes = new Map<number, BoardShape>();
  for (const loop of kept) {
    if (loop.depth % 2 === 0)
      shapes.set(loop.index, { loopIndex: loop.index, outline: loopToShape(loops[loop.index]), holes: [] });
  }
  for (const loop of kept) {
    if (loop.depth % 2 === 1) shapes.get(kept[loop.parent].index)?.holes.push(loopToShape(loops[loop.index]));
  }
  const solids = kept.filter((loop) => loop.depth % 2 === 0);
  for (const hole of holes) {
    const radius = hole.dia / 2;
    if (!validRadius(radius) || !Number.isFinite(hole.x) || !Number.isFinite(hole.y)) continue;
    let best: Sampled | null = null;
    for (const solid of solids) {
      if (!pointInPolygon(hole.x, hole.y, solid.samples)) continue;
      if (best === null || solid.area < best.area) best = solid;
    }
    if (best !== null) shapes.get(best.index)?.holes.push({ kind: "circle", cx: hole.x, cy: hole.y, radius });
  }
  return [...shapes.values()].sort((a, b) => a.loopIndex - b.loopIndex);
}
