import { describe, expect, it, vi } from "vitest";
import type { PcbProject } from "@/features/board/model";
import type { PartRecord } from "@/frame/records";
import type { OdbPreviewComponent } from "./components";
import { buildOdbDiagnosticsPayload, storedOdbReport } from "@/features/diagnostics/data";
import { encodeText, writeArchive } from "./archive";
import type { OdbDiagnosticsSummary } from "./domain/diagnostics";
import type { OdbDiagnosticsMetadata } from "./importProject";
import { handlePreviewMessage, type OdbPreviewWorkerMessage, type OdbPreviewWorkerReply } from "./previewWorker";
import { importOdbFile, type OdbImportDeps, type PreviewWorkerPort } from "./useOdbImport";

type Listener = (event: MessageEvent<OdbPreviewWorkerReply>) => void;

/**
 * A worker that answers each request with the given replies, after a tick.
 * As a real one, it takes the buffers handed over from the page: `posted`
 * holds what it received, `sent` what the page still holds of the message.
 */
function fakeWorker(replies: OdbPreviewWorkerReply[]) {
  const listeners = new Set<Listener>();
  const posted: OdbPreviewWorkerMessage[] = [];
  const sent: OdbPreviewWorkerMessage[] = [];
  const transfers: (Transferable[] | undefined)[] = [];
  const port: PreviewWorkerPort = {
    postMessage(message, transfer) {
      const moved = transfer === undefined ? [] : structuredClone(transfer, { transfer });
      const bytes = message.bytes === undefined ? undefined : moved[transfer?.indexOf(message.bytes) ?? -1];
      posted.push(bytes === undefined ? message : { ...message, bytes: bytes as ArrayBuffer });
      sent.push(message);
      transfers.push(transfer);
      setTimeout(() => {
        for (const reply of replies)
          for (const l of [...listeners]) l({ data: reply } as MessageEvent<OdbPreviewWorkerReply>);
      }, 0);
    },
    addEventListener: (_t, l) => listeners.add(l),
    removeEventListener: (_t, l) => listeners.delete(l),
  };
  return { port, posted, sent, transfers, listeners };
}

const component = (refDes: string, height?: number): OdbPreviewComponent => ({
  packageType: "SOIC8",
  partNumber: "LM317",
  refDes,
  x: 1,
  y: 2,
  rotation: 90,
  side: "TOP",
  footprint: null,
  geometry: null,
  active: true,
  visible: true,
  ...(height !== undefined ? { height } : {}),
});

const library = [{ partNumber: "LM317", rjb: 1, rjc: 2, packageType: null } as unknown as PartRecord];

function harness(getParts: () => Promise<PartRecord[]> = async () => library) {
  const logs: string[] = [];
  const notes: string[] = [];
  const state: Record<string, unknown> = {};
  const set = (name: string) => (value: unknown) => {
    state[name] = value;
  };
  const deps: OdbImportDeps = {
    setEmnFile: set("emnFile"),
    setEmpFile: set("empFile"),
    setIsProcessing: set("isProcessing"),
    setProgress: set("progress"),
    setPcbProject: set("pcbProject"),
    setLibraryCount: set("libraryCount"),
    setThickness: set("thickness"),
    setViewMode: set("viewMode"),
    setImportedFileName: set("importedFileName"),
    setLoadedOdbFile: set("loadedOdbFile"),
    setOdbStackup: set("odbStackup"),
    setOdbExplicitThicknessMm: set("explicit"),
    setLastOdbDiagnostics: set("diagnostics"),
    setLastOdbDiagnosticsMetadata: set("facts"),
    addLog: (message, level = "info") => logs.push(`${level}: ${message.replace(/\d+ ms/, "<n> ms")}`),
    odbRotationMode: "cw",
    resetProjectLifecycleState: async () => {
      state.reset = true;
    },
  };
  const notify = (title: string, description: string) => notes.push(`${title} / ${description}`);
  const warn = (title: string, description: string) => notes.push(`warning: ${title} / ${description}`);
  return { deps, logs, notes, state, host: { getParts, now: () => 1234, notify, warn } };
}

