import { describe, expect, it } from "vitest";
import type { GeoPoint, PcbInstance } from "@/features/board/model";
import { componentBox, footprintBounds, type FootprintBox } from "./ecxml";
import { rect } from "./testSupport";

const at = (x: number, y: number, rotation: number, side: "TOP" | "BOTTOM" = "TOP"): PcbInstance => ({
  refDes: "U1",
  partId: "P",
  x,
  y,
  rotation,
  side,
  active: true,
  visible: true,
});

const range = (box: FootprintBox | null) => {
  expect(box).not.toBeNull();
  const b = box!;
  return [b.centerX - b.width / 2, b.centerX + b.width / 2, b.centerY - b.height / 2, b.centerY + b.height / 2];
};

// The 4 x 2 mm rectangle with its origin at the lower-left corner, placed at (10, 20).
const RECT = [rect(0, 0, 4, 2)];

describe("footprintBounds places the outline by the placement rule", () => {
  it.each([
    ["TOP", 0, [10, 14, 20, 22]],
    ["TOP", 90, [8, 10, 20, 24]],
    ["TOP", 180, [6, 10, 18, 20]],
    ["TOP", 270, [10, 12, 16, 20]],
    ["TOP", 30, [9, 13.4641, 20, 23.7321]],
    ["BOTTOM", 0, [6, 10, 20, 22]],
    ["BOTTOM", 90, [10, 12, 20, 24]],
    ["BOTTOM", 180, [10, 14, 18, 20]],
    ["BOTTOM", 270, [8, 10, 16, 20]],
    ["BOTTOM", 30, [6.5359, 11, 20, 23.7321]],
    ["TOP", -270, [8, 10, 20, 24]],
    ["BOTTOM", 450, [10, 12, 20, 24]],
  ] as const)("%s at %d degrees", (side, m, expected) => {
    const got = range(footprintBounds(RECT, at(10, 20, m, side)));
    got.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 4));
  });

  it("a bottom outline reaching 3 mm right of its origin reaches 7 mm on the board", () => {
    expect(range(footprintBounds([rect(0, -1, 3, 1)], at(10, 0, 0, "BOTTOM")))[0]).toBeCloseTo(7, 9);
  });

  const circle: GeoPoint[][] = [
    [
      { x: 1, y: 1 },
      { x: 3, y: 1, angle: 360 },
    ],
  ];
  it.each([0, 45, 90, 133])("a circle of radius 2 is a 4 x 4 mm box around its placed centre at %d degrees", (m) => {
    const box = footprintBounds(circle, at(10, 20, m))!;
    const c = {
      x: 10 + Math.cos((m * Math.PI) / 180) - Math.sin((m * Math.PI) / 180),
      y: 20 + Math.sin((m * Math.PI) / 180) + Math.cos((m * Math.PI) / 180),
    };
    expect(box.width).toBeCloseTo(4, 9);
    expect(box.height).toBeCloseTo(4, 9);
    expect(box.centerX).toBeCloseTo(c.x, 9);
    expect(box.centerY).toBeCloseTo(c.y, 9);
  });

  // (0, 0) -> (4, 0) sweeping +180 about (2, 0) bulges down to (2, -2).
  const halfCircle: GeoPoint[][] = [
    [
      { x: 0, y: 0 },
      { x: 4, y: 0, angle: 180 },
      { x: 0, y: 0 },
    ],
  ];
  it.each([
    ["TOP", 0, [10, 14, 18, 20]],
    ["BOTTOM", 0, [6, 10, 18, 20]],
    ["TOP", 90, [10, 12, 20, 24]],
    ["BOTTOM", 90, [8, 10, 20, 24]],
  ] as const)("an arc counts by the point it reaches: %s at %d", (side, m, expected) => {
    const got = range(footprintBounds(halfCircle, at(10, 20, m, side)));
    got.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 9));
  });

  it("has no box without points", () => {
    expect(footprintBounds([], at(0, 0, 0))).toBeNull();
    expect(footprintBounds([[]], at(0, 0, 0))).toBeNull();
  });
});

describe("componentBox", () => {
  it.each([
    ["no geometry, placed", undefined, at(5, 6, 0), { centerX: 5, centerY: 6, width: 1, height: 1 }],
    [
      "a zero-area outline",
      [
        [
          { x: 0, y: 0 },
          { x: 2, y: 0 },
        ],
      ],
      at(5, 6, 0),
      { centerX: 5, centerY: 6, width: 1, height: 1 },
    ],
    ["no geometry, coordinates not numbers", undefined, at(Number.NaN, 6, 0), null],
    ["a rectangle at 90 degrees", RECT, at(0, 0, 90), { centerX: -1, centerY: 2, width: 2, height: 4 }],
  ] as const)("%s", (_name, loops, instance, expected) => {
    const box = componentBox(instance, loops as GeoPoint[][] | undefined);
    if (expected === null) expect(box).toBeNull();
    else {
      expect(box!.centerX).toBeCloseTo(expected.centerX, 9);
      expect(box!.centerY).toBeCloseTo(expected.centerY, 9);
      expect(box!.width).toBeCloseTo(expected.width, 9);
      expect(box!.height).toBeCloseTo(expected.height, 9);
    }
  });
});
