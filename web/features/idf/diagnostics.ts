// Issues found by the IDF readers, grouped into reports with a fix suggestion
// per code, and the diagnostics file the user can save.

import { countLevels, type DiagnosticIssueCore, type DiagnosticLevel } from "../board/diagnostics";

export type { DiagnosticLevel } from "../board/diagnostics";

export interface DiagnosticIssue extends DiagnosticIssueCore {
  /**
   * File line from 1, or for board-file outline, hole and placement rows the
   * row within its section; 0 for an issue about the whole file.
   */
  lineNumber: number;
  /** Board-file section key. */
  section?: string;
  /** The raw line the issue is about. */
  line?: string;
}

export interface DiagnosticsReportGroup {
  section?: string;
  code: string;
  level: DiagnosticLevel;
  count: number;
  suggestion?: string;
}

export interface DiagnosticsReport {
  total: number;
  warningCount: number;
  errorCount: number;
  groups: DiagnosticsReportGroup[];
}

export const EMN_SUGGESTIONS: Readonly<Record<string, string>> = {
  END_MARKER_UNEXPECTED: "Remove extra .END_* marker or add its matching opening section.",
  END_MARKER_MISMATCH: "Close each section with the exact matching .END_* marker.",
  SECTION_IMPLICIT_CLOSE: "Add the missing .END_* marker before the next section.",
  DIRECTIVE_UNKNOWN: "Check directive spelling and IDF version compatibility.",
  SECTION_UNCLOSED_AT_EOF: "Add the expected .END_* marker before EOF.",
  BOARD_THICKNESS_INVALID: "Set board thickness to a valid numeric value.",
  BOARD_OUTLINE_FIELDS_SHORT: "Provide at least loopId, x, y in board outline rows.",
  BOARD_LOOP_ID_INVALID: "Use a non-negative integer loop id (0, 1, 2...).",
  BOARD_COORDINATE_INVALID: "Use valid numeric x/y coordinates for board outline.",
  BOARD_ANGLE_INVALID: "Use a numeric arc angle; use 0 for straight segments.",
  HOLE_FIELDS_SHORT: "Provide diameter, x, y in drilled hole rows.",
  HOLE_VALUE_INVALID: "Use valid numeric diameter/x/y for drilled holes.",
  PLACEMENT_LOCATION_MISSING: "Add a location line after each placement definition line.",
  PLACEMENT_COORDINATE_INVALID: "Use valid numeric x/y coordinates for placement.",
  PLACEMENT_SIDE_INVALID: "Use TOP or BOTTOM for placement side.",
  PART_HEIGHT_MISSING: "Provide the library file (.emp) beside the board file: it gives the heights.",
  ENCODING_FALLBACK: "Export the file as UTF-8, or check the names with non-ASCII letters.",
};

export const EMP_SUGGESTIONS: Readonly<Record<string, string>> = {
  END_ELECTRICAL_UNEXPECTED: "Remove unexpected .END_ELECTRICAL or add matching .ELECTRICAL.",
  ELECTRICAL_BLOCK_IMPLICIT_CLOSE: "Close each .ELECTRICAL block before starting the next block.",
  ELECTRICAL_DEF_INVALID: 'Use definition format: "Package" "PartNumber" MM <height>.',
  ELECTRICAL_DEF_MISSING: "Add a valid definition line after .ELECTRICAL.",
  ELECTRICAL_BLOCK_UNCLOSED: "Add .END_ELECTRICAL before EOF.",
  ELECTRICAL_COORDINATE_INVALID: "Use outline coordinates within 1e9 mm.",
  ELECTRICAL_HEIGHT_INVALID: "Use a height within 1e9 mm.",
  ELECTRICAL_POWER_INVALID: "Give POWER_OPR in milliwatts, from 0 to 1e9 (1,000,000 W).",
  PLACE_REGION_UNCLOSED: "Add .END_PLACE_REGION before .END_ELECTRICAL or EOF.",
  END_MECHANICAL_UNEXPECTED: "Remove unexpected .END_MECHANICAL or add matching .MECHANICAL.",
  MECHANICAL_BLOCK_IMPLICIT_CLOSE: "Close each .MECHANICAL block before starting the next block.",
  MECHANICAL_DEF_INVALID: 'Use definition format: "Geometry" "PartNumber" MM <height>.',
  MECHANICAL_DEF_MISSING: "Add a valid definition line after .MECHANICAL.",
  MECHANICAL_BLOCK_UNCLOSED: "Add .END_MECHANICAL before EOF.",
  MECHANICAL_COORDINATE_INVALID: "Use outline coordinates within 1e9 mm.",
  MECHANICAL_HEIGHT_INVALID: "Use a height within 1e9 mm.",
  MECHANICAL_POWER_INVALID: "Give POWER_OPR in milliwatts, from 0 to 1e9 (1,000,000 W).",
  ENCODING_FALLBACK: "Export the file as UTF-8, or check the names with non-ASCII letters.",
  PART_HEIGHT_MISSING: "Give these parts a height in the library file or the properties panel.",
  PART_HEIGHT_OVER_25MM: "Check the library file's heights and their unit (MM or THOU).",
};

