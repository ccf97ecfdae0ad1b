// The board layer of the 2D view: the still part of a frame (grid, outline,
// holes, components and, when the layer holds them, the selected ones), drawn
// in pieces a frame's share at a time. At STAMP_MAX_ZOOM and below the
// footprints and small holes are stamped from masks (stamps2d.ts), above it
// they go as one path per fill colour (measured with bench/preview/bench.mjs).

import { SELECTED_FILL, SELECTED_STROKE } from "./power";
import {
  EXACT_ARC_PX,
  boardPixelMap,
  componentPixelMap,
  emitOps,
  emitSquare,
  opsFor,
  squareHalfPx,
} from "./loopPaths2d";
import { drawHolePaths } from "./holes2d";
import {
  LAYER_COMPONENTS_PER_STEP,
  LAYER_HOLES_PER_STEP,
  sceneShape,
  visibleIndices,
  type FrameInput,
} from "./scene2d";
import { STAMP_MAX_ZOOM, canStamp, holeStampPiece, stampPiece, type StampKit } from "./stamps2d";
import type { Size2D } from "./viewMath";

export const GRID_COLOR = "#f3f4f6";
export const OUTLINE_COLOR = "#34a853";

/**
 * A part whose placed box is smaller than this (pixels) both ways is drawn
 * as that box: at that size the shape cannot be told from it, and a
 * rectangle costs the rasteriser a fraction of a polygon with arcs.
 */
export const TINY_PART_PX = 1.5;

export function drawGrid(ctx: CanvasRenderingContext2D, size: Size2D): void {
  const { width, height } = size;
  ctx.beginPath();
  for (let x = 0; x <= width; x += 50) {
    ctx.moveTo(x, 0);
    ctx.lineTo(x, height);
  }
  for (let y = 0; y <= height; y += 50) {
    ctx.moveTo(0, y);
    ctx.lineTo(width, y);
  }
  ctx.lineWidth = 1;
  ctx.strokeStyle = GRID_COLOR;
  ctx.stroke();
}

/** A board layer being drawn, piece by piece; `step` draws pieces until the deadline and tells whether it is done. */
export interface LayerJob {
  step(deadline: number, now: () => number): boolean;
}

/**
 * Draws the still part of a frame (outline, holes, components and, when
 * `withSelection`, the selected ones in their own colours) in pieces, each
 * piece one path per fill colour. The moving part (the selection, labels)
 * is `drawOverlay`'s.
 */
export function startBoardLayer(
  ctx: CanvasRenderingContext2D,
  input: FrameInput,
  withSelection: boolean,
  stamps?: StampKit,
): LayerJob {
  const { view, size, scene, fills, selected, holes } = input;
  const zoom = view.zoom;
  const board = boardPixelMap(view, size);
  // A piece given the step's deadline keeps to it; one that answers false has more to do.
  const pieces: ((deadline: number, now: () => number) => boolean | void)[] = [];
  if (input.outline.ccw.length > 0) {
    pieces.push(() => {
      ctx.beginPath();
      emitOps(ctx, input.outline.ccw, board, zoom);
      ctx.lineWidth = 2;
      ctx.strokeStyle = OUTLINE_COLOR;
      ctx.stroke();
    });
  }
  // Small holes stamped, the rest (holes of EXACT_ARC_PX and more) as paths over them.
  let pathHoles = holes;
  if (stamps !== undefined && holes.length > 0 && canStamp(ctx)) {
    pieces.push(holeStampPiece(ctx, input, stamps));
    pathHoles = holes.filter((h) => (h.dia * zoom) / 2 >= EXACT_ARC_PX);
  }
  for (let from = 0; from < pathHoles.length; from += LAYER_HOLES_PER_STEP) {
    pieces.push(() =>
      drawHolePaths(ctx, pathHoles, from, Math.min(pathHoles.length, from + LAYER_HOLES_PER_STEP), board, zoom, size),
    );
  }
  const drawn = visibleIndices(input);
  const chosen: number[] = [];
  const pathPieces = (indices: readonly number[]): (() => void)[] => {
    // One path per fill colour in the context itself: measured in WebKitGTK,
    // filling the context's path is faster than filling Path2D objects.
    const out: (() => void)[] = [];
    for (let from = 0; from < indices.length; from += LAYER_COMPONENTS_PER_STEP) {
      out.push(() => {
        const groups = new Map<string, number[]>();
        for (let k = from; k < Math.min(indices.length, from + LAYER_COMPONENTS_PER_STEP); k++) {
          const i = indices[k];
          if (withSelection && selected.has(scene.components[i].instance.refDes)) {
            chosen.push(i);
            continue;
          }
          const fill = fills[i];
          const group = groups.get(fill);
          if (group === undefined) groups.set(fill, [i]);
          else group.push(i);
        }
        for (const [fill, group] of groups) {
          ctx.beginPath();
          emitComponents(ctx, input, group, false);
          ctx.fillStyle = fill;
          ctx.fill();
        }
      });
    }
    return out;
  };
  if (stamps !== undefined && zoom <= STAMP_MAX_ZOOM && canStamp(ctx)) {
    const at = pieces.length;
    // What it leaves to paths follows it, before the selection.
    pieces.push(
      stampPiece(ctx, input, drawn, withSelection, chosen, stamps, pathPieces, (more) =>
        pieces.splice(at + 1, 0, ...more),
      ),
    );
  } else {
    pieces.push(...pathPieces(drawn));
  }
  if (withSelection) pieces.push(() => drawSelected(ctx, input, chosen));
  let next = 0;
  return {
    step(deadline, now) {
      while (next < pieces.length) {
        // A piece that answers false has more to do and runs again.
        if (pieces[next](deadline, now) !== false) next++;
        if (now() >= deadline) break;
      }
      return next >= pieces.length;
    },
  };
}

export function emitComponents(
  ctx: CanvasRenderingContext2D,
  input: FrameInput,
  indices: readonly number[],
  isSelected: boolean,
): void {
  const { view, size, scene } = input;
  const zoom = view.zoom;
  const board = boardPixelMap(view, size);
  const boxes = scene.boxes;
  for (const i of indices) {
    const o = i * 4;
    const w = (boxes[o + 1] - boxes[o]) * zoom;
    const h = (boxes[o + 3] - boxes[o + 2]) * zoom;
    if (!isSelected && w > 0 && h > 0 && w < TINY_PART_PX && h < TINY_PART_PX) {
      // Run right to left, the winding of every other loop here.
      ctx.rect(board.ox + boxes[o + 1] * zoom, board.oy - boxes[o + 3] * zoom, -w, h);
      continue;
    }
    const m = componentPixelMap(scene.components[i].instance, view, size);
    const shape = sceneShape(scene, i);
    if (shape === null) emitSquare(ctx, m, squareHalfPx(zoom, isSelected), zoom);
    else emitOps(ctx, opsFor(shape, m), m, zoom);
  }
}

export function drawSelected(ctx: CanvasRenderingContext2D, input: FrameInput, indices: readonly number[]): void {
  if (indices.length === 0) return;
  ctx.beginPath();
  emitComponents(ctx, input, indices, true);
  ctx.fillStyle = SELECTED_FILL;
  ctx.fill();
  ctx.lineWidth = 1;
  ctx.strokeStyle = SELECTED_STROKE;
  ctx.stroke();
}
