// Builds the board model from the texts of an IDF board file and its library
// file. Pure: no host, no store; the import hook around it does the rest.

import { countLevels } from "@/features/board/diagnostics";
import { isPowerInRange, MAX_POWER_W } from "@/frame/numberField";
import { computeLoopBounds, hasBounds } from "@/features/board/geometry";
import {
  DEFAULT_PART_MATERIAL,
  createEmptyProject,
  defaultPartThermal,
  getEntry,
  idfInstanceKey,
  idfPartId,
  normalizeIdfName,
  putEntry,
  type BoardHole,
  type BoardSide,
  type BoardOutlinePoint,
  type GeoPoint,
  type PcbInstance,
  type PcbProject,
} from "@/features/board/model";
import { firstMatch, libraryIndex, matchKey, type LibraryMatchRecord } from "@/features/board/matching";
import { readIdfHeaderFacts, type DiagnosticIssue } from "./diagnostics";
import { parseEmn, type EmnHole, type EmnParseResult } from "./emn";
import { fileText } from "./filePair";
import {
  parseEmpDetailed,
  parseEmpPartGeometry,
  readEmpDefinitionLine,
  type EmpDefinition,
  type EmpParseResult,
} from "./emp";
import { FieldScanner } from "./text";

export interface IdfBuildResult {
  project: PcbProject;
  /** Library keys that received footprint loops, also those naming no board part. */
  geometryCount: number;
  /** Error-level issues of the board and library readers. */
  errorCount: number;
  /** The readers' results the model was built from. */
  board: EmnParseResult;
  library: EmpParseResult | null;
}

const MM_PER_THOU = 0.0254;

/** Millimetres per file unit: THOU files are scaled, everything else is taken as MM. */
export function idfUnitScale(unit: string | undefined): number {
  return unit?.toUpperCase() === "THOU" ? MM_PER_THOU : 1;
}

/** Millimetres per unit of a read board file, from its header. */
export function emnLengthScale(parsed: EmnParseResult): number {
  return idfUnitScale(readIdfHeaderFacts(parsed.sections.header).unit);
}

/** The board file's thickness in millimetres (0 when it gives none). */
export function emnThicknessMm(parsed: EmnParseResult): number {
  return parsed.stats.thickness * emnLengthScale(parsed);
}

// Board files the import has read, with their thickness: the board page's
// pre-read of a file just imported need not read fifty thousand placements again.
const thicknessRead = new WeakMap<File, number>();

export function rememberBoardThickness(file: File, thicknessMm: number): void {
  thicknessRead.set(file, thicknessMm);
}

/** The thickness in millimetres of a board file, as `emnThicknessMm` of its text gives it. */
export async function boardFileThicknessMm(file: File): Promise<number> {
  const known = thicknessRead.get(file);
  if (known !== undefined) return known;
  return emnThicknessMm(parseEmn(await fileText(file)));
}

/** What a file's header says it is: a board, a panel, or neither. */
export type IdfFileKind = "board" | "panel" | "none";

/**
 * The first record of the `.HEADER` section that opens the file: BOARD_FILE
 * or PANEL_FILE (any case). Blank and comment (#) lines before it are passed
 * over; a file that does not open with a header is no IDF file at all.
 */
export function idfFileKind(text: string): IdfFileKind {
  let inHeader = false;
  let start = 0;
  while (start < text.length) {
    let end = text.indexOf("\n", start);
    if (end < 0) end = text.length;
    const line = text.slice(start, end).trim();
    start = end + 1;
    if (line === "" || line.startsWith("#")) continue;
    const upper = line.toUpperCase();
    if (!inHeader) {
      if (!upper.startsWith(".HEADER")) return "none";
      inHeader = true;
      continue;
    }
    if (/^BOARD_FILE(?:\s|$)/.test(upper)) return "board";
    if (/^PANEL_FILE(?:\s|$)/.test(upper)) return "panel";
    return "none";
  }
  return "none";
}

