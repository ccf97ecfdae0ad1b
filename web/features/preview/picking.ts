// Which component lies under a board point, and where a component's
// footprint lies once placed. Both views pick and box-select through these.

import {
  computeLoopBounds,
  findCircleLoop,
  hasBounds,
  isArcOnlyLoop,
  placePoint,
  placementMatrix2D,
  pointInPolygon,
  unplacePoint,
  type LoopBounds,
} from "@/features/board/geometry";
import type { ResolvedComponent } from "@/features/board/model";
import type { SideFilter } from "@/features/board/store";
import { isShown, toPixel, type Size2D, type View2D } from "./viewMath";

function hasGeometry(component: ResolvedComponent): boolean {
  const geometry = component.part.geometry;
  return geometry !== undefined && geometry.length > 0;
}

/**
 * Whether the board point (x, y) lies on the component's footprint. A part
 * without geometry is a square of 2 mm or 5 pixels at `zoom`, whichever is larger.
 */
export function hitTestComponent(component: ResolvedComponent, x: number, y: number, zoom: number): boolean {
  const local = unplacePoint(component.instance, x, y);
  if (!hasGeometry(component)) {
    const half = Math.max(2, 5 / zoom) / 2;
    return Math.abs(local.x) <= half && Math.abs(local.y) <= half;
  }
  for (const loop of component.part.geometry ?? []) {
    if (loop.length === 0) continue;
    const circle = findCircleLoop(loop);
    if (circle !== null) {
      if (Math.hypot(local.x - circle.center.x, local.y - circle.center.y) <= circle.radius) return true;
      continue;
    }
    if (isArcOnlyLoop(loop)) {
      const b = computeLoopBounds([loop]);
      if (local.x >= b.minX && local.x <= b.maxX && local.y >= b.minY && local.y <= b.maxY) return true;
      continue;
    }
    if (pointInPolygon(local.x, local.y, loop)) return true;
  }
  return false;
}

const NO_GEOMETRY_BOX: LoopBounds = Object.freeze({ minX: -1, maxX: 1, minY: -1, maxY: 1 });
// Parts are never changed in place, so a part's box can be kept with it.
const boxCache = new WeakMap<object, LoopBounds | null>();

/** The footprint box in part coordinates: its loops' bounds, ±1 mm without geometry, null without bounds. */
export function footprintBox(component: ResolvedComponent): LoopBounds | null {
  if (!hasGeometry(component)) return NO_GEOMETRY_BOX;
  const cached = boxCache.get(component.part);
  if (cached !== undefined) return cached;
  const b = computeLoopBounds(component.part.geometry ?? []);
  const box = hasBounds(b) ? b : null;
  boxCache.set(component.part, box);
  return box;
}

/** The axis-aligned box, in board mm, around the placed corners of the footprint box. */
export function componentBoardBox(component: ResolvedComponent): LoopBounds | null {
  const box = footprintBox(component);
  if (box === null) return null;
  // The placed corners worked out in place: the 2D view asks this of every part of a board.
  const [a, b, c, d, x, y] = placementMatrix2D(component.instance);
  const out = [0, 0, 0, 0];
  placeBox(box, a, b, c, d, x, y, out, 0);
  return { minX: out[0], maxX: out[1], minY: out[2], maxY: out[3] };
}

/** The least and greatest of four values at `out[o]` and `out[o + 1]`; a value that is not a number is passed over. */
function spanOf4(out: { [i: number]: number }, o: number, v0: number, v1: number, v2: number, v3: number): void {
  let lo = Infinity;
  let hi = -Infinity;
  if (v0 < lo) lo = v0;
  if (v0 > hi) hi = v0;
  if (v1 < lo) lo = v1;
  if (v1 > hi) hi = v1;
  if (v2 < lo) lo = v2;
  if (v2 > hi) hi = v2;
  if (v3 < lo) lo = v3;
  if (v3 > hi) hi = v3;
  out[o] = lo;
  out[o + 1] = hi;
}

/**
 * Writes minX, maxX, minY, maxY of four placed corners at `out[o]` to
 * `out[o + 3]`: the corners (minX, minY), (maxX, minY), (maxX, maxY) and
 * (minX, maxY) of a box, placed.
 */
export function placeCorners(
  out: { [i: number]: number },
  o: number,
  x0: number,
  x1: number,
  x2: number,
  x3: number,
  y0: number,
  y1: number,
  y2: number,
  y3: number,
): void {
  spanOf4(out, o, x0, x1, x2, x3);
  spanOf4(out, o + 2, y0, y1, y2, y3);
}

