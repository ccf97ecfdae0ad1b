// What the three ECXML models share: the document frame, materials, blocks,
// the assembly and the footprint box. Documents are built as plain text.

import type { GeoPoint, PcbInstance } from "@/features/board/model";
import { computeOutlineBounds, hasBounds, placeLoop, type Placement } from "@/features/board/geometry";
import { ecxmlName, formatEcxmlNumber, isBottom } from "./text";

export const ECXML_TYPE = "application/xml;charset=utf-8";

/** Millimetres to metres, as written. */
export const m = (mm: number) => formatEcxmlNumber(mm * 0.001);

const pad = (indent: number) => " ".repeat(indent);

/** Axis-aligned box of a placed part, in board millimetres. */
export interface FootprintBox {
  centerX: number;
  centerY: number;
  width: number;
  height: number;
}

// A length written with twelve decimals in metres is zero below this many
// millimetres, and the schema wants every size above zero.
const MIN_WRITTEN_MM = 1e-9;

/** True when the box has a width and a height that survive being written. */
export function hasArea(box: FootprintBox | null): box is FootprintBox {
  return box !== null && box.width >= MIN_WRITTEN_MM && box.height >= MIN_WRITTEN_MM;
}

const finiteOr0 = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function placementOf(instance: PcbInstance): Placement {
  return {
    x: finiteOr0(instance.x),
    y: finiteOr0(instance.y),
    rotation: finiteOr0(instance.rotation),
    side: isBottom(instance) ? "BOTTOM" : "TOP",
  };
}

function boxOf(loops: readonly (readonly GeoPoint[])[], placement: Placement): FootprintBox | null {
  const placed: GeoPoint[][] = [];
  for (const loop of loops) if (loop.length > 0) placed.push(placeLoop(placement, loop));
  const b = computeOutlineBounds(placed);
  if (!hasBounds(b) || !Number.isFinite(b.minX) || !Number.isFinite(b.minY)) return null;
  if (!Number.isFinite(b.maxX) || !Number.isFinite(b.maxY)) return null;
  return {
    centerX: (b.minX + b.maxX) / 2,
    centerY: (b.minY + b.maxY) / 2,
    width: b.maxX - b.minX,
    height: b.maxY - b.minY,
  };
}

/**
 * Box of the part's loops as placed on the board. Arcs and circles count by
 * the points they really reach, so a circle's box is its centre ± r at any
 * rotation. Null without points.
 */
export function footprintBounds(loops: readonly (readonly GeoPoint[])[], instance: PcbInstance): FootprintBox | null {
  return boxOf(loops, placementOf(instance));
}

/** The footprint box, else a 1 x 1 mm box on the placement point, else null. */
export function componentBox(
  instance: PcbInstance,
  loops: readonly (readonly GeoPoint[])[] | undefined,
): FootprintBox | null {
  return new BoxCache().component(instance, loops);
}

/**
 * Footprint boxes for one export. Many instances share a part, a rotation
 * and a side, so the box about the placement point is worked out once for
 * each and then moved to the instance.
 */
export class BoxCache {
  private readonly byLoops = new Map<
    readonly (readonly GeoPoint[])[],
    { top: Map<number, FootprintBox | null>; bottom: Map<number, FootprintBox | null> }
  >();

  footprint(loops: readonly (readonly GeoPoint[])[], instance: PcbInstance): FootprintBox | null {
    const placement = placementOf(instance);
    let forLoops = this.byLoops.get(loops);
    if (forLoops === undefined) {
      forLoops = { top: new Map(), bottom: new Map() };
      this.byLoops.set(loops, forLoops);
    }
    // By rotation, then side; a number key is the same for 0 and -0, as their text is.
    const byRotation = placement.side === "BOTTOM" ? forLoops.bottom : forLoops.top;
    let local = byRotation.get(placement.rotation);
    if (local === undefined) {
      local = boxOf(loops, { x: 0, y: 0, rotation: placement.rotation, side: placement.side });
      byRotation.set(placement.rotation, local);
    }
    if (local === null) return null;
    return {
      centerX: placement.x + local.centerX,
      centerY: placement.y + local.centerY,
      width: local.width,
      height: local.height,
    };
  }

