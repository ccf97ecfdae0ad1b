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
}

const HOST: OdbExportHost = {
  batchGetParts: (keys) => batchGetParts(keys),
  listParts: () => getParts(),
  download: (blob, name) => downloadBlob(blob, name),
  notify: (title, name) => notifyDownloadStarted(title, name),
};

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
    deps.setProgress(70);
    host.download(result.blob, result.filename);
    deps.setProgress(100);
    addLog(`ODB++ exported and downloaded (${result.injectedCount} thermal injections).`, "success");
    await host.notify("ODB++ export complete", result.filename);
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
