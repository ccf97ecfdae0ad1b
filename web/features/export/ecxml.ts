// What the three ECXML models share: the document frame, materials, blocks,
// the assembly and the footprint box. Documents are built line by line.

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

/**
 * Box of the part's loops as placed on the board. Arcs and circles count by
 * the points they really reach, so a circle's box is its centre ± r at any
 * rotation. Null without points.
 */
export function footprintBounds(loops: readonly (readonly GeoPoint[])[], instance: PcbInstance): FootprintBox | null {
  const placement = placementOf(instance);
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

/** The footprint box, else a 1 x 1 mm box on the placement point, else null. */
export function componentBox(instance: PcbInstance, loops: readonly (readonly GeoPoint[])[] | undefined): FootprintBox | null {
  if (loops !== undefined && loops.length > 0) {
    const box = footprintBounds(loops, instance);
    if (hasArea(box)) return box;
  }
  if (Number.isFinite(instance.x) && Number.isFinite(instance.y)) {
    return { centerX: instance.x, centerY: instance.y, width: 1, height: 1 };
  }
  return null;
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

export interface BlockSpec {
  /** Prefix and designator; control characters are dropped and markup escaped here. */
  name: string;
  /** Millimetres. */
  location: [number, number, number];
  size: [number, number, number];
  material: string;
  power: string;
}

export function blockText(block: BlockSpec): string {
  const [lx, ly, lz] = block.location;
  const [sx, sy, sz] = block.size;
  return [
    `${pad(8)}<solid3dBlock>`,
    `${pad(10)}<name>${ecxmlName(block.name)}</name>`,
    `${pad(10)}<active>true</active>`,
    `${pad(10)}<location>`,
    ...xyzLines(12, m(lx), m(ly), m(lz)),
    `${pad(10)}</location>`,
    `${pad(10)}<size>`,
    ...xyzLines(12, m(sx), m(sy), m(sz)),
    `${pad(10)}</size>`,
    `${pad(10)}<material>${block.material}</material>`,
    `${pad(10)}<powerDissipation>${block.power}</powerDissipation>`,
    `${pad(8)}</solid3dBlock>`,
  ].join("\n");
}

export function assemblyLines(name: string, blocks: string[]): string[] {
  return [
    `${pad(4)}<assembly>`,
    `${pad(6)}<name>${name}</name>`,
    `${pad(6)}<active>true</active>`,
    `${pad(6)}<geometry>`,
    blocks.length > 0 ? blocks.join("\n") : "",
    `${pad(6)}</geometry>`,
    `${pad(4)}</assembly>`,
  ];
}

/**
 * The document frame. The schema admits only two producers, so the file names
 * a thermal tool as its producer and carries the program in its name.
 */
export function ecxmlDocument(modelName: string, sections: string[], geometry: string[]): string {
  return (
    [
      `<?xml version="1.0" encoding="UTF-8" standalone="no" ?>`,
      "<neutralXML>",
      "",
      `${pad(2)}<name>${modelName}</name>`,
      `${pad(2)}<producer>FloTHERM</producer>`,
      "",
      ...sections,
      `${pad(2)}<geometry>`,
      ...geometry,
      `${pad(2)}</geometry>`,
      "",
      "</neutralXML>",
    ].join("\n") + "\n"
  );
}
