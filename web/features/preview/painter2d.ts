// The 2D view's frames. The board (outline, holes, footprints) is drawn
// into a layer of its own; a frame copies that layer, shifted and scaled by
// whatever the view moved since, and draws the selection and the labels over
// it, exactly, at the view of the frame. While the view moves on a board too
// big to draw in full every frame, the copy is all that moves; once the view
// rests, the layer is drawn anew in pieces of a few milliseconds, so that no
// frame holds the page for long, and shown when complete.

import {
  READ_BACK,
  drawGrid,
  drawOverlay,
  newStampCache,
  startBoardLayer,
  warmUpStamping,
  type FrameInput,
  type LayerJob,
  type StampKit,
  type Surface,
} from "./render2d";
import { AT_ONCE_LIMIT } from "@/features/board/shownBoard";
import type { Size2D, View2D } from "./viewMath";

/** Work per frame (ms) on a layer being drawn: well under a pause a user feels, with room for one piece more. */
export const FRAME_BUDGET_MS = 40;
/**
 * While a layer is drawn, frame to frame should take no longer than this
 * (ms): what else the interval held (the window's own rendering of the
 * frame, work between frames) comes off the next frame's share of layer
 * work, down to MIN_FRAME_BUDGET_MS.
 */
export const FRAME_GAP_MS = 80;
export const MIN_FRAME_BUDGET_MS = 10;
/** Work (ms) on a layer being drawn in one task between frames, while the page waits for its next frame. */
export const BETWEEN_FRAMES_MS = 10;
/** Work between frames goes on this long (ms) after a frame at most, then waits for the next. */
export const BETWEEN_FRAMES_SPAN_MS = 30;
/** A view unchanged this long (ms) counts as resting and is drawn anew. */
export const SETTLE_MS = 120;
/** While a layer is drawn in pieces, the canvas shows its progress this often (ms); copying costs a frame's worth. */
export const PROGRESS_MS = 250;
/** A board whose layer took at most this long (ms) is drawn anew with every frame. */
export const CHEAP_LAYER_MS = 8;
/** Selections up to this size are drawn over the layer; larger ones go into it. */
export const OVERLAY_SELECTION_LIMIT = 2000;

export type { Surface } from "./render2d";

/** What a layer shows, by identity: a change of any member draws it anew. */
interface Content {
  scene: FrameInput["scene"];
  shown: FrameInput["shown"];
  fills: FrameInput["fills"];
  outline: FrameInput["outline"];
  holes: FrameInput["holes"];
  /** The selection, only while the layer holds it. */
  selected: FrameInput["selected"] | null;
}

interface Layer {
  surface: Surface;
  ctx: CanvasRenderingContext2D;
  view: View2D;
  size: Size2D;
  content: Content;
}

function sameContent(a: Content, b: Content): boolean {
  return (
    a.scene === b.scene &&
    a.shown === b.shown &&
    a.fills === b.fills &&
    a.outline === b.outline &&
    a.holes === b.holes &&
    a.selected === b.selected
  );
}

function sameView(a: View2D, b: View2D): boolean {
  return a.cx === b.cx && a.cy === b.cy && a.zoom === b.zoom;
}

function sameSize(a: Size2D, b: Size2D): boolean {
  return a.width === b.width && a.height === b.height;
}

/** Whether the layer holds the selection: only when it is too large to draw with every frame. */
export function layerHoldsSelection(selected: ReadonlySet<string>): boolean {
  return selected.size > OVERLAY_SELECTION_LIMIT;
}

/**
 * The canvas transform that puts a layer drawn at `from` where the board is
 * at `to`: a uniform scale by the zoom ratio and a shift.
 */
export function layerTransform(
  from: View2D,
  fromSize: Size2D,
  to: View2D,
  toSize: Size2D,
): [number, number, number, number, number, number] {
  const s = to.zoom / from.zoom;
  const tx = toSize.width / 2 - (s * fromSize.width) / 2 + (from.cx - to.cx) * to.zoom;
  const ty = toSize.height / 2 - (s * fromSize.height) / 2 - (from.cy - to.cy) * to.zoom;
  return [s, 0, 0, s, tx, ty];
}

