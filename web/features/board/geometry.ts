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
export function computeIdfArcCenter(
  x1: number,
  y1: number,
  x2: number,
  y2: number,
  angle: number,
): ArcCenter | null {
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
export function resolveSegment(start: LoopPoint, end: LoopPoint): LoopSegment {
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
export function loopSegments(loop: readonly LoopPoint[]): LoopSegment[] {
  const segments: LoopSegment[] = [];
  for (let i = 1; i < loop.length; i++) segments.push(resolveSegment(loop[i - 1], loop[i]));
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

export interface Extents {
  minX: number;
  maxX: number;
  minY: number;
  maxY: number;
}

/** Bounding box of every point of every loop (points as stored), or null without points. */
export function loopsExtents(loops: readonly (readonly PlainPoint[])[]): Extents | null {
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  for (const loop of loops) {
    for (const p of loop) {
      if (p.x < minX) minX = p.x;
      if (p.x > maxX) maxX = p.x;
      if (p.y < minY) minY = p.y;
      if (p.y > maxY) maxY = p.y;
    }
  }
  return minX <= maxX ? { minX, maxX, minY, maxY } : null;
}

/** Board stats from the outline points as stored, with the given thickness. */
export function boardStatsFromLoops(loops: readonly (readonly PlainPoint[])[], thickness: number): BoardStats {
  const extents = loopsExtents(loops);
  return {
    width: extents === null ? 0 : extents.maxX - extents.minX,
    height: extents === null ? 0 : extents.maxY - extents.minY,
    thickness,
  };
}
