import { describe, expect, it } from "vitest";
import { buildThermalPadEcxml, buildThermalViaEcxml, THERMAL_PAD_ERROR, THERMAL_VIA_ERROR } from "./thermalEcxml";
import { buildCleanedEcxml } from "./cleanedEcxml";
import { blocksOf, expectValidEcxml, rect, SCHEMA, smallBoard } from "./testSupport";
import { missing } from "@/frame/testFixtures";

const close = (got: number[], want: number[]) => got.forEach((v, i) => expect(v).toBeCloseTo(want[i], 9));

const board = () =>
  smallBoard({
    thicknessMm: 1.6,
    components: [
      { refDes: "U1", x: 10, y: 10, part: { geometry: [rect(0, 0, 4, 2)], heightMm: 2 } },
      { refDes: "U2", x: 30, y: 30, side: "BOTTOM", part: { geometry: [rect(0, 0, 4, 2)], heightMm: 2 } },
      { refDes: "NOGEO", x: 50, y: 50, part: { heightMm: 1 } },
    ],
  });

describe("thermal via model", () => {
  it("runs a block through the board under every footprint, on both sides", () => {
    const xml = buildThermalViaEcxml(board());
    expectValidEcxml(xml);
    expect(xml).toContain("<name>Thermal Via Model</name>");
    expect(xml).not.toContain("solutionDomain");
    expect(xml).not.toContain("printedCircuitBoard");
    expect(xml).toContain("<name>Thermal_via</name>");
    expect(xml).toContain("<name>Thermal_Vias</name>");
    const blocks = blocksOf(xml);
    // A part without geometry gets no via block.
    expect(blocks.map((b) => b.name)).toEqual(["TVIA_U1", "TVIA_U2"]);
    close(blocks[0].location, [0.01, 0.01, 0]);
    close(blocks[0].size, [0.004, 0.002, 0.0016]);
    close(blocks[1].location, [0.026, 0.03, 0]);
    expect(blocks.every((b) => b.power === "0.000" && b.material === "Thermal_via")).toBe(true);
  });

  it.each([
    ["top", ["TVIA_U1"]],
    ["bottom", ["TVIA_U2"]],
    ["both", ["TVIA_U1", "TVIA_U2"]],
  ])("side %s", (side, names) => {
    const xml = buildThermalViaEcxml(board(), { sideFilter: side, thicknessMm: 2 });
    expectValidEcxml(xml);
    expect(blocksOf(xml).map((b) => b.name)).toEqual(names);
    expect(blocksOf(xml)[0].size[2]).toBeCloseTo(0.002, 12);
  });

  // Each failure starts like the plain one and names what is missing.
  const thickness = "the PCB thickness is not a positive number of millimetres.";
  it.each([
    [
      "no top component for Top Only",
      { sideFilter: "top" },
      smallBoard({ components: [{ refDes: "B", side: "BOTTOM", part: { geometry: [rect(0, 0, 1, 1)] } }] }),
      "no component on the top side is active.",
    ],
    [
      "no component with geometry",
      {},
      smallBoard({ components: [{ refDes: "A" }, { refDes: "B" }] }),
      "none of the 2 active components has a footprint outline (outlines come from the board's library file).",
    ],
    [
      "no bottom component with geometry",
      { sideFilter: "bottom" },
      smallBoard({ components: [{ refDes: "A", side: "BOTTOM" }] }),
      "none of the 1 active component on the bottom side has a footprint outline (outlines come from the board's library file).",
    ],
    [
      "no thickness",
      {},
      smallBoard({ thicknessMm: 0, components: [{ refDes: "A", part: { geometry: [rect(0, 0, 1, 1)] } }] }),
      thickness,
    ],
    ["a thickness below zero", { thicknessMm: -1 }, board(), thickness],
  ])("fails with %s", (_name, options, project, missing) => {
    expect(() => buildThermalViaEcxml(project, options)).toThrow(`${THERMAL_VIA_ERROR.slice(0, -1)}: ${missing}`);
  });
});