/** A layer's canvas at `size`, cleared; its context, or null when it has none. */
function clearedAt(surface: Surface, size: Size2D): CanvasRenderingContext2D | null {
  const { width, height } = size;
  if (surface.width !== width) surface.width = width;
  if (surface.height !== height) surface.height = height;
  const ctx = surface.getContext("2d", READ_BACK);
  if (ctx === null) return null;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, width, height);
  return ctx;
}

export class BoardPainter {
  private front: Layer | null = null;
  private back: { layer: Layer; job: LayerJob; spent: number } | null = null;
  /** Whether the last frame went on with the layer being drawn, so that work between frames may too. */
  private drawing = false;
  private spare: Surface | null = null;
  private seenView: View2D | null = null;
  private movedAt = -Infinity;
  private settleNext = false;
  /** What the canvas shows: the frame input and layer it was composed from, and when. */
  private shown: { input: FrameInput; front: Layer | null; at: number } | null = null;
  /** When the last frame that went on with a layer began, and its own share of the work (ms). */
  private lastDrawn: { at: number; spent: number } | null = null;
  /** Milliseconds the last complete layer took; unknown at first. */
  private layerCost = Infinity;
  private readonly stamps: StampKit;
  private warming: (() => boolean) | null = null;

  constructor(
    private readonly makeSurface: () => Surface | null,
    private readonly now: () => number = () => performance.now(),
  ) {
    this.stamps = { makeSurface, cache: newStampCache() };
  }

  /**
   * Readies stamping, and the first layer's canvas, for layers of `size`
   * before a board needs them, one step of a few milliseconds a call;
   * answers whether more remain. Once.
   */
  warmUp(size: Size2D): boolean {
    this.warming ??= warmUpStamping(this.stamps, { ...size });
    if (this.warming()) return true;
    // Then the first layer's canvas at the view's size: made and written
    // through on a large board's first frame, it takes a share of that frame.
    if (this.spare === null && size.width > 0 && size.height > 0) {
      const surface = this.makeSurface();
      if (surface !== null) {
        clearedAt(surface, size);
        this.spare = surface;
      }
    }
    return false;
  }

  /** The view of the next frame rests (the pan ended, or the view jumps): draw it anew at once. */
  settle(): void {
    this.settleNext = true;
  }

  /** Forgets every layer, so that the next frame draws the board anew. */
  reset(): void {
    this.front = null;
    this.back = null;
  }

