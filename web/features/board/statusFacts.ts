// The board's facts for the frame's status bar, read from the workspace store.

import { useMemo } from "react";
import { isPowerInRange } from "@/frame/numberField";
import type { StatusBarInput } from "@/frame/statusBarItems";
import { entryValues, getEntry } from "./model";
import { useShownBoard, type BoardFacts } from "./shownBoard";
import { selectPcbStats, useWorkspaceStore, type WorkspaceValues } from "./store";
import { currentBoardThickness } from "./thickness";

export type StatusSources = Pick<
  WorkspaceValues,
  | "pcbProject"
  | "selectedRefDes"
  | "viewerCoords"
  | "currentSide"
  | "importedFileName"
  | "libraryCount"
  | "viewMode"
  | "userThicknessMm"
  | "thickness"
> &
  Partial<Pick<WorkspaceValues, "saveHeld">>;

// A power out of range (which no door lets in any more) counts as none, so the sum stays finite.
function countedPower(n: number | undefined): number {
  return isPowerInRange(n) ? n : 0;
}

function countFacts(project: StatusSources["pcbProject"]): BoardFacts {
  const instances = project === null ? [] : entryValues(project.instances);
  const mappedCount =
    project === null
      ? 0
      : instances.filter((instance) => {
          const status = getEntry(project.parts, instance.partId)?.match?.status;
          return status === "matched" || status === "manual";
        }).length;
  const totalHeatW = instances
    .filter((instance) => instance.active !== false)
    .reduce((sum, instance) => sum + countedPower(instance.powerDissipationW), 0);
  return { instanceCount: instances.length, mappedCount, totalHeatW };
}

const NO_FACTS: BoardFacts = { instanceCount: 0, mappedCount: 0, totalHeatW: 0 };

/**
 * The status bar's facts; `facts` are the counts of the board as shown (no
 * counts while it is still being worked out), else counted from the model.
 */
export function boardStatusBarInput(
  s: StatusSources,
  facts: BoardFacts | null = countFacts(s.pcbProject),
): StatusBarInput {
  const project = s.pcbProject;
  const { instanceCount, mappedCount, totalHeatW } = facts ?? NO_FACTS;
  const stats = selectPcbStats(project);
  return {
    fileName: s.importedFileName || project?.metadata.sourceFileName || null,
    instanceCount,
    mappedCount,
    totalHeatW,
    size: stats === null ? null : { width: stats.width, height: stats.height },
    thickness: currentBoardThickness(s),
    selectedCount: s.selectedRefDes.length,
    viewMode: s.viewMode,
    currentSide: s.currentSide,
    viewerCoords: s.viewerCoords,
    libraryCount: s.libraryCount,
    notSaved: project !== null && s.saveHeld === true,
  };
}

/** The status bar's facts, redrawn only when one of the keys it reads changes; the counts are those of the rows shown. */
export function useBoardStatusBarInput(): StatusBarInput {
  const pcbProject = useWorkspaceStore((s) => s.pcbProject);
  const facts = useShownBoard().derived?.facts ?? null;
  const selectedRefDes = useWorkspaceStore((s) => s.selectedRefDes);
  const viewerCoords = useWorkspaceStore((s) => s.viewerCoords);
  const currentSide = useWorkspaceStore((s) => s.currentSide);
  const importedFileName = useWorkspaceStore((s) => s.importedFileName);
  const libraryCount = useWorkspaceStore((s) => s.libraryCount);
  const viewMode = useWorkspaceStore((s) => s.viewMode);
  const userThicknessMm = useWorkspaceStore((s) => s.userThicknessMm);
  const thickness = useWorkspaceStore((s) => s.thickness);
  const saveHeld = useWorkspaceStore((s) => s.saveHeld);
  return useMemo(
    () =>
      boardStatusBarInput(
        {
          pcbProject,
          selectedRefDes,
          viewerCoords,
          currentSide,
          importedFileName,
          libraryCount,
          viewMode,
          userThicknessMm,
          thickness,
          saveHeld,
        },
        facts,
      ),
    [
      pcbProject,
      facts,
      selectedRefDes,
      viewerCoords,
      currentSide,
      importedFileName,
      libraryCount,
      viewMode,
      userThicknessMm,
      thickness,
      saveHeld,
    ],
  );
}
