// Tool > Diagnostics on the board page, the dialog's Export JSON, and the
// ODB++ report that opens by itself after each ODB++ import.

import { memo, useCallback, useEffect, useRef } from "react";
import { toast } from "sonner";
import {
  idfDiagnosticsDialogData,
  odbDiagnosticsDialogData,
  placeholderDialogData,
  storedReportDialogData,
} from "@/features/diagnostics/data";
import { DiagnosticsDialog } from "@/features/diagnostics/DiagnosticsDialog";
import { buildIdfPayloadFromFiles } from "@/features/diagnostics/idfReport";
import type { OdbDiagnosticsSummary } from "@/features/odb/domain/diagnostics";
import type { OdbDiagnosticsMetadata } from "@/features/odb/importProject";
import type { LogLevel } from "@/frame/commands";
import { useDialogSlot, type DialogSlot } from "./dialogSlot";
import { downloadJson } from "./downloadJson";
import type { DiagnosticsDialogState } from "./useBoardPageState";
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
  /** The dialog's flag and report, read by the dialog alone. */
  dialog: DialogSlot<DiagnosticsDialogState>;
  addLog: (message: string, level?: LogLevel) => void;
}

/** Runs `run` in a task after the next frame is painted; returns what cancels it. */
function afterNextPaint(run: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(run, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
  };
}

export function useBoardDiagnostics(p: BoardDiagnosticsParams) {
  const latest = useRef(p);
  latest.current = p;

  const buildOdbDiagnosticsReport = useCallback(
    (summary: OdbDiagnosticsSummary, archiveName: string, facts: OdbDiagnosticsMetadata) => {
      latest.current.dialog.set({ open: true, data: odbDiagnosticsDialogData(summary, archiveName, facts) });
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
        c.dialog.set({ open: true, data: idfDiagnosticsDialogData(payload, c.emnFile.name) });
      } catch (error) {
        console.error(error);
        c.addLog(`Diagnostics preview error: ${errorMessage(error)}`, "error");
        toast.error("Diagnostics preview failed", { description: errorMessage(error) });
      }
      return;
    }
    // A reopened project, or the board page shown again: the report kept at its import.
    c.dialog.set({ open: true, data: storedReportDialogData(c.storedReport) ?? placeholderDialogData() });
  }, [buildOdbDiagnosticsReport]);

  const handleExportDiagnostics = useCallback(async () => {
    const c = latest.current;
    const data = c.dialog.get().data;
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

  // Opens once per ODB++ import: each import has its own run time. It opens
  // once the new board's frame is painted, so that the board and the dialog
  // are not drawn in one task.
  const openedRunAt = useRef<number | null>(null);
  const { loadedOdbFile, lastOdbDiagnostics, lastOdbDiagnosticsMetadata } = p;
  useEffect(() => {
    if (loadedOdbFile === null || lastOdbDiagnostics === null || lastOdbDiagnosticsMetadata === null) return;
    const runAt = lastOdbDiagnosticsMetadata.diagnosticsRunAt;
    if (runAt === openedRunAt.current) return;
    return afterNextPaint(() => {
      openedRunAt.current = runAt;
      buildOdbDiagnosticsReport(lastOdbDiagnostics, loadedOdbFile.name, lastOdbDiagnosticsMetadata);
    });
  }, [loadedOdbFile, lastOdbDiagnostics, lastOdbDiagnosticsMetadata, buildOdbDiagnosticsReport]);

  const onExport = useCallback(() => void handleExportDiagnostics(), [handleExportDiagnostics]);
  const dialog = <DiagnosticsHost slot={p.dialog} onExport={onExport} />;
  return { handleDiagnostics, handleExportDiagnostics, buildOdbDiagnosticsReport, dialog };
}

/** Draws the dialog from its slot, so its opening draws nothing else. */
const DiagnosticsHost = memo(function DiagnosticsHost({
  slot,
  onExport,
}: {
  slot: DialogSlot<DiagnosticsDialogState>;
  onExport: () => void;
}) {
  const { open, data } = useDialogSlot(slot);
  const onOpenChange = useCallback((next: boolean) => slot.set({ ...slot.get(), open: next }), [slot]);
  return <DiagnosticsDialog open={open} onOpenChange={onOpenChange} data={data} onExport={onExport} />;
});
