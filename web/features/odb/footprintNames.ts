// A footprint's size guessed from its name (chip sizes as 0603, diameters as
// d250, dimensions as 5x5), for components whose package gives none.

import type { ShapeHint } from "./componentTypes";

const CHIP_SIZES: ReadonlyArray<[string, number, number]> = [
  ["0201", 0.6, 0.3],
  ["0402", 1, 0.5],
  ["0603", 1.6, 0.8],
  ["0805", 2, 1.25],
  ["1206", 3.2, 1.6],
  ["1210", 3.2, 2.5],
  ["2010", 5, 2.5],
  ["2512", 6.3, 3.2],
  ["2220", 5.7, 5],
];

export interface FootprintSize {
  sizeX: number;
  sizeY: number;
  shapeHint: ShapeHint;
}

export function estimateFootprintSize(name: string | undefined): FootprintSize | null {
  if (name === undefined || name === "") return null;
  const lower = name.toLowerCase();
  let chip: [string, number, number] | null = null;
  let chipAt = Infinity;
  for (const entry of CHIP_SIZES) {
    const at = lower.indexOf(entry[0]);
    if (at >= 0 && at < chipAt) {
      chip = entry;
      chipAt = at;
    }
  }
  if (chip !== null) {
    const round = /disc|circ|round|coil|fid/.test(lower);
    return { sizeX: chip[1], sizeY: chip[2], shapeHint: round ? "circle" : "rect" };
  }
  const dia = /(?:^|[^a-z0-9])d(\d{2,5})(?:e|(?![a-z0-9]))/.exec(lower);
  if (dia !== null) {
    const n = Number(dia[1]);
    const size = n >= 1000 ? n / 1000 : n / 10;
    if (size > 0.05 && size < 200) return { sizeX: size, sizeY: size, shapeHint: "circle" };
  }
  const dims = /(\d+(?:\.\d+)?)\s*[x_]\s*(\d+(?:\.\d+)?)/.exec(lower);
  if (dims !== null) {
    let a = Number(dims[1]);
    let b = Number(dims[2]);
    if (a > 0 && b > 0) {
      if (a > 20) a /= 1000;
      if (b > 20) b /= 1000;
      const round = /circ|round|disc|fid/.test(lower) && Math.abs(a - b) < 0.2;
      return { sizeX: a, sizeY: b, shapeHint: round ? "circle" : "rect" };
    }
  }
  return null;
}
