// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

const toasts: string[] = [];
vi.mock("sonner", () => ({
  toast: {
    success: (title: string, o?: { description?: string }) => toasts.push(`success ${title}: ${o?.description}`),
    error: (title: string, o?: { description?: string }) => toasts.push(`error ${title}: ${o?.description}`),
  },
}));
const downloads: { name: string; text: Promise<string> }[] = [];
vi.mock("@/features/export/download", () => ({
  downloadBlob: (blob: Blob, name: string) => downloads.push({ name, text: blob.text() }),
}));

const { exportIdfDiagnosticsFromMenubar } = await import("./idfReport");

const BOARD = [".HEADER", 'BOARD_FILE 3.0 "Gen" 2024/01/01.12:00:00 1', "b MM", ".END_HEADER", ""].join("\n");

describe("menu bar Diagnostics off the board page", () => {
  beforeEach(() => {
    toasts.length = 0;
    downloads.length = 0;
  });

  it("says so when no board file is loaded", async () => {
    const logs: string[] = [];
    await exportIdfDiagnosticsFromMenubar({ emnFile: null, empFile: null, addLog: (m, l) => logs.push(`${l}: ${m}`) });
    expect(logs).toEqual(["error: No diagnostics available yet. Please import an IDF/ODB file first."]);
    expect(toasts).toEqual(["error Diagnostics unavailable: Please import an IDF file first."]);
    expect(downloads).toEqual([]);
  });

  it("saves the IDF report of the board file at once", async () => {
    const logs: string[] = [];
    await exportIdfDiagnosticsFromMenubar({
      emnFile: new File([BOARD], "board.EMN"),
      empFile: null,
      addLog: (m, l) => logs.push(`${l}: ${m}`),
    });
    expect(downloads.map((d) => d.name)).toEqual(["board_diagnostics.json"]);
    const text = await downloads[0].text;
    expect(text).toContain('\n  "schemaVersion": "1.2"');
    expect(JSON.parse(text).sourceFiles).toEqual({ emn: "board.EMN" });
    expect(logs).toEqual(["success: Diagnostics report exported: board_diagnostics.json"]);
    expect(toasts).toEqual(["success Diagnostics exported: board_diagnostics.json"]);
  });
});
