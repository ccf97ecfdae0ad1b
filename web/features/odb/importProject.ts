// Turning the preview worker's result into the board model, and the facts the
// import keeps for its diagnostics report.

import {
  createEmptyProject,
  DEFAULT_PART_MATERIAL,
  defaultPartThermal,
  getEntry,
  odbPartId,
  odbInstanceKey,
  putEntry,
  type BoardOutlinePoint,
  type BoardStats,
  type GeoPoint,
  type PcbPart,
  type PcbProject,
  type PcbStackup,
} from "../board/model";
import type { OdbPreviewComponent } from "./components";
import type { OdbDiagnosticsSummary, OdbRotationMode } from "./domain/diagnostics";
import type { OdbPreviewDebug, OdbPreviewResult } from "./browser/preview";
import type { OdbStackup } from "./stackup";

/**
 * A result as it may arrive from the worker: older or foreign workers may
 * leave out the debug facts, the stats or the stack-up.
 */
export type OdbPreviewData = Omit<OdbPreviewResult, "debug" | "pcbStats" | "stackup" | "boardOutline"> & {
  boardOutline?: BoardOutlinePoint[][];
  pcbStats?: BoardStats;
  stackup?: OdbStackup | null;
  debug?: Partial<OdbPreviewDebug>;
};

/** Facts of one ODB++ import, in the order the report writes them. */
export interface OdbDiagnosticsMetadata {
  diagnosticsRunAt: number;
  detectedUnit?: string;
  rotationMode?: string;
  rotationDecision?: string;
  sourceApp?: string;
  componentCount: number;
  archiveEntryCount?: number;
  placementCandidateCount?: number;
  matchedPlacementFileCount?: number;
  stackupLayerCount?: number;
  boardWidth?: number;
  boardHeight?: number;
  boardThickness?: number;
  heightDirectPartCount: number;
  heightLibraryOrDerivedPartCount: number;
  heightMissingPartCount: number;
  heightDirectInstanceCount: number;
  heightLibraryOrDerivedInstanceCount: number;
  heightMissingInstanceCount: number;
}

export interface HeightCoverage {
  directParsed: number;
  libraryOrDerived: number;
  missing: number;
}

/** Part id of a component: part number, "::", and the package type, else the refdes. */
export function odbPartKey(component: Pick<OdbPreviewComponent, "partNumber" | "packageType" | "refDes">): string {
  return odbPartId(component.partNumber, component.packageType, component.refDes);
}

const positive = (value: unknown): value is number => typeof value === "number" && value > 0;

/** Counts each id (trimmed) as read from the archive, given by the library or derived, or missing. */
export function heightCoverage(
  parsedIds: ReadonlySet<string>,
  ids: Iterable<string>,
  heightOf: (id: string) => number | undefined,
): HeightCoverage {
  const out: HeightCoverage = { directParsed: 0, libraryOrDerived: 0, missing: 0 };
  for (const raw of ids) {
    const id = raw.trim();
    const height = heightOf(id);
    if (!positive(height)) out.missing++;
    else if (parsedIds.has(id)) out.directParsed++;
    else out.libraryOrDerived++;
  }
  return out;
}

function fallbackOutline(c: OdbPreviewComponent): GeoPoint[][] | null {
  const { sizeX, sizeY } = c;
  if (!positive(sizeX) || !positive(sizeY)) return null;
  if ((c.shapeHint ?? "").toLowerCase() === "circle" && Math.abs(sizeX - sizeY) < 0.4) {
    return [
      [
        { x: 0, y: 0 },
        { x: Math.max(sizeX, sizeY) / 2, y: 0, angle: 360 },
      ],
    ];
  }
  const hx = sizeX / 2;
  const hy = sizeY / 2;
  return [
    [
      { x: -hx, y: -hy },
      { x: hx, y: -hy },
      { x: hx, y: hy },
      { x: -hx, y: hy },
    ],
  ];
}

function spread(values: readonly number[]): number {
  let min = Infinity;
  let max = -Infinity;
  for (const v of values) {
    if (v < min) min = v;
    if (v > max) max = v;
  }
  const size = max - min;
  return Number.isFinite(size) && size > 0 ? size : 100;
}

const hasOutline = (loops: readonly BoardOutlinePoint[][]): boolean => loops.some((loop) => loop.length > 0);

