// Drawing of the 2D board view.
//
// Footprints are not drawn one by one: every component's loops are mapped to
// pixels here and appended to one path per fill colour, which is filled once.
// In WebKitGTK that is many times faster than a bitmap copy per component,
// and faster than a fill per component. All loops are appended with the same winding on screen,
// so the non-zero rule fills every loop by itself (inner loops of a footprint
// are filled, not cut out) and overlapping parts never cancel.

import {
  findCircleLoop,
  loopSegments,
  placementMatrix2D,
  type LoopBounds,
  type LoopPoint,
  type SegmentOptions,
} from "@/features/board/geometry";
import type { BoardHole, PcbPart, ResolvedComponent } from "@/features/board/model";
import { componentBoardBox, footprintBox } from "./picking";
import { SELECTED_FILL, SELECTED_STROKE } from "./power";
import { STAMP_MAX_ZOOM, buildMasks, bufferToImageBytes, readCanvasColour, stampMask, type Mask, type MaskRequest, type Rgba } from "./stamps2d";
import type { Size2D, View2D } from "./viewMath";

export const GRID_COLOR = "#f3f4f6";
export const OUTLINE_COLOR = "#34a853";
export const HOLE_STROKE = "#94a3b8";
export const HOLE_FILL = "rgba(0,0,0,0.1)";
export const LABEL_COLOR = "#000";
export const SELECTED_LABEL_COLOR = "#111827";
/** Above this many shown components only selected ones are labelled. */
export const LABEL_LIMIT = 1200;
/** Labels appear only above this zoom (pixels per mm). */
export const LABEL_MIN_ZOOM = 5;
/** Components whose placed box lies this far (mm) outside the view are skipped. */
export const CULL_MARGIN_MM = 10;

/** What a path needs to receive; CanvasPath and Path2D both are one. */
export interface PathSink {
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  arc(x: number, y: number, radius: number, startAngle: number, endAngle: number, counterclockwise?: boolean): void;
  closePath(): void;
}

const OP_MOVE = 0;
const OP_LINE = 1;
const OP_ARC = 2;
const OP_CLOSE = 3;

/** Path operations of a set of loops in their own coordinates, in both windings. */
export interface LoopShape {
  /** Every loop counter-clockwise. */
  ccw: number[];
  /** Every loop clockwise. */
  cw: number[];
}

interface ArcStep {
  kind: "arc";
  cx: number;
  cy: number;
  r: number;
  a0: number;
  sweep: number;
}
interface LineStep {
  kind: "line";
  x: number;
  y: number;
}
type Step = ArcStep | LineStep;

function stepEnd(step: Step): { x: number; y: number } {
  if (step.kind === "line") return { x: step.x, y: step.y };
  const a = step.a0 + step.sweep;
  return { x: step.cx + step.r * Math.cos(a), y: step.cy + step.r * Math.sin(a) };
}

function stepsOfLoop(loop: readonly LoopPoint[], options: SegmentOptions): { start: { x: number; y: number }; steps: Step[] } | null {
  if (loop.length === 0) return null;
  const circle = findCircleLoop(loop);
  if (circle !== null) {
    const { center, start, radius } = circle;
    const a0 = Math.atan2(start.y - center.y, start.x - center.x);
    return { start: { x: start.x, y: start.y }, steps: [{ kind: "arc", cx: center.x, cy: center.y, r: radius, a0, sweep: 2 * Math.PI }] };
  }
  const steps: Step[] = [];
  for (const segment of loopSegments(loop, options)) {
    if (segment.kind === "arc" && Number.isFinite(segment.radius) && segment.radius > 0) {
      const a0 = Math.atan2(segment.start.y - segment.cy, segment.start.x - segment.cx);
      steps.push({ kind: "arc", cx: segment.cx, cy: segment.cy, r: segment.radius, a0, sweep: (segment.sweep * Math.PI) / 180 });
    } else {
      steps.push({ kind: "line", x: segment.end.x, y: segment.end.y });
    }
  }
  return { start: { x: loop[0].x, y: loop[0].y }, steps };
}

