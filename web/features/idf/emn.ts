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
import {
  FieldScanner,
  THREE_NAMES,
  isWhiteSpace,
  matchQuotedChain,
  namesOf,
  readNumber,
  splitFields,
  splitLines,
} from "./text";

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

function readSections(lines: readonly string[], issues: DiagnosticIssue[]): EmnSections {
  const sections = emptySections();
  let open: DirectiveRule | null = null;
  let target: string[] | null = null;
  for (let i = 0; i < lines.length; i++) {
    const raw = lines[i];
    // Only directive lines need trimming; data rows go to their section untouched.
    const first = raw.charCodeAt(0);
    if ((first > 32 && first !== 46 && first < 128) || raw.charCodeAt(firstNonBlank(raw)) !== 46 /* "." */) {
      if (target !== null) target.push(raw);
      continue;
    }
    const trimmed = raw.trim();
    const lineNumber = i + 1;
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
      open = null;
      target = null;
      continue;
    }
    const rule = DIRECTIVES.find((r) => r.test(trimmed));
    if (rule === undefined) {
      sections.other.push(raw);
      issues.push({
        level: "warning",
        code: "DIRECTIVE_UNKNOWN",
        message: `Unknown directive: ${trimmed}`,
        lineNumber,
        line: raw,
      });
      continue;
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
    open = rule;
    target = rule.dropped === true ? null : sections[rule.key as EmnSectionKey];
  }
  if (open !== null) {
    issues.push({
      level: "error",
      code: "SECTION_UNCLOSED_AT_EOF",
      message: `Section ${open.key} missing ${open.end} at EOF`,
      lineNumber: lines.length,
      section: open.key,
    });
  }
  return sections;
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

function readDrilledHoles(rows: readonly string[], issues: DiagnosticIssue[], mmPerUnit: number): EmnHole[] {
  const holes: EmnHole[] = [];
  const section = "drilledHoles";
  const fields = new FieldScanner(5);
  for (let i = 0; i < rows.length; i++) {
    const raw = rows[i];
    // Only "fewer than 3" and "5 or more" matter.
    const count = fields.scan(raw, 5);
    const n = i + 1;
    if (count < 3) {
      issues.push(
        sectionIssue("warning", "HOLE_FIELDS_SHORT", "Drilled hole has fewer than 3 fields", n, section, raw),
      );
      continue;
    }
    const dia = fields.number(0);
    const x = fields.number(1);
    const y = fields.number(2);
    // NaN fails the range check too.
    if (!lengthInRange(dia, mmPerUnit) || !lengthInRange(x, mmPerUnit) || !lengthInRange(y, mmPerUnit)) {
      issues.push(
        sectionIssue("error", "HOLE_VALUE_INVALID", "Invalid drilled hole values (dia/x/y)", n, section, raw),
      );
      continue;
    }
    holes.push(count >= 5 ? { x, y, dia, associatedPart: fields.field(4) } : { x, y, dia });
  }
  return holes;
}

// ---------------------------------------------------------------------------
// Pass 2c: placement

interface PlacementRecord {
  packageType: string;
  partNumber: string;
  refDes: string;
}

/**
 * Three names: either three double-quoted texts anywhere in the line, or a
 * line of exactly three names, each quoted or written without quotes.
 */
export function readPlacementRecord(raw: string, scanner: FieldScanner = new FieldScanner(4)): PlacementRecord | null {
  if (raw.indexOf('"') < 0) {
    // Without quotes, three names are exactly three blank-separated fields.
    if (scanner.scan(raw) !== 3) return null;
    return { packageType: scanner.field(0), partNumber: scanner.field(1), refDes: scanner.field(2) };
  }
  const quoted = matchQuotedChain(raw, 3);
  if (quoted !== null) {
    const [packageType, partNumber, refDes] = quoted.texts;
    return { packageType, partNumber, refDes };
  }
  const bare = THREE_NAMES.exec(raw.trim());
  if (bare === null) return null;
  const [packageType, partNumber, refDes] = namesOf(bare, 3);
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

function sideWord(field: string): BoardSide | null {
  if (field.length !== 3 && field.length !== 6) return null;
  const upper = field.toUpperCase();
  return upper === "TOP" || upper === "BOTTOM" ? upper : null;
}

/** Whether the field of `length` characters at `start` is TOP or BOTTOM in any case, sliced only when it may be. */
function isSideAt(line: string, start: number, length: number): boolean {
  const first = line.charCodeAt(start) | 32;
  if (length === 3) return first === 116 /* t */ && sideWord(line.substr(start, 3)) !== null;
  return length === 6 && first === 98 /* b */ && sideWord(line.substr(start, 6)) !== null;
}

export function readLocationLine(raw: string, scanner: FieldScanner = new FieldScanner(16)): Location {
  const count = scanner.scan(raw);
  // Rows with more fields than the scanner keeps are rare; read them the plain way.
  const list = count > scanner.capacity ? splitFields(raw.trim()) : null;
  const field = (k: number) => (list === null ? scanner.field(k) : list[k]);
  const number = (k: number) => (list === null ? scanner.number(k) : readNumber(list[k]));
  if (count < 2) {
    return {
      x: 0,
      y: 0,
      rotation: 0,
      side: "TOP",
      xValid: false,
      yValid: false,
      sideValid: false,
    };
  }
  const x = number(0);
  const y = number(1);
  let sideIndex = -1;
  for (let k = 0; k < count; k++) {
    const isSide =
      list !== null ? sideWord(list[k]) !== null : isSideAt(raw, scanner.start[k], scanner.end[k] - scanner.start[k]);
    if (isSide) {
      sideIndex = k;
      break;
    }
  }
  let rotation: number;
  let sideText: string;
  if (sideIndex >= 0) {
    rotation = sideIndex === 0 ? 0 : number(sideIndex - 1);
    sideText = field(sideIndex);
  } else {
    rotation = count > 2 ? number(2) : Number.NaN;
    sideText = count > 3 ? field(3) : "TOP";
  }
  const side = sideWord(sideText);
  return {
    x: Number.isNaN(x) ? 0 : x,
    y: Number.isNaN(y) ? 0 : y,
    rotation: Number.isNaN(rotation) ? 0 : rotation,
    side: side ?? "TOP",
    xValid: !Number.isNaN(x),
    yValid: !Number.isNaN(y),
    sideValid: side !== null,
  };
}

function readPlacements(rows: readonly string[], issues: DiagnosticIssue[], mmPerUnit: number): EmnComponent[] {
  const components: EmnComponent[] = [];
  const section = "placementRaw";
  const scanner = new FieldScanner(16);
  let cursor = 0;
  while (cursor < rows.length) {
    const recordIndex = cursor;
    const record = readPlacementRecord(rows[recordIndex], scanner);
    cursor++;
    if (record === null || record.partNumber === "Part No") continue;
    let locationIndex = cursor;
    while (locationIndex < rows.length && isBlank(rows[locationIndex])) locationIndex++;
    if (locationIndex >= rows.length) {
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
      break;
    }
    const raw = rows[locationIndex];
    const location = readLocationLine(raw, scanner);
    const xRead = location.xValid && lengthInRange(location.x, mmPerUnit);
    const yRead = location.yValid && lengthInRange(location.y, mmPerUnit);
    if (!xRead || !yRead) {
      issues.push(
        sectionIssue(
          "error",
          "PLACEMENT_COORDINATE_INVALID",
          `Invalid placement coordinates for ${record.refDes}`,
          locationIndex + 1,
          section,
          raw,
        ),
      );
    }
    if (!location.sideValid) {
      issues.push(
        sectionIssue(
          "warning",
          "PLACEMENT_SIDE_INVALID",
          `Invalid placement side for ${record.refDes}; defaulted to TOP`,
          locationIndex + 1,
          section,
          raw,
        ),
      );
    }
    components.push({
      packageType: record.packageType,
      partNumber: record.partNumber,
      refDes: record.refDes,
      x: xRead ? location.x : 0,
      y: yRead ? location.y : 0,
      rotation: location.rotation,
      side: location.side,
    });
    cursor = locationIndex + 1;
  }
  return components;
}

// ---------------------------------------------------------------------------

/** Reads the text of an IDF 3.0 board file. */
export function parseEmn(text: string): EmnParseResult {
  const lines = splitLines(text);
  const sectionIssues: DiagnosticIssue[] = [];
  const sections = readSections(lines, sectionIssues);
  const outlineIssues: DiagnosticIssue[] = [];
  // Lengths stay in the file's unit, but are checked as millimetres.
  const mmPerUnit = readIdfHeaderFacts(sections.header).unit === "THOU" ? 0.0254 : 1;
  const { loops, thickness } = readBoardOutline(sections.boardOutline, outlineIssues, mmPerUnit);
  const holeIssues: DiagnosticIssue[] = [];
  const holes = readDrilledHoles(sections.drilledHoles, holeIssues, mmPerUnit);
  const placementIssues: DiagnosticIssue[] = [];
  const components = readPlacements(sections.placementRaw, placementIssues, mmPerUnit);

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
