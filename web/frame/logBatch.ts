// Log lines for the host's log file, sent together: a road that logs many
// lines while the page must stay responsive (an import's stages) makes one
// host call per batch instead of one per line.

import { onCloseRequest } from "./closeRequest";

export type LogLevel = "info" | "success" | "error" | (string & {});

export interface LogLine {
  level: string;
  message: string;
}

/** Writes "[level] message" to the web view's console, on the channel of its level. */
export function logToConsole(message: string, level: LogLevel = "info"): void {
  const line = `[${level}] ${message}`;
  if (level === "error") console.error(line);
  else if (level === "success") console.info(line);
  else console.log(line);
}

export interface LogBatch {
  /** Like the page's `addLog`: the console at once, the log file with the next batch. */
  addLog: (message: string, level?: LogLevel) => void;
  /** Sends what is held now; settles when every batch sent so far has been answered. */
  flush: () => Promise<void>;
  /** Sends what is held and stops listening for the window's close. */
  dispose: () => void;
}

/** The longest a line waits before it is sent. */
export const LOG_BATCH_DELAY_MS = 250;

/**
 * Lines are kept in call order and sent at most `delayMs` after the first
 * one is held, and at once on `flush` or when the window closes. Batches go
 * one after another, so the file keeps the order; a failed send is not
 * reported, as a failed line never is.
 */
export function createLogBatch(send: (lines: LogLine[]) => Promise<unknown>, delayMs = LOG_BATCH_DELAY_MS): LogBatch {
  let held: LogLine[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  let sent: Promise<void> = Promise.resolve();

  const flush = (): Promise<void> => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (held.length > 0) {
      const lines = held;
      held = [];
      sent = sent
        .then(() => send(lines))
        .then(
          () => undefined,
          () => undefined,
        );
    }
    return sent;
  };
  const removeCloseFlush = onCloseRequest(flush);

  return {
    addLog: (message, level = "info") => {
      logToConsole(message, level);
      held.push({ level, message });
      timer ??= setTimeout(() => void flush(), delayMs);
    },
    flush,
    dispose: () => {
      void flush();
      removeCloseFlush();
    },
  };
}