/** Twice the signed area of the loop, arcs sampled; positive when counter-clockwise. */
function signedArea(start: { x: number; y: number }, steps: readonly Step[]): number {
  const pts: { x: number; y: number }[] = [start];
  for (const step of steps) {
    if (step.kind === "arc") {
      for (let k = 0; k <= 8; k++) {
        const a = step.a0 + (step.sweep * k) / 8;
        pts.push({ x: step.cx + step.r * Math.cos(a), y: step.cy + step.r * Math.sin(a) });
      }
    } else pts.push({ x: step.x, y: step.y });
  }
  let sum = 0;
  for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) sum += pts[j].x * pts[i].y - pts[i].x * pts[j].y;
  return sum;
}

function writeForward(out: number[], start: { x: number; y: number }, steps: readonly Step[]): void {
  out.push(OP_MOVE, start.x, start.y);
  for (const step of steps) {
    if (step.kind === "line") out.push(OP_LINE, step.x, step.y);
    else out.push(OP_ARC, step.cx, step.cy, step.r, step.a0, step.sweep);
  }
  out.push(OP_CLOSE);
}

function writeReversed(out: number[], start: { x: number; y: number }, steps: readonly Step[]): void {
  const last = steps.length > 0 ? stepEnd(steps[steps.length - 1]) : start;
  out.push(OP_MOVE, last.x, last.y);
  for (let i = steps.length - 1; i >= 0; i--) {
    const step = steps[i];
    if (step.kind === "arc") {
      out.push(OP_ARC, step.cx, step.cy, step.r, step.a0 + step.sweep, -step.sweep);
    } else {
      const from = i > 0 ? stepEnd(steps[i - 1]) : start;
      out.push(OP_LINE, from.x, from.y);
    }
  }
  out.push(OP_CLOSE);
}

export function buildLoopShape(loops: readonly (readonly LoopPoint[])[], options: SegmentOptions = {}): LoopShape {
  const ccw: number[] = [];
  const cw: number[] = [];
  for (const loop of loops) {
    const parsed = stepsOfLoop(loop, options);
    if (parsed === null) continue;
    const positive = signedArea(parsed.start, parsed.steps) >= 0;
    if (positive) {
      writeForward(ccw, parsed.start, parsed.steps);
      writeReversed(cw, parsed.start, parsed.steps);
    } else {
      writeReversed(ccw, parsed.start, parsed.steps);
      writeForward(cw, parsed.start, parsed.steps);
    }
  }
  return { ccw, cw };
}

/**
 * A linear map from local coordinates to pixels: X = ox + a·u + c·v,
 * Y = oy + b·u + d·v.
 */
export interface PixelMap {
  a: number;
  b: number;
  c: number;
  d: number;
  ox: number;
  oy: number;
}

/** The board-to-pixel map of the view. */
export function boardPixelMap(view: View2D, size: Size2D): PixelMap {
  return { a: view.zoom, b: 0, c: 0, d: -view.zoom, ox: size.width / 2 - view.cx * view.zoom, oy: size.height / 2 + view.cy * view.zoom };
}

/** The part-to-pixel map of a placed component: the view after the placement. */
export function componentPixelMap(instance: ResolvedComponent["instance"], view: View2D, size: Size2D): PixelMap {
  const [pa, pb, pc, pd, px, py] = placementMatrix2D(instance);
  const z = view.zoom;
  return {
    a: z * pa,
    b: -z * pb,
    c: z * pc,
    d: -z * pd,
    ox: size.width / 2 + (px - view.cx) * z,
    oy: size.height / 2 - (py - view.cy) * z,
  };
}

/**
 * Arcs of at least this radius (pixels) go to the canvas as arcs. Smaller
 * ones become chords that stray at most a quarter pixel from the arc: the
 * rasteriser's cost grows with the edges it is given, and a canvas arc of a
 * pixel or two is flattened into many more edges than can be seen.
 */
export const EXACT_ARC_PX = 8;
const MAX_ARC_DEVIATION_PX = 0.25;

function emitSmallArc(sink: PathSink, x: number, y: number, radius: number, start: number, sweep: number): void {
  const ratio = 1 - MAX_ARC_DEVIATION_PX / Math.max(radius, MAX_ARC_DEVIATION_PX);
  const step = Math.min(2 * Math.acos(ratio), (2 * Math.PI) / 3);
  const count = Math.max(1, Math.ceil(Math.abs(sweep) / step));
  for (let k = 0; k <= count; k++) {
    const t = start + (sweep * k) / count;
    sink.lineTo(x + radius * Math.cos(t), y + radius * Math.sin(t));
  }
}