  component(instance: PcbInstance, loops: readonly (readonly GeoPoint[])[] | undefined): FootprintBox | null {
    if (loops !== undefined && loops.length > 0) {
      const box = this.footprint(loops, instance);
      if (hasArea(box)) return box;
    }
    if (Number.isFinite(instance.x) && Number.isFinite(instance.y)) {
      return { centerX: instance.x, centerY: instance.y, width: 1, height: 1 };
    }
    return null;
  }
}

export const lowerLeft = (box: FootprintBox) => ({ x: box.centerX - box.width / 2, y: box.centerY - box.height / 2 });

// ---------------------------------------------------------------------------

export type Conductivity = { isotropic: string } | { orthotropic: [string, string, string] };

export interface MaterialEntry {
  name: string;
  density: string;
  specificHeat: string;
  emissivity: string;
  conductivity: Conductivity;
}

export function materialLines(mat: MaterialEntry): string[] {
  const lines = [
    `${pad(4)}<material>`,
    `${pad(6)}<name>${mat.name}</name>`,
    `${pad(6)}<density>${mat.density}</density>`,
    `${pad(6)}<specific_heat>${mat.specificHeat}</specific_heat>`,
    `${pad(6)}<surfaceEmissivity>${mat.emissivity}</surfaceEmissivity>`,
    `${pad(6)}<thermalConductivity>`,
  ];
  if ("isotropic" in mat.conductivity) {
    lines.push(
      `${pad(8)}<isotropic>`,
      `${pad(10)}<conductivity>${mat.conductivity.isotropic}</conductivity>`,
      `${pad(8)}</isotropic>`,
    );
  } else {
    const [x, y, z] = mat.conductivity.orthotropic;
    lines.push(
      `${pad(8)}<orthotropic>`,
      `${pad(10)}<x>${x}</x>`,
      `${pad(10)}<y>${y}</y>`,
      `${pad(10)}<z>${z}</z>`,
      `${pad(8)}</orthotropic>`,
    );
  }
  lines.push(`${pad(6)}</thermalConductivity>`, `${pad(4)}</material>`);
  return lines;
}

/** The `<materials>` section followed by its empty line. */
export function materialsSection(materials: MaterialEntry[]): string[] {
  return [`${pad(2)}<materials>`, ...materials.flatMap(materialLines), `${pad(2)}</materials>`, ""];
}

/** x, y and z lines of a location or size, already written as text. */
export function xyzLines(indent: number, x: string, y: string, z: string): string[] {
  return [`${pad(indent)}<x>${x}</x>`, `${pad(indent)}<y>${y}</y>`, `${pad(indent)}<z>${z}</z>`];
}

/**
 * Metres text of lengths that repeat from block to block (sizes, heights,
 * base levels): formatting twelve decimals costs more than looking it up.
 */
export class LengthText {
  private readonly cache = new Map<number, string>();

  of(mm: number): string {
    let text = this.cache.get(mm);
    if (text === undefined) {
      text = m(mm);
      this.cache.set(mm, text);
    }
    return text;
  }
}

export interface BlockSpec {
  /** Prefix and designator; control characters are dropped and markup escaped here. */
  name: string;
  /** Millimetres. */
  location: [number, number, number];
  size: [number, number, number];
  material: string;
  power: string;
}

export function blockText(block: BlockSpec, repeated: LengthText = new LengthText()): string {
  const out: string[] = [];
  const [lx, ly, lz] = block.location;
  const [sx, sy, sz] = block.size;
  pushBlock(out, block.name, lx, ly, lz, sx, sy, sz, block.material, block.power, repeated);
  return out.join("");
}

const BLOCK_HEAD = `        <solid3dBlock>
          <name>`;
const BLOCK_LOCATION = `</name>
          <active>true</active>
          <location>
            <x>`;
const BLOCK_SIZE = `</z>
          </location>
          <size>
            <x>`;
const BLOCK_MATERIAL = `</z>
          </size>
          <material>`;
const BLOCK_TAIL = `</powerDissipation>
        </solid3dBlock>`;

// The fixed pieces of a block text at even places, its values at odd ones.
const BLOCK_SCRATCH: string[] = [
  BLOCK_HEAD,
  "",
  BLOCK_LOCATION,
  "",
  "</x>\n            <y>",
  "",
  "</y>\n            <z>",
  "",
  BLOCK_SIZE,
  "",
  "</x>\n            <y>",
  "",
  "</y>\n            <z>",
  "",
  BLOCK_MATERIAL,
  "",
  "</material>\n          <powerDissipation>",
  "",
  BLOCK_TAIL,
  "",
];

