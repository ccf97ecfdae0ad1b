// The cleaned IDF package: a minimal IDF 3.0 board and library file pair in
// one stored ZIP archive, holding only what a thermal simulator reads.

import { partHeightMm } from "@/features/board/heights";
import type { GeoPoint, PcbProject } from "@/features/board/model";
import { scaleDrilledHoleLine } from "@/features/idf/buildProject";
import { FileBytes } from "@/frame/fileBytes";
import { storedZipBlobSteps } from "@/frame/storedZip";
import { afterFrame, workTurns } from "@/frame/turns";
import {
  type ActiveComponent,
  appendActiveComponents,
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

/** The two files of the package as they are stored. */
interface CleanedIdfFiles {
  stem: string;
  emn: Uint8Array<ArrayBuffer>;
  emp: Uint8Array<ArrayBuffer>;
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

const lines = (list: string[]) => list.join("\n") + "\n";

const encoder = new TextEncoder();

/** The part number each active component's placement names, in component order. */
type PlacedNames = string[];

interface PartFacts {
  pn: string;
  /** The names in use in the part's package. */
  taken: Set<string>;
  /** Whether the part has an outline, and so library blocks. */
  outline: boolean;
  names: Map<string, string> | null;
}

interface LibraryBlock {
  component: ActiveComponent;
  partNumber: string;
  /** The power in mW as written: the text it was told apart from other powers by. */
  powerText: string;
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
  // Names in use, by package type: a set per package spares a joined key per name.
  const taken = new Map<string, Set<string>>();
  const takenIn = (pkg: string): Set<string> => {
    let names = taken.get(pkg);
    if (names === undefined) {
      names = new Set();
      taken.set(pkg, names);
    }
    return names;
  };
  // Each part once: most components share their part with many others.
  const seen = new Set<ActiveComponent["part"]>();
  for (const { part } of active) {
    if (seen.has(part)) continue;
    seen.add(part);
    takenIn(idfText(part?.packageType, "UNKNOWN_PKG")).add(partNumberText(part));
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
      const pkg = idfText(part.packageType, "UNKNOWN_PKG");
      facts = {
        pn: partNumberText(part),
        taken: takenIn(pkg),
        outline: (part.geometry ?? []).length > 0,
        names: null,
      };
      ofPart.set(part, facts);
    }
    const pn = facts.pn;
    if (!facts.outline) {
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
        let n = names.size + 1;
        while (facts.taken.has(`${pn}_P${n}`)) n++;
        name = `${pn}_P${n}`;
        facts.taken.add(name);
      }
      names.set(power, name);
      blocks.push({ component, partNumber: name, powerText: power });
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
): Steps<Uint8Array<ArrayBuffer>> {
  const board = project.board;
  // About two lines of 40 bytes a placement.
  const out = new FileBytes(4096 + active.length * 96);
  out.text(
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
      if (isFiniteNumber(p.x) && isFiniteNumber(p.y)) out.text(pointLine(index, p));
    }
  });
  out.text(".END_BOARD_OUTLINE\n");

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
      out.text(".DRILLED_HOLES\n");
      if (raw.length > 0) {
        for (const line of raw) {
          out.text(line);
          out.text("\n");
        }
      } else {
        for (const h of holes) {
          out.text(
            `${formatIdfNumber(h.dia)} ${formatIdfNumber(h.x)} ${formatIdfNumber(h.y)} NPTH BOARD MTG UNOWNED\n`,
          );
        }
      }
      out.text(".END_DRILLED_HOLES\n");
    }
  }

  out.text(".PLACEMENT\n");
  // The package type's text once per part.
  const packages = new Map<ActiveComponent["part"], string>();
  for (let index = 0; index < active.length; index++) {
    if (index % SLICE === SLICE - 1) yield;
    const { instance, part } = active[index];
    let pkg = packages.get(part);
    if (pkg === undefined) {
      pkg = `"${idfText(part?.packageType, "UNKNOWN_PKG")}" "`;
      packages.set(part, pkg);
    }
    out.text(pkg);
    out.text(placed[index]);
    out.text('" "');
    out.text(idfText(instance.refDes, "UNKNOWN_REF"));
    out.text('"\n');
    out.text(formatIdfNumber(instance.x));
    out.text(" ");
    out.text(formatIdfNumber(instance.y));
    out.text(" 0.000000 ");
    out.text(formatIdfNumber(instance.rotation));
    out.text(isBottom(instance) ? " BOTTOM PLACED\n" : " TOP PLACED\n");
  }
  out.text(".END_PLACEMENT\n");
  return out.done();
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

/** What every block of one part writes around its part number and power, worked out once per part. */
interface BlockText {
  /** Up to the part number's opening quote. */
  head: Uint8Array;
  /** From the part number's closing quote to the power. */
  middle: Uint8Array;
  /** After the power. */
  tail: Uint8Array;
  mechanical: boolean;
}

