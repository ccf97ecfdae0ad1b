// Reader of IDF 3.0 board files (.emn). A pure function of the text: it never
// stops on bad content; every problem becomes one issue and reading goes on.
// Lengths are returned as the numbers in the file, in the header's unit.

import type { BoardOutlinePoint, BoardSide, BoardStats } from "@/features/board/model";
import { boardStatsFromLoops } from "@/features/board/geometry";
import { lengthInRange } from "@/features/board/lengths";
import {
  buildEmnDiagnosticsReport,
  readIdfHeaderFacts,
  type DiagnosticIssue,
  type DiagnosticsReport,
} from "./diagnostics";
import { TextLines } from "./scan";
import { FieldScanner, NamePool, TextScanner, isWhiteSpace, matchQuotedChain } from "./text";

export type EmnSectionKey =
  | "header"
  | "boardOutline"
  | "routeOutline"
  | "routeKeepout"
  | "placeKeepout"
  | "viaKeepout"
  | "placeRegion"
  | "drilledHoles"
  | "placementRaw"
  | "other";

export type EmnSections = Record<EmnSectionKey, string[]>;

export interface EmnComponent {
  packageType: string;
  partNumber: string;
  refDes: string;
  x: number;
  y: number;
  rotation: number;
  side: BoardSide;
  /** Never set by the board file; heights come from the library file. */
  height?: number;
}

export interface EmnHole {
  x: number;
  y: number;
  dia: number;
  /** Fifth field of the row (BOARD, a reference designator, ...). */
  associatedPart?: string;
}

export interface EmnParseResult {
  sections: EmnSections;
  components: EmnComponent[];
  outlineLoops: BoardOutlinePoint[][];
  holes: EmnHole[];
  stats: BoardStats;
  diagnostics?: DiagnosticIssue[];
  diagnosticsReport?: DiagnosticsReport;
}

interface DirectiveRule {
  test: (trimmed: string) => boolean;
  /** The section's key in issues; where its rows go unless `dropped`. */
  key: EmnSectionKey | SkippedSectionKey;
  end: string;
  dropped?: true;
}

/** Standard sections the board model takes nothing from; their rows are read past. */
type SkippedSectionKey = "otherOutline" | "placeOutline" | "notes";

const startsWith = (prefix: string) => (t: string) => t.startsWith(prefix);
const contains = (part: string) => (t: string) => t.includes(part);

// First matching row wins. Outline directives are tested with "contains"
// because some writers put text before the keyword.
const DIRECTIVES: readonly DirectiveRule[] = [
  { test: startsWith(".HEADER"), key: "header", end: ".END_HEADER" },
  { test: contains(".BOARD_OUTLINE"), key: "boardOutline", end: ".END_BOARD_OUTLINE" },
  { test: contains(".ROUTE_OUTLINE"), key: "routeOutline", end: ".END_ROUTE_OUTLINE" },
  { test: startsWith(".ROUTE_KEEPOUT"), key: "routeKeepout", end: ".END_ROUTE_KEEPOUT" },
  { test: startsWith(".PLACE_KEEPOUT"), key: "placeKeepout", end: ".END_PLACE_KEEPOUT" },
  { test: startsWith(".VIA_KEEPOUT"), key: "viaKeepout", end: ".END_VIA_KEEPOUT" },
  { test: contains(".PLACE_REGION"), key: "placeRegion", end: ".END_PLACE_REGION" },
  { test: startsWith(".DRILLED_HOLES"), key: "drilledHoles", end: ".END_DRILLED_HOLES" },
  { test: startsWith(".PLACEMENT"), key: "placementRaw", end: ".END_PLACEMENT" },
  // The board file's other standard sections: read past without an issue.
  { test: startsWith(".OTHER_OUTLINE"), key: "otherOutline", end: ".END_OTHER_OUTLINE", dropped: true },
  { test: startsWith(".PLACE_OUTLINE"), key: "placeOutline", end: ".END_PLACE_OUTLINE", dropped: true },
  { test: startsWith(".NOTES"), key: "notes", end: ".END_NOTES", dropped: true },
];

