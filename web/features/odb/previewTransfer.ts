// The preview result on its way from the worker to the page: the components
// in columns (numbers in typed arrays that are handed over, texts in lists,
// each footprint outline once) instead of one record each. Copying tens of
// thousands of small records costs the worker a good part of its read; the
// page builds the records again in a few milliseconds.

import type { BoardSide, GeoPoint } from "../board/model";
import type { OdbPreviewResult } from "./browser/preview";
import type { OdbPreviewComponent, ShapeHint } from "./components";

export interface PackedOdbPreview {
  rest: Omit<OdbPreviewResult, "components">;
  packageType: string[];
  partNumber: string[];
  refDes: string[];
  side: BoardSide[];
  footprint: (string | null)[];
  description: (string | undefined)[];
  shapeHint: (ShapeHint | undefined)[];
  x: Float64Array;
  y: Float64Array;
  rotation: Float64Array;
  /** NaN where the component has none (the reader gives no other NaN). */
  height: Float64Array;
  sizeX: Float64Array;
  sizeY: Float64Array;
  /** Index into `outlines`, -1 for none. */
  geometry: Int32Array;
  outlines: GeoPoint[][][];
  /** Bit 1 active, bit 2 visible. */
  flags: Uint8Array;
}

/** The result in columns, and the buffers to hand over with it. */
export function packOdbPreview(result: OdbPreviewResult): { packed: PackedOdbPreview; transfer: ArrayBuffer[] } {
  const { components, ...rest } = result;
  const n = components.length;
  const numbers = () => new Float64Array(n);
  const packed: PackedOdbPreview = {
    rest,
    packageType: new Array<string>(n),
    partNumber: new Array<string>(n),
    refDes: new Array<string>(n),
    side: new Array<BoardSide>(n),
    footprint: new Array<string | null>(n),
    description: new Array<string | undefined>(n),
    shapeHint: new Array<ShapeHint | undefined>(n),
    x: numbers(),
    y: numbers(),
    rotation: numbers(),
    height: numbers(),
    sizeX: numbers(),
    sizeY: numbers(),
    geometry: new Int32Array(n),
    outlines: [],
    flags: new Uint8Array(n),
  };
  const outlineIndex = new Map<GeoPoint[][], number>();
  for (let i = 0; i < n; i++) {
    const c = components[i];
    packed.packageType[i] = c.packageType;
    packed.partNumber[i] = c.partNumber;
    packed.refDes[i] = c.refDes;
    packed.side[i] = c.side;
    packed.footprint[i] = c.footprint;
    packed.description[i] = c.description;
    packed.shapeHint[i] = c.shapeHint;
    packed.x[i] = c.x;
    packed.y[i] = c.y;
    packed.rotation[i] = c.rotation;
    packed.height[i] = c.height ?? NaN;
    packed.sizeX[i] = c.sizeX ?? NaN;
    packed.sizeY[i] = c.sizeY ?? NaN;
    let at = -1;
    if (c.geometry !== null) {
      at = outlineIndex.get(c.geometry) ?? -1;
      if (at < 0) {
        at = packed.outlines.push(c.geometry) - 1;
        outlineIndex.set(c.geometry, at);
      }
    }
    packed.geometry[i] = at;
    packed.flags[i] = (c.active ? 1 : 0) | (c.visible ? 2 : 0);
  }
  const { x, y, rotation, height, sizeX, sizeY, geometry, flags } = packed;
  const transfer = [x, y, rotation, height, sizeX, sizeY, geometry, flags].map((a) => a.buffer as ArrayBuffer);
  return { packed, transfer };
}

/** The result with its component records, fields in the reader's order; components sharing an outline share it again. */
export function unpackOdbPreview(p: PackedOdbPreview): OdbPreviewResult {
  const n = p.refDes.length;
  const components: OdbPreviewComponent[] = new Array(n);
  for (let i = 0; i < n; i++) {
    const height = p.height[i];
    const description = p.description[i];
    const sizeX = p.sizeX[i];
    const shapeHint = p.shapeHint[i];
    const at = p.geometry[i];
    components[i] = {
      packageType: p.packageType[i],
      partNumber: p.partNumber[i],
      refDes: p.refDes[i],
      x: p.x[i],
      y: p.y[i],
      rotation: p.rotation[i],
      side: p.side[i],
      ...(Number.isNaN(height) ? {} : { height }),
      footprint: p.footprint[i],
      ...(description === undefined ? {} : { description }),
      geometry: at < 0 ? null : p.outlines[at],
      ...(Number.isNaN(sizeX) ? {} : { sizeX }),
      ...(Number.isNaN(p.sizeY[i]) ? {} : { sizeY: p.sizeY[i] }),
      ...(shapeHint === undefined ? {} : { shapeHint }),
      active: (p.flags[i] & 1) !== 0,
      visible: (p.flags[i] & 2) !== 0,
    };
  }
  return { components, ...p.rest };
}