function* libraryText(blocks: LibraryBlock[], date: string): Steps<Uint8Array<ArrayBuffer>> {
  const outlines = new OutlineRows();
  // A part with many powers has as many blocks, alike but for the name and the power.
  const ofPart = new Map<object, BlockText>();
  const header = lines([".HEADER", `LIBRARY_FILE 3.0 "Corvadel" ${date} 1`, ".END_HEADER"]);
  let size = header.length * 3;
  for (let k = 0; k < blocks.length; k++) {
    if (k % SLICE === SLICE - 1) yield;
    const { component, partNumber, powerText } = blocks[k];
    const part = component.part!;
    let text = ofPart.get(part);
    if (text === undefined) {
      const mechanical = part.idfKind === "mechanical";
      // A part without a height is written at the height every other view and export assumes.
      const height = partHeightMm(part.heightMm);
      const prop = (name: string, value: unknown) =>
        isFiniteNumber(value) ? `PROP ${name} ${formatIdfNumber(value)}\n` : "";
      text = {
        head: encoder.encode(
          `${mechanical ? ".MECHANICAL" : ".ELECTRICAL"}\n"${idfText(part.packageType, "UNKNOWN_PKG")}" "`,
        ),
        middle: encoder.encode(
          `" MM ${formatIdfNumber(height)}\n${outlines.of(part.geometry ?? [])}` +
            (mechanical ? "" : prop("THETA_JB", part.rjbKPerW) + prop("THETA_JC", part.rjcKPerW)),
        ),
        tail: encoder.encode(
          mechanical
            ? ".END_MECHANICAL\n"
            : `${prop("TJ_MAX", part.tjLimitC)}${prop("TC_MAX", part.tcLimitC)}.END_ELECTRICAL\n`,
        ),
        mechanical,
      };
      ofPart.set(part, text);
    }
    size += text.head.length + text.middle.length + text.tail.length + 3 * (partNumber.length + powerText.length) + 17;
  }
  const out = new FileBytes(size);
  out.text(header);
  for (let k = 0; k < blocks.length; k++) {
    if (k % SLICE === SLICE - 1) yield;
    const { component, partNumber, powerText } = blocks[k];
    const text = ofPart.get(component.part!)!;
    out.bytes(text.head);
    out.text(partNumber);
    out.bytes(text.middle);
    const power = component.instance.powerDissipationW;
    // A powered body (a transformer core) keeps its power; it has no junction values.
    if (text.mechanical ? isFiniteNumber(power) : isFiniteNumber(power) && Number.isFinite(power * 1000)) {
      out.text("PROP POWER_OPR ");
      out.text(powerText);
      out.text("\n");
    }
    out.bytes(text.tail);
  }
  return out.done();
}

/** The active components, listed a slice at a time: on a large board the whole list takes tens of ms. */
function* activeComponentSteps(project: PcbProject): Steps<ActiveComponent[]> {
  const keys = Object.keys(project.instances);
  const active: ActiveComponent[] = [];
  for (let from = 0; from < keys.length; from += 8 * SLICE) {
    appendActiveComponents(project, keys, from, from + 8 * SLICE, active);
    yield;
  }
  return active;
}

function* idfTexts(
  project: PcbProject,
  sourceFileName: string | null | undefined,
  includeHoles: boolean,
  date: Date,
): Steps<CleanedIdfFiles> {
  const stamp = formatIdfDate(date);
  const active = yield* activeComponentSteps(project);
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
  const files = runNow(idfTexts(project, sourceFileName, includeHoles, date));
  const decoder = new TextDecoder();
  return { ...files, emn: decoder.decode(files.emn), emp: decoder.decode(files.emp) };
}

function* packageSteps(
  project: PcbProject,
  sourceFileName: string | null | undefined,
  includeHoles: boolean,
  date: Date,
): Steps<CleanedIdfPackage> {
  const texts = yield* idfTexts(project, sourceFileName, includeHoles, date);
  const blob = yield* storedZipBlobSteps(
    [
      { name: `${texts.stem}_cleaned.emn`, data: texts.emn },
      { name: `${texts.stem}_cleaned.emp`, data: texts.emp },
    ],
    date,
    "application/zip",
  );
  return { blob, filename: `${texts.stem}_cleaned_idf.zip`, exportedComponentCount: texts.exportedComponentCount };
}

export function buildCleanedIdfPackage(
  project: PcbProject,
  sourceFileName: string | null | undefined,
  includeHoles: boolean,
  date: Date = new Date(),
): CleanedIdfPackage {
  return runNow(packageSteps(project, sourceFileName, includeHoles, date));
}

/** How long the page's work goes on before it gives the window a turn (ms). */
const SLICE_MS = 12;

/**
 * The same package, its texts and archive made a slice at a time between
 * turns of the page, so that a large board's export leaves the window its frames.
 */
export async function buildCleanedIdfPackageInTurns(
  project: PcbProject,
  sourceFileName: string | null | undefined,
  includeHoles: boolean,
  turn: () => Promise<void> = workTurns(),
  now: () => number = () => performance.now(),
  firstTurn: () => Promise<void> = () => new Promise((resolve) => afterFrame(resolve)),
): Promise<CleanedIdfPackage> {
  const steps = packageSteps(project, sourceFileName, includeHoles, new Date());
  // A drawn frame first: the click's task and the page's redraw for the progress row hold the window long enough.
  await firstTurn();
  let since = now();
  for (;;) {
    const step = steps.next();
    if (step.done === true) return step.value;
    if (now() - since >= SLICE_MS) {
      await turn();
      since = now();
    }
  }
}