function emptySections(): EmnSections {
  return {
    header: [],
    boardOutline: [],
    routeOutline: [],
    routeKeepout: [],
    placeKeepout: [],
    viaKeepout: [],
    placeRegion: [],
    drilledHoles: [],
    placementRaw: [],
    other: [],
  };
}

/** Index of the first non-blank character, or the length for a blank line. */
function firstNonBlank(line: string): number {
  let i = 0;
  while (i < line.length && isWhiteSpace(line.charCodeAt(i))) i++;
  return i;
}

function isBlank(line: string): boolean {
  return firstNonBlank(line) === line.length;
}

function sectionIssue(
  level: DiagnosticIssue["level"],
  code: string,
  message: string,
  lineNumber: number,
  section: EmnSectionKey,
  line: string,
): DiagnosticIssue {
  return { level, code, message, lineNumber, section, line };
}

// ---------------------------------------------------------------------------
// Pass 1: sections

/**
 * The rows of the two large sections are not cut out in pass 1: it keeps
 * where each run of their rows stands (a run ends at a directive line), and
 * pass 2 reads each run's lines again, making the row texts as it reads them.
 */
class RowRuns {
  /** Run k: `counts[k]` lines from index `starts[k]` of the text. */
  readonly starts: number[] = [];
  readonly counts: number[] = [];
  /** All the runs' lines. */
  rows = 0;

  add(start: number, count: number): void {
    if (count === 0) return;
    this.starts.push(start);
    this.counts.push(count);
    this.rows += count;
  }
}

interface LargeSections {
  drilledHoles: RowRuns;
  placementRaw: RowRuns;
}

/** The section open while pass 1 reads: where its rows go. */
class SectionState {
  open: DirectiveRule | null = null;
  target: string[] | null = null;
  targetRuns: RowRuns | null = null;

  constructor(
    readonly sections: EmnSections,
    readonly runs: LargeSections,
    readonly issues: DiagnosticIssue[],
  ) {}

  /**
   * A line whose text starts with ".": an end marker, a known directive that
   * opens its section, or an unknown one. Kept apart from the row loop, which
   * then stays small and sees only rows.
   */
  directive(raw: string, trimmed: string, lineNumber: number): void {
    const { issues, open } = this;
    if (trimmed.startsWith(".END_")) {
      if (open === null) {
        issues.push({
          level: "warning",
          code: "END_MARKER_UNEXPECTED",
          message: `Unexpected end marker: ${trimmed}`,
          lineNumber,
          line: raw,
        });
      } else if (!trimmed.startsWith(open.end)) {
        issues.push({
          level: "error",
          code: "END_MARKER_MISMATCH",
          message: `End marker mismatch: ${trimmed}, expected ${open.end}`,
          lineNumber,
          section: open.key,
          line: raw,
        });
      }
      this.open = null;
      this.target = null;
      this.targetRuns = null;
      return;
    }
    const rule = DIRECTIVES.find((r) => r.test(trimmed));
    if (rule === undefined) {
      this.sections.other.push(raw);
      issues.push({
        level: "warning",
        code: "DIRECTIVE_UNKNOWN",
        message: `Unknown directive: ${trimmed}`,
        lineNumber,
        line: raw,
      });
      return;
    }
    if (open !== null) {
      issues.push({
        level: "warning",
        code: "SECTION_IMPLICIT_CLOSE",
        message: `Section ${open.key} implicitly closed by ${trimmed}`,
        lineNumber,
        section: open.key,
        line: raw,
      });
    }
    this.open = rule;
    this.target = rule.dropped === true ? null : this.sections[rule.key as EmnSectionKey];
    this.targetRuns = rule.key === "drilledHoles" || rule.key === "placementRaw" ? this.runs[rule.key] : null;
  }
}

