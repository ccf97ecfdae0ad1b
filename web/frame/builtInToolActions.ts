import { addLog } from "@/frame/commands";
import { useWorkspaceStore } from "@/features/board/store";
import { exportIdfDiagnosticsFromMenubar } from "@/features/diagnostics/idfReport";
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

function notBuiltYet(label: string): BuiltInToolAction {
  return () => Promise.reject(new Error(`${label} is not available in this build`));
}

// The exports and the diagnostics report are filled in by their own modules;
// until then each item is present (with its enable rule) and reports that
// its action is missing.
const BUILT_IN_TOOL_ACTIONS: Record<BuiltInToolKey, BuiltInToolAction> = {
  exportIdf: notBuiltYet("Export IDF"),
  exportCleanedEcxml: notBuiltYet("Export ECXML"),
  exportEcxml: notBuiltYet("Export thermal via ECXML"),
  exportThermalPadEcxml: notBuiltYet("Export thermal pad ECXML"),
  exportStepSolid: notBuiltYet("Export STEP Solid"),
  exportExcel: notBuiltYet("Export FloEFD EDA Bridge (Excel)"),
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
