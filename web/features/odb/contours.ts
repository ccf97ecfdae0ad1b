// ODB++ contours (board profiles, package outlines) as board-model loops,
// in the file's own units.

import type { BoardOutlinePoint } from "../board/model";
import { FULL_CIRCLE_ANGLE, MIN_ARC_ANGLE } from "../board/geometry";
import { isWhiteSpace, skipWhiteSpace, trimmedEnd } from "@/frame/whiteSpace";
import { LineCursor, tokenizeLine } from "./archive";
import { decimalIn, plainNumberEnd } from "./plainDecimal";

type Point = BoardOutlinePoint;

interface OpenContour {
  points: Point[];
  polarity?: string;
  /** Indices of arc ends whose record gave no direction. */
  undirected: Set<number>;
}

const DEG = 180 / Math.PI;

/** A token as a finite number, or NaN. */
export function tokenNumber(token: string): number {
  if (token === "") return NaN;
  const n = Number(token);
  return Number.isFinite(n) ? n : NaN;
}

function numbersOf(tokens: readonly string[]): number[] {
  const out: number[] = [];
  for (let i = 1; i < tokens.length; i++) {
    const n = tokenNumber(tokens[i]);
    if (!Number.isNaN(n)) out.push(n);
  }
  return out;
}

function wrap180(deg: number): number {
  let d = deg % 360;
  if (d > 180) d -= 360;
  else if (d <= -180) d += 360;
  return d;
}

function direction(fromX: number, fromY: number, toX: number, toY: number): number {
  return Math.atan2(toY - fromY, toX - fromX) * DEG;
}

/** Tangent of an arc about (cx, cy) at (x, y), travelling in the sweep's sense. */
function arcTangent(cx: number, cy: number, x: number, y: number, sweep: number): number {
  return direction(cx, cy, x, y) + (sweep > 0 ? 90 : -90);
}

function samePoint(a: Point, b: Point): boolean {
  return a.x === b.x && a.y === b.y;
}

function endsArc(p: Point): boolean {
  const m = Math.abs(p.angle ?? 0);
  return m >= MIN_ARC_ANGLE && m < FULL_CIRCLE_ANGLE && p.arcCenterX !== undefined && p.arcCenterY !== undefined;
}

/** Direction of travel arriving at points[i]; null when every point is the same. */
function incomingAt(points: readonly Point[], i: number): number | null {
  const here = points[i];
  if (endsArc(here)) return arcTangent(here.arcCenterX!, here.arcCenterY!, here.x, here.y, here.angle!);
  const n = points.length;
  for (let k = 1; k < n; k++) {
    const q = points[(i - k + n) % n];
    if (!samePoint(q, here)) return direction(q.x, q.y, here.x, here.y);
  }
  return null;
}

/** Direction of travel leaving points[i]; null when every point is the same. */
function outgoingAt(points: readonly Point[], i: number): number | null {
  const here = points[i];
  const n = points.length;
  for (let k = 1; k < n; k++) {
    const q = points[(i + k) % n];
    if (samePoint(q, here)) continue;
    if (endsArc(q)) return arcTangent(q.arcCenterX!, q.arcCenterY!, here.x, here.y, q.angle!);
    return direction(here.x, here.y, q.x, q.y);
  }
  return null;
}

function arcMidpoint(prev: Point, cx: number, cy: number, sweep: number): { x: number; y: number } {
  const a = Math.atan2(prev.y - cy, prev.x - cx) + sweep / 2 / DEG;
  const r = Math.hypot(prev.x - cx, prev.y - cy);
  return { x: cx + r * Math.cos(a), y: cy + r * Math.sin(a) };
}

/** Half circles given without a direction take the side that fits the contour. */
function settleHalfCircles(contour: OpenContour): void {
  const { points } = contour;
  const hole = (contour.polarity ?? "").toUpperCase() === "H";
  let centroid: { x: number; y: number } | null = null;
  for (const i of contour.undirected) {
    if (i === 0) continue;
    const p = points[i];
    const prev = points[i - 1];
    if (p.arcCenterX === undefined || p.arcCenterY === undefined) continue;
    if (Math.abs(Math.abs(p.angle ?? 0) - 180) > 0.1 || samePoint(p, prev)) continue;
    const cx = p.arcCenterX;
    const cy = p.arcCenterY;
    let sweep: number;
    if (hole) {
      if (centroid === null) {
        let sx = 0;
        let sy = 0;
        for (const q of points) {
          sx += q.x;
          sy += q.y;
        }
        centroid = { x: sx / points.length, y: sy / points.length };
      }
      const plus = arcMidpoint(prev, cx, cy, 180);
      const minus = arcMidpoint(prev, cx, cy, -180);
      const dPlus = Math.hypot(plus.x - centroid.x, plus.y - centroid.y);
      const dMinus = Math.hypot(minus.x - centroid.x, minus.y - centroid.y);
      sweep = dMinus > dPlus ? -180 : 180;
    } else {
      const incoming = incomingAt(points, i - 1);
      const outgoing = outgoingAt(points, i);
      if (incoming === null && outgoing === null) continue;
      const cost = (s: number) =>
        (incoming === null ? 0 : Math.abs(wrap180(incoming - arcTangent(cx, cy, prev.x, prev.y, s)))) +
        (outgoing === null ? 0 : Math.abs(wrap180(arcTangent(cx, cy, p.x, p.y, s) - outgoing)));
      sweep = cost(-180) < cost(180) ? -180 : 180;
    }
    p.angle = sweep;
    p.largeArc = false;
  }
}