function readSections(scan: TextScanner, issues: DiagnosticIssue[], runs: LargeSections): EmnSections {
  const text = scan.text;
  const sections = emptySections();
  const state = new SectionState(sections, runs, issues);
  const lines = new TextLines(text);
  // The run of large-section rows being counted: from the text index runStart, runCount lines.
  let runStart = 0;
  let runCount = 0;
  while (lines.next()) {
    const { start, end } = lines;
    // Only directive lines need trimming; data rows go to their section untouched.
    const first = start < end ? text.charCodeAt(start) : Number.NaN;
    const lead = scan.skipBlanks(start, end);
    if ((first > 32 && first !== 46 && first < 128) || lead === end || text.charCodeAt(lead) !== 46 /* "." */) {
      if (state.targetRuns !== null) {
        if (runCount === 0) runStart = start;
        runCount++;
      } else if (state.target !== null) state.target.push(text.slice(start, end));
      continue;
    }
    if (state.targetRuns !== null) state.targetRuns.add(runStart, runCount);
    runCount = 0;
    state.directive(text.slice(start, end), text.slice(lead, scan.trimmedEnd(lead, end)), lines.count);
  }
  if (state.targetRuns !== null) state.targetRuns.add(runStart, runCount);
  const { open } = state;
  if (open !== null) {
    issues.push({
      level: "error",
      code: "SECTION_UNCLOSED_AT_EOF",
      message: `Section ${open.key} missing ${open.end} at EOF`,
      lineNumber: lines.count,
      section: open.key,
    });
  }
  return sections;
}

/**
 * The lines of a section's runs one after the other, as TextLines cuts them;
 * `rows` holds each line's text, made as the line is reached.
 */
class RunLines {
  /** The current line is text[start, end), row `index` of the section. */
  start = 0;
  end = 0;
  index = -1;
  readonly rows: string[];
  private readonly lines: TextLines;
  private run = -1;
  private left = 0;

  constructor(
    readonly text: string,
    readonly runs: RowRuns,
  ) {
    this.lines = new TextLines(text);
    // Made once at its size: growing row by row would copy it again and again.
    this.rows = new Array<string>(runs.rows);
  }

  next(): boolean {
    const lines = this.lines;
    if (this.left === 0) {
      if (++this.run >= this.runs.starts.length) return false;
      lines.moveTo(this.runs.starts[this.run]);
      this.left = this.runs.counts[this.run];
    }
    this.left--;
    lines.next();
    this.start = lines.start;
    this.end = lines.end;
    this.rows[++this.index] = this.text.slice(this.start, this.end);
    return true;
  }
}

// ---------------------------------------------------------------------------
// Pass 2a: board outline