/**
 * A corner closer than this (pixels) to the last one drawn is passed over,
 * unless it ends its loop: a footprint of a hundred points a few pixels wide
 * costs the rasteriser many times what it shows.
 */
export const MIN_STEP_PX = 0.75;

/** Appends the operations mapped through `m`; the radius scales by `scale`. */
export function emitOps(sink: PathSink, ops: readonly number[], m: PixelMap, scale: number): void {
  const { a, b, c, d, ox, oy } = m;
  const mirrored = a * d - b * c < 0;
  const minStep2 = MIN_STEP_PX * MIN_STEP_PX;
  let lastX = Number.NaN;
  let lastY = Number.NaN;
  let i = 0;
  while (i < ops.length) {
    const op = ops[i];
    if (op === OP_MOVE || op === OP_LINE) {
      const u = ops[i + 1];
      const v = ops[i + 2];
      const x = ox + a * u + c * v;
      const y = oy + b * u + d * v;
      i += 3;
      if (op === OP_MOVE) sink.moveTo(x, y);
      else if (ops[i] === OP_LINE && (x - lastX) * (x - lastX) + (y - lastY) * (y - lastY) < minStep2) continue;
      else sink.lineTo(x, y);
      lastX = x;
      lastY = y;
    } else if (op === OP_ARC) {
      lastX = Number.NaN;
      const u = ops[i + 1];
      const v = ops[i + 2];
      const r = ops[i + 3];
      const a0 = ops[i + 4];
      const sweep = mirrored ? -ops[i + 5] : ops[i + 5];
      const cos0 = Math.cos(a0);
      const sin0 = Math.sin(a0);
      const start = Math.atan2(b * cos0 + d * sin0, a * cos0 + c * sin0);
      const x = ox + a * u + c * v;
      const y = oy + b * u + d * v;
      const radius = r * scale;
      if (radius >= EXACT_ARC_PX) sink.arc(x, y, radius, start, start + sweep, sweep < 0);
      else emitSmallArc(sink, x, y, radius, start, sweep);
      i += 6;
    } else {
      sink.closePath();
      i += 1;
    }
  }
}

/** Loops in the winding that comes out clockwise on screen under `m`. */
export function opsFor(shape: LoopShape, m: PixelMap): readonly number[] {
  return m.a * m.d - m.b * m.c < 0 ? shape.ccw : shape.cw;
}

/** The 2 mm square a part without geometry is drawn as; `halfPx` is half its side in pixels. */
export function emitSquare(sink: PathSink, m: PixelMap, halfPx: number, zoom: number): void {
  const h = halfPx / zoom;
  const corners =
    m.a * m.d - m.b * m.c < 0
      ? [-h, -h, h, -h, h, h, -h, h]
      : [-h, h, h, h, h, -h, -h, -h];
  for (let k = 0; k < 8; k += 2) {
    const x = m.ox + m.a * corners[k] + m.c * corners[k + 1];
    const y = m.oy + m.b * corners[k] + m.d * corners[k + 1];
    if (k === 0) sink.moveTo(x, y);
    else sink.lineTo(x, y);
  }
  sink.closePath();
}

// ---------------------------------------------------------------------------
// Scene: what a component list needs for drawing, built once per list.

export interface Scene {
  components: readonly ResolvedComponent[];
  /**
   * Per component its part's path operations (`sceneShape`), made when first
   * drawn, not with the scene: the render that brings a board has enough to do.
   */
  shapes: (LoopShape | null | undefined)[];
  /** Placed footprint boxes in board mm: minX, maxX, minY, maxY per component. */
  boxes: Float64Array;
}

const shapeCache = new WeakMap<PcbPart, LoopShape | null>();

function partShape(part: PcbPart): LoopShape | null {
  const cached = shapeCache.get(part);
  if (cached !== undefined) return cached;
  const geometry = part.geometry;
  const shape = geometry === undefined || geometry.length === 0 ? null : buildLoopShape(geometry);
  shapeCache.set(part, shape);
  return shape;
}

