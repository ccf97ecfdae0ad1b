// The package map of a step's eda/data (package index to name, box and
// outline), and the package data it gives a placement file's records.

import type { GeoPoint } from "../board/model";
import { FULL_CIRCLE_ANGLE } from "../board/geometry";
import { skipWhiteSpace, trimmedEnd } from "@/frame/whiteSpace";
import { LineCursor, tokenizeLine } from "./archive";
import type { OdbComponentRecord, OdbPackageEntry, OdbPackageMap } from "./componentTypes";
import { parseContourLines, scaleLoops, tokenNumber } from "./contours";
import { better, packageNameScore } from "./nameScores";

const PKG_COMMENT = /^#\s*PKG\s+(\d+)/i;

export function buildPackageMap(text: string, factor: number): OdbPackageMap {
  const map: OdbPackageMap = new Map();
  let index: string | undefined;
  let pending: { index: string; entry: OdbPackageEntry } | null = null;
  // The contour lines of the package being read, as bounds in the text.
  let run: number[] = [];
  const finish = () => {
    if (pending === null) return;
    const loops = parseContourLines(text, run);
    // The loops are this call's own: in millimetres already, they need no copy.
    if (loops.length > 0) pending.entry.geometry = factor === 1 ? loops : scaleLoops(loops, factor);
    map.set(pending.index, pending.entry);
    pending = null;
    run = [];
  };
  for (const cursor = new LineCursor(text); cursor.advance();) {
    const start = skipWhiteSpace(text, cursor.start, cursor.end);
    const end = trimmedEnd(text, start, cursor.end);
    if (start === end) continue;
    // Most lines are contour records, kept as bounds without a text: the
    // patterns below are only tried on lines whose first letter can begin them.
    const c0 = text.charCodeAt(start) | 0x20;
    if (pending !== null && c0 !== 0x23 /* # */ && c0 !== 0x70 /* p */) {
      run.push(start, end);
      if (c0 === 0x63 /* c */ && /^CE(?:\s|$)/i.test(text.slice(start, end))) finish();
      continue;
    }
    const line = text.slice(start, end);
    const comment = c0 === 0x23 ? PKG_COMMENT.exec(line) : null;
    const isPkg = c0 === 0x70 && /^PKG(?:\s|$)/i.test(line);
    const isPin = c0 === 0x70 && /^PIN(?:\s|$)/i.test(line);
    if (pending !== null) {
      if (comment !== null || line === "#" || isPkg || isPin) {
        finish();
      } else {
        run.push(start, end);
        continue;
      }
    }
    if (comment !== null) {
      index = comment[1];
      continue;
    }
    if (isPkg && index !== undefined) {
      const cut = line.indexOf(";;");
      const body = (cut >= 0 ? line.slice(0, cut) : line).replace(/^PKG\s*/i, "");
      const tokens = tokenizeLine(body);
      if (tokens.length < 5 || tokens[0] === "") continue;
      const entry: OdbPackageEntry = { name: tokens[0] };
      const nums = tokens
        .slice(1)
        .map(tokenNumber)
        .filter((n) => !Number.isNaN(n));
      if (nums.length >= 4) {
        const [minX, minY, maxX, maxY] = nums.slice(-4).map((n) => n * factor);
        if (maxX > minX && maxY > minY) entry.bbox = { minX, minY, maxX, maxY };
      }
      pending = { index, entry };
      run = [];
    }
  }
  finish();
  return map;
}

/** Mirrors loops in y: points and centres (x, y) → (x, −y), sweeps negated. */
export function mirrorLoopsY(loops: readonly (readonly GeoPoint[])[]): GeoPoint[][] {
  return loops.map((loop) =>
    loop.map((p) => {
      const q: GeoPoint = { ...p, y: -p.y };
      // The two-point circle form keeps its 360: a full circle has no direction to reverse.
      const circleForm = p.arcCenterX === undefined && Math.abs(p.angle ?? 0) >= FULL_CIRCLE_ANGLE;
      if (p.angle !== undefined && p.angle !== 0 && !circleForm) q.angle = -p.angle;
      if (p.arcCenterY !== undefined) q.arcCenterY = -p.arcCenterY;
      return q;
    }),
  );
}

/** Takes package names, outline and size from the step's package map. */
export function attachPackageData(records: readonly OdbComponentRecord[], map: OdbPackageMap | undefined): void {
  if (map === undefined) return;
  const mirroredOutlines = new Map<OdbPackageEntry, GeoPoint[][]>();
  for (const record of records) {
    if (record.cmpPkgIndex === undefined) continue;
    const entry = map.get(record.cmpPkgIndex);
    if (entry === undefined) continue;
    record.packageNameHint = better(record.packageNameHint, entry.name, packageNameScore);
    record.footprintHint = better(record.footprintHint, entry.name, packageNameScore);
    if (entry.geometry !== undefined) {
      // Records of one package share its outline; the model is never changed in place.
      if (!record.mirroredPackage) record.pkgGeometry = entry.geometry;
      else {
        let mirrored = mirroredOutlines.get(entry);
        if (mirrored === undefined) {
          mirrored = mirrorLoopsY(entry.geometry);
          mirroredOutlines.set(entry, mirrored);
        }
        record.pkgGeometry = mirrored;
      }
    }
    if (entry.bbox !== undefined) {
      record.sizeX = Math.max(entry.bbox.maxX - entry.bbox.minX, 0.1);
      record.sizeY = Math.max(entry.bbox.maxY - entry.bbox.minY, 0.1);
      record.shapeHint = "rect";
    }
  }
}