/**
 * Appends one block's text (as blockText writes it) and `end` to `out` as
 * one piece. Joined once at the end, a large board's blocks are laid out flat
 * in one pass instead of through a chain of appended texts.
 */
export function pushBlock(
  out: string[],
  name: string,
  lx: number,
  ly: number,
  lz: number,
  sx: number,
  sy: number,
  sz: number,
  material: string,
  power: string,
  repeated: LengthText,
  end = "",
): void {
  // Laid out flat through one scratch list: appending would leave a chain of
  // pieces per block for the collector.
  const t = BLOCK_SCRATCH;
  t[1] = ecxmlName(name);
  t[3] = m(lx);
  t[5] = m(ly);
  t[7] = repeated.of(lz);
  t[9] = repeated.of(sx);
  t[11] = repeated.of(sy);
  t[13] = repeated.of(sz);
  t[15] = material;
  t[17] = power;
  t[19] = end;
  out.push(t.join(""));
}

/**
 * The document around its blocks: frame, sections, the geometry's leading
 * elements and the assembly last.
 *
 * The schema admits only two producers, so the file names a thermal tool as
 * its producer and carries the program in its name.
 */
function documentFrame(
  modelName: string,
  sections: string[],
  geometry: string[],
  assemblyName: string,
): { head: string; tail: string } {
  const head = [
    `<?xml version="1.0" encoding="UTF-8" standalone="no" ?>`,
    "<neutralXML>",
    "",
    `${pad(2)}<name>${modelName}</name>`,
    `${pad(2)}<producer>FloTHERM</producer>`,
    "",
    ...sections,
    `${pad(2)}<geometry>`,
    ...geometry,
    `${pad(4)}<assembly>`,
    `${pad(6)}<name>${assemblyName}</name>`,
    `${pad(6)}<active>true</active>`,
    `${pad(6)}<geometry>`,
  ];
  return {
    head: head.join("\n") + "\n",
    tail: `${pad(6)}</geometry>\n${pad(4)}</assembly>\n${pad(2)}</geometry>\n\n</neutralXML>\n`,
  };
}

/**
 * The whole document. `blocks` is every block text followed by a line feed,
 * built by appending (one string grown piece by piece costs far less than
 * joining lists of lines on a large board).
 */
export function ecxmlDocument(
  modelName: string,
  sections: string[],
  geometry: string[],
  assemblyName: string,
  blocks: string,
): string {
  const { head, tail } = documentFrame(modelName, sections, geometry, assemblyName);
  return head + (blocks === "" ? "\n" : blocks) + tail;
}

/**
 * The same document as UTF-8 bytes, from its block texts (pushBlock). A file is
 * bytes in the end, and encoding each piece into one buffer costs a fraction
 * of joining a text of many megabytes and encoding that.
 */
export function ecxmlDocumentBytes(
  modelName: string,
  sections: string[],
  geometry: string[],
  assemblyName: string,
  blocks: readonly string[],
): Uint8Array<ArrayBuffer> {
  const { head, tail } = documentFrame(modelName, sections, geometry, assemblyName);
  return utf8Of([head + (blocks.length === 0 ? "\n" : ""), ...blocks, tail]);
}

const encoder = new TextEncoder();

/** The pieces' UTF-8 bytes, one after another. */
export function utf8Of(pieces: readonly string[]): Uint8Array<ArrayBuffer> {
  let length = 0;
  for (const piece of pieces) length += piece.length;
  // One byte a character is exact for ASCII; anything wider grows the buffer.
  let buffer = new Uint8Array(length);
  let at = 0;
  for (let piece of pieces) {
    for (;;) {
      const { read, written } = encoder.encodeInto(piece, buffer.subarray(at));
      at += written;
      if (read === piece.length) break;
      piece = piece.slice(read);
      const next = new Uint8Array(buffer.length * 2 + piece.length * 3);
      next.set(buffer.subarray(0, at));
      buffer = next;
    }
  }
  return buffer.subarray(0, at);
}
