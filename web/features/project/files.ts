// Opening and saving project files through the host, with the bookkeeping
// (recent list, workspace index, active project) every open and save does.
import * as commands from "@/frame/commands";
import type { DbSettings, RecentProjectEntry, WorkspaceProjectEntry } from "@/frame/commands";
import type { LongText } from "@/frame/textParts";
import {
  buildCvprojSnapshot,
  contentHash,
  parseCvprojText,
  type CvprojSnapshot,
  type CvprojSnapshotInput,
} from "./format";
import { stringifyInSlices } from "./slicedText";

/** The host commands project files need; tests pass fakes. */
export interface ProjectCommands {
  getDbSettings: () => Promise<DbSettings>;
  pathExists: (path: string) => Promise<boolean>;
  /** What the file is on disk now (changes with every write of it); null when there is none. */
  fileStamp: (path: string) => Promise<string | null>;
  readTextFile: (path: string) => Promise<string>;
  writeTextFile: (path: string, content: LongText) => Promise<null>;
  touchRecentProject: (path: string) => Promise<RecentProjectEntry[]>;
  touchWorkspaceProject: (path: string, reason: "opened" | "saved") => Promise<WorkspaceProjectEntry[]>;
  updateWorkspaceProjectSourceFormat: (path: string, sourceFormat?: string | null) => Promise<WorkspaceProjectEntry[]>;
  setActiveProjectPath: (path?: string | null) => Promise<string | null>;
  pickCvprojFile: () => Promise<string | null>;
  pickCvprojSavePath: (defaultFileName: string) => Promise<string | null>;
}

// Looked up at call time, so a page that replaces the command layer is
// followed; a failure always arrives as a rejection.
export const hostProjectCommands: ProjectCommands = {
  getDbSettings: async () => commands.getDbSettings(),
  pathExists: async (path) => commands.pathExists(path),
  fileStamp: async (path) => commands.fileStamp(path),
  readTextFile: async (path) => commands.readTextFile(path),
  writeTextFile: async (path, content) => commands.writeTextFile(path, content),
  touchRecentProject: async (path) => commands.touchRecentProject(path),
  touchWorkspaceProject: async (path, reason) => commands.touchWorkspaceProject(path, reason),
  updateWorkspaceProjectSourceFormat: async (path, format) => commands.updateWorkspaceProjectSourceFormat(path, format),
  setActiveProjectPath: async (path) => commands.setActiveProjectPath(path),
  pickCvprojFile: async () => commands.pickCvprojFile(),
  pickCvprojSavePath: async (name) => commands.pickCvprojSavePath(name),
};

