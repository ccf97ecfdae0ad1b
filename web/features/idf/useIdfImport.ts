// File > Import IDF...: pick a board file, read it and its library file
// through the host, build the model, match it against the part library and
// hand it to the workspace store.

import { useCallback, useRef } from "react";
import { toast } from "sonner";
import { toMatchRecord, type LibraryMatchRecord } from "@/features/board/matching";
import { resetForNewBoard, type NewBoardSetters } from "@/features/board/newBoard";
import { storedIdfReport } from "@/features/diagnostics/data";
import { buildIdfPayloadFromTexts } from "@/features/diagnostics/idfReport";
import type { PcbProject } from "@/features/board/model";
import { getParts, pickEmnFile, type LogLevel } from "@/frame/commands";
import { errorMessage, fileErrorText } from "@/frame/errorText";
import type { PartRecord } from "@/frame/records";
import { buildIdfProject, isIdfPanelFile, matchCounts, rememberBoardThickness } from "./buildProject";
import { fileText, loadIdfFilePairFromEmnPath, type IdfFilePair } from "./filePair";
import { basename } from "./paths";

export type AddLog = (message: string, level?: LogLevel) => void;

export interface IdfImportDeps extends NewBoardSetters<never, never> {
  // Workspace store
  setIsProcessing: (value: boolean) => void;
  setProgress: (value: number) => void;
  setPcbProject: (project: PcbProject | null) => void;
  setLibraryCount: (count: number | null) => void;
  setImportedFileName: (name: string | null) => void;
  // Board page
  addLog: AddLog;
  confirmDiscardUnsavedChanges: (reason: string) => boolean | Promise<boolean>;
  resetProjectLifecycleState: () => Promise<unknown>;
}

/** What the import asks of the host; the real commands unless a test stands in. */
export interface IdfImportHost {
  pickEmnFile: () => Promise<string | null>;
  loadPair: (path: string) => Promise<IdfFilePair>;
  getParts: () => Promise<PartRecord[]>;
  notify: (kind: "error" | "warning", title: string, description: string) => void;
}

const HOST: IdfImportHost = {
  pickEmnFile: () => pickEmnFile(),
  loadPair: (path) => loadIdfFilePairFromEmnPath(path),
  getParts: () => getParts(),
  notify: (kind, title, description) => {
    if (kind === "error") toast.error(title, { description });
    else toast.warning(title, { description });
  },
};

export const PANEL_FILE_REFUSAL = "This is an IDF panel file, not a board file. Choose the board's .emn file.";

/** The error notification and log line of an import that changed nothing. */
export function reportImportFailure(
  fileName: string,
  error: unknown,
  addLog: AddLog,
  notify: IdfImportHost["notify"],
): void {
  // The reader's error may name the file already, by its whole path.
  const text = fileErrorText(fileName, error);
  addLog(`Import failed: ${text}`, "error");
  notify("error", "Import failed", text);
}

/**
 * Reads and builds the whole board before anything is stored: a read that
 * fails leaves the store, the page and the project files as they were.
 */
