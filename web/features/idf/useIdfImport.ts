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
import { reportImportErrors } from "@/features/board/importOutcome";
import { buildIdfProject, idfFileKind, matchCounts, rememberBoardThickness } from "./buildProject";
import {
  fileText,
  loadIdfLibraryFor,
  readIdfBoardFile,
  type IdfFilePair,
  type IdfLibraryLookup,
  wasReadAsWindows1252,
} from "./filePair";
import { ENCODING_FALLBACK_MESSAGE } from "./diagnostics";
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
  readBoard: (path: string) => Promise<File>;
  /** Looks for the board's library file (and may ask the user for one). */
  findLibrary: (path: string) => Promise<IdfLibraryLookup>;
  getParts: () => Promise<PartRecord[]>;
  notify: (kind: "error" | "warning", title: string, description: string) => void;
}

const HOST: IdfImportHost = {
  pickEmnFile: () => pickEmnFile(),
  readBoard: (path) => readIdfBoardFile(path),
  findLibrary: (path) => loadIdfLibraryFor(path),
  getParts: () => getParts(),
  notify: (kind, title, description) => {
    if (kind === "error") toast.error(title, { description });
    else toast.warning(title, { description });
  },
};

export const PANEL_FILE_REFUSAL = "This is an IDF panel file, not a board file. Choose the board's .emn file.";
export const NOT_A_BOARD_FILE = "not an IDF board file (no BOARD_FILE header)";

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
    for (const file of [emnFile, empFile]) {
      if (file !== null && wasReadAsWindows1252(file)) addLog(`${file.name}: ${ENCODING_FALLBACK_MESSAGE}`, "warning");
    }
    let project: PcbProject;
    let geometryCount: number;
    let errorCount: number;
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
      const report = storedIdfReport(
        buildIdfPayloadFromTexts(emnText, emnFile.name, empText, empFile?.name ?? null, {
          built,
          emnWindows1252: wasReadAsWindows1252(emnFile),
          empWindows1252: empFile !== null && wasReadAsWindows1252(empFile),
        }),
      );
      project = { ...built.project, metadata: { ...built.project.metadata, importDiagnostics: report } };
      geometryCount = built.geometryCount;
      errorCount = built.errorCount;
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
    // One last line: the errors when the readers reported any, else the success.
    if (!reportImportErrors(emnFile.name, errorCount, addLog, (title, d) => host.notify("warning", title, d)))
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
    const name = basename(path);
    if (!name.toLowerCase().endsWith(".emn")) {
      host.notify("error", "Invalid file", "Please select an .emn board file.");
      return;
    }
    let emnFile: File;
    let emnText: string;
    try {
      emnFile = await host.readBoard(path);
      emnText = await fileText(emnFile);
    } catch (error) {
      reportImportFailure(name, error, deps.addLog, host.notify);
      return;
    }
    // Told apart before the library is looked for: a panel or a stray file
    // must not open the library dialog, and an empty board must not replace the loaded one.
    const kind = idfFileKind(emnText);
    if (kind !== "board") {
      reportImportFailure(name, kind === "panel" ? PANEL_FILE_REFUSAL : NOT_A_BOARD_FILE, deps.addLog, host.notify);
      return;
    }
    let pair: IdfFilePair;
    try {
      pair = { emnFile, ...(await host.findLibrary(path)) };
    } catch (error) {
      reportImportFailure(name, error, deps.addLog, host.notify);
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
