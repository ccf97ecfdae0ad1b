// What every board reader reports: issues with a level, a code and a message,
// and the counts a summary shows.

export type DiagnosticLevel = "error" | "warning" | "info";

/** The part of an issue that every reader fills in. */
export interface DiagnosticIssueCore {
  level: DiagnosticLevel;
  code: string;
  message: string;
}

export interface DiagnosticLevelCounts {
  total: number;
  warningCount: number;
  errorCount: number;
}

export function countLevels(issues: readonly Pick<DiagnosticIssueCore, "level">[]): DiagnosticLevelCounts {
  let warningCount = 0;
  let errorCount = 0;
  for (const issue of issues) {
    if (issue.level === "warning") warningCount++;
    else if (issue.level === "error") errorCount++;
  }
  return { total: issues.length, warningCount, errorCount };
}
