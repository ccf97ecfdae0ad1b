// Rotation modes and the diagnostics summary of the ODB++ reader.

import { countLevels, type DiagnosticIssueCore, type DiagnosticLevel } from "../../board/diagnostics";
import { ASSUMED_BOARD_THICKNESS_MM } from "../../board/thickness";

/**
 * How component angles are read: "raw" as the format defines them
 * (clockwise), "cw" as counter-clockwise angles (the remap for writers that
 * used that sense), "auto" decided from the source application.
 */
export type OdbRotationMode = "raw" | "cw" | "auto";
export type OdbEffectiveRotationMode = "raw" | "cw";

export type OdbDiagnosticIssue = DiagnosticIssueCore;

export interface OdbDiagnosticsSummary {
  total: number;
  warningCount: number;
  errorCount: number;
  issues: OdbDiagnosticIssue[];
}

export const ODB_DIAGNOSTICS = {
  STACKUP_MISSING: {
    level: "warning",
    message: `No matrix/stackup file found; without a stated thickness the board is taken as ${ASSUMED_BOARD_THICKNESS_MM} mm thick.`,
  },
  PLACEMENT_FILES_MISSING: {
    level: "error",
    message: "No placement candidate files found under steps/*/eda/data or layers/*/components.",
  },
  BOARD_OUTLINE_MISSING: { level: "warning", message: "No board outline detected from ODB layers." },
  THICKNESS_MISSING: {
    level: "warning",
    message: `No board thickness found in the archive; the board is taken as ${ASSUMED_BOARD_THICKNESS_MM} mm thick.`,
  },
  PLACEMENT_PARSE_EMPTY: {
    level: "error",
    message: "Placement files were found but no component records were parsed.",
  },
  COMPONENTS_EMPTY: { level: "error", message: "No components were produced for preview." },
} as const satisfies Record<string, { level: DiagnosticLevel; message: string }>;

export type OdbDiagnosticCode = keyof typeof ODB_DIAGNOSTICS;

export function odbIssue(code: OdbDiagnosticCode): OdbDiagnosticIssue {
  const { level, message } = ODB_DIAGNOSTICS[code];
  return { level, code, message };
}

export function summarizeOdbDiagnostics(issues: readonly OdbDiagnosticIssue[]): OdbDiagnosticsSummary {
  return { ...countLevels(issues), issues: [...issues] };
}
