// File > Import ODB++...: the archive goes to the page's preview worker, the
// result becomes the board model, is matched against the part library and
// handed to the workspace store.

import { useCallback, useRef, useState, type ChangeEvent, type RefObject } from "react";
import { toast } from "sonner";
import { countLevels } from "@/features/board/diagnostics";
import { partHeightIssues } from "@/features/board/heights";
import { reportImportErrors } from "@/features/board/importOutcome";
import { activateByLibraryPartNumbers, matchPartsToLibrary, toMatchRecord } from "../board/matching";
import type { PcbProject } from "../board/model";
import { resetForNewBoard, type NewBoardSetters } from "../board/newBoard";
import { buildOdbDiagnosticsPayload, storedOdbReport } from "@/features/diagnostics/data";
import { getParts, type LogLevel } from "@/frame/commands";
import { pickedPathOf } from "@/frame/filePicker";
import type { PartRecord } from "@/frame/records";
import type { OdbDiagnosticsSummary, OdbRotationMode } from "./domain/diagnostics";
import {
  buildOdbDiagnosticsMetadata,
  buildOdbProject,
  importDiagnostics,
  odbStackupForPage,
  projectHeightCoverage,
  type OdbDiagnosticsMetadata,
  type OdbPreviewData,
} from "./importProject";
import type { OdbPreviewWorkerMessage, OdbPreviewWorkerReply } from "./previewWorker";
import { unpackOdbPreview } from "./previewTransfer";
import { READING_ODB_ARCHIVE, readStageProgress, type ImportStage } from "./importStage";
import { recordSourceArchive } from "./sourceArchive";
import { errorMessage } from "@/frame/errorText";
import { afterFrame } from "@/frame/turns";

export type AddLog = (message: string, level?: LogLevel) => void;

/** What the import needs of the worker: the page's `Worker`, or a stand-in. */
export interface PreviewWorkerPort {
  postMessage(message: OdbPreviewWorkerMessage, transfer?: Transferable[]): void;
  addEventListener(type: "message", listener: (event: MessageEvent<OdbPreviewWorkerReply>) => void): void;
  removeEventListener(type: "message", listener: (event: MessageEvent<OdbPreviewWorkerReply>) => void): void;
}

export interface OdbImportDeps extends NewBoardSetters<OdbDiagnosticsSummary, OdbDiagnosticsMetadata> {
  // Workspace store
  setIsProcessing: (value: boolean) => void;
  setProgress: (value: number) => void;
  setPcbProject: (project: PcbProject | null) => void;
  setLibraryCount: (count: number | null) => void;
  setThickness: (value: string) => void;
  setViewMode: (mode: "2d") => void;
  setImportedFileName: (name: string | null) => void;
  // Board page
  addLog: AddLog;
  /** Sends the log lines `addLog` still holds; the import calls it when the read ends and when it ends. */
  flushLog?: () => unknown;
  /**
   * Writes the board's pending autosave and waits for the queued project
   * writes, so that none of them runs on the page while the worker reads.
   */
  flushProjectSaves?: () => Promise<unknown>;
  odbRotationMode: OdbRotationMode;
  resetProjectLifecycleState: () => Promise<unknown>;
  /** What the import is doing now, shown beside the progress bar; null when it ends. */
  setStage?: (stage: ImportStage | null) => void;
}

export interface OdbImportHost {
  getParts: () => Promise<PartRecord[]>;
  now: () => number;
  /** An error notification. */
  notify: (title: string, description: string) => void;
  /** A warning notification; absent: the warning is only logged. */
  warn?: (title: string, description: string) => void;
  /** Where the file was picked, when known; the project then records the archive. */
  sourcePathOf?: (file: File) => string | null;
}

const HOST: OdbImportHost = {
  getParts: () => getParts(),
  now: () => Date.now(),
  notify: (title, description) => void toast.error(title, { description }),
  warn: (title, description) => void toast.warning(title, { description }),
  sourcePathOf: pickedPathOf,
};

