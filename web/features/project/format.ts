// The project file: the board model of the workspace wrapped in a small
// envelope naming the format and its version. The host never looks inside.
import type { PcbProject, PcbStackup } from "@/features/board/model";
import { putEntry } from "@/features/board/model";
import { savedThicknessMm } from "@/features/board/thickness";
import { checkDepth, checkProjectSize } from "./bounds";
import { checkProjectFields, ProjectFieldError } from "./check";
import { ContentHasher, savedAtCut } from "./slicedText";
import { errorMessage } from "@/frame/errorText";

export const CVPROJ_SCHEMA = "corvadel.cvproj";
/** Since version 4 `rotation` is counter-clockwise for every source format. */
export const CVPROJ_VERSION = 4;
/** Older versions this reader still opens, migrated in memory. */
const MIGRATED_VERSIONS: readonly number[] = [3];

export const INVALID_STRUCTURE = "Invalid .cvproj file structure";
export const UNSUPPORTED_VERSION = "Unsupported project version. Re-import the source PCB data.";
export const INVALID_JSON_PREFIX = "Invalid .cvproj JSON: ";

export interface CvprojSnapshotInput {
  project: PcbProject;
}

export interface CvprojSnapshot {
  schema: typeof CVPROJ_SCHEMA;
  version: number;
  savedAt: string;
  project: PcbProject;
}

/** What the board page holds that enters the stored project. */
export interface SnapshotSources {
  pcbProject: PcbProject | null;
  /** The thickness field as typed. */
  thickness: string;
  /** The page's working stack-up. */
  odbStackup: PcbStackup | null;
  importedFileName: string | null;
}

/** The model with the page's thickness field, working stack-up and file name applied; null without a model. */
export function buildCvprojSnapshotInput(sources: SnapshotSources): CvprojSnapshotInput | null {
  const model = sources.pcbProject;
  if (model === null) return null;
  const board = model.board;
  const thicknessMm = savedThicknessMm(sources.thickness, board.thicknessMm);
  // Spreads keep the model's key order; an undefined stack-up is left out of the text.
  const stackup = sources.odbStackup ?? board.stackup;
  const project: PcbProject = {
    ...model,
    board: { ...board, thicknessMm, stackup },
    metadata: { ...model.metadata, sourceFileName: sources.importedFileName ?? model.metadata.sourceFileName },
  };
  return { project };
}

export function buildCvprojSnapshot(input: CvprojSnapshotInput, now: Date = new Date()): CvprojSnapshot {
  return { schema: CVPROJ_SCHEMA, version: CVPROJ_VERSION, savedAt: now.toISOString(), project: input.project };
}

// JSON.stringify already gives the stored form: two-space members, ": ",
// {} and [], undefined left out, non-finite numbers as null, text unescaped.
export function serializeCvprojSnapshot(snapshot: CvprojSnapshot): string {
  return JSON.stringify(snapshot, null, 2);
}

/**
 * A hash of a snapshot text without its savedAt line: two texts give the
 * same hash exactly when they store the same content (up to a 2^-53 chance).
 * Taken of the text a save builds anyway and of the text an open reads, so
 * the project is never written a second time as a text for comparing.
 */
export function contentHash(text: string): string {
  const hasher = new ContentHasher();
  const cut = savedAtCut(text);
  if (cut === null) hasher.update(text);
  else {
    hasher.update(text, 0, cut[0]);
    hasher.update(text, cut[1]);
  }
  return hasher.digest();
}

// ---------------------------------------------------------------------------
// Opening

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function everyValue(map: Record<string, unknown>, test: (value: unknown) => boolean): boolean {
  for (const key in map) if (Object.prototype.hasOwnProperty.call(map, key) && !test(map[key])) return false;
  return true;
}

const isLoop = (loop: unknown): boolean => Array.isArray(loop) && loop.every(isObject);

/** What the page reads from a project before it can show it; anything else passes as stored. */
function hasProjectShape(project: Record<string, unknown>): boolean {
  const { parts, instances, board, metadata } = project;
  if (!isObject(parts) || !everyValue(parts, isObject)) return false;
  if (!isObject(instances) || !everyValue(instances, isObject)) return false;
  if (!isObject(board)) return false;
  if (!Array.isArray(board.outlineLoops) || !board.outlineLoops.every(isLoop)) return false;
  if (!Array.isArray(board.holes)) return false;
  if (typeof board.thicknessMm !== "number" || !Number.isFinite(board.thicknessMm)) return false;
  return metadata === undefined || isObject(metadata);
}

/** Version 3 stored ODB++ rotations clockwise; the model now holds them counter-clockwise. */
function migrateVersion3(project: PcbProject): PcbProject {
  if (project.metadata.sourceFormat !== "odb") return project;
  const instances: PcbProject["instances"] = {};
  for (const key of Object.keys(project.instances)) {
    const instance = project.instances[key];
    const r = instance.rotation;
    const rotation = typeof r === "number" && Number.isFinite(r) ? (((360 - r) % 360) + 360) % 360 : r;
    putEntry(instances, key, { ...instance, rotation });
  }
  return { ...project, instances };
}

/**
 * Reads a project file's text with the opening checks, down to every field
 * the page reads. A project without metadata or board stats is completed;
 * older versions come back migrated, as the current version would hold them.
 */
export function parseCvprojText(text: string): CvprojSnapshot {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (error) {
    throw new Error(INVALID_JSON_PREFIX + errorMessage(error));
  }
  if (typeof value !== "object" || value === null) throw new Error(INVALID_STRUCTURE);
  const file = value as Record<string, unknown>;
  const version = file.version;
  const known = version === CVPROJ_VERSION || MIGRATED_VERSIONS.includes(version as number);
  if (file.schema === CVPROJ_SCHEMA && !known) throw new Error(UNSUPPORTED_VERSION);
  const project = file.project;
  if (file.schema !== CVPROJ_SCHEMA || !isObject(project) || !hasProjectShape(project)) {
    throw new Error(INVALID_STRUCTURE);
  }
  let model: PcbProject;
  try {
    // The counts first: they are quick, and a walk of millions of points is not.
    checkProjectSize(project);
    checkDepth(file);
    model = checkProjectFields(project);
  } catch (error) {
    if (error instanceof ProjectFieldError) throw new Error(`${INVALID_STRUCTURE}: ${error.message}`);
    throw error;
  }
  if (version !== CVPROJ_VERSION) model = migrateVersion3(model);
  return { ...(file as unknown as CvprojSnapshot), project: model };
}
