// Footprints at a small scale, copied from a bitmap cache. A board of fifty
// thousand parts at fit zoom is mostly footprints a few pixels wide, and the
// canvas spends far longer rasterising their paths than the pixels are worth.
// Here every distinct footprint (part shape, rotation, side) is filled once
// into an atlas, read back as a coverage mask, and stamped in script into one
// pixel buffer at each placement, rounded to the nearest pixel; the buffer
// reaches the layer as one image.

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
