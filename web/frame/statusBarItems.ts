import type { PcbProject } from "@/features/board/model";
import { getEntry } from "@/features/board/model";
import { selectPcbStats, type SideFilter, type ViewerCoords, type ViewMode } from "@/features/board/store";

/** The store values the status bar shows. */
export interface StatusBarInput {
  pcbProject: PcbProject | null;
  selectedRefDes: string[];
  viewerCoords: ViewerCoords | null;
  currentSide: SideFilter | null;
  importedFileName: string | null;
  libraryCount: number | null;
  viewMode: ViewMode;
  userThicknessMm: number | null;
}

export interface StatusBarItems {
  left: string[];
  right: string[];
}

/** Counts take the locale's digit grouping; fixed decimals never do. */
function count(n: number): string {
  return n.toLocaleString();
}

function positive(n: number | null | undefined): n is number {
  return typeof n === "number" && Number.isFinite(n) && n > 0;
}

function finiteOrZero(n: number | undefined): number {
  return typeof n === "number" && Number.isFinite(n) ? n : 0;
}

function boardThickness(input: StatusBarInput): number | undefined {
  if (positive(input.userThicknessMm)) return input.userThicknessMm;
  const statsThickness = selectPcbStats(input.pcbProject)?.thickness;
  if (positive(statsThickness)) return statsThickness;
  const total = input.pcbProject?.board.stackup?.totalThickness;
  return typeof total === "number" && Number.isFinite(total) ? total : undefined;
}

export function statusBarItems(input: StatusBarInput): StatusBarItems {
  const project = input.pcbProject;
  const instances = project === null ? [] : Object.values(project.instances);
  const left: string[] = [];

  const fileName =
    input.importedFileName ||
    project?.metadata.sourceFileName ||
    (instances.length > 0 ? "Project loaded" : "No project loaded");
  left.push(fileName);

  const stats = selectPcbStats(project);
  if (stats !== null) {
    let size = `W: ${stats.width.toFixed(2)} H: ${stats.height.toFixed(2)}`;
    const thickness = boardThickness(input);
    if (positive(thickness)) size += ` T: ${thickness.toFixed(2)}`;
    left.push(size);
  }

  if (project !== null && instances.length > 0) {
    left.push(`${count(instances.length)} components`);

    const mapped = instances.filter((instance) => {
      const status = getEntry(project.parts, instance.partId)?.match?.status;
      return status === "matched" || status === "manual";
    }).length;
    const unmapped = instances.length - mapped;
    const percent = Math.round((mapped / instances.length) * 100);
    left.push(
      unmapped > 0 && percent < 100
        ? `Mapped ${count(mapped)} · Unmapped ${count(unmapped)}`
        : `Mapped ${percent}%`,
    );

    const heat = instances
      .filter((instance) => instance.active !== false)
      .reduce((sum, instance) => sum + finiteOrZero(instance.powerDissipationW), 0);
    left.push(`Total Heat: ${heat.toFixed(3)} W`);
  }

  if (input.selectedRefDes.length > 0) left.push(`${count(input.selectedRefDes.length)} selected`);

  const right: string[] = [];
  if (input.viewMode === "2d") {
    if (input.currentSide === "top") right.push("Top");
    else if (input.currentSide === "bottom") right.push("Bottom");
    if (input.viewerCoords !== null) {
      right.push(`X ${input.viewerCoords.x.toFixed(1)} Y ${input.viewerCoords.y.toFixed(1)} mm`);
    }
  }
  if (input.libraryCount !== null) {
    right.push(input.libraryCount > 0 ? `Library: ${count(input.libraryCount)} parts` : "Library empty");
  }

  return { left, right };
}