/**
 * Writes minX, maxX, minY, maxY of the box placed by the linear part (a, b, c, d)
 * and offset (x, y) at `out[o]` to `out[o + 3]`.
 */
export function placeBox(
  box: LoopBounds,
  a: number,
  b: number,
  c: number,
  d: number,
  x: number,
  y: number,
  out: { [i: number]: number },
  o: number,
): void {
  // Each corner as x + a·u + c·v, y + b·u + d·v, summed in that order.
  const xu0 = x + a * box.minX;
  const xu1 = x + a * box.maxX;
  const yu0 = y + b * box.minX;
  const yu1 = y + b * box.maxX;
  const cv0 = c * box.minY;
  const cv1 = c * box.maxY;
  const dv0 = d * box.minY;
  const dv1 = d * box.maxY;
  placeCorners(out, o, xu0 + cv0, xu1 + cv0, xu1 + cv1, xu0 + cv1, yu0 + dv0, yu1 + dv0, yu1 + dv1, yu0 + dv1);
}

export interface ScreenBox {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/**
 * The component's box in screen pixels: its placed footprint corners passed
 * through `project` (the 2D view's mapping by default).
 */
export function componentScreenBounds(
  component: ResolvedComponent,
  project: (x: number, y: number) => { x: number; y: number },
): ScreenBox | null {
  const box = footprintBox(component);
  if (box === null) return null;
  const out: ScreenBox = { left: Infinity, right: -Infinity, top: Infinity, bottom: -Infinity };
  for (const [px, py] of [
    [box.minX, box.minY],
    [box.maxX, box.minY],
    [box.maxX, box.maxY],
    [box.minX, box.maxY],
  ]) {
    const b = placePoint(component.instance, px, py);
    const s = project(b.x, b.y);
    out.left = Math.min(out.left, s.x);
    out.right = Math.max(out.right, s.x);
    out.top = Math.min(out.top, s.y);
    out.bottom = Math.max(out.bottom, s.y);
  }
  return out;
}

export function viewProjector(view: View2D, size: Size2D): (x: number, y: number) => { x: number; y: number } {
  return (x, y) => toPixel(view, size, x, y);
}

/** The topmost shown component under the board point: the last in the list wins. */
export function pickComponentAt(
  components: readonly ResolvedComponent[],
  sideFilter: SideFilter,
  x: number,
  y: number,
  zoom: number,
): ResolvedComponent | null {
  for (let i = components.length - 1; i >= 0; i--) {
    const component = components[i];
    if (!isShown(component.instance, sideFilter)) continue;
    if (hitTestComponent(component, x, y, zoom)) return component;
  }
  return null;
}

export interface BoxSelection {
  components: ResolvedComponent[];
  primary: ResolvedComponent | null;
}

/**
 * Components a drag from (x0, y0) to (x1, y1) selects, in container pixels:
 * dragging rightward (or straight up or down) takes what lies wholly inside,
 * dragging leftward what the box touches.
 */
export function componentsInBox(
  components: readonly ResolvedComponent[],
  sideFilter: SideFilter,
  view: View2D,
  size: Size2D,
  x0: number,
  y0: number,
  x1: number,
  y1: number,
): BoxSelection {
  const left = Math.min(x0, x1);
  const right = Math.max(x0, x1);
  const top = Math.min(y0, y1);
  const bottom = Math.max(y0, y1);
  const enclose = x1 >= x0;
  const project = viewProjector(view, size);
  const taken: ResolvedComponent[] = [];
  for (const component of components) {
    if (!isShown(component.instance, sideFilter)) continue;
    const b = componentScreenBounds(component, project);
    if (b === null) continue;
    const hit = enclose
      ? b.left >= left && b.right <= right && b.top >= top && b.bottom <= bottom
      : b.right >= left && b.left <= right && b.bottom >= top && b.top <= bottom;
    if (hit) taken.push(component);
  }
  return { components: taken, primary: taken.length > 0 ? taken[0] : null };
}

/** Press and release closer than this in both x and y are a click. */
export const CLICK_TOLERANCE_PX = 5;

export function isClick(x0: number, y0: number, x1: number, y1: number): boolean {
  return Math.abs(x1 - x0) < CLICK_TOLERANCE_PX && Math.abs(y1 - y0) < CLICK_TOLERANCE_PX;
}