async function processPair(
  pair: IdfFilePair,
  emnText: string,
  deps: IdfImportDeps,
  host: IdfImportHost,
): Promise<void> {
  const { emnFile, empFile } = pair;
  const { addLog } = deps;
  deps.setIsProcessing(true);
  try {
    deps.setProgress(0);
    addLog("Starting process...", "info");
    deps.setProgress(10);
    addLog("Parsing IDF files...", "info");
    let project: PcbProject;
    let geometryCount: number;
    let libraryCount: number | null = null;
    let records: LibraryMatchRecord[] | null = null;
    let empText: string | null;
    try {
      empText = empFile === null ? null : await fileText(empFile);
    } catch (error) {
      addLog(`Processing Error: ${errorMessage(error)}`, "error");
      reportImportFailure(emnFile.name, error, addLog, host.notify);
      return;
    }
    deps.setProgress(30);
    addLog("Matching components against thermal library...", "info");
    try {
      const parts = await host.getParts();
      libraryCount = parts.length;
      records = parts.map(toMatchRecord);
    } catch (error) {
      console.error(error);
    }
    try {
      // Matched and activated while the model is built.
      const built = buildIdfProject(emnText, empText, emnFile.name, records);
      // The project keeps the report, so that it is there again when the project is reopened.
      const report = storedIdfReport(buildIdfPayloadFromTexts(emnText, emnFile.name, empText, empFile?.name ?? null));
      project = { ...built.project, metadata: { ...built.project.metadata, importDiagnostics: report } };
      geometryCount = built.geometryCount;
    } catch (error) {
      addLog(`Processing Error: ${errorMessage(error)}`, "error");
      reportImportFailure(emnFile.name, error, addLog, host.notify);
      return;
    }
    if (records !== null) {
      const counts = matchCounts(project);
      addLog(`Library match: ${counts.matched}/${counts.instances} matched; active by PN: ${counts.active}`, "success");
    } else {
      addLog("Error connecting to database — thermal matching skipped", "error");
    }
    rememberBoardThickness(emnFile, project.board.thicknessMm);

    // The read succeeded: only now is the old board replaced.
    // The board being replaced keeps its file; the new one belongs to none yet.
    void deps.resetProjectLifecycleState().catch((error: unknown) => console.error(error));
    resetForNewBoard(deps, { emnFile, empFile });
    if (libraryCount !== null) deps.setLibraryCount(libraryCount);
    deps.setProgress(50);
    deps.setPcbProject(project);
    addLog(`IDF Parsed: Found ${Object.keys(project.instances).length} components`, "success");

    deps.setProgress(60);
    if (empFile !== null) addLog(`Part geometry loaded from EMP for ${geometryCount} parts`, "success");
    else addLog("No EMP file found. 3D geometry will be missing.", "info");

    deps.setProgress(100);
    deps.setImportedFileName(emnFile.name);
    addLog("Processing complete! You can now review components and export FloTHERM/FloEFD data.", "success");
  } catch (error) {
    addLog(`Processing Error: ${errorMessage(error)}`, "error");
  } finally {
    deps.setIsProcessing(false);
  }
}

/** The menu handler, with the host commands given (tests) or the real ones. */
export function createIdfImportHandler(deps: IdfImportDeps, host: IdfImportHost = HOST): () => Promise<void> {
  return async () => {
    if (!(await deps.confirmDiscardUnsavedChanges("import IDF"))) return;
    let path: string | null;
    try {
      path = await host.pickEmnFile();
    } catch (error) {
      reportImportFailure("Import IDF", error, deps.addLog, host.notify);
      return;
    }
    if (path === null) return;
    let pair: IdfFilePair;
    let emnText: string;
    try {
      pair = await host.loadPair(path);
      emnText = await fileText(pair.emnFile);
    } catch (error) {
      reportImportFailure(basename(path), error, deps.addLog, host.notify);
      return;
    }
    if (!pair.emnFile.name.toLowerCase().endsWith(".emn")) {
      host.notify("error", "Invalid file", "Please select an .emn board file.");
      return;
    }
    // A panel file reads as an empty board with one part.
    if (isIdfPanelFile(emnText)) {
      host.notify("error", "Invalid file", PANEL_FILE_REFUSAL);
      return;
    }
    if (!pair.empFound) {
      host.notify("warning", "EMP file not found", `${basename(pair.empPath)} — 3D geometry will be missing.`);
    }
    await processPair(pair, emnText, deps, host);
  };
}

/** `handleImportIdfClick` for the board page; always calls the page's latest callbacks. */
export function useIdfImport(deps: IdfImportDeps): () => Promise<void> {
  const latest = useRef(deps);
  latest.current = deps;
  return useCallback(() => createIdfImportHandler(latest.current)(), []);
}
