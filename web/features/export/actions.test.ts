// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PcbProject } from "@/features/board/model";
import { rect, smallBoard } from "./testSupport";
import { captureDownloads } from "./testDownloads";

const host = vi.hoisted(() => ({
  downloads: vi.fn<() => Promise<string>>(),
  openFolder: vi.fn<(path: string) => Promise<null>>(),
}));
const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));

vi.mock("@/frame/commands", () => ({ getDownloadsDirectory: host.downloads, openFolder: host.openFolder }));
vi.mock("sonner", () => ({ toast: toasts }));

const { createProjectExportActions, exportActiveComponentsExcel, NO_COMPONENTS_REASON, NO_OUTLINE_REASON } =
  await import("./actions");

interface Saved {
  name: string;
  blob: Blob;
}
let saved: Saved[];
let logs: [string, string | undefined][];

beforeEach(() => {
  saved = captureDownloads();
  logs = [];
  host.downloads.mockResolvedValue("/home/u/Downloads");
  host.openFolder.mockResolvedValue(null);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  toasts.success.mockReset();
  toasts.error.mockReset();
});

function actionsFor(project: PcbProject | null, importedFileName: string | null = "board.emn") {
  const busy: boolean[] = [];
  const progress: number[] = [];
  const actions = createProjectExportActions({
    project,
    importedFileName,
    includeHoles: true,
    setIsProcessing: (v) => busy.push(v),
    setProgress: (v) => progress.push(v),
    addLog: (message, level) => logs.push([message, level]),
  });
  return { actions, busy, progress };
}

const board = () =>
  smallBoard({
    components: [
      { refDes: "U1", x: 10, y: 10, power: 1, part: { geometry: [rect(0, 0, 4, 2)], heightMm: 2 } },
      { refDes: "U2", x: 20, y: 10, side: "BOTTOM", part: { geometry: [rect(0, 0, 4, 2)], heightMm: 2 } },
    ],
  });

