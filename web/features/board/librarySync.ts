// Keeps the board model in step with the part library: the board page's
// sync (run when the model or file name changes) and Refresh From Library.

import { useCallback, useRef } from "react";
import { toast } from "sonner";
import { getParts, type LogLevel } from "@/frame/commands";
import type { PartRecord } from "@/frame/records";
import { activateByLibraryPartNumbers, matchPartsToLibrary, toMatchRecord } from "./matching";
import type { PcbProject } from "./model";
import { useWorkspaceStore } from "./store";

export interface LibrarySyncDeps {
  addLog: (message: string, level?: LogLevel) => void;
  /** The library read; `getParts` of the host unless a test gives its own. */
  readLibrary?: () => Promise<PartRecord[]>;
}

export interface LibrarySync {
  syncLibrary: (force?: boolean) => Promise<boolean>;
  handleRefreshFromLibrary: () => Promise<void>;
}

/** A sync is needed again only for another file or another number of instances. */
export function librarySyncKey(fileName: string, project: PcbProject): string {
  return `${fileName}|${Object.keys(project.instances).length}`;
}

const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** The page's library sync; the remembered key lives as long as the page is shown. */
export function useLibrarySync({ addLog, readLibrary = () => getParts() }: LibrarySyncDeps): LibrarySync {
  const lastKey = useRef<string | null>(null);
  const latest = useRef({ addLog, readLibrary });
  latest.current = { addLog, readLibrary };

  const syncLibrary = useCallback(async (force = false): Promise<boolean> => {
    const { pcbProject, importedFileName } = useWorkspaceStore.getState();
    if (pcbProject === null || !importedFileName) return false;
    if (!force && librarySyncKey(importedFileName, pcbProject) === lastKey.current) return true;
    const log = latest.current.addLog;
    try {
      const parts = await latest.current.readLibrary();
      const state = useWorkspaceStore.getState();
      state.setLibraryCount(parts.length);
      // Matched is the model as it is now, so an edit made during the wait is kept.
      const current = state.pcbProject;
      const fileName = state.importedFileName;
      if (current === null || !fileName) return false;
      const records = parts.map(toMatchRecord);
      state.setPcbProject(activateByLibraryPartNumbers(matchPartsToLibrary(current, records), records));
      log(`[Library] Synced ${parts.length} records to current project.`, "info");
      lastKey.current = librarySyncKey(fileName, current);
      return true;
    } catch (error) {
      console.error(error);
      log(`[Library] Sync skipped: ${errorText(error)}`, "error");
      return false;
    }
  }, []);

  const handleRefreshFromLibrary = useCallback(async () => {
    if (await syncLibrary(true)) {
      toast.success("Library refreshed", { description: "Current project has been re-matched with latest library records." });
    } else {
      toast.error("Refresh failed", { description: "No active project or library sync failed." });
    }
  }, [syncLibrary]);

  return { syncLibrary, handleRefreshFromLibrary };
}
