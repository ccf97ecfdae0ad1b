// The board page's export menu handlers: the page runs the exports itself
// (the via and pad items through their dialogs). The page passes the first
// four only while the store holds an imported file name; without one the
// menu bar's built-in actions take over. The power list is always the page's.

import { useCallback, useMemo, type ReactNode } from "react";
import { useWorkspaceStore } from "@/features/board/store";
import { currentBoardThickness, withCurrentThickness } from "@/features/board/thickness";
import { addLog } from "@/frame/commands";
import type { AppMenubarProps } from "@/frame/menuTypes";
import { exportActiveComponentsExcel, useProjectExportActions, type ProjectExportActions } from "./actions";
import { useThermalExportDialogs } from "./ThermalExportDialogs";

export type BoardExportMenuProps = Pick<
  AppMenubarProps,
  "onExportIdf" | "onExportCleanedEcxml" | "onExportEcxml" | "onExportThermalPadEcxml" | "onExportExcel"
>;

export interface BoardExportMenu {
  /** Handed to the page's menu bar properties, under the page's rules. */
  handlers: BoardExportMenuProps;
  /** Rendered once by the page. */
  dialogs: ReactNode;
  actions: ProjectExportActions;
}

export function useBoardExportMenu(): BoardExportMenu {
  const model = useWorkspaceStore((s) => s.pcbProject);
  const importedFileName = useWorkspaceStore((s) => s.importedFileName);
  const includeHoles = useWorkspaceStore((s) => s.includeHoles);
  const thickness = useWorkspaceStore((s) => s.thickness);
  const userThicknessMm = useWorkspaceStore((s) => s.userThicknessMm);
  const emnFile = useWorkspaceStore((s) => s.emnFile);
  const setIsProcessing = useWorkspaceStore((s) => s.setIsProcessing);
  const setProgress = useWorkspaceStore((s) => s.setProgress);

  // Every export writes the board's current thickness, the one the status bar shows.
  const project = useMemo(
    () => withCurrentThickness({ pcbProject: model, thickness, userThicknessMm }),
    [model, thickness, userThicknessMm],
  );
  const boardThickness = useMemo(
    () => currentBoardThickness({ pcbProject: model, thickness, userThicknessMm }),
    [model, thickness, userThicknessMm],
  );
  const actions = useProjectExportActions({
    project,
    importedFileName,
    includeHoles,
    setIsProcessing,
    setProgress,
    addLog,
  });
  const { openThermalViaDialog, openThermalPadDialog, dialogs } = useThermalExportDialogs({
    boardThickness,
    onExportVia: actions.handleExportEcxml,
    onExportPad: actions.handleExportThermalPadEcxml,
  });
  const onExportExcel = useCallback(
    () => exportActiveComponentsExcel({ project, sourceFileName: importedFileName ?? emnFile?.name ?? null, addLog }),
    [project, importedFileName, emnFile],
  );

  const handlers: BoardExportMenuProps = {
    onExportIdf: actions.handleExportIdf,
    onExportCleanedEcxml: actions.handleExportCleanedEcxml,
    onExportEcxml: openThermalViaDialog,
    onExportThermalPadEcxml: openThermalPadDialog,
    onExportExcel,
  };
  return { handlers, dialogs, actions };
}
