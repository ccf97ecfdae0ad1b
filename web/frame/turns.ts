// Turns for long work on the page. A message is the quickest turn (chained
// timers wait at least 4 ms each), but messages or timers back to back hold
// the window's frames off: every so often the turn waits for a drawn frame.
// A hidden window draws none; a timer then carries the work on.

/** How long work may go on in quick turns before it waits for a frame (ms). */
export const FRAME_EVERY_MS = 50;
const HIDDEN_FALLBACK_MS = 100;

function messageTurn(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof MessageChannel !== "function") {
      setTimeout(resolve, 0);
      return;
    }
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(null);
  });
}

/** Runs `run` after the next drawn frame, or after a while when none comes; answers a cancel. */
export function afterFrame(run: () => void): () => void {
  const frames = typeof requestAnimationFrame === "function";
  let frame = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let live = true;
  const go = () => {
    if (!live) return;
    live = false;
    if (frames) cancelAnimationFrame(frame);
    clearTimeout(fallback);
    run();
  };
  if (frames) frame = requestAnimationFrame(() => (timer = setTimeout(go, 0)));
  const fallback = setTimeout(go, frames ? HIDDEN_FALLBACK_MS : 0);
  return () => {
    live = false;
    if (frames) cancelAnimationFrame(frame);
    clearTimeout(timer);
    clearTimeout(fallback);
  };
}

/** A source of turns for one piece of work: quick ones, and a drawn frame every FRAME_EVERY_MS. */
export function workTurns(now: () => number = () => performance.now()): () => Promise<void> {
  let since = now();
  return async () => {
    if (typeof requestAnimationFrame === "function" && now() - since >= FRAME_EVERY_MS) {
      await new Promise<void>((resolve) => afterFrame(resolve));
      since = now();
      return;
    }
    await messageTurn();
  };
}
