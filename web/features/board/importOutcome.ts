// How an import that stored a board ends when its readers reported errors:
// the board is kept, but the user is told it is not whole. Both the IDF and
// the ODB++ import end through here.

import type { LogLevel } from "@/frame/commands";

export interface ImportErrorNotice {
  title: string;
  description: string;
  /** The import's last log line. */
  log: string;
}

/** The notice for `errorCount` reader errors, or null when there are none (warnings alone are no reason). */
export function importErrorNotice(fileName: string, errorCount: number): ImportErrorNotice | null {
  if (!(errorCount > 0)) return null;
  const title = `Imported with ${errorCount} ${errorCount === 1 ? "error" : "errors"}`;
  const description = `${fileName}: see Tool > Diagnostics`;
  return { title, description, log: `${title}: ${description}` };
}

/** Warns, and logs it as the import's last line, when the readers reported errors; true when it did. */
export function reportImportErrors(
  fileName: string,
  errorCount: number,
  addLog: (message: string, level?: LogLevel) => void,
  warn: (title: string, description: string) => void,
): boolean {
  const notice = importErrorNotice(fileName, errorCount);
  if (notice === null) return false;
  addLog(notice.log, "warning");
  warn(notice.title, notice.description);
  return true;
}
