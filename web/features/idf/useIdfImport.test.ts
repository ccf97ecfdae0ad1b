import { describe, expect, it, vi } from "vitest";
import type { PcbProject } from "@/features/board/model";
import type { PartRecord } from "@/frame/records";
import type { IdfFilePair } from "./filePair";
import { createIdfImportHandler, type IdfImportDeps, type IdfImportHost } from "./useIdfImport";
import { partRecord } from "@/frame/testRecords";

const BOARD = [
  ".HEADER",
  'BOARD_FILE 3.0 "Gen" d 1',
  "b MM",
  ".END_HEADER",
  ".BOARD_OUTLINE ECAD",
  "1.6",
  "0 0 0 0",
  "0 50 20 0",
  ".END_BOARD_OUTLINE",
  ".PLACEMENT",
  "PKG LM317 U1",
  "1 1 0 0 TOP PLACED",
  "PKG NE555 U2",
  "2 2 0 0 TOP PLACED",
  ".END_PLACEMENT",
  "",
].join("\n");
const LIBRARY = [".ELECTRICAL", "PKG LM317 MM 2", "0 0 0 0", "0 1 1 0", ".END_ELECTRICAL", ""].join("\n");
const PANEL = [".HEADER", "PANEL_FILE 3.0 Gen d 1", "p MM", ".END_HEADER", ""].join("\n");

const file = (text: string, name: string) => new File([text], name, { type: "text/plain" });

const libraryPart = (partNumber: string, power: number | null) => partRecord(partNumber, { power });

/** Records every setter call and log line in order; the model and counts by value. */
function harness(pair: IdfFilePair | Error | null, library: PartRecord[] | Error = []) {
  const events: string[] = [];
  const logs: string[] = [];
  const notes: string[] = [];
  let project: PcbProject | null = null;
  const record = (name: string) => (value: unknown) =>
    events.push(`${name} ${value instanceof File ? value.name : JSON.stringify(value)}`);
  const deps: IdfImportDeps = {
    setEmnFile: record("emnFile"),
    setEmpFile: record("empFile"),
    setIsProcessing: record("isProcessing"),
    setProgress: record("progress"),
    setPcbProject: (p) => {
      project = p;
      events.push("pcbProject");
    },
    setLibraryCount: record("libraryCount"),
    setImportedFileName: record("importedFileName"),
    setLoadedOdbFile: record("loadedOdbFile"),
    setOdbExplicitThicknessMm: record("odbExplicitThicknessMm"),
    setLastOdbDiagnostics: record("lastOdbDiagnostics"),
    setLastOdbDiagnosticsMetadata: record("lastOdbDiagnosticsMetadata"),
    setOdbStackup: record("odbStackup"),
    addLog: (message, level = "info") => logs.push(`[${level}] ${message}`),
    confirmDiscardUnsavedChanges: () => true,
    resetProjectLifecycleState: async () => {
      events.push("resetProjectLifecycleState");
    },
  };
  const asked: string[] = [];
  const host: IdfImportHost = {
    pickEmnFile: async () =>
      pair === null ? null : pair instanceof Error ? "/b/picked.emn" : `/b/${pair.emnFile.name}`,
    readBoard: async (path) => {
      asked.push(`read ${path}`);
      if (pair instanceof Error) throw pair;
      return pair!.emnFile;
    },
    findLibrary: async (path) => {
      asked.push(`library of ${path}`);
      const { emnFile: _board, ...lookup } = pair as IdfFilePair;
      return lookup;
    },
    getParts: async () => {
      if (library instanceof Error) throw library;
      return library;
    },
    notify: (kind, title, description) => notes.push(`${kind}: ${title} / ${description}`),
  };
  const run = () => createIdfImportHandler(deps, host)();
  return { deps, host, run, events, logs, notes, asked, project: () => project };
}

const pair = (emn: File, emp: File | null, empPath = "/b/board.emp"): IdfFilePair => ({
  emnFile: emn,
  empFile: emp,
  empPath,
  empFound: emp !== null,
});

const { idfDiagnosticsDialogData, storedReportDialogData } = await import("@/features/diagnostics/data");
const { buildIdfPayloadFromFiles } = await import("@/features/diagnostics/idfReport");

