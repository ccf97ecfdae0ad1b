// The cleaned IDF package: a minimal IDF 3.0 board and library file pair in
// one stored ZIP archive, holding only what a thermal simulator reads.

import { zipSync } from "fflate";
import type { GeoPoint, PcbProject } from "@/features/board/model";
import { scaleDrilledHoleLine } from "@/features/idf/buildProject";
import {
  type ActiveComponent,
  activeComponents,
  formatIdfDate,
  formatIdfNumber,
  idfBoardName,
  idfStem,
  idfText,
  isBottom,
} from "./text";

export interface CleanedIdfPackage {
  blob: Blob;
  filename: string;
  exportedComponentCount: number;
}

export interface CleanedIdfTexts {
  stem: string;
  emn: string;
  emp: string;
  exportedComponentCount: number;
}

const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

// Every point is labelled with its loop's index: an ODB++ outline numbers its
// points one by one, and those numbers would read back as one loop per point.
function pointLine(loopIndex: number, p: GeoPoint): string {
  return `${loopIndex} ${formatIdfNumber(p.x)} ${formatIdfNumber(p.y)} ${formatIdfNumber(p.angle ?? 0)}\n`;
}

// Files are grown by appending, every line ending in a line feed: far cheaper
// than joining lists of lines on a large board.
const lines = (list: string[]) => list.join("\n") + "\n";

/** The part number each active component's placement names, in component order. */
type PlacedNames = string[];

interface LibraryBlock {
  component: ActiveComponent;
  partNumber: string;
}

const powerKey = (power: unknown): string => (isFiniteNumber(power) ? formatIdfNumber(power * 1000) : "");

/**
 * One library block per distinct part and power: a block carries one
 * POWER_OPR, so components of one part with different powers get one block
 * each. The first power keeps the part number, the next ones take
 * "<part number>_P2", "_P3", ... in order of first appearance, passing over
 * names another part of the same package already uses.
 */
function libraryBlocks(active: ActiveComponent[]): { blocks: LibraryBlock[]; placed: PlacedNames } {
  const blocks: LibraryBlock[] = [];
  const placed: PlacedNames = [];
  const taken = new Set<string>();
  for (const { part } of active) {
    taken.add(`${idfText(part?.packageType, "UNKNOWN_PKG")}|||${idfText(part?.partNumber, "UNKNOWN_PART")}`);
  }
  // Per part (package type and part number as held): written name by power key.
  const byPart = new Map<string, Map<string, string>>();
  for (const component of active) {
    const { instance, part } = component;
    const pn = idfText(part?.partNumber, "UNKNOWN_PART");
    if (part === undefined || (part.geometry ?? []).length === 0) {
      placed.push(pn);
      continue;
    }
    const key = `${part.packageType ?? ""}|||${part.partNumber ?? ""}`;
    let names = byPart.get(key);
    if (names === undefined) {
      names = new Map();
      byPart.set(key, names);
    }
    // A mechanical block carries no properties, so one block holds every power.
    const power = part.idfKind === "mechanical" ? "" : powerKey(instance.powerDissipationW);
    let name = names.get(power);
    if (name === undefined) {
      if (names.size === 0) name = pn;
      else {
        const pkg = idfText(part.packageType, "UNKNOWN_PKG");
        let n = names.size + 1;
        while (taken.has(`${pkg}|||${pn}_P${n}`)) n++;
        name = `${pn}_P${n}`;
        taken.add(`${pkg}|||${name}`);
      }
      names.set(power, name);
      blocks.push({ component, partNumber: name });
    }
    placed.push(name);
  }
  return { blocks, placed };
}

