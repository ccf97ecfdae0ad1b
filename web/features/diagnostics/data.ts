// What the diagnostics dialog shows and saves: the ODB++ report, the IDF
// report and the placeholder before any import.

import type { DiagnosticLevel } from "../board/diagnostics";
import type { StoredDiagnosticsReport } from "../board/model";
import { ASSUMED_BOARD_THICKNESS_MM } from "../board/thickness";
import type { IdfDiagnosticsPayload } from "../idf/diagnostics";
import type { OdbDiagnosticsSummary } from "../odb/domain/diagnostics";
import type { OdbDiagnosticsMetadata } from "../odb/importProject";

export interface DiagnosticsDialogIssue {
  source: "EMN" | "EMP" | "ODB";
  level: DiagnosticLevel | (string & {});
  code: string;
  message: string;
  location?: string;
}

export interface DiagnosticsMetadataRow {
  label: string;
  value: string;
}

export interface DiagnosticsDialogData {
  title: string;
  filename: string;
  payload: unknown;
  warningCount: number;
  errorCount: number;
  total: number;
  issues: DiagnosticsDialogIssue[];
  metadata: DiagnosticsMetadataRow[];
}

export interface OdbDiagnosticsPayload {
  schemaVersion: "1.1";
  generatedAt: string;
  sourceFileName: string;
  odb: OdbDiagnosticsMetadata;
  diagnostics: OdbDiagnosticsSummary;
}

const ODB_FIELDS = [
  "diagnosticsRunAt",
  "detectedUnit",
  "rotationMode",
  "rotationDecision",
  "sourceApp",
  "componentCount",
  "archiveEntryCount",
  "placementCandidateCount",
  "matchedPlacementFileCount",
  "stackupLayerCount",
  "boardWidth",
  "boardHeight",
  "boardThickness",
  "heightDirectPartCount",
  "heightLibraryOrDerivedPartCount",
  "heightMissingPartCount",
  "heightDirectInstanceCount",
  "heightLibraryOrDerivedInstanceCount",
  "heightMissingInstanceCount",
] as const satisfies readonly (keyof OdbDiagnosticsMetadata)[];

const DASH = "-";
const count = (n: number | undefined): string => (typeof n === "number" ? n.toLocaleString() : DASH);
const text = (v: string | undefined): string => (v === undefined || v === "" ? DASH : v);
const finite = (v: number | undefined): v is number => typeof v === "number" && Number.isFinite(v);

/** A board that states no thickness is shown with the one the views and exports assume. */
function thicknessRow(mm: number | undefined): string {
  if (!finite(mm)) return DASH;
  return mm > 0 ? `${mm.toFixed(3)} mm` : `${ASSUMED_BOARD_THICKNESS_MM.toFixed(3)} mm (assumed)`;
}

/** "<archive name without .zip, .tgz or .tar.gz>_diagnostics.json". */
export function odbDiagnosticsFileName(archiveName: string): string {
  return archiveName.replace(/\.(?:zip|tgz|tar\.gz)$/i, "") + "_diagnostics.json";
}

const ROTATION_LABELS: Readonly<Record<string, string>> = {
  cw: "Remap (360 - angle)",
  raw: "Original (ODB angle)",
};

export function buildOdbDiagnosticsPayload(
  summary: OdbDiagnosticsSummary,
  archiveName: string,
  facts: OdbDiagnosticsMetadata,
  now: Date = new Date(),
): OdbDiagnosticsPayload {
  // Fixed field order whatever order the facts were built in.
  const odb = {} as Record<string, unknown>;
  for (const field of ODB_FIELDS) if (facts[field] !== undefined) odb[field] = facts[field];
  return {
    schemaVersion: "1.1",
    generatedAt: now.toISOString(),
    sourceFileName: archiveName,
    odb: odb as unknown as OdbDiagnosticsMetadata,
    diagnostics: {
      total: summary.total,
      warningCount: summary.warningCount,
      errorCount: summary.errorCount,
      issues: summary.issues.map(({ level, code, message }) => ({ level, code, message })),
    },
  };
}

