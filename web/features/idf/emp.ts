// Reader of IDF 3.0 library files (.emp): the electrical and mechanical part
// definitions and their footprint outlines. Pure functions that never stop on bad content.

import { lengthInRange } from "@/features/board/lengths";
import type { GeoPoint } from "@/features/board/model";
import { FULL_CIRCLE_ANGLE, MIN_ARC_ANGLE, computeIdfArcCenter } from "@/features/board/geometry";
import { buildEmpDiagnosticsReport, type DiagnosticIssue, type DiagnosticsReport } from "./diagnostics";
import {
  FieldScanner,
  NAME_PATTERN,
  TWO_NAMES,
  TextScanner,
  isWhiteSpace,
  matchQuotedChain,
  namesOf,
  numberPrefixLength,
} from "./text";
import { SpanList, TextLines, spanTexts } from "./scan";

export { computeIdfArcCenter };

export interface EmpDefinition {
  headerLine: string;
  geometryLines: string[];
  propLines: string[];
  defLine: string;
  packageType?: string;
  partNumber?: string;
  /** Present only when the definition gives a height above 0. */
  heightMm?: number;
  endLine: string;
}

export interface EmpParseResult {
  /** The `.ELECTRICAL` definitions. */
  components: EmpDefinition[];
  /** The `.MECHANICAL` definitions, kept apart so electrical counts stay as they were. */
  mechanical: EmpDefinition[];
  diagnostics: DiagnosticIssue[];
  diagnosticsReport: DiagnosticsReport;
}

export type EmpUnit = "MM" | "THOU";

export interface EmpDefinitionLine {
  packageType: string;
  partNumber: string;
  /** Absent for a definition line without unit and height. */
  unit?: EmpUnit;
  /** The height as written, in `unit`. */
  height?: number;
}

const MM_PER_THOU = 0.0254;

/** Index after white space from `i`. */
function skipWhiteSpace(line: string, i: number): number {
  while (i < line.length && isWhiteSpace(line.charCodeAt(i))) i++;
  return i;
}

interface UnitAndNumber {
  unit: EmpUnit;
  numberStart: number;
  numberLength: number;
}

/** White space, MM or THOU in any case, white space and a number, from `from`. */
function readUnitAndNumber(line: string, from: number): UnitAndNumber | null {
  const unitStart = skipWhiteSpace(line, from);
  if (unitStart === from) return null;
  let unit: EmpUnit;
  if (line.substr(unitStart, 2).toUpperCase() === "MM") unit = "MM";
  else if (line.substr(unitStart, 4).toUpperCase() === "THOU") unit = "THOU";
  else return null;
  const unitEnd = unitStart + unit.length;
  const numberStart = skipWhiteSpace(line, unitEnd);
  if (numberStart === unitEnd) return null;
  const numberLength = numberPrefixLength(line, numberStart);
  if (numberLength === 0) return null;
  return { unit, numberStart, numberLength };
}

const unitTail = (line: string, afterClose: number): number => {
  const found = readUnitAndNumber(line, afterClose);
  return found === null ? -1 : found.numberStart + found.numberLength;
};

// Two names, each quoted or written without quotes, at the start of the line.
const TWO_NAMES_AT_START = new RegExp(String.raw`^${NAME_PATTERN}\s+${NAME_PATTERN}`);

function withHeight(packageType: string, partNumber: string, line: string, after: number): EmpDefinitionLine | null {
  const found = readUnitAndNumber(line, after);
  if (found === null) return null;
  const height = Number(line.substr(found.numberStart, found.numberLength));
  return { packageType, partNumber, unit: found.unit, height };
}

/**
 * Reads a definition line: two names, then MM or THOU and the height; or just
 * the two names. Names are double-quoted texts anywhere in the line, or a line
 * that starts with two names written without quotes (real files quote a name
 * only when it holds a blank). Null when the line is no definition.
 */
export function readEmpDefinitionLine(line: string): EmpDefinitionLine | null {
  if (isPlainAscii(line)) return readBareDefinitionLine(line);
  const quotedWithUnit = matchQuotedChain(line, 2, unitTail);
  if (quotedWithUnit !== null) {
    const [packageType, partNumber] = quotedWithUnit.texts;
    return withHeight(packageType, partNumber, line, quotedWithUnit.lastClose);
  }
  const quoted = matchQuotedChain(line, 2);
  if (quoted !== null) {
    const [packageType, partNumber] = quoted.texts;
    return { packageType, partNumber };
  }
  // Only lines that hold no two quoted names reach the unquoted forms, so a
  // quoted definition line reads the same whichever writer made it.
  const trimmed = line.trim();
  const bare = TWO_NAMES_AT_START.exec(trimmed);
  if (bare !== null) {
    const [packageType, partNumber] = namesOf(bare, 2);
    const withUnit = withHeight(packageType, partNumber, trimmed, bare[0].length);
    if (withUnit !== null) return withUnit;
  }
  const two = TWO_NAMES.exec(trimmed);
  if (two !== null) {
    const [packageType, partNumber] = namesOf(two, 2);
    return { packageType, partNumber };
  }
  return null;
}

