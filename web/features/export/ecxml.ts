// What the three ECXML models share: the document frame, materials, blocks,
// the assembly and the footprint box. Documents are built as plain text.

import type { GeoPoint, PcbInstance } from "@/features/board/model";
import { computeOutlineBounds, hasBounds, placeLoop, type Placement } from "@/features/board/geometry";
import { FileBytes } from "@/frame/fileBytes";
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
    let forLoops = this.byLoops.get(loops);
    if (forLoops === undefined) {
      forLoops = { top: new Map(), bottom: new Map() };
      this.byLoops.set(loops, forLoops);
    }
    // By rotation, then side; a number key is the same for 0 and -0, as their text is.
    const bottom = isBottom(instance);
    const rotation = finiteOr0(instance.rotation);
    const byRotation = bottom ? forLoops.bottom : forLoops.top;
    let local = byRotation.get(rotation);
    if (local === undefined) {
      local = boxOf(loops, { x: 0, y: 0, rotation, side: bottom ? "BOTTOM" : "TOP" });
      byRotation.set(rotation, local);
    }
    if (local === null) return null;
    return {
      centerX: finiteOr0(instance.x) + local.centerX,
      centerY: finiteOr0(instance.y) + local.centerY,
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

const encoder = new TextEncoder();

/** What every block of one model shares: its fixed text, with its name's prefix and its material. */
export interface BlockKind {
  pieces: readonly Uint8Array[];
}

/**
 * `prefix` and `material` are plain ASCII names that need no escaping. The
 * pieces go around a block's values: name, location x, y, z, size x, y, z
 * and power.
 */
export const blockKind = (prefix: string, material: string): BlockKind => ({
  pieces: [
    `        <solid3dBlock>\n          <name>${prefix}`,
    "</name>\n          <active>true</active>\n          <location>\n            <x>",
    "</x>\n            <y>",
    "</y>\n            <z>",
    "</z>\n          </location>\n          <size>\n            <x>",
    "</x>\n            <y>",
    "</y>\n            <z>",
    `</z>\n          </size>\n          <material>${material}</material>\n          <powerDissipation>`,
    "</powerDissipation>\n        </solid3dBlock>\n",
  ].map((piece) => encoder.encode(piece)),
});

// ASCII that ecxmlName changes: control characters and markup.
const NAME_STOPS = new Uint8Array(128);
for (let c = 0; c < 0x20; c++) NAME_STOPS[c] = 1;
for (const c of "&<>\"'") NAME_STOPS[c.charCodeAt(0)] = 1;

/** The name after its prefix as ecxmlName writes it, without its two searches when nothing changes. */
function nameText(value: unknown): string {
  const text = typeof value === "string" ? value : `${(value as string | null | undefined) ?? ""}`;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80 && NAME_STOPS[c] !== 0) return ecxmlName(text);
  }
  return text;
}

// Room before the blocks for the document's head, written once the blocks
// have given the domain; the cleaned model's head takes about 2.5 kB.
const HEAD_ROOM = 8192;

/**
 * A document's blocks, each written straight into the file's bytes: on a
 * large board a text per block, joined or encoded later, costs the collector
 * more than the writing itself.
 */
export class BlockList {
  readonly out: FileBytes;

  /** Sized for `count` blocks, so that a large board's bytes are never copied as they grow. */
  constructor(count: number) {
    this.out = new FileBytes(count * 600, HEAD_ROOM);
  }

  /** One block and a line feed, named the kind's prefix and `refDes` (absent as empty). */
  add(
    kind: BlockKind,
    refDes: unknown,
    lx: number,
    ly: number,
    lz: number,
    sx: number,
    sy: number,
    sz: number,
    power: string,
    repeated: LengthText,
  ): void {
    this.out.template(kind.pieces, [
      nameText(refDes),
      m(lx),
      m(ly),
      repeated.of(lz),
      repeated.of(sx),
      repeated.of(sy),
      repeated.of(sz),
      power,
    ]);
  }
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
 * The whole document around its blocks, as UTF-8 bytes; a block
 * list without blocks leaves an empty line.
 */
export function ecxmlDocumentBytes(
  modelName: string,
  sections: string[],
  geometry: string[],
  assemblyName: string,
  list: BlockList,
): Uint8Array<ArrayBuffer> {
  const { head, tail } = documentFrame(modelName, sections, geometry, assemblyName);
  const blocks = list.out;
  const headBytes = encoder.encode(head);
  if (blocks.done().length === 0) blocks.text("\n");
  blocks.text(tail);
  if (blocks.prepend(headBytes)) return blocks.done();
  const body = blocks.done();
  const out = new FileBytes(headBytes.length + body.length);
  out.bytes(headBytes);
  out.bytes(body);
  return out.done();
}

const decoder = new TextDecoder();

/** A document's text, for callers that read it rather than save it. */
export const ecxmlText = (bytes: Uint8Array): string => decoder.decode(bytes);
