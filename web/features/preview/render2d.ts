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
import { footprintBox, placeCorners } from "./picking";
import { SELECTED_FILL, SELECTED_STROKE } from "./power";
import {
  STAMP_MAX_ZOOM,
  fillAtlas,
  moveToImageBytes,
  readAtlas,
  readCanvasColour,
  stampMask,
  type Atlas,
  type Mask,
  type MaskRequest,
  type Rgba,
} from "./stamps2d";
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

function stepsOfLoop(
  loop: readonly LoopPoint[],
  options: SegmentOptions,
): { start: { x: number; y: number }; steps: Step[] } | null {
  if (loop.length === 0) return null;
  const circle = findCircleLoop(loop);
  if (circle !== null) {
    const { center, start, radius } = circle;
    const a0 = Math.atan2(start.y - center.y, start.x - center.x);
    return {
      start: { x: start.x, y: start.y },
      steps: [{ kind: "arc", cx: center.x, cy: center.y, r: radius, a0, sweep: 2 * Math.PI }],
    };
  }
  const steps: Step[] = [];
  for (const segment of loopSegments(loop, options)) {
    if (segment.kind === "arc" && Number.isFinite(segment.radius) && segment.radius > 0) {
      const a0 = Math.atan2(segment.start.y - segment.cy, segment.start.x - segment.cx);
      steps.push({
        kind: "arc",
        cx: segment.cx,
        cy: segment.cy,
        r: segment.radius,
        a0,
        sweep: (segment.sweep * Math.PI) / 180,
      });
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
  return {
    a: view.zoom,
    b: 0,
    c: 0,
    d: -view.zoom,
    ox: size.width / 2 - view.cx * view.zoom,
    oy: size.height / 2 + view.cy * view.zoom,
  };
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
  const corners = m.a * m.d - m.b * m.c < 0 ? [-h, -h, h, -h, h, h, -h, h] : [-h, h, h, h, h, -h, -h, -h];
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
  /** Per component the index of its part, side and rotation among the scene's (what a stamp depends on besides the zoom). */
  turns: Int32Array;
  turnCount: number;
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

/**
 * The scene of `components`, built a share per call of `step` until it
 * answers true (then `scene` holds it): a large board's scene takes longer
 * than a frame should.
 */
export function sceneBuilder(components: readonly ResolvedComponent[]): {
  step(deadline: number, now: () => number): boolean;
  scene: Scene | null;
} {
  const n = components.length;
  const shapes = new Array<LoopShape | null | undefined>(n).fill(undefined);
  const boxes = new Float64Array(n * 4);
  const turns = new Int32Array(n);
  let turnCount = 0;
  // A board has far fewer parts, sides and rotations than components: each placement's turn and footprint box worked out once.
  const placed = new WeakMap<PcbPart, Map<string, Map<number, Turned>>>();
  let lastPart: PcbPart | null = null;
  let lastSides: Map<string, Map<number, Turned>> | null = null;
  // Made once, not a closure per component.
  const makeTurn = (component: ResolvedComponent) => newTurn(component, turnCount++);
  let i = 0;
  const builder = {
    scene: null as Scene | null,
    step(deadline: number, now: () => number): boolean {
      if (builder.scene !== null) return true;
      // The clock is read after every thousand components' worth of work; a new part costs its footprint's bounds, a walk of its points.
      let work = 0;
      for (; i < n; i++) {
        if (work >= 1000) {
          work = 0;
          if (now() >= deadline) return false;
        }
        work++;
        const component = components[i];
        const part = component.part;
        const instance = component.instance;
        let sides = lastSides;
        if (part !== lastPart) {
          sides = placed.get(part) ?? null;
          if (sides === null) {
            sides = new Map();
            placed.set(part, sides);
            work += pointCount(part) >> 2;
          }
          lastPart = part;
          lastSides = sides;
        }
        const turned = perTurn(sides!, instance, makeTurn, component);
        turns[i] = turned.index;
        const x = instance.x;
        const y = instance.y;
        const o = i * 4;
        if (!turned.boxed) {
          boxes[o] = x;
          boxes[o + 1] = x;
          boxes[o + 2] = y;
          boxes[o + 3] = y;
          continue;
        }
        // The placed corners as placeBox works them out, x + a·u + c·v, with the turn's products made once.
        const p = turned.products;
        const x0 = x + p[0];
        const x1 = x + p[1];
        const y0 = y + p[4];
        const y1 = y + p[5];
        placeCorners(boxes, o, x0 + p[2], x1 + p[2], x1 + p[3], x0 + p[3], y0 + p[6], y1 + p[6], y1 + p[7], y0 + p[7]);
      }
      builder.scene = { components, shapes, boxes, turns, turnCount };
      scenes.set(components, builder.scene);
      return true;
    },
  };
  return builder;
}

function pointCount(part: PcbPart): number {
  let count = 0;
  for (const loop of part.geometry ?? []) count += loop.length;
  return count;
}

function newTurn(component: ResolvedComponent, index: number): Turned {
  const [a, b, c, d] = placementMatrix2D(component.instance);
  const box = footprintBox(component);
  if (box === null) return { boxed: false, products: new Float64Array(8), index };
  const { minX, maxX, minY, maxY } = box;
  return {
    boxed: true,
    products: Float64Array.of(a * minX, a * maxX, c * minY, c * maxY, b * minX, b * maxX, d * minY, d * maxY),
    index,
  };
}

/** Scenes by component list: one built ahead of a view (`sceneBuilder`) is the one the view finds. */
const scenes = new WeakMap<readonly ResolvedComponent[], Scene>();

/** The scene of `components`, built now unless it already was. */
export function buildScene(components: readonly ResolvedComponent[]): Scene {
  const built = scenes.get(components);
  if (built !== undefined) return built;
  const builder = sceneBuilder(components);
  builder.step(Infinity, () => 0);
  return builder.scene!;
}

/** The value kept for a placement's side and rotation in `bySide`, made by `make(arg)` the first time. */
function perTurn<T, A>(
  bySide: Map<string, Map<number, T>>,
  instance: { side: string; rotation: number },
  make: (arg: A) => T,
  arg: A,
): T {
  let turns = bySide.get(instance.side);
  if (turns === undefined) {
    turns = new Map();
    bySide.set(instance.side, turns);
  }
  let value = turns.get(instance.rotation);
  if (value === undefined) {
    value = make(arg);
    turns.set(instance.rotation, value);
  }
  return value;
}

/**
 * A placement's turn: whether its footprint has a box, and the products of
 * the box's sides with the linear part of the placement (a·minX, a·maxX,
 * c·minY, c·maxY, b·minX, b·maxX, d·minY, d·maxY).
 */
interface Turned {
  boxed: boolean;
  products: Float64Array;
  index: number;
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

/** What stamping footprints needs besides the layer: canvases of its own, and masks kept between layers. */
export interface StampKit {
  makeSurface: () => Surface | null;
  cache: StampCache;
}

/** Rows [from, to) of a buffer; empty when `from >= to`. */
interface RowSpan {
  from: number;
  to: number;
}

/**
 * What stamping keeps between layers: the masks of the last layers' zoom by
 * stamp id, the ids, the colours as the canvas reads them, the canvas the
 * atlases are read back from, the canvas and buffers the stamped image goes
 * through.
 */
export interface StampCache {
  zoom: number;
  /** Footprint masks at `zoom`, by stamp id. */
  masks: (Mask | undefined)[];
  /** Hole masks at `zoom`, by `holeStampId`. */
  holeMasks: (Mask | undefined)[];
  ids: StampIds;
  colours: Map<string, Rgba | null>;
  /** Canvases for the atlases of one layer, filled before any is read. */
  atlases: Surface[];
  surface: Surface | null;
  buffer: Float32Array | null;
  /** Rows of `buffer` stamped and not yet moved into an image. */
  dirty: RowSpan;
  image: ImageData | null;
}

/**
 * Stamp ids: at one zoom a footprint's pixels follow from its shape,
 * rotation and side alone, so each such triple has an id.
 */
interface StampIds {
  /** By shape (NO_SHAPE for the square of a part without geometry), side and rotation. */
  byShape: WeakMap<object, Map<string, Map<number, number>>>;
  /** By part: its shape's table, or null for a footprint without bounds (drawn as a path). */
  byPart: WeakMap<PcbPart, Map<string, Map<number, number>> | null>;
  count: number;
  /** Per scene, per turn (`Scene.turns`): its stamp id + 1; 0 while not looked up, -1 for a path. */
  ofScene: WeakMap<Scene, Int32Array>;
}

const NO_SHAPE = {};

export function newStampCache(): StampCache {
  return {
    zoom: Number.NaN,
    masks: [],
    holeMasks: [],
    ids: { byShape: new WeakMap(), byPart: new WeakMap(), count: 0, ofScene: new WeakMap() },
    colours: new Map(),
    atlases: [],
    surface: null,
    buffer: null,
    dirty: { from: 0, to: 0 },
    image: null,
  };
}

/** Surfaces the painter makes: a canvas in the page. */
export interface Surface {
  width: number;
  height: number;
  getContext(kind: "2d", options?: CanvasRenderingContext2DSettings): CanvasRenderingContext2D | null;
}

function canStamp(ctx: CanvasRenderingContext2D): boolean {
  return typeof ctx.createImageData === "function" && typeof ctx.getImageData === "function";
}

const nextStampId = (ids: StampIds) => ids.count++;

/** The stamp id of component i of the scene; -1 for a footprint without bounds. */
function stampId(ids: StampIds, scene: Scene, i: number): number {
  const { part, instance } = scene.components[i];
  let table = ids.byPart.get(part);
  if (table === undefined) {
    const shape = sceneShape(scene, i);
    if (shape !== null && footprintBox(scene.components[i]) === null) table = null;
    else {
      const owner = shape ?? NO_SHAPE;
      table = ids.byShape.get(owner);
      if (table === undefined) {
        table = new Map();
        ids.byShape.set(owner, table);
      }
    }
    ids.byPart.set(part, table);
  }
  if (table === null) return -1;
  return perTurn(table, instance, nextStampId, ids);
}

/** The per-turn stamp ids of a scene, looked up as components are first stamped. */
function sceneStampIds(ids: StampIds, scene: Scene): Int32Array {
  let list = ids.ofScene.get(scene);
  if (list === undefined) {
    list = new Int32Array(scene.turnCount);
    ids.ofScene.set(scene, list);
  }
  return list;
}

/** Footprints per atlas. */
export const MASKS_PER_ATLAS = 250;
/** Path operations per atlas: one fill of many detailed footprints holds the page past a frame's share. */
export const ATLAS_PATH_OPS = 12000;
/** Stamps or holes between looks at the clock. */
const CHECK_EVERY = 512;

/** Stamps in the order they go down: mask id, placement pixel and colour index each. */
interface StampList {
  ids: Int32Array;
  xs: Int32Array;
  ys: Int32Array;
  colours: Uint32Array;
  length: number;
}

function stampList(capacity: number): StampList {
  return {
    ids: new Int32Array(capacity),
    xs: new Int32Array(capacity),
    ys: new Int32Array(capacity),
    colours: new Uint32Array(capacity),
    length: 0,
  };
}

function pushStamp(list: StampList, id: number, x: number, y: number, colour: number): void {
  const k = list.length++;
  list.ids[k] = id;
  list.xs[k] = x;
  list.ys[k] = y;
  list.colours[k] = colour;
}

/** The kit's cache, its masks dropped when they were made at another zoom. */
function stampCacheAt(kit: StampKit, zoom: number): StampCache {
  const cache = kit.cache;
  if (cache.zoom !== zoom) {
    cache.zoom = zoom;
    cache.masks = [];
    cache.holeMasks = [];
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

/**
 * The view's own canvases (atlases, the stamped image, the layers) are kept
 * in memory: there a fill is done when the call returns and reading an atlas
 * back is a copy. On the graphics device their drawing fell to the window's
 * rendering of the frame, past the frame's share, and every read and image
 * put waited for it. Only the shown canvas stays there.
 */
export const READ_BACK: CanvasRenderingContext2DSettings = { willReadFrequently: true };

/** Atlas canvas `k` of the kit, at the size asked. */
function atlasContext(kit: StampKit, k: number, width: number, height: number): CanvasRenderingContext2D | null {
  const surface = kit.cache.atlases[k] ?? kit.makeSurface();
  if (surface === null) return null;
  kit.cache.atlases[k] = surface;
  // Sized as asked every time, as the masks were always made.
  surface.width = width;
  surface.height = height;
  return surface.getContext("2d", READ_BACK);
}

/** The cache's buffer, clear, when it has this size; else a new one kept in its place. */
function layerBuffer(cache: StampCache, width: number, height: number): Float32Array {
  const size = width * height * 4;
  const kept = cache.buffer;
  const { dirty } = cache;
  if (kept !== null && kept.length === size) {
    // What a layer left off before its image was made.
    if (dirty.from < dirty.to) kept.fill(0, dirty.from * width * 4, dirty.to * width * 4);
  } else cache.buffer = new Float32Array(size);
  dirty.from = height;
  dirty.to = 0;
  return cache.buffer!;
}

/** Stamps `list[from, from + count)` with `masks` in `colours`; the index reached. */
function stampSome(
  buf: Float32Array,
  width: number,
  height: number,
  cache: StampCache,
  masks: readonly (Mask | undefined)[],
  colours: readonly Rgba[],
  list: StampList,
  from: number,
  deadline: number,
  now: () => number,
): number {
  const end = list.length;
  const { ids, xs, ys } = list;
  let top = cache.dirty.from;
  let bottom = cache.dirty.to;
  let k = from;
  for (; k < end; k++) {
    if (k % CHECK_EVERY === 0 && k > from && now() >= deadline) break;
    const mask = masks[ids[k]]!;
    const y = ys[k];
    stampMask(buf, width, height, mask, xs[k], y, colours[list.colours[k]]);
    const y0 = y - mask.oy;
    if (y0 < top) top = y0;
    if (y0 + mask.height > bottom) bottom = y0 + mask.height;
  }
  cache.dirty.from = Math.max(0, top);
  cache.dirty.to = Math.min(height, bottom);
  return k;
}

/** Rows of the buffer moved into the image per step. */
const IMAGE_ROWS_PER_STEP = 128;

/** The kit's canvas the stamped image goes through, at the layer's size, and the image kept for it. */
function stampedImage(
  kit: StampKit,
  width: number,
  height: number,
): { scratch: CanvasRenderingContext2D; surface: Surface; image: ImageData } | null {
  const cache = kit.cache;
  const surface = cache.surface ?? kit.makeSurface();
  if (surface === null) return null;
  cache.surface = surface;
  if (surface.width !== width) surface.width = width;
  if (surface.height !== height) surface.height = height;
  const scratch = surface.getContext("2d", READ_BACK);
  if (scratch === null) return null;
  let image = cache.image;
  if (image === null || image.width !== width || image.height !== height)
    image = cache.image = scratch.createImageData(width, height);
  return { scratch, surface, image };
}

/** The stamped rows [from, to) of the image onto the layer; the rest of the image is clear, and the canvas keeps what was put there before. */
function putStamped(
  ctx: CanvasRenderingContext2D,
  target: NonNullable<ReturnType<typeof stampedImage>>,
  from: number,
  to: number,
): void {
  const { scratch, surface, image } = target;
  const width = image.width;
  scratch.setTransform(1, 0, 0, 1, 0, 0);
  scratch.putImageData(image, 0, 0, 0, from, width, to - from);
  ctx.drawImage(surface as CanvasImageSource, 0, from, width, to - from, 0, from, width, to - from);
}

/**
 * What follows sorting, for footprints and holes alike, a bounded share per
 * call: the atlases of the masks lacking (all filled before the first is
 * read, so that reading waits for the canvas once), the buffer, stamping,
 * and the image on the layer. Answers "more" until done, or "no atlas" when
 * the masks cannot be made (the caller then draws paths).
 */
function stampSteps(
  ctx: CanvasRenderingContext2D,
  kit: StampKit,
  size: Size2D,
  masks: (Mask | undefined)[],
  requests: readonly [number, MaskRequest][],
  colours: readonly Rgba[],
  stamps: StampList,
): (deadline: number, now: () => number) => "more" | "done" | "no atlas" {
  const cache = kit.cache;
  const { width, height } = size;
  const atlases: Atlas[] = [];
  // Where each atlas's requests begin, and where the last one ends.
  const starts = [0];
  let ops = 0;
  requests.forEach(([, request], k) => {
    const cost = request.ops ?? 1;
    if (k > starts.at(-1)! && (k - starts.at(-1)! >= MASKS_PER_ATLAS || ops + cost > ATLAS_PATH_OPS)) {
      starts.push(k);
      ops = 0;
    }
    ops += cost;
  });
  starts.push(requests.length);
  const batches = requests.length === 0 ? 0 : starts.length - 1;
  let read = 0;
  let buf: Float32Array | null = null;
  let stamped = 0;
  let target: ReturnType<typeof stampedImage> | undefined;
  let rows: RowSpan = { from: 0, to: 0 };
  let moved = 0;
  return (deadline, now) => {
    if (atlases.length < batches) {
      const k = atlases.length;
      const batch = requests.slice(starts[k], starts[k + 1]);
      const atlas = fillAtlas(
        batch.map(([, request]) => request),
        (w, h) => atlasContext(kit, k, w, h),
      );
      if (atlas === null) return "no atlas";
      atlases.push(atlas);
      return "more";
    }
    if (read < batches) {
      const made = readAtlas(atlases[read]);
      // The canvas is not held at its size between layers.
      const surface = cache.atlases[read];
      surface.width = 0;
      surface.height = 0;
      if (made === null) return "no atlas";
      const from = starts[read];
      made.forEach((mask, k) => (masks[requests[from + k][0]] = mask));
      read++;
      return "more";
    }
    if (buf === null) {
      buf = layerBuffer(cache, width, height);
      return "more";
    }
    if (stamped < stamps.length) {
      stamped = stampSome(buf, width, height, cache, masks, colours, stamps, stamped, deadline, now);
      return "more";
    }
    // The stamped rows into the image, a share per step, then onto the layer.
    if (target === undefined) {
      target = cache.dirty.from < cache.dirty.to ? stampedImage(kit, width, height) : null;
      rows = { ...cache.dirty };
      moved = rows.from;
    }
    if (target === null) return "done";
    // A band at a time onto the layer too: the whole image at once holds the page for a frame or more.
    const first = moved;
    while (moved < rows.to && (moved === first || now() < deadline)) {
      const to = Math.min(rows.to, moved + IMAGE_ROWS_PER_STEP);
      moveToImageBytes(buf, target.image.data, moved * width * 4, to * width * 4);
      putStamped(ctx, target, moved, to);
      moved = to;
    }
    if (moved < rows.to) return "more";
    cache.dirty.from = height;
    cache.dirty.to = 0;
    return "done";
  };
}

/** Elements of a buffer made ready per warm-up step: memory first written costs far more than later writes. */
const WARM_SLICE = 1 << 20;

/**
 * Readies stamping before any board needs it, in steps of a few
 * milliseconds; each call answers whether more remain. The first atlas a
 * canvas fills, and the first image it copies, cost it many times what
 * later ones do (what it sets up, not the drawing): one atlas of
 * footprint-like paths and one image copy, with nothing waited for. Then the
 * buffer and image for layers of `size`, written through once, handed to
 * the cache only if no layer has made its own meanwhile.
 */
export function warmUpStamping(kit: StampKit, size: Size2D): () => boolean {
  let canvases = false;
  let buf: Float32Array | null = null;
  let at = 0;
  return () => {
    if (!canvases) {
      canvases = true;
      warmUpCanvases(kit);
      return true;
    }
    const { width, height } = size;
    const cache = kit.cache;
    if (width === 0 || height === 0 || cache.buffer !== null) return false;
    buf ??= new Float32Array(width * height * 4);
    if (at < buf.length) {
      buf.fill(0, at, at + WARM_SLICE);
      at += WARM_SLICE;
      return true;
    }
    const surface = cache.surface ?? kit.makeSurface();
    const scratch = surface?.getContext("2d", READ_BACK) ?? null;
    if (surface === null || scratch === null || typeof scratch.createImageData !== "function") return false;
    cache.surface = surface;
    cache.buffer = buf;
    cache.dirty.from = height;
    cache.dirty.to = 0;
    if (cache.image === null) {
      cache.image = scratch.createImageData(width, height);
      cache.image.data.fill(0);
    }
    return false;
  };
}

function warmUpCanvases(kit: StampKit): void {
  const atlas = kit.makeSurface();
  const image = kit.makeSurface();
  const layer = kit.makeSurface();
  if (atlas === null || image === null || layer === null) return;
  const requests: MaskRequest[] = [];
  for (let k = 0; k < 48; k++) {
    const r = 0.7 + (k % 6) * 1.9;
    const a = k * 0.53;
    requests.push({
      minX: -r,
      maxX: r,
      minY: -r,
      maxY: r,
      draw(sink, x, y) {
        if (k % 3 === 0) {
          sink.moveTo(x + r, y);
          sink.arc(x, y, r, 0, 2 * Math.PI);
          sink.closePath();
          return;
        }
        // An L shape, turned: the corners fall between pixels.
        const c = Math.cos(a);
        const s = Math.sin(a);
        [
          [-r, -r],
          [r, -r],
          [r, -0.2 * r],
          [-0.2 * r, -0.2 * r],
          [-0.2 * r, r],
          [-r, r],
        ].forEach(([u, v], i) => {
          if (i === 0) sink.moveTo(x + c * u - s * v, y + s * u + c * v);
          else sink.lineTo(x + c * u - s * v, y + s * u + c * v);
        });
        sink.closePath();
      },
    });
  }
  const filled = fillAtlas(requests, (w, h) => {
    atlas.width = w;
    atlas.height = h;
    return atlas.getContext("2d", READ_BACK);
  });
  image.width = layer.width = 64;
  image.height = layer.height = 64;
  const imageCtx = image.getContext("2d", READ_BACK);
  const layerCtx = layer.getContext("2d", READ_BACK);
  if (filled === null || imageCtx === null || layerCtx === null || typeof imageCtx.putImageData !== "function") return;
  imageCtx.putImageData(imageCtx.createImageData(64, 64), 0, 0, 0, 8, 64, 32);
  layerCtx.drawImage(image as CanvasImageSource, 0, 8, 64, 32, 0, 8, 64, 32);
  // Asks the canvas to carry the drawing out now, on its own time.
  if (typeof createImageBitmap === "function") {
    for (const surface of [atlas, layer])
      void createImageBitmap(surface as HTMLCanvasElement).then(
        (bitmap) => bitmap.close(),
        () => undefined,
      );
  }
}

/** Per run of components, stamps sorted by colour, in the order colours first appear in the run. */
class RunSorter {
  private readonly ids: Int32Array;
  private readonly xs: Int32Array;
  private readonly ys: Int32Array;
  private readonly colours: Uint32Array;
  private n = 0;
  private run = 1;
  /** Per colour index: the run it was last seen in, and its place among the run's colours. */
  private readonly seenIn: number[] = [];
  private readonly slotOf: number[] = [];
  private readonly starts: number[] = [];

  constructor(
    capacity: number,
    private readonly out: StampList,
  ) {
    this.ids = new Int32Array(capacity);
    this.xs = new Int32Array(capacity);
    this.ys = new Int32Array(capacity);
    this.colours = new Uint32Array(capacity);
  }

  add(id: number, x: number, y: number, colour: number): void {
    const k = this.n++;
    this.ids[k] = id;
    this.xs[k] = x;
    this.ys[k] = y;
    this.colours[k] = colour;
  }

  flush(): void {
    const { n, seenIn, slotOf, starts, out } = this;
    if (n === 0) return;
    const run = this.run++;
    starts.length = 0;
    for (let k = 0; k < n; k++) {
      const c = this.colours[k];
      if (seenIn[c] !== run) {
        seenIn[c] = run;
        slotOf[c] = starts.length;
        starts.push(0);
      }
      starts[slotOf[c]]++;
    }
    let at = out.length;
    for (let s = 0; s < starts.length; s++) {
      const count = starts[s];
      starts[s] = at;
      at += count;
    }
    for (let k = 0; k < n; k++) {
      const c = this.colours[k];
      const p = starts[slotOf[c]]++;
      out.ids[p] = this.ids[k];
      out.xs[p] = this.xs[k];
      out.ys[p] = this.ys[k];
      out.colours[p] = c;
    }
    out.length = at;
    this.n = 0;
  }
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
): (deadline: number, now: () => number) => boolean {
  const { view, size, scene, fills, selected } = input;
  const zoom = view.zoom;
  const cache = stampCacheAt(kit, zoom);
  const masks = cache.masks;
  const ids = sceneStampIds(cache.ids, scene);
  const turns = scene.turns;
  const picks = withSelection && selected.size > 0;
  const colours: Rgba[] = [];
  const colourOf = new Map<string, number>();
  const stamps = stampList(drawn.length);
  const runs = new RunSorter(LAYER_COMPONENTS_PER_STEP, stamps);
  const requested = new Set<number>();
  const requests: [number, MaskRequest][] = [];
  const asPaths: number[] = [];
  let sorted = 0;
  let steps: ReturnType<typeof stampSteps> | null = null;
  const halfW = size.width / 2;
  const halfH = size.height / 2;
  let lastFill: string | null = null;
  let lastColour = -1;
  return (deadline, now) => {
    if (sorted < drawn.length) {
      const first = sorted;
      // A footprint seen first costs its shape and mask request: the clock is read after each.
      let fresh = false;
      for (; sorted < drawn.length; sorted++) {
        if ((fresh || sorted % 100 === 0) && sorted > first && now() >= deadline) break;
        fresh = false;
        // A run is flushed when the next one starts, in this call or the next.
        if (sorted % LAYER_COMPONENTS_PER_STEP === 0) runs.flush();
        const i = drawn[sorted];
        const { instance } = scene.components[i];
        if (picks && selected.has(instance.refDes)) {
          chosen.push(i);
          continue;
        }
        const fill = fills[i];
        // Most neighbours share a fill.
        let colour = fill === lastFill ? lastColour : colourOf.get(fill);
        if (colour === undefined) {
          const rgba = stampColour(cache, ctx, fill);
          colour = rgba === null ? -1 : colours.push(rgba) - 1;
          colourOf.set(fill, colour);
        }
        lastFill = fill;
        lastColour = colour;
        const turn = turns[i];
        let id = ids[turn] - 1;
        if (id === -1) {
          id = stampId(cache.ids, scene, i);
          ids[turn] = id < 0 ? -1 : id + 1;
          fresh = true;
        }
        if (colour < 0 || id < 0) {
          asPaths.push(i);
          continue;
        }
        // Where componentPixelMap puts the placement point, to the nearest pixel.
        const x = Math.round(halfW + (instance.x - view.cx) * zoom);
        const y = Math.round(halfH - (instance.y - view.cy) * zoom);
        // A part placed nowhere leaves no pixel.
        if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
        if (masks[id] === undefined && !requested.has(id)) {
          requested.add(id);
          requests.push([
            id,
            maskRequest(
              sceneShape(scene, i),
              footprintBox(scene.components[i]),
              componentPixelMap(instance, view, size),
              zoom,
            ),
          ]);
          fresh = true;
        }
        runs.add(id, x, y, colour);
      }
      if (sorted === drawn.length) runs.flush();
      return false;
    }
    steps ??= stampSteps(ctx, kit, size, masks, requests, colours, stamps);
    const state = steps(deadline, now);
    if (state === "more") return false;
    if (state === "no atlas") {
      // No atlas: the components are paths after all (which pick out the selected ones themselves).
      chosen.length = 0;
      insert(pathPieces(drawn));
      return true;
    }
    if (asPaths.length > 0) insert(pathPieces(asPaths));
    return true;
  };
}

/** Hole masks: a disc, a ring (the stroke) and a dot per radius in eighths of a pixel. */
const HOLE_DISC = 0;
const HOLE_RING = 1;
const HOLE_DOT = 2;

function holeStampId(kind: number, eighths: number): number {
  return eighths * 3 + kind;
}

/**
 * The piece that stamps the holes narrower than EXACT_ARC_PX, run again
 * until it answers true: as the paths draw them, per run of
 * LAYER_HOLES_PER_STEP holes the fills, then the strokes, then the dots,
 * each radius a mask of its own to an eighth of a pixel.
 */
function holeStampPiece(
  ctx: CanvasRenderingContext2D,
  input: FrameInput,
  kit: StampKit,
): (deadline: number, now: () => number) => boolean {
  const { view, size, holes } = input;
  const zoom = view.zoom;
  const board = boardPixelMap(view, size);
  const cache = stampCacheAt(kit, zoom);
  const masks = cache.holeMasks;
  const fill = stampColour(cache, ctx, HOLE_FILL);
  const stroke = stampColour(cache, ctx, HOLE_STROKE);
  const FILL = 0;
  const STROKE = 1;
  const colours = fill === null || stroke === null ? [] : [fill, stroke];
  const stamps = stampList(2 * holes.length);
  const rings = stampList(LAYER_HOLES_PER_STEP);
  const dots = stampList(LAYER_HOLES_PER_STEP);
  const requested = new Set<number>();
  const requests: [number, MaskRequest][] = [];
  const want = (id: number, reach: number, draw: MaskRequest["draw"]) => {
    if (masks[id] !== undefined || requested.has(id)) return;
    requested.add(id);
    requests.push([id, { minX: -reach, maxX: reach, minY: -reach, maxY: reach, draw }]);
  };
  const append = (from: StampList) => {
    for (let k = 0; k < from.length; k++) pushStamp(stamps, from.ids[k], from.xs[k], from.ys[k], from.colours[k]);
    from.length = 0;
  };
  let sorted = 0;
  let steps: ReturnType<typeof stampSteps> | null = null;
  const { width, height } = size;
  return (deadline, now) => {
    if (fill === null || stroke === null) {
      emitSmallHolesAsPaths(ctx, input);
      return true;
    }
    if (sorted < holes.length) {
      const first = sorted;
      // The run's rings and dots wait for its end, whichever call reaches it.
      const to = Math.min(holes.length, (Math.floor(sorted / LAYER_HOLES_PER_STEP) + 1) * LAYER_HOLES_PER_STEP);
      for (; sorted < to; sorted++) {
        if (sorted % CHECK_EVERY === 0 && sorted > first && now() >= deadline) return false;
        const hole = holes[sorted];
        const r = (hole.dia * zoom) / 2;
        if (!(r >= 0) || r >= EXACT_ARC_PX) continue;
        const x = board.ox + hole.x * zoom;
        const y = board.oy - hole.y * zoom;
        if (x + r < 0 || x - r > width || y + r < 0 || y - r > height) continue;
        const eighths = Math.round(r * 8);
        const q = eighths / 8;
        const px = Math.round(x);
        const py = Math.round(y);
        if (r < HOLE_DOT_PX) {
          // The dot covers what the stroked circle would.
          const id = holeStampId(HOLE_DOT, eighths);
          want(id, q + 1, (sink, cx, cy) => sink.rect(cx - q - 0.5, cy - q - 0.5, 2 * q + 1, 2 * q + 1));
          pushStamp(dots, id, px, py, STROKE);
          continue;
        }
        const disc = holeStampId(HOLE_DISC, eighths);
        const ring = holeStampId(HOLE_RING, eighths);
        want(disc, q + 1, (sink, cx, cy) => {
          sink.moveTo(cx + q, cy);
          sink.arc(cx, cy, q, 0, 2 * Math.PI);
          sink.closePath();
        });
        // A stroke one pixel wide is the ring between the radii half a pixel either side.
        want(ring, q + 1.5, (sink, cx, cy) => {
          sink.moveTo(cx + q + 0.5, cy);
          sink.arc(cx, cy, q + 0.5, 0, 2 * Math.PI);
          sink.closePath();
          sink.moveTo(cx + q - 0.5, cy);
          sink.arc(cx, cy, q - 0.5, 2 * Math.PI, 0, true);
          sink.closePath();
        });
        pushStamp(stamps, disc, px, py, FILL);
        pushStamp(rings, ring, px, py, STROKE);
      }
      append(rings);
      append(dots);
      return false;
    }
    // The components' stamps follow in the same buffer, which this leaves clear.
    steps ??= stampSteps(ctx, kit, size, masks, requests, colours, stamps);
    const state = steps(deadline, now);
    if (state === "more") return false;
    // No atlas: the small holes go as paths too.
    if (state === "no atlas") emitSmallHolesAsPaths(ctx, input);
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
    ops: shape === null ? 5 : shape.ccw.length,
    draw(sink, x, y) {
      const at = { ...m, ox: x, oy: y };
      if (shape === null) emitSquare(sink, at, squareHalfPx(zoom, false), zoom);
      else emitOps(sink, opsFor(shape, at), at, zoom);
    },
  };
}

function emitComponents(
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
