import { describe, expect, it } from "vitest";
import { createEmptyProject, type PcbProject } from "../board/model";
import { buildIdfDiagnosticsExportPayload } from "../idf/diagnostics";
import { buildCvprojSnapshot, parseCvprojText, serializeCvprojSnapshot } from "../project/format";
import type { OdbDiagnosticsMetadata } from "../odb/importProject";
import {
  buildOdbDiagnosticsPayload,
  diagnosticsDescription,
  idfDiagnosticsDialogData,
  odbDiagnosticsDialogData,
  odbDiagnosticsFileName,
  placeholderDialogData,
  storedIdfReport,
  storedOdbReport,
  storedReportDialogData,
} from "./data";

const NOW = new Date("2026-01-02T03:04:05.000Z");
const FACTS: OdbDiagnosticsMetadata = {
  diagnosticsRunAt: 1,
  detectedUnit: "INCH",
  rotationMode: "cw",
  rotationDecision: "auto:default->raw",
  sourceApp: "Tool",
  componentCount: 1234,
  archiveEntryCount: 289,
  placementCandidateCount: 3,
  matchedPlacementFileCount: 2,
  stackupLayerCount: 19,
  boardWidth: 167.005,
  boardHeight: 134.112,
  boardThickness: 2.2859999999999996,
  heightDirectPartCount: 140,
  heightLibraryOrDerivedPartCount: 0,
  heightMissingPartCount: 4,
  heightDirectInstanceCount: 791,
  heightLibraryOrDerivedInstanceCount: 0,
  heightMissingInstanceCount: 22,
};
const SUMMARY = {
  total: 4,
  warningCount: 2,
  errorCount: 1,
  issues: [
    { level: "warning" as const, code: "W1", message: "w1" },
    { level: "warning" as const, code: "W2", message: "w2" },
    { level: "error" as const, code: "E1", message: "e1" },
    { level: "info" as const, code: "HEIGHT_COVERAGE_MISSING", message: "h" },
  ],
};

const rows = (metadata: { label: string; value: string }[]) =>
  Object.fromEntries(metadata.map((r) => [r.label, r.value]));

describe("ODB++ diagnostics report", () => {
  it.each([
    ["job.tar.gz", "job_diagnostics.json"],
    ["Board.ZIP", "Board_diagnostics.json"],
    ["x.TGZ", "x_diagnostics.json"],
    ["plain.odb", "plain.odb_diagnostics.json"],
  ])("%s is saved as %s", (name, out) => expect(odbDiagnosticsFileName(name)).toBe(out));

  it("shows every row with its label, and the counts", () => {
    const data = odbDiagnosticsDialogData(SUMMARY, "job.tar.gz", FACTS, NOW);
    expect(data.metadata.map((r) => r.label)).toEqual([
      "Generated At",
      "Source File",
      "Components",
      "Archive Entries",
      "Placement Candidates",
      "Matched Placement Files",
      "Stackup Layers",
      "ODB Unit",
      "Rotation Mode",
      "Rotation Decision",
      "Source App",
      "Board Size",
      "Board Thickness",
      "Height Coverage (Parts)",
      "Height Coverage (Instances)",
    ]);
    expect(rows(data.metadata)).toMatchObject({
      "Generated At": "2026-01-02T03:04:05.000Z",
      Components: `${(1234).toLocaleString()} components`,
      "ODB Unit": "INCH",
      "Rotation Mode": "Remap (360 - angle)",
      "Board Size": "167.005 x 134.112 mm",
      "Board Thickness": "2.286 mm",
      "Stackup Layers": "19",
      "Height Coverage (Parts)": "direct 140, library/derived 0, missing 4",
      "Height Coverage (Instances)": "direct 791, library/derived 0, missing 22",
    });
    expect(data).toMatchObject({ title: "ODB Diagnostics", filename: "job_diagnostics.json", total: 4 });
    expect(data.issues[0]).toEqual({ source: "ODB", level: "warning", code: "W1", message: "w1" });
    expect(diagnosticsDescription(data)).toBe("4 issue(s): 1 info, 2 warning(s), 1 error(s)");
  });

  it("shows - for absent facts, UNKNOWN for an absent unit, and the raw label", () => {
    const sparse: OdbDiagnosticsMetadata = {
      ...FACTS,
      detectedUnit: undefined,
      rotationMode: "raw",
      sourceApp: undefined,
      boardWidth: undefined,
      boardThickness: undefined,
      stackupLayerCount: undefined,
    };
    const r = rows(odbDiagnosticsDialogData(SUMMARY, "j.zip", sparse, NOW).metadata);
    expect(r).toMatchObject({
      "ODB Unit": "UNKNOWN",
      "Rotation Mode": "Original (ODB angle)",
      "Source App": "-",
      "Board Size": "-",
      "Board Thickness": "-",
      "Stackup Layers": "-",
    });
    expect(
      rows(odbDiagnosticsDialogData(SUMMARY, "j.zip", { ...FACTS, rotationMode: "auto" }, NOW).metadata)[
        "Rotation Mode"
      ],
    ).toBe("-");
    // An archive that states no thickness: the value the views and exports take.
    expect(
      rows(odbDiagnosticsDialogData(SUMMARY, "j.zip", { ...FACTS, boardThickness: 0 }, NOW).metadata)[
        "Board Thickness"
      ],
    ).toBe("1.600 mm (assumed)");
  });

  it("writes the payload in its field order and leaves out absent facts", () => {
    const payload = buildOdbDiagnosticsPayload(SUMMARY, "job.tgz", { ...FACTS, sourceApp: undefined }, NOW);
    const text = JSON.stringify(payload, null, 2);
    const back = JSON.parse(text) as Record<string, Record<string, unknown>>;
    expect(Object.keys(back)).toEqual(["schemaVersion", "generatedAt", "sourceFileName", "odb", "diagnostics"]);
    expect(back.schemaVersion).toBe("1.1");
    expect(Object.keys(back.odb)).toEqual(Object.keys(FACTS).filter((k) => k !== "sourceApp"));
    expect(back.diagnostics).toEqual(SUMMARY);
  });
});