function coverageText(d: number | undefined, l: number | undefined, m: number | undefined): string {
  if (d === undefined || l === undefined || m === undefined) return DASH;
  return `direct ${d.toLocaleString()}, library/derived ${l.toLocaleString()}, missing ${m.toLocaleString()}`;
}

export function odbDiagnosticsDialogData(
  summary: OdbDiagnosticsSummary,
  archiveName: string,
  facts: OdbDiagnosticsMetadata,
  now: Date = new Date(),
): DiagnosticsDialogData {
  const payload = buildOdbDiagnosticsPayload(summary, archiveName, facts, now);
  const f = facts;
  const size =
    finite(f.boardWidth) && finite(f.boardHeight)
      ? `${f.boardWidth.toFixed(3)} x ${f.boardHeight.toFixed(3)} mm`
      : DASH;
  return {
    title: "ODB Diagnostics",
    filename: odbDiagnosticsFileName(archiveName),
    payload,
    warningCount: summary.warningCount,
    errorCount: summary.errorCount,
    total: summary.total,
    issues: summary.issues.map((i) => ({ source: "ODB", level: i.level, code: i.code, message: i.message })),
    metadata: [
      { label: "Generated At", value: payload.generatedAt },
      { label: "Source File", value: text(archiveName) },
      { label: "Components", value: `${count(f.componentCount)} components` },
      { label: "Archive Entries", value: count(f.archiveEntryCount) },
      { label: "Placement Candidates", value: count(f.placementCandidateCount) },
      { label: "Matched Placement Files", value: count(f.matchedPlacementFileCount) },
      { label: "Stackup Layers", value: count(f.stackupLayerCount) },
      { label: "ODB Unit", value: f.detectedUnit ?? "UNKNOWN" },
      { label: "Rotation Mode", value: ROTATION_LABELS[f.rotationMode ?? ""] ?? DASH },
      { label: "Rotation Decision", value: text(f.rotationDecision) },
      { label: "Source App", value: text(f.sourceApp) },
      { label: "Board Size", value: size },
      { label: "Board Thickness", value: thicknessRow(f.boardThickness) },
      {
        label: "Height Coverage (Parts)",
        value: coverageText(f.heightDirectPartCount, f.heightLibraryOrDerivedPartCount, f.heightMissingPartCount),
      },
      {
        label: "Height Coverage (Instances)",
        value: coverageText(
          f.heightDirectInstanceCount,
          f.heightLibraryOrDerivedInstanceCount,
          f.heightMissingInstanceCount,
        ),
      },
    ],
  };
}

/** The dialog's view of the IDF report of the board file (and library file). */
export function idfDiagnosticsDialogData(payload: IdfDiagnosticsPayload, emnFileName: string): DiagnosticsDialogData {
  const issues: DiagnosticsDialogIssue[] = [
    ...payload.emn.diagnostics.map((i) => ({
      source: "EMN" as const,
      level: i.level,
      code: i.code || "UNCLASSIFIED",
      message: i.message,
      ...(i.lineNumber > 0 ? { location: i.section ? `${i.section}:L${i.lineNumber}` : `L${i.lineNumber}` } : {}),
    })),
    ...payload.emp.diagnostics.map((i) => ({
      source: "EMP" as const,
      level: i.level,
      code: i.code || "UNCLASSIFIED",
      message: i.message,
      ...(i.lineNumber > 0 ? { location: `L${i.lineNumber}` } : {}),
    })),
  ];
  const idf = payload.idf;
  return {
    title: "IDF Diagnostics",
    filename: emnFileName.replace(/\.emn$/i, "") + "_diagnostics.json",
    payload,
    warningCount: payload.overall.warningCount,
    errorCount: payload.overall.errorCount,
    total: payload.overall.total,
    issues,
    metadata: [
      { label: "Generated At", value: payload.generatedAt },
      { label: "EMN File", value: text(payload.sourceFiles.emn) },
      { label: "EMP File", value: text(payload.sourceFiles.emp) },
      { label: "IDF Version", value: text(idf.version) },
      { label: "Creation Tool", value: text(idf.creationTool) },
      { label: "Creation Date", value: text(idf.date) },
      { label: "Unit", value: text(idf.unit) },
      { label: "Components", value: `${count(idf.componentCount)} components` },
      { label: "EMP Definitions", value: count(idf.empDefinitionCount) },
      { label: "EMP Mechanical Definitions", value: count(idf.empMechanicalDefinitionCount) },
    ],
  };
}

