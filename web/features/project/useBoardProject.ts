// The board page's project and STEP pieces in one hook, so the page only
// hands over its own state and wires the results.
import { useCallback, useMemo, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { useWorkspaceStore, withoutProgress, type SideFilter } from "@/features/board/store";
import type { LogLevel } from "@/frame/commands";
import { buildCvprojSnapshotInput } from "./format";
import {
  handleExportStepSolid,
  stepExportCounts as countForStepExport,
  type StepCanvasState,
  type StepExportMode,
} from "./stepExport";
import type { StepExportDialogProps } from "./StepExportDialog";
import { useProjectLifecycle, type ProjectLifecycle, type ProjectLifecycleParams } from "./useProjectLifecycle";

export interface BoardProjectPageState {
  setLoadedOdbFile: (file: File | null) => void;
  setOdbExplicitThicknessMm: (value: number | null) => void;
  setLastOdbDiagnostics: (value: null) => void;
  setLastOdbDiagnosticsMetadata: (value: null) => void;
  addLog: (message: string, level?: LogLevel) => void;
  confirmDiscardUnsavedChanges: (reason: string) => boolean | Promise<boolean>;
  readLibraryMatcher?: ProjectLifecycleParams["readLibraryMatcher"];
  showActiveOnly: boolean;
  sideFilter: SideFilter;
  stepDialogOpen: boolean;
  setStepDialogOpen: (open: boolean) => void;
  stepExportMode: StepExportMode;
  setStepExportMode: (mode: StepExportMode) => void;
}

export interface BoardProject extends ProjectLifecycle {
  isProjectDirty: boolean;
  buildCvprojSnapshotInput: () => ReturnType<typeof buildCvprojSnapshotInput>;
  /** The Tool menu's "Export STEP Solid" while the store holds a model. */
  openStepExportDialog: () => void;
  stepExportDialogProps: StepExportDialogProps;
}

export function useBoardProject(page: BoardProjectPageState): BoardProject {
  const s = useWorkspaceStore(useShallow(withoutProgress));
  const { pcbProject, importedFileName, viewMode } = s;
  const { showActiveOnly, sideFilter } = page;

  // Read from the store when called, so a save asked for between renders
  // (leaving the page, an import replacing the board) takes what is there.
  const build = useCallback(() => buildCvprojSnapshotInput(useWorkspaceStore.getState()), []);
  const [isProjectDirty, setIsProjectDirty] = useState(false);

  const lifecycle = useProjectLifecycle({
    isProcessing: s.isProcessing,
    setIsProjectDirty,
    addLog: page.addLog,
    confirmDiscardUnsavedChanges: page.confirmDiscardUnsavedChanges,
    buildCvprojSnapshotInput: build,
    setEmnFile: s.setEmnFile,
    setEmpFile: s.setEmpFile,
    setPcbProject: s.setPcbProject,
    setThickness: s.setThickness,
    setImportedFileName: s.setImportedFileName,
    setViewMode: s.setViewMode,
    setSelectedRefDes: s.setSelectedRefDes,
    setPrimaryRefDes: s.setPrimaryRefDes,
    setOdbStackup: s.setOdbStackup,
    setLoadedOdbFile: page.setLoadedOdbFile,
    setOdbExplicitThicknessMm: page.setOdbExplicitThicknessMm,
    setLastOdbDiagnostics: page.setLastOdbDiagnostics,
    setLastOdbDiagnosticsMetadata: page.setLastOdbDiagnosticsMetadata,
    readLibraryMatcher: page.readLibraryMatcher,
  });

  const { stepDialogOpen, setStepDialogOpen, stepExportMode, setStepExportMode } = page;
  const canvas: StepCanvasState = useMemo(
    () => ({ viewMode, sideFilter, showActiveOnly }),
    [viewMode, sideFilter, showActiveOnly],
  );
  const counts = useMemo(() => countForStepExport(pcbProject, canvas), [pcbProject, canvas]);
  const { setIsProcessing, setProgress } = s;
  const { addLog } = page;
  const onExport = useCallback(
    (mode: StepExportMode) =>
      void handleExportStepSolid(mode, {
        buildCvprojSnapshotInput: build,
        importedFileName,
        canvas,
        setIsProcessing,
        setProgress,
        addLog,
      }),
    [build, importedFileName, canvas, setIsProcessing, setProgress, addLog],
  );

  return {
    ...lifecycle,
    isProjectDirty,
    buildCvprojSnapshotInput: build,
    openStepExportDialog: useCallback(() => setStepDialogOpen(true), [setStepDialogOpen]),
    stepExportDialogProps: {
      open: stepDialogOpen,
      onOpenChange: setStepDialogOpen,
      mode: stepExportMode,
      onModeChange: setStepExportMode,
      counts,
      onExport,
    },
  };
}