export const ENCODING_FALLBACK_MESSAGE = "Read as Windows-1252: the file is not valid UTF-8";

/** The issue of a file read as Windows-1252; line 0: it is about the whole file. */
export function encodingFallbackIssue(): DiagnosticIssue {
  return { level: "warning", code: "ENCODING_FALLBACK", message: ENCODING_FALLBACK_MESSAGE, lineNumber: 0 };
}

function suggestionFor(table: Readonly<Record<string, string>>, code: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(table, code) ? table[code] : undefined;
}

function compareText(a: string, b: string): number {
  const x = a.toLowerCase();
  const y = b.toLowerCase();
  return x < y ? -1 : x > y ? 1 : 0;
}

function buildReport(
  issues: readonly DiagnosticIssue[],
  withSection: boolean,
  suggestions: Readonly<Record<string, string>>,
): DiagnosticsReport {
  const groups = new Map<string, DiagnosticsReportGroup & { first: number }>();
  issues.forEach((issue, index) => {
    const section = issue.section ?? "global";
    const code = issue.code || "UNCLASSIFIED";
    // NUL cannot occur in a section key or code, so the joined key is unambiguous.
    const key = withSection ? `${section}\0${code}\0${issue.level}` : `${code}\0${issue.level}`;
    const group = groups.get(key);
    if (group !== undefined) {
      group.count++;
      return;
    }
    const suggestion = suggestionFor(suggestions, code);
    groups.set(key, {
      ...(withSection ? { section } : {}),
      code,
      level: issue.level,
      count: 1,
      ...(suggestion !== undefined ? { suggestion } : {}),
      first: index,
    });
  });
  const ordered = [...groups.values()].sort((a, b) => {
    const errorsFirst = Number(b.level === "error") - Number(a.level === "error");
    if (errorsFirst !== 0) return errorsFirst;
    if (withSection) {
      const bySection = compareText(a.section ?? "", b.section ?? "");
      if (bySection !== 0) return bySection;
    }
    return compareText(a.code, b.code) || a.first - b.first;
  });
  return {
    ...countLevels(issues),
    groups: ordered.map(({ first: _first, ...group }) => group),
  };
}

/** Board-file report, grouped by section, code and level; undefined when there is no issue. */
export function buildEmnDiagnosticsReport(issues?: readonly DiagnosticIssue[] | null): DiagnosticsReport | undefined {
  if (issues === undefined || issues === null || issues.length === 0) return undefined;
  return buildReport(issues, true, EMN_SUGGESTIONS);
}

/** Library-file report, grouped by code and level; zeros and no groups without issues. */
export function buildEmpDiagnosticsReport(issues?: readonly DiagnosticIssue[] | null): DiagnosticsReport {
  return buildReport(issues ?? [], false, EMP_SUGGESTIONS);
}

// ---------------------------------------------------------------------------
// Header facts

export interface IdfHeaderFacts {
  version?: string;
  creationTool?: string;
  date?: string;
  /** The unit word of the board name line, upper-cased (MM, THOU, ...). */
  unit?: string;
}

// Tool and board names are quoted only when they hold a blank in real files.
const HEADER_NAME = String.raw`(?:"([^"]+)"|([^\s"]+)(?=\s|$))`;
const BOARD_FILE_FULL = new RegExp(String.raw`^BOARD_FILE\s+(\S+)\s+${HEADER_NAME}\s+(\S+)(?:\s+\d+)?$`, "i");
const BOARD_FILE_START = new RegExp(String.raw`^BOARD_FILE\s+(\S+)\s+${HEADER_NAME}`, "i");
const UNIT_LINE = /(?:"[^"]+"|(?:^|\s)[^\s"]+)\s+([A-Za-z]+)$/;

