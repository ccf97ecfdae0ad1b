// What the running ODB++ import is doing, for the progress row: the worker's
// stage texts while it reads, then the page's own steps. Kept outside the
// workspace store so that a stage redraws the progress row alone, not the
// board page with its table and views.

/** The read's first stage: shown by the page at once, while it writes pending saves and holds the bytes, then by the worker. */
export const READING_ODB_ARCHIVE = "Reading ODB++ archive...";

export interface ImportStage {
  message: string;
  /** The import's own percentage at this stage. */
  progress: number;
}

export interface ImportStageStore {
  get: () => ImportStage | null;
  set: (stage: ImportStage | null) => void;
  subscribe: (listener: () => void) => () => void;
}

export function createImportStageStore(): ImportStageStore {
  let current: ImportStage | null = null;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    set: (stage) => {
      current = stage;
      for (const listener of [...listeners]) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/** The worker reports 0 to 100 for its read; the import shows the read between 10 and 40 %. */
export function readStageProgress(workerProgress: number): number {
  const p = Number.isFinite(workerProgress) ? Math.min(Math.max(workerProgress, 0), 100) : 0;
  return 10 + Math.round(p * 0.3);
}