/** Scales freshly read loops in place; the readers' results are not shared. */
function scaleLoops<P extends GeoPoint | BoardOutlinePoint>(loops: P[][], scale: number): P[][] {
  if (scale === 1) return loops;
  for (const loop of loops) {
    for (const p of loop) {
      p.x *= scale;
      p.y *= scale;
      if (p.arcCenterX !== undefined) p.arcCenterX *= scale;
      if (p.arcCenterY !== undefined) p.arcCenterY *= scale;
    }
  }
  return loops;
}

const holeFields = new FieldScanner(3);

/**
 * A drilled-hole row with its diameter, x and y turned into millimetres (six
 * decimals); the rest of the row stays as written. Rows that do not start
 * with three numbers stay whole. The model keeps the rows as read with their
 * scale; they are turned into millimetres only where they are written out.
 */
export function scaleDrilledHoleLine(line: string, scale: number): string {
  if (scale === 1 || holeFields.scan(line) < 3) return line;
  const dia = holeFields.number(0);
  const x = holeFields.number(1);
  const y = holeFields.number(2);
  if (Number.isNaN(dia) || Number.isNaN(x) || Number.isNaN(y)) return line;
  const { start, end } = holeFields;
  return (
    line.slice(0, start[0]) +
    (dia * scale).toFixed(6) +
    line.slice(end[0], start[1]) +
    (x * scale).toFixed(6) +
    line.slice(end[1], start[2]) +
    (y * scale).toFixed(6) +
    line.slice(end[2])
  );
}

/**
 * What every placement of one spelling of a part shares, worked out once: the
 * part id (a power variant's placements belong to the part it was split
 * from), the power its library block gives, its library record, and whether
 * it is active.
 */
interface PlacedPart {
  partId: string;
  power: number | undefined;
  record: LibraryMatchRecord | undefined;
  active: boolean;
}

/** PlacedPart of each spelling met, by part number and package as read; the first meeting makes it. */
class PlacedParts {
  private readonly byNumber = new Map<string, Map<string, PlacedPart>>();

  constructor(private readonly make: (partNumber: string, packageType: string) => PlacedPart) {}

  of(partNumber: string, packageType: string): PlacedPart {
    let byPackage = this.byNumber.get(partNumber);
    if (byPackage === undefined) {
      byPackage = new Map();
      this.byNumber.set(partNumber, byPackage);
    }
    let placed = byPackage.get(packageType);
    if (placed === undefined) {
      placed = this.make(partNumber, packageType);
      byPackage.set(packageType, placed);
    }
    return placed;
  }
}

/**
 * A placement in the model, with its members in the order matching and then
 * activating a plain placement would add them. One literal per case, each
 * of its final shape: this runs for every placement. A placement without a
 * power of its own takes its record's.
 */
function placedInstance(
  refDes: string,
  placed: PlacedPart,
  x: number,
  y: number,
  rotation: number,
  side: BoardSide,
): PcbInstance {
  const { partId, power, record, active } = placed;
  if (power !== undefined) {
    return record === undefined
      ? { refDes, partId, x, y, rotation, side, powerDissipationW: power, active, visible: true }
      : {
          refDes,
          partId,
          x,
          y,
          rotation,
          side,
          powerDissipationW: power,
          active,
          visible: true,
          activeSource: "library",
        };
  }
  if (record === undefined) return { refDes, partId, x, y, rotation, side, active, visible: true };
  if (record.power === undefined)
    return { refDes, partId, x, y, rotation, side, active, visible: true, activeSource: "library" };
  return {
    refDes,
    partId,
    x,
    y,
    rotation,
    side,
    active,
    visible: true,
    powerDissipationW: record.power,
    powerSource: "library",
    activeSource: "library",
  };
}

const NO_REFDES = "NOREFDES";

