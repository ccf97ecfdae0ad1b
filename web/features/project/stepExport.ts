// The STEP solid export from the pages: the board page's action (snapshot,
// canvas filter, ticker) and the menu bar's action on the store's model.
import type { PcbInstance, PcbProject } from "@/features/board/model";
import { putEntry } from "@/features/board/model";
import type { SideFilter, ViewMode } from "@/features/board/store";
import * as commands from "@/frame/commands";
import type { LogLevel } from "@/frame/commands";
import type { CvprojSnapshotInput } from "./format";
import { stripLastExtension } from "./files";
import { showNotification, type Notify } from "./notify";
import { errorWithKind } from "@/frame/errorText";

export type StepExportMode = "all" | "canvas";

/** What the board page shows that decides the canvas choice. */
export interface StepCanvasState {
  viewMode: ViewMode;
  sideFilter: SideFilter;
  showActiveOnly: boolean;
}

function passesCanvas(instance: PcbInstance, canvas: StepCanvasState): boolean {
  if (canvas.showActiveOnly && instance.active === false) return false;
  if (canvas.viewMode !== "2d") return true;
  if (instance.visible === false) return false;
  if (canvas.sideFilter === "all") return true;
  const top = String(instance.side).toUpperCase() === "TOP";
  return canvas.sideFilter === "top" ? top : !top;
}

/** "all" keeps the project; "canvas" keeps, in order, the instances the current view shows. */
export function filterInstancesForStepExport(
  mode: StepExportMode,
  project: PcbProject,
  canvas: StepCanvasState,
): PcbProject {
  if (mode === "all") return project;
  const instances: PcbProject["instances"] = {};
  for (const [key, instance] of Object.entries(project.instances)) {
    if (passesCanvas(instance, canvas)) putEntry(instances, key, instance);
  }
  return { ...project, instances };
}

export function stepExportCounts(project: PcbProject | null, canvas: StepCanvasState): { all: number; canvas: number } {
  if (project === null) return { all: 0, canvas: 0 };
  const list = Object.values(project.instances);
  return { all: list.length, canvas: list.filter((instance) => passesCanvas(instance, canvas)).length };
}

export function stepFileStem(importedFileName: string | null, project: PcbProject): string {
  return stripLastExtension(importedFileName ?? project.metadata.sourceFileName ?? "project");
}

export const STEP_TICK_MS = 220;
const TICKER_CEILING = 92;

/** The ticker's next percentage: fast at first, slowing towards 92. */
export function nextStepProgress(n: number): number {
  return Math.min(n + Math.max(1, Math.floor((TICKER_CEILING - n) * 0.18)), TICKER_CEILING);
}

/** The folder of a chosen path, or null when it has no folder part worth opening. */
export function folderOfPath(path: string): string | null {
  const trimmed = path.replace(/[/\\]+$/, "");
  const at = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  return at > 0 ? trimmed.slice(0, at) : null;
}

export interface StepCommands {
  pickStepSavePath: (defaultFileName: string) => Promise<string | null>;
  exportStepSolidFromProject: (project: unknown, outputPath: string) => Promise<null>;
  openFolder: (path: string) => Promise<null>;
}

export const hostStepCommands: StepCommands = {
  pickStepSavePath: async (name) => commands.pickStepSavePath(name),
  exportStepSolidFromProject: async (project, path) => commands.exportStepSolidFromProject(project, path),
  openFolder: async (path) => commands.openFolder(path),
};

export interface BoardStepExportContext {
  buildCvprojSnapshotInput: () => CvprojSnapshotInput | null;
  importedFileName: string | null;
  canvas: StepCanvasState;
  setIsProcessing: (value: boolean) => void;
  setProgress: (value: number) => void;
  addLog: (message: string, level?: LogLevel) => void;
  notify?: Notify;
  commands?: StepCommands;
}

/** The board page's export: the project as it would be saved, filtered by the chosen mode. */
export async function handleExportStepSolid(mode: StepExportMode, context: BoardStepExportContext): Promise<void> {
  const notify = context.notify ?? showNotification;
  const cmds = context.commands ?? hostStepCommands;
  const { addLog, setIsProcessing, setProgress } = context;
  const input = context.buildCvprojSnapshotInput();
  if (input === null) {
    notify({ kind: "error", title: "Export STEP failed", description: "No active project data available." });
    return;
  }
  const project = filterInstancesForStepExport(mode, input.project, context.canvas);
  const count = Object.keys(project.instances).length;
  if (count === 0) {
    notify({
      kind: "error",
      title: "Export STEP failed",
      description: "No components matched the selected export mode.",
    });
    return;
  }
  const path = await cmds.pickStepSavePath(`${stepFileStem(context.importedFileName, project)}.step`);
  if (path === null) return;

  setIsProcessing(true);
  setProgress(5);
  let n = 5;
  let ticker: ReturnType<typeof setInterval> | null = setInterval(() => {
    n = nextStepProgress(n);
    setProgress(n);
  }, STEP_TICK_MS);
  const stopTicker = () => {
    if (ticker !== null) clearInterval(ticker);
    ticker = null;
  };
  try {
    addLog(`[STEP] Generating STEP solid model (${count} components, mode=${mode})...`, "info");
    await cmds.exportStepSolidFromProject(project, path);
    stopTicker();
    setProgress(100);
    addLog(`[STEP] STEP solid exported: ${path}`, "success");
    const folder = folderOfPath(path);
    notify({
      kind: "success",
      title: "STEP export complete",
      description: path,
      action:
        folder === null
          ? undefined
          : {
              label: "Open folder",
              onClick: () => void cmds.openFolder(folder).catch((e: unknown) => console.error(e)),
            },
    });
  } catch (error) {
    console.error(error);
    stopTicker();
    addLog(`[STEP] Export failed: ${errorWithKind(error)}`, "error");
    notify({ kind: "error", title: "STEP export failed", description: errorWithKind(error) });
  } finally {
    stopTicker();
    setTimeout(() => {
      setIsProcessing(false);
      setProgress(0);
    }, 180);
  }
}

export interface MenuStepExportContext {
  pcbProject: PcbProject | null;
  importedFileName: string | null;
  setIsProcessing: (value: boolean) => void;
  setProgress: (value: number) => void;
  addLog: (message: string, level?: LogLevel) => void;
  notify?: Notify;
  commands?: StepCommands;
}

/** The menu bar's export off the board page: the store's model as it is, every instance. */
export async function exportStepSolidFromMenu(context: MenuStepExportContext): Promise<void> {
  const notify = context.notify ?? showNotification;
  const cmds = context.commands ?? hostStepCommands;
  const { pcbProject, addLog, setIsProcessing, setProgress } = context;
  if (pcbProject === null) {
    addLog("No project data available for STEP export.", "error");
    return;
  }
  const path = await cmds.pickStepSavePath(`${stepFileStem(context.importedFileName, pcbProject)}.step`);
  if (path === null) return;
  setIsProcessing(true);
  setProgress(10);
  try {
    addLog(`[STEP] Generating STEP solid model (${Object.keys(pcbProject.instances).length} components)...`, "info");
    await cmds.exportStepSolidFromProject(pcbProject, path);
    setProgress(100);
    addLog(`[STEP] STEP solid exported: ${path}`, "success");
    notify({ kind: "success", title: "STEP export complete", description: path });
  } catch (error) {
    console.error(error);
    addLog(`[STEP] Export failed: ${errorWithKind(error)}`, "error");
    notify({ kind: "error", title: "STEP export failed", description: errorWithKind(error) });
  } finally {
    setIsProcessing(false);
    setProgress(0);
  }
}