describe("IDF report and placeholder", () => {
  it("takes codes, locations and rows from the IDF payload", () => {
    const payload = buildIdfDiagnosticsExportPayload({
      emnDiagnostics: [
        { level: "error", code: "", message: "no code", lineNumber: 7 },
        { level: "warning", code: "BOARD_LOOP_ID_INVALID", message: "loop", lineNumber: 3, section: "boardOutline" },
      ],
      empDiagnostics: [{ level: "info", code: "EMP_X", message: "x", lineNumber: 12 }],
      sourceFileName: "board.EMN",
      empSourceFileName: null,
      emnHeaderLines: [".HEADER", 'BOARD_FILE 3.0 "Tool" 2024/01/01.12:00:00 1', "b MM", ".END_HEADER"],
      emnComponentCount: 5,
    });
    const data = idfDiagnosticsDialogData(payload, "board.EMN");
    expect(data.title).toBe("IDF Diagnostics");
    expect(data.filename).toBe("board_diagnostics.json");
    expect(data.issues.map((i) => [i.source, i.code, i.location])).toEqual([
      ["EMN", "UNCLASSIFIED", "L7"],
      ["EMN", "BOARD_LOOP_ID_INVALID", "boardOutline:L3"],
      ["EMP", "EMP_X", "L12"],
    ]);
    expect(rows(data.metadata)).toMatchObject({
      "EMN File": "board.EMN",
      "EMP File": "-",
      Components: "5 components",
      "EMP Definitions": "-",
      "EMP Mechanical Definitions": "-",
    });
    expect(data.metadata.map((r) => r.label)).toEqual([
      "Generated At",
      "EMN File",
      "EMP File",
      "IDF Version",
      "Creation Tool",
      "Creation Date",
      "Unit",
      "Components",
      "EMP Definitions",
      "EMP Mechanical Definitions",
    ]);
  });

  it("opens the placeholder before any import", () => {
    const data = placeholderDialogData(NOW);
    expect(data).toEqual({
      title: "Diagnostics",
      filename: "diagnostics.json",
      payload: {
        generatedAt: NOW.toISOString(),
        message: "No diagnostics available yet. Please import an IDF/ODB file first.",
      },
      warningCount: 0,
      errorCount: 0,
      total: 0,
      issues: [],
      metadata: [
        { label: "Generated At", value: NOW.toISOString() },
        { label: "Status", value: "No diagnostics available yet" },
      ],
    });
    expect(diagnosticsDescription(data)).toBe("0 issue(s): 0 info, 0 warning(s), 0 error(s)");
    expect(diagnosticsDescription(null)).toBe("No diagnostics loaded.");
  });
});

describe("the report a project keeps", () => {
  const idfPayload = () =>
    buildIdfDiagnosticsExportPayload({
      emnDiagnostics: [{ level: "error", code: "X", message: "cut", lineNumber: 7, section: "placement" }],
      empDiagnostics: [],
      sourceFileName: "board.emn",
      empSourceFileName: "board.emp",
      emnHeaderLines: [".HEADER", 'BOARD_FILE 3.0 "Tool" 2024/01/01.12:00:00 1', "b MM", ".END_HEADER"],
      emnComponentCount: 5,
      empDefinitionCount: 2,
    });

  /** Saved in a project file and opened again, as a later session does. */
  function reopened(project: PcbProject): PcbProject {
    const text = serializeCvprojSnapshot(buildCvprojSnapshot({ project }));
    return parseCvprojText(text).project;
  }

  it.each([
    ["ODB++", () => buildOdbDiagnosticsPayload(SUMMARY, "job.tgz", FACTS, NOW)],
    ["IDF", idfPayload],
  ] as const)("the %s report comes back after a reopen as it was shown", (format, payloadOf) => {
    const payload = payloadOf();
    const [stored, shown] =
      format === "IDF"
        ? [
            storedIdfReport(payload as ReturnType<typeof idfPayload>),
            idfDiagnosticsDialogData(payload as never, "board.emn"),
          ]
        : [storedOdbReport(payload as never), odbDiagnosticsDialogData(SUMMARY, "job.tgz", FACTS, NOW)];
    const project = createEmptyProject();
    project.metadata = { sourceFileName: "x", importDiagnostics: stored };
    expect(storedReportDialogData(reopened(project).metadata.importDiagnostics)).toEqual(shown);
  });

  it.each([
    ["no report (an older project)", undefined],
    ["another form", { format: "odb", payload: { generatedAt: NOW.toISOString(), diagnostics: "none" } }],
    ["an unknown reader", { format: "gerber", payload: { generatedAt: NOW.toISOString() } }],
    ["no time", { ...storedOdbReport(buildOdbDiagnosticsPayload(SUMMARY, "job.tgz", FACTS, NOW)), payload: {} }],
    [
      "issues without text",
      storedOdbReport({
        ...buildOdbDiagnosticsPayload(SUMMARY, "job.tgz", FACTS, NOW),
        diagnostics: { ...SUMMARY, issues: [{ level: "error" } as never] },
      }),
    ],
  ])("%s gives no stored dialog data, so the placeholder shows", (_what, stored) => {
    expect(storedReportDialogData(stored)).toBeNull();
  });
});
