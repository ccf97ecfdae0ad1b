// What the window benchmarks share beyond the window tests' harness.
import { waitFor } from "../../tests/e2e/harness.mjs";

/**
 * Polls `fn(arg)` in the page every 10 ms until it holds. Each poll is a short
 * script, so a loaded machine only makes a figure larger, and a short poll keeps
 * the figure close to the page's own time.
 */
export const untilInPage = (browser, fn, arg, what, ms = 300_000) =>
  waitFor(() => browser.execute(fn, arg), what, ms, 10);
