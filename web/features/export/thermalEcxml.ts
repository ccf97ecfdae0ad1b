// The thermal via model (one block through the board under each footprint)
// and the thermal pad model (one thin block on each component's outer face).

import type { PcbProject } from "@/features/board/model";
import {
  BlockList,
  blockKind,
  BoxCache,
  ecxmlDocumentBytes,
  ecxmlText,
  LengthText,
  hasArea,
  lowerLeft,
  materialsSection,
  type MaterialEntry,
} from "./ecxml";
import { blockHeight } from "./cleanedEcxml";
import { activeComponents, filterBySide, isBottom, type SideFilter } from "./text";

export const THERMAL_VIA_ERROR = "Unable to generate ECXML from current project data.";

// The via writer's failures start with the plain text and say what is missing.
const viaFailure = (missing: string) => new Error(`${THERMAL_VIA_ERROR.slice(0, -1)}: ${missing}.`);

const sidePhrase = (side: unknown): string =>
  side === "top" ? " on the top side" : side === "bottom" ? " on the bottom side" : "";
export const THERMAL_PAD_ERROR = "Unable to generate thermal pad ECXML from current project data.";

export const THERMAL_VIA: MaterialEntry = {
  name: "Thermal_via",
  density: "8900.00000000",
  specificHeat: "385.00000000",
  emissivity: "0.35000000",
  conductivity: { isotropic: "38.00000000" },
};

export const TIM_3: MaterialEntry = {
  name: "TIM-3",
  density: "2200.00000000",
  specificHeat: "1000.00000000",
  emissivity: "0.90000000",
  conductivity: { isotropic: "3.00000000" },
};

const VIA_BLOCK = blockKind("TVIA_", THERMAL_VIA.name);
const PAD_BLOCK = blockKind("TPAD_", TIM_3.name);

export interface ThermalViaOptions {
  sideFilter?: SideFilter | string;
  includeMaterial?: boolean;
  thicknessMm?: number;
}

export interface ThermalPadOptions {
  sideFilter?: SideFilter | string;
  includeMaterial?: boolean;
  padThicknessMm?: number;
  pcbThicknessMm?: number;
}

const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// Every block names its material (the schema requires it); include-material
// decides only whether the file defines it.
export function buildThermalViaEcxml(project: PcbProject, options: ThermalViaOptions = {}): string {
  return ecxmlText(buildThermalViaEcxmlBytes(project, options));
}

/** The thermal via model's file, as UTF-8 bytes. */
export function buildThermalViaEcxmlBytes(
  project: PcbProject,
  options: ThermalViaOptions = {},
): Uint8Array<ArrayBuffer> {
  const t = isFiniteNumber(options.thicknessMm) ? options.thicknessMm : project.board.thicknessMm;
  if (!(isFiniteNumber(t) && t > 0)) throw viaFailure("the PCB thickness is not a positive number of millimetres");
  const includeMaterial = options.includeMaterial ?? true;
  const side = options.sideFilter ?? "both";
  const components = filterBySide(activeComponents(project), side);
  if (components.length === 0) throw viaFailure(`no component${sidePhrase(side)} is active`);
  const blocks = new BlockList(components.length);
  let written = 0;
  const boxes = new BoxCache();
  const lengths = new LengthText();
  for (const { instance, part } of components) {
    const loops = part?.geometry;
    if (loops === undefined || loops.length === 0) continue;
    const box = boxes.footprint(loops, instance);
    if (!hasArea(box)) continue;
    const { x, y } = lowerLeft(box);
    blocks.add(VIA_BLOCK, instance.refDes, x, y, 0, box.width, box.height, t, "0.000", lengths);
    written++;
  }
  if (written === 0) {
    const count = components.length;
    throw viaFailure(
      `none of the ${count} active component${count === 1 ? "" : "s"}${sidePhrase(side)} has a footprint outline ` +
        "(outlines come from the board's library file)",
    );
  }
  return ecxmlDocumentBytes(
    "Thermal Via Model",
    includeMaterial ? materialsSection([THERMAL_VIA]) : [],
    [],
    "Thermal_Vias",
    blocks,
  );
}

export function buildThermalPadEcxml(project: PcbProject, options: ThermalPadOptions = {}): string {
  return ecxmlText(buildThermalPadEcxmlBytes(project, options));
}

/** The thermal pad model's file, as UTF-8 bytes. */
export function buildThermalPadEcxmlBytes(
  project: PcbProject,
  options: ThermalPadOptions = {},
): Uint8Array<ArrayBuffer> {
  const side = options.sideFilter ?? "both";
  const p = options.padThicknessMm;
  const t = options.pcbThicknessMm;
  const tValid = isFiniteNumber(t) && t > 0;
  if (!(isFiniteNumber(p) && p > 0) || (side !== "bottom" && !tValid)) throw new Error(THERMAL_PAD_ERROR);
  const includeMaterial = options.includeMaterial ?? true;
  const top = tValid ? t : 0;
  const components = filterBySide(activeComponents(project), side);
  const blocks = new BlockList(components.length);
  const boxes = new BoxCache();
  const lengths = new LengthText();
  for (const { instance, part } of components) {
    const box = boxes.component(instance, part?.geometry);
    if (box === null) continue;
    const h = blockHeight(part?.heightMm);
    const z = isBottom(instance) ? -h - p : top + h;
    const { x, y } = lowerLeft(box);
    blocks.add(PAD_BLOCK, instance.refDes, x, y, z, box.width, box.height, p, "0.000", lengths);
  }
  return ecxmlDocumentBytes(
    "Thermal Pad Model",
    includeMaterial ? materialsSection([TIM_3]) : [],
    [],
    "Thermal_Pads",
    blocks,
  );
}
