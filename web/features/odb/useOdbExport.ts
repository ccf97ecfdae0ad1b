// Tool > Export ODB++ on the board page: the held archive, slimmed and with
// the board model's thermal resistances (else the library's), offered as a download. A reopened
// project holds no archive: the one it records is read again when unchanged.

import { useCallback, useRef } from "react";
import { toast } from "sonner";
import { downloadBlob, notifyDownloadStarted } from "@/features/export/download";
import { getEntry, type PcbProject, type ProjectMetadata } from "@/features/board/model";
import { batchGetParts, getParts, pathExists, type LogLevel } from "@/frame/commands";
import { readFileAtPath } from "@/frame/filePicker";
import { readSourceArchive, sourceArchiveOf, sourceArchiveName, type SourceArchiveReader } from "./sourceArchive";
import { exportOdbThermalMinimal, type BatchGetParts, type BoardResistances, type ListParts } from "./thermalArchive";
import { errorMessage } from "@/frame/errorText";

export interface OdbExportDeps {
  loadedOdbFile: File | null;
  /** The board's metadata, with the archive it records. */
  metadata?: ProjectMetadata;
  /** The board model, whose resistances the archive carries. */
  project?: PcbProject | null;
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
  source: SourceArchiveReader;
}

const HOST: OdbExportHost = {
  batchGetParts: (keys) => batchGetParts(keys),
  listParts: () => getParts(),
  download: (blob, name) => downloadBlob(blob, name),
  notify: (title, name) => notifyDownloadStarted(title, name),
  warn: (title, description) => void toast.warning(title, { description }),
  source: { exists: pathExists, read: readFileAtPath },
};

/** The note on entries left out: their count and the first few names. */
export function droppedEntriesNote(paths: readonly string[]): string {
  const shown = paths.slice(0, 5).join(", ");
  const more = paths.length > 5 ? ` and ${paths.length - 5} more` : "";
  return `${paths.length} archive entr${paths.length === 1 ? "y" : "ies"} whose names leave the job ${paths.length === 1 ? "was" : "were"} left out: ${shown}${more}.`;
}

/** The board model's resistances of a component, as the power list writes them. */
export function boardResistances(project: PcbProject | null | undefined): BoardResistances | undefined {
  if (project === null || project === undefined) return undefined;
  return (refDes) => {
    const instance = getEntry(project.instances, refDes);
    const part = instance === undefined ? undefined : getEntry(project.parts, instance.partId);
    return part === undefined ? undefined : { rjb: part.rjbKPerW, rjc: part.rjcKPerW };
  };
}

export async function runOdbExport(deps: OdbExportDeps, host: OdbExportHost = HOST): Promise<void> {
  let file = deps.loadedOdbFile;
  const recorded = sourceArchiveOf(deps.metadata);
  const name = file?.name ?? (recorded === null ? null : sourceArchiveName(recorded));
  if (name === null) return;
  const { addLog } = deps;
  try {
    deps.setIsProcessing(true);
    deps.setProgress(10);
    addLog(`Exporting ODB++: ${name}`, "info");
    // Read again at every export rather than held: another project may be
    // opened meanwhile, and the bytes must never pass to its board.
    file ??= await readSourceArchive(deps.metadata, host.source);
    const result = await exportOdbThermalMinimal(
      file,
      host.batchGetParts,
      host.listParts,
      boardResistances(deps.project),
    );
    for (const path of result.droppedPaths)
      addLog(`ODB++ export: left out ${path}; its name leaves the job.`, "warning");
    deps.setProgress(70);
    host.download(result.blob, result.filename);
    deps.setProgress(100);
    addLog(`ODB++ exported and downloaded (${result.injectedCount} thermal injections).`, "success");
    await host.notify("ODB++ export complete", result.filename);
    if (result.droppedPaths.length > 0)
      host.warn("ODB++ export left out entries", droppedEntriesNote(result.droppedPaths));
  } catch (error) {
    console.error(error);
    addLog(`ODB++ export error: ${errorMessage(error)}`, "error");
    toast.error("ODB++ export failed", { description: errorMessage(error) });
  } finally {
    deps.setIsProcessing(false);
  }
}

/** Whether Export ODB++ has an archive: one held, or one the board records. */
export const canExportOdb = (loadedOdbFile: File | null, metadata: ProjectMetadata | undefined): boolean =>
  loadedOdbFile !== null || sourceArchiveOf(metadata) !== null;

/** `onExportOdb` for the menu bar; always reads the page's latest archive. */
export function useOdbExport(deps: OdbExportDeps): () => Promise<void> {
  const latest = useRef(deps);
  latest.current = deps;
  return useCallback(() => runOdbExport(latest.current), []);
}