/**
 * Keys for placements without a designator: IDF writes NOREFDES for each, so
 * the first keeps the word and the next ones get "_2", "_3", ..., passing
 * over designators the file uses for other parts.
 */
function noRefDesKeys(refDesList: () => readonly string[]): () => string {
  let taken: Set<string> | null = null;
  let count = 0;
  let suffix = 1;
  return () => {
    count++;
    if (count === 1) return NO_REFDES;
    taken ??= new Set(refDesList().filter((r) => r !== NO_REFDES));
    let key: string;
    do {
      suffix++;
      key = `${NO_REFDES}_${suffix}`;
    } while (taken.has(key));
    return key;
  };
}

interface LibraryTables {
  geometry: Map<string, GeoPoint[][]>;
  height: Map<string, number>;
  /** Part ids whose definition is a mechanical block. */
  mechanical: Set<string>;
  /** Operating power in watts of each part id whose definition gives POWER_OPR. */
  power: Map<string, number>;
  /** Part id of a power variant written by this program -> the part it stands for. */
  variants: Map<string, PowerVariantOf>;
  errorCount: number;
  parsed: EmpParseResult;
}

const POWER_OPR = /^\s*PROP\s+POWER_OPR\s+(\S+)/;

/**
 * POWER_OPR (milliwatts) of a definition in watts; a power the program does
 * not take (not a number, negative, or beyond MAX_POWER_W) is
 * refused with an issue naming the part, and the part has no power.
 */
function operatingPowerW(definition: EmpDefinition, kind: string, issues: DiagnosticIssue[]): number | undefined {
  let power: number | undefined;
  for (const line of definition.propLines) {
    const match = POWER_OPR.exec(line);
    if (match === null) continue;
    const watts = Number(match[1]) / 1000;
    if (isPowerInRange(watts)) {
      power = watts;
      continue;
    }
    const part = [definition.partNumber, definition.packageType].filter((t) => t).join(" ") || "(unnamed)";
    issues.push({
      level: "error",
      code: `${kind}_POWER_INVALID`,
      message:
        `Invalid POWER_OPR ${match[1]} of part ${part} (not a number, negative or more than ` +
        `${MAX_POWER_W.toLocaleString("en-US")} W); the part has no power.`,
      lineNumber: 0,
      line,
    });
    power = undefined;
  }
  return power;
}

// This program's cleaned package writes one block per distinct power of a
// part, the later ones named "<part number>_P2", "_P3", ...
const WRITTEN_BY_US = /^\s*\.HEADER[^\n]*\n\s*LIBRARY_FILE\s+\S+\s+"Corvadel"\s/;
// An empty part number is written empty, so its variants are "_P2", ...
const POWER_VARIANT = /^(.*)_P([2-9]|[1-9]\d+)$/;

interface PowerVariantOf {
  partId: string;
  partNumber: string;
}

function powerVariants(definitions: readonly EmpDefinition[]): Map<string, PowerVariantOf> {
  const variants = new Map<string, PowerVariantOf>();
  const defined = new Set(definitions.map((d) => idfPartId(d.partNumber ?? "", d.packageType ?? "")));
  for (const definition of definitions) {
    const pn = normalizeIdfName(definition.partNumber ?? "");
    const match = POWER_VARIANT.exec(pn);
    if (match === null) continue;
    const base = idfPartId(match[1], definition.packageType ?? "");
    if (defined.has(base)) {
      variants.set(idfPartId(pn, definition.packageType ?? ""), {
        partId: base,
        partNumber: normalizeIdfName(match[1]),
      });
    }
  }
  return variants;
}

