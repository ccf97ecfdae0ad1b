// The cleaned IDF package: a minimal IDF 3.0 board and library file pair in
// one stored ZIP archive, holding only what a thermal simulator reads.

import { zipSync } from "fflate";
import type { GeoPoint, PcbProject } from "@/features/board/model";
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

function boardText(
  project: PcbProject,
  active: ActiveComponent[],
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
    const raw = (project.metadata.idfRawDrilledHoles ?? []).map((l) => String(l).trim()).filter((l) => l !== "");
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
  for (const { instance, part } of active) {
    const pkg = idfText(part?.packageType, "UNKNOWN_PKG");
    const pn = idfText(part?.partNumber, "UNKNOWN_PART");
    const ref = idfText(instance.refDes, "UNKNOWN_REF");
    const side = isBottom(instance) ? "BOTTOM" : "TOP";
    out +=
      `"${pkg}" "${pn}" "${ref}"\n` +
      `${formatIdfNumber(instance.x)} ${formatIdfNumber(instance.y)} 0.000000 ${formatIdfNumber(instance.rotation)} ${side} PLACED\n`;
  }
  out += ".END_PLACEMENT\n";
  return out;
}

function libraryText(active: ActiveComponent[], date: string): string {
  let out = lines([".HEADER", `LIBRARY_FILE 3.0 "Corvadel" ${date} 1`, ".END_HEADER"]);
  const seen = new Set<string>();
  for (const { instance, part } of active) {
    const key = `${part?.packageType ?? ""}|||${part?.partNumber ?? ""}`;
    if (seen.has(key)) continue;
    seen.add(key);
    const loops = part?.geometry ?? [];
    if (part === undefined || loops.length === 0) continue;

    const height = isFiniteNumber(part.heightMm) ? Math.max(part.heightMm, 0.001) : 0.001;
    out += ".ELECTRICAL\n";
    out += `"${idfText(part.packageType, "UNKNOWN_PKG")}" "${idfText(part.partNumber, "UNKNOWN_PART")}" MM ${formatIdfNumber(height)}\n`;
    loops.forEach((loop, index) => {
      for (const p of loop) out += pointLine(index, p);
    });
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
  return {
    stem: idfStem(sourceFileName),
    emn: boardText(project, active, idfBoardName(sourceFileName), stamp, includeHoles),
    emp: libraryText(active, stamp),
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
