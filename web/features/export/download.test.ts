// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { captureDownloads } from "./testDownloads";

const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts }));
vi.mock("@/frame/commands", () => ({
  getDownloadsDirectory: async () => "/home/u/Downloads",
  openFolder: async () => null,
}));

const { downloadBlob, notifyDownloadStarted, DOWNLOAD_SAVED_EVENT } = await import("./download");

const hostSays = (event: string, detail: object) => window.dispatchEvent(new CustomEvent(event, { detail }));
const descriptions = () => toasts.success.mock.calls.map((c) => c[1].description as string);

describe("the download notification names the file as the host saved it", () => {
  beforeEach(() => {
    captureDownloads();
    // The program's own web view.
    (window as unknown as { webkit: object }).webkit = { messageHandlers: { corvadel: { postMessage() {} } } };
  });
  afterEach(() => {
    delete (window as unknown as { webkit?: object }).webkit;
    vi.useRealTimers();
    vi.restoreAllMocks();
    toasts.success.mockReset();
  });

  it("two downloads of one name, saved as the name and as (1), in order", async () => {
    downloadBlob(new Blob(["a"]), "board_cleaned.ecxml");
    const first = notifyDownloadStarted("Done", "board_cleaned.ecxml");
    downloadBlob(new Blob(["b"]), "board_cleaned.ecxml");
    const second = notifyDownloadStarted("Done", "board_cleaned.ecxml");
    hostSays(DOWNLOAD_SAVED_EVENT, { fileName: "other.zip", savedName: "other.zip" });
    hostSays(DOWNLOAD_SAVED_EVENT, { fileName: "board_cleaned.ecxml", savedName: "board_cleaned (1).ecxml" });
    hostSays(DOWNLOAD_SAVED_EVENT, { fileName: "board_cleaned.ecxml", savedName: "board_cleaned (2).ecxml" });
    await Promise.all([first, second]);
    expect(descriptions()).toEqual([
      "board_cleaned (1).ecxml download started. Path: /home/u/Downloads",
      "board_cleaned (2).ecxml download started. Path: /home/u/Downloads",
    ]);
  });

  it("a failed download gets no success notification", async () => {
    downloadBlob(new Blob(["a"]), "b.zip");
    const done = notifyDownloadStarted("Done", "b.zip");
    hostSays("corvadel:download-failed", { fileName: "b.zip", reason: "No space left on device" });
    await done;
    expect(toasts.success).not.toHaveBeenCalled();
  });

  it("names the file as asked when the host says nothing", async () => {
    vi.useFakeTimers();
    downloadBlob(new Blob(["a"]), "b.zip");
    const done = notifyDownloadStarted("Done", "b.zip");
    await vi.advanceTimersByTimeAsync(10000);
    await done;
    expect(descriptions()).toEqual(["b.zip download started. Path: /home/u/Downloads"]);
  });

  it("a download nobody announced does not lend its name to a later one", async () => {
    vi.useFakeTimers();
    downloadBlob(new Blob(["a"]), "board_diagnostics.json");
    hostSays(DOWNLOAD_SAVED_EVENT, { fileName: "board_diagnostics.json", savedName: "board_diagnostics (1).json" });
    await vi.advanceTimersByTimeAsync(5000);
    downloadBlob(new Blob(["b"]), "board_diagnostics.json");
    const done = notifyDownloadStarted("Done", "board_diagnostics.json");
    hostSays(DOWNLOAD_SAVED_EVENT, { fileName: "board_diagnostics.json", savedName: "board_diagnostics (2).json" });
    await done;
    expect(descriptions()).toEqual(["board_diagnostics (2).json download started. Path: /home/u/Downloads"]);
  });

  it("outside the program's web view names the file at once", async () => {
    delete (window as unknown as { webkit?: object }).webkit;
    downloadBlob(new Blob(["a"]), "b.zip");
    await notifyDownloadStarted("Done", "b.zip");
    expect(descriptions()).toEqual(["b.zip download started. Path: /home/u/Downloads"]);
  });
});
