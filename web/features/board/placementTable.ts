// The reference cases of the placement rule, shared by every view's and
// export's tests: a 4 × 2 mm footprint whose origin is its lower-left corner
// A, with B = (4, 0) and D = (0, 2), placed at (10, 20). World coordinates in mm.

export type PlacementCase = [
  side: "TOP" | "BOTTOM",
  rotation: number,
  b: [number, number],
  d: [number, number],
  /** Box of the placed rectangle: x0, x1, y0, y1. */
  box: [number, number, number, number],
];

export const PLACEMENT_TABLE: readonly PlacementCase[] = [
  ["TOP", 0, [14, 20], [10, 22], [10, 14, 20, 22]],
  ["TOP", 90, [10, 24], [8, 20], [8, 10, 20, 24]],
  ["TOP", 180, [6, 20], [10, 18], [6, 10, 18, 20]],
  ["TOP", 270, [10, 16], [12, 20], [10, 12, 16, 20]],
  ["TOP", 30, [13.4641, 22], [9, 21.7321], [9, 13.4641, 20, 23.7321]],
  ["BOTTOM", 0, [6, 20], [10, 22], [6, 10, 20, 22]],
  ["BOTTOM", 90, [10, 24], [12, 20], [10, 12, 20, 24]],
  ["BOTTOM", 180, [14, 20], [10, 18], [10, 14, 18, 20]],
  ["BOTTOM", 270, [10, 16], [8, 20], [8, 10, 16, 20]],
  ["BOTTOM", 30, [6.5359, 22], [11, 21.7321], [6.5359, 11, 20, 23.7321]],
];
