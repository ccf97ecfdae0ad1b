// The cleaned IDF package: a minimal IDF 3.0 board and library file pair in
// one stored ZIP archive, holding only what a thermal simulator reads.

import { zipSync } from "fflate";
import { partHeightMm } from "@/features/board/heights";
import type { GeoPoint, PcbProject } from "@/features/board/model";
import { scaleDrilledHoleLine } from "@/features/idf/buildProject";
import { workTurns } from "@/frame/turns";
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

/** Work that stops every SLICE items, so that it can be run at once or between turns of the page. */
type Steps<T> = Generator<void, T, void>;
const SLICE = 256;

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

interface PartFacts {
  pn: string;
  pkg: string;
  names: Map<string, string> | null;
}

interface LibraryBlock {
  component: ActiveComponent;
  partNumber: string;
}

/**
 * A part's own empty part number is written empty, so it reads back empty;
 * only a placement without a part names none.
 */
const partNumberText = (part: ActiveComponent["part"]): string =>
  part === undefined ? "UNKNOWN_PART" : idfText(part.partNumber, "");

const powerKey = (power: unknown): string => (isFiniteNumber(power) ? formatIdfNumber(power * 1000) : "");

/**
 * One library block per distinct part and power: a block carries one
 * POWER_OPR, so components of one part with different powers get one block
 * each. The first power keeps the part number, the next ones take
 * "<part number>_P2", "_P3", ... in order of first appearance, passing over
 * names another part of the same package already uses.
 */