function readBoardOutline(
  rows: readonly string[],
  issues: DiagnosticIssue[],
  mmPerUnit: number,
): { loops: BoardOutlinePoint[][]; thickness: number } {
  const byLoop = new Map<number, BoardOutlinePoint[]>();
  let thickness = 0;
  const section = "boardOutline";
  const fields = new FieldScanner(4);
  for (let i = 0; i < rows.length; i++) {
    const raw = rows[i];
    if (isBlank(raw)) continue;
    const n = i + 1;
    const count = fields.scan(raw);
    if (count === 1) {
      const value = fields.number(0);
      if (Number.isNaN(value) || !lengthInRange(value, mmPerUnit)) {
        issues.push(sectionIssue("warning", "BOARD_THICKNESS_INVALID", "Invalid board thickness", n, section, raw));
      } else {
        thickness = value;
      }
      continue;
    }
    if (count === 2) {
      issues.push(
        sectionIssue("warning", "BOARD_OUTLINE_FIELDS_SHORT", "Board outline has fewer than 3 fields", n, section, raw),
      );
      continue;
    }
    const loop = fields.integer(0);
    if (Number.isNaN(loop) || loop < 0) {
      issues.push(
        sectionIssue("warning", "BOARD_LOOP_ID_INVALID", `Invalid loop id: ${fields.field(0)}`, n, section, raw),
      );
      continue;
    }
    const x = fields.number(1);
    const y = fields.number(2);
    if (Number.isNaN(x) || Number.isNaN(y) || !lengthInRange(x, mmPerUnit) || !lengthInRange(y, mmPerUnit)) {
      issues.push(
        sectionIssue("error", "BOARD_COORDINATE_INVALID", "Invalid board outline coordinates", n, section, raw),
      );
      continue;
    }
    let angle = 0;
    if (count > 3) {
      angle = fields.number(3);
      if (Number.isNaN(angle)) {
        issues.push(
          sectionIssue("warning", "BOARD_ANGLE_INVALID", "Invalid board angle; defaulted to 0", n, section, raw),
        );
        angle = 0;
      }
    }
    // -0 would read as loop 0 but print as "-0" in the model.
    const id = loop === 0 ? 0 : loop;
    let points = byLoop.get(id);
    if (points === undefined) {
      points = [];
      byLoop.set(id, points);
    }
    points.push({ x, y, id, angle });
  }
  const loops = [...byLoop.keys()].sort((a, b) => a - b).map((id) => byLoop.get(id)!);
  return { loops, thickness };
}

// ---------------------------------------------------------------------------
// Pass 2b: drilled holes

/** Reads the section's rows from its runs; the rows' texts are left in `lines.rows`. */
function readDrilledHoles(
  scan: TextScanner,
  names: NamePool,
  lines: RunLines,
  issues: DiagnosticIssue[],
  mmPerUnit: number,
): EmnHole[] {
  const { rows } = lines;
  // At most one hole a row: made at that size and cut to the count read, not grown row by row.
  const holes: EmnHole[] = new Array<EmnHole>(rows.length);
  let count = 0;
  const section = "drilledHoles";
  while (lines.next()) {
    const { start, end, index: i } = lines;
    // Fields 0 to 2 are the numbers, field 4 the associated part; only "fewer than 3" and "5 or more" matter.
    // Each field is read as a number, which never holds white space and so ends
    // within its field; the field's end is looked for from there.
    const dia = scan.number(scan.skipBlanks(start, end));
    const xAt = scan.skipBlanks(scan.fieldEnd(scan.afterNumber(), end), end);
    const x = scan.number(xAt);
    const yAt = scan.skipBlanks(scan.fieldEnd(scan.afterNumber(), end), end);
    if (yAt === end) {
      issues.push(
        sectionIssue("warning", "HOLE_FIELDS_SHORT", "Drilled hole has fewer than 3 fields", i + 1, section, rows[i]),
      );
      continue;
    }
    const y = scan.number(yAt);
    // NaN fails the range check too.
    if (!lengthInRange(dia, mmPerUnit) || !lengthInRange(x, mmPerUnit) || !lengthInRange(y, mmPerUnit)) {
      issues.push(
        sectionIssue("error", "HOLE_VALUE_INVALID", "Invalid drilled hole values (dia/x/y)", i + 1, section, rows[i]),
      );
      continue;
    }
    const typeAt = scan.skipBlanks(scan.fieldEnd(scan.afterNumber(), end), end);
    const partAt = scan.skipBlanks(scan.fieldEnd(typeAt, end), end);
    holes[count++] =
      partAt < end ? { x, y, dia, associatedPart: names.name(partAt, scan.fieldEnd(partAt, end)) } : { x, y, dia };
  }
  holes.length = count;
  return holes;
}

// ---------------------------------------------------------------------------
// Pass 2c: placement

interface PlacementRecord {
  packageType: string;
  partNumber: string;
  refDes: string;
}

/** The record line's three names, filled in place by `readRecordAt`: one object for the whole section. */
class RecordNames implements PlacementRecord {
  packageType = "";
  partNumber = "";
  refDes = "";

  /** Where the three names were found: start and end of each. */
  readonly bounds = new Int32Array(6);

