import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { fixture, missing as fixtureMissing } from "@/frame/testFixtures";
import { blockHeight } from "@/features/export/cleanedEcxml";
import { buildIdfProject } from "@/features/idf/buildProject";
import { componentHeight } from "@/features/preview/scene3d";
import { ASSUMED_PART_HEIGHT_MM, partHeightIssues } from "./heights";
import { createEmptyProject, defaultPartThermal, type PcbProject } from "./model";

const IDF = `${fixture("idf")}/`;

function board(parts: Record<string, number | undefined>, placements: Record<string, string>): PcbProject {
  const project = createEmptyProject();
  for (const [id, heightMm] of Object.entries(parts)) {
    project.parts[id] = {
      partNumber: id,
      packageType: "PKG",
      materialName: "Typical Plastic Package",
      thermal: defaultPartThermal(),
      ...(heightMm !== undefined ? { heightMm } : {}),
    };
  }
  for (const [refDes, partId] of Object.entries(placements)) {
    project.instances[refDes] = { refDes, partId, x: 0, y: 0, rotation: 0, side: "TOP", active: true, visible: true };
  }
  return project;
}

describe("the assumed part height", () => {
  it.each([undefined, Number.NaN, Infinity, 0, -2, 3, 0.0001])("is the same in 3D and both ECXML writers: %s", (h) => {
    const part = board({ P: h }, {}).parts.P;
    const expected = typeof h === "number" && Number.isFinite(h) && h > 0 ? h : ASSUMED_PART_HEIGHT_MM;
    expect(componentHeight({ instance: {} as never, part })).toBe(expected);
    expect(blockHeight(part.heightMm)).toBe(Math.max(expected, 0.001));
  });
});

describe("the assumed part height of the STEP solids", () => {
  it("is the pages' too: the host builds a part without a height as tall as the pages assume", () => {
    const host = readFileSync(join(import.meta.dirname, "../../../src/step_export/component_solids.cpp"), "utf8");
    const rule = /constexpr double kAssumedPartHeightMm = ([0-9.]+);/.exec(host);
    expect(Number(rule?.[1])).toBe(ASSUMED_PART_HEIGHT_MM);
    expect(host).toContain("usable(part.height_mm, kAssumedPartHeightMm)");
  });
});

describe("partHeightIssues", () => {
  it("counts placed parts without a height and over 25 mm, naming the first five", () => {
    const parts: Record<string, number | undefined> = { A: undefined, B: 0, C: 25, D: 25.0001, UNPLACED: undefined };
    for (let i = 1; i <= 6; i++) parts[`T${i}`] = 50.8;
    const placements: Record<string, string> = { R1: "A", R2: "A", R3: "B", R4: "C", R5: "D", X1: "GONE" };
    for (let i = 1; i <= 6; i++) placements[`U${i}`] = `T${i}`;
    expect(partHeightIssues(board(parts, placements))).toEqual([
      {
        level: "warning",
        code: "PART_HEIGHT_MISSING",
        message: "2 parts (3 placements) without a height, assumed 1.5 mm: A, B",
      },
      {
        level: "warning",
        code: "PART_HEIGHT_OVER_25MM",
        message:
          "7 parts (7 placements) taller than 25 mm: D (25 mm), T1 (50.8 mm), T2 (50.8 mm), T3 (50.8 mm), T4 (50.8 mm), ...",
      },
    ]);
    expect(partHeightIssues(board({ A: 2 }, { R1: "A" }))).toEqual([]);
  });

  it.skipIf(fixtureMissing(IDF))("tells beaglebone's missing and 50.8 mm heights", () => {
    const read = (name: string) => readFileSync(IDF + name, "utf8");
    const { project } = buildIdfProject(read("beaglebone.emn"), read("beaglebone.emp"), "beaglebone.emn");
    const [missing, tall] = partHeightIssues(project);
    expect(missing.message).toMatch(/^1 part \(14 placements\) without a height, assumed 1\.5 mm: TESTPT1/);
    expect(tall.message).toMatch(/^74 parts \(399 placements\) taller than 25 mm: .*\(50\.8 mm\)/);
  });
});
