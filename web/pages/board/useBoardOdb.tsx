// The board page's ODB++ road and diagnostics: the preview worker, the hidden
// archive input, File > Import ODB++..., Tool > Export ODB++, Tool >
// Diagnostics and its dialog. The page spreads `handlers` into its menu bar
// and renders `elements`.

import { useEffect, useRef } from "react";
import type { WorkspaceState } from "@/features/board/store";
import type { LogLevel } from "@/frame/commands";
import { useOdbExport } from "@/features/odb/useOdbExport";
import { useOdbImport, type PreviewWorkerPort } from "@/features/odb/useOdbImport";
import type { BoardPageState } from "./useBoardPageState";
import { useBoardDiagnostics } from "./useBoardDiagnostics";

export interface BoardOdbParams {
  workspace: WorkspaceState;
  page: BoardPageState;
  addLog: (message: string, level?: LogLevel) => void;
  resetProjectLifecycleState: () => Promise<unknown>;
}

/** The worker lives as long as the page. */
function usePreviewWorker() {
  const ref = useRef<PreviewWorkerPort | null>(null);
  useEffect(() => {
    if (typeof Worker === "undefined") return;
    const worker = new Worker(new URL("../../features/odb/previewWorker.ts", import.meta.url), { type: "module" });
    ref.current = worker as unknown as PreviewWorkerPort;
    return () => {
      worker.terminate();
      ref.current = null;
    };
  }, []);
  return ref;
}

export function useBoardOdb({ workspace, page, addLog, resetProjectLifecycleState }: BoardOdbParams) {
  const odbFileInputRef = useRef<HTMLInputElement | null>(null);
  const odbPreviewWorkerRef = usePreviewWorker();

  const { handleImportOdbClick, handleOdbFileSelected } = useOdbImport({
    odbFileInputRef,
    odbPreviewWorkerRef,
    setEmnFile: workspace.setEmnFile,
    setEmpFile: workspace.setEmpFile,
    setIsProcessing: workspace.setIsProcessing,
    setProgress: workspace.setProgress,
    setPcbProject: workspace.setPcbProject,
    setLibraryCount: workspace.setLibraryCount,
    setThickness: workspace.setThickness,
    setViewMode: workspace.setViewMode,
    setImportedFileName: workspace.setImportedFileName,
    setLoadedOdbFile: page.setLoadedOdbFile,
    setOdbStackup: page.setOdbStackup,
    setOdbExplicitThicknessMm: page.setOdbExplicitThicknessMm,
    setLastOdbDiagnostics: page.setLastOdbDiagnostics,
    setLastOdbDiagnosticsMetadata: page.setLastOdbDiagnosticsMetadata,
    addLog,
    odbRotationMode: page.odbRotationMode,
    resetProjectLifecycleState,
  });

  const handleExportOdb = useOdbExport({
    loadedOdbFile: page.loadedOdbFile,
    setIsProcessing: workspace.setIsProcessing,
    setProgress: workspace.setProgress,
    addLog,
  });

  const diagnostics = useBoardDiagnostics({
    loadedOdbFile: page.loadedOdbFile,
    lastOdbDiagnostics: page.lastOdbDiagnostics,
    lastOdbDiagnosticsMetadata: page.lastOdbDiagnosticsMetadata,
    importedFileName: workspace.importedFileName,
    emnFile: workspace.emnFile,
    empFile: workspace.empFile,
    diagnosticsOpen: page.diagnosticsOpen,
    setDiagnosticsOpen: page.setDiagnosticsOpen,
    diagnosticsData: page.diagnosticsData,
    setDiagnosticsData: page.setDiagnosticsData,
    addLog,
  });

  const elements = (
    <>
      <input
        ref={odbFileInputRef}
        data-input="odb-file"
        data-picker="odb-archive"
        type="file"
        accept=".zip,.tgz,.tar.gz"
        className="hidden"
        onChange={(event) => void handleOdbFileSelected(event)}
      />
      {diagnostics.dialog}
    </>
  );

  return {
    handlers: {
      onImportOdb: handleImportOdbClick,
      onExportOdb: handleExportOdb,
      onDiagnostics: diagnostics.handleDiagnostics,
    },
    elements,
  };
}
