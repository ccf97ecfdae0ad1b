/** The board and library facts the status bar shows, worked out by the board workspace. */
export interface StatusBarInput {
  /** The imported file name, else the board model's source file name, else null. */
  fileName: string | null;
  instanceCount: number;
  /** Instances whose part was matched or set by hand. */
  mappedCount: number;
  /** Power of the active instances, in watts. */
  totalHeatW: number;
  /** The board's extents in mm; null without a board model. */
  size: { width: number; height: number } | null;
  /** The board's current thickness in mm, or the one assumed when the board states none. */
  thickness: { mm: number; assumed: boolean } | null;
  selectedCount: number;
  viewMode: "2d" | "3d";
  currentSide: "all" | "top" | "bottom" | null;
  viewerCoords: { x: number; y: number } | null;
  libraryCount: number | null;
  /** The board's project file is gone and the autosave waits for the user's save. */
  notSaved?: boolean;
}

export interface StatusBarItems {
  left: string[];
  right: string[];
}

/** Counts take the locale's digit grouping; fixed decimals never do. */
function count(n: number): string {
  return n.toLocaleString();
}

export function statusBarItems(input: StatusBarInput): StatusBarItems {
  const left: string[] = [];
  const instances = input.instanceCount;

  left.push(input.fileName || (instances > 0 ? "Project loaded" : "No project loaded"));
  if (input.notSaved === true) left.push("Not saved");

  if (input.size !== null) {
    // Each length names its unit, so "W" beside "Total Heat" cannot read as watts.
    let size = `W: ${input.size.width.toFixed(2)} mm H: ${input.size.height.toFixed(2)} mm`;
    const thickness = input.thickness;
    if (thickness !== null && Number.isFinite(thickness.mm) && thickness.mm > 0) {
      size += ` T: ${thickness.mm.toFixed(2)} mm${thickness.assumed ? " (assumed)" : ""}`;
    }
    left.push(size);
  }

  if (instances > 0) {
    left.push(`${count(instances)} components`);
    const mapped = input.mappedCount;
    const unmapped = instances - mapped;
    const percent = Math.round((mapped / instances) * 100);
    left.push(
      unmapped > 0 && percent < 100 ? `Mapped ${count(mapped)} · Unmapped ${count(unmapped)}` : `Mapped ${percent}%`,
    );
    left.push(`Total Heat: ${input.totalHeatW.toFixed(3)} W`);
  }

  if (input.selectedCount > 0) left.push(`${count(input.selectedCount)} selected`);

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