describe("export actions", () => {
  it.each([
    [
      "handleExportIdf",
      "board_cleaned_idf.zip",
      "FloTHERM IDF package exported and downloaded (2 components).",
      "FloTHERM export complete",
    ],
    [
      "handleExportCleanedEcxml",
      "board_cleaned.ecxml",
      "Cleaned ECXML exported and downloaded: board_cleaned.ecxml",
      "Cleaned ECXML export complete",
    ],
    [
      "handleExportEcxml",
      "board_thermal_via_both.ecxml",
      "ECXML exported and downloaded: board_thermal_via_both.ecxml",
      "ECXML export complete",
    ],
    [
      "handleExportThermalPadEcxml",
      "board_thermal_pad_both.ecxml",
      "Thermal pad ECXML exported and downloaded: board_thermal_pad_both.ecxml",
      "Thermal pad ECXML export complete",
    ],
  ] as const)("%s downloads %s and says where", async (action, file, log, title) => {
    const { actions } = actionsFor(board());
    await actions[action]();
    expect(saved.map((s) => s.name)).toEqual([file]);
    expect(logs.at(-1)).toEqual([log, "success"]);
    expect(toasts.success).toHaveBeenCalledTimes(1);
    const [gotTitle, options] = toasts.success.mock.calls[0];
    expect(gotTitle).toBe(title);
    expect(options.description).toBe(`${file} download started. Path: /home/u/Downloads`);
    expect(options.action.label).toBe("Open folder");
    options.action.onClick();
    expect(host.openFolder).toHaveBeenCalledWith("/home/u/Downloads");
  });

  it("drives the busy flag and progress for the IDF package only", async () => {
    const { actions, busy, progress } = actionsFor(board());
    await actions.handleExportIdf();
    expect(busy).toEqual([true, false]);
    expect(progress).toEqual([10, 80, 100]);
    expect(logs[0]).toEqual(["Exporting FloTHERM IDF package: board.emn", "info"]);
    const other = actionsFor(board());
    await other.actions.handleExportCleanedEcxml();
    expect(other.busy).toEqual([]);
  });

  it("names no path when the host names no folder", async () => {
    host.downloads.mockResolvedValue("");
    await actionsFor(board()).actions.handleExportCleanedEcxml();
    const [, options] = toasts.success.mock.calls[0];
    expect(options.description).toBe("board_cleaned.ecxml download started.");
    expect(options.action).toBeUndefined();
  });

  it("reports a failing folder lookup as the action's failure", async () => {
    host.downloads.mockRejectedValue(new Error("Unable to resolve Downloads directory"));
    await actionsFor(board()).actions.handleExportCleanedEcxml();
    expect(saved).toHaveLength(1);
    expect(logs.at(-1)).toEqual(["Cleaned ECXML export error: Error: Unable to resolve Downloads directory", "error"]);
    expect(toasts.error).toHaveBeenCalledWith("Cleaned ECXML export failed", {
      description: "Error: Unable to resolve Downloads directory",
    });
  });

  it.each([
    ["an outline", (p: PcbProject) => void (p.board.outlineLoops = [[]]), NO_OUTLINE_REASON],
    ["components", (p: PcbProject) => void (p.instances = {}), NO_COMPONENTS_REASON],
  ])("without %s the IDF and cleaned exports refuse and say why", async (_what, change, reason) => {
    const project = board();
    change(project);
    const { actions } = actionsFor(project);
    await actions.handleExportIdf();
    await actions.handleExportCleanedEcxml();
    expect(logs).toEqual([
      ["No project data available for FloTHERM export.", "error"],
      ["No project data available for cleaned ECXML export.", "error"],
    ]);
    expect(toasts.error.mock.calls).toEqual([
      ["FloTHERM export failed", { description: reason }],
      ["Cleaned ECXML export failed", { description: reason }],
    ]);
    expect(saved).toEqual([]);
  });

  it("without an outline the via and pad exports proceed", async () => {
    const project = board();
    project.board.outlineLoops = [];
    const { actions } = actionsFor(project);
    await actions.handleExportEcxml();
    await actions.handleExportThermalPadEcxml();
    expect(saved.map((s) => s.name)).toEqual(["board_thermal_via_both.ecxml", "board_thermal_pad_both.ecxml"]);
    expect(toasts.error).not.toHaveBeenCalled();
  });

  it.each([
    ["handleExportIdf", "No project data available for FloTHERM export."],
    ["handleExportCleanedEcxml", "No project data available for cleaned ECXML export."],
    ["handleExportEcxml", "No project data available for ECXML export."],
    ["handleExportThermalPadEcxml", "No project data available for thermal pad ECXML export."],
  ] as const)("%s without a board only logs", async (action, line) => {
    await actionsFor(null).actions[action]();
    expect(logs).toEqual([[line, "error"]]);
    expect(saved).toEqual([]);
  });

  it.each([
    [
      "a board 0 mm thick",
      "handleExportCleanedEcxml",
      {},
      "Cleaned ECXML export failed",
      "Error: Unable to generate cleaned ECXML from current project data.",
    ],
    [
      "top only without top outlines",
      "handleExportEcxml",
      { sideFilter: "bottom" },
      "ECXML export failed",
      "Error: Unable to generate ECXML from current project data: the PCB thickness is not a positive number of millimetres.",
    ],
    [
      "no board thickness for top pads",
      "handleExportThermalPadEcxml",
      {},
      "Thermal pad ECXML export failed",
      "Error: Top-side thermal pad export requires a valid PCB thickness.",
    ],
  ] as const)("reports %s", async (_name, action, options, title, text) => {
    const project = smallBoard({
      thicknessMm: 0,
      components: [{ refDes: "U2", side: "BOTTOM", part: { geometry: [rect(0, 0, 1, 1)] } }],
    });
    const run = actionsFor(project).actions[action] as (o: object) => Promise<void>;
    await run(options);
    expect(saved).toEqual([]);
    expect(toasts.error).toHaveBeenCalledWith(title, { description: text });
    expect(logs.at(-1)![1]).toBe("error");
  });

  describe("refuses an export that would hold no component", () => {
    const inactive = () =>
      smallBoard({
        components: [
          { refDes: "U1", active: false, power: 1, part: { geometry: [rect(0, 0, 4, 2)], heightMm: 2 } },
          { refDes: "U2", active: false, part: { geometry: [rect(0, 0, 4, 2)] } },
          { refDes: "U3", active: false },
        ],
      });
    const noneActive =
      "No component is active: 3 of 3 components are inactive. Activate components in the table, or add their part numbers to the library.";
    it.each([
      ["handleExportIdf", {}, inactive, noneActive],
      ["handleExportCleanedEcxml", {}, inactive, noneActive],
      ["handleExportEcxml", {}, inactive, noneActive],
      ["handleExportThermalPadEcxml", {}, inactive, noneActive],
      ["handleExportThermalPadEcxml", { sideFilter: "bottom" }, inactive, noneActive],
      ["handleExportEcxml", {}, () => smallBoard({ components: [] }), "The board has no components"],
      [
        "handleExportEcxml",
        { sideFilter: "top" },
        () => smallBoard({ components: [{ refDes: "B", side: "BOTTOM", part: { geometry: [rect(0, 0, 1, 1)] } }] }),
        "No active component is on the top side: all 1 active components are on the bottom side.",
      ],
      ["handleExportThermalPadEcxml", { sideFilter: "bottom", pcbThicknessMm: 1.6 }, board, null],
      [
        "handleExportThermalPadEcxml",
        { sideFilter: "bottom" },
        () => smallBoard({ components: [{ refDes: "T" }, { refDes: "U" }] }),
        "No active component is on the bottom side: all 2 active components are on the top side.",
      ],
    ] as const)("%s %j", async (action, options, project, description) => {
      const { actions, busy } = actionsFor(project());
      await (actions[action] as (o: object) => Promise<void>)(options);
      if (description === null) {
        expect(saved).toHaveLength(1);
        expect(toasts.error).not.toHaveBeenCalled();
        return;
      }
      expect(saved).toEqual([]);
      expect(busy).toEqual([]);
      expect(toasts.success).not.toHaveBeenCalled();
      expect(toasts.error).toHaveBeenCalledWith("Nothing to export", { description });
      expect(logs).toEqual([[`Nothing to export: ${description}`, "error"]]);
    });
  });

  it("uses the defaults without options: the board's thickness, both sides, the material", async () => {
    const { actions } = actionsFor(board(), null);
    await actions.handleExportEcxml();
    await actions.handleExportThermalPadEcxml({ sideFilter: "bottom", pcbThicknessMm: Number.NaN });
    expect(saved.map((s) => s.name)).toEqual(["project_thermal_via_both.ecxml", "project_thermal_pad_bottom.ecxml"]);
    const via = await saved[0].blob.text();
    expect(via).toContain("<materials>");
    expect(via).toContain("<z>0.001600000000</z>");
    expect(saved[0].blob.type).toBe("application/xml;charset=utf-8");
  });
});

