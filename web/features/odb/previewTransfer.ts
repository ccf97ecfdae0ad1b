// The preview result on its way from the worker to the page: the components
// in columns (numbers in typed arrays that are handed over, the texts of a
// column as one string with each value's length, each footprint outline
// once) instead of one record each. Copying tens of thousands of small
// records costs the worker a good part of its read, and the page pays for
// every separate string it receives while the worker is still reading; the
// page builds the records again in a few milliseconds.

import type { BoardSide, GeoPoint } from "../board/model";
import type { OdbPreviewResult } from "./browser/preview";
import type { OdbPreviewComponent, ShapeHint } from "./components";

/** One text field of every component: the values one after another, and each one's length (-1: none). */
export interface TextColumn {
  text: string;
  lengths: Int32Array;
}

function textColumn(n: number, valueOf: (i: number) => string | null | undefined): TextColumn {
  const parts: string[] = [];
  const lengths = new Int32Array(n);
  for (let i = 0; i < n; i++) {
    const value = valueOf(i);
    if (typeof value === "string") {
      parts.push(value);
      lengths[i] = value.length;
    } else {
      lengths[i] = -1;
    }
  }
  return { text: parts.join(""), lengths };
}

/** The column's values in order, one per call; `none` where a value is missing. */
function textReader<N>(column: TextColumn, none: N): () => string | N {
  let at = 0;
  let i = 0;
  return () => {
    const length = column.lengths[i++];
    if (length < 0) return none;
    const value = column.text.slice(at, at + length);
    at += length;
    return value;
  };
}

export interface PackedOdbPreview {
  rest: Omit<OdbPreviewResult, "components">;
  count: number;
  packageType: TextColumn;
  partNumber: TextColumn;
  refDes: TextColumn;
  side: TextColumn;
  footprint: TextColumn;
  description: TextColumn;
  shapeHint: TextColumn;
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
  const texts = (valueOf: (c: OdbPreviewComponent) => string | null | undefined) =>
    textColumn(n, (i) => valueOf(components[i]));
  const packed: PackedOdbPreview = {
    rest,
    count: n,
    packageType: texts((c) => c.packageType),
    partNumber: texts((c) => c.partNumber),
    refDes: texts((c) => c.refDes),
    side: texts((c) => c.side),
    footprint: texts((c) => c.footprint),
    description: texts((c) => c.description),
    shapeHint: texts((c) => c.shapeHint),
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
  const columns = [
    packed.packageType,
    packed.partNumber,
    packed.refDes,
    packed.side,
    packed.footprint,
    packed.description,
    packed.shapeHint,
  ];
  const transfer = [x, y, rotation, height, sizeX, sizeY, geometry, flags, ...columns.map((c) => c.lengths)].map(
    (a) => a.buffer as ArrayBuffer,
  );
  return { packed, transfer };
}

/** The result with its component records, fields in the reader's order; components sharing an outline share it again. */
export function unpackOdbPreview(p: PackedOdbPreview): OdbPreviewResult {
  const n = p.count;
  const packageType = textReader(p.packageType, "");
  const partNumber = textReader(p.partNumber, "");
  const refDes = textReader(p.refDes, "");
  const side = textReader(p.side, "");
  const footprint = textReader(p.footprint, null);
  const nextDescription = textReader(p.description, undefined);
  const nextShapeHint = textReader(p.shapeHint, undefined);
  const components: OdbPreviewComponent[] = new Array(n);
  for (let i = 0; i < n; i++) {
    const height = p.height[i];
    const description = nextDescription();
    const sizeX = p.sizeX[i];
    const shapeHint = nextShapeHint() as ShapeHint | undefined;
    const at = p.geometry[i];
    components[i] = {
      packageType: packageType(),
      partNumber: partNumber(),
      refDes: refDes(),
      x: p.x[i],
      y: p.y[i],
      rotation: p.rotation[i],
      side: side() as BoardSide,
      ...(Number.isNaN(height) ? {} : { height }),
      footprint: footprint(),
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