/** The report as the project keeps it: the payload Export JSON writes. */
export function storedOdbReport(payload: OdbDiagnosticsPayload): StoredDiagnosticsReport {
  return { format: "odb", payload: payload as unknown as Record<string, unknown> };
}

export function storedIdfReport(payload: IdfDiagnosticsPayload): StoredDiagnosticsReport {
  return { format: "idf", payload: payload as unknown as Record<string, unknown> };
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string";
const isCount = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isIssue = (v: unknown): boolean => isRecord(v) && isText(v.level) && isText(v.code) && isText(v.message);
const isIdfIssue = (v: unknown): boolean => isRecord(v) && isText(v.level) && isText(v.message);
const isIssueList = (v: unknown, test: (i: unknown) => boolean): boolean => Array.isArray(v) && v.every(test);
const hasCounts = (v: unknown): v is { total: number; warningCount: number; errorCount: number } =>
  isRecord(v) && isCount(v.total) && isCount(v.warningCount) && isCount(v.errorCount);

/**
 * The dialog data of a report kept in a project, shown as it was when the
 * board was imported; null when there is none or it cannot be read (a file
 * written by hand, or by a build that kept another form).
 */
export function storedReportDialogData(stored: unknown): DiagnosticsDialogData | null {
  if (!isRecord(stored) || !isRecord(stored.payload)) return null;
  const p = stored.payload;
  const generated = isText(p.generatedAt) ? new Date(p.generatedAt) : new Date(Number.NaN);
  if (Number.isNaN(generated.getTime())) return null;
  if (stored.format === "odb") {
    const summary = p.diagnostics;
    if (!isText(p.sourceFileName) || !isRecord(p.odb) || !hasCounts(summary)) return null;
    if (!isIssueList((summary as Record<string, unknown>).issues, isIssue)) return null;
    return odbDiagnosticsDialogData(
      summary as OdbDiagnosticsSummary,
      p.sourceFileName,
      p.odb as unknown as OdbDiagnosticsMetadata,
      generated,
    );
  }
  if (stored.format === "idf") {
    const { sourceFiles, emn, emp, idf } = p;
    if (!isRecord(sourceFiles) || !isText(sourceFiles.emn) || !isRecord(idf) || !hasCounts(p.overall)) return null;
    if (!isRecord(emn) || !isIssueList(emn.diagnostics, isIdfIssue)) return null;
    if (!isRecord(emp) || !isIssueList(emp.diagnostics, isIdfIssue)) return null;
    return idfDiagnosticsDialogData(p as unknown as IdfDiagnosticsPayload, sourceFiles.emn);
  }
  return null;
}

export function placeholderDialogData(now: Date = new Date()): DiagnosticsDialogData {
  const generatedAt = now.toISOString();
  return {
    title: "Diagnostics",
    filename: "diagnostics.json",
    payload: { generatedAt, message: "No diagnostics available yet. Please import an IDF/ODB file first." },
    warningCount: 0,
    errorCount: 0,
    total: 0,
    issues: [],
    metadata: [
      { label: "Generated At", value: generatedAt },
      { label: "Status", value: "No diagnostics available yet" },
    ],
  };
}

/** "<total> issue(s): <i> info, <w> warning(s), <e> error(s)". */
export function diagnosticsDescription(data: DiagnosticsDialogData | null | undefined): string {
  if (!data) return "No diagnostics loaded.";
  const info = data.issues.filter((i) => i.level === "info").length;
  return `${data.total} issue(s): ${info} info, ${data.warningCount} warning(s), ${data.errorCount} error(s)`;
}
