// The cleaned IDF package: a minimal IDF 3.0 board and library file pair in
// one stored ZIP archive, holding only what a thermal simulator reads.

import { zipSync } from "fflate";
import type { GeoPoint, PcbProject } from "@/features/board/model";
import {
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
  return `${loopIndex} ${formatIdfNumber(p.x)} ${formatIdfNumber(p.y)} ${formatIdfNumber(p.angle ?? 0)}`;
}

function boardLines(project: PcbProject, boardName: string, date: string, includeHoles: boolean): string[] {
  const board = project.board;
  const lines = [
    ".HEADER",
    `BOARD_FILE 3.0 "Corvadel" ${date} 1`,
    `"${boardName}" MM`,
    ".END_HEADER",
    ".BOARD_OUTLINE UNOWNED",
    formatIdfNumber(isFiniteNumber(board.thicknessMm) ? board.thicknessMm : 0),
  ];
  (board.outlineLoops ?? []).forEach((loop, index) => {
    for (const p of loop) {
      if (isFiniteNumber(p.x) && isFiniteNumber(p.y)) lines.push(pointLine(index, p));
    }
  });
  lines.push(".END_BOARD_OUTLINE");

  if (includeHoles) {
    const raw = (project.metadata.idfRawDrilledHoles ?? []).map((l) => String(l).trim()).filter((l) => l !== "");
    const holes = board.holes ?? [];
    if (raw.length > 0 || holes.length > 0) {
      lines.push(".DRILLED_HOLES");
      if (raw.length > 0) lines.push(...raw);
      else {
        for (const h of holes) {
          lines.push(`${formatIdfNumber(h.dia)} ${formatIdfNumber(h.x)} ${formatIdfNumber(h.y)} NPTH BOARD MTG UNOWNED`);
        }
      }
      lines.push(".END_DRILLED_HOLES");
    }
  }

  lines.push(".PLACEMENT");
  for (const { instance, part } of activeComponents(project)) {
    const pkg = idfText(part?.packageType, "UNKNOWN_PKG");
    const pn = idfText(part?.partNumber, "UNKNOWN_PART");
    const ref = idfText(instance.refDes, "UNKNOWN_REF");
    lines.push(`"${pkg}" "${pn}" "${ref}"`);
    const side = isBottom(instance) ? "BOTTOM" : "TOP";
    lines.push(
      `${formatIdfNumber(instance.x)} ${formatIdfNumber(instance.y)} 0.000000 ${formatIdfNumber(instance.rotation)} ${side} PLACED`,
    );
  }
  lines.push(".END_PLACEMENT");
  return lines;
}

function libraryLines(project: PcbProject, date: string): string[] {
  const lines = [".HEADER", `LIBRARY_FILE 3.0 "Corvadel" ${date} 1`, ".END_HEADER"];
  const seen = new Set<string>();
  for (const { instance, part } of activeComponents(project)) {
    const key = `${part?.packageType ?? ""}|||${part?.partNumber ?? ""}`;
    if (seen.has(key)) continue;
    seen.add(key);
    const loops = part?.geometry ?? [];
    if (part === undefined || loops.length === 0) continue;

    const height = isFiniteNumber(part.heightMm) ? Math.max(part.heightMm, 0.001) : 0.001;
    lines.push(".ELECTRICAL");
    lines.push(
      `"${idfText(part.packageType, "UNKNOWN_PKG")}" "${idfText(part.partNumber, "UNKNOWN_PART")}" MM ${formatIdfNumber(height)}`,
    );
    loops.forEach((loop, index) => {
      for (const p of loop) lines.push(pointLine(index, p));
    });
    const props: [string, unknown][] = [
      ["THETA_JB", part.rjbKPerW],
      ["THETA_JC", part.rjcKPerW],
      ["POWER_OPR", isFiniteNumber(instance.powerDissipationW) ? instance.powerDissipationW * 1000 : undefined],
      ["TJ_MAX", part.tjLimitC],
      ["TC_MAX", part.tcLimitC],
    ];
    for (const [name, value] of props) {
      if (isFiniteNumber(value)) lines.push(`PROP ${name} ${formatIdfNumber(value)}`);
    }
    lines.push(".END_ELECTRICAL");
  }
  return lines;
}

const joinLines = (lines: string[]) => lines.join("\n") + "\n";

/** The two texts of the package, without the archive. */
export function buildCleanedIdfTexts(
  project: PcbProject,
  sourceFileName: string | null | undefined,
  includeHoles: boolean,
  date: Date = new Date(),
): CleanedIdfTexts {
  const stamp = formatIdfDate(date);
  return {
    stem: idfStem(sourceFileName),
    emn: joinLines(boardLines(project, idfBoardName(sourceFileName), stamp, includeHoles)),
    emp: joinLines(libraryLines(project, stamp)),
    exportedComponentCount: activeComponents(project).length,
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
