// Shared by the export tests: small boards and the schema check of ECXML text.
// Node only; nothing in the pages imports it.

import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createEmptyProject, defaultPartThermal, idfPartId, normalizeIdfName } from "@/features/board/model";
import { readIdfHeaderFacts } from "@/features/idf/diagnostics";
import { parseEmn } from "@/features/idf/emn";
import { parseEmp, parseEmpPartGeometry, readEmpDefinitionLine } from "@/features/idf/emp";
import type { BoardOutlinePoint, GeoPoint, PcbInstance, PcbPart, PcbProject } from "@/features/board/model";

// Beside the repository (tests run from its root), or where CORVADEL_FIXTURES points.
export const FIXTURES = process.env.CORVADEL_FIXTURES ?? join(process.cwd(), "..", "shared", "fixtures");
export const SCHEMA = join(FIXTURES, "ecxml", "ECXML.xsd");

/**
 * Validates every text against the ECXML schema with xmllint; throws with
 * xmllint's report when one fails. Without the schema folder nothing is checked.
 */
export function expectValidEcxml(...texts: string[]): void {
  if (!existsSync(SCHEMA)) return;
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
}): PcbProject {
  const project = createEmptyProject();
  project.board.outlineLoops = options.outline ?? [outlineRect(0, 0, 100, 80)];
  project.board.thicknessMm = options.thicknessMm ?? 1.6;
  project.board.holes = options.holes ?? [];
  if (options.rawHoles !== undefined) project.metadata.idfRawDrilledHoles = options.rawHoles;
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

// ---------------------------------------------------------------------------
// A board model from a real IDF pair, for the writers' tests: placements,
// outline, holes and footprints in millimetres, every component active.

const MM_PER_THOU = 0.0254;

/** The drilled-hole line with its diameter, x and y scaled (six decimals), the rest kept. */
function scaleHoleLine(line: string, k: number): string {
  const match = /^(\s*)(\S+)(\s+)(\S+)(\s+)(\S+)(.*)$/.exec(line);
  if (match === null || k === 1) return line;
  const n = (s: string) => (Number(s) * k).toFixed(6);
  return `${match[1]}${n(match[2])}${match[3]}${n(match[4])}${match[5]}${n(match[6])}${match[7]}`;
}

export function modelFromIdfPair(emnText: string, empText: string, fileName: string): PcbProject {
  const emn = parseEmn(emnText);
  const k = readIdfHeaderFacts(emn.sections.header).unit === "THOU" ? MM_PER_THOU : 1;
  const project = createEmptyProject();
  project.metadata = {
    sourceFormat: "idf",
    sourceFileName: fileName,
    idfRawDrilledHoles: emn.sections.drilledHoles.map((l) => scaleHoleLine(l, k)),
  };
  project.board.outlineLoops = emn.outlineLoops.map((loop) => loop.map((p) => ({ ...p, x: p.x * k, y: p.y * k })));
  project.board.thicknessMm = emn.stats.thickness * k;
  project.board.stats = { width: emn.stats.width * k, height: emn.stats.height * k, thickness: emn.stats.thickness * k };
  project.board.holes = emn.holes
    .filter((h) => h.associatedPart === undefined || h.associatedPart.trim().toUpperCase() === "BOARD")
    .map((h) => ({ x: h.x * k, y: h.y * k, dia: h.dia * k }));
  for (const c of emn.components) {
    if (c.refDes === "") continue;
    const partId = idfPartId(c.partNumber, c.packageType);
    if (project.parts[partId] === undefined) {
      project.parts[partId] = {
        partNumber: normalizeIdfName(c.partNumber),
        packageType: normalizeIdfName(c.packageType),
        materialName: "Typical Plastic Package",
        thermal: defaultPartThermal(),
      };
    }
    project.instances[c.refDes] = {
      refDes: c.refDes,
      partId,
      x: c.x * k,
      y: c.y * k,
      rotation: c.rotation,
      side: c.side,
      active: true,
      visible: true,
    };
  }
  for (const def of parseEmp(empText)) {
    const part = project.parts[idfPartId(def.partNumber ?? "", def.packageType ?? "")];
    if (part === undefined) continue;
    const g = readEmpDefinitionLine(def.defLine)?.unit === "THOU" ? MM_PER_THOU : 1;
    const loops = parseEmpPartGeometry(def.geometryLines).map((loop) =>
      loop.map((p) => ({
        ...p,
        x: p.x * g,
        y: p.y * g,
        ...(p.arcCenterX !== undefined ? { arcCenterX: p.arcCenterX * g } : {}),
        ...(p.arcCenterY !== undefined ? { arcCenterY: p.arcCenterY * g } : {}),
      })),
    );
    if (loops.length > 0) part.geometry = loops;
    if (def.heightMm !== undefined) part.heightMm = def.heightMm;
  }
  return project;
}
