import { describe, expect, it } from "vitest";
import type { BoardOutlinePoint } from "@/features/board/model";
import { buildCleanedEcxml, CLEANED_ECXML_ERROR } from "./cleanedEcxml";
import { blocksOf, expectValidEcxml, outlineRect, rect, smallBoard, xyzOf } from "./testSupport";
import { ecxmlName } from "./text";

const close = (got: number[], want: number[]) => got.forEach((v, i) => expect(v).toBeCloseTo(want[i], 9));

describe("buildCleanedEcxml", () => {
  it("writes a 100 x 80 mm board without components with its domain", () => {
    const xml = buildCleanedEcxml(smallBoard({ components: [{ refDes: "U1", active: false }] }), "board.emn");
    expectValidEcxml(xml);
    expect(xml.startsWith('<?xml version="1.0" encoding="UTF-8" standalone="no" ?>\n<neutralXML>\n\n')).toBe(true);
    expect(xml).toContain("  <name>Corvadel Cleaned PCB Model</name>\n  <producer>FloTHERM</producer>\n");
    expect(xml.endsWith("  </geometry>\n\n</neutralXML>\n")).toBe(true);
    close(xyzOf(xml, "printedCircuitBoard>\\s*<name>PCB</name>\\s*<active>true</active>\\s*<location"), [0, 0, 0]);
    close(xyzOf(xml, "printedCircuitBoard>[\\s\\S]*?<size"), [0.1, 0.08, 0.0016]);
    close(xyzOf(xml, "solutionDomain>\\s*<location"), [-0.001, -0.001, -0.001]);
    close(xyzOf(xml, "solutionDomain>[\\s\\S]*?<size"), [0.102, 0.082, 0.0036]);
    expect(xml).toContain("      <geometry>\n\n      </geometry>");
    expect(blocksOf(xml)).toEqual([]);
  });

  it("writes one block per active component, with height, side and power rules", () => {
    const xml = buildCleanedEcxml(
      smallBoard({
        components: [
          { refDes: "U1", x: 10, y: 10, power: 0.25, part: { geometry: [rect(-2, -1, 2, 1)], heightMm: 3 } },
          {
            refDes: "U2",
            x: 50,
            y: 40,
            side: "BOTTOM",
            power: -1,
            part: { geometry: [rect(0, 0, 4, 2)], heightMm: 2 },
          },
          { refDes: "U3", x: 70, y: 20, part: { geometry: [rect(0, 0, 1, 1)] } },
          { refDes: "A&B<1>", x: 5, y: 5, part: null },
          { refDes: "OFF", x: 5, y: 5, active: false },
        ],
      }),
      "board.emn",
    );
    expectValidEcxml(xml);
    const blocks = blocksOf(xml);
    expect(blocks.map((b) => b.name)).toEqual(["CMP_U1", "CMP_U2", "CMP_U3", "CMP_A&amp;B&lt;1&gt;"]);
    expect(blocks.every((b) => b.material === "Component_Default")).toBe(true);
    close(blocks[0].location, [0.008, 0.009, 0.0016]);
    close(blocks[0].size, [0.004, 0.002, 0.003]);
    expect(blocks[0].power).toBe("0.250000000000");
    // A bottom part hangs under the board, mirrored; a negative power is 0.
    close(blocks[1].location, [0.046, 0.04, -0.002]);
    expect(blocks[1].power).toBe("0.000000000000");
    // No height: the assumed 1.5 mm, as in 3D and STEP.
    close(blocks[2].size, [0.001, 0.001, 0.0015]);
    // No part: a 1 x 1 mm box on the placement point.
    close(blocks[3].location, [0.0045, 0.0045, 0.0016]);
    // The 2 mm bottom body takes the domain down to -3 mm.
    expect(xyzOf(xml, "solutionDomain>\\s*<location")[2]).toBeCloseTo(-0.003, 12);
  });

  it("grows the domain around a component that overhangs the board", () => {
    const xml = buildCleanedEcxml(
      smallBoard({
        components: [{ refDes: "J1", x: 100, y: 80, part: { geometry: [rect(0, 0, 5, 5)], heightMm: 4 } }],
      }),
    );
    expectValidEcxml(xml);
    close(xyzOf(xml, "solutionDomain>[\\s\\S]*?<size"), [0.107, 0.087, 0.0076]);
  });

  // A circle loop is its centre and a rim point with a full sweep.
  const roundBoard: BoardOutlinePoint[][] = [
    [
      { x: 50, y: 50, id: 0 },
      { x: 100, y: 50, angle: 360, id: 0 },
    ],
  ];
  // A 60 x 40 board whose right end is a half circle bulging outwards to x = 80.
  const halfCircleEnd: BoardOutlinePoint[][] = [
    [
      { x: 0, y: 0, id: 0 },
      { x: 60, y: 0, id: 0 },
      { x: 60, y: 40, angle: 180, id: 0 },
      { x: 0, y: 40, id: 0 },
      { x: 0, y: 0, id: 0 },
    ],
  ];
  it.each([
    ["a round board is as big as its circle", roundBoard, [0, 0], [0.1, 0.1]],
    ["an outward arc is inside the board", halfCircleEnd, [0, 0], [0.08, 0.04]],
    ["an outline off the origin", [outlineRect(-20, 10, 30, 40)], [-0.02, 0.01], [0.05, 0.03]],
  ])("%s", (_name, outline, location, size) => {
    const xml = buildCleanedEcxml(smallBoard({ outline: outline as BoardOutlinePoint[][] }));
    expectValidEcxml(xml);
    close(
      xyzOf(xml, "printedCircuitBoard>\\s*<name>PCB</name>\\s*<active>true</active>\\s*<location").slice(0, 2),
      location,
    );
    close(xyzOf(xml, "printedCircuitBoard>[\\s\\S]*?<size").slice(0, 2), size);
  });

  const flat: BoardOutlinePoint[][] = [
    [
      { x: 0, y: 5, id: 0 },
      { x: 100, y: 5, id: 0 },
    ],
  ];
  it.each([
    ["thickness 0", smallBoard({ thicknessMm: 0 })],
    ["thickness not a number", smallBoard({ thicknessMm: Number.NaN })],
    ["a flat board", smallBoard({ outline: flat })],
    ["no outline point", smallBoard({ outline: [[]] })],
    ["only points that are not numbers", smallBoard({ outline: [[{ x: Number.NaN, y: 1, id: 0 }]] })],
  ])("fails on %s", (_name, project) => {
    expect(() => buildCleanedEcxml(project)).toThrow(CLEANED_ECXML_ERROR);
  });

  it("drops control characters from block names", () => {
    const xml = buildCleanedEcxml(smallBoard({ components: [{ refDes: "R\u0001\u000b1\n", x: 1, y: 1 }] }));
    expectValidEcxml(xml);
    expect(blocksOf(xml)[0].name).toBe("CMP_R1");
  });
});

