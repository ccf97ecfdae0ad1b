// The 2D view's camera: board millimetres (y up) against container pixels
// (y down), and the arithmetic of fitting, focusing, zooming and panning.

import {
  computeLoopBounds,
  computeOutlineBounds,
  hasBounds,
  isTopSide,
  type LoopPoint,
} from "@/features/board/geometry";
import type { PcbInstance, ResolvedComponent } from "@/features/board/model";
import type { SideFilter } from "@/features/board/store";

export interface View2D {
  cx: number;
  cy: number;
  /** Canvas pixels per millimetre. */
  zoom: number;
}

export interface Size2D {
  width: number;
  height: number;
}

export const MIN_ZOOM = 0.02;
export const MAX_ZOOM = 200;
export const INITIAL_VIEW: View2D = Object.freeze({ cx: 0, cy: 0, zoom: 1 });

export function clampZoom(zoom: number): number {
  if (Number.isNaN(zoom)) return MIN_ZOOM;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

/** Whether the view shows the instance: visible and on a side the filter passes. */
export function isShown(instance: Pick<PcbInstance, "visible" | "side">, sideFilter: SideFilter): boolean {
  if (instance.visible === false) return false;
  if (sideFilter === "all") return true;
  return isTopSide(instance.side) === (sideFilter === "top");
}

export function toPixel(view: View2D, size: Size2D, x: number, y: number): { x: number; y: number } {
  return { x: size.width / 2 + (x - view.cx) * view.zoom, y: size.height / 2 - (y - view.cy) * view.zoom };
}

export function toBoard(view: View2D, size: Size2D, px: number, py: number): { x: number; y: number } {
  return { x: (px - size.width / 2) / view.zoom + view.cx, y: (size.height / 2 - py) / view.zoom + view.cy };
}

/**
 * The view that shows the whole outline (by the points its arcs and circles
 * really reach) and every component origin, shown or not, with a margin.
 */
export function fitView(
  components: readonly ResolvedComponent[],
  outline: readonly (readonly LoopPoint[])[],
  size: Size2D,
): View2D {
  const b = computeOutlineBounds(outline);
  let { minX, maxX, minY, maxY } = b;
  for (const { instance } of components) {
    if (!Number.isFinite(instance.x) || !Number.isFinite(instance.y)) continue;
    if (instance.x < minX) minX = instance.x;
    if (instance.x > maxX) maxX = instance.x;
    if (instance.y < minY) minY = instance.y;
    if (instance.y > maxY) maxY = instance.y;
  }
  if (!(minX <= maxX && minY <= maxY)) {
    minX = 0;
    maxX = 100;
    minY = 0;
    maxY = 100;
  }
  const spanX = maxX - minX;
  const spanY = maxY - minY;
  const margin = Math.max(0.1 * spanX, 5);
  const zoom = clampZoom(Math.min(size.width / (spanX + 2 * margin), size.height / (spanY + 2 * margin)));
  return { cx: (minX + maxX) / 2, cy: (minY + maxY) / 2, zoom };
}

/** A close view centred on one component, sized by its footprint. */
export function focusComponent(component: ResolvedComponent, size: Size2D): View2D {
  const b = computeLoopBounds(component.part.geometry ?? []);
  let w = 1;
  let h = 1;
  if (hasBounds(b)) {
    w = Math.max(b.maxX - b.minX, 1);
    h = Math.max(b.maxY - b.minY, 1);
  } else if ((component.part.geometry ?? []).length === 0) {
    w = 2; // no geometry stands for the 2 mm square
    h = 2;
  }
  const raw = (0.3 * Math.min(size.width, size.height)) / Math.max(w, h);
  const zoom = clampZoom(Math.min(100, Math.max(5, raw)));
  return { cx: component.instance.x, cy: component.instance.y, zoom };
}

/** One wheel step about the pointer: the board point under it stays under it. */
export function wheelZoom(view: View2D, size: Size2D, px: number, py: number, deltaY: number): View2D {
  const factor = deltaY > 0 ? 1 / 1.1 : 1.1;
  const b = toBoard(view, size, px, py);
  const zoom = clampZoom(view.zoom * factor);
  return { cx: b.x - (px - size.width / 2) / zoom, cy: b.y - (size.height / 2 - py) / zoom, zoom };
}

/** The view after the pointer moved (dx, dy) pixels while panning. */
export function panBy(view: View2D, dx: number, dy: number): View2D {
  return { cx: view.cx - dx / view.zoom, cy: view.cy + dy / view.zoom, zoom: view.zoom };
}

/** Zoom about the current centre, as the zoom buttons do. */
export function zoomAboutCentre(view: View2D, factor: number): View2D {
  return { ...view, zoom: clampZoom(view.zoom * factor) };
}