function readLibrary(empText: string, boardScale: number): LibraryTables {
  const geometry = new Map<string, GeoPoint[][]>();
  const height = new Map<string, number>();
  const mechanical = new Set<string>();
  const power = new Map<string, number>();
  const parsed = parseEmpDetailed(empText);
  // Mechanical first: an electrical definition of the same part wins.
  const definitions = [
    ...parsed.mechanical.map((definition) => ({ definition, isMechanical: true })),
    ...parsed.components.map((definition) => ({ definition, isMechanical: false })),
  ];
  for (const { definition, isMechanical } of definitions) {
    const key = idfPartId(definition.partNumber ?? "", definition.packageType ?? "");
    const unit = readEmpDefinitionLine(definition.defLine)?.unit;
    const scale = unit === undefined ? boardScale : idfUnitScale(unit);
    const loops = parseEmpPartGeometry(definition.geometryLines);
    if (loops.length > 0) geometry.set(key, scaleLoops(loops, scale));
    if (definition.heightMm !== undefined && definition.heightMm > 0) height.set(key, definition.heightMm);
    if (isMechanical) mechanical.add(key);
    else mechanical.delete(key);
    // A powered mechanical body (a transformer core) carries POWER_OPR too.
    const watts = operatingPowerW(definition, isMechanical ? "MECHANICAL" : "ELECTRICAL", parsed.diagnostics);
    if (watts !== undefined) power.set(key, watts);
    else power.delete(key);
  }
  const variants = WRITTEN_BY_US.test(empText)
    ? powerVariants([...parsed.mechanical, ...parsed.components])
    : new Map<string, PowerVariantOf>();
  return {
    geometry,
    height,
    mechanical,
    power,
    variants,
    errorCount: countLevels(parsed.diagnostics).errorCount,
    parsed,
  };
}

const positive = (value: number | undefined): boolean => value !== undefined && value > 0;

/** BOARD in any case and blanks: only B or b upper-cases to a text starting with B, so other owners make no copy. */
function isBoardOwner(owner: string): boolean {
  const trimmed = owner.trim();
  return (trimmed.charCodeAt(0) | 32) === 98 && trimmed.toUpperCase() === "BOARD";
}

/** The holes the board owns, in millimetres. */
function boardHoles(read: readonly EmnHole[], scale: number): BoardHole[] {
  const holes: BoardHole[] = [];
  for (let i = 0; i < read.length; i++) {
    const h = read[i];
    const owner = h.associatedPart;
    if (owner === undefined || owner === "BOARD" || isBoardOwner(owner)) {
      holes.push({ x: h.x * scale, y: h.y * scale, dia: h.dia * scale });
    }
  }
  return holes;
}

/**
 * The board model of an IDF board file and (when there is one) its library
 * file, in millimetres whatever unit the files are written in. With library
 * records, every part is matched against them and every placement made
 * active exactly when its part is in the library or its library block gives
 * it a power (POWER_OPR), in the same pass that
 * builds the model: the model is what matching and activating the plain
 * model would give, without copying fifty thousand placements twice.
 */
