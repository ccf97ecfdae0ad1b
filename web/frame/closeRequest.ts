// Before the window closes, the host asks the page to finish its writes and
// waits (a bounded time) for the answer. Features that hold unsaved work
// register what has to happen first.

/** Work the window waits for before it closes; may return a promise. */
export type CloseFlush = () => unknown;

declare global {
  interface Window {
    /** Called by the host when the window is about to close; settles when the writes are done. */
    __corvadelBeforeClose?: () => Promise<void>;
  }
}

const flushes = new Set<CloseFlush>();

/** Registers `flush` to run before the window closes; returns its removal. */
export function onCloseRequest(flush: CloseFlush): () => void {
  flushes.add(flush);
  return () => {
    flushes.delete(flush);
  };
}

/**
 * Runs every registered flush at once and settles when all have ended. One
 * that fails (it reports its own failure) does not keep the others, or the
 * window, waiting.
 */
export async function finishBeforeClose(): Promise<void> {
  await Promise.allSettled([...flushes].map(async (flush) => flush()));
}

if (typeof window !== "undefined") window.__corvadelBeforeClose = finishBeforeClose;
