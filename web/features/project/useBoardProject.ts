// The board page's project and STEP pieces in one hook, so the page only
// hands over its own state and wires the results.
import { useCallback, useMemo, useState } from "react";
import type { PcbStackup } from "@/features/board/model";
import { useWorkspaceStore, type SideFilter } from "@/features/board/store";
import type { LogLevel } from "@/frame/commands";
import { buildCvprojSnapshotInput } from "./format";
import {
  handleExportStepSolid,
  stepExportCounts as countForStepExport,
  type StepCanvasState,
  type StepExportMode,
} from "./stepExport";
import type { StepExportDialogProps } from "./StepExportDialog";
import { useCurrentSnapshotSignature, useProjectLifecycle, type ProjectLifecycle } from "./useProjectLifecycle";

export interface BoardProjectPageState {
  odbStackup: PcbStackup | null;
  setOdbStackup: (stackup: PcbStackup | null) => void;
  setLoadedOdbFile: (file: null) => void;
  setLastOdbDiagnostics: (value: null) => void;
  setLastOdbDiagnosticsMetadata: (value: null) => void;
  addLog: (message: string, level?: LogLevel) => void;
  confirmDiscardUnsavedChanges: (reason: string) => boolean | Promise<boolean>;
  showActiveOnly: boolean;
  sideFilter: SideFilter;
  stepDialogOpen: boolean;
  setStepDialogOpen: (open: boolean) => void;
  stepExportMode: StepExportMode;
  setStepExportMode: (mode: StepExportMode) => void;
}

export interface BoardProject extends ProjectLifecycle {
  isProjectDirty: boolean;
  currentSnapshotSignature: string | null;
  buildCvprojSnapshotInput: () => ReturnType<typeof buildCvprojSnapshotInput>;
  /** The Tool menu's "Export STEP Solid" while the store holds a model. */
  openStepExportDialog: () => void;
  stepExportDialogProps: StepExportDialogProps;
}

export function useBoardProject(page: BoardProjectPageState): BoardProject {
  const s = useWorkspaceStore();
  const { pcbProject, thickness, importedFileName, viewMode } = s;
  const { odbStackup, showActiveOnly, sideFilter } = page;

  const build = useCallback(
    () => buildCvprojSnapshotInput({ pcbProject, thickness, odbStackup, importedFileName }),
    [pcbProject, thickness, odbStackup, importedFileName],
  );
  const currentSnapshotSignature = useCurrentSnapshotSignature({ pcbProject, thickness, odbStackup, importedFileName });
  const [isProjectDirty, setIsProjectDirty] = useState(false);

  const lifecycle = useProjectLifecycle({
    isProcessing: s.isProcessing,
    hasBoardModel: pcbProject !== null,
    setIsProjectDirty,
    addLog: page.addLog,
    confirmDiscardUnsavedChanges: page.confirmDiscardUnsavedChanges,
    currentSnapshotSignature,
    buildCvprojSnapshotInput: build,
    setEmnFile: s.setEmnFile,
    setEmpFile: s.setEmpFile,
    setPcbProject: s.setPcbProject,
    setThickness: s.setThickness,
    setImportedFileName: s.setImportedFileName,
    setViewMode: s.setViewMode,
    setSelectedRefDes: s.setSelectedRefDes,
    setPrimaryRefDes: s.setPrimaryRefDes,
    setOdbStackup: page.setOdbStackup,
    setLoadedOdbFile: page.setLoadedOdbFile,
    setLastOdbDiagnostics: page.setLastOdbDiagnostics,
    setLastOdbDiagnosticsMetadata: page.setLastOdbDiagnosticsMetadata,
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
    currentSnapshotSignature,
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