export function buildIdfProject(
  emnText: string,
  empText: string | null,
  boardFileName: string,
  records: readonly LibraryMatchRecord[] | null = null,
): IdfBuildResult {
  const board = parseEmn(emnText);
  const scale = emnLengthScale(board);
  const library = empText === null ? null : readLibrary(empText, scale);
  const index = records === null ? null : libraryIndex(records);
  /** The library record of each part id, undefined when it has none. */
  const recordOf = new Map<string, LibraryMatchRecord | undefined>();

  const project = createEmptyProject();
  project.metadata.sourceFormat = "idf";
  // The rows as read; the cleaned IDF writer turns them into millimetres.
  project.metadata.idfRawDrilledHoles = board.sections.drilledHoles;
  if (scale !== 1) project.metadata.idfDrilledHoleScale = scale;

  const placedParts = new PlacedParts((partNumber, packageType) => {
    const placedId = idfPartId(partNumber, packageType);
    // A power variant's components belong to the part it was split from, with its power.
    const variantOf = library?.variants.get(placedId);
    const partId = variantOf?.partId ?? placedId;
    if (!recordOf.has(partId)) {
      if (getEntry(project.parts, partId) === undefined) {
        putEntry(project.parts, partId, {
          partNumber: variantOf?.partNumber ?? normalizeIdfName(partNumber),
          packageType: normalizeIdfName(packageType),
          materialName: DEFAULT_PART_MATERIAL,
          thermal: defaultPartThermal(),
        });
      }
      const matchedKey = index === null ? "" : matchKey(getEntry(project.parts, partId)!.partNumber);
      recordOf.set(partId, matchedKey === "" ? undefined : index!.get(matchedKey));
    }
    const record = recordOf.get(partId);
    const power = library?.power.get(placedId);
    // A block that gives the placement its power (this program's cleaned package) makes it active too.
    const active = index === null || record !== undefined || power !== undefined;
    return { partId, power, record, active };
  });
  const nextNoRefDes = noRefDesKeys(() => board.components.map((c) => c.refDes));
  // A designator written twice keeps its last placement; the first one's part may then be placed nowhere.
  let replaced = false;
  for (const component of board.components) {
    let key = idfInstanceKey(component.refDes);
    if (key === null) continue;
    if (key === NO_REFDES) key = nextNoRefDes();
    const placed = placedParts.of(component.partNumber, component.packageType);
    const instance = placedInstance(
      key,
      placed,
      component.x * scale,
      component.y * scale,
      component.rotation,
      component.side,
    );
    if (getEntry(project.instances, key) !== undefined) replaced = true;
    putEntry(project.instances, key, instance);
  }

  const thickness = board.stats.thickness * scale;
  const holes = boardHoles(board.holes, scale);
  project.board = {
    outlineLoops: scaleLoops(board.outlineLoops, scale),
    holes,
    thicknessMm: thickness,
    stats: { width: board.stats.width * scale, height: board.stats.height * scale, thickness },
  };
  project.metadata.sourceFileName = boardFileName;

  if (library !== null) {
    for (const [key, loops] of library.geometry) {
      const part = getEntry(project.parts, key);
      if (part === undefined) continue;
      part.geometry = loops;
      if (library.mechanical.has(key)) part.idfKind = "mechanical";
      // Bounds, not bare points: a round footprint is its centre and one rim point.
      const bounds = computeLoopBounds(loops);
      if (!hasBounds(bounds)) continue;
      if (!positive(part.lengthMm)) part.lengthMm = Math.max(0, bounds.maxX - bounds.minX);
      if (!positive(part.widthMm)) part.widthMm = Math.max(0, bounds.maxY - bounds.minY);
    }
    for (const [partId, part] of Object.entries(project.parts)) {
      if (part.heightMm !== undefined && Number.isFinite(part.heightMm) && part.heightMm > 0) continue;
      const height = library.height.get(partId);
      if (height !== undefined) part.heightMm = height;
    }
  }

  if (index !== null) {
    // Matching sees the parts placements use, and only those.
    let placed: Set<string> | null = null;
    if (replaced) {
      placed = new Set();
      for (const key in project.instances) placed.add(project.instances[key].partId);
    }
    for (const [partId, record] of recordOf) {
      if (placed === null || placed.has(partId))
        putEntry(project.parts, partId, firstMatch(getEntry(project.parts, partId)!, record));
    }
  }

  return {
    project,
    geometryCount: library === null ? 0 : library.geometry.size,
    errorCount: countLevels(board.diagnostics ?? []).errorCount + (library?.errorCount ?? 0),
    board,
    library: library?.parsed ?? null,
  };
}

/** How many of the project's placements have a matched part, and how many are active. */
export function matchCounts(project: PcbProject): { instances: number; matched: number; active: number } {
  let instances = 0;
  let matched = 0;
  let active = 0;
  for (const key in project.instances) {
    const instance = project.instances[key];
    instances++;
    if (getEntry(project.parts, instance.partId)?.match?.status === "matched") matched++;
    if (instance.active) active++;
  }
  return { instances, matched, active };
}
