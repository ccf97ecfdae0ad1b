// Keeps the board model in step with the part library: the board page's
// sync (run when the model or file name changes) and Refresh From Library.

import { useCallback, useRef } from "react";
import { toast } from "sonner";
import { getParts, type LogLevel } from "@/frame/commands";
import type { PartRecord } from "@/frame/records";
import { matchPartsToLibrary, refreshActivation, toMatchRecord } from "./matching";
import type { PcbProject } from "./model";
import { useWorkspaceStore } from "./store";
import { errorMessage } from "@/frame/errorText";

export interface LibrarySyncDeps {
  addLog: (message: string, level?: LogLevel) => void;
  /** The library read; `getParts` of the host unless a test gives its own. */
  readLibrary?: () => Promise<PartRecord[]>;
}

/** Matches a model to the library as it was read, keeping every `active` flag. */
export type LibraryMatcher = (project: PcbProject) => PcbProject;

export interface LibrarySync {
  syncLibrary: (force?: boolean) => Promise<boolean>;
  handleRefreshFromLibrary: () => Promise<void>;
  /**
   * Reads the library for a model about to enter the store, so it arrives
   * already matched and is drawn once; the sync that follows then finds
   * nothing to change. Rejects when the library cannot be read.
   */
  readLibraryMatcher: () => Promise<LibraryMatcher>;
}

/** A sync is needed again only for another file or another number of instances. */
export function librarySyncKey(fileName: string, project: PcbProject): string {
  return `${fileName}|${Object.keys(project.instances).length}`;
}

/** How many instances a refresh switched on and off. */
export interface ActivationChange {
  activated: number;
  deactivated: number;
}

export function countActivationChanges(before: PcbProject, after: PcbProject): ActivationChange {
  const change: ActivationChange = { activated: 0, deactivated: 0 };
  if (before.instances === after.instances) return change;
  for (const key in after.instances) {
    const was = Object.prototype.hasOwnProperty.call(before.instances, key) ? before.instances[key].active : false;
    const now = after.instances[key].active;
    if (now && !was) change.activated += 1;
    else if (was && !now) change.deactivated += 1;
  }
  return change;
}

export function refreshDescription({ activated, deactivated }: ActivationChange): string {
  return `Current project has been re-matched with latest library records. ${activated} components activated, ${deactivated} deactivated.`;
}

/**
 * The page's library sync; the remembered key lives as long as the page is
 * shown. The sync that follows an open, a page return or a change of the
 * instance count refreshes the parts' library values and fills missing
 * powers, but keeps every `active` flag as the user left it; only Refresh
 * From Library (forced) turns on newly matched components and turns off
 * those it had turned on whose part has left the library.
 */
export function useLibrarySync({ addLog, readLibrary = () => getParts() }: LibrarySyncDeps): LibrarySync {
  const lastKey = useRef<string | null>(null);
  const latest = useRef({ addLog, readLibrary });
  latest.current = { addLog, readLibrary };

  const run = useCallback(async (force: boolean): Promise<ActivationChange | null> => {
    const { pcbProject, importedFileName } = useWorkspaceStore.getState();
    if (pcbProject === null || !importedFileName) return null;
    if (!force && librarySyncKey(importedFileName, pcbProject) === lastKey.current)
      return { activated: 0, deactivated: 0 };
    const log = latest.current.addLog;
    try {
      const parts = await latest.current.readLibrary();
      const state = useWorkspaceStore.getState();
      state.setLibraryCount(parts.length);
      // Matched is the model as it is now, so an edit made during the wait is kept.
      const current = state.pcbProject;
      const fileName = state.importedFileName;
      if (current === null || !fileName) return null;
      const records = parts.map(toMatchRecord);
      const matched = matchPartsToLibrary(current, records, state.lastLibraryRecords);
      useWorkspaceStore.getState().setLastLibraryRecords(records);
      const next = force ? refreshActivation(current, matched, records) : matched;
      // An unchanged model stays the same object: nothing for the autosave to write.
      if (next !== current) state.setPcbProject(next);
      log(`[Library] Synced ${parts.length} records to current project.`, "info");
      lastKey.current = librarySyncKey(fileName, current);
      return countActivationChanges(current, next);
    } catch (error) {
      console.error(error);
      log(`[Library] Sync skipped: ${errorMessage(error)}`, "error");
      return null;
    }
  }, []);

  const syncLibrary = useCallback(async (force = false): Promise<boolean> => (await run(force)) !== null, [run]);

  const readLibraryMatcher = useCallback(async (): Promise<LibraryMatcher> => {
    const records = (await latest.current.readLibrary()).map(toMatchRecord);
    return (project) => {
      const matched = matchPartsToLibrary(project, records, useWorkspaceStore.getState().lastLibraryRecords);
      useWorkspaceStore.getState().setLastLibraryRecords(records);
      return matched;
    };
  }, []);

  const handleRefreshFromLibrary = useCallback(async () => {
    const change = await run(true);
    if (change !== null) {
      toast.success("Library refreshed", { description: refreshDescription(change) });
    } else {
      toast.error("Refresh failed", { description: "No active project or library sync failed." });
    }
  }, [run]);

  return { syncLibrary, handleRefreshFromLibrary, readLibraryMatcher };
}
