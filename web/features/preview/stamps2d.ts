// Footprints at a small scale, copied from a bitmap cache. A board of fifty
// thousand parts at fit zoom is mostly footprints a few pixels wide, and the
// canvas spends far longer rasterising their paths than the pixels are worth.
// Here every distinct footprint (part shape, rotation, side) is filled once
// into an atlas, read back as a coverage mask, and stamped in script into one
// pixel buffer at each placement, rounded to the nearest pixel; the buffer
// reaches the layer as one image.
//
// The first half of this file makes and stamps masks; the second half is the
// board layer's stamping pieces (for footprints and for holes narrower than
// EXACT_ARC_PX), their cache kept between layers, and the warm-up that readies
// the canvases before a board needs them. The choices here (masks per atlas,
// path operations per atlas, the canvases kept in memory, the warm-up) were
// measured with bench/preview/bench.mjs.

import type { LoopBounds } from "@/features/board/geometry";
import type { PcbPart } from "@/features/board/model";
import { HOLE_DOT_PX, HOLE_FILL, HOLE_STROKE, drawHolePaths } from "./holes2d";
import {
  EXACT_ARC_PX,
  boardPixelMap,
  componentPixelMap,
  emitOps,
  emitSquare,
  opsFor,
  squareHalfPx,
  type LoopShape,
  type PixelMap,
} from "./loopPaths2d";
import { footprintBox } from "./picking";
import {
  LAYER_COMPONENTS_PER_STEP,
  LAYER_HOLES_PER_STEP,
  perTurn,
  sceneShape,
  type FrameInput,
  type Scene,
} from "./scene2d";
import type { Size2D } from "./viewMath";

/** Footprints are stamped at this zoom (pixels per mm) and below. */
export const STAMP_MAX_ZOOM = 8;
/** Atlas width in pixels; rows of cells are added below as needed. */
const ATLAS_WIDTH = 2048;
/** More atlas pixels than this and the footprints are drawn as paths after all. */
const ATLAS_MAX_PIXELS = 8 * 1024 * 1024;

/**
 * A coverage mask: `alpha[y * width + x]`, 0 to 255; (ox, oy) is the pixel
 * of the placement point. Row y covers nothing outside columns
 * [spans[2y], spans[2y + 1]).
 */
export interface Mask {
  width: number;
  height: number;
  ox: number;
  oy: number;
  alpha: Uint8Array;
  spans: Int32Array;
}

/** The mask of `alpha` (`width` columns a row), its rows' spans found. */
export function makeMask(width: number, height: number, ox: number, oy: number, alpha: Uint8Array): Mask {
  const spans = new Int32Array(2 * height);
  for (let y = 0; y < height; y++) {
    let first = 0;
    let end = width;
    while (first < width && alpha[y * width + first] === 0) first++;
    while (end > first && alpha[y * width + end - 1] === 0) end--;
    spans[2 * y] = first;
    spans[2 * y + 1] = end;
  }
  return { width, height, ox, oy, alpha, spans };
}

/** A colour, each part 0 to 1, not premultiplied. */
export type Rgba = [number, number, number, number];

/**
 * Composites `mask` in colour `rgba` (not premultiplied) over the
 * premultiplied buffer `buf` (4 floats a pixel, `width` by `height`) with
 * its placement point at pixel (x, y); what falls outside is cut off.
 */
export function stampMask(
  buf: Float32Array,
  width: number,
  height: number,
  mask: Mask,
  x: number,
  y: number,
  rgba: Rgba,
): void {
  const left = x - mask.ox;
  const top = y - mask.oy;
  const x0 = Math.max(0, -left);
  const y0 = Math.max(0, -top);
  const x1 = Math.min(mask.width, width - left);
  const y1 = Math.min(mask.height, height - top);
  if (x0 >= x1 || y0 >= y1) return;
  // Read by index: a destructured array takes the slow road in a cold script.
  const r = rgba[0];
  const g = rgba[1];
  const b = rgba[2];
  const a = rgba[3];
  const k = a / 255;
  const { alpha, spans } = mask;
  const opaque = a === 1;
  for (let my = y0; my < y1; my++) {
    const from = Math.max(x0, spans[2 * my]);
    const to = Math.min(x1, spans[2 * my + 1]);
    let m = my * mask.width + from;
    let o = ((top + my) * width + left + from) * 4;
    for (let mx = from; mx < to; mx++, m++, o += 4) {
      const cover = alpha[m];
      if (cover === 0) continue;
      if (cover === 255 && opaque) {
        // What the blend below comes to: all of the colour, none of what was there.
        buf[o] = r;
        buf[o + 1] = g;
        buf[o + 2] = b;
        buf[o + 3] = 1;
        continue;
      }
      const sa = cover * k;
      const keep = 1 - sa;
      buf[o] = r * sa + buf[o] * keep;
      buf[o + 1] = g * sa + buf[o + 1] * keep;
      buf[o + 2] = b * sa + buf[o + 2] * keep;
      buf[o + 3] = sa + buf[o + 3] * keep;
    }
  }
}

/**
 * Moves `buf[from, to)` of the premultiplied buffer into `out` as the bytes
 * of an image (not premultiplied, 0 to 255), every byte of the span written,
 * and leaves the buffer clear there.
 */
