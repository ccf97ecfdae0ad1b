// The cleaned PCB model: the board as one cuboid over its outline, every
// active component as a cuboid over its footprint, and a solution domain
// around everything with a 1 mm margin.

import { partHeightMm } from "@/features/board/heights";
import { getEntry, type PcbInstance, type PcbProject } from "@/features/board/model";
import { computeOutlineBounds, hasBounds } from "@/features/board/geometry";
import {
  BoxCache,
  BlockList,
  blockKind,
  ecxmlDocumentBytes,
  ecxmlText,
  LengthText,
  lowerLeft,
  m,
  materialsSection,
  xyzLines,
  type MaterialEntry,
} from "./ecxml";
import { formatEcxmlNumber, isBottom } from "./text";

export const CLEANED_ECXML_ERROR = "Unable to generate cleaned ECXML from current project data.";

export const PCB_DEFAULT: MaterialEntry = {
  name: "PCB_Default",
  density: "1850.00000000",
  specificHeat: "900.00000000",
  emissivity: "0.90000000",
  conductivity: { orthotropic: ["0.80000000", "0.80000000", "0.30000000"] },
};

export const COMPONENT_DEFAULT: MaterialEntry = {
  name: "Component_Default",
  density: "2330.00000000",
  specificHeat: "700.00000000",
  emissivity: "0.80000000",
  conductivity: { isotropic: "6.00000000" },
};

const COMPONENT_BLOCK = blockKind("CMP_", COMPONENT_DEFAULT.name);

/** Part height for a block: the assumed 1.5 mm when it has none, never below 0.001 mm. */
export function blockHeight(heightMm: unknown): number {
  return Math.max(partHeightMm(heightMm), 0.001);
}

/**
 * The active components as activeComponents lists them, without their
 * parts. A for-in walk: Object.keys of tens of thousands of keys costs
 * several times more.
 */
function activeInstances(instances: Record<string, PcbInstance>): PcbInstance[] {
  const out: PcbInstance[] = [];
  for (const key in instances) {
    const instance = instances[key];
    if (instance.active !== false) out.push(instance);
  }
  return out;
}

interface Domain {
  minX: number;
  maxX: number;
  minY: number;
  maxY: number;
  minZ: number;
  maxZ: number;
}

/**
 * One block per component, each widening the domain. A call per component
 * rather than one loop: the engine optimises a function by its calls, so a
 * loop run once per export would stay half optimised for many exports.
 */
function writeComponentBlock(
  instance: PcbInstance,
  parts: PcbProject["parts"],
  t: number,
  blocks: BlockList,
  domain: Domain,
  boxes: BoxCache,
  lengths: LengthText,
): void {
  const part = getEntry(parts, instance.partId);
  const box = boxes.component(instance, part?.geometry);
  if (box === null) return;
  const h = blockHeight(part?.heightMm);
  const { x: x0, y: y0 } = lowerLeft(box);
  const z0 = isBottom(instance) ? -h : t;
  const given = instance.powerDissipationW;
  const watts = typeof given === "number" && Number.isFinite(given) ? Math.max(given, 0) : 0;
  domain.minX = Math.min(domain.minX, x0);
  domain.maxX = Math.max(domain.maxX, x0 + box.width);
  domain.minY = Math.min(domain.minY, y0);
  domain.maxY = Math.max(domain.maxY, y0 + box.height);
  domain.minZ = Math.min(domain.minZ, z0);
  domain.maxZ = Math.max(domain.maxZ, z0 + h);
  const power = formatEcxmlNumber(watts);
  blocks.add(COMPONENT_BLOCK, instance.refDes, x0, y0, z0, box.width, box.height, h, power, lengths);
}

/** The cleaned model as text. */
export function buildCleanedEcxml(project: PcbProject, sourceFileName?: string | null): string {
  return ecxmlText(buildCleanedEcxmlBytes(project, sourceFileName));
}

/** The cleaned model's file, as UTF-8 bytes. */
export function buildCleanedEcxmlBytes(project: PcbProject, _sourceFileName?: string | null): Uint8Array<ArrayBuffer> {
  const t = project.board.thicknessMm;
  // Circle rims and arc extremes count: a round board is as wide as its circle.
  const finiteLoops = (project.board.outlineLoops ?? []).map((loop) =>
    loop.filter((p) => Number.isFinite(p.x) && Number.isFinite(p.y)),
  );
  const outline = computeOutlineBounds(finiteLoops);
  if (!(typeof t === "number" && Number.isFinite(t) && t > 0) || !hasBounds(outline))
    throw new Error(CLEANED_ECXML_ERROR);
  const width = outline.maxX - outline.minX;
  const height = outline.maxY - outline.minY;
  if (!(width > 0 && height > 0)) throw new Error(CLEANED_ECXML_ERROR);

  const domain = { minX: outline.minX, maxX: outline.maxX, minY: outline.minY, maxY: outline.maxY, minZ: 0, maxZ: t };
  const active = activeInstances(project.instances);
  const blocks = new BlockList(active.length);
  const boxes = new BoxCache();
  const lengths = new LengthText();
  for (const instance of active) writeComponentBlock(instance, project.parts, t, blocks, domain, boxes, lengths);

  const size = (lo: number, hi: number) => m(Math.max(hi - lo + 2, 0.001));
  const sections = [
    "  <solutionDomain>",
    "    <location>",
    ...xyzLines(6, m(domain.minX - 1), m(domain.minY - 1), m(domain.minZ - 1)),
    "    </location>",
    "    <size>",
    ...xyzLines(6, size(domain.minX, domain.maxX), size(domain.minY, domain.maxY), size(domain.minZ, domain.maxZ)),
    "    </size>",
    "  </solutionDomain>",
    "",
    ...materialsSection([PCB_DEFAULT, COMPONENT_DEFAULT]),
  ];
  const geometry = [
    "    <printedCircuitBoard>",
    "      <name>PCB</name>",
    "      <active>true</active>",
    "      <location>",
    ...xyzLines(8, m(outline.minX), m(outline.minY), "0.000000000000"),
    "      </location>",
    "      <size>",
    ...xyzLines(8, m(width), m(height), m(t)),
    "      </size>",
    "      <plane>+xy</plane>",
    "      <material>PCB_Default</material>",
    "    </printedCircuitBoard>",
  ];
  return ecxmlDocumentBytes("Corvadel Cleaned PCB Model", sections, geometry, "Components", blocks);
}