function* libraryBlocks(active: ActiveComponent[]): Steps<{ blocks: LibraryBlock[]; placed: PlacedNames }> {
  const blocks: LibraryBlock[] = [];
  const placed: PlacedNames = [];
  const taken = new Set<string>();
  // Each part once: most components share their part with many others.
  const seen = new Set<ActiveComponent["part"]>();
  for (const { part } of active) {
    if (seen.has(part)) continue;
    seen.add(part);
    taken.add(`${idfText(part?.packageType, "UNKNOWN_PKG")}|||${partNumberText(part)}`);
  }
  // Per part (package type and part number as held): written name by power key.
  const byPart = new Map<string, Map<string, string>>();
  // What each part object gives, worked out once: most components share their part with many others.
  const ofPart = new Map<object, PartFacts>();
  for (let k = 0; k < active.length; k++) {
    if (k % SLICE === SLICE - 1) yield;
    const component = active[k];
    const { instance, part } = component;
    if (part === undefined) {
      placed.push(partNumberText(undefined));
      continue;
    }
    let facts = ofPart.get(part);
    if (facts === undefined) {
      facts = {
        pn: partNumberText(part),
        pkg: idfText(part.packageType, "UNKNOWN_PKG"),
        names: null,
      };
      ofPart.set(part, facts);
    }
    const pn = facts.pn;
    if ((part.geometry ?? []).length === 0) {
      placed.push(pn);
      continue;
    }
    if (facts.names === null) {
      const key = `${part.packageType ?? ""}|||${part.partNumber ?? ""}`;
      facts.names = byPart.get(key) ?? new Map();
      byPart.set(key, facts.names);
    }
    const names = facts.names;
    const power = powerKey(instance.powerDissipationW);
    let name = names.get(power);
    if (name === undefined) {
      if (names.size === 0) name = pn;
      else {
        const pkg = facts.pkg;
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

function* boardText(
  project: PcbProject,
  active: ActiveComponent[],
  placed: PlacedNames,
  boardName: string,
  date: string,
  includeHoles: boolean,
): Steps<string> {
  const board = project.board;
  const out: string[] = [];
  out.push(
    lines([
      ".HEADER",
      `BOARD_FILE 3.0 "Corvadel" ${date} 1`,
      `"${boardName}" MM`,
      ".END_HEADER",
      ".BOARD_OUTLINE UNOWNED",
      formatIdfNumber(isFiniteNumber(board.thicknessMm) ? board.thicknessMm : 0),
    ]),
  );
  (board.outlineLoops ?? []).forEach((loop, index) => {
    for (const p of loop) {
      if (isFiniteNumber(p.x) && isFiniteNumber(p.y)) out.push(pointLine(index, p));
    }
  });
  out.push(".END_BOARD_OUTLINE\n");

  if (includeHoles) {
    const scale = project.metadata.idfDrilledHoleScale ?? 1;
    const rows = project.metadata.idfRawDrilledHoles ?? [];
    const raw: string[] = [];
    for (let k = 0; k < rows.length; k++) {
      if (k % SLICE === SLICE - 1) yield;
      const line = scaleDrilledHoleLine(String(rows[k]), scale).trim();
      if (line !== "") raw.push(line);
    }
    const holes = board.holes ?? [];
    if (raw.length > 0 || holes.length > 0) {
      out.push(".DRILLED_HOLES\n");
      if (raw.length > 0) out.push(lines(raw));
      else {
        for (const h of holes) {
          out.push(
            `${formatIdfNumber(h.dia)} ${formatIdfNumber(h.x)} ${formatIdfNumber(h.y)} NPTH BOARD MTG UNOWNED\n`,
          );
        }
      }
      out.push(".END_DRILLED_HOLES\n");
    }
  }

  out.push(".PLACEMENT\n");
  for (let index = 0; index < active.length; index++) {
    if (index % SLICE === SLICE - 1) yield;
    const { instance, part } = active[index];
    const pkg = idfText(part?.packageType, "UNKNOWN_PKG");
    const ref = idfText(instance.refDes, "UNKNOWN_REF");
    const side = isBottom(instance) ? "BOTTOM" : "TOP";
    out.push(
      `"${pkg}" "${placed[index]}" "${ref}"\n`,
      `${formatIdfNumber(instance.x)} ${formatIdfNumber(instance.y)} 0.000000 ${formatIdfNumber(instance.rotation)} ${side} PLACED\n`,
    );
  }
  out.push(".END_PLACEMENT\n");
  return out.join("");
}

/**
 * The outline rows of each part's loops, written once: a part whose
 * components have many powers has as many blocks, all with the same rows.
 */
class OutlineRows {
  private readonly byLoops = new Map<readonly (readonly GeoPoint[])[], string>();

  of(loops: readonly (readonly GeoPoint[])[]): string {
    let text = this.byLoops.get(loops);
    if (text === undefined) {
      const rows: string[] = [];
      loops.forEach((loop, index) => {
        for (const p of loop) rows.push(pointLine(index, p));
      });
      text = rows.join("");
      this.byLoops.set(loops, text);
    }
    return text;
  }
}

function* libraryText(blocks: LibraryBlock[], date: string): Steps<string> {
  const outlines = new OutlineRows();
  // Pieces joined once at the end: a long chain of appended texts costs the collector dearly.
  const out: string[] = [lines([".HEADER", `LIBRARY_FILE 3.0 "Corvadel" ${date} 1`, ".END_HEADER"])];
  for (let k = 0; k < blocks.length; k++) {
    if (k % SLICE === SLICE - 1) yield;
    const { component, partNumber } = blocks[k];
    const { instance } = component;
    const part = component.part!;
    const loops = part.geometry ?? [];
    const mechanical = part.idfKind === "mechanical";
    // A part without a height is written at the height every other view and export assumes.
    const height = partHeightMm(part.heightMm);
    out.push(mechanical ? ".MECHANICAL\n" : ".ELECTRICAL\n");
    out.push(`"${idfText(part.packageType, "UNKNOWN_PKG")}" "${partNumber}" MM ${formatIdfNumber(height)}\n`);
    out.push(outlines.of(loops));
    const power = isFiniteNumber(instance.powerDissipationW) ? instance.powerDissipationW * 1000 : undefined;
    if (mechanical) {
      // A powered body (a transformer core) keeps its power; it has no junction values.
      if (power !== undefined) out.push(`PROP POWER_OPR ${formatIdfNumber(power)}\n`);
      out.push(".END_MECHANICAL\n");
      continue;
    }
    const props: [string, unknown][] = [
      ["THETA_JB", part.rjbKPerW],
      ["THETA_JC", part.rjcKPerW],
      ["POWER_OPR", power],
      ["TJ_MAX", part.tjLimitC],
      ["TC_MAX", part.tcLimitC],
    ];
    for (const [name, value] of props) {
      if (isFiniteNumber(value)) out.push(`PROP ${name} ${formatIdfNumber(value)}\n`);
    }
    out.push(".END_ELECTRICAL\n");
  }
  return out.join("");
}

function* idfTexts(
  project: PcbProject,
  sourceFileName: string | null | undefined,
  includeHoles: boolean,
  date: Date,
): Steps<CleanedIdfTexts> {
  const stamp = formatIdfDate(date);
  const active = activeComponents(project);
  yield;
  const { blocks, placed } = yield* libraryBlocks(active);
  const emn = yield* boardText(project, active, placed, idfBoardName(sourceFileName), stamp, includeHoles);
  const emp = yield* libraryText(blocks, stamp);
  return { stem: idfStem(sourceFileName), emn, emp, exportedComponentCount: active.length };
}

/** Runs the steps to their end at once. */
function runNow<T>(steps: Steps<T>): T {
  for (;;) {
    const step = steps.next();
    if (step.done === true) return step.value;
  }
}

/** The two texts of the package, without the archive. */
export function buildCleanedIdfTexts(
  project: PcbProject,
  sourceFileName: string | null | undefined,
  includeHoles: boolean,
  date: Date = new Date(),
): CleanedIdfTexts {
  return runNow(idfTexts(project, sourceFileName, includeHoles, date));
}

function packageOf(texts: CleanedIdfTexts): CleanedIdfPackage {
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

export function buildCleanedIdfPackage(
  project: PcbProject,
  sourceFileName: string | null | undefined,
  includeHoles: boolean,
): CleanedIdfPackage {
  return packageOf(buildCleanedIdfTexts(project, sourceFileName, includeHoles));
}

/** How long the page's work goes on before it gives the window a turn (ms). */
const SLICE_MS = 12;

/**
 * The same package, its texts made a slice at a time between turns of the
 * page, so that a large board's export leaves the window its frames.
 */
export async function buildCleanedIdfPackageInTurns(
  project: PcbProject,
  sourceFileName: string | null | undefined,
  includeHoles: boolean,
  turn: () => Promise<void> = workTurns(),
  now: () => number = () => performance.now(),
): Promise<CleanedIdfPackage> {
  const steps = idfTexts(project, sourceFileName, includeHoles, new Date());
  let since = now();
  for (;;) {
    const step = steps.next();
    if (step.done === true) {
      await turn();
      return packageOf(step.value);
    }
    if (now() - since >= SLICE_MS) {
      await turn();
      since = now();
    }
  }
}