/**
 * Whether the trimmed line text[start, end) is "OS <x> <y>..." with x and y
 * plain decimal numbers (OS in any case); x and y are left in segmentX and
 * segmentY. Reads the many segment records in place, as the tokens would,
 * without a text per line or field. (A number cannot run past `end`: what
 * follows a trimmed line is white space or nothing.)
 */
let segmentX = 0;
let segmentY = 0;
function readSegment(text: string, start: number, end: number): boolean {
  if (end - start < 3) return false;
  if ((text.charCodeAt(start) | 0x20) !== 0x6f /* o */ || (text.charCodeAt(start + 1) | 0x20) !== 0x73 /* s */)
    return false;
  if (!isWhiteSpace(text.charCodeAt(start + 2))) return false;
  const xStart = skipWhiteSpace(text, start + 3, end);
  const xEnd = xStart < end ? plainNumberEnd(text, xStart) : -1;
  if (xEnd < 0 || xEnd >= end || !isWhiteSpace(text.charCodeAt(xEnd))) return false;
  const yStart = skipWhiteSpace(text, xEnd + 1, end);
  const yEnd = yStart < end ? plainNumberEnd(text, yStart) : -1;
  if (yEnd < 0) return false;
  if (yEnd < end) {
    const c = text.charCodeAt(yEnd);
    if (c !== 59 /* ; */ && !isWhiteSpace(c)) return false;
  }
  segmentX = decimalIn(text, xStart, xEnd);
  segmentY = decimalIn(text, yStart, yEnd);
  return true;
}

/**
 * Whether the trimmed line text[start, end) is "OC <x> <y> <cx> <cy>" (OC in
 * any case) with four plain decimal numbers and at most a direction letter Y
 * or N (any case) after them; the numbers are left in arcNumbers, the
 * direction in arcDirection. Any other arc line is read by its tokens.
 */
const arcNumbers = [0, 0, 0, 0];
let arcDirection: "Y" | "N" | null = null;
function readArc(text: string, start: number, end: number): boolean {
  if (end - start < 3) return false;
  if ((text.charCodeAt(start) | 0x20) !== 0x6f /* o */ || (text.charCodeAt(start + 1) | 0x20) !== 0x63 /* c */)
    return false;
  let i = start + 2;
  for (let k = 0; k < 4; k++) {
    const from = skipWhiteSpace(text, i, end);
    if (from === i || from === end) return false;
    const to = plainNumberEnd(text, from);
    if (to < 0 || (to < end && !isWhiteSpace(text.charCodeAt(to)))) return false;
    arcNumbers[k] = decimalIn(text, from, to);
    i = to;
  }
  arcDirection = null;
  if (i === end) return true;
  const at = skipWhiteSpace(text, i, end);
  if (at + 1 !== end) return false;
  const letter = text.charCodeAt(at) & ~0x20;
  if (letter === 89 /* Y */) arcDirection = "Y";
  else if (letter === 78 /* N */) arcDirection = "N";
  else return false;
  return true;
}

/**
 * Loops from the contour record lines of `text` given by their bounds (line
 * k is text[bounds[2k], bounds[2k + 1])), numbering points from `firstId`.
 * Bounds, not line texts: most records are read in place.
 */
