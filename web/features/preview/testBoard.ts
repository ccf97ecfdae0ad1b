// Small boards for the solid view's tests.
import type { BoardOutlinePoint, GeoPoint, PcbInstance, PcbPart, ResolvedComponent } from "@/features/board/model";

export function makePart(geometry?: GeoPoint[][], extra: Partial<PcbPart> = {}): PcbPart {
  return {
    partNumber: "P",
    packageType: "PKG",
    geometry,
    materialName: "",
    thermal: { tim: { enabled: false, thicknessMm: 1, materialName: "" }, via: { enabled: false, materialName: "" } },
    ...extra,
  };
}

export function makeComponent(
  refDes: string,
  at: { x?: number; y?: number; rotation?: number; side?: string; partId?: string },
  part: PcbPart,
): ResolvedComponent {
  return {
    instance: {
      refDes,
      partId: at.partId ?? part.partNumber,
      x: at.x ?? 0,
      y: at.y ?? 0,
      rotation: at.rotation ?? 0,
      side: (at.side ?? "TOP") as PcbInstance["side"],
      active: true,
      visible: true,
    },
    part,
  };
}

export function outlineRect(x0: number, y0: number, x1: number, y1: number): BoardOutlinePoint[] {
  return [
    { x: x0, y: y0, id: 0 },
    { x: x1, y: y0, id: 0 },
    { x: x1, y: y1, id: 0 },
    { x: x0, y: y1, id: 0 },
    { x: x0, y: y0, id: 0 },
  ];
}

/** The L of the placement table: corner A at the origin, B = (4, 0), D = (0, 2), 4 × 2 mm box, area 5. */
export const L_LOOP: GeoPoint[] = [
  { x: 0, y: 0 },
  { x: 4, y: 0 },
  { x: 4, y: 1 },
  { x: 1, y: 1 },
  { x: 1, y: 2 },
  { x: 0, y: 2 },
];

const S = 4 * Math.cos(Math.PI / 6);
const C = 2 * Math.cos(Math.PI / 6);

/**
 * Instance at (10, 20): where B and D land, and the footprint box. The L lacks
 * the rectangle's corner C, so at 30° its box stops at (4, 1) turned: y 22 + C / 2.
 */
export const PLACEMENT_TABLE = [
  { side: "TOP", m: 0, B: [14, 20], D: [10, 22], box: [10, 14, 20, 22] },
  { side: "TOP", m: 90, B: [10, 24], D: [8, 20], box: [8, 10, 20, 24] },
  { side: "TOP", m: 180, B: [6, 20], D: [10, 18], box: [6, 10, 18, 20] },
  { side: "TOP", m: 270, B: [10, 16], D: [12, 20], box: [10, 12, 16, 20] },
  { side: "TOP", m: 30, B: [10 + S, 22], D: [9, 20 + C], box: [9, 10 + S, 20, 22 + C / 2] },
  { side: "BOTTOM", m: 0, B: [6, 20], D: [10, 22], box: [6, 10, 20, 22] },
  { side: "BOTTOM", m: 90, B: [10, 24], D: [12, 20], box: [10, 12, 20, 24] },
  { side: "BOTTOM", m: 180, B: [14, 20], D: [10, 18], box: [10, 14, 18, 20] },
  { side: "BOTTOM", m: 270, B: [10, 16], D: [8, 20], box: [8, 10, 16, 20] },
  { side: "BOTTOM", m: 30, B: [10 - S, 22], D: [11, 20 + C], box: [10 - S, 11, 20, 22 + C / 2] },
] as const;