// Plain names are copied as they are, anything else goes through ecxmlName:
// each block's name must be what ecxmlName makes of the whole name.
describe("block names", () => {
  const names: [string, unknown][] = [
    ["plain", "U1"],
    ["markup", `A&B<1>"q'`],
    ...["&", "<", ">", '"', "'", "\t", "\n", "\u0000", "\u001f"].map((c): [string, unknown] => [
      `only ${JSON.stringify(c)}`,
      `a${c}b`,
    ]),
    ["control characters", "R\t1\r\n\u0000\u001f"],
    ["non-ASCII", "Ä&<ü😀"],
    ["non-ASCII first", "é1"],
    ["a lone surrogate", "Q\ud800"],
    ["empty", ""],
    ["absent", undefined],
    ["a number", 42],
  ];
  it.each(names)("%s", (_label, refDes) => {
    const project = smallBoard({ components: [{ refDes: "X", x: 10, y: 10 }] });
    project.instances.X.refDes = refDes as string;
    const xml = buildCleanedEcxml(project, "board.emn");
    const expected = new TextDecoder().decode(new TextEncoder().encode(ecxmlName(`CMP_${(refDes as string) ?? ""}`)));
    expect(blocksOf(xml).length).toBe(1);
    expect(xml).toContain(`<solid3dBlock>\n          <name>${expected}</name>\n`);
  });
});
