import { describe, expect, it } from "vitest";
import { componentsInBox, hitTestComponent, isClick, pickComponentAt } from "./picking";
import { makeComponent, makePart, rect } from "./testParts";
import { toPixel } from "./viewMath";

const ring = makePart([rect(-3, -3, 3, 3), rect(-1, -1, 1, 1)]);
const disc = makePart([
  [
    { x: 0, y: 0 },
    { x: 2, y: 0, angle: 360 },
  ],
]);
const arcOnly = makePart([
  [
    { x: -2, y: 0 },
    { x: 2, y: 0, angle: 180 },
    { x: -2, y: 0, angle: 180 },
  ],
]);

describe("hitTestComponent", () => {
  it.each([
    ["inside the hole of a ring (the outer loop holds it)", ring, 0, 0, 1, true],
    ["on the ring", ring, 2, 2, 1, true],
    ["outside the ring", ring, 3.5, 0, 1, false],
    ["inside a full circle", disc, 1.4, 1.4, 1, true],
    ["outside a full circle", disc, 1.5, 1.5, 1, false],
    ["inside an arc-only loop's box", arcOnly, 1.9, 1.9, 1, true],
    ["outside an arc-only loop's box", arcOnly, 2.1, 0, 1, false],
    ["no geometry, within 1 mm at high zoom", makePart(undefined), 1, -1, 50, true],
    ["no geometry, beyond 1 mm at high zoom", makePart(undefined), 1.1, 0, 50, false],
    ["no geometry, within 5 px at low zoom", makePart(undefined), 2.4, 0, 1, true],
    ["no geometry, beyond 5 px at low zoom", makePart(undefined), 2.6, 0, 1, false],
  ])("%s", (_name, part, x, y, zoom, want) => {
    expect(hitTestComponent(makeComponent("U", { x: 0, y: 0 }, part), x, y, zoom)).toBe(want);
  });
});

describe("pickComponentAt", () => {
  const a = makeComponent("A", { x: 0, y: 0 });
  const b = makeComponent("B", { x: 0.5, y: 0 });
  const hidden = makeComponent("H", { x: 0.5, y: 0, visible: false });
  const bottom = makeComponent("C", { x: 0.5, y: 0, side: "BOTTOM" });

  it("takes the later of two overlapping components", () => {
    expect(pickComponentAt([a, b], "all", 0.6, 0, 10)?.instance.refDes).toBe("B");
  });
  it("never picks hidden components or those of the filtered-out side", () => {
    expect(pickComponentAt([a, b, hidden, bottom], "top", 0.6, 0, 10)?.instance.refDes).toBe("B");
    expect(pickComponentAt([a, bottom], "bottom", -0.9, 0, 10)).toBeNull();
  });
  it("gives null on empty board", () => {
    expect(pickComponentAt([a], "all", 50, 50, 10)).toBeNull();
  });
});

describe("click or box", () => {
  it.each([
    [4, 4, true],
    [-4, 4, true],
    [5, 0, false],
    [0, -5, false],
  ])("a release %s, %s px away is a click: %s", (dx, dy, want) => {
    expect(isClick(100, 100, 100 + dx, 100 + dy)).toBe(want);
  });
});

describe("componentsInBox", () => {
  const size = { width: 200, height: 200 };
  const view = { cx: 0, cy: 0, zoom: 10 };
  // Footprints ±1 mm: 20 px boxes centred at these origins.
  const left = makeComponent("L", { x: -5, y: 0 });
  const right = makeComponent("R", { x: 5, y: 0 });
  const bottom = makeComponent("B", { x: 0, y: 0, side: "BOTTOM" });
  const none = makeComponent("N", { x: 0, y: 5 }, makePart([[]]));
  const all = [left, right, bottom, none];
  const px = (x: number, y: number) => toPixel(view, size, x, y);
  const names = (r: { components: { instance: { refDes: string } }[] }) => r.components.map((c) => c.instance.refDes);

  it.each([
    // press, release (board mm), filter, expected
    ["rightward: only what lies wholly inside", [-7, 2], [1, -2], "all", ["L", "B"]],
    ["rightward cutting a box takes nothing of it", [-5, 2], [1, -2], "all", ["B"]],
    ["leftward: everything touched", [1, -2], [-5, 2], "all", ["L", "B"]],
    ["leftward touching the edge of R", [4, -2], [0.5, 2], "all", ["R", "B"]],
    ["vertical drag counts as rightward", [0, 3], [0, -3], "all", []],
    ["the filtered-out side is never taken", [-8, 3], [8, -3], "top", ["L", "R"]],
    ["empty board selects nothing", [20, 20], [30, 30], "all", []],
  ] as const)("%s", (_name, from, to, filter, want) => {
    const p = px(from[0], from[1]);
    const q = px(to[0], to[1]);
    const result = componentsInBox(all, filter, view, size, p.x, p.y, q.x, q.y);
    expect(names(result)).toEqual(want);
    expect(result.primary?.instance.refDes ?? null).toBe(want.length > 0 ? want[0] : null);
  });

  it("skips a part whose geometry has no bounds", () => {
    const p = px(-9, 9);
    const q = px(9, -9);
    expect(names(componentsInBox(all, "all", view, size, q.x, q.y, p.x, p.y))).not.toContain("N");
  });
});