/** Whether a line holds only ASCII and no quote: the common bare definition line. */
function isPlainAscii(line: string): boolean {
  for (let i = 0; i < line.length; i++) {
    const code = line.charCodeAt(i);
    if (code >= 128 || code === 34) return false;
  }
  return true;
}

function isAsciiBlank(code: number): boolean {
  return code === 32 || (code >= 9 && code <= 13);
}

/** The end of the field at `i` (or `i` itself); white space as \s sees it in ASCII. */
function asciiFieldEnd(line: string, i: number): number {
  while (i < line.length && !isAsciiBlank(line.charCodeAt(i))) i++;
  return i;
}

function asciiBlanksEnd(line: string, i: number): number {
  while (i < line.length && isAsciiBlank(line.charCodeAt(i))) i++;
  return i;
}

/** Whether line[at, at + word.length) is `word` (upper-case ASCII) in any case. */
function isWordAt(line: string, at: number, word: string): boolean {
  if (at + word.length > line.length) return false;
  for (let k = 0; k < word.length; k++) {
    if ((line.charCodeAt(at + k) & ~32) !== word.charCodeAt(k)) return false;
  }
  return true;
}

/**
 * readEmpDefinitionLine of a line that holds no quote and only ASCII, read
 * by its fields as the bare patterns read it: two names, then MM or THOU,
 * white space and a height; or exactly two names.
 */
function readBareDefinitionLine(line: string): EmpDefinitionLine | null {
  const packageStart = asciiBlanksEnd(line, 0);
  const packageEnd = asciiFieldEnd(line, packageStart);
  const partStart = asciiBlanksEnd(line, packageEnd);
  // An empty line, or a single name.
  if (packageStart === packageEnd || partStart === line.length) return null;
  const partEnd = asciiFieldEnd(line, partStart);
  const packageType = line.slice(packageStart, packageEnd);
  const partNumber = line.slice(partStart, partEnd);
  const unitStart = asciiBlanksEnd(line, partEnd);
  if (unitStart === line.length) return { packageType, partNumber };
  let unit: EmpUnit;
  if (isWordAt(line, unitStart, "MM")) unit = "MM";
  else if (isWordAt(line, unitStart, "THOU")) unit = "THOU";
  else return null;
  const unitEnd = unitStart + unit.length;
  const numberStart = asciiBlanksEnd(line, unitEnd);
  if (numberStart === unitEnd || numberStart === line.length) return null;
  const numberLength = numberPrefixLength(line, numberStart);
  if (numberLength === 0) return null;
  return { packageType, partNumber, unit, height: Number(line.substr(numberStart, numberLength)) };
}

function heightInMm(definition: EmpDefinitionLine): number | undefined {
  const { unit, height } = definition;
  if (unit === undefined || height === undefined || !Number.isFinite(height) || !(height > 0)) return undefined;
  const mm = unit === "THOU" ? height * MM_PER_THOU : height;
  return lengthInRange(mm) ? mm : undefined;
}

/**
 * Whether an outline row's point (text[loopAt, end), from the row's first
 * field) is a length the model may hold, in the definition's unit
 * (millimetres when it names none). Rows that are no point at all are left to
 * the geometry reader, which skips them.
 */
function outlineRowInRange(scan: TextScanner, loopAt: number, end: number, unit: string | undefined): boolean {
  if (holdsOnlyShortNumbers(scan.text, loopAt, end)) return true;
  const xAt = scan.skipBlanks(scan.fieldEnd(loopAt, end), end);
  const x = scan.number(xAt);
  // A number ends within its field: the field's end is looked for from there.
  const yAt = scan.skipBlanks(scan.fieldEnd(scan.afterNumber(), end), end);
  if (yAt === end) return true;
  const y = scan.number(yAt);
  if (Number.isNaN(x) || Number.isNaN(y)) return true;
  const scale = unit === "THOU" ? MM_PER_THOU : 1;
  return lengthInRange(x, scale) && lengthInRange(y, scale);
}

// Below 1e8 a length is in range in either unit (1e8 thou is 2.54e6 mm).
const SHORT_NUMBER_DIGITS = 8;