export function parseContourLines(text: string, bounds: readonly number[], firstId = 1): BoardOutlinePoint[][] {
  const loops: Point[][] = [];
  let nextId = firstId;
  let open: OpenContour | null = null;
  const point = (x: number, y: number): Point => ({ x, y, id: nextId++ });

  const close = () => {
    const contour = open;
    open = null;
    if (contour === null || contour.points.length < 2) return;
    settleHalfCircles(contour);
    const pts = contour.points;
    const last = pts[1];
    if (
      pts.length === 2 &&
      Math.abs(last.angle ?? 0) === 360 &&
      last.arcCenterX !== undefined &&
      last.arcCenterY !== undefined
    ) {
      const cx = last.arcCenterX;
      const cy = last.arcCenterY;
      const r = Math.hypot(pts[0].x - cx, pts[0].y - cy);
      loops.push([
        { x: cx, y: cy, id: pts[0].id },
        { x: cx + r, y: cy, id: last.id, angle: 360 },
      ]);
      return;
    }
    loops.push(pts);
  };
  const ensureOpen = (): OpenContour => {
    if (open === null) open = { points: [], undirected: new Set() };
    return open;
  };

  // An arc to (ex, ey) about (cx, cy), in the direction given or else the shorter way.
  // Its end is made whole in one literal: fields added one by one would grow a property store per arc.
  const arcTo = (ex: number, ey: number, cx: number, cy: number, dir: "Y" | "N" | null) => {
    const contour = ensureOpen();
    const prev = contour.points[contour.points.length - 1];
    if (prev === undefined) {
      contour.points.push({ x: ex, y: ey, id: nextId++, arcCenterX: cx, arcCenterY: cy, largeArc: false });
      return;
    }
    let sweep: number;
    if (dir !== null && Math.abs(ex - prev.x) <= 1e-6 && Math.abs(ey - prev.y) <= 1e-6) {
      sweep = dir === "Y" ? -360 : 360;
    } else {
      sweep = wrap180(direction(cx, cy, ex, ey) - direction(cx, cy, prev.x, prev.y));
      if (dir === "Y" && sweep > 0) sweep -= 360;
      else if (dir === "N" && sweep < 0) sweep += 360;
    }
    if (dir === null) contour.undirected.add(contour.points.length);
    const largeArc = Math.abs(sweep) > 180;
    contour.points.push({ x: ex, y: ey, id: nextId++, arcCenterX: cx, arcCenterY: cy, angle: sweep, largeArc });
  };

  for (let k = 0; k < bounds.length; k += 2) {
    const start = skipWhiteSpace(text, bounds[k], bounds[k + 1]);
    const end = trimmedEnd(text, start, bounds[k + 1]);
    const first = text.charCodeAt(start);
    if (start === end || first === 35 /* # */ || first === 59 /* ; */) continue;
    if (readSegment(text, start, end)) {
      ensureOpen().points.push(point(segmentX, segmentY));
      continue;
    }
    if (readArc(text, start, end)) {
      arcTo(arcNumbers[0], arcNumbers[1], arcNumbers[2], arcNumbers[3], arcDirection);
      continue;
    }
    const line = text.slice(start, end);
    const tokens = tokenizeLine(line);
    if (tokens.length === 0) continue;
    const keyword = tokens[0].toUpperCase();
    const nums = numbersOf(tokens);
    if (keyword === "OB" && nums.length >= 2) {
      close();
      open = { points: [point(nums[0], nums[1])], polarity: tokens[3], undirected: new Set() };
    } else if (keyword === "OS" && nums.length >= 2) {
      ensureOpen().points.push(point(nums[0], nums[1]));
    } else if (keyword === "OC" && nums.length >= 4) {
      const dirToken = (tokens[5] ?? "").toUpperCase();
      arcTo(nums[0], nums[1], nums[2], nums[3], dirToken === "Y" || dirToken === "N" ? dirToken : null);
    } else if (keyword === "OE" || keyword === "SE") {
      close();
    } else if (keyword === "RC" && nums.length >= 4) {
      close();
      const [x, y, w, h] = nums;
      loops.push([point(x, y), point(x + w, y), point(x + w, y + h), point(x, y + h)]);
    } else if (keyword === "CR" && nums.length >= 3) {
      close();
      const [cx, cy, r] = nums;
      const centre = point(cx, cy);
      const rim = point(cx + r, cy);
      rim.angle = 360;
      loops.push([centre, rim]);
    } else if (nums.length >= 2) {
      const contour = open as OpenContour | null;
      if (contour !== null && contour.points.length > 0) contour.points.push(point(nums[0], nums[1]));
    }
  }
  close();

  if (loops.length === 0) {
    const pts: Point[] = [];
    for (let k = 0; k < bounds.length; k += 2) {
      const nums: number[] = [];
      for (const token of text.slice(bounds[k], bounds[k + 1]).split(/\s+/)) {
        const n = tokenNumber(token);
        if (!Number.isNaN(n)) nums.push(n);
        if (nums.length === 2) break;
      }
      if (nums.length >= 2) pts.push(point(nums[0], nums[1]));
    }
    if (pts.length >= 2) loops.push(pts);
  }
  return loops;
}

/** Outline loops of a contour text, in the file's units. Never fails. */
export function parseOdbContours(text: string): BoardOutlinePoint[][] {
  const bounds: number[] = [];
  for (const cursor = new LineCursor(text); cursor.advance();) bounds.push(cursor.start, cursor.end);
  return parseContourLines(text, bounds);
}

/** Every coordinate and arc centre times `factor`. */
export function scaleLoops<T extends { x: number; y: number; arcCenterX?: number; arcCenterY?: number }>(
  loops: readonly (readonly T[])[],
  factor: number,
): T[][] {
  if (factor === 1) return loops.map((loop) => loop.map((p) => ({ ...p })));
  return loops.map((loop) =>
    loop.map((p) => {
      const q = { ...p, x: p.x * factor, y: p.y * factor };
      if (p.arcCenterX !== undefined) q.arcCenterX = p.arcCenterX * factor;
      if (p.arcCenterY !== undefined) q.arcCenterY = p.arcCenterY * factor;
      return q;
    }),
  );
}
