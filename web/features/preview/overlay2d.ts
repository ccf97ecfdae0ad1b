// The overlay of the 2D view: what moves with every frame over the board
// layer, the selected components (unless the layer holds them) and the labels.

import { boardPixelMap } from "./loopPaths2d";
import { drawSelected } from "./boardLayer2d";
import { visibleIndices, type FrameInput } from "./scene2d";

export const LABEL_COLOR = "#000";
export const SELECTED_LABEL_COLOR = "#111827";
/** Above this many shown components only selected ones are labelled. */
export const LABEL_LIMIT = 1200;
/** Labels appear only above this zoom (pixels per mm). */
export const LABEL_MIN_ZOOM = 5;

/**
 * Draws what moves with every frame over the board layer: the selected
 * components (unless the layer holds them) and the labels.
 */
export function drawOverlay(ctx: CanvasRenderingContext2D, input: FrameInput, withSelection: boolean): void {
  const { view, size, scene, selected } = input;
  const zoom = view.zoom;
  const labels = zoom > LABEL_MIN_ZOOM;
  if (!withSelection && !labels) return;
  if (!labels && selected.size === 0) return;
  const drawn = visibleIndices(input);
  if (withSelection && selected.size > 0) {
    drawSelected(
      ctx,
      input,
      drawn.filter((i) => selected.has(scene.components[i].instance.refDes)),
    );
  }
  if (labels) {
    const board = boardPixelMap(view, size);
    const all = input.shownCount <= LABEL_LIMIT;
    ctx.font = "10px sans-serif";
    ctx.textAlign = "center";
    ctx.textBaseline = "alphabetic";
    for (const i of drawn) {
      const { instance } = scene.components[i];
      const isSelected = selected.has(instance.refDes);
      if (!all && !isSelected) continue;
      ctx.fillStyle = isSelected ? SELECTED_LABEL_COLOR : LABEL_COLOR;
      ctx.fillText(instance.refDes, board.ox + instance.x * zoom, board.oy - instance.y * zoom - 2);
    }
  }
}