/** The path operations of component i of the scene; null for a part without geometry (drawn as the square). */
export function sceneShape(scene: Scene, i: number): LoopShape | null {
  let shape = scene.shapes[i];
  if (shape === undefined) {
    shape = partShape(scene.components[i].part);
    scene.shapes[i] = shape;
  }
  return shape;
}

export function buildScene(components: readonly ResolvedComponent[]): Scene {
  const n = components.length;
  const shapes = new Array<LoopShape | null | undefined>(n).fill(undefined);
  const boxes = new Float64Array(n * 4);
  for (let i = 0; i < n; i++) {
    const component = components[i];
    const box: LoopBounds | null = componentBoardBox(component);
    const { x, y } = component.instance;
    boxes[i * 4] = box === null ? x : box.minX;
    boxes[i * 4 + 1] = box === null ? x : box.maxX;
    boxes[i * 4 + 2] = box === null ? y : box.minY;
    boxes[i * 4 + 3] = box === null ? y : box.maxY;
  }
  return { components, shapes, boxes };
}

export interface FrameInput {
  view: View2D;
  size: Size2D;
  scene: Scene;
  /** Per component: shown by visibility and side filter. */
  shown: Uint8Array;
  shownCount: number;
  /** Per component: its fill when not selected. */
  fills: readonly string[];
  selected: ReadonlySet<string>;
  outline: LoopShape;
  holes: readonly BoardHole[];
}

/** Which components a frame draws: shown and with the placed box inside the grown view. */
export function visibleIndices(input: Pick<FrameInput, "view" | "size" | "scene" | "shown">): number[] {
  const { view, size, scene, shown } = input;
  const halfW = size.width / 2 / view.zoom + CULL_MARGIN_MM;
  const halfH = size.height / 2 / view.zoom + CULL_MARGIN_MM;
  const left = view.cx - halfW;
  const right = view.cx + halfW;
  const bottom = view.cy - halfH;
  const top = view.cy + halfH;
  const out: number[] = [];
  const boxes = scene.boxes;
  for (let i = 0; i < scene.components.length; i++) {
    if (shown[i] === 0) continue;
    const o = i * 4;
    if (boxes[o + 1] < left || boxes[o] > right || boxes[o + 3] < bottom || boxes[o + 2] > top) continue;
    out.push(i);
  }
  return out;
}

/**
 * A part whose placed box is smaller than this (pixels) both ways is drawn
 * as that box: at that size the shape cannot be told from it, and a
 * rectangle costs the rasteriser a fraction of a polygon with arcs.
 */
export const TINY_PART_PX = 1.5;

/** Half the side, in pixels, of the square of a part without geometry. */
export function squareHalfPx(zoom: number, selected: boolean): number {
  return (zoom < 0.1 && !selected ? Math.max(2 * zoom, 2) : 2 * zoom) / 2;
}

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

/** Components per piece of a board layer, and holes per piece. */
export const LAYER_COMPONENTS_PER_STEP = 500;
export const LAYER_HOLES_PER_STEP = 5000;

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
export function startBoardLayer(ctx: CanvasRenderingContext2D, input: FrameInput, withSelection: boolean, stamps?: StampKit): LayerJob {
  const { view, size, scene, fills, selected, holes } = input;
  const zoom = view.zoom;
  const board = boardPixelMap(view, size);
  const pieces: (() => boolean | void)[] = [];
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
    pieces.push(() => {
      const to = Math.min(pathHoles.length, from + LAYER_HOLES_PER_STEP);
      const dots: [number, number, number, number][] = [];
      ctx.beginPath();
      emitHoles(ctx, { rect: (x, y, w, h) => dots.push([x, y, w, h]) }, pathHoles, from, to, board, zoom, size);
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
    });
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
    pieces.push(stampPiece(ctx, input, drawn, withSelection, chosen, stamps, pathPieces, (more) => pieces.splice(at + 1, 0, ...more)));
  } else {
    pieces.push(...pathPieces(drawn));
  }
  if (withSelection) pieces.push(() => drawSelected(ctx, input, chosen));
  let next = 0;
  return {
    step(deadline, now) {
      while (next < pieces.length) {
        // A piece that answers false has more to do and runs again.
        if (pieces[next]() !== false) next++;
        if (now() >= deadline) break;
      }
      return next >= pieces.length;
    },
  };
}