  /**
   * Draws one frame of `input` onto `ctx`. Answers how many milliseconds
   * from now another frame is wanted (0: the next one), or null when the
   * frame shown is final.
   */
  frame(ctx: CanvasRenderingContext2D, input: FrameInput): number | null {
    const start = this.now();
    if (this.seenView === null || !sameView(this.seenView, input.view)) {
      if (this.seenView !== null) this.movedAt = start;
      this.seenView = input.view;
    }
    if (this.settleNext) {
      this.movedAt = -Infinity;
      this.settleNext = false;
    }
    const withSelection = !layerHoldsSelection(input.selected);
    const content: Content = {
      scene: input.scene,
      shown: input.shown,
      fills: input.fills,
      outline: input.outline,
      holes: input.holes,
      selected: withSelection ? null : input.selected,
    };
    const front = this.front;
    const current = front !== null && sameContent(front.content, content) && sameSize(front.size, input.size);
    const exact = current && sameView(front.view, input.view);
    let again: number | null = null;
    this.drawing = false;
    if (exact) {
      this.back = null;
      this.lastDrawn = null;
    } else {
      const back = this.back;
      const backFits =
        back !== null &&
        sameContent(back.layer.content, content) &&
        sameSize(back.layer.size, input.size) &&
        sameView(back.layer.view, input.view);
      const resting = start - this.movedAt >= SETTLE_MS;
      // A small board is drawn anew with every frame, moving or not.
      const cheap = this.layerCost <= CHEAP_LAYER_MS;
      if (backFits || !current || resting || cheap) {
        const last = this.lastDrawn;
        let budget = FRAME_BUDGET_MS;
        if (backFits && last !== null) {
          const rest = start - last.at - last.spent;
          budget = Math.min(FRAME_BUDGET_MS, Math.max(MIN_FRAME_BUDGET_MS, FRAME_GAP_MS - rest));
        }
        if (!backFits) {
          this.startLayer(input, content);
          // New content comes with a render of the page that the window has
          // yet to draw: unless the last layer was cheap (or the board is a
          // large one), its first frame starts the layer with a short share,
          // so that the two do not make one long pause. A first board has no
          // cost yet: a few hundred parts already take tens of ms.
          if (!current && (this.layerCost > CHEAP_LAYER_MS || input.scene.components.length > AT_ONCE_LIMIT))
            budget = Math.min(budget, this.now() - start + MIN_FRAME_BUDGET_MS);
        }
        this.runLayer(start, start + budget);
        this.drawing = this.back !== null;
        this.lastDrawn = this.drawing ? { at: start, spent: this.now() - start } : null;
        again = this.back === null ? null : 0;
      } else {
        this.lastDrawn = null;
        again = Math.max(1, this.movedAt + SETTLE_MS - start);
      }
    }

    // While pieces are still to come, the canvas keeps what it shows unless the frame changed or a while passed.
    const last = this.shown;
    if (
      this.back !== null &&
      last !== null &&
      last.front === this.front &&
      start - last.at < PROGRESS_MS &&
      sameView(last.input.view, input.view) &&
      sameSize(last.input.size, input.size) &&
      last.input.selected === input.selected &&
      last.input.scene === input.scene &&
      last.input.shown === input.shown
    ) {
      return again;
    }
    this.shown = { input, front: this.front, at: start };
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, input.size.width, input.size.height);
    drawGrid(ctx, input.size);
    if (this.front !== null) this.copyLayer(ctx, this.front, input);
    // A layer still being drawn at this very view shows what it has so far.
    const back = this.back;
    if (back !== null && sameView(back.layer.view, input.view) && sameSize(back.layer.size, input.size))
      this.copyLayer(ctx, back.layer, input);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    drawOverlay(ctx, input, withSelection);
    return again;
  }

  /**
   * Goes on with the layer the last frame was drawing, for up to
   * BETWEEN_FRAMES_MS, drawing nothing on the canvas: the page is often idle
   * for a while before its next frame. Answers whether there is more to do
   * (false once the layer is complete: the next frame shows it).
   */
  work(): boolean {
    if (!this.drawing || this.back === null) return false;
    const start = this.now();
    this.runLayer(start, start + BETWEEN_FRAMES_MS);
    this.drawing = this.back !== null;
    return this.drawing;
  }

  private copyLayer(ctx: CanvasRenderingContext2D, layer: Layer, input: FrameInput): void {
    if (layer.size.width === 0 || layer.size.height === 0) return;
    ctx.setTransform(...layerTransform(layer.view, layer.size, input.view, input.size));
    ctx.drawImage(layer.surface as CanvasImageSource, 0, 0);
  }

  private startLayer(input: FrameInput, content: Content): void {
    const surface = this.back?.layer.surface ?? this.spare ?? this.makeSurface();
    this.spare = null;
    this.back = null;
    if (surface === null) return;
    const ctx = clearedAt(surface, input.size);
    if (ctx === null) return;
    const layer: Layer = { surface, ctx, view: input.view, size: input.size, content };
    this.back = { layer, job: startBoardLayer(ctx, input, content.selected !== null, this.stamps), spent: 0 };
  }

  private runLayer(start: number, deadline: number): void {
    const back = this.back;
    if (back === null) return;
    const done = back.job.step(deadline, this.now);
    back.spent += this.now() - start;
    if (!done) return;
    this.layerCost = back.spent;
    if (this.front !== null) this.spare = this.front.surface;
    this.front = back.layer;
    this.back = null;
  }
}