const file = new File(["x"], "job.tar.gz");

describe("ODB++ import", () => {
  it("runs the steps in order, with the worker's stages as log lines", async () => {
    const h = harness();
    const worker = fakeWorker([
      { type: "ODB_PREVIEW_STAGE", stage: "s", message: "Reading ODB++ archive...", progress: 0 },
      {
        type: "ODB_PREVIEW_DONE",
        data: {
          components: [component("U1", 1.5), component("U2")],
          boardOutline: [],
          pcbStats: { width: 20, height: 10, thickness: 1.6 },
          stackup: null,
          count: 2,
        } as never,
      },
    ]);
    await importOdbFile(file, h.deps, worker.port, h.host);
    expect(worker.posted).toMatchObject([{ type: "PARSE_ODB_PREVIEW", rotationMode: "cw" }]);
    // The worker and the store get the bytes as read, not the file on disk.
    const held = worker.posted[0].file as File;
    expect(held).not.toBe(file);
    expect(held.name).toBe("job.tar.gz");
    expect(await held.text()).toBe("x");
    expect(worker.listeners.size).toBe(0);
    expect(h.logs).toEqual([
      "info: Loading ODB++ archive: job.tar.gz",
      "info: [ODB] Reading ODB++ archive...",
      "success: [ODB] Preview parsing finished in <n> ms",
      "info: [ODB] Loading thermal library for matching...",
      "success: [ODB] Thermal matching finished in <n> ms; active by PN: 2",
      "success: [ODB] Height coverage (parts): direct=1, library/derived=0, missing=0",
      "success: [ODB] Height coverage (instances): direct=2, library/derived=0, missing=0",
      "success: ODB++ preview: 2 components loaded",
      "success: [ODB] Import completed in <n> ms",
      "success: ODB++ loaded. Use Tool -> Export ODB++ to process and download.",
    ]);
    const project = h.state.pcbProject as PcbProject;
    expect(Object.keys(project.instances)).toEqual(["U1", "U2"]);
    expect(h.state).toMatchObject({
      emnFile: null,
      empFile: null,
      reset: true,
      isProcessing: false,
      progress: 100,
      libraryCount: 1,
      thickness: "1.6",
      viewMode: "2d",
      importedFileName: "job.tar.gz",
      loadedOdbFile: held,
      explicit: null,
      diagnostics: { total: 0, warningCount: 0, errorCount: 0, issues: [] },
      facts: { diagnosticsRunAt: 1234, rotationMode: "cw", componentCount: 2 },
    });
  });

  it("logs the first ten issues, the omitted count, and goes on when the library is down", async () => {
    const issues = Array.from({ length: 12 }, (_, i) => ({
      level: i === 0 ? ("error" as const) : ("warning" as const),
      code: `C${i}`,
      message: `m${i}`,
    }));
    const h = harness(() => Promise.reject(new Error("no database")));
    const worker = fakeWorker([
      {
        type: "ODB_PREVIEW_DONE",
        data: {
          components: [],
          boardOutline: [],
          pcbStats: { width: 0, height: 0, thickness: 0 },
          stackup: null,
          count: 0,
          debug: {
            placementCandidateCount: 3,
            matchedPlacementPaths: [],
            extractedThickness: 0.8,
            diagnostics: { total: 12, warningCount: 11, errorCount: 1, issues },
          },
        } as never,
      },
    ]);
    await importOdbFile(file, h.deps, worker.port, h.host);
    expect(h.logs.slice(1, 4)).toEqual([
      "error: [ODB Parser] 11 warning(s), 1 error(s).",
      "error: [ODB Parser][ERROR][C0] m0",
      "info: [ODB Parser][WARN][C1] m1",
    ]);
    expect(h.logs).toContain("info: [ODB Parser] 2 more issue(s) omitted");
    expect(h.logs).not.toContain("info: [ODB Parser][WARN][C10] m10");
    expect(h.logs.some((l) => l.includes("Thermal matching"))).toBe(false);
    expect(h.logs).toContain("error: ODB++ loaded, but no components were parsed from EDA data.");
    expect(h.logs).toContain("info: ODB debug: candidates=3, matched=0");
    expect(h.logs).toContain("success: [ODB] Import completed in <n> ms");
    // The board is stored, and the reader's error is told.
    expect(h.notes).toEqual(["warning: Imported with 1 error / job.tar.gz: see Tool > Diagnostics"]);
    expect(h.logs.at(-1)).toBe("warning: Imported with 1 error: job.tar.gz: see Tool > Diagnostics");
    expect(h.logs.some((l) => l.includes("ODB++ loaded."))).toBe(false);
    expect(h.state.explicit).toBe(0.8);
    // No thickness in the archive: the field no longer shows the old board's.
    expect(h.state.thickness).toBe("");
  });

  const vanished = new File(["x"], "gone.tgz");
  vanished.arrayBuffer = () => Promise.reject(new Error("The object can not be found here."));

  it.each([
    ["a worker error", file, [{ type: "ODB_PREVIEW_ERROR", error: "Unsupported archive" }], "Unsupported archive"],
    [
      "a truncated archive",
      file,
      [{ type: "ODB_PREVIEW_ERROR", error: "Truncated gzip stream" }],
      "Truncated gzip stream",
    ],
    ["an empty result", file, [{ type: "ODB_PREVIEW_DONE" }], "ODB preview worker returned empty result"],
    ["an archive gone from disk", vanished, [], "The object can not be found here."],
  ] as const)(
    "reports %s and leaves store, stack-up, diagnostics and project alone",
    async (_name, input, replies, text) => {
      const h = harness();
      const worker = fakeWorker(replies as unknown as OdbPreviewWorkerReply[]);
      const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
      await importOdbFile(input, h.deps, worker.port, h.host);
      errors.mockRestore();
      expect(h.logs.at(-1)).toBe(`error: ODB++ process error: ${text}`);
      expect(h.notes).toEqual([`Import failed / ${input.name}: ${text}`]);
      expect(worker.listeners.size).toBe(0);
      // Only the busy flag and the progress were touched.
      expect(h.state).toEqual({ isProcessing: false, progress: 10 });
    },
  );

  it.each([
    [
      "a read that succeeds",
      [
        {
          type: "ODB_PREVIEW_DONE",
          data: {
            components: [component("U1")],
            boardOutline: [],
            pcbStats: { width: 1, height: 1, thickness: 0 },
            stackup: null,
            count: 1,
          },
        },
      ],
      2,
    ],
    ["a read that fails", [{ type: "ODB_PREVIEW_ERROR", error: "bad" }], 1],
  ] as const)(
    "%s: the pending saves first, the bytes handed over, the log flushed",
    async (_name, replies, flushes) => {
      const h = harness();
      const events: string[] = [];
      h.deps.flushProjectSaves = () =>
        new Promise((resolve) => setTimeout(() => resolve(events.push("saves written")), 5));
      h.deps.flushLog = () => events.push("log flushed");
      const worker = fakeWorker(replies as unknown as OdbPreviewWorkerReply[]);
      const post = worker.port.postMessage;
      worker.port.postMessage = (message, transfer) => {
        events.push("posted");
        post(message, transfer);
      };
      vi.spyOn(console, "error").mockImplementation(() => undefined);
      await importOdbFile(file, h.deps, worker.port, h.host);
      vi.restoreAllMocks();
      expect(events).toEqual(["saves written", "posted", ...Array(flushes).fill("log flushed")]);
      const { bytes, file: held } = worker.posted[0];
      expect(new TextDecoder().decode(bytes)).toBe("x");
      // Handed over, the buffer is gone from the page; the held archive keeps its own copy.
      const page = worker.sent[0].bytes!;
      expect(worker.transfers[0]).toEqual([page]);
      expect(worker.transfers[0]![0]).toBe(page);
      expect(page.byteLength).toBe(0);
      expect(await (held as File).text()).toBe("x");
    },
  );

  it("refuses an archive of unrelated files through the real reader and changes nothing", async () => {
    const h = harness();
    const listeners = new Set<Listener>();
    const port: PreviewWorkerPort = {
      postMessage: (message) =>
        void handlePreviewMessage(
          {
            postMessage: (reply) => listeners.forEach((l) => l({ data: reply } as MessageEvent<OdbPreviewWorkerReply>)),
          },
          message,
        ),
      addEventListener: (_t, l) => listeners.add(l),
      removeEventListener: (_t, l) => listeners.delete(l),
    };
    const bytes = await writeArchive(
      [
        { path: "notes/readme.md", data: encodeText("# Notes\n") },
        { path: "notes/parts.csv", data: encodeText("refdes,x\nU1,1\n") },
      ],
      "unrelated.tgz",
    );
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await importOdbFile(new File([bytes], "unrelated.tgz"), h.deps, port, h.host);
    errors.mockRestore();
    expect(h.notes).toEqual(["Import failed / unrelated.tgz: not an ODB++ job (no matrix and no steps)"]);
    expect(h.logs.at(-1)).toBe("error: ODB++ process error: not an ODB++ job (no matrix and no steps)");
    expect(h.state).toEqual({ isProcessing: false, progress: 10 });
  });

  it("hands the worker's stages and its own steps to the progress row, and clears them at the end", async () => {
    const h = harness();
    const stages: unknown[] = [];
    h.deps.setStage = (stage) => stages.push(stage);
    const worker = fakeWorker([
      { type: "ODB_PREVIEW_STAGE", stage: "preview-start", message: "Reading ODB++ archive...", progress: 0 },
      { type: "ODB_PREVIEW_STAGE", stage: "archive-loaded", message: "Archive loaded (6 entries).", progress: 58 },
      {
        type: "ODB_PREVIEW_DONE",
        data: { components: [component("U1")], boardOutline: [], stackup: null, count: 1 } as never,
      },
    ]);
    // Shown while the pending saves are written and the bytes held, before the worker says a word.
    h.deps.flushProjectSaves = async () => void stages.push("saves written");
    await importOdbFile(file, h.deps, worker.port, h.host);
    expect(stages).toEqual([
      { message: "Reading ODB++ archive...", progress: 10 },
      "saves written",
      { message: "Reading ODB++ archive...", progress: 10 },
      { message: "Archive loaded (6 entries).", progress: 27 },
      { message: "Loading thermal library for matching...", progress: 40 },
      null,
    ]);
  });

  it("fails without a worker", async () => {
    const h = harness();
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await importOdbFile(file, h.deps, null, h.host);
    errors.mockRestore();
    expect(h.logs.at(-1)).toBe("error: ODB++ process error: ODB preview worker not initialized");
    expect(h.notes).toEqual(["Import failed / job.tar.gz: ODB preview worker not initialized"]);
    expect(h.state).toEqual({ isProcessing: false, progress: 10 });
  });

  it.each([
    [
      "picked through the host's dialog",
      "/jobs/job.tar.gz",
      { path: "/jobs/job.tar.gz", size: 1, sha256: "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881" },
    ],
    ["given to the input another way", null, undefined],
  ])("an archive %s is recorded in the project's metadata by what the dialog knew", async (_how, path, record) => {
    const h = harness();
    const worker = fakeWorker([
      {
        type: "ODB_PREVIEW_DONE",
        data: {
          components: [component("U1")],
          boardOutline: [],
          pcbStats: { width: 1, height: 1, thickness: 1.6 },
          stackup: null,
          count: 1,
        } as never,
      },
    ]);
    await importOdbFile(file, h.deps, worker.port, { ...h.host, sourcePathOf: (f) => (f === file ? path : null) });
    const { importDiagnostics, ...metadata } = (h.state.pcbProject as PcbProject).metadata;
    expect(metadata).toEqual({ sourceFormat: "odb", sourceFileName: "job.tar.gz", sourceArchive: record });
    // The report the dialog opened with is the one the project keeps.
    expect(importDiagnostics).toEqual(
      storedOdbReport(
        buildOdbDiagnosticsPayload(
          h.state.diagnostics as OdbDiagnosticsSummary,
          "job.tar.gz",
          h.state.facts as OdbDiagnosticsMetadata,
          new Date(1234),
        ),
      ),
    );
  });
});
