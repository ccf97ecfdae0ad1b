import { describe, expect, it } from "vitest";
import { keptInside } from "./keptInside";

const menu = { width: 190, height: 240 };
const room = { width: 1366, height: 768 };

describe("keptInside", () => {
  it.each([
    ["room to spare: at the pointer", 100, 100, { x: 100, y: 100 }],
    ["near the right edge: moved left", 1300, 100, { x: 1172, y: 100 }],
    ["near the bottom: moved up", 100, 700, { x: 100, y: 524 }],
    ["the bottom right corner: both", 1360, 760, { x: 1172, y: 524 }],
    ["exactly fitting stays", 1172, 524, { x: 1172, y: 524 }],
    ["left of the window: at its edge", -20, -5, { x: 4, y: 4 }],
  ])("%s", (_name, x, y, at) => {
    expect(keptInside(x, y, menu, room)).toEqual(at);
  });

  it("a menu taller than the window starts at its top", () => {
    expect(keptInside(10, 300, { width: 190, height: 900 }, room)).toEqual({ x: 10, y: 4 });
  });
});