  /** Package and part names repeat from row to row; reference designators do not. */
  constructor(readonly names: NamePool) {}

  set(packageType: string, partNumber: string, refDes: string): void {
    this.packageType = packageType;
    this.partNumber = partNumber;
    this.refDes = refDes;
  }
}

const QUOTE = 34;

/** Whether text[start, end) holds at least `wanted` double quotes. */
function hasQuotes(text: string, start: number, end: number, wanted: number): boolean {
  // A loop bounded by the line: indexOf would search on past it, through the rest of the file.
  let found = 0;
  for (let i = start; i < end; i++) {
    if (text.charCodeAt(i) === QUOTE && ++found === wanted) return true;
  }
  return false;
}

// Where the last name read by `nameEnd` begins and ends (without its quotes).
let nameStart = 0;
let nameStop = 0;

/**
 * Reads one name of THREE_NAMES at `i` (a quoted text, or a run without blanks
 * and quotes); the index after it, or -1 when none stands there.
 */
function nameEnd(scan: TextScanner, i: number, end: number): number {
  if (i >= end) return -1;
  const text = scan.text;
  if (text.charCodeAt(i) === QUOTE) {
    let close = i + 1;
    while (close < end && text.charCodeAt(close) !== QUOTE) close++;
    if (close >= end) return -1;
    nameStart = i + 1;
    nameStop = close;
    return close + 1;
  }
  let j = i;
  for (; j < end; j++) {
    const c = text.charCodeAt(j);
    if (c === QUOTE || scan.isBlankAt(j)) break;
  }
  nameStart = i;
  nameStop = j;
  return j;
}

/**
 * THREE_NAMES (see text.ts) on the trimmed line text[start, end), matched by hand: each name
 * can end in one place only, so the match needs no backtracking.
 */
function readThreeNamesAt(scan: TextScanner, start: number, end: number, into: RecordNames): boolean {
  const { bounds } = into;
  let i = scan.skipBlanks(start, end);
  for (let k = 0; k < 3; k++) {
    i = nameEnd(scan, i, end);
    if (i < 0) return false;
    bounds[2 * k] = nameStart;
    bounds[2 * k + 1] = nameStop;
    const next = scan.skipBlanks(i, end);
    // Blanks after the first two names; nothing but blanks after the last.
    if (k < 2 ? next === i : next !== end) return false;
    i = next;
  }
  const { names } = into;
  into.set(names.name(bounds[0], bounds[1]), names.name(bounds[2], bounds[3]), scan.text.slice(bounds[4], bounds[5]));
  return true;
}

/**
 * Three names: either three double-quoted texts anywhere in the line, or a
 * line of exactly three names, each quoted or written without quotes. `raw`
 * is text[start, end).
 */
function readRecordAt(scan: TextScanner, start: number, end: number, raw: string, into: RecordNames): boolean {
  // Without six quotes there is no chain of three quoted texts.
  if (hasQuotes(scan.text, start, end, 6)) {
    const quoted = matchQuotedChain(raw, 3);
    if (quoted !== null) {
      const [packageType, partNumber, refDes] = quoted.texts;
      into.set(packageType, partNumber, refDes);
      return true;
    }
  }
  return readThreeNamesAt(scan, start, end, into);
}

/**
 * Three names: either three double-quoted texts anywhere in the line, or a
 * line of exactly three names, each quoted or written without quotes.
 */
export function readPlacementRecord(raw: string): PlacementRecord | null {
  const names = new RecordNames(new NamePool(raw));
  if (!readRecordAt(new TextScanner(raw), 0, raw.length, raw, names)) return null;
  const { packageType, partNumber, refDes } = names;
  return { packageType, partNumber, refDes };
}

interface Location {
  x: number;
  y: number;
  rotation: number;
  side: BoardSide;
  /** Each coordinate on its own: one that does not read is 0, the other keeps its value. */
  xValid: boolean;
  yValid: boolean;
  sideValid: boolean;
}

