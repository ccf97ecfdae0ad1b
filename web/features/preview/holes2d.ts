// The board's drilled holes as paths: a circle as an arc, as chords when
// small, and as a dot below HOLE_DOT_PX, filled and stroked in the hole colours.

import type { BoardHole } from "@/features/board/model";
import { EXACT_ARC_PX, emitSmallArc, type PathSink, type PixelMap } from "./loopPaths2d";
import type { Size2D } from "./viewMath";

export const HOLE_STROKE = "#94a3b8";
export const HOLE_FILL = "rgba(0,0,0,0.1)";

/** Holes narrower than this radius (pixels) are drawn as a dot the size of their stroked circle. */
export const HOLE_DOT_PX = 1.5;

/**
 * Appends the holes of `holes[from, to)` that reach into the canvas: a
 * circle as an arc from EXACT_ARC_PX up, as chords below, and as a dot (to
 * `dots`) below HOLE_DOT_PX, where the stroke is all that can be seen.
 */
export function emitHoles(
  path: PathSink,
  dots: { rect(x: number, y: number, w: number, h: number): void },
  holes: readonly BoardHole[],
  from: number,
  to: number,
  board: PixelMap,
  zoom: number,
  size: Size2D,
): void {
  for (let i = from; i < to; i++) {
    const hole = holes[i];
    const r = (hole.dia * zoom) / 2;
    if (!(r >= 0)) continue;
    const x = board.ox + hole.x * zoom;
    const y = board.oy - hole.y * zoom;
    if (x + r < 0 || x - r > size.width || y + r < 0 || y - r > size.height) continue;
    if (r < HOLE_DOT_PX) {
      dots.rect(x - r - 0.5, y - r - 0.5, 2 * r + 1, 2 * r + 1);
    } else if (r < EXACT_ARC_PX) {
      path.moveTo(x + r, y);
      emitSmallArc(path, x, y, r, 0, 2 * Math.PI);
      path.closePath();
    } else {
      path.moveTo(x + r, y);
      path.arc(x, y, r, 0, 2 * Math.PI);
    }
  }
}

/** Holes `holes[from, to)` filled and stroked in one path, their dots filled after. */
export function drawHolePaths(
  ctx: CanvasRenderingContext2D,
  holes: readonly BoardHole[],
  from: number,
  to: number,
  board: PixelMap,
  zoom: number,
  size: Size2D,
): void {
  const dots: [number, number, number, number][] = [];
  ctx.beginPath();
  emitHoles(ctx, { rect: (x, y, w, h) => dots.push([x, y, w, h]) }, holes, from, to, board, zoom, size);
  ctx.fillStyle = HOLE_FILL;
  ctx.fill();
  ctx.lineWidth = 1;
  ctx.strokeStyle = HOLE_STROKE;
  ctx.stroke();
  if (dots.length > 0) {
    ctx.beginPath();
    for (const [x, y, w, h] of dots) ctx.rect(x, y, w, h);
    ctx.fillStyle = HOLE_STROKE;
    ctx.fill();
  }
}
