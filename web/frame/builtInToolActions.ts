import { addLog } from "@/frame/commands";
import { useWorkspaceStore } from "@/features/board/store";
import { exportIdfDiagnosticsFromMenubar } from "@/features/diagnostics/idfReport";
import { createProjectExportActions, exportActiveComponentsExcel } from "@/features/export/actions";
import { exportStepSolidFromMenu } from "@/features/project/stepExport";
import type { MenuActionHandler } from "./menuTypes";
import type { BuiltInToolKey } from "./toolItems";

/** What a built-in Tool action gets from the store and the menu bar. */
export interface BuiltInToolContext {
  pcbProject: ReturnType<typeof useWorkspaceStore.getState>["pcbProject"];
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
    pcbProject: s.pcbProject,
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

// The remaining items are filled in by their own modules;
// until then each item is present (with its enable rule) and reports that
// its action is missing.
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

/**
 * The menu bar's built-in Tool actions, each bound to the store at click time.
 * A hook, so that actions built on other hooks can be plugged in here.
 */
export function useBuiltInToolActions(): Record<BuiltInToolKey, MenuActionHandler> {
  const bound = {} as Record<BuiltInToolKey, MenuActionHandler>;
  for (const key of Object.keys(BUILT_IN_TOOL_ACTIONS) as BuiltInToolKey[]) {
    bound[key] = () => BUILT_IN_TOOL_ACTIONS[key](builtInToolContext());
  }
  return bound;
}
