// The workspace page's actions over the host commands and the web view's
// dialogs, kept apart from React so their order of calls can be tested.
import type { DbSettings, WorkspaceProjectEntry, WorkspaceProjectTouchReason } from "@/frame/records";
import { duplicateProposal, ensureCvprojExtension, fileNameOfPath, replaceFileName, samePath } from "./paths";
import { errorMessage } from "@/frame/errorText";

export interface WorkspaceCommands {
  getDbSettings(): Promise<DbSettings>;
  pathExists(path: string): Promise<boolean>;
  deleteFile(path: string): Promise<null>;
  copyFile(sourcePath: string, destPath: string): Promise<null>;
  moveFile(sourcePath: string, destPath: string): Promise<null>;
  removeWorkspaceProject(path: string): Promise<WorkspaceProjectEntry[]>;
  touchWorkspaceProject(path: string, reason: WorkspaceProjectTouchReason): Promise<WorkspaceProjectEntry[]>;
  setActiveProjectPath(path: string | null): Promise<string | null>;
  updateWorkspaceProjectMetadata(
    path: string,
    sourceFormat: string | null,
    notes: string | null,
    tags: string[],
  ): Promise<WorkspaceProjectEntry[]>;
}

export interface WorkspaceDialogs {
  confirm(message: string): boolean;
  prompt(message: string, defaultValue: string): string | null;
}

export interface WorkspaceDeps {
  commands: WorkspaceCommands;
  dialogs: WorkspaceDialogs;
  /** Told of every project file the page deleted (the board open from it is then in no file). */
  onFileDeleted?: (path: string) => void;
  /** Runs a delete behind the project saves asked for before it, so none of them writes the file back. */
  afterProjectWrites?: <T>(task: () => Promise<T>) => Promise<T>;
}

/** What an action changed; applied as it happens so a later failure keeps it. */
export interface WorkspacePatch {
  projects?: WorkspaceProjectEntry[];
  activePath?: string | null;
}
export type ApplyPatch = (patch: WorkspacePatch) => void;

export class WorkspaceActionError extends Error {}

async function step<T>(prefix: string, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (err) {
    throw new WorkspaceActionError(prefix + errorMessage(err));
  }
}

export interface LoadedWorkspace {
  projects: WorkspaceProjectEntry[];
  activePath: string | null;
  /** What the page says about the list itself; empty when nothing. */
  notice: string;
}

/** The page's word on a workspace index the host could not read and kept aside. */
export function keptIndexNotice(keptAs: string | null | undefined): string {
  if (!keptAs) return "";
  return `The workspace list could not be read and was started anew; the old file is kept as ${keptAs}`;
}

export async function loadWorkspace({ commands }: WorkspaceDeps): Promise<LoadedWorkspace> {
  const settings = await step("Failed to load workspace projects: ", () => commands.getDbSettings());
  return {
    projects: settings.workspaceProjects ?? [],
    activePath: settings.activeProjectPath ?? null,
    notice: keptIndexNotice(settings.workspaceIndexKeptAs),
  };
}

/** Paths of listed projects whose file is gone; a path that cannot be checked counts as present. */
export async function findMissingFiles(
  { commands }: WorkspaceDeps,
  projects: readonly WorkspaceProjectEntry[],
): Promise<Set<string>> {
  const answers = await Promise.all(
    projects.map((p) =>
      commands.pathExists(p.path).then(
        (exists) => !exists,
        () => false,
      ),
    ),
  );
  return new Set(projects.filter((_, i) => answers[i]).map((p) => p.path));
}

/** True when the target is free, or the user agreed to replace the file there. */
async function mayWrite({ commands, dialogs }: WorkspaceDeps, target: string): Promise<boolean> {
  const exists = await commands.pathExists(target).catch(() => false);
  return !exists || dialogs.confirm(`${fileNameOfPath(target)} already exists. Replace it?`);
}

/** The new file name the user typed, or null when the action should stop. */
function askName(dialogs: WorkspaceDialogs, message: string, proposal: string, currentName: string): string | null {
  const answer = dialogs.prompt(message, proposal);
  if (answer === null || answer === "") return null;
  const name = ensureCvprojExtension(answer.trim());
  return name === "" || name === currentName ? null : name;
}