describe("thermal pad model", () => {
  it("puts a pad on every component's outer face", () => {
    const xml = buildThermalPadEcxml(board(), { padThicknessMm: 1, pcbThicknessMm: 1.6 });
    expectValidEcxml(xml);
    expect(xml).toContain("<name>Thermal Pad Model</name>");
    expect(xml).toContain("<conductivity>3.00000000</conductivity>");
    const blocks = blocksOf(xml);
    expect(blocks.map((b) => b.name)).toEqual(["TPAD_U1", "TPAD_U2", "TPAD_NOGEO"]);
    // 2 mm high top part on 1.6 mm: pad at 3.6 mm; bottom: -2 - 1 = -3 mm.
    expect(blocks[0].location[2]).toBeCloseTo(0.0036, 12);
    expect(blocks[1].location[2]).toBeCloseTo(-0.003, 12);
    // Without geometry a 1 x 1 mm pad.
    close(blocks[2].location, [0.0495, 0.0495, 0.0026]);
    close(blocks[2].size, [0.001, 0.001, 0.001]);
    expect(blocks.every((b) => b.material === "TIM-3" && b.power === "0.000")).toBe(true);
  });

  it("bottom only needs no board thickness", () => {
    const xml = buildThermalPadEcxml(board(), { sideFilter: "bottom", padThicknessMm: 1, pcbThicknessMm: Number.NaN });
    expectValidEcxml(xml);
    const blocks = blocksOf(xml);
    expect(blocks.map((b) => b.name)).toEqual(["TPAD_U2"]);
    expect(blocks[0].location[2]).toBeCloseTo(-0.003, 12);
    expect(blocks[0].size[2]).toBeCloseTo(0.001, 12);
  });

  it("writes an empty assembly when no component yields a block", () => {
    const xml = buildThermalPadEcxml(board(), {
      sideFilter: "top",
      padThicknessMm: 1,
      pcbThicknessMm: 1.6,
      includeMaterial: true,
    });
    expect(blocksOf(xml)).toHaveLength(2);
    const empty = buildThermalPadEcxml(smallBoard({ components: [] }), { padThicknessMm: 1, pcbThicknessMm: 1.6 });
    expectValidEcxml(empty);
    expect(blocksOf(empty)).toEqual([]);
  });

  it.each([
    ["no pad thickness", { pcbThicknessMm: 1.6 }],
    ["pad thickness 0", { padThicknessMm: 0, pcbThicknessMm: 1.6 }],
    ["no board thickness for top", { sideFilter: "top", padThicknessMm: 1 }],
    ["board thickness 0 for both", { padThicknessMm: 1, pcbThicknessMm: 0 }],
  ])("fails with %s", (_name, options) => {
    expect(() => buildThermalPadEcxml(board(), options)).toThrow(THERMAL_PAD_ERROR);
  });
});

describe("include-material", () => {
  it("off leaves out the materials section, while every block still names its material", () => {
    const via = buildThermalViaEcxml(board(), { includeMaterial: false });
    const pad = buildThermalPadEcxml(board(), { includeMaterial: false, padThicknessMm: 1, pcbThicknessMm: 1.6 });
    expectValidEcxml(via, pad);
    for (const xml of [via, pad]) {
      expect(xml).not.toContain("<materials>");
      expect(blocksOf(xml).every((b) => b.material !== null)).toBe(true);
    }
  });
});

describe.skipIf(missing(SCHEMA))("the schema check", () => {
  it("rejects a file whose producer is the program or whose block has no material", () => {
    const good = buildCleanedEcxml(board());
    expect(() =>
      expectValidEcxml(good.replace("<producer>FloTHERM</producer>", "<producer>Corvadel</producer>")),
    ).toThrow(/producer/);
    expect(() => expectValidEcxml(good.replace(/ *<material>Component_Default<\/material>\n/g, ""))).toThrow(
      /material/,
    );
  });
});