/** The summary with the issues added after it, counts included. */
function withIssues(summary: OdbDiagnosticsSummary, issues: OdbDiagnosticsSummary["issues"]): OdbDiagnosticsSummary {
  if (issues.length === 0) return summary;
  const added = countLevels(issues);
  return {
    total: summary.total + added.total,
    warningCount: summary.warningCount + added.warningCount,
    errorCount: summary.errorCount + added.errorCount,
    issues: [...summary.issues, ...issues],
  };
}

/** The user ended the import from its progress; the board stays as it was. */
export class OdbImportCancelled extends Error {
  constructor() {
    super("The import was cancelled.");
    this.name = "OdbImportCancelled";
  }
}

/**
 * One request to the worker: its stages become log lines; the result or the
 * error ends it. `bytes`, the file's content, is handed over to the worker
 * (this side cannot use it afterwards).
 */
export function requestOdbPreview(
  worker: PreviewWorkerPort | null,
  file: File,
  rotationMode: OdbRotationMode,
  addLog: AddLog,
  signal?: AbortSignal,
  bytes?: ArrayBuffer,
  onStage?: (message: string, progress: number) => void,
): Promise<OdbPreviewData> {
  if (worker === null) return Promise.reject(new Error("ODB preview worker not initialized"));
  if (signal?.aborted) return Promise.reject(new OdbImportCancelled());
  return new Promise((resolve, reject) => {
    const onAbort = () => {
      worker.removeEventListener("message", listener);
      reject(new OdbImportCancelled());
    };
    signal?.addEventListener("abort", onAbort, { once: true });
    const listener = (event: MessageEvent<OdbPreviewWorkerReply>) => {
      const reply = event.data;
      if (reply.type === "ODB_PREVIEW_STAGE") {
        addLog(`[ODB] ${reply.message}`, "info");
        onStage?.(reply.message, reply.progress);
      } else if (reply.type === "ODB_PREVIEW_ERROR") {
        worker.removeEventListener("message", listener);
        signal?.removeEventListener("abort", onAbort);
        reject(new Error(reply.error));
      } else if (reply.type === "ODB_PREVIEW_DONE") {
        worker.removeEventListener("message", listener);
        signal?.removeEventListener("abort", onAbort);
        const data = reply.packed !== undefined ? unpackOdbPreview(reply.packed) : reply.data;
        if (data) resolve(data);
        else reject(new Error("ODB preview worker returned empty result"));
      }
    };
    worker.addEventListener("message", listener);
    if (bytes === undefined) worker.postMessage({ type: "PARSE_ODB_PREVIEW", file, rotationMode });
    else worker.postMessage({ type: "PARSE_ODB_PREVIEW", file, bytes, rotationMode }, [bytes]);
  });
}

const ISSUE_LEVEL: Record<string, string> = { error: "ERROR", warning: "WARN" };

function logSummary(summary: OdbDiagnosticsSummary, addLog: AddLog): void {
  if (summary.total <= 0) return;
  addLog(
    `[ODB Parser] ${summary.warningCount} warning(s), ${summary.errorCount} error(s).`,
    summary.errorCount > 0 ? "error" : "info",
  );
  for (const issue of summary.issues.slice(0, 10)) {
    addLog(
      `[ODB Parser][${ISSUE_LEVEL[issue.level] ?? "INFO"}][${issue.code}] ${issue.message}`,
      issue.level === "error" ? "error" : "info",
    );
  }
  if (summary.issues.length > 10) addLog(`[ODB Parser] ${summary.issues.length - 10} more issue(s) omitted`, "info");
}

/**
 * The archive's bytes, read once: the worker reads them, and Export ODB++
 * writes from them later in the session even when the file on disk has
 * been overwritten or deleted since. With the path it was picked from, the
 * project also records the archive (size and hash of these same bytes), so
 * that a later session can find it again.
 */
