// Handing a produced file to the web view's download, and telling the user
// where it went.

import { toast } from "sonner";
import { getDownloadsDirectory, openFolder } from "@/frame/commands";

/** Sent by the host when a download of the page is in the downloads folder, under the name it was saved as. */
export const DOWNLOAD_SAVED_EVENT = "corvadel:download-saved";
const DOWNLOAD_FAILED = "corvadel:download-failed";

export interface DownloadSaved {
  /** The name the page asked for, as the host read it. */
  fileName: string;
  /** The name the file has in the folder ("board (1).ecxml" when the name was taken). */
  savedName: string;
}

// How long a notification waits for the host's word before naming the file as asked.
const SAVED_NAME_WAIT_MS = 10000;

interface PendingDownload {
  saved: Promise<string | null>;
  startedAt: number;
  /** When the host's word came; a download nobody asked about by then is someone else's. */
  settledAt?: number;
}

// Downloads whose saved name is awaited, oldest first per asked name. A
// download that nobody notifies about is passed over once it is this old.
const pendingByName = new Map<string, PendingDownload[]>();
const PENDING_KEPT_MS = 2 * SAVED_NAME_WAIT_MS;
const SETTLED_KEPT_MS = 2000;

/**
 * The name the host saves a download under: the asked name until the host
 * says otherwise; null when the host reports the download failed.
 */
function awaitSavedName(fileName: string): Promise<string | null> {
  return new Promise((resolve) => {
    const done = (name: string | null) => {
      window.removeEventListener(DOWNLOAD_SAVED_EVENT, onSaved);
      window.removeEventListener(DOWNLOAD_FAILED, onFailed);
      clearTimeout(timer);
      resolve(name);
    };
    const onSaved = (event: Event) => {
      const detail = (event as CustomEvent<Partial<DownloadSaved>>).detail;
      if (detail?.fileName !== fileName || typeof detail.savedName !== "string") return;
      // A later download of the same name leaves this event to the first one waiting.
      event.stopImmediatePropagation();
      done(detail.savedName);
    };
    const onFailed = (event: Event) => {
      const detail = (event as CustomEvent<{ fileName?: string }>).detail;
      if (detail?.fileName === fileName) done(null);
    };
    const timer = setTimeout(() => done(fileName), SAVED_NAME_WAIT_MS);
    window.addEventListener(DOWNLOAD_SAVED_EVENT, onSaved);
    window.addEventListener(DOWNLOAD_FAILED, onFailed);
  });
}

// Only the program's own web view saves downloads and reports their names.
function hostSavesDownloads(): boolean {
  return typeof window !== "undefined" && window.webkit?.messageHandlers?.corvadel !== undefined;
}

function takePending(fileName: string): Promise<string | null> | undefined {
  const list = pendingByName.get(fileName);
  if (list === undefined) return undefined;
  const now = Date.now();
  let first = list.shift();
  const stale = (p: PendingDownload) =>
    now - p.startedAt > PENDING_KEPT_MS || (p.settledAt !== undefined && now - p.settledAt > SETTLED_KEPT_MS);
  while (first !== undefined && stale(first)) first = list.shift();
  if (list.length === 0) pendingByName.delete(fileName);
  return first?.saved;
}

/** Saves the blob through the web view's download under the file name. */
export function downloadBlob(blob: Blob, fileName: string): void {
  // Listening starts before the click, so the host's word cannot come first.
  if (hostSavesDownloads()) {
    const list = pendingByName.get(fileName) ?? [];
    const pending: PendingDownload = { saved: awaitSavedName(fileName), startedAt: Date.now() };
    void pending.saved.then(() => {
      pending.settledAt = Date.now();
    });
    list.push(pending);
    pendingByName.set(fileName, list);
  }
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    URL.revokeObjectURL(url);
  }
}

/** "<file name> download started. Path: <folder>", or without the path when the host names none. */
export function downloadStartedText(fileName: string, folder: string): string {
  return folder === "" ? `${fileName} download started.` : `${fileName} download started. Path: ${folder}`;
}

/**
 * The success notification after a download, naming the file as the host
 * saved it, with "Open folder" when the host names the downloads folder. A
 * failing lookup rejects, so the caller reports it.
 */
export async function notifyDownloadStarted(title: string, fileName: string): Promise<void> {
  const folder = (await getDownloadsDirectory()) ?? "";
  const saved = await (takePending(fileName) ?? Promise.resolve(fileName));
  // A failed download has its own notification.
  if (saved === null) return;
  toast.success(title, {
    description: downloadStartedText(saved, folder),
    ...(folder === ""
      ? {}
      : { action: { label: "Open folder", onClick: () => void openFolder(folder).catch(() => undefined) } }),
  });
}

/** The failure notification of an export: its title and the error as text. */
export function notifyExportFailed(title: string, error: unknown): void {
  toast.error(title, { description: String(error) });
}
