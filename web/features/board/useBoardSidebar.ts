import { useCallback, useMemo } from "react";
import type { ComponentSidebarProps } from "./components/ComponentSidebar";
import type { PcbStackup } from "./model";
import { componentRows, selectionDetails, visibleComponents, type BoardOperations } from "./operations";
import { stackupSaved } from "./stackupEditor";
import { selectResolvedComponents, useWorkspaceStore } from "./store";

/**
 * What the board page hands its left pane and views, derived from the store.
 * Rows follow the model alone, so a selection change does not rebuild them.
 */
export function useBoardSidebar(operations: BoardOperations, showActiveOnly: boolean, onShowActiveOnlyChange: (value: boolean) => void) {
  const pcbProject = useWorkspaceStore((s) => s.pcbProject);
  const selectedRefDes = useWorkspaceStore((s) => s.selectedRefDes);
  const primaryRefDes = useWorkspaceStore((s) => s.primaryRefDes);

  const rows = useMemo(() => componentRows(pcbProject), [pcbProject]);
  const resolved = useMemo(() => selectResolvedComponents(pcbProject), [pcbProject]);
  const shownComponents = useMemo(() => visibleComponents(resolved, showActiveOnly), [resolved, showActiveOnly]);
  const details = useMemo(
    () => selectionDetails(pcbProject, resolved, selectedRefDes, primaryRefDes),
    [pcbProject, resolved, selectedRefDes, primaryRefDes],
  );

  const sidebarProps: ComponentSidebarProps = {
    components: rows,
    onUpdateInstancesFromTable: operations.onUpdateInstances,
    onSelectRefDes: operations.onSelectRefDes,
    onSelectRefDesList: operations.onSelectRefDesList,
    primaryRefDes,
    selectedRefDes,
    showActiveOnly,
    onShowActiveOnlyChange,
    selectedInstances: details.selectedInstances,
    primaryInstance: details.primaryInstance,
    selectedPart: details.selectedPart,
    hasMultipleParts: details.hasMultipleParts,
    onUpdateInstances: operations.onUpdateInstances,
    onUpdatePart: operations.onUpdatePart,
    onUpdatePartThermal: operations.onUpdatePartThermal,
    onUpdatePartLibrary: operations.onUpdatePartLibrary,
  };
  return { sidebarProps, resolvedComponents: resolved, shownComponents, selectedResolved: details.selectedResolved };
}

/** The board page's answer to an applied stack-up: keep it, take its thickness, log it. */
export function applyStackupToPage(
  stackup: PcbStackup,
  boardThicknessMm: number,
  setWorkingStackup: (stackup: PcbStackup) => void,
  addLog: (message: string, level?: string) => void,
): void {
  setWorkingStackup(stackup);
  const { thicknessMm, log } = stackupSaved(stackup, boardThicknessMm);
  if (thicknessMm !== null) {
    const store = useWorkspaceStore.getState();
    store.setThickness(String(thicknessMm));
    store.setUserThicknessMm(thicknessMm);
  }
  addLog(log, "success");
}

export function useStackupSave(setWorkingStackup: (stackup: PcbStackup) => void, addLog: (message: string, level?: string) => void) {
  return useCallback(
    (stackup: PcbStackup, boardThicknessMm: number) => applyStackupToPage(stackup, boardThicknessMm, setWorkingStackup, addLog),
    [setWorkingStackup, addLog],
  );
}
