// Shared by the export tests: small boards and the schema check of ECXML text.
// Node only; nothing in the pages imports it.

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createEmptyProject, defaultPartThermal } from "@/features/board/model";
import { FIXTURES, missing } from "@/frame/testFixtures";
import type { BoardOutlinePoint, GeoPoint, PcbInstance, PcbPart, PcbProject } from "@/features/board/model";

export { FIXTURES };
export const SCHEMA = join(FIXTURES, "ecxml", "ECXML.xsd");

/**
 * Validates every text against the ECXML schema with xmllint; throws with
 * xmllint's report when one fails. Without the schema nothing is checked, unless
 * CORVADEL_REQUIRE_FIXTURES=1 makes that a failure.
 */
export function expectValidEcxml(...texts: string[]): void {
  if (missing(SCHEMA)) return;
  const dir = mkdtempSync(join(tmpdir(), "corvadel-ecxml-"));
  try {
    const files = texts.map((text, i) => {
      const file = join(dir, `model${i}.ecxml`);
      writeFileSync(file, text);
      return file;
    });
    try {
      execFileSync("xmllint", ["--noout", "--schema", SCHEMA, ...files], { stdio: "pipe" });
    } catch (error) {
      const e = error as { stderr?: Buffer; message: string };
      throw new Error(`ECXML does not validate:\n${e.stderr?.toString() ?? e.message}`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

export const rect = (x0: number, y0: number, x1: number, y1: number): GeoPoint[] => [
  { x: x0, y: y0 },
  { x: x1, y: y0 },
  { x: x1, y: y1 },
  { x: x0, y: y1 },
  { x: x0, y: y0 },
];

export const outlineRect = (x0: number, y0: number, x1: number, y1: number, id = 0): BoardOutlinePoint[] =>
  rect(x0, y0, x1, y1).map((p) => ({ ...p, id }));

export interface SmallComponent {
  refDes: string;
  x?: number;
  y?: number;
  rotation?: number;
  side?: "TOP" | "BOTTOM";
  active?: boolean;
  power?: number;
  /** Part id; the designator's own part when absent. */
  partId?: string;
  part?: Partial<PcbPart> | null;
}

/** A board model from a few lines: outline loops, thickness and components. */
export function smallBoard(options: {
  outline?: BoardOutlinePoint[][];
  thicknessMm?: number;
  components?: SmallComponent[];
  holes?: PcbProject["board"]["holes"];
  rawHoles?: string[];
  rawHoleScale?: number;
}): PcbProject {
  const project = createEmptyProject();
  project.board.outlineLoops = options.outline ?? [outlineRect(0, 0, 100, 80)];
  project.board.thicknessMm = options.thicknessMm ?? 1.6;
  project.board.holes = options.holes ?? [];
  if (options.rawHoles !== undefined) project.metadata.idfRawDrilledHoles = options.rawHoles;
  if (options.rawHoleScale !== undefined) project.metadata.idfDrilledHoleScale = options.rawHoleScale;
  for (const c of options.components ?? []) {
    const partId = c.partId ?? `P_${c.refDes}`;
    if (c.part !== null && project.parts[partId] === undefined) {
      project.parts[partId] = {
        partNumber: partId,
        packageType: `PKG_${partId}`,
        materialName: "Typical Plastic Package",
        thermal: defaultPartThermal(),
        ...(c.part ?? {}),
      };
    }
    const instance: PcbInstance = {
      refDes: c.refDes,
      partId,
      x: c.x ?? 0,
      y: c.y ?? 0,
      rotation: c.rotation ?? 0,
      side: c.side ?? "TOP",
      active: c.active ?? true,
      visible: true,
      ...(c.power !== undefined ? { powerDissipationW: c.power } : {}),
    };
    project.instances[c.refDes] = instance;
  }
  return project;
}

/** The numbers of an element path such as "solutionDomain/size" (x, y, z in metres). */
export function xyzOf(xml: string, element: string): number[] {
  const block = new RegExp(`<${element}>\\s*<x>([^<]*)</x>\\s*<y>([^<]*)</y>\\s*<z>([^<]*)</z>`).exec(xml);
  if (block === null) throw new Error(`no ${element} in the document`);
  return [Number(block[1]), Number(block[2]), Number(block[3])];
}

export interface ParsedBlock {
  name: string;
  location: number[];
  size: number[];
  material: string | null;
  power: string;
}

export function blocksOf(xml: string): ParsedBlock[] {
  const out: ParsedBlock[] = [];
  for (const match of xml.matchAll(/<solid3dBlock>([\s\S]*?)<\/solid3dBlock>/g)) {
    const body = match[1];
    out.push({
      name: /<name>([^<]*)<\/name>/.exec(body)![1],
      location: xyzOf(body, "location"),
      size: xyzOf(body, "size"),
      material: /<material>([^<]*)<\/material>/.exec(body)?.[1] ?? null,
      power: /<powerDissipation>([^<]*)<\/powerDissipation>/.exec(body)![1],
    });
  }
  return out;
}