function boardText(
  project: PcbProject,
  active: ActiveComponent[],
  placed: PlacedNames,
  boardName: string,
  date: string,
  includeHoles: boolean,
): string {
  const board = project.board;
  let out = lines([
    ".HEADER",
    `BOARD_FILE 3.0 "Corvadel" ${date} 1`,
    `"${boardName}" MM`,
    ".END_HEADER",
    ".BOARD_OUTLINE UNOWNED",
    formatIdfNumber(isFiniteNumber(board.thicknessMm) ? board.thicknessMm : 0),
  ]);
  (board.outlineLoops ?? []).forEach((loop, index) => {
    for (const p of loop) {
      if (isFiniteNumber(p.x) && isFiniteNumber(p.y)) out += pointLine(index, p);
    }
  });
  out += ".END_BOARD_OUTLINE\n";

  if (includeHoles) {
    const scale = project.metadata.idfDrilledHoleScale ?? 1;
    const raw = (project.metadata.idfRawDrilledHoles ?? [])
      .map((l) => scaleDrilledHoleLine(String(l), scale).trim())
      .filter((l) => l !== "");
    const holes = board.holes ?? [];
    if (raw.length > 0 || holes.length > 0) {
      out += ".DRILLED_HOLES\n";
      if (raw.length > 0) out += lines(raw);
      else {
        for (const h of holes) {
          out += `${formatIdfNumber(h.dia)} ${formatIdfNumber(h.x)} ${formatIdfNumber(h.y)} NPTH BOARD MTG UNOWNED\n`;
        }
      }
      out += ".END_DRILLED_HOLES\n";
    }
  }

  out += ".PLACEMENT\n";
  active.forEach(({ instance, part }, index) => {
    const pkg = idfText(part?.packageType, "UNKNOWN_PKG");
    const ref = idfText(instance.refDes, "UNKNOWN_REF");
    const side = isBottom(instance) ? "BOTTOM" : "TOP";
    out +=
      `"${pkg}" "${placed[index]}" "${ref}"\n` +
      `${formatIdfNumber(instance.x)} ${formatIdfNumber(instance.y)} 0.000000 ${formatIdfNumber(instance.rotation)} ${side} PLACED\n`;
  });
  out += ".END_PLACEMENT\n";
  return out;
}

function libraryText(blocks: LibraryBlock[], date: string): string {
  let out = lines([".HEADER", `LIBRARY_FILE 3.0 "Corvadel" ${date} 1`, ".END_HEADER"]);
  for (const { component, partNumber } of blocks) {
    const { instance } = component;
    const part = component.part!;
    const loops = part.geometry ?? [];
    const mechanical = part.idfKind === "mechanical";
    const height = isFiniteNumber(part.heightMm) ? Math.max(part.heightMm, 0.001) : 0.001;
    out += mechanical ? ".MECHANICAL\n" : ".ELECTRICAL\n";
    out += `"${idfText(part.packageType, "UNKNOWN_PKG")}" "${partNumber}" MM ${formatIdfNumber(height)}\n`;
    loops.forEach((loop, index) => {
      for (const p of loop) out += pointLine(index, p);
    });
    if (mechanical) {
      out += ".END_MECHANICAL\n";
      continue;
    }
    const props: [string, unknown][] = [
      ["THETA_JB", part.rjbKPerW],
      ["THETA_JC", part.rjcKPerW],
      ["POWER_OPR", isFiniteNumber(instance.powerDissipationW) ? instance.powerDissipationW * 1000 : undefined],
      ["TJ_MAX", part.tjLimitC],
      ["TC_MAX", part.tcLimitC],
    ];
    for (const [name, value] of props) {
      if (isFiniteNumber(value)) out += `PROP ${name} ${formatIdfNumber(value)}\n`;
    }
    out += ".END_ELECTRICAL\n";
  }
  return out;
}

/** The two texts of the package, without the archive. */
export function buildCleanedIdfTexts(
  project: PcbProject,
  sourceFileName: string | null | undefined,
  includeHoles: boolean,
  date: Date = new Date(),
): CleanedIdfTexts {
  const stamp = formatIdfDate(date);
  const active = activeComponents(project);
  const { blocks, placed } = libraryBlocks(active);
  return {
    stem: idfStem(sourceFileName),
    emn: boardText(project, active, placed, idfBoardName(sourceFileName), stamp, includeHoles),
    emp: libraryText(blocks, stamp),
    exportedComponentCount: active.length,
  };
}

export function buildCleanedIdfPackage(
  project: PcbProject,
  sourceFileName: string | null | undefined,
  includeHoles: boolean,
): CleanedIdfPackage {
  const texts = buildCleanedIdfTexts(project, sourceFileName, includeHoles);
  const encoder = new TextEncoder();
  // Stored, not deflated, members in this order.
  const archive = zipSync(
    {
      [`${texts.stem}_cleaned.emn`]: encoder.encode(texts.emn),
      [`${texts.stem}_cleaned.emp`]: encoder.encode(texts.emp),
    },
    { level: 0 },
  );
  return {
    blob: new Blob([archive], { type: "application/zip" }),
    filename: `${texts.stem}_cleaned_idf.zip`,
    exportedComponentCount: texts.exportedComponentCount,
  };
}