export function moveToImageBytes(buf: Float32Array, out: Uint8ClampedArray, from = 0, to = buf.length): void {
  for (let o = from; o < to; o += 4) {
    const a = buf[o + 3];
    if (a <= 0) {
      out[o] = 0;
      out[o + 1] = 0;
      out[o + 2] = 0;
      out[o + 3] = 0;
      continue;
    }
    const s = 255 / a;
    out[o] = buf[o] * s;
    out[o + 1] = buf[o + 1] * s;
    out[o + 2] = buf[o + 2] * s;
    out[o + 3] = a * 255;
    buf[o] = 0;
    buf[o + 1] = 0;
    buf[o + 2] = 0;
    buf[o + 3] = 0;
  }
}

/** The colour a canvas makes of a fill text, as 0-1 parts (not premultiplied); null for what it does not read as a colour. */
export function readCanvasColour(ctx: CanvasRenderingContext2D, fill: string): Rgba | null {
  ctx.fillStyle = "#000";
  ctx.fillStyle = fill;
  const text = String(ctx.fillStyle);
  const hex = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text);
  if (hex !== null) return [parseInt(hex[1], 16) / 255, parseInt(hex[2], 16) / 255, parseInt(hex[3], 16) / 255, 1];
  const rgba = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)\s*(?:,\s*([\d.]+)\s*)?\)$/.exec(text);
  if (rgba === null) return null;
  return [
    Number(rgba[1]) / 255,
    Number(rgba[2]) / 255,
    Number(rgba[3]) / 255,
    rgba[4] === undefined ? 1 : Number(rgba[4]),
  ];
}

/** One footprint to put into the atlas: its path drawn with the placement point at (x, y) of the given context. */
export interface MaskRequest {
  /** Pixel bounds of the footprint around its placement point (may be fractional). */
  minX: number;
  maxX: number;
  minY: number;
  maxY: number;
  /** About how many numbers its path takes (1 when not given): atlases are filled a bounded share at a time. */
  ops?: number;
  draw(sink: CanvasRenderingContext2D, x: number, y: number): void;
}

/** A filled atlas waiting to be read back: its canvas and where each request's cell lies. */
export interface Atlas {
  ctx: CanvasRenderingContext2D;
  height: number;
  cells: { x: number; y: number; w: number; h: number; ox: number; oy: number }[];
}

/**
 * Fills every request into one atlas canvas with a single fill. Null when
 * the atlas would be too large or the canvas cannot be read; the caller then
 * draws paths. The canvas draws while the script goes on: reading it back
 * (`readAtlas`) waits for it, so several atlases are best filled before the
 * first is read.
 */
export function fillAtlas(
  requests: readonly MaskRequest[],
  makeCanvas: (width: number, height: number) => CanvasRenderingContext2D | null,
): Atlas | null {
  const cells: Atlas["cells"] = [];
  let x = 0;
  let y = 0;
  let rowHeight = 0;
  for (const r of requests) {
    // One pixel of room each side; the placement point sits at a whole pixel's corner.
    const ox = Math.ceil(-r.minX) + 1;
    const oy = Math.ceil(-r.minY) + 1;
    const w = ox + Math.ceil(r.maxX) + 1;
    const h = oy + Math.ceil(r.maxY) + 1;
    if (!(w > 0 && h > 0 && w <= ATLAS_WIDTH)) return null;
    if (x + w > ATLAS_WIDTH) {
      x = 0;
      y += rowHeight;
      rowHeight = 0;
    }
    cells.push({ x, y, w, h, ox, oy });
    x += w;
    rowHeight = Math.max(rowHeight, h);
  }
  const height = y + rowHeight;
  if (height === 0 || ATLAS_WIDTH * height > ATLAS_MAX_PIXELS) return null;
  const ctx = makeCanvas(ATLAS_WIDTH, height);
  if (ctx === null || typeof ctx.getImageData !== "function") return null;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ATLAS_WIDTH, height);
  ctx.beginPath();
  requests.forEach((r, i) => r.draw(ctx, cells[i].x + cells[i].ox, cells[i].y + cells[i].oy));
  ctx.fillStyle = "#000";
  ctx.fill();
  return { ctx, height, cells };
}

/** The masks of a filled atlas, in the order of its requests; null when the canvas cannot be read. */
export function readAtlas(atlas: Atlas): Mask[] | null {
  let data: Uint8ClampedArray;
  try {
    data = atlas.ctx.getImageData(0, 0, ATLAS_WIDTH, atlas.height).data;
  } catch {
    return null;
  }
  return atlas.cells.map((cell) => {
    const alpha = new Uint8Array(cell.w * cell.h);
    for (let row = 0; row < cell.h; row++) {
      let from = ((cell.y + row) * ATLAS_WIDTH + cell.x) * 4 + 3;
      const at = row * cell.w;
      for (let col = 0; col < cell.w; col++, from += 4) alpha[at + col] = data[from];
    }
    return makeMask(cell.w, cell.h, cell.ox, cell.oy, alpha);
  });
}

// ---------------------------------------------------------------------------
// The board layer's stamping pieces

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

export function canStamp(ctx: CanvasRenderingContext2D): boolean {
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
export function stampPiece(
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
export function holeStampPiece(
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
  drawHolePaths(ctx, small, 0, small.length, board, view.zoom, size);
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
