import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PcbProject } from "@/features/board/model";
import { buildCvprojSnapshotInput } from "./format";
import type { Notification } from "./notify";
import {
  exportStepSolidFromMenu,
  filterInstancesForStepExport,
  folderOfPath,
  handleExportStepSolid,
  nextStepProgress,
  stepExportCounts,
  stepFileStem,
  type StepCanvasState,
  type StepCommands,
} from "./stepExport";
import { boardProject, instance } from "./testProject";

const board = () =>
  boardProject([
    instance("T1"),
    instance("T2", { active: false }),
    instance("T3", { visible: false }),
    instance("B1", { side: "BOTTOM" }),
    instance("B2", { side: "bottom" as "BOTTOM", active: false }),
    instance("t4", { side: "top" as "TOP" }),
  ]);

const canvas = (over: Partial<StepCanvasState> = {}): StepCanvasState => ({
  viewMode: "2d",
  sideFilter: "all",
  showActiveOnly: false,
  ...over,
});

describe("canvas filter and counts", () => {
  it.each<[string, Partial<StepCanvasState>, string[]]>([
    ["2D, all sides", {}, ["T1", "T2", "B1", "B2", "t4"]],
    ["2D top, active only", { sideFilter: "top", showActiveOnly: true }, ["T1", "t4"]],
    ["2D bottom", { sideFilter: "bottom" }, ["B1", "B2"]],
    ["3D, active only", { viewMode: "3d", showActiveOnly: true, sideFilter: "top" }, ["T1", "T3", "B1", "t4"]],
    ["3D", { viewMode: "3d", sideFilter: "bottom" }, ["T1", "T2", "T3", "B1", "B2", "t4"]],
  ])("%s", (_name, over, kept) => {
    const project = board();
    const filtered = filterInstancesForStepExport("canvas", project, canvas(over));
    expect(Object.keys(filtered.instances)).toEqual(kept);
    expect(stepExportCounts(project, canvas(over))).toEqual({ all: 6, canvas: kept.length });
    expect(filtered.parts).toBe(project.parts);
    expect(filterInstancesForStepExport("all", project, canvas(over))).toBe(project);
  });

  it("counts nothing without a board", () => {
    expect(stepExportCounts(null, canvas())).toEqual({ all: 0, canvas: 0 });
  });
});

describe("names and folders", () => {
  it.each([
    ["board.emn", null, "board"],
    ["pcb.tar.gz", null, "pcb.tar"],
    ["noext", null, "noext"],
    [null, "from-model.emn", "from-model"],
    [null, undefined, "project"],
  ])("imported %j, stored %j: stem %j", (imported, stored, stem) => {
    const project = boardProject([], { sourceFileName: stored ?? undefined });
    if (stored === undefined) delete project.metadata.sourceFileName;
    expect(stepFileStem(imported, project)).toBe(stem);
  });

  it.each([
    ["/home/u/out/board.step", "/home/u/out"],
    ["/board.step", null],
    ["board.step", null],
    ["C:\\out\\board.step", "C:\\out"],
    ["/home/u/out//", "/home/u"],
  ])("%j opens %j", (path, folder) => expect(folderOfPath(path)).toBe(folder));

  it("the ticker climbs towards 92 and stops there", () => {
    const seen = [5];
    for (let i = 0; i < 60; i++) seen.push(nextStepProgress(seen.at(-1)!));
    expect(seen.slice(0, 4)).toEqual([5, 20, 32, 42]);
    expect(seen.at(-1)).toBe(92);
    for (let i = 1; i < seen.length; i++) expect(seen[i]).toBeGreaterThanOrEqual(seen[i - 1]);
  });
});

function fakeStep(path: string | null, failure?: string) {
  const sent: { project: PcbProject; path: string }[] = [];
  const folders: string[] = [];
  const proposed: string[] = [];
  const cmds: StepCommands = {
    pickStepSavePath: async (name) => {
      proposed.push(name);
      return path;
    },
    exportStepSolidFromProject: async (project, outputPath) => {
      sent.push({ project: project as PcbProject, path: outputPath });
      if (failure !== undefined) throw failure;
      await new Promise((r) => setTimeout(r, 1000));
      return null;
    },
    openFolder: async (folder) => {
      folders.push(folder);
      return null;
    },
  };
  return { cmds, sent, folders, proposed };
}

