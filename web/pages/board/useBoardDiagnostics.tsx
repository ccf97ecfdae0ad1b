// Tool > Diagnostics on the board page, the dialog's Export JSON, and the
// ODB++ report that opens by itself after each ODB++ import.

import { useCallback, useEffect, useRef } from "react";
import { toast } from "sonner";
import {
  idfDiagnosticsDialogData,
  odbDiagnosticsDialogData,
  placeholderDialogData,
  storedReportDialogData,
  type DiagnosticsDialogData,
} from "@/features/diagnostics/data";
import { DiagnosticsDialog } from "@/features/diagnostics/DiagnosticsDialog";
import { buildIdfPayloadFromFiles } from "@/features/diagnostics/idfReport";
import type { OdbDiagnosticsSummary } from "@/features/odb/domain/diagnostics";
import type { OdbDiagnosticsMetadata } from "@/features/odb/importProject";
import type { LogLevel } from "@/frame/commands";
import { downloadJson } from "./downloadJson";
import { errorMessage } from "@/frame/errorText";

export interface BoardDiagnosticsParams {
  loadedOdbFile: File | null;
  lastOdbDiagnostics: OdbDiagnosticsSummary | null;
  lastOdbDiagnosticsMetadata: OdbDiagnosticsMetadata | null;
  importedFileName: string | null;
  emnFile: File | null;
  empFile: File | null;
  /** The report the board's project keeps (`metadata.importDiagnostics`), shown when the import's files are gone. */
  storedReport: unknown;
  diagnosticsOpen: boolean;
  setDiagnosticsOpen: (open: boolean) => void;
  diagnosticsData: DiagnosticsDialogData | null;
  setDiagnosticsData: (data: DiagnosticsDialogData | null) => void;
  addLog: (message: string, level?: LogLevel) => void;
}

export function useBoardDiagnostics(p: BoardDiagnosticsParams) {
  const latest = useRef(p);
  latest.current = p;

  const buildOdbDiagnosticsReport = useCallback(
    (summary: OdbDiagnosticsSummary, archiveName: string, facts: OdbDiagnosticsMetadata) => {
      latest.current.setDiagnosticsData(odbDiagnosticsDialogData(summary, archiveName, facts));
      latest.current.setDiagnosticsOpen(true);
    },
    [],
  );

  // Always the report of the board loaded now, so an IDF board imported after
  // an ODB++ one never brings back the older report.
  const handleDiagnostics = useCallback(async () => {
    const c = latest.current;
    if (c.lastOdbDiagnostics !== null && c.lastOdbDiagnosticsMetadata !== null) {
      try {
        const name = c.loadedOdbFile?.name ?? c.importedFileName ?? "odb_import.zip";
        buildOdbDiagnosticsReport(c.lastOdbDiagnostics, name, c.lastOdbDiagnosticsMetadata);
      } catch (error) {
        console.error(error);
        c.addLog(`ODB diagnostics preview error: ${errorMessage(error)}`, "error");
        toast.error("ODB diagnostics preview failed", { description: errorMessage(error) });
      }
      return;
    }
    if (c.emnFile !== null) {
      try {
        const payload = await buildIdfPayloadFromFiles(c.emnFile, c.empFile);
        c.setDiagnosticsData(idfDiagnosticsDialogData(payload, c.emnFile.name));
        c.setDiagnosticsOpen(true);
      } catch (error) {
        console.error(error);
        c.addLog(`Diagnostics preview error: ${errorMessage(error)}`, "error");
        toast.error("Diagnostics preview failed", { description: errorMessage(error) });
      }
      return;
    }
    // A reopened project, or the board page shown again: the report kept at its import.
    c.setDiagnosticsData(storedReportDialogData(c.storedReport) ?? placeholderDialogData());
    c.setDiagnosticsOpen(true);
  }, [buildOdbDiagnosticsReport]);

  const handleExportDiagnostics = useCallback(async () => {
    const c = latest.current;
    const data = c.diagnosticsData;
    if (data === null) return;
    try {
      await downloadJson(data.payload, data.filename);
      c.addLog(`Diagnostics report exported: ${data.filename}`, "success");
    } catch (error) {
      console.error(error);
      c.addLog(`Diagnostics export error: ${errorMessage(error)}`, "error");
      toast.error("Diagnostics export failed", { description: errorMessage(error) });
    }
  }, []);

  // Opens once per ODB++ import: each import has its own run time.
  const openedRunAt = useRef<number | null>(null);
  const { loadedOdbFile, lastOdbDiagnostics, lastOdbDiagnosticsMetadata } = p;
  useEffect(() => {
    if (loadedOdbFile === null || lastOdbDiagnostics === null || lastOdbDiagnosticsMetadata === null) return;
    const runAt = lastOdbDiagnosticsMetadata.diagnosticsRunAt;
    if (runAt === openedRunAt.current) return;
    openedRunAt.current = runAt;
    buildOdbDiagnosticsReport(lastOdbDiagnostics, loadedOdbFile.name, lastOdbDiagnosticsMetadata);
  }, [loadedOdbFile, lastOdbDiagnostics, lastOdbDiagnosticsMetadata, buildOdbDiagnosticsReport]);

  const dialog = (
    <DiagnosticsDialog
      open={p.diagnosticsOpen}
      onOpenChange={p.setDiagnosticsOpen}
      data={p.diagnosticsData}
      onExport={() => void handleExportDiagnostics()}
    />
  );
  return { handleDiagnostics, handleExportDiagnostics, buildOdbDiagnosticsReport, dialog };
}
