// Reads a part workbook off the page: one request per worker, the workbook's
// bytes in, its first sheet's cells or the refusal out. A large workbook then
// never holds the library page, and Cancel ends the worker.

import { errorMessage } from "./errorText";
import { readFirstSheet, WorkbookError, type FirstSheet } from "./partWorkbook";

export interface WorkbookRequest {
  bytes: ArrayBuffer;
  fileName: string;
}

export type WorkbookReply = { sheet: FirstSheet } | { error: string; workbook: boolean };

/** What the worker needs of its global scope. */
export interface WorkbookWorkerScope {
  postMessage(message: WorkbookReply): void;
}

export async function handleWorkbookRequest(scope: WorkbookWorkerScope, data: unknown): Promise<void> {
  const request = data as WorkbookRequest;
  try {
    scope.postMessage({ sheet: await readFirstSheet(request.bytes, request.fileName) });
  } catch (error) {
    scope.postMessage({
      error: errorMessage(error),
      workbook: error instanceof WorkbookError,
    });
  }
}

const scope = globalThis as unknown as WorkbookWorkerScope & {
  addEventListener?: (type: "message", listener: (event: { data: unknown }) => void) => void;
  document?: unknown;
};
// Only inside a worker: a page or test that imports the module gets no listener.
if (typeof scope.addEventListener === "function" && scope.document === undefined && typeof window === "undefined") {
  scope.addEventListener("message", (event) => void handleWorkbookRequest(scope, event.data));
}
