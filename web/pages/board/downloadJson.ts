import { downloadBlob, notifyDownloadStarted } from "@/features/export/download";

/** Saves the data as two-space JSON through the web view's download, then tells where it went. */
export async function downloadJson(data: unknown, fileName: string, title = "JSON export complete"): Promise<void> {
  const blob = new Blob([JSON.stringify(data, null, 2)], { type: "application/json" });
  downloadBlob(blob, fileName);
  await notifyDownloadStarted(title, fileName);
}