/**
 * Whether text[start, end) holds no exponent mark and no run of more than
 * SHORT_NUMBER_DIGITS digits: then no number read from it can be out of
 * range, whatever its fields, so nearly every outline row is settled in one
 * loop without converting its numbers.
 */
function holdsOnlyShortNumbers(text: string, start: number, end: number): boolean {
  let run = 0;
  for (let i = start; i < end; i++) {
    const code = text.charCodeAt(i);
    if (code >= 48 && code <= 57) {
      if (++run > SHORT_NUMBER_DIGITS) return false;
    } else if ((code | 32) === 101) {
      return false;
    } else run = 0;
  }
  return true;
}

export type EmpBlockKind = "ELECTRICAL" | "MECHANICAL";

interface OpenBlock {
  kind: EmpBlockKind;
  headerLine: string;
  defLine: string | null;
  parsed: EmpDefinitionLine | null;
}

// Issue codes of each block kind: an electrical block keeps the codes it
// always had, a mechanical block reports the same faults under its own.
function blockStartOf(trimmed: string): EmpBlockKind | null {
  if (trimmed === ".ELECTRICAL") return "ELECTRICAL";
  if (trimmed === ".MECHANICAL") return "MECHANICAL";
  return null;
}

function blockEndOf(trimmed: string): EmpBlockKind | null {
  if (trimmed === ".END_ELECTRICAL") return "ELECTRICAL";
  if (trimmed === ".END_MECHANICAL") return "MECHANICAL";
  return null;
}

/**
 * What the library reader has read so far. The lines that open, close or
 * define a block are handled here, apart from the loop over the outline
 * rows, which then stays small.
 */
class LibraryReader {
  readonly components: EmpDefinition[] = [];
  readonly mechanical: EmpDefinition[] = [];
  readonly diagnostics: DiagnosticIssue[] = [];
  block: OpenBlock | null = null;
  inPlaceRegion = false;
  /** The open block's outline and property rows, as ranges: their texts are made once the block is complete. */
  readonly geometryRows = new SpanList(256);
  readonly propRows = new SpanList(16);

  constructor(readonly text: string) {}

  startBlock(kind: EmpBlockKind, raw: string, lineNumber: number): void {
    const { block } = this;
    if (block !== null) {
      this.diagnostics.push({
        level: "error",
        code: `${block.kind}_BLOCK_IMPLICIT_CLOSE`,
        message: `Previous .${block.kind} block closed implicitly.`,
        lineNumber,
        line: raw,
      });
    }
    this.block = { kind, headerLine: raw, defLine: null, parsed: null };
    this.geometryRows.length = 0;
    this.propRows.length = 0;
    this.inPlaceRegion = false;
  }

  endBlock(ends: EmpBlockKind, raw: string, lineNumber: number): void {
    const { block, diagnostics } = this;
    if (block === null || block.kind !== ends) {
      diagnostics.push({
        level: "warning",
        code: `END_${ends}_UNEXPECTED`,
        message: `Unexpected .END_${ends}.`,
        lineNumber,
        line: raw,
      });
      return;
    }
    if (this.inPlaceRegion) {
      diagnostics.push({
        level: "error",
        code: "PLACE_REGION_UNCLOSED",
        message: `Unclosed .PLACE_REGION block before .END_${ends}.`,
        lineNumber,
        line: raw,
      });
    }
    if (block.defLine !== null) {
      const parsed = block.parsed;
      const heightMm = parsed === null ? undefined : heightInMm(parsed);
      if (parsed !== null && parsed.height !== undefined && !(parsed.height <= 0) && heightMm === undefined) {
        diagnostics.push({
          level: "error",
          code: `${ends}_HEIGHT_INVALID`,
          message: `Invalid .${ends} height (beyond 1e9 mm); the part has no height.`,
          lineNumber,
          line: block.defLine,
        });
      }
      const definition: EmpDefinition = {
        headerLine: block.headerLine,
        geometryLines: spanTexts(this.text, this.geometryRows),
        propLines: spanTexts(this.text, this.propRows),
        defLine: block.defLine,
        ...(parsed !== null ? { packageType: parsed.packageType, partNumber: parsed.partNumber } : {}),
        ...(heightMm !== undefined ? { heightMm } : {}),
        endLine: raw,
      };
      (ends === "ELECTRICAL" ? this.components : this.mechanical).push(definition);
    } else {
      diagnostics.push({
        level: "error",
        code: `${ends}_DEF_MISSING`,
        message: `Missing definition line in .${ends} block.`,
        lineNumber,
        line: block.headerLine,
      });
    }
    this.block = null;
    this.inPlaceRegion = false;
  }

