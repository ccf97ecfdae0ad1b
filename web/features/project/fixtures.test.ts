// Real IDF exports from the shared fixture folder beside the repository (never
// copied into it; CORVADEL_FIXTURES may name another): each board saved,
// opened and saved again stays the same project. Skipped when absent.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { createEmptyProject, defaultPartThermal, idfPartId, putEntry, type PcbProject } from "@/features/board/model";
import { parseEmn } from "@/features/idf/emn";
import { parseEmpDetailed, parseEmpPartGeometry } from "@/features/idf/emp";
import { fakeHost } from "./fakeCommands";
import { openCvprojProject, saveCvprojProject } from "./files";
import { fixture, missing } from "@/frame/testFixtures";

const IDF = `${fixture("idf")}/`;
const read = (name: string) => readFileSync(IDF + name, "utf8");

/** The board as an import leaves it: placements in file order, parts with outlines and heights. */
function boardOf(emnName: string, empName: string): PcbProject {
  const board = parseEmn(read(emnName));
  const library = parseEmpDetailed(read(empName));
  const project = createEmptyProject();
  for (const def of library.components) {
    const id = idfPartId(def.partNumber ?? "", def.packageType ?? "");
    putEntry(project.parts, id, {
      partNumber: def.partNumber ?? "",
      packageType: def.packageType ?? "",
      heightMm: def.heightMm,
      geometry: parseEmpPartGeometry(def.geometryLines),
      materialName: "Typical Plastic Package",
      thermal: defaultPartThermal(),
      match: { status: "unmatched", confidence: 0, source: "none" },
    });
  }
  for (const c of board.components) {
    putEntry(project.instances, c.refDes, {
      refDes: c.refDes,
      partId: idfPartId(c.partNumber, c.packageType),
      x: c.x,
      y: c.y,
      // A rotation written as -0 must read back as 0.
      rotation: c.rotation === 0 ? -0 : c.rotation,
      side: c.side,
      active: true,
      visible: true,
    });
  }
  project.board = {
    outlineLoops: board.outlineLoops,
    holes: board.holes.map((h) => ({ x: h.x, y: h.y, dia: h.dia })),
    thicknessMm: board.stats.thickness,
    stats: board.stats,
  };
  project.metadata = { sourceFormat: "idf", sourceFileName: emnName, idfRawDrilledHoles: board.sections.drilledHoles };
  return project;
}

const PAIRS = [
  ["beaglebone.emn", "beaglebone.emp"],
  ["esp.emn", "esp.emp"],
  ["board.emn", "library.emp"],
];

describe.skipIf(missing(IDF))("real boards through a save, an open and a second save", () => {
  it.each(PAIRS)("%s with %s", async (emn, emp) => {
    const model = boardOf(emn, emp);
    const host = fakeHost();
    const first = await saveCvprojProject(
      { snapshotInput: { project: model }, forcePickPath: false, activeProjectPath: null },
      host,
    );
    const path = first!.targetPath;
    const firstText = host.files.get(path)!;
    const opened = await openCvprojProject(path, host);
    expect(opened.snapshot.project).toEqual(JSON.parse(JSON.stringify(model)));
    expect(Object.keys(opened.snapshot.project.instances)).toEqual(Object.keys(model.instances));
    expect(opened.contentHash).toBe(first!.contentHash);
    await saveCvprojProject(
      { snapshotInput: { project: opened.snapshot.project }, forcePickPath: false, activeProjectPath: path },
      host,
    );
    const strip = (text: string) => ({ ...JSON.parse(text), savedAt: undefined });
    expect(strip(host.files.get(path)!)).toEqual(strip(firstText));
  });
});