/** What stamping footprints needs besides the layer: canvases of its own, and masks kept between layers. */
export interface StampKit {
  makeSurface: () => Surface | null;
  cache: StampCache;
}

/** Masks of the last layers' zoom, by footprint key, and the one canvas the atlas and the stamped image use. */
export interface StampCache {
  zoom: number;
  masks: Map<string, Mask>;
  colours: Map<string, Rgba | null>;
  surface: Surface | null;
  buffer: Float32Array | null;
}

export function newStampCache(): StampCache {
  return { zoom: Number.NaN, masks: new Map(), colours: new Map(), surface: null, buffer: null };
}

/** The kit's canvas at the given size (cleared), or null. */
function stampSurface(kit: StampKit, width: number, height: number): { surface: Surface; ctx: CanvasRenderingContext2D } | null {
  const surface = kit.cache.surface ?? kit.makeSurface();
  if (surface === null) return null;
  kit.cache.surface = surface;
  surface.width = width;
  surface.height = height;
  const ctx = surface.getContext("2d");
  if (ctx === null) return null;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, width, height);
  return { surface, ctx };
}

/** Surfaces the painter makes: a canvas in the page. */
export interface Surface {
  width: number;
  height: number;
  getContext(kind: "2d"): CanvasRenderingContext2D | null;
}

function canStamp(ctx: CanvasRenderingContext2D): boolean {
  return typeof ctx.createImageData === "function" && typeof ctx.getImageData === "function";
}

const shapeIds = new WeakMap<LoopShape, number>();
let nextShapeId = 1;

function shapeId(shape: LoopShape): number {
  let id = shapeIds.get(shape);
  if (id === undefined) {
    id = nextShapeId++;
    shapeIds.set(shape, id);
  }
  return id;
}

const keysOfScene = new WeakMap<Scene, (string | null | undefined)[]>();

/**
 * Per component, what its mask is known by: at one zoom a footprint's pixels
 * follow from its shape, rotation and side alone. Null for a footprint
 * without bounds, which is drawn as a path.
 */
function stampKey(scene: Scene, i: number): string | null {
  let keys = keysOfScene.get(scene);
  if (keys === undefined) {
    keys = new Array<string | null | undefined>(scene.components.length).fill(undefined);
    keysOfScene.set(scene, keys);
  }
  let key = keys[i];
  if (key === undefined) {
    const component = scene.components[i];
    const shape = sceneShape(scene, i);
    const { rotation, side } = component.instance;
    key = shape !== null && footprintBox(component) === null ? null : `${shape === null ? 0 : shapeId(shape)}|${rotation}|${side}`;
    keys[i] = key;
  }
  return key;
}

/** Components per piece when stamping, and footprints per atlas. */
export const STAMPS_PER_STEP = 5000;
export const MASKS_PER_ATLAS = 250;

interface Stamp {
  key: string;
  x: number;
  y: number;
  rgba: Rgba;
}

/** The kit's cache, its masks dropped when they were made at another zoom. */
function stampCacheAt(kit: StampKit, zoom: number): StampCache {
  const cache = kit.cache;
  if (cache.zoom !== zoom) {
    cache.zoom = zoom;
    cache.masks.clear();
  }
  return cache;
}

/** A fill's colour as the canvas reads it, remembered across layers. */
function stampColour(cache: StampCache, ctx: CanvasRenderingContext2D, fill: string): Rgba | null {
  let rgba = cache.colours.get(fill);
  if (rgba === undefined) {
    rgba = readCanvasColour(ctx, fill);
    cache.colours.set(fill, rgba);
  }
  return rgba;
}

/** The stamped buffer onto the layer, through the kit's canvas. */
function drawStamped(ctx: CanvasRenderingContext2D, kit: StampKit, buf: Float32Array, width: number, height: number): void {
  const scratch = stampSurface(kit, width, height);
  if (scratch === null) return;
  const image = scratch.ctx.createImageData(width, height);
  bufferToImageBytes(buf, image.data);
  scratch.ctx.putImageData(image, 0, 0);
  ctx.drawImage(scratch.surface as CanvasImageSource, 0, 0);
}

