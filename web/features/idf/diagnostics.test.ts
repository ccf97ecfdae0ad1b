import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  buildEmnDiagnosticsReport,
  buildEmpDiagnosticsReport,
  buildIdfDiagnosticsExportPayload,
  idfDiagnosticsFileName,
  readIdfHeaderFacts,
  serializeIdfDiagnosticsPayload,
  type DiagnosticIssue,
} from "./diagnostics";

const issue = (level: DiagnosticIssue["level"], code: string, section?: string): DiagnosticIssue => ({
  level,
  code,
  message: code,
  lineNumber: 1,
  ...(section !== undefined ? { section } : {}),
});

describe("board-file report", () => {
  it("is absent for no issues", () => {
    expect(buildEmnDiagnosticsReport(undefined)).toBeUndefined();
    expect(buildEmnDiagnosticsReport([])).toBeUndefined();
  });

  it("puts error groups first and counts repeated keys", () => {
    const report = buildEmnDiagnosticsReport([
      issue("warning", "DIRECTIVE_UNKNOWN"),
      issue("error", "END_MARKER_MISMATCH", "placementRaw"),
      issue("warning", "DIRECTIVE_UNKNOWN"),
    ]);
    expect(report).toEqual({
      total: 3,
      warningCount: 2,
      errorCount: 1,
      groups: [
        {
          section: "placementRaw",
          code: "END_MARKER_MISMATCH",
          level: "error",
          count: 1,
          suggestion: "Close each section with the exact matching .END_* marker.",
        },
        {
          section: "global",
          code: "DIRECTIVE_UNKNOWN",
          level: "warning",
          count: 2,
          suggestion: "Check directive spelling and IDF version compatibility.",
        },
      ],
    });
  });

  it("orders by section, then code, ignoring case; same code at two levels makes two groups", () => {
    const report = buildEmnDiagnosticsReport([
      issue("warning", "PLACEMENT_SIDE_INVALID", "placeRegion"),
      issue("warning", "b_code", "placementRaw"),
      issue("warning", "A_CODE", "placementRaw"),
      issue("info", "A_CODE", "placementRaw"),
      issue("error", "HOLE_VALUE_INVALID", "drilledHoles"),
      issue("error", "", "boardOutline"),
      issue("warning", "BOARD_LOOP_ID_INVALID", "boardOutline"),
    ])!;
    expect(report.groups.map((g) => [g.level, g.section, g.code])).toEqual([
      ["error", "boardOutline", "UNCLASSIFIED"],
      ["error", "drilledHoles", "HOLE_VALUE_INVALID"],
      ["warning", "boardOutline", "BOARD_LOOP_ID_INVALID"],
      ["warning", "placementRaw", "A_CODE"],
      ["info", "placementRaw", "A_CODE"],
      ["warning", "placementRaw", "b_code"],
      ["warning", "placeRegion", "PLACEMENT_SIDE_INVALID"],
    ]);
    expect(report.groups.find((g) => g.code === "A_CODE")).not.toHaveProperty("suggestion");
    expect(report.groups[0]).not.toHaveProperty("suggestion");
  });

  it("looks up board-file suggestions only", () => {
    const report = buildEmnDiagnosticsReport([issue("error", "ELECTRICAL_DEF_INVALID")])!;
    expect(report.groups[0]).not.toHaveProperty("suggestion");
  });
});

describe("library-file report", () => {
  it("is zeros without issues", () => {
    expect(buildEmpDiagnosticsReport(undefined)).toEqual({ total: 0, warningCount: 0, errorCount: 0, groups: [] });
  });

  it("groups by code and level without sections, errors first", () => {
    const report = buildEmpDiagnosticsReport([
      issue("warning", "END_ELECTRICAL_UNEXPECTED"),
      issue("error", "PLACE_REGION_UNCLOSED"),
      issue("error", "ELECTRICAL_DEF_INVALID"),
      issue("error", "ELECTRICAL_DEF_INVALID"),
    ]);
    expect(report).toEqual({
      total: 4,
      warningCount: 1,
      errorCount: 3,
      groups: [
        {
          code: "ELECTRICAL_DEF_INVALID",
          level: "error",
          count: 2,
          suggestion: 'Use definition format: "Package" "PartNumber" MM <height>.',
        },
        {
          code: "PLACE_REGION_UNCLOSED",
          level: "error",
          count: 1,
          suggestion: "Add .END_PLACE_REGION before .END_ELECTRICAL or EOF.",
        },
        {
          code: "END_ELECTRICAL_UNEXPECTED",
          level: "warning",
          count: 1,
          suggestion: "Remove unexpected .END_ELECTRICAL or add matching .ELECTRICAL.",
        },
      ],
    });
  });
});