/** The board model of a preview result; rotations and sides are taken as the reader gave them. */
export function buildOdbProject(result: OdbPreviewData, fileName: string): PcbProject {
  const project = createEmptyProject();
  project.metadata = { sourceFormat: "odb", sourceFileName: fileName };
  const outlines = new Map<string, GeoPoint[][]>();
  for (const c of result.components) {
    const key = odbInstanceKey(c.refDes, c.partNumber);
    if (key === null) continue;
    const partId = odbPartKey(c);
    putEntry(project.instances, key, {
      refDes: key,
      partId,
      x: c.x,
      y: c.y,
      rotation: c.rotation,
      side: c.side,
      active: true,
      visible: true,
    });
    if (getEntry(project.parts, partId) === undefined) {
      const part: PcbPart = {
        partNumber: c.partNumber,
        ...(c.description ? { description: c.description } : {}),
        packageType: c.packageType !== "" ? c.packageType : c.partNumber,
        ...(c.footprint !== null ? { footprint: c.footprint } : {}),
        ...(c.height !== undefined ? { heightMm: c.height } : {}),
        ...(c.sizeX !== undefined ? { lengthMm: c.sizeX } : {}),
        ...(c.sizeY !== undefined ? { widthMm: c.sizeY } : {}),
        ...(c.geometry !== null ? { geometry: c.geometry } : {}),
        materialName: DEFAULT_PART_MATERIAL,
        thermal: defaultPartThermal(),
      };
      putEntry(project.parts, partId, part);
    }
    if (!outlines.has(partId)) {
      if (c.geometry !== null && c.geometry.length > 0) outlines.set(partId, c.geometry);
      else {
        const fallback = fallbackOutline(c);
        if (fallback !== null) outlines.set(partId, fallback);
      }
    }
  }
  for (const [partId, geometry] of outlines) {
    const part = getEntry(project.parts, partId);
    if (part !== undefined) part.geometry = geometry;
  }

  const outline = result.boardOutline ?? [];
  const stats: BoardStats = result.pcbStats ? { ...result.pcbStats } : { width: 0, height: 0, thickness: 0 };
  const instances = Object.values(project.instances);
  // Without a thickness the outline still gives the size; only a board
  // without an outline is sized by the components' spread.
  if (!positive(stats.thickness) && instances.length > 0 && !hasOutline(outline)) {
    stats.width = spread(instances.map((i) => i.x));
    stats.height = spread(instances.map((i) => i.y));
    stats.thickness = 0;
  }
  project.board = {
    outlineLoops: outline,
    holes: [],
    thicknessMm: result.pcbStats?.thickness ?? 0,
    stats,
  };
  return project;
}

/** Heights of the model's parts and instances, with the ids whose height came from the archive. */
export function projectHeightCoverage(
  result: Pick<OdbPreviewData, "components">,
  project: PcbProject,
): { parts: HeightCoverage; instances: HeightCoverage } {
  const parsed = new Set<string>();
  for (const c of result.components) if (positive(c.height)) parsed.add(odbPartKey(c).trim());
  const heightOf = (id: string) => getEntry(project.parts, id)?.heightMm;
  return {
    parts: heightCoverage(parsed, Object.keys(project.parts), heightOf),
    instances: heightCoverage(
      parsed,
      Object.values(project.instances).map((i) => i.partId),
      heightOf,
    ),
  };
}

const EMPTY_SUMMARY: OdbDiagnosticsSummary = { total: 0, warningCount: 0, errorCount: 0, issues: [] };

/** The reader's summary, with the height issue added when parts lack a height. */
export function importDiagnostics(
  summary: OdbDiagnosticsSummary | undefined,
  coverage: { parts: HeightCoverage; instances: HeightCoverage },
): OdbDiagnosticsSummary {
  const base = summary ?? EMPTY_SUMMARY;
  const out: OdbDiagnosticsSummary = { ...base, issues: [...base.issues] };
  if (coverage.parts.missing > 0) {
    out.issues.push({
      level: "info",
      code: "HEIGHT_COVERAGE_MISSING",
      message: `Height missing for ${coverage.parts.missing} part(s) and ${coverage.instances.missing} instance(s).`,
    });
    out.total += 1;
  }
  return out;
}

export function buildOdbDiagnosticsMetadata(
  result: OdbPreviewData,
  requested: OdbRotationMode,
  runAt: number,
  coverage: { parts: HeightCoverage; instances: HeightCoverage },
): OdbDiagnosticsMetadata {
  const debug = result.debug;
  const stats = result.pcbStats;
  return {
    diagnosticsRunAt: runAt,
    detectedUnit: debug?.detectedUnit,
    rotationMode: debug?.rotationMode ?? (requested === "cw" ? "cw" : "raw"),
    rotationDecision: debug?.rotationDecision,
    sourceApp: debug?.sourceApp,
    componentCount: result.components.length,
    archiveEntryCount: debug?.totalEntries,
    placementCandidateCount: debug?.placementCandidateCount,
    matchedPlacementFileCount: debug?.matchedPlacementPaths?.length,
    stackupLayerCount: result.stackup ? result.stackup.layers.length : undefined,
    boardWidth: stats?.width,
    boardHeight: stats?.height,
    boardThickness: stats?.thickness,
    heightDirectPartCount: coverage.parts.directParsed,
    heightLibraryOrDerivedPartCount: coverage.parts.libraryOrDerived,
    heightMissingPartCount: coverage.parts.missing,
    heightDirectInstanceCount: coverage.instances.directParsed,
    heightLibraryOrDerivedInstanceCount: coverage.instances.libraryOrDerived,
    heightMissingInstanceCount: coverage.instances.missing,
  };
}

// The editor's copper cover for each type; an archive gives none.
const COVER_BY_TYPE: Readonly<Record<string, number>> = { signal: 20, power: 90, plane: 90, ground: 90 };

/** The reader's stack-up as the page's working stack-up: each layer gets its type's default cover. */
export function odbStackupForPage(stackup: OdbStackup | null | undefined): PcbStackup | null {
  if (!stackup) return null;
  return {
    ...stackup,
    layers: stackup.layers.map((layer) => ({ ...layer, coverPercent: COVER_BY_TYPE[layer.type] ?? 0 })),
  };
}