async function holdArchive(file: File, path: string | null) {
  const bytes = await file.arrayBuffer();
  // The held file and the hash copy the bytes as they are made (the digest
  // takes its copy before it answers), so `bytes` itself can be handed over
  // to the worker: no third copy on the page just before the read.
  const held = new File([bytes], file.name, { type: file.type, lastModified: file.lastModified });
  // A board without the record still imports: only the later re-read is lost.
  const record = path === null ? Promise.resolve(null) : recordSourceArchive(path, bytes).catch(() => null);
  return { held, record, forWorker: bytes };
}

/**
 * Imports one archive; never throws. The whole archive is read and the board
 * built before anything is stored: a failure is logged and notified, and the
 * store, the page's stack-up and diagnostics and the project files stay as
 * they were.
 */
export async function importOdbFile(
  file: File,
  deps: OdbImportDeps,
  worker: PreviewWorkerPort | null,
  host: OdbImportHost = HOST,
  signal?: AbortSignal,
): Promise<void> {
  const { addLog } = deps;
  const rotationMode = deps.odbRotationMode;

  try {
    addLog(`Loading ODB++ archive: ${file.name}`, "info");
    deps.setIsProcessing(true);
    deps.setProgress(10);
    const stage = (message: string, progress: number) => deps.setStage?.({ message, progress });
    // Writing the saves and holding a large archive take seconds before the worker's first word.
    stage(READING_ODB_ARCHIVE, readStageProgress(0));
    const started = performance.now();
    const elapsed = () => Math.round(performance.now() - started);

    // The previous board's pending autosave is written now, not skipped,
    // and not left to run on the page while the worker reads.
    try {
      await deps.flushProjectSaves?.();
    } catch (error) {
      console.error(error);
    }
    const { held, record, forWorker } = await holdArchive(file, host.sourcePathOf?.(file) ?? null);
    const result = await requestOdbPreview(worker, held, rotationMode, addLog, signal, forWorker, (message, p) =>
      stage(message, readStageProgress(p)),
    );
    deps.flushLog?.();
    const runAt = host.now();
    const stackup = odbStackupForPage(result.stackup);
    const explicit = result.debug?.extractedThickness;

    const summary = result.debug?.diagnostics;
    if (summary) logSummary(summary, addLog);
    addLog(`[ODB] Preview parsing finished in ${elapsed()} ms`, "success");
    deps.setProgress(40);

    let project = buildOdbProject(result, file.name);
    const sourceArchive = await record;
    if (sourceArchive !== null) project = { ...project, metadata: { ...project.metadata, sourceArchive } };
    const thickness = result.pcbStats?.thickness;

    let libraryCount: number | null = null;
    try {
      addLog("[ODB] Loading thermal library for matching...", "info");
      stage("Loading thermal library for matching...", 40);
      const matchStarted = performance.now();
      const parts = await host.getParts();
      libraryCount = parts.length;
      const records = parts.map(toMatchRecord);
      const matched = activateByLibraryPartNumbers(matchPartsToLibrary(project, records), records);
      const active = Object.values(matched.instances).filter((i) => i.active).length;
      addLog(
        `[ODB] Thermal matching finished in ${Math.round(performance.now() - matchStarted)} ms; active by PN: ${active}`,
        "success",
      );
      project = matched;
    } catch {
      // Matching is a help, not a need: the board is imported unmatched.
    }

    const coverage = projectHeightCoverage(result, project);
    const line = (name: string, c: typeof coverage.parts) =>
      addLog(
        `[ODB] Height coverage (${name}): direct=${c.directParsed}, library/derived=${c.libraryOrDerived}, missing=${c.missing}`,
        c.missing > 0 ? "info" : "success",
      );
    line("parts", coverage.parts);
    line("instances", coverage.instances);

    const diagnostics = withIssues(importDiagnostics(summary, coverage), partHeightIssues(project));
    const facts = buildOdbDiagnosticsMetadata(result, rotationMode, runAt, coverage);
    // The project keeps the report, so that it is there again when the project is reopened.
    const report = storedOdbReport(buildOdbDiagnosticsPayload(diagnostics, file.name, facts, new Date(runAt)));
    project = { ...project, metadata: { ...project.metadata, importDiagnostics: report } };

    // The page draws the new board in a task of its own, after a frame.
    await new Promise<void>((resolve) => afterFrame(resolve));
    // The read succeeded: only now is the old board replaced. It keeps its
    // own file; the new one belongs to none yet.
    void deps.resetProjectLifecycleState().catch((error: unknown) => console.error(error));
    resetForNewBoard(deps, {
      loadedOdbFile: held,
      odbStackup: stackup,
      odbExplicitThicknessMm: typeof explicit === "number" && Number.isFinite(explicit) ? explicit : null,
      diagnostics,
      diagnosticsMetadata: facts,
    });
    deps.setThickness(typeof thickness === "number" && thickness > 0 ? String(thickness) : "");
    if (libraryCount !== null) deps.setLibraryCount(libraryCount);

    deps.setProgress(60);
    deps.setPcbProject(project);
    deps.setViewMode("2d");
    if (result.components.length === 0) {
      addLog("ODB++ loaded, but no components were parsed from EDA data.", "error");
      addLog(
        `ODB debug: candidates=${result.debug?.placementCandidateCount ?? 0}, matched=${result.debug?.matchedPlacementPaths?.length ?? 0}`,
        "info",
      );
    } else {
      addLog(`ODB++ preview: ${result.components.length} components loaded`, "success");
    }

    deps.setProgress(100);
    deps.setImportedFileName(file.name);
    addLog(`[ODB] Import completed in ${elapsed()} ms`, "success");
    // One last line: the errors when the readers reported any, else the success.
    const warned = reportImportErrors(file.name, diagnostics.errorCount, addLog, (title, description) =>
      host.warn?.(title, description),
    );
    if (!warned) addLog("ODB++ loaded. Use Tool -> Export ODB++ to process and download.", "success");
  } catch (error) {
    if (error instanceof OdbImportCancelled) {
      addLog(`ODB++ import cancelled: ${file.name}`, "info");
      return;
    }
    console.error(error);
    const reason = errorMessage(error);
    addLog(`ODB++ process error: ${reason}`, "error");
    host.notify("Import failed", `${file.name}: ${reason}`);
  } finally {
    deps.setStage?.(null);
    deps.setIsProcessing(false);
    deps.flushLog?.();
  }
}

