// Small boards for the project tests.
import { createEmptyProject, defaultPartThermal, type PcbInstance, type PcbProject } from "@/features/board/model";

export function instance(refDes: string, extra: Partial<PcbInstance> = {}): PcbInstance {
  return { refDes, partId: "R::0603", x: 1, y: 2, rotation: 90, side: "TOP", active: true, visible: true, ...extra };
}

export function boardProject(
  instances: PcbInstance[] = [instance("R1")],
  metadata: PcbProject["metadata"] = {},
): PcbProject {
  const project = createEmptyProject();
  project.parts["R::0603"] = {
    partNumber: "R",
    packageType: "0603",
    materialName: "Typical Plastic Package",
    thermal: defaultPartThermal(),
    geometry: [
      [
        { x: 0, y: 0 },
        { x: 1.6, y: 0 },
        { x: 1.6, y: 0.8 },
      ],
    ],
  };
  for (const i of instances) project.instances[i.refDes] = i;
  project.board = {
    outlineLoops: [
      [
        { x: 0, y: 0, id: 0 },
        { x: 10, y: 0, id: 0 },
        { x: 10, y: 5, id: 0 },
      ],
    ],
    holes: [{ x: 1, y: 1, dia: 0.3 }],
    thicknessMm: 1.6,
    stats: { width: 10, height: 5, thickness: 1.6 },
  };
  project.metadata = { sourceFormat: "idf", sourceFileName: "board.emn", ...metadata };
  return project;
}

/** A large board for the benchmark: `count` components over a few parts. */
export function largeProject(count: number): PcbProject {
  const instances: PcbInstance[] = [];
  for (let i = 0; i < count; i++) {
    instances.push(
      instance(`U${i + 1}`, {
        x: (i % 200) * 2.54 + 0.127,
        y: Math.floor(i / 200) * 2.54 - 0.0635,
        rotation: (i * 90) % 360,
        side: i % 3 === 0 ? "BOTTOM" : "TOP",
        powerDissipationW: i % 7 === 0 ? 0.125 : undefined,
      }),
    );
  }
  return boardProject(instances);
}
