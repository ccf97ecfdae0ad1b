// Handing a produced file to the web view's download, and telling the user
// where it went.

import { toast } from "sonner";
import { getDownloadsDirectory, openFolder } from "@/frame/commands";

/** Saves the blob through the web view's download under the file name. */
export function downloadBlob(blob: Blob, fileName: string): void {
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
 * The success notification after a download, with "Open folder" when the host
 * names the downloads folder. A failing lookup rejects, so the caller reports it.
 */
export async function notifyDownloadStarted(title: string, fileName: string): Promise<void> {
  const folder = (await getDownloadsDirectory()) ?? "";
  toast.success(title, {
    description: downloadStartedText(fileName, folder),
    ...(folder === ""
      ? {}
      : { action: { label: "Open folder", onClick: () => void openFolder(folder).catch(() => undefined) } }),
  });
}

/** The failure notification of an export: its title and the error as text. */
export function notifyExportFailed(title: string, error: unknown): void {
  toast.error(title, { description: String(error) });
}
