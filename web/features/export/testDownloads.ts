// Test support: records what the page hands to the web view's download
// (a blob URL clicked on a connected link) instead of saving anything.
import { vi } from "vitest";

export interface SavedDownload {
  name: string;
  blob: Blob;
}

/** Starts recording downloads into a fresh list and answers it. */
export function captureDownloads(): SavedDownload[] {
  const saved: SavedDownload[] = [];
  const blobs = new Map<string, Blob>();
  let n = 0;
  URL.createObjectURL = (blob: Blob | MediaSource) => {
    const url = `blob:test/${n++}`;
    blobs.set(url, blob as Blob);
    return url;
  };
  URL.revokeObjectURL = (url: string) => void blobs.delete(url);
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    const blob = blobs.get(this.href);
    if (blob !== undefined && this.isConnected) saved.push({ name: this.download, blob });
  });
  return saved;
}
