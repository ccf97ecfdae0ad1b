// The board workspace at "/": the composition root of the import, matching,
// table, view and export roads. It reads the whole store but the progress,
// so it draws again after every other store change.

import { memo, useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { useShallow } from "zustand/react/shallow";
import { ComponentSidebar } from "@/features/board/components/ComponentSidebar";
import { StackupEditorDialog, type StackupEditorDialogProps } from "@/features/board/components/StackupEditorDialog";
import type { ResolvedComponent } from "@/features/board/model";
import { pageWorkspace, selectBoardOutline, selectDrillHoles } from "@/features/board/store";
import { PcbPreview2D, PcbPreview3D, ViewModeToolbar } from "@/features/preview";
import { useLibrarySync } from "@/features/board/librarySync";
import { readThicknessHint } from "@/features/board/stackupEditor";
import { currentBoardThickness } from "@/features/board/thickness";
import { useWorkspaceStore } from "@/features/board/store";
import { useBoardOperations } from "@/features/board/useBoardOperations";
import { useBoardSidebar, useStackupSave } from "@/features/board/useBoardSidebar";
import { useBoardExportMenu } from "@/features/export/useBoardExportMenu";
import { boardFileThicknessMm } from "@/features/idf/buildProject";
import { useIdfImport } from "@/features/idf/useIdfImport";
import type { ImportStageStore } from "@/features/odb/importStage";
import { canExportOdb } from "@/features/odb/useOdbExport";
import { StepExportDialog, useBoardProject } from "@/features/project";
import { AppShell } from "@/frame/AppShell";
import { addLog as logToHost, type LogLevel } from "@/frame/commands";
import { Button } from "@/frame/ui/button";
import { ResizableHandle, ResizablePanel, ResizablePanelGroup } from "@/frame/ui/resizable";
import { buildBoardMenubarProps } from "./board/boardMenubarProps";
import { setAfterPaint, useDialogSlot, type DialogSlot } from "./board/dialogSlot";
import { useBoardOdb } from "./board/useBoardOdb";
import { useBoardPageState } from "./board/useBoardPageState";
import { useViewBoard } from "./board/useViewBoard";

const NO_COMPONENTS: ResolvedComponent[] = [];

/**
 * A new board of more than this many components reaches the views a frame
 * after the table lists it: on a board of a few hundred the table's first
 * draw and the views' (scene, fit, first paint) are each long work, and in
 * one task they hold the window's frame.
 */
const VIEWS_AT_ONCE_LIMIT = 300;

function ProgressBar({
  progress,
  stage,
  onCancel,
}: {
  progress: number;
  stage: ImportStageStore;
  onCancel?: () => void;
}) {
  // The stage is read here alone: a stage redraws this row, not the page.
  const current = useSyncExternalStore(stage.subscribe, stage.get);
  const shown = Math.max(progress, current?.progress ?? 0);
  // The row lies over the status bar: over the page it would hide the search
  // box and the view tabs, and taking a line of the page would resize the 2D
  // view and redraw the whole board as the read starts and again as it ends.
  return (
    <div
      data-slot="board-progress-row"
      className="fixed inset-x-0 bottom-0 z-20 flex h-8 items-center gap-3 border-t bg-background px-3"
    >
      {onCancel !== undefined && (
        <Button data-slot="board-progress-cancel" variant="outline" size="xs" onClick={onCancel}>
          Cancel
        </Button>
      )}
      <div data-slot="board-progress" className="h-2 w-2/5 shrink-0 overflow-hidden rounded-full bg-secondary">
        <div
          data-slot="board-progress-fill"
          className="h-full bg-primary transition-[width] duration-300 ease-in-out"
          style={{ width: `${shown}%` }}
        />
      </div>
      <span data-slot="board-progress-stage" className="min-w-0 flex-1 truncate text-xs text-muted-foreground">
        {current?.message ?? ""}
      </span>
    </div>
  );
}

/** The progress row while work runs: it reads the progress itself, so that progress redraws the row alone. */
function ProgressRow({ stage, onCancel }: { stage: ImportStageStore; onCancel?: () => void }) {
  const isProcessing = useWorkspaceStore((s) => s.isProcessing);
  const progress = useWorkspaceStore((s) => s.progress);
  return isProcessing ? <ProgressBar progress={progress} stage={stage} onCancel={onCancel} /> : null;
}

/** The stack-up editor drawn from its slot: opening it draws the dialog alone. */
const StackupEditorHost = memo(function StackupEditorHost({
  slot,
  ...props
}: Omit<StackupEditorDialogProps, "open" | "onOpenChange"> & { slot: DialogSlot<boolean> }) {
  const open = useDialogSlot(slot);
  return <StackupEditorDialog open={open} onOpenChange={slot.set} {...props} />;
});

export default function BoardPage() {
  // The progress is left to its row: a redraw of the whole page takes tens of ms on a large board.
  const workspace = useWorkspaceStore(useShallow(pageWorkspace));
  const { emnFile, pcbProject, importedFileName, viewMode, setThickness, setViewerCoords, setCurrentSide } = workspace;
  const page = useBoardPageState();
  const { sideFilter } = page;

  const addLog = useCallback((message: string, level: LogLevel = "info") => logToHost(message, level), []);
  // The page never asks before replacing the board.
  const confirmDiscardUnsavedChanges = useCallback((_reason: string) => true, []);
  const { syncLibrary, handleRefreshFromLibrary, readLibraryMatcher } = useLibrarySync({ addLog });
  // Project files (open, save, autosave, Clear) and the STEP export dialog.
  const project = useBoardProject({ ...page, addLog, confirmDiscardUnsavedChanges, readLibraryMatcher });
  const { resetProjectLifecycleState } = project;

  // ---- Roads
  const handleImportIdfClick = useIdfImport({
    setEmnFile: workspace.setEmnFile,
    setEmpFile: workspace.setEmpFile,
    setIsProcessing: workspace.setIsProcessing,
    setProgress: workspace.setProgress,
    setPcbProject: workspace.setPcbProject,
    setLibraryCount: workspace.setLibraryCount,
    setImportedFileName: workspace.setImportedFileName,
    setLoadedOdbFile: page.setLoadedOdbFile,
    setOdbExplicitThicknessMm: page.setOdbExplicitThicknessMm,
    setLastOdbDiagnostics: page.setLastOdbDiagnostics,
    setLastOdbDiagnosticsMetadata: page.setLastOdbDiagnosticsMetadata,
    setOdbStackup: page.setOdbStackup,
    addLog,
    confirmDiscardUnsavedChanges,
    resetProjectLifecycleState,
  });

  // ---- Selection and edit operations: the table, the panel and the views all go through these.
  const operations = useBoardOperations();
  const {
    sidebarProps,
    derived,
    shownComponents: listedComponents,
  } = useBoardSidebar(operations, page.showActiveOnly, page.setShowActiveOnly);
  const handleStackupSave = useStackupSave(page.setOdbStackup, addLog);
  const odb = useBoardOdb({
    workspace,
    page,
    addLog,
    resetProjectLifecycleState,
    flushProjectSaves: project.flushPending,
  });

  // ---- Effects

  // Library sync: its key test lets it work only for a new file or a changed instance count.
  useEffect(() => {
    void syncLibrary();
  }, [pcbProject, importedFileName, syncLibrary]);

  // Status bar: cursor and side belong to the 2D view.
  useEffect(() => {
    if (viewMode !== "2d") {
      setViewerCoords(null);
      setCurrentSide(null);
    } else {
      setCurrentSide(sideFilter);
    }
  }, [viewMode, sideFilter, setViewerCoords, setCurrentSide]);

  // The one thickness the views, the stack-up editor and the exports use.
  const boardThickness = currentBoardThickness(workspace);

  // Thickness field from the board file, read again only when the store's
  // board file changes (not when the page is shown again). The roads that
  // empty the board file (ODB++ import, project open) set the field themselves.
  const preReadFile = useRef(emnFile);
  useEffect(() => {
    if (emnFile === preReadFile.current) return;
    preReadFile.current = emnFile;
    if (emnFile === null) return;
    let wanted = true;
    boardFileThicknessMm(emnFile).then(
      (mm) => {
        if (wanted) setThickness(String(mm));
      },
      (error: unknown) => console.error("Failed to pre-parse EMN for thickness", error),
    );
    return () => {
      wanted = false;
    };
  }, [emnFile, setThickness]);

  const exportMenu = useBoardExportMenu();

  // ---- Menu bar: every handler the page has, each passed while its rule holds.
  const menubarProps = buildBoardMenubarProps(
    {
      onImport: handleImportIdfClick,
      onOpenProject: () => void project.handleOpenProject(),
      onSaveProject: () => void project.handleSaveProject(),
      onSaveProjectAs: () => void project.handleSaveProjectAs(),
      onNew: () => void project.handleClearWorkspace(),
      onExportStepSolid: project.openStepExportDialog,
      onRefreshFromLibrary: handleRefreshFromLibrary,
      onEditStackup: () => setAfterPaint(page.stackupEditorDialog, true),
      ...exportMenu.handlers,
      ...odb.handlers,
    },
    {
      hasModel: pcbProject !== null,
      hasFileName: Boolean(importedFileName),
      hasOdbArchive: canExportOdb(page.loadedOdbFile, pcbProject?.metadata),
    },
  );

  // ---- Views. The lists keep their identity while the model does: the page
  // draws again on every store change, and a new list would refit the view.
  const { primaryRefDes, selectedRefDes, setViewMode } = workspace;
  const view = useViewBoard(derived, listedComponents, VIEWS_AT_ONCE_LIMIT);
  const viewProject = view?.project ?? null;
  const resolvedComponents = view?.resolved ?? NO_COMPONENTS;
  const shownComponents = view === null ? NO_COMPONENTS : listedComponents;
  const selectedComponent = useMemo(() => {
    const refDes = primaryRefDes ?? selectedRefDes[0] ?? null;
    return refDes === null ? null : (resolvedComponents.find((c) => c.instance.refDes === refDes) ?? null);
  }, [resolvedComponents, primaryRefDes, selectedRefDes]);

  // ---- Layout
  return (
    <AppShell menubarProps={menubarProps}>
      <div data-page="board" className="relative flex h-full flex-col">
        <ProgressRow stage={odb.importStage} onCancel={odb.cancelImport} />
        <div className="min-h-0 flex-1">
          <ResizablePanelGroup orientation="horizontal">
            <ResizablePanel id="board-sidebar" defaultSize="30%" minSize="20%" maxSize="45%">
              {/* The component table and properties panel. */}
              <div data-slot="board-sidebar" className="h-full min-w-0 overflow-hidden">
                <ComponentSidebar {...sidebarProps} />
              </div>
            </ResizablePanel>
            <ResizableHandle withHandle />
            <ResizablePanel id="board-view-pane" defaultSize="70%">
              <div data-slot="board-view-pane" className="flex h-full min-w-0 flex-col">
                {/* The view mode toolbar, then the 2D or 3D view. */}
                <div data-slot="board-view-toolbar" className="shrink-0">
                  <ViewModeToolbar
                    viewMode={viewMode}
                    onViewModeChange={setViewMode}
                    sideFilter={sideFilter}
                    onSideFilterChange={page.setSideFilter}
                  />
                </div>
                <div
                  data-slot="board-view"
                  data-view-mode={viewMode}
                  data-components={shownComponents.length}
                  className="min-h-0 flex-1"
                >
                  {viewMode === "2d" && (
                    <PcbPreview2D
                      resolvedComponents={shownComponents}
                      boardOutline={selectBoardOutline(viewProject)}
                      drillHoles={selectDrillHoles(viewProject)}
                      selectedComponent={selectedComponent}
                      selectedRefDes={selectedRefDes}
                      sideFilter={sideFilter}
                      onComponentSelect={operations.onComponentSelect}
                      onSelectComponents={operations.onSelectComponents}
                      onSelectSamePartNumber={operations.onSelectSamePartNumber}
                      onActivateSelected={operations.onActivateSelected}
                      onDeactivateSelected={operations.onDeactivateSelected}
                      onHideSelected={operations.onHideSelected}
                      onHideOthersSelected={operations.onHideOthersSelected}
                    />
                  )}
                  {viewMode === "3d" && (
                    <PcbPreview3D
                      resolvedComponents={shownComponents}
                      boardOutline={selectBoardOutline(viewProject)}
                      drillHoles={selectDrillHoles(viewProject)}
                      pcbThicknessMm={boardThickness?.mm}
                      selectedComponent={selectedComponent}
                      selectedRefDes={selectedRefDes}
                      onComponentSelect={operations.onComponentSelect}
                    />
                  )}
                </div>
              </div>
            </ResizablePanel>
          </ResizablePanelGroup>
        </div>
      </div>
      <StackupEditorHost
        slot={page.stackupEditorDialog}
        stackup={page.odbStackup}
        thicknessHintMm={boardThickness?.mm ?? readThicknessHint(workspace.thickness)}
        odbExplicitThicknessMm={page.odbExplicitThicknessMm}
        onSave={handleStackupSave}
      />
      {exportMenu.dialogs}
      <StepExportDialog {...project.stepExportDialogProps} />
      {odb.elements}
    </AppShell>
  );
}