/** Draws one atlas of missing masks into the cache; false when no atlas can be made. */
function buildMaskBatch(kit: StampKit, cache: StampCache, batch: [string, MaskRequest][]): boolean {
  const masks = buildMasks(
    batch.map(([, request]) => request),
    (w, h) => stampSurface(kit, w, h)?.ctx ?? null,
  );
  if (masks === null) return false;
  batch.forEach(([key], k) => cache.masks.set(key, masks[k]));
  return true;
}

/** The cache's buffer cleared when it has this size, else a new one kept in its place. */
function layerBuffer(cache: StampCache, width: number, height: number): Float32Array {
  // One buffer for the layers of one size: fifty thousand stamps need no new one each time.
  const size = width * height * 4;
  const kept = cache.buffer;
  const buf = kept !== null && kept.length === size ? kept.fill(0) : new Float32Array(size);
  cache.buffer = buf;
  return buf;
}

/** Stamps up to `count` from `from` on; the index reached. */
function stampSome(buf: Float32Array, width: number, height: number, cache: StampCache, stamps: Stamp[], from: number, count: number): number {
  const end = Math.min(stamps.length, from + count);
  for (let i = from; i < end; i++) {
    const st = stamps[i];
    stampMask(buf, width, height, cache.masks.get(st.key)!, st.x, st.y, st.rgba);
  }
  return end;
}

/**
 * The piece that stamps the layer's components, run again until it answers
 * true, each run a bounded share: sorting the components into stamps (by
 * fill colour in the order colours first appear, as the paths go), filling
 * the masks it lacks into atlases, stamping, and putting the result on the
 * layer. What cannot be stamped is drawn as paths after it; when no atlas
 * can be made, everything is.
 */
function stampPiece(
  ctx: CanvasRenderingContext2D,
  input: FrameInput,
  drawn: readonly number[],
  withSelection: boolean,
  chosen: number[],
  kit: StampKit,
  pathPieces: (indices: readonly number[]) => (() => void)[],
  insert: (more: (() => boolean | void)[]) => void,
): () => boolean {
  const { view, size, scene, fills, selected } = input;
  const zoom = view.zoom;
  const cache = stampCacheAt(kit, zoom);
  const colourOf = (fill: string) => stampColour(cache, ctx, fill);
  // Stamped in the order the paths would be filled: each run of components
  // a path piece takes, by fill colour in the order colours first appear.
  let groups = new Map<string, Stamp[]>();
  const stamps: Stamp[] = [];
  const flush = () => {
    for (const group of groups.values()) for (const st of group) stamps.push(st);
    groups = new Map();
  };
  const missing = new Map<string, MaskRequest>();
  const asPaths: number[] = [];
  let sorted = 0;
  let requests: [string, MaskRequest][] | null = null;
  let built = 0;
  let buf: Float32Array | null = null;
  let stamped = 0;
  const { width, height } = size;
  const halfW = width / 2;
  const halfH = height / 2;
  return () => {
    if (sorted < drawn.length) {
      const end = Math.min(drawn.length, sorted + STAMPS_PER_STEP);
      for (; sorted < end; sorted++) {
        if (sorted % LAYER_COMPONENTS_PER_STEP === 0) flush();
        const i = drawn[sorted];
        const component = scene.components[i];
        const { instance } = component;
        if (withSelection && selected.has(instance.refDes)) {
          chosen.push(i);
          continue;
        }
        const fill = fills[i];
        const rgba = colourOf(fill);
        const key = stampKey(scene, i);
        if (rgba === null || key === null) {
          asPaths.push(i);
          continue;
        }
        if (!cache.masks.has(key) && !missing.has(key)) {
          missing.set(key, maskRequest(sceneShape(scene, i), footprintBox(component), componentPixelMap(instance, view, size), zoom));
        }
        let group = groups.get(fill);
        if (group === undefined) {
          group = [];
          groups.set(fill, group);
        }
        // Where componentPixelMap puts the placement point, to the nearest pixel.
        group.push({ key, x: Math.round(halfW + (instance.x - view.cx) * zoom), y: Math.round(halfH - (instance.y - view.cy) * zoom), rgba });
      }
      if (sorted === drawn.length) flush();
      return false;
    }
    requests ??= [...missing];
    if (built < requests.length) {
      const batch = requests.slice(built, built + MASKS_PER_ATLAS);
      if (!buildMaskBatch(kit, cache, batch)) {
        // No atlas: the components are paths after all (which pick out the selected ones themselves).
        chosen.length = 0;
        insert(pathPieces(drawn));
        return true;
      }
      built += batch.length;
      return false;
    }
    if (buf === null) {
      buf = layerBuffer(cache, width, height);
      return false;
    }
    if (stamped < stamps.length) {
      stamped = stampSome(buf, width, height, cache, stamps, stamped, STAMPS_PER_STEP);
      return false;
    }
    drawStamped(ctx, kit, buf, width, height);
    if (asPaths.length > 0) insert(pathPieces(asPaths));
    return true;
  };
}