describe("exportActiveComponentsExcel", () => {
  const run = (project: PcbProject | null, sourceFileName: string | null = " board.emn ") =>
    exportActiveComponentsExcel({ project, sourceFileName, addLog: (m, l) => logs.push([m, l]) });

  it("downloads the workbook and says where", async () => {
    await run(board());
    expect(saved.map((s) => s.name)).toEqual(["board_floefd.xlsx"]);
    expect(logs).toEqual([
      ["Exporting FloEFD EDA Bridge Excel...", "info"],
      ["FloEFD Excel export complete. Exported 2 active components.", "success"],
    ]);
    expect(toasts.success.mock.calls[0][0]).toBe("FloEFD Excel export complete");
    expect(toasts.success.mock.calls[0][1].description).toBe(
      "board_floefd.xlsx download started. Path: /home/u/Downloads",
    );
  });

  it("without a board only logs the error line", async () => {
    await run(null);
    expect(logs).toEqual([
      ["Exporting FloEFD EDA Bridge Excel...", "info"],
      ["No project data available for Excel export.", "error"],
    ]);
    expect(saved).toEqual([]);
    expect(toasts.success).not.toHaveBeenCalled();
    expect(toasts.error).not.toHaveBeenCalled();
  });

  it("without an active component is refused with the reason", async () => {
    await run(
      smallBoard({
        components: [
          { refDes: "U1", active: false },
          { refDes: "U2", active: false },
        ],
      }),
    );
    expect(logs).toEqual([
      ["Exporting FloEFD EDA Bridge Excel...", "info"],
      ["No active components available for Excel export.", "error"],
    ]);
    expect(saved).toEqual([]);
    expect(toasts.success).not.toHaveBeenCalled();
    expect(toasts.error).toHaveBeenCalledWith("Nothing to export", {
      description:
        "No component is active: 2 of 2 components are inactive. Activate components in the table, or add their part numbers to the library.",
    });
  });

  it("reports a failure", async () => {
    host.downloads.mockRejectedValue(new Error("no folder"));
    await run(board(), null);
    expect(saved.map((s) => s.name)).toEqual(["active_components_floefd.xlsx"]);
    expect(logs.at(-1)).toEqual(["Excel export error: Error: no folder", "error"]);
    expect(toasts.error).toHaveBeenCalledWith("Excel export failed", { description: "Error: no folder" });
  });
});
