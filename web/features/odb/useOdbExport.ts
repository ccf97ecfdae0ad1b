// Tool > Export ODB++ on the board page: the held archive, slimmed and with
// the library's thermal resistances, offered as a download.

import { useCallback, useRef } from "react";
import { toast } from "sonner";
import { downloadBlob, notifyDownloadStarted } from "@/features/export/download";
import { batchGetParts, getParts, type LogLevel } from "@/frame/commands";
import { exportOdbThermalMinimal, type BatchGetParts, type ListParts } from "./thermalArchive";

export interface OdbExportDeps {
  loadedOdbFile: File | null;
  setIsProcessing: (value: boolean) => void;
  setProgress: (value: number) => void;
  addLog: (message: string, level?: LogLevel) => void;
}

export interface OdbExportHost {
  batchGetParts: BatchGetParts;
  listParts: ListParts;
  download: (blob: Blob, fileName: string) => void;
  notify: (title: string, fileName: string) => Promise<void>;
  warn: (title: string, description: string) => void;
}

const HOST: OdbExportHost = {
  batchGetParts: (keys) => batchGetParts(keys),
  listParts: () => getParts(),
  download: (blob, name) => downloadBlob(blob, name),
  notify: (title, name) => notifyDownloadStarted(title, name),
  warn: (title, description) => void toast.warning(title, { description }),
};

/** The note on entries left out: their count and the first few names. */
export function droppedEntriesNote(paths: readonly string[]): string {
  const shown = paths.slice(0, 5).join(", ");
  const more = paths.length > 5 ? ` and ${paths.length - 5} more` : "";
  return `${paths.length} archive entr${paths.length === 1 ? "y" : "ies"} whose names leave the job ${paths.length === 1 ? "was" : "were"} left out: ${shown}${more}.`;
}

const failureText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export async function runOdbExport(deps: OdbExportDeps, host: OdbExportHost = HOST): Promise<void> {
  const file = deps.loadedOdbFile;
  if (file === null) return;
  const { addLog } = deps;
  try {
    deps.setIsProcessing(true);
    deps.setProgress(10);
    addLog(`Exporting ODB++: ${file.name}`, "info");
    const result = await exportOdbThermalMinimal(file, host.batchGetParts, host.listParts);
    for (const path of result.droppedPaths) addLog(`ODB++ export: left out ${path}; its name leaves the job.`, "warning");
    deps.setProgress(70);
    host.download(result.blob, result.filename);
    deps.setProgress(100);
    addLog(`ODB++ exported and downloaded (${result.injectedCount} thermal injections).`, "success");
    await host.notify("ODB++ export complete", result.filename);
    if (result.droppedPaths.length > 0) host.warn("ODB++ export left out entries", droppedEntriesNote(result.droppedPaths));
  } catch (error) {
    console.error(error);
    addLog(`ODB++ export error: ${failureText(error)}`, "error");
    toast.error("ODB++ export failed", { description: failureText(error) });
  } finally {
    deps.setIsProcessing(false);
  }
}

/** `onExportOdb` for the menu bar; always reads the page's latest archive. */
export function useOdbExport(deps: OdbExportDeps): () => Promise<void> {
  const latest = useRef(deps);
  latest.current = deps;
  return useCallback(() => runOdbExport(latest.current), []);
}