describe("handleImportIdfClick", () => {
  it("imports a pair: stores, clears the ODB++ state, matches and logs in order", async () => {
    const h = harness(pair(file(BOARD, "board.emn"), file(LIBRARY, "board.emp")), [
      libraryPart("LM317", 1.25),
      libraryPart("OTHER", null),
    ]);
    await h.run();
    expect(h.notes).toEqual([]);
    // The old board is let go only once the new one has been read.
    expect(h.events).toEqual([
      "isProcessing true",
      "progress 0",
      "progress 10",
      "progress 30",
      "resetProjectLifecycleState",
      "emnFile board.emn",
      "empFile board.emp",
      "loadedOdbFile null",
      "odbExplicitThicknessMm null",
      "lastOdbDiagnostics null",
      "lastOdbDiagnosticsMetadata null",
      "odbStackup null",
      "libraryCount 2",
      "progress 50",
      "pcbProject",
      "progress 60",
      "progress 100",
      'importedFileName "board.emn"',
      "isProcessing false",
    ]);
    expect(h.logs).toEqual([
      "[info] Starting process...",
      "[info] Parsing IDF files...",
      "[info] Matching components against thermal library...",
      "[success] Library match: 1/2 matched; active by PN: 1",
      "[success] IDF Parsed: Found 2 components",
      "[success] Part geometry loaded from EMP for 1 parts",
      "[success] Processing complete! You can now review components and export FloTHERM/FloEFD data.",
    ]);
    const project = h.project()!;
    expect(project.instances.U1).toMatchObject({ active: true, powerDissipationW: 1.25 });
    expect(project.instances.U2.active).toBe(false);
    expect(project.parts["LM317::PKG"]).toMatchObject({ heightMm: 2, defaultPowerW: 1.25 });
    // The project keeps the report that Tool > Diagnostics shows of these files (but for its time).
    const kept = storedReportDialogData(project.metadata.importDiagnostics)!;
    const shown = idfDiagnosticsDialogData(
      await buildIdfPayloadFromFiles(file(BOARD, "board.emn"), file(LIBRARY, "board.emp")),
      "board.emn",
    );
    const timeless = ({ payload, metadata, ...rest }: typeof shown) => ({
      ...rest,
      payload: { ...(payload as object), generatedAt: undefined },
      metadata: metadata.filter((row) => row.label !== "Generated At"),
    });
    expect(timeless(kept)).toEqual(timeless(shown));
  });

  it("warns about a missing library file and imports without geometry", async () => {
    const h = harness(pair(file(BOARD, "BOARD.EMN"), null, "/b/BOARD.emp"));
    await h.run();
    expect(h.notes).toEqual(["warning: EMP file not found / BOARD.emp — 3D geometry will be missing."]);
    expect(h.logs).toContain("[info] No EMP file found. 3D geometry will be missing.");
    expect(h.logs).toContain("[success] Library match: 0/2 matched; active by PN: 0");
    expect(h.events).toContain('importedFileName "BOARD.EMN"');
  });

  it("goes on unmatched when the library cannot be read", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const h = harness(pair(file(BOARD, "board.emn"), null), new Error("database is locked"));
    await h.run();
    expect(error).toHaveBeenCalled();
    error.mockRestore();
    expect(h.logs).toContain("[error] Error connecting to database — thermal matching skipped");
    expect(h.events).not.toContain("libraryCount 2");
    expect(Object.values(h.project()!.instances).every((i) => i.active)).toBe(true);
    expect(h.logs.at(-1)).toMatch(/^\[success\] Processing complete!/);
  });

  it.each([
    {
      name: "two reader errors",
      // U2's location does not read, and the placement section is never closed.
      board: BOARD.replace("2 2 0 0 TOP PLACED", "x y 0 0 TOP PLACED").replace(".END_PLACEMENT\n", ""),
      library: LIBRARY,
      warned: ["warning: Imported with 2 errors / board.emn: see Tool > Diagnostics"],
    },
    {
      name: "one library error",
      board: BOARD,
      library: LIBRARY + ".ELECTRICAL\n.END_ELECTRICAL\n",
      warned: ["warning: Imported with 1 error / board.emn: see Tool > Diagnostics"],
    },
    { name: "warnings alone", board: BOARD.replace("TOP PLACED", "SIDEWAYS PLACED"), library: LIBRARY, warned: [] },
  ])("$name: the board is stored and the end says so", async ({ board, library, warned }) => {
    const h = harness(pair(file(board, "board.emn"), file(library, "board.emp")));
    await h.run();
    expect(h.notes).toEqual(warned);
    expect(h.events).toContain('importedFileName "board.emn"');
    const last = h.logs.at(-1);
    if (warned.length === 0) expect(last).toMatch(/^\[success\] Processing complete!/);
    else expect(last).toBe(`[warning] ${warned[0].slice("warning: ".length).replace(" / ", ": ")}`);
    // The end is told once: a board read with errors is not also "complete".
    expect(h.logs.filter((l) => l.includes("Processing complete!"))).toHaveLength(warned.length === 0 ? 1 : 0);
  });

  const failing = (name: string, reason: string) => {
    const f = file("", name);
    f.text = () => Promise.reject(new Error(reason));
    f.arrayBuffer = () => Promise.reject(new Error(reason));
    return f;
  };

  it.each([
    { name: "a cancelled dialog", input: null, notes: [], logs: [] },
    {
      name: "a board file that cannot be read",
      input: new Error("stream did not contain valid UTF-8"),
      notes: ["error: Import failed / picked.emn: not UTF-8 text"],
      logs: ["[error] Import failed: picked.emn: not UTF-8 text"],
    },
    {
      name: "a board file gone before it was read",
      input: new Error("/b/picked.emn: No such file or directory (os error 2)"),
      notes: ["error: Import failed / /b/picked.emn: No such file"],
      logs: ["[error] Import failed: /b/picked.emn: No such file"],
    },
    {
      name: "a board file gone after the dialog",
      input: pair(failing("board.emn", "Failed to read file: /b/board.emn"), null),
      // The reader's text names the file already.
      notes: ["error: Import failed / Failed to read file: /b/board.emn"],
      logs: ["[error] Import failed: Failed to read file: /b/board.emn"],
    },
    {
      name: "a file that is no .emn",
      input: pair(file(BOARD, "board.txt"), null),
      notes: ["error: Invalid file / Please select an .emn board file."],
      logs: [],
    },
    ...[
      { name: "an empty file", text: "", fileName: "empty.emn" },
      { name: "a README", text: "# Board\n\nExported with .HEADER and BOARD_FILE records.\n", fileName: "readme.emn" },
      { name: "a header without BOARD_FILE", text: ".HEADER\nb MM\n.END_HEADER\n", fileName: "b.emn" },
      { name: "a board without its header", text: BOARD.slice(BOARD.indexOf(".BOARD_OUTLINE")), fileName: "cut.emn" },
    ].map(({ name, text, fileName }) => ({
      name,
      input: pair(file(text, fileName), file(LIBRARY, "board.emp")),
      notes: [`error: Import failed / ${fileName}: not an IDF board file (no BOARD_FILE header)`],
      logs: [`[error] Import failed: ${fileName}: not an IDF board file (no BOARD_FILE header)`],
    })),
    {
      name: "a panel file",
      input: pair(file(PANEL, "panel.emn"), file(LIBRARY, "other.emp")),
      notes: [
        "error: Import failed / panel.emn: This is an IDF panel file, not a board file. Choose the board's .emn file.",
      ],
      logs: [
        "[error] Import failed: panel.emn: This is an IDF panel file, not a board file. Choose the board's .emn file.",
      ],
    },
  ])("$name changes nothing", async ({ input, notes, logs }) => {
    const h = harness(input);
    await h.run();
    expect(h.notes).toEqual(notes);
    expect(h.events).toEqual([]);
    expect(h.logs).toEqual(logs);
    // Refused before any library is looked for (which may open the library dialog).
    expect(h.asked.filter((a) => a.startsWith("library"))).toEqual([]);
  });

  it("a library file that cannot be read fails the import before the board is touched", async () => {
    const h = harness(pair(file(BOARD, "board.emn"), failing("board.emp", "Permission denied")));
    await h.run();
    expect(h.notes).toEqual(["error: Import failed / board.emn: Permission denied"]);
    expect(h.logs).toContain("[error] Import failed: board.emn: Permission denied");
    expect(h.project()).toBeNull();
    // Only the busy flag and the progress moved: no board file, stack-up, diagnostics or project reset.
    expect(h.events.filter((e) => !e.startsWith("progress") && !e.startsWith("isProcessing"))).toEqual([]);
    expect(h.events.at(-1)).toBe("isProcessing false");
  });

  it("asks before replacing the board and stops on no", async () => {
    const h = harness(pair(file(BOARD, "board.emn"), null));
    const asked: string[] = [];
    h.deps.confirmDiscardUnsavedChanges = (reason) => {
      asked.push(reason);
      return false;
    };
    await h.run();
    expect(asked).toEqual(["import IDF"]);
    expect(h.events).toEqual([]);
  });

  it("logs a processing failure and keeps what was stored before it", async () => {
    const h = harness(pair(file(BOARD, "board.emn"), null));
    h.deps.setProgress = (value) => {
      h.events.push(`progress ${value}`);
      if (value === 50) throw new Error("store refused");
    };
    await h.run();
    expect(h.logs.at(-1)).toBe("[error] Processing Error: store refused");
    expect(h.project()).toBeNull();
    expect(h.events.slice(4, 7)).toEqual(["resetProjectLifecycleState", "emnFile board.emn", "empFile null"]);
    expect(h.events.at(-1)).toBe("isProcessing false");
  });
});