export async function duplicateProject(deps: WorkspaceDeps, path: string, apply: ApplyPatch): Promise<void> {
  const name = askName(deps.dialogs, "Duplicate as", duplicateProposal(path), fileNameOfPath(path));
  if (name === null) return;
  const target = replaceFileName(path, name);
  await step("Failed to duplicate project: ", async () => {
    if (!(await mayWrite(deps, target))) return;
    await deps.commands.copyFile(path, target);
    apply({ projects: await deps.commands.touchWorkspaceProject(target, "saved") });
  });
}

export async function renameProject(
  deps: WorkspaceDeps,
  entry: WorkspaceProjectEntry,
  activePath: string | null,
  apply: ApplyPatch,
): Promise<void> {
  const { commands, dialogs } = deps;
  const currentName = fileNameOfPath(entry.path);
  const name = askName(dialogs, "Rename project file", currentName, currentName);
  if (name === null) return;
  const target = replaceFileName(entry.path, name);
  await step("Failed to rename project: ", async () => {
    if (!(await mayWrite(deps, target))) return;
    await commands.moveFile(entry.path, target);
    await commands.removeWorkspaceProject(entry.path);
    let projects = await commands.touchWorkspaceProject(target, "saved");
    apply({ projects });
    // The user's notes belong to the project, not to its old file name.
    const tags = entry.tags ?? [];
    if (entry.sourceFormat || entry.notes || tags.length > 0) {
      projects = await commands.updateWorkspaceProjectMetadata(
        target,
        entry.sourceFormat ?? null,
        entry.notes ?? null,
        tags,
      );
      apply({ projects });
    }
    if (activePath !== null && samePath(activePath, entry.path)) {
      apply({ activePath: await commands.setActiveProjectPath(target) });
    }
  });
}

/**
 * Deletes the project's file; a file that is already gone leaves nothing to
 * delete, so only the listing goes. Any other failure (a folder in its place,
 * no permission) stands.
 */
async function deleteProjectFile(deps: WorkspaceDeps, path: string): Promise<void> {
  const { commands, onFileDeleted } = deps;
  const inOrder = deps.afterProjectWrites ?? (<T>(task: () => Promise<T>) => task());
  await inOrder(async () => {
    try {
      await commands.deleteFile(path);
    } catch (err) {
      const exists = await commands.pathExists(path).catch(() => true);
      if (exists) throw err;
    }
    onFileDeleted?.(path);
  });
}

export async function deleteProject(
  deps: WorkspaceDeps,
  path: string,
  activePath: string | null,
  apply: ApplyPatch,
): Promise<void> {
  const { commands, dialogs } = deps;
  if (!dialogs.confirm(`Delete project file?\n${path}`)) return;
  await step("Failed to delete project file: ", async () => {
    await deleteProjectFile(deps, path);
    apply({ projects: await commands.removeWorkspaceProject(path) });
    if (activePath !== null && samePath(activePath, path)) {
      await commands.setActiveProjectPath(null);
      apply({ activePath: null });
    }
  });
}

/** Deletes every selected project it can; answers how many failed, or null when not confirmed. */
export async function deleteSelectedProjects(
  deps: WorkspaceDeps,
  selection: readonly string[],
  activePath: string | null,
  apply: ApplyPatch,
  onStart: () => void = () => undefined,
): Promise<number | null> {
  const { commands, dialogs } = deps;
  if (selection.length === 0) return null;
  const question =
    `Delete ${selection.length} selected project files and remove them from workspace index?\n` +
    "This cannot be undone.";
  if (!dialogs.confirm(question)) return null;
  onStart();
  let failed = 0;
  let clearActive = false;
  for (const path of selection) {
    try {
      await deleteProjectFile(deps, path);
      await commands.removeWorkspaceProject(path);
      if (activePath !== null && samePath(activePath, path)) clearActive = true;
    } catch {
      failed += 1;
    }
  }
  if (clearActive) {
    await commands.setActiveProjectPath(null).catch(() => null);
    apply({ activePath: null });
  }
  return failed;
}

export async function saveMetadata(
  { commands }: WorkspaceDeps,
  path: string,
  sourceFormat: string,
  notes: string,
  tags: string[],
): Promise<WorkspaceProjectEntry[]> {
  return step("Failed to save metadata: ", () =>
    commands.updateWorkspaceProjectMetadata(
      path,
      sourceFormat === "" ? null : sourceFormat,
      notes === "" ? null : notes,
      tags,
    ),
  );
}