  /** The first line of a block after its header. */
  definition(block: OpenBlock, raw: string, lineNumber: number): void {
    const parsed = readEmpDefinitionLine(raw);
    if (parsed === null) {
      this.diagnostics.push({
        level: "error",
        code: `${block.kind}_DEF_INVALID`,
        message: `Invalid .${block.kind} definition line.`,
        lineNumber,
        line: raw,
      });
      // An empty line is not taken as the definition; the next line is tried.
      if (raw.length === 0) return;
    }
    block.defLine = raw;
    block.parsed = parsed;
  }

  /** Whether the next lines, if outline rows, belong to the open block's outline. */
  takesRows(): boolean {
    return this.block !== null && this.block.defLine !== null && !this.inPlaceRegion;
  }

  outOfRange(block: OpenBlock, raw: string, lineNumber: number): void {
    // Beyond 1e9 mm no solid or view can be made of it: refused, as a board outline point is.
    this.diagnostics.push({
      level: "error",
      code: `${block.kind}_COORDINATE_INVALID`,
      message: `Invalid .${block.kind} outline coordinates (beyond 1e9 mm); the point is left out.`,
      lineNumber,
      line: raw,
    });
  }

  atEnd(lineCount: number): void {
    const { block } = this;
    if (block === null) return;
    this.diagnostics.push({
      level: "error",
      code: `${block.kind}_BLOCK_UNCLOSED`,
      message: `Unclosed .${block.kind} block at EOF.`,
      lineNumber: lineCount,
      line: block.headerLine,
    });
    if (this.inPlaceRegion) {
      this.diagnostics.push({
        level: "error",
        code: "PLACE_REGION_UNCLOSED",
        message: "Unclosed .PLACE_REGION block at EOF.",
        lineNumber: lineCount,
      });
    }
  }
}

/**
 * Where the next exponent mark or run of more than SHORT_NUMBER_DIGITS digits
 * stands in a text: the engine's own searches find them a stretch at a time,
 * so that a row is settled by comparing its end with theirs instead of
 * looking at each of its characters (which, before the reader is compiled,
 * costs a call per character).
 */
class RiskyNumbers {
  private lower = -1;
  private upper = -1;
  private digits = -1;
  private readonly longRun = new RegExp(`[0-9]{${SHORT_NUMBER_DIGITS + 1}}`, "g");

  constructor(readonly text: string) {}

  /** holdsOnlyShortNumbers(text, start, end), for ranges asked in ascending order. */
  noneIn(start: number, end: number): boolean {
    const text = this.text;
    // A position found from an earlier start stays the first one from a later
    // start that does not pass it; the text's length stands for none.
    if (this.lower < start) this.lower = foundOrLength(text, text.indexOf("e", start));
    if (this.upper < start) this.upper = foundOrLength(text, text.indexOf("E", start));
    if (this.digits < start) {
      const run = this.longRun;
      run.lastIndex = start;
      this.digits = run.test(text) ? run.lastIndex - (SHORT_NUMBER_DIGITS + 1) : text.length;
    }
    return this.lower >= end && this.upper >= end && this.digits >= end;
  }
}

function foundOrLength(text: string, index: number): number {
  return index < 0 ? text.length : index;
}

/**
 * Moves past the lines from the next one on that are plain outline rows of
 * short numbers (the bulk of a library), keeping their ranges: a small loop
 * that is compiled early and runs without the general line's tests. Stops at
 * the first other line, left current (true), or at the end (false).
 */
function takeShortPointRows(lines: TextLines, risky: RiskyNumbers, rows: SpanList): boolean {
  const text = lines.text;
  while (lines.next()) {
    const { start, end } = lines;
    let lead = start;
    let code = text.charCodeAt(lead);
    while (lead < end && (code === 32 || code === 9)) code = text.charCodeAt(++lead);
    // Blank lines, lines that may name a directive (".") or a property ("P") and
    // lines that start with other blanks or beyond ASCII take the general path.
    const general = lead === end || code <= 32 || code >= 128 || code === 46 || code === 80;
    if (general || !risky.noneIn(lead, end)) return true;
    rows.push(start, end);
  }
  return false;
}

/**
 * Reads the part definitions of a library file, with every issue found:
 * electrical blocks as `components`, mechanical blocks (same record layout)
 * as `mechanical`.
 */