/** A location line's values, filled in place by `read`: one object for the whole section. */
class LocationReader implements Location {
  x = 0;
  y = 0;
  rotation = 0;
  side: BoardSide = "TOP";
  xValid = false;
  yValid = false;
  sideValid = false;

  /**
   * Reads text[start, end): x and y are fields 0 and 1; the side is the first
   * field that is TOP or BOTTOM, the rotation the field before it; without a
   * side, the rotation is field 2 and field 3 (no side word) makes the side invalid.
   */
  read(scan: TextScanner, start: number, end: number): void {
    const text = scan.text;
    const xAt = scan.skipBlanks(start, end);
    const xEnd = scan.fieldEnd(xAt, end);
    const yAt = scan.skipBlanks(xEnd, end);
    if (yAt === end) {
      this.x = 0;
      this.y = 0;
      this.rotation = 0;
      this.side = "TOP";
      this.xValid = false;
      this.yValid = false;
      this.sideValid = false;
      return;
    }
    const x = scan.number(xAt);
    const y = scan.number(yAt);
    let side = sideAt(text, xAt, xEnd);
    let rotation = 0;
    let sideValid = true;
    if (side === null) {
      let previous = xAt;
      let at = yAt;
      let fields = 2;
      let thirdAt = -1;
      let fourthAt = -1;
      for (;;) {
        const atEnd = scan.fieldEnd(at, end);
        side = sideAt(text, at, atEnd);
        if (side !== null) {
          rotation = scan.number(previous);
          break;
        }
        previous = at;
        at = scan.skipBlanks(atEnd, end);
        if (at === end) break;
        fields++;
        if (fields === 3) thirdAt = at;
        else if (fields === 4) fourthAt = at;
      }
      if (side === null) {
        rotation = thirdAt >= 0 ? scan.number(thirdAt) : Number.NaN;
        // Field 3 is no side word (the side would have been found); with three fields or fewer the side is TOP.
        sideValid = fourthAt < 0;
      }
    }
    this.x = Number.isNaN(x) ? 0 : x;
    this.y = Number.isNaN(y) ? 0 : y;
    this.rotation = Number.isNaN(rotation) ? 0 : rotation;
    this.side = side ?? "TOP";
    this.xValid = !Number.isNaN(x);
    this.yValid = !Number.isNaN(y);
    this.sideValid = sideValid;
  }
}

/** TOP or BOTTOM when text[start, end) is that word in any case; null otherwise. */
function sideAt(text: string, start: number, end: number): BoardSide | null {
  const length = end - start;
  if (length === 3) return isWordAt(text, start, "top") ? "TOP" : null;
  if (length === 6) return isWordAt(text, start, "bottom") ? "BOTTOM" : null;
  return null;
}

/**
 * Whether the text at `start` is `lower` (ASCII lower-case letters) in any
 * case. No other character upper-cases to a plain ASCII letter of TOP or
 * BOTTOM, so this agrees with comparing the upper-cased field.
 */
function isWordAt(text: string, start: number, lower: string): boolean {
  for (let k = 0; k < lower.length; k++) {
    if ((text.charCodeAt(start + k) | 32) !== lower.charCodeAt(k)) return false;
  }
  return true;
}

export function readLocationLine(raw: string): Location {
  const reader = new LocationReader();
  reader.read(new TextScanner(raw), 0, raw.length);
  const { x, y, rotation, side, xValid, yValid, sideValid } = reader;
  return { x, y, rotation, side, xValid, yValid, sideValid };
}

/**
 * Reads the section's rows from its runs; the rows' texts are left in `lines.rows`.
 * A record line, then its location line after any blank rows.
 */