/**
 * The piece that stamps the holes narrower than EXACT_ARC_PX, run again
 * until it answers true: as the paths draw them, per run of
 * LAYER_HOLES_PER_STEP holes the fills, then the strokes, then the dots,
 * each radius a mask of its own to an eighth of a pixel.
 */
function holeStampPiece(ctx: CanvasRenderingContext2D, input: FrameInput, kit: StampKit): () => boolean {
  const { view, size, holes } = input;
  const zoom = view.zoom;
  const board = boardPixelMap(view, size);
  const cache = stampCacheAt(kit, zoom);
  const colour = (fill: string) => stampColour(cache, ctx, fill);
  const fill = colour(HOLE_FILL);
  const stroke = colour(HOLE_STROKE);
  const stamps: Stamp[] = [];
  const missing = new Map<string, MaskRequest>();
  const want = (key: string, reach: number, draw: MaskRequest["draw"]) => {
    if (!cache.masks.has(key) && !missing.has(key)) missing.set(key, { minX: -reach, maxX: reach, minY: -reach, maxY: reach, draw });
  };
  let sorted = 0;
  let requests: [string, MaskRequest][] | null = null;
  let built = 0;
  let buf: Float32Array | null = null;
  let stamped = 0;
  const { width, height } = size;
  return () => {
    if (fill === null || stroke === null) {
      emitSmallHolesAsPaths(ctx, input);
      return true;
    }
    if (sorted < holes.length) {
      const to = Math.min(holes.length, sorted + LAYER_HOLES_PER_STEP);
      const discs: Stamp[] = [];
      const rings: Stamp[] = [];
      const dots: Stamp[] = [];
      for (; sorted < to; sorted++) {
        const hole = holes[sorted];
        const r = (hole.dia * zoom) / 2;
        if (!(r >= 0) || r >= EXACT_ARC_PX) continue;
        const x = board.ox + hole.x * zoom;
        const y = board.oy - hole.y * zoom;
        if (x + r < 0 || x - r > width || y + r < 0 || y - r > height) continue;
        const q = Math.round(r * 8) / 8;
        const px = Math.round(x);
        const py = Math.round(y);
        if (r < HOLE_DOT_PX) {
          // The dot covers what the stroked circle would.
          want(`hq${q}`, q + 1, (sink, cx, cy) => sink.rect(cx - q - 0.5, cy - q - 0.5, 2 * q + 1, 2 * q + 1));
          dots.push({ key: `hq${q}`, x: px, y: py, rgba: stroke });
          continue;
        }
        want(`hd${q}`, q + 1, (sink, cx, cy) => {
          sink.moveTo(cx + q, cy);
          sink.arc(cx, cy, q, 0, 2 * Math.PI);
          sink.closePath();
        });
        // A stroke one pixel wide is the ring between the radii half a pixel either side.
        want(`hr${q}`, q + 1.5, (sink, cx, cy) => {
          sink.moveTo(cx + q + 0.5, cy);
          sink.arc(cx, cy, q + 0.5, 0, 2 * Math.PI);
          sink.closePath();
          sink.moveTo(cx + q - 0.5, cy);
          sink.arc(cx, cy, q - 0.5, 2 * Math.PI, 0, true);
          sink.closePath();
        });
        discs.push({ key: `hd${q}`, x: px, y: py, rgba: fill });
        rings.push({ key: `hr${q}`, x: px, y: py, rgba: stroke });
      }
      for (const list of [discs, rings, dots]) for (const st of list) stamps.push(st);
      return false;
    }
    requests ??= [...missing];
    if (built < requests.length) {
      const batch = requests.slice(built, built + MASKS_PER_ATLAS);
      if (!buildMaskBatch(kit, cache, batch)) {
        // No atlas: the small holes go as paths too.
        emitSmallHolesAsPaths(ctx, input);
        return true;
      }
      built += batch.length;
      return false;
    }
    if (buf === null) {
      // The components' stamps come after these are on the layer: one buffer serves both.
      buf = layerBuffer(cache, width, height);
      return false;
    }
    if (stamped < stamps.length) {
      stamped = stampSome(buf, width, height, cache, stamps, stamped, STAMPS_PER_STEP * 2);
      return false;
    }
    if (stamps.length > 0) drawStamped(ctx, kit, buf, width, height);
    return true;
  };
}