export function parseEmpDetailed(text: string): EmpParseResult {
  const lines = new TextLines(text);
  const scan = new TextScanner(text);
  const risky = new RiskyNumbers(text);
  const reader = new LibraryReader(text);

  let more = lines.next();
  for (; more; more = reader.takesRows() ? takeShortPointRows(lines, risky, reader.geometryRows) : lines.next()) {
    const { start, end } = lines;
    const lead = scan.skipBlanks(start, end);
    // Only a line whose text starts with "." can name a directive (in any case): other rows are not trimmed.
    const trimmed = lead < end && text.charCodeAt(lead) === 46 ? text.slice(lead, scan.trimmedEnd(lead, end)) : null;
    if (trimmed !== null) {
      const starts = blockStartOf(trimmed);
      if (starts !== null) {
        reader.startBlock(starts, text.slice(start, end), lines.count);
        continue;
      }
      const ends = blockEndOf(trimmed);
      if (ends !== null) {
        reader.endBlock(ends, text.slice(start, end), lines.count);
        continue;
      }
    }

    const block = reader.block;
    if (block === null) continue;
    if (block.defLine === null) {
      reader.definition(block, text.slice(start, end), lines.count);
      continue;
    }
    if (reader.inPlaceRegion) {
      if (trimmed !== null && trimmed.toUpperCase().startsWith(".END_PLACE_REGION")) reader.inPlaceRegion = false;
      continue;
    }
    // The code test first: a call per row to learn that a point row is no property costs more.
    if (text.charCodeAt(lead) === 80 && text.startsWith("PROP", lead)) {
      reader.propRows.push(start, end);
    } else if (trimmed !== null && trimmed.toUpperCase().startsWith(".PLACE_REGION")) {
      reader.inPlaceRegion = true;
    } else if (outlineRowInRange(scan, lead, end, block.parsed?.unit)) {
      // The row's text is made once its block is complete.
      reader.geometryRows.push(start, end);
    } else {
      reader.outOfRange(block, text.slice(start, end), lines.count);
    }
  }
  reader.atEnd(lines.count);

  const { components, mechanical, diagnostics } = reader;
  return { components, mechanical, diagnostics, diagnosticsReport: buildEmpDiagnosticsReport(diagnostics) };
}

/** The electrical definitions of a library file, without the issues. */
export function parseEmp(text: string): EmpDefinition[] {
  return parseEmpDetailed(text).components;
}

// A loop's list is made at most this long ahead; a longer outline grows it
// (an array made far larger would not be kept as a plain list of elements).
const MAX_PRESIZED_POINTS = 1 << 14;

/**
 * Turns outline rows ("loop x y [angle]") into loops in ascending loop number.
 * Numbers stay in the file's unit; arc points get their computed centre.
 */
export function parseEmpPartGeometry(rows: readonly string[]): GeoPoint[][] {
  const byLoop = new Map<number, GeoPoint[]>();
  const fields = new FieldScanner(4);
  // A loop's rows come together: the last loop's list is kept at hand, made
  // at the size of the rows left and cut to its points when the loop changes
  // or the rows end, so that a long outline is not copied as it grows.
  let lastId = Number.NaN;
  let points: GeoPoint[] = [];
  let count = 0;
  for (let r = 0; r < rows.length; r++) {
    // Fields past the angle are not looked at.
    const fieldCount = fields.scan(rows[r], 4);
    if (fieldCount < 3) continue;
    const loop = fields.integer(0);
    const x = fields.number(1);
    const y = fields.number(2);
    if (Number.isNaN(loop) || loop < 0 || Number.isNaN(x) || Number.isNaN(y)) continue;
    let angle = fieldCount > 3 ? fields.number(3) : 0;
    if (Number.isNaN(angle)) angle = 0;
    const id = loop === 0 ? 0 : loop;
    if (id !== lastId) {
      points.length = count;
      const known = byLoop.get(id);
      if (known === undefined) {
        points = new Array<GeoPoint>(Math.min(rows.length - r, MAX_PRESIZED_POINTS));
        count = 0;
        byLoop.set(id, points);
      } else {
        points = known;
        count = known.length;
      }
      lastId = id;
    }
    const magnitude = Math.abs(angle);
    const centre =
      count > 0 && magnitude >= MIN_ARC_ANGLE && magnitude < FULL_CIRCLE_ANGLE
        ? computeIdfArcCenter(points[count - 1].x, points[count - 1].y, x, y, angle)
        : null;
    // Made whole, in the order the members were always given.
    points[count++] =
      centre === null ? { x, y, angle, id } : { x, y, angle, id, arcCenterX: centre.cx, arcCenterY: centre.cy };
  }
  points.length = count;
  return [...byLoop.keys()].sort((a, b) => a - b).map((id) => byLoop.get(id)!);
}
