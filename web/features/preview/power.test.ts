import { describe, expect, it } from "vitest";
import { computePowerStats, powerRampColor, resolveFootprintSize, componentFill, NO_VALUE_FILL } from "./power";
import { legendCommit, readLegendNumber } from "./PowerLegend";
import { makeComponent, makePart, rect } from "./testParts";

describe("resolveFootprintSize", () => {
  it.each([
    ["own sizes", { lengthMm: 2, widthMm: 0.5, geometry: [rect(0, 0, 9, 9)] }, 2, 0.5],
    ["geometry fills the missing width", { lengthMm: 2, geometry: [rect(0, 0, 9, 3)] }, 2, 3],
    ["geometry fills both", { geometry: [rect(-1, -2, 1, 2)] }, 2, 4],
    ["nothing to go by", {}, undefined, undefined],
    ["geometry without bounds", { geometry: [[]] }, undefined, undefined],
  ])("%s", (_name, part, length, width) => {
    expect(resolveFootprintSize(part)).toEqual({ length, width });
  });
});

describe("computePowerStats", () => {
  const sized = makePart(undefined, { lengthMm: 2, widthMm: 0.5 });
  const bare = makePart(undefined);
  const list = [
    makeComponent("A", { powerDissipationW: 0.25 }, sized),
    makeComponent("B", { powerDissipationW: -1, side: "BOTTOM" }, sized),
    makeComponent("C", { powerDissipationW: 3 }, bare),
    makeComponent("D", { powerDissipationW: Number.NaN }, sized),
    makeComponent("E", { powerDissipationW: 9, visible: false }, sized),
    makeComponent("F", {}, sized),
  ];

  it("counts shown components with a finite power; density where the part has a size", () => {
    const s = computePowerStats(list, "all");
    expect([...s.powerByRefDes]).toEqual([
      ["A", 0.25],
      ["B", -1],
      ["C", 3],
    ]);
    expect([...s.densityByRefDes]).toEqual([
      ["A", 0.25],
      ["B", -1],
    ]);
    expect([s.powerMin, s.powerMax, s.densityMin, s.densityMax]).toEqual([-1, 3, -1, 0.25]);
  });

  it("follows the side filter", () => {
    const s = computePowerStats(list, "top");
    expect([s.powerCount, s.powerMin, s.powerMax, s.densityCount]).toEqual([2, 0.25, 3, 1]);
  });

  it("gives 0 and 0 for empty maps", () => {
    const s = computePowerStats([makeComponent("F", {})], "all");
    expect([s.powerCount, s.powerMin, s.powerMax, s.densityMin, s.densityMax]).toEqual([0, 0, 0, 0, 0]);
  });

  it("colours a part without size or geometry grey by density but not by power", () => {
    const s = computePowerStats(list, "all");
    const c = list[2];
    expect(componentFill(c, "powerDensity", s, { min: -1, max: 3 }, { min: -1, max: 0.25 })).toBe(NO_VALUE_FILL);
    expect(componentFill(c, "power", s, { min: -1, max: 3 }, { min: -1, max: 0.25 })).toBe("hsla(0, 90%, 55%, 0.95)");
  });
});

describe("powerRampColor", () => {
  it.each([
    [0, 0, 10, "hsla(220, 90%, 55%, 0.95)"],
    [10, 0, 10, "hsla(0, 90%, 55%, 0.95)"],
    [5, 0, 10, "hsla(110, 90%, 55%, 0.95)"],
    [-3, 0, 10, "hsla(220, 90%, 55%, 0.95)"],
    [30, 0, 10, "hsla(0, 90%, 55%, 0.95)"],
    [4, 4, 4, "hsla(88, 90%, 55%, 0.95)"],
    [Number.NaN, 0, 1, NO_VALUE_FILL],
    [undefined, 0, 1, NO_VALUE_FILL],
  ])("%s in %s..%s → %s", (value, min, max, want) => {
    expect(powerRampColor(value, min, max)).toBe(want);
  });
});

describe("legend commit", () => {
  it.each([
    ["", 0],
    ["  ", 0],
    ["1.5", 1.5],
    ["-2", -2],
    [".5", 0.5],
    ["1e2", 100],
    ["abc", Number.NaN],
    ["0x10", Number.NaN],
    ["Infinity", Number.NaN],
  ])("reads %j as %s", (text, want) => {
    expect(readLegendNumber(text)).toBe(want);
  });

  it.each([
    ["a density maximum of 50 W/cm^2", "0.000", "50", 100, { min: 0, max: 0.5 }],
    ["a cleared minimum", "", "2.000", 1, { min: 0, max: 2 }],
    ["a maximum equal to the minimum", "1.000", "1.000", 1, null],
    ["a maximum below the minimum", "3", "1", 1, null],
    ["text that is no number", "x", "1", 1, null],
  ])("commits %s", (_name, minText, maxText, factor, want) => {
    expect(legendCommit(minText, maxText, factor)).toEqual(want);
  });
});