function readPlacements(
  scan: TextScanner,
  names: NamePool,
  lines: RunLines,
  issues: DiagnosticIssue[],
  mmPerUnit: number,
): EmnComponent[] {
  const { rows } = lines;
  // A component takes two rows at least: made at that size and cut to the count read.
  const components: EmnComponent[] = new Array<EmnComponent>(rows.length >> 1);
  let count = 0;
  const section = "placementRaw";
  const record = new RecordNames(names);
  const location = new LocationReader();
  // The row of the record whose location line is looked for; -1 while a record is looked for.
  let recordIndex = -1;
  while (lines.next()) {
    const { start, end, index } = lines;
    if (recordIndex < 0) {
      if (!readRecordAt(scan, start, end, rows[index], record)) continue;
      if (record.partNumber === "Part No") continue;
      recordIndex = index;
      continue;
    }
    if (scan.skipBlanks(start, end) === end) continue;
    recordIndex = -1;
    location.read(scan, start, end);
    const xRead = location.xValid && lengthInRange(location.x, mmPerUnit);
    const yRead = location.yValid && lengthInRange(location.y, mmPerUnit);
    if (!xRead || !yRead) {
      issues.push(
        sectionIssue(
          "error",
          "PLACEMENT_COORDINATE_INVALID",
          `Invalid placement coordinates for ${record.refDes}`,
          index + 1,
          section,
          rows[index],
        ),
      );
    }
    if (!location.sideValid) {
      issues.push(
        sectionIssue(
          "warning",
          "PLACEMENT_SIDE_INVALID",
          `Invalid placement side for ${record.refDes}; defaulted to TOP`,
          index + 1,
          section,
          rows[index],
        ),
      );
    }
    components[count++] = {
      packageType: record.packageType,
      partNumber: record.partNumber,
      refDes: record.refDes,
      x: xRead ? location.x : 0,
      y: yRead ? location.y : 0,
      rotation: location.rotation,
      side: location.side,
    };
  }
  if (recordIndex >= 0) {
    issues.push(
      sectionIssue(
        "error",
        "PLACEMENT_LOCATION_MISSING",
        `Missing location line for ${record.refDes}`,
        recordIndex + 1,
        section,
        rows[recordIndex],
      ),
    );
  }
  components.length = count;
  return components;
}

// ---------------------------------------------------------------------------

/** Reads the text of an IDF 3.0 board file. */
export function parseEmn(text: string): EmnParseResult {
  const sectionIssues: DiagnosticIssue[] = [];
  const runs: LargeSections = { drilledHoles: new RowRuns(), placementRaw: new RowRuns() };
  const scan = new TextScanner(text);
  // Hole owners, packages and part numbers: one pool for the file.
  const names = new NamePool(text);
  const sections = readSections(scan, sectionIssues, runs);
  const outlineIssues: DiagnosticIssue[] = [];
  // Lengths stay in the file's unit, but are checked as millimetres.
  const mmPerUnit = readIdfHeaderFacts(sections.header).unit === "THOU" ? 0.0254 : 1;
  const { loops, thickness } = readBoardOutline(sections.boardOutline, outlineIssues, mmPerUnit);
  const holeIssues: DiagnosticIssue[] = [];
  const holeLines = new RunLines(text, runs.drilledHoles);
  const holes = readDrilledHoles(scan, names, holeLines, holeIssues, mmPerUnit);
  sections.drilledHoles = holeLines.rows;
  const placementIssues: DiagnosticIssue[] = [];
  const placementLines = new RunLines(text, runs.placementRaw);
  const components = readPlacements(scan, names, placementLines, placementIssues, mmPerUnit);
  sections.placementRaw = placementLines.rows;

  const result: EmnParseResult = {
    sections,
    components,
    outlineLoops: loops,
    holes,
    stats: boardStatsFromLoops(loops, thickness),
  };
  const diagnostics = [...sectionIssues, ...outlineIssues, ...holeIssues, ...placementIssues];
  if (diagnostics.length > 0) {
    result.diagnostics = diagnostics;
    result.diagnosticsReport = buildEmnDiagnosticsReport(diagnostics);
  }
  return result;
}