/** The text after the last "/" or "\". */
export function basename(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

/** Cuts a final extension: board.emn gives board, archive.tar.gz gives archive.tar; "x" and "x." stay. */
export function stripLastExtension(name: string): string {
  return name.replace(/\.[^.]+$/, "");
}

/** Time stamp of a second default name: 20240501_083000 (UTC). */
export function fileTimeStamp(now: Date): string {
  return now.toISOString().slice(0, 19).replace(/[-:]/g, "").replace("T", "_");
}

function joinFolder(folder: string, fileName: string): string {
  const separator = folder.includes("\\") ? "\\" : "/";
  return folder.replace(/[/\\]+$/, "") + separator + fileName;
}

/** A path for a first save in the database folder; a time-stamped name when the plain one exists. */
export async function resolveDefaultCvprojPath(
  stem: string,
  cmds: ProjectCommands = hostProjectCommands,
  now: () => Date = () => new Date(),
): Promise<string | null> {
  try {
    const settings = await cmds.getDbSettings();
    const folder = (settings.databasePath ?? "").trim() || (settings.defaultDatabasePath ?? "").trim();
    if (folder === "") return null;
    const plain = joinFolder(folder, `${stem}.cvproj`);
    if (!(await cmds.pathExists(plain))) return plain;
    return joinFolder(folder, `${stem}_${fileTimeStamp(now())}.cvproj`);
  } catch {
    return null;
  }
}

export interface ProjectBookkeeping {
  recentProjects: RecentProjectEntry[];
  workspaceProjects: WorkspaceProjectEntry[];
  activeProjectPath: string | null;
}

/** A project file as this window last read or wrote it. */
export interface KnownFile {
  path: string;
  stamp: string;
  /** `contentHash` of its text; absent: a changed stamp is not looked behind. */
  hash?: string;
}

/** How a file is now against what this window last read or wrote. */
export type DiskChange = "same" | "changed" | "gone";

/** Compares the file's stamp now with the one this window knows; a file it knows nothing of counts as the same. */
export function diskChange(known: string | null, now: string | null): DiskChange {
  if (known === null) return "same";
  if (now === null) return "gone";
  return now === known ? "same" : "changed";
}

/**
 * Whether the file still holds the content this window knew: a stamp moves
 * also with a change of mode or a rewrite of the same text.
 */
async function holdsKnownContent(cmds: ProjectCommands, path: string, hash: string): Promise<boolean> {
  try {
    return contentHash(await cmds.readTextFile(path)) === hash;
  } catch {
    return false;
  }
}

/** The stamp of a file, null when it cannot be told: such a file is not compared later. */
async function stampOf(cmds: ProjectCommands, path: string): Promise<string | null> {
  try {
    return await cmds.fileStamp(path);
  } catch {
    return null;
  }
}

export interface OpenedProject extends ProjectBookkeeping {
  snapshot: CvprojSnapshot;
  /** `contentHash` of the text read. */
  contentHash: string;
  /** The file as read, under the path the host recorded; null when its stamp could not be told. */
  file: KnownFile | null;
}

export interface SavedProject {
  targetPath: string;
  /** `contentHash` of the content saved (or found already saved). */
  contentHash: string;
  /** What the host answered after the write; null when nothing was written. */
  bookkeeping: ProjectBookkeeping | null;
  /** The file as written; null when nothing was written or its stamp could not be told. */
  file: KnownFile | null;
  /** Set when the file on disk was not what this window knew and the write was not made. */
  stoppedBy: Exclude<DiskChange, "same"> | null;
}

async function recordProject(
  cmds: ProjectCommands,
  path: string,
  reason: "opened" | "saved",
  sourceFormat: string | null,
): Promise<ProjectBookkeeping> {
  const recentProjects = await cmds.touchRecentProject(path);
  const listA = await cmds.touchWorkspaceProject(path, reason);
  const listB = await cmds.updateWorkspaceProjectSourceFormat(path, sourceFormat);
  const activeProjectPath = await cmds.setActiveProjectPath(path);
  return { recentProjects, workspaceProjects: listB.length > 0 ? listB : listA, activeProjectPath };
}

/** Reads and checks the file before anything is recorded, so a refused file changes nothing. */
export async function openCvprojProject(
  path: string,
  cmds: ProjectCommands = hostProjectCommands,
): Promise<OpenedProject> {
  // Stamped before the read: a change in between is then seen as a change.
  const stamp = await stampOf(cmds, path);
  const text = await cmds.readTextFile(path);
  const snapshot = parseCvprojText(text);
  const project = snapshot.project;
  const recording = recordProject(cmds, path, "opened", project.metadata.sourceFormat ?? null);
  // Hashed while the host records the open.
  const hash = contentHash(text);
  const recorded = await recording;
  const file = stamp === null ? null : { path: recorded.activeProjectPath ?? path, stamp, hash };
  return { snapshot, ...recorded, contentHash: hash, file };
}

export interface SaveRequest {
  snapshotInput: CvprojSnapshotInput;
  forcePickPath: boolean;
  activeProjectPath: string | null;
  /**
   * The hash of what the active project file holds, as last opened or saved:
   * a save to that file with the same content writes nothing.
   */
  savedContentHash?: string | null;
  /** The active project file as this window last read or wrote it. */
  knownFile?: KnownFile | null;
  /**
   * Asked when the target is that file and it is no longer what this window
   * knew: whether to write over it (or write it anew when gone).
   */
  writeOverDiskChange?: (change: Exclude<DiskChange, "same">, target: string) => boolean | Promise<boolean>;
}

export function projectStem(input: CvprojSnapshotInput): string {
  return stripLastExtension(input.project.metadata.sourceFileName ?? "project");
}

/** Writes the project; null when no target was chosen (nothing written or recorded). */
export async function saveCvprojProject(
  request: SaveRequest,
  cmds: ProjectCommands = hostProjectCommands,
  now: () => Date = () => new Date(),
): Promise<SavedProject | null> {
  const { snapshotInput, forcePickPath, activeProjectPath } = request;
  const stem = projectStem(snapshotInput);
  let target: string | null;
  if (forcePickPath) {
    target = await cmds.pickCvprojSavePath(`${stem}.cvproj`);
  } else {
    target = activeProjectPath ?? (await resolveDefaultCvprojPath(stem, cmds, now));
    target ??= await cmds.pickCvprojSavePath(`${stem}.cvproj`);
  }
  if (target === null) return null;
  // The text is built here, once per save: nothing else turns the model into text.
  // In slices: a board of fifty thousand parts makes a text of fifty megabytes.
  const { text, hash } = await stringifyInSlices(buildCvprojSnapshot(snapshotInput, now()));
  const unwritten = (stoppedBy: SavedProject["stoppedBy"]): SavedProject => ({
    targetPath: target,
    contentHash: hash,
    bookkeeping: null,
    file: null,
    stoppedBy,
  });
  if (target === activeProjectPath && request.savedContentHash === hash) return unwritten(null);
  const known = request.knownFile ?? null;
  let change: DiskChange = "same";
  if (known !== null && known.path === target) {
    change = diskChange(known.stamp, await cmds.fileStamp(target));
    if (change === "changed" && known.hash !== undefined && (await holdsKnownContent(cmds, target, known.hash))) {
      change = "same";
    }
  }
  if (change !== "same" && !(await (request.writeOverDiskChange?.(change, target) ?? false))) {
    return unwritten(change);
  }
  await cmds.writeTextFile(target, text);
  const stamp = await stampOf(cmds, target);
  const sourceFormat = snapshotInput.project.metadata.sourceFormat ?? null;
  const bookkeeping = await recordProject(cmds, target, "saved", sourceFormat);
  const file = stamp === null ? null : { path: bookkeeping.activeProjectPath ?? target, stamp, hash };
  return { targetPath: target, contentHash: hash, bookkeeping, file, stoppedBy: null };
}