/** The holes narrower than EXACT_ARC_PX as paths, when they cannot be stamped. */
function emitSmallHolesAsPaths(ctx: CanvasRenderingContext2D, input: FrameInput): void {
  const { view, size, holes } = input;
  const board = boardPixelMap(view, size);
  const small = holes.filter((h) => (h.dia * view.zoom) / 2 < EXACT_ARC_PX);
  const dots: [number, number, number, number][] = [];
  ctx.beginPath();
  emitHoles(ctx, { rect: (x, y, w, h) => dots.push([x, y, w, h]) }, small, 0, small.length, board, view.zoom, size);
  ctx.fillStyle = HOLE_FILL;
  ctx.fill();
  ctx.lineWidth = 1;
  ctx.strokeStyle = HOLE_STROKE;
  ctx.stroke();
  ctx.beginPath();
  for (const [x, y, w, h] of dots) ctx.rect(x, y, w, h);
  ctx.fillStyle = HOLE_STROKE;
  ctx.fill();
}

/** What the atlas needs of one footprint: its pixel bounds around the placement point, and its path. */
function maskRequest(shape: LoopShape | null, box: LoopBounds | null, m: PixelMap, zoom: number): MaskRequest {
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  const half = shape === null ? squareHalfPx(zoom, false) / zoom : 0;
  const b = box ?? { minX: -half, maxX: half, minY: -half, maxY: half };
  for (const [u, v] of [
    [b.minX, b.minY],
    [b.maxX, b.minY],
    [b.maxX, b.maxY],
    [b.minX, b.maxY],
  ]) {
    const x = m.a * u + m.c * v;
    const y = m.b * u + m.d * v;
    minX = Math.min(minX, x);
    maxX = Math.max(maxX, x);
    minY = Math.min(minY, y);
    maxY = Math.max(maxY, y);
  }
  return {
    minX,
    maxX,
    minY,
    maxY,
    draw(sink, x, y) {
      const at = { ...m, ox: x, oy: y };
      if (shape === null) emitSquare(sink, at, squareHalfPx(zoom, false), zoom);
      else emitOps(sink, opsFor(shape, at), at, zoom);
    },
  };
}

function emitComponents(ctx: CanvasRenderingContext2D, input: FrameInput, indices: readonly number[], isSelected: boolean): void {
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

function drawSelected(ctx: CanvasRenderingContext2D, input: FrameInput, indices: readonly number[]): void {
  if (indices.length === 0) return;
  ctx.beginPath();
  emitComponents(ctx, input, indices, true);
  ctx.fillStyle = SELECTED_FILL;
  ctx.fill();
  ctx.lineWidth = 1;
  ctx.strokeStyle = SELECTED_STROKE;
  ctx.stroke();
}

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
    drawSelected(ctx, input, drawn.filter((i) => selected.has(scene.components[i].instance.refDes)));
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

/** Per-component shown flags and their count. */
export function shownFlags(
  components: readonly ResolvedComponent[],
  isShownFn: (c: ResolvedComponent) => boolean,
): { shown: Uint8Array; count: number } {
  const shown = new Uint8Array(components.length);
  let count = 0;
  for (let i = 0; i < components.length; i++) {
    if (isShownFn(components[i])) {
      shown[i] = 1;
      count++;
    }
  }
  return { shown, count };
}

