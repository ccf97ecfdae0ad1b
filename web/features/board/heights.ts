// Body heights of parts: the one height assumed for a part without one, used
// by the 3D view, its STL/OBJ export, the STEP payload and both ECXML writers,
// and the warnings that tell the user about missing and implausible heights.

import type { DiagnosticIssueCore } from "./diagnostics";
import type { PcbProject } from "./model";

/** The body height of a part that has none, mm (the STEP exporter on the host assumes the same). */
export const ASSUMED_PART_HEIGHT_MM = 1.5;
/** Heights above this are told: few board parts stand taller, and a wrong unit lands here. */
export const TALL_PART_HEIGHT_MM = 25;
/** How many part numbers a height warning names. */
const NAMED_PARTS = 5;

/** A height the model can use: a finite number above 0. */
export function hasPartHeight(heightMm: unknown): heightMm is number {
  return typeof heightMm === "number" && Number.isFinite(heightMm) && heightMm > 0;
}

/** The part's height, or the assumed one when it has none. */
export function partHeightMm(heightMm: unknown): number {
  return hasPartHeight(heightMm) ? heightMm : ASSUMED_PART_HEIGHT_MM;
}

const plural = (n: number, word: string) => `${n.toLocaleString("en-US")} ${word}${n === 1 ? "" : "s"}`;
const mm = (value: number) => `${Number(value.toFixed(3))} mm`;

function namesOf(names: readonly string[]): string {
  const shown = names.slice(0, NAMED_PARTS).join(", ");
  return names.length > NAMED_PARTS ? `${shown}, ...` : shown;
}

/**
 * Warnings about the heights of the placed parts: those without a height
 * (shown and exported at the assumed height) and those taller than 25 mm,
 * each with the counts of parts and placements and the first part numbers.
 */
export function partHeightIssues(project: PcbProject): DiagnosticIssueCore[] {
  const placements = new Map<string, number>();
  for (const key in project.instances) {
    const partId = project.instances[key].partId;
    placements.set(partId, (placements.get(partId) ?? 0) + 1);
  }
  const missing: string[] = [];
  const tall: string[] = [];
  let missingPlaced = 0;
  let tallPlaced = 0;
  for (const [partId, count] of placements) {
    if (!Object.prototype.hasOwnProperty.call(project.parts, partId)) continue;
    const part = project.parts[partId];
    const name = part.partNumber || partId;
    if (!hasPartHeight(part.heightMm)) {
      missing.push(name);
      missingPlaced += count;
    } else if (part.heightMm > TALL_PART_HEIGHT_MM) {
      tall.push(`${name} (${mm(part.heightMm)})`);
      tallPlaced += count;
    }
  }
  const issues: DiagnosticIssueCore[] = [];
  if (missing.length > 0) {
    issues.push({
      level: "warning",
      code: "PART_HEIGHT_MISSING",
      message:
        `${plural(missing.length, "part")} (${plural(missingPlaced, "placement")}) without a height, ` +
        `assumed ${mm(ASSUMED_PART_HEIGHT_MM)}: ${namesOf(missing)}`,
    });
  }
  if (tall.length > 0) {
    issues.push({
      level: "warning",
      code: "PART_HEIGHT_OVER_25MM",
      message:
        `${plural(tall.length, "part")} (${plural(tallPlaced, "placement")}) taller than ` +
        `${mm(TALL_PART_HEIGHT_MM)}: ${namesOf(tall)}`,
    });
  }
  return issues;
}
