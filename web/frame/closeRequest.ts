// Before the window closes, the host asks the page to finish its writes and
// waits (a bounded time) for the answer. Features that hold unsaved work
// register what has to happen first.

/** Work the window waits for before it closes; may return a promise. */
export type CloseFlush = () => unknown;

export interface BeforeCloseOptions {
  /**
   * The host queued the marker key behind the user's last keys: the page
   * waits until it has handled them, so a value typed just before closing is
   * saved whole.
   */
  inputMarker?: boolean;
}

declare global {
  interface Window {
    /** Called by the host when the window is about to close; settles when the writes are done. */
    __corvadelBeforeClose?: (options?: BeforeCloseOptions) => Promise<void>;
  }
}

/** The key the host sends behind the user's keys when the window is closing. */
export const INPUT_MARKER_KEY = "F24";
/** How long the page waits for the marker before it saves what it has. */
export const INPUT_MARKER_WAIT_MS = 1500;

let markerSeen = false;
const markerWaiters = new Set<() => void>();

function onMarker(event: KeyboardEvent) {
  if (event.key !== INPUT_MARKER_KEY) return;
  event.preventDefault();
  event.stopImmediatePropagation();
  markerSeen = true;
  for (const resolve of markerWaiters) resolve();
  markerWaiters.clear();
}

function inputHandled(): Promise<void> {
  if (markerSeen) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      markerWaiters.delete(done);
      resolve();
    };
    const timer = setTimeout(done, INPUT_MARKER_WAIT_MS);
    markerWaiters.add(done);
  });
}

/** The focused field hands over what it shows, whatever it would wait for otherwise. */
function commitFocusedField() {
  if (typeof document === "undefined") return;
  const focused = document.activeElement;
  if (focused instanceof HTMLElement && focused !== document.body) focused.blur();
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
 * Waits for the user's last keys (see `inputMarker`), commits the focused
 * field, then runs every registered flush at once and settles when all have ended. One
 * that fails (it reports its own failure) does not keep the others, or the
 * window, waiting.
 */
export async function finishBeforeClose(options: BeforeCloseOptions = {}): Promise<void> {
  if (options.inputMarker === true) await inputHandled();
  commitFocusedField();
  await Promise.allSettled([...flushes].map(async (flush) => flush()));
}

if (typeof window !== "undefined") {
  window.__corvadelBeforeClose = finishBeforeClose;
  // Capturing, so no field or shortcut of the page sees the marker.
  window.addEventListener("keydown", onMarker, true);
}