describe("header facts", () => {
  it.each([
    {
      name: "quoted tool with date and number",
      lines: ['BOARD_FILE 3.0 "Sample File Generator" 10/22/96.16:02:44 1', "sample_board THOU"],
      facts: { version: "3.0", creationTool: "Sample File Generator", date: "10/22/96.16:02:44", unit: "THOU" },
    },
    {
      name: "bare tool and bare board name",
      lines: ["BOARD_FILE         3.0  allegro_16.5  2012/12/10.15:43:34  1", "BEAGLEBONE_REVC2.brd  THOU"],
      facts: { version: "3.0", creationTool: "allegro_16.5", date: "2012/12/10.15:43:34", unit: "THOU" },
    },
    {
      name: "a last field that is no whole number gives version and tool only",
      lines: ['board_file 3.0 "Tool" 1/1/96 x', '"my board" mm'],
      facts: { version: "3.0", creationTool: "Tool", unit: "MM" },
    },
    {
      name: "a quoted Windows path as board name",
      lines: ['  BOARD_FILE    3.0    "PADS Layout 9.5"    2022/08/24.09:48:03    1  ', '"f:\\esp_4l.emn"    MM   '],
      facts: { version: "3.0", creationTool: "PADS Layout 9.5", date: "2022/08/24.09:48:03", unit: "MM" },
    },
    {
      name: "a later BOARD_FILE line replaces the values, the first unit stays",
      lines: ['BOARD_FILE 2.0 "Old" d1', "", "b THOU", 'BOARD_FILE 3.0 "New" d2 7', "b MM"],
      facts: { version: "3.0", creationTool: "New", date: "d2", unit: "THOU" },
    },
    {
      name: "lines that give nothing",
      lines: ["BOARD_FILE", 'BOARD_FILE 3.0 ""', '"" MM', "board 12", "MM"],
      facts: {},
    },
  ])("$name", ({ lines, facts }) => {
    expect(readIdfHeaderFacts(lines)).toEqual(facts);
  });
});

describe("diagnostics file", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2024-05-06T07:08:09.010Z"));
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("for a clean board file without library file", () => {
    const payload = buildIdfDiagnosticsExportPayload({
      emnDiagnostics: undefined,
      empDiagnostics: undefined,
      sourceFileName: "board.emn",
      empSourceFileName: null,
      emnHeaderLines: ['BOARD_FILE 3.0 "Gen" 10/22/96 1', "b MM"],
      emnComponentCount: 11,
    });
    const zero = { total: 0, warningCount: 0, errorCount: 0, groups: [] };
    expect(payload).toEqual({
      schemaVersion: "1.2",
      generatedAt: "2024-05-06T07:08:09.010Z",
      sourceFiles: { emn: "board.emn" },
      idf: { version: "3.0", creationTool: "Gen", date: "10/22/96", unit: "MM", componentCount: 11 },
      overall: { total: 0, warningCount: 0, errorCount: 0 },
      emn: { report: zero, diagnostics: [] },
      emp: { report: zero, diagnostics: [] },
    });
    expect(Object.keys(payload)).toEqual([
      "schemaVersion",
      "generatedAt",
      "sourceFiles",
      "idf",
      "overall",
      "emn",
      "emp",
    ]);
    expect(serializeIdfDiagnosticsPayload(payload)).toBe(JSON.stringify(payload, null, 2));
  });

  it("sums both reports and names the library file", () => {
    const emn = [issue("warning", "DIRECTIVE_UNKNOWN"), issue("error", "HOLE_VALUE_INVALID", "drilledHoles")];
    const emp = [issue("error", "ELECTRICAL_DEF_MISSING")];
    const payload = buildIdfDiagnosticsExportPayload({
      emnDiagnostics: emn,
      empDiagnostics: emp,
      sourceFileName: "b.emn",
      empSourceFileName: "b.emp",
      emnHeaderLines: [],
      emnComponentCount: 0,
      empDefinitionCount: 0,
    });
    expect(payload.sourceFiles).toEqual({ emn: "b.emn", emp: "b.emp" });
    expect(payload.idf).toEqual({ componentCount: 0, empDefinitionCount: 0 });
    expect(payload.overall).toEqual({ total: 3, warningCount: 1, errorCount: 2 });
    expect(payload.emn.diagnostics).toEqual(emn);
    expect(payload.emp.report.groups.map((g) => g.code)).toEqual(["ELECTRICAL_DEF_MISSING"]);
  });

  it("counts the library file's mechanical definitions apart from the electrical ones", async () => {
    const { buildIdfPayloadFromFiles } = await import("../diagnostics/idfReport");
    const read = (name: string) =>
      readFileSync(fileURLToPath(new URL(`./__fixtures__/${name}`, import.meta.url)), "utf8");
    const payload = await buildIdfPayloadFromFiles(
      new File([read("mechanical.emn")], "mechanical.emn"),
      new File([read("mechanical.emp")], "mechanical.emp"),
    );
    expect(payload.idf).toMatchObject({ componentCount: 3, empDefinitionCount: 1, empMechanicalDefinitionCount: 1 });
    expect(payload.overall.total).toBe(0);
  });

  it.each([
    ["board.emn", "board_diagnostics.json"],
    ["BOARD.EMN", "BOARD_diagnostics.json"],
    ["board.Emn.emn", "board.Emn_diagnostics.json"],
    ["board.txt", "board.txt_diagnostics.json"],
    ["emn", "emn_diagnostics.json"],
  ])("file name of %s is %s", (name, expected) => {
    expect(idfDiagnosticsFileName(name)).toBe(expected);
  });
});
