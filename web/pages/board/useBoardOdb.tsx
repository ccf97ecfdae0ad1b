// The board page's ODB++ road and diagnostics: the preview worker, the hidden
// archive input, File > Import ODB++..., Tool > Export ODB++, Tool >
// Diagnostics and its dialog. The page spreads `handlers` into its menu bar
// and renders `elements`.

import { useCallback, useEffect, useRef, useState } from "react";
import type { PageWorkspace } from "@/features/board/store";
import { appendLogLines, type LogLevel } from "@/frame/commands";
import { createLogBatch, type LogBatch } from "@/frame/logBatch";
import { useOdbExport } from "@/features/odb/useOdbExport";
import { createImportStageStore } from "@/features/odb/importStage";
import { useOdbImport, type PreviewWorkerPort } from "@/features/odb/useOdbImport";
import type { BoardPageState } from "./useBoardPageState";
import { useBoardDiagnostics } from "./useBoardDiagnostics";

export interface BoardOdbParams {
  workspace: PageWorkspace;
  page: BoardPageState;
  addLog: (message: string, level?: LogLevel) => void;
  resetProjectLifecycleState: () => Promise<unknown>;
  /** Writes the pending autosave and waits for the project writes. */
  flushProjectSaves?: () => Promise<unknown>;
}

function startPreviewWorker(): Worker {
  return new Worker(new URL("../../features/odb/previewWorker.ts", import.meta.url), { type: "module" });
}

/** The worker lives as long as the page; a cancelled import ends it and a fresh one takes its place. */
function usePreviewWorker() {
  const ref = useRef<PreviewWorkerPort | null>(null);
  const worker = useRef<Worker | null>(null);
  useEffect(() => {
    if (typeof Worker === "undefined") return;
    worker.current = startPreviewWorker();
    ref.current = worker.current as unknown as PreviewWorkerPort;
    return () => {
      worker.current?.terminate();
      worker.current = null;
      ref.current = null;
    };
  }, []);
  const restart = useCallback(() => {
    if (worker.current === null) return;
    worker.current.terminate();
    worker.current = startPreviewWorker();
    ref.current = worker.current as unknown as PreviewWorkerPort;
  }, []);
  return { ref, restart };
}

/** The import's log lines reach the log file in batches, a few host calls per import. */
function useImportLog(): LogBatch {
  const [batch] = useState(() => createLogBatch((lines) => appendLogLines(lines)));
  useEffect(() => () => batch.dispose(), [batch]);
  return batch;
}

export function useBoardOdb({
  workspace,
  page,
  addLog,
  resetProjectLifecycleState,
  flushProjectSaves,
}: BoardOdbParams) {
  const odbFileInputRef = useRef<HTMLInputElement | null>(null);
  const { ref: odbPreviewWorkerRef, restart: restartOdbPreviewWorker } = usePreviewWorker();
  const importLog = useImportLog();
  const [importStage] = useState(createImportStageStore);

  const { handleImportOdbClick, handleOdbFileSelected, cancelOdbImport } = useOdbImport({
    odbFileInputRef,
    odbPreviewWorkerRef,
    restartOdbPreviewWorker,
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
    addLog: importLog.addLog,
    flushLog: importLog.flush,
    flushProjectSaves,
    odbRotationMode: page.odbRotationMode,
    resetProjectLifecycleState,
    setStage: importStage.set,
  });

  const handleExportOdb = useOdbExport({
    loadedOdbFile: page.loadedOdbFile,
    metadata: workspace.pcbProject?.metadata,
    project: workspace.pcbProject,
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
    storedReport: workspace.pcbProject?.metadata.importDiagnostics,
    dialog: page.diagnosticsDialog,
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
    /** Set while an ODB++ import runs: the Cancel on its progress. */
    cancelImport: cancelOdbImport,
    /** What the running import is doing, for the progress row. */
    importStage,
  };
}
