// The background worker that reads ODB++ archives for the board page: one
// request per archive, its stages as messages, then the result or an error.

import { parseOdbPreview, type OdbPreviewResult } from "./browser/preview";
import type { ArchiveFile } from "./archive";
import type { OdbRotationMode } from "./domain/diagnostics";
import { packOdbPreview, type PackedOdbPreview } from "./previewTransfer";
import { errorMessage } from "@/frame/errorText";

export interface OdbPreviewWorkerMessage {
  type: "PARSE_ODB_PREVIEW";
  file: ArchiveFile;
  /**
   * The archive's bytes, handed over (transferred) with the request: read
   * here at once instead of through the file, which the worker would read
   * again at the cost of a copy between processes.
   */
  bytes?: ArrayBuffer;
  rotationMode?: OdbRotationMode;
}

export type OdbPreviewWorkerReply =
  | { type: "ODB_PREVIEW_STAGE"; stage: string; message: string; progress: number }
  /** The result, in columns (`packed`) from the worker; `data` as records is read too. */
  | { type: "ODB_PREVIEW_DONE"; data?: OdbPreviewResult; packed?: PackedOdbPreview }
  | { type: "ODB_PREVIEW_ERROR"; error: string };

/** What the worker needs of its global scope. */
export interface PreviewWorkerScope {
  postMessage(message: OdbPreviewWorkerReply, transfer?: Transferable[]): void;
  addEventListener(type: "message", listener: (event: { data: unknown }) => void): void;
}

function isRequest(data: unknown): data is OdbPreviewWorkerMessage {
  return typeof data === "object" && data !== null && (data as { type?: unknown }).type === "PARSE_ODB_PREVIEW";
}

/** An error's own sentence, also of an object that carries a message without being an Error of this realm. */
function workerErrorText(error: unknown): string {
  if (
    !(error instanceof Error) &&
    typeof error === "object" &&
    error !== null &&
    typeof (error as { message?: unknown }).message === "string"
  ) {
    return (error as { message: string }).message;
  }
  return errorMessage(error);
}

/** The request's archive: its handed-over bytes where it brings them, else its file. */
function archiveOf(request: OdbPreviewWorkerMessage): ArchiveFile {
  const { file, bytes } = request;
  if (!(bytes instanceof ArrayBuffer)) return file;
  return { name: file.name, arrayBuffer: async () => bytes };
}

/** Answers one message; anything but a request gets no reply. */
export async function handlePreviewMessage(
  scope: Pick<PreviewWorkerScope, "postMessage">,
  data: unknown,
): Promise<void> {
  if (!isRequest(data)) return;
  try {
    const result = await parseOdbPreview(archiveOf(data), {
      rotationMode: data.rotationMode ?? "raw",
      onStage: (stage, message, progress) => scope.postMessage({ type: "ODB_PREVIEW_STAGE", stage, message, progress }),
    });
    const { packed, transfer } = packOdbPreview(result);
    scope.postMessage({ type: "ODB_PREVIEW_DONE", packed }, transfer);
  } catch (error) {
    scope.postMessage({ type: "ODB_PREVIEW_ERROR", error: workerErrorText(error) });
  }
}

export function installPreviewWorker(scope: PreviewWorkerScope): void {
  scope.addEventListener("message", (event) => {
    void handlePreviewMessage(scope, event.data);
  });
}

// Started as a worker script: listen on the worker's own scope.
if (typeof WorkerGlobalScope !== "undefined" && self instanceof WorkerGlobalScope) {
  installPreviewWorker(self as unknown as PreviewWorkerScope);
}
