// The board workspace as the frame sees it: the status bar's facts and the
// Tool menu's built-in actions, which run on every page on the board the
// store holds. The pages hand this to the frame; the frame never reaches
// into the features itself.

import type { PcbProject } from "@/features/board/model";
import { useBoardStatusBarInput } from "@/features/board/statusFacts";
import { useWorkspaceStore } from "@/features/board/store";
import { withCurrentThickness } from "@/features/board/thickness";
import { exportIdfDiagnosticsFromMenubar } from "@/features/diagnostics/idfReport";
import { createProjectExportActions, exportActiveComponentsExcel } from "@/features/export/actions";
import { exportStepSolidFromMenu } from "@/features/project/stepExport";
import type { FrameBoardBinding } from "@/frame/boardBinding";
import { addLog } from "@/frame/commands";
import type { MenuActionHandler } from "@/frame/menuTypes";
import type { BuiltInToolKey } from "@/frame/toolItems";
import type { WindowTitleInput } from "@/frame/windowTitle";
import { isBoardUnsaved } from "@/features/project/useProjectLifecycle";
import { useMemo } from "react";

/** What a built-in Tool action gets from the store and the menu bar. */
export interface BuiltInToolContext {
  /** The store's board with its current thickness applied. */
  pcbProject: PcbProject | null;
  importedFileName: string | null;
  includeHoles: boolean;
  emnFile: File | null;
  empFile: File | null;
  setIsProcessing: (value: boolean) => void;
  setProgress: (value: number) => void;
  addLog: typeof addLog;
}

/** Read at click time, so an action always sees the board the store holds now. */
export function builtInToolContext(): BuiltInToolContext {
  const s = useWorkspaceStore.getState();
  return {
    pcbProject: withCurrentThickness(s),
    importedFileName: s.importedFileName,
    includeHoles: s.includeHoles,
    emnFile: s.emnFile,
    empFile: s.empFile,
    setIsProcessing: s.setIsProcessing,
    setProgress: s.setProgress,
    addLog,
  };
}

type BuiltInToolAction = (context: BuiltInToolContext) => unknown;

/** The export actions on the store's board, without options (the via and pad defaults). */
function exportActions(c: BuiltInToolContext) {
  return createProjectExportActions({
    project: c.pcbProject,
    importedFileName: c.importedFileName,
    includeHoles: c.includeHoles,
    setIsProcessing: c.setIsProcessing,
    setProgress: c.setProgress,
    addLog: c.addLog,
  });
}

const BUILT_IN_TOOL_ACTIONS: Record<BuiltInToolKey, BuiltInToolAction> = {
  exportIdf: (c) => exportActions(c).handleExportIdf(),
  exportCleanedEcxml: (c) => exportActions(c).handleExportCleanedEcxml(),
  exportEcxml: (c) => exportActions(c).handleExportEcxml(),
  exportThermalPadEcxml: (c) => exportActions(c).handleExportThermalPadEcxml(),
  exportStepSolid: exportStepSolidFromMenu,
  exportExcel: (c) =>
    exportActiveComponentsExcel({ project: c.pcbProject, sourceFileName: c.importedFileName, addLog: c.addLog }),
  diagnostics: (c) => exportIdfDiagnosticsFromMenubar(c),
};

const BOUND_TOOL_ACTIONS = Object.fromEntries(
  (Object.keys(BUILT_IN_TOOL_ACTIONS) as BuiltInToolKey[]).map((key) => [
    key,
    () => BUILT_IN_TOOL_ACTIONS[key](builtInToolContext()),
  ]),
) as Record<BuiltInToolKey, MenuActionHandler>;

/** The project or board the window is titled with, and whether it has unsaved changes. */
function useBoardWindowTitleInput(): WindowTitleInput {
  const projectPath = useWorkspaceStore((s) => s.activeProjectPath);
  const boardName = useWorkspaceStore((s) => s.importedFileName ?? s.pcbProject?.metadata.sourceFileName ?? null);
  const unsaved = useWorkspaceStore(isBoardUnsaved);
  return useMemo(() => ({ projectPath, boardName, unsaved }), [projectPath, boardName, unsaved]);
}

/** The binding every page's frame gets. */
export const BOARD_FRAME_BINDING: FrameBoardBinding = {
  useStatusBarInput: useBoardStatusBarInput,
  setLibraryCount: (count) => useWorkspaceStore.getState().setLibraryCount(count),
  useBuiltInToolActions: () => BOUND_TOOL_ACTIONS,
  useWindowTitleInput: useBoardWindowTitleInput,
};
