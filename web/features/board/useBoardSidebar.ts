import { useCallback, useMemo } from "react";
import type { ComponentSidebarProps } from "./components/ComponentSidebar";
import { groupKeyOf } from "./componentTable";
import { getEntry, type PcbProject, type PcbStackup, type ResolvedComponent } from "./model";
import { selectionDetails, visibleComponents, type BoardOperations, type ComponentRow } from "./operations";
import { useShownBoard } from "./shownBoard";
import { stackupSaved } from "./stackupEditor";
import { useWorkspaceStore } from "./store";

const NO_ROWS: ComponentRow[] = [];
const NO_COMPONENTS: ResolvedComponent[] = [];

/** The table's group of a designator, read from the model instead of an index of 50,000 rows. */
export function modelGroups(project: PcbProject | null): (refDes: string) => string | undefined {
  return (refDes) => {
    const instance = project === null ? undefined : getEntry(project.instances, refDes);
    if (instance === undefined) return undefined;
    return groupKeyOf({ refDes, partNumber: getEntry(project!.parts, instance.partId)?.partNumber ?? "" });
  };
}

/**
 * What the board page hands its left pane and views: the shown board (see
 * `shownBoard.ts`) and the store's selection. Rows follow the model alone,
 * so a selection change does not rebuild them.
 */
export function useBoardSidebar(
  operations: BoardOperations,
  showActiveOnly: boolean,
  onShowActiveOnlyChange: (value: boolean) => void,
) {
  const shown = useShownBoard();
  const selectedRefDes = useWorkspaceStore((s) => s.selectedRefDes);
  const primaryRefDes = useWorkspaceStore((s) => s.primaryRefDes);

  const derived = shown.derived;
  const pcbProject = derived?.project ?? null;
  const rows = derived?.rows ?? NO_ROWS;
  const resolved = derived?.resolved ?? NO_COMPONENTS;
  const groupOf = useMemo(() => modelGroups(pcbProject), [pcbProject]);
  const shownComponents = useMemo(() => visibleComponents(resolved, showActiveOnly), [resolved, showActiveOnly]);
  const details = useMemo(
    () => selectionDetails(pcbProject, resolved, selectedRefDes, primaryRefDes),
    [pcbProject, resolved, selectedRefDes, primaryRefDes],
  );

  const sidebarProps: ComponentSidebarProps = {
    components: rows,
    loading: shown.project !== null && derived === null,
    groupOf,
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
  return {
    sidebarProps,
    derived,
    resolvedComponents: resolved,
    shownComponents,
    selectedResolved: details.selectedResolved,
  };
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

export function useStackupSave(
  setWorkingStackup: (stackup: PcbStackup) => void,
  addLog: (message: string, level?: string) => void,
) {
  return useCallback(
    (stackup: PcbStackup, boardThicknessMm: number) =>
      applyStackupToPage(stackup, boardThicknessMm, setWorkingStackup, addLog),
    [setWorkingStackup, addLog],
  );
}