describe("board page export", () => {
  let notes: Notification[];
  let logs: string[];
  let progress: number[];
  let processing: boolean[];
  beforeEach(() => {
    vi.useFakeTimers();
    notes = [];
    logs = [];
    progress = [];
    processing = [];
    vi.spyOn(console, "error").mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
  const context = (
    fake: ReturnType<typeof fakeStep>,
    project: PcbProject | null,
    over: Partial<StepCanvasState> = {},
  ) => ({
    buildCvprojSnapshotInput: () =>
      buildCvprojSnapshotInput({
        pcbProject: project,
        thickness: "2.4",
        odbStackup: null,
        importedFileName: "board.emn",
      }),
    importedFileName: "board.emn",
    canvas: canvas(over),
    setIsProcessing: (v: boolean) => processing.push(v),
    setProgress: (v: number) => progress.push(v),
    addLog: (m: string, level = "info") => logs.push(`${level}: ${m}`),
    notify: (n: Notification) => notes.push(n),
    commands: fake.cmds,
  });

  it("exports the shown components with the field's thickness, ticking, then offers the folder", async () => {
    const fake = fakeStep("/out/board.step");
    const done = handleExportStepSolid("canvas", context(fake, board(), { sideFilter: "top", showActiveOnly: true }));
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    expect(fake.proposed).toEqual(["board.step"]);
    expect(Object.keys(fake.sent[0].project.instances)).toEqual(["T1", "t4"]);
    expect(fake.sent[0].project.board.thicknessMm).toBe(2.4);
    expect(progress.slice(0, 5)).toEqual([5, 20, 32, 42, 51]);
    expect(progress.at(-1)).toBe(100);
    expect(logs).toEqual([
      "info: [STEP] Generating STEP solid model (2 components, mode=canvas)...",
      "success: [STEP] STEP solid exported: /out/board.step",
    ]);
    expect(notes[0]).toMatchObject({ kind: "success", title: "STEP export complete", description: "/out/board.step" });
    notes[0].action!.onClick();
    expect(notes[0].action!.label).toBe("Open folder");
    expect(fake.folders).toEqual(["/out"]);
    expect(processing).toEqual([true]);
    await vi.advanceTimersByTimeAsync(180);
    expect(processing).toEqual([true, false]);
    expect(progress.at(-1)).toBe(0);
    const ticks = progress.length;
    await vi.advanceTimersByTimeAsync(2000);
    expect(progress.length).toBe(ticks);
  });

  it.each([
    ["no board", null, {}, "No active project data available."],
    [
      "every instance hidden in 2D",
      boardProject([instance("A", { visible: false })]),
      {},
      "No components matched the selected export mode.",
    ],
  ])("%s: an error and no dialog", async (_name, project, over, description) => {
    const fake = fakeStep("/out/x.step");
    await handleExportStepSolid("canvas", context(fake, project, over));
    expect(notes).toEqual([{ kind: "error", title: "Export STEP failed", description }]);
    expect(fake.proposed).toEqual([]);
  });

  it("the hidden board in 3D exports everything; a path without a folder offers no action", async () => {
    const fake = fakeStep("board.step");
    const done = handleExportStepSolid(
      "canvas",
      context(fake, boardProject([instance("A", { visible: false })]), { viewMode: "3d" }),
    );
    await vi.advanceTimersByTimeAsync(1200);
    await done;
    expect(Object.keys(fake.sent[0].project.instances)).toEqual(["A"]);
    expect(notes[0].action).toBeUndefined();
  });

  it("a host failure is logged and shown; a cancelled dialog does nothing", async () => {
    const failing = fakeStep("/out/b.step", "STEP export failed: disk full");
    await handleExportStepSolid("all", context(failing, board()));
    expect(logs.at(-1)).toBe("error: [STEP] Export failed: STEP export failed: disk full");
    expect(notes).toEqual([
      { kind: "error", title: "STEP export failed", description: "STEP export failed: disk full" },
    ]);
    await vi.advanceTimersByTimeAsync(180);
    expect(processing).toEqual([true, false]);
    notes = [];
    const cancelled = fakeStep(null);
    await handleExportStepSolid("all", context(cancelled, board()));
    expect(notes).toEqual([]);
    expect(cancelled.sent).toEqual([]);
  });
});

describe("menu bar export", () => {
  it("sends the model itself, every instance and its own thickness", async () => {
    vi.useFakeTimers();
    const fake = fakeStep("/out/m.step");
    const logs: string[] = [];
    const notes: Notification[] = [];
    const processing: boolean[] = [];
    const model = board();
    const done = exportStepSolidFromMenu({
      pcbProject: model,
      importedFileName: null,
      setIsProcessing: (v) => processing.push(v),
      setProgress: () => undefined,
      addLog: (m, level = "info") => logs.push(`${level}: ${m}`),
      notify: (n) => notes.push(n),
      commands: fake.cmds,
    });
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    vi.useRealTimers();
    expect(fake.proposed).toEqual(["board.step"]);
    expect(fake.sent[0].project).toBe(model);
    expect(logs[0]).toBe("info: [STEP] Generating STEP solid model (6 components)...");
    expect(notes).toEqual([{ kind: "success", title: "STEP export complete", description: "/out/m.step" }]);
    expect(processing).toEqual([true, false]);
  });

  it("without a board only logs", async () => {
    const logs: string[] = [];
    const fake = fakeStep("/out/m.step");
    await exportStepSolidFromMenu({
      pcbProject: null,
      importedFileName: null,
      setIsProcessing: () => undefined,
      setProgress: () => undefined,
      addLog: (m, level = "info") => logs.push(`${level}: ${m}`),
      notify: () => expect.unreachable(),
      commands: fake.cmds,
    });
    expect(logs).toEqual(["error: No project data available for STEP export."]);
    expect(fake.proposed).toEqual([]);
  });
});