export interface OdbImportParams extends OdbImportDeps {
  odbFileInputRef: RefObject<HTMLInputElement | null>;
  odbPreviewWorkerRef: RefObject<PreviewWorkerPort | null>;
  /** Ends the worker (and the read it runs) and starts a fresh one. */
  restartOdbPreviewWorker?: () => void;
}

/**
 * The board page's ODB++ import. The worker's replies carry no request id,
 * so imports are queued: each one starts only when the one before it has
 * ended, and no listener ever sees another import's replies.
 */
export function useOdbImport(params: OdbImportParams) {
  const latest = useRef(params);
  latest.current = params;
  const queue = useRef<Promise<void>>(Promise.resolve());
  const running = useRef<AbortController | null>(null);
  const [importRunning, setImportRunning] = useState(false);

  const handleImportOdbClick = useCallback(() => {
    latest.current.odbFileInputRef.current?.click();
  }, []);

  const handleOdbFileSelected = useCallback((event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    // Emptied at once, so choosing the same archive again starts a new import.
    input.value = "";
    if (!file) return;
    const run = async () => {
      const controller = new AbortController();
      running.current = controller;
      setImportRunning(true);
      try {
        await importOdbFile(
          file,
          latest.current,
          latest.current.odbPreviewWorkerRef.current,
          undefined,
          controller.signal,
        );
      } finally {
        running.current = null;
        setImportRunning(false);
      }
    };
    const next = queue.current.then(run, run);
    queue.current = next;
    return next;
  }, []);

  /** Cancel on the import's progress: the worker's read ends, the board stays as it was. */
  const cancelOdbImport = useCallback(() => {
    const controller = running.current;
    if (controller === null) return;
    latest.current.restartOdbPreviewWorker?.();
    controller.abort();
  }, []);

  return { handleImportOdbClick, handleOdbFileSelected, cancelOdbImport: importRunning ? cancelOdbImport : undefined };
}
