// Drawing of the 2D board view, one idea a file:
// - loopPaths2d.ts: loops as path operations, pixel maps, emitting paths;
// - scene2d.ts: the scene of a component list, what a frame is given and draws;
// - holes2d.ts: drilled holes as paths;
// - boardLayer2d.ts: the board layer, drawn in pieces;
// - stamps2d.ts: footprints and small holes stamped from bitmap masks;
// - overlay2d.ts: the selection and the labels over the layer.
// Here: a whole frame drawn at once (drawFrame); the view's painter is painter2d.ts.

import { drawGrid, startBoardLayer } from "./boardLayer2d";
import { drawOverlay } from "./overlay2d";
import type { FrameInput } from "./scene2d";

export * from "./loopPaths2d";
export * from "./scene2d";
export * from "./holes2d";
export * from "./boardLayer2d";
export * from "./overlay2d";
export { READ_BACK, newStampCache, warmUpStamping, MASKS_PER_ATLAS, ATLAS_PATH_OPS } from "./stamps2d";
export type { StampKit, StampCache, Surface } from "./stamps2d";

/**
 * Draws one whole frame at once: grid, outline, holes, components by fill
 * colour (selected ones last, with their stroke) and labels.
 */
export function drawFrame(ctx: CanvasRenderingContext2D, input: FrameInput): void {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, input.size.width, input.size.height);
  drawGrid(ctx, input.size);
  startBoardLayer(ctx, input, true).step(Infinity, () => 0);
  drawOverlay(ctx, input, false);
}