/** Version, tool, date and unit from the lines of a board file's header section. */
export function readIdfHeaderFacts(headerLines: readonly string[]): IdfHeaderFacts {
  const facts: IdfHeaderFacts = {};
  for (const raw of headerLines) {
    const line = raw.trim();
    if (line === "") continue;
    if (line.slice(0, 10).toUpperCase() === "BOARD_FILE") {
      const full = BOARD_FILE_FULL.exec(line);
      if (full !== null) {
        facts.version = full[1];
        facts.creationTool = full[2] ?? full[3];
        facts.date = full[4];
      } else {
        const start = BOARD_FILE_START.exec(line);
        if (start !== null) {
          facts.version = start[1];
          facts.creationTool = start[2] ?? start[3];
        }
      }
      continue;
    }
    if (facts.unit === undefined) {
      const unit = UNIT_LINE.exec(line);
      if (unit !== null) facts.unit = unit[1].toUpperCase();
    }
  }
  return facts;
}

// ---------------------------------------------------------------------------
// Diagnostics file

export interface IdfDiagnosticsExportInput {
  emnDiagnostics?: readonly DiagnosticIssue[] | null;
  empDiagnostics?: readonly DiagnosticIssue[] | null;
  sourceFileName: string;
  empSourceFileName?: string | null;
  emnHeaderLines: readonly string[];
  emnComponentCount: number;
  empDefinitionCount?: number | null;
  /** The library file's `.MECHANICAL` definitions, counted apart from the electrical ones. */
  empMechanicalDefinitionCount?: number | null;
}

export interface IdfDiagnosticsPayload {
  schemaVersion: "1.2";
  generatedAt: string;
  sourceFiles: { emn: string; emp?: string };
  idf: IdfHeaderFacts & { componentCount: number; empDefinitionCount?: number; empMechanicalDefinitionCount?: number };
  overall: { total: number; warningCount: number; errorCount: number };
  emn: { report: DiagnosticsReport; diagnostics: DiagnosticIssue[] };
  emp: { report: DiagnosticsReport; diagnostics: DiagnosticIssue[] };
}

export function buildIdfDiagnosticsExportPayload(input: IdfDiagnosticsExportInput): IdfDiagnosticsPayload {
  const emnDiagnostics = [...(input.emnDiagnostics ?? [])];
  const empDiagnostics = [...(input.empDiagnostics ?? [])];
  const emnReport = buildEmnDiagnosticsReport(emnDiagnostics) ?? {
    total: 0,
    warningCount: 0,
    errorCount: 0,
    groups: [],
  };
  const empReport = buildEmpDiagnosticsReport(empDiagnostics);
  const header = readIdfHeaderFacts(input.emnHeaderLines);
  const empName = input.empSourceFileName;
  const definitions = input.empDefinitionCount;
  const mechanical = input.empMechanicalDefinitionCount;
  return {
    schemaVersion: "1.2",
    generatedAt: new Date().toISOString(),
    sourceFiles: {
      emn: input.sourceFileName,
      ...(empName !== undefined && empName !== null ? { emp: empName } : {}),
    },
    idf: {
      ...(header.version !== undefined ? { version: header.version } : {}),
      ...(header.creationTool !== undefined ? { creationTool: header.creationTool } : {}),
      ...(header.date !== undefined ? { date: header.date } : {}),
      ...(header.unit !== undefined ? { unit: header.unit } : {}),
      componentCount: input.emnComponentCount,
      ...(definitions !== undefined && definitions !== null ? { empDefinitionCount: definitions } : {}),
      ...(mechanical !== undefined && mechanical !== null ? { empMechanicalDefinitionCount: mechanical } : {}),
    },
    overall: {
      total: emnReport.total + empReport.total,
      warningCount: emnReport.warningCount + empReport.warningCount,
      errorCount: emnReport.errorCount + empReport.errorCount,
    },
    emn: { report: emnReport, diagnostics: emnDiagnostics },
    emp: { report: empReport, diagnostics: empDiagnostics },
  };
}

/** The payload as the saved file's text. */
export function serializeIdfDiagnosticsPayload(payload: IdfDiagnosticsPayload): string {
  return JSON.stringify(payload, null, 2);
}

/** "<board file name without .emn>_diagnostics.json". */
export function idfDiagnosticsFileName(boardFileName: string): string {
  return boardFileName.replace(/\.emn$/i, "") + "_diagnostics.json";
}
