// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { createEmptyProject, defaultPartThermal, type PcbProject } from "@/features/board/model";
import { applyInstancePatch } from "@/features/board/operations";
import { initialWorkspaceValues, useWorkspaceStore } from "@/features/board/store";
import type { PartRecord } from "@/frame/records";
import { partRecord } from "@/frame/testRecords";

const host = vi.hoisted(() => ({
  library: [] as PartRecord[] | Error,
  reads: 0,
  logs: [] as string[],
}));
vi.mock("@/frame/commands", () => ({
  isDesktopHost: () => false,
  getParts: async () => {
    host.reads++;
    if (host.library instanceof Error) throw host.library;
    return host.library;
  },
  addLog: (message: string, level = "info") => void host.logs.push(`[${level}] ${message}`),
  pickEmnFile: async () => null,
  readTextFile: async () => "",
  pathExists: async () => false,
  // No database folder and a cancelled dialog: the autosave writes nothing.
  getDbSettings: async () => ({
    activeProjectPath: null,
    databasePath: "",
    defaultDatabasePath: "",
    recentProjects: [],
    workspaceProjects: [],
  }),
  pickCvprojSavePath: async () => null,
  setActiveProjectPath: async () => null,
  getMaterials: async () => [],
  upsertPart: async () => Promise.reject("not in these tests"),
  batchGetParts: async () => [],
  saveThermalModel: async () => Promise.reject("not in these tests"),
  pickPngSavePath: async () => null,
  writeBinaryFile: async () => null,
}));
const toasts = vi.hoisted(() => [] as string[]);
const toastTexts = vi.hoisted(() => [] as (string | undefined)[]);
vi.mock("sonner", async (original) => ({
  ...(await original<typeof import("sonner")>()),
  toast: {
    success: (title: string, options?: { description?: string }) => {
      toasts.push(`success: ${title}`);
      toastTexts.push(options?.description);
    },
    error: (title: string) => void toasts.push(`error: ${title}`),
    warning: (title: string) => void toasts.push(`warning: ${title}`),
  },
}));

const { default: BoardPage } = await import("./BoardPage");

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  Element.prototype.scrollIntoView ??= () => undefined;
});
beforeEach(() => {
  useWorkspaceStore.setState(initialWorkspaceValues());
  host.library = [];
  host.reads = 0;
  host.logs.length = 0;
  toasts.length = 0;
  toastTexts.length = 0;
});
afterEach(cleanup);

const libraryPart = (partNumber: string, power: number | null) => partRecord(partNumber, { power });

function model(partNumbers: string[]): PcbProject {
  const project = createEmptyProject();
  partNumbers.forEach((pn, k) => {
    project.parts[`${pn}::P`] = {
      partNumber: pn,
      packageType: "P",
      materialName: "Typical Plastic Package",
      thermal: defaultPartThermal(),
    };
    project.instances[`U${k}`] = {
      refDes: `U${k}`,
      partId: `${pn}::P`,
      x: 0,
      y: 0,
      rotation: 0,
      side: "TOP",
      active: true,
      visible: true,
    };
  });
  project.board.stats = { width: 10, height: 10, thickness: 1.6 };
  return project;
}

const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));

async function show() {
  const view = render(
    <MemoryRouter>
      <BoardPage />
    </MemoryRouter>,
  );
  await settle();
  return view;
}

function menuItems(name: string): Record<string, boolean> {
  fireEvent.keyDown(screen.getByRole("menuitem", { name }), { key: "Enter" });
  const menu = screen.getByRole("menu");
  const out: Record<string, boolean> = {};
  for (const item of within(menu).getAllByRole("menuitem"))
    out[item.textContent ?? ""] = !item.hasAttribute("data-disabled");
  fireEvent.keyDown(menu, { key: "Escape" });
  return out;
}

describe("BoardPage", () => {
  it("offers Import IDF always and Refresh From Library only while a model is held", async () => {
    await show();
    expect(menuItems("File")).toMatchObject({
      "Import IDF...": true,
      "Save Project...": false,
      "Import ODB++...": true,
    });
    expect(menuItems("Library")["Refresh From Library"]).toBe(false);
    await act(async () => useWorkspaceStore.getState().setPcbProject(model(["A"])));
    expect(menuItems("Library")["Refresh From Library"]).toBe(true);
  });

  it("syncs once per file name and instance count, and again when shown anew, keeping every active flag", async () => {
    host.library = [libraryPart("A", 2)];
    const view = await show();
    expect(host.reads).toBe(1); // the status bar's count only
    await act(async () => {
      useWorkspaceStore.getState().setPcbProject(model(["A", "B"]));
      useWorkspaceStore.getState().setImportedFileName("board.emn");
    });
    await settle();
    const synced = useWorkspaceStore.getState().pcbProject!;
    expect(synced.instances.U0).toMatchObject({ active: true, powerDissipationW: 2 });
    // B is not in the library, but the flag is the user's: the sync keeps it.
    expect(synced.instances.U1.active).toBe(true);
    expect(host.logs).toEqual(["[info] [Library] Synced 1 records to current project."]);

    // An edit that keeps the count does not sync; one that changes it does.
    const edited = { ...synced, instances: { ...synced.instances, U0: { ...synced.instances.U0, active: false } } };
    await act(async () => useWorkspaceStore.getState().setPcbProject(edited));
    await settle();
    expect(useWorkspaceStore.getState().pcbProject).toBe(edited);
    expect(host.logs).toHaveLength(1);

    // Shown anew: synced again, and an unchanged library changes nothing, not even the model's identity.
    view.unmount();
    const revision = useWorkspaceStore.getState().contentRevision;
    await show();
    expect(host.logs).toHaveLength(2);
    expect(useWorkspaceStore.getState().pcbProject).toBe(edited);
    expect(useWorkspaceStore.getState().contentRevision).toBe(revision);
  });

  it("Refresh From Library reports success, and failure without a file name or library", async () => {
    await show();
    // U0 was turned on by the library; U1 by the user's hand.
    const board = model(["A", "B"]);
    board.instances.U0 = { ...board.instances.U0, activeSource: "library" };
    board.instances.U1 = { ...board.instances.U1, activeSource: "user" };
    await act(async () => useWorkspaceStore.getState().setPcbProject(board));
    const refresh = async () => {
      fireEvent.keyDown(screen.getByRole("menuitem", { name: "Library" }), { key: "Enter" });
      fireEvent.click(within(screen.getByRole("menu")).getByRole("menuitem", { name: "Refresh From Library" }));
      await settle();
    };
    await refresh();
    expect(toasts).toEqual(["error: Refresh failed"]); // no file name yet

    await act(async () => useWorkspaceStore.getState().setImportedFileName("b.emn"));
    await settle();
    await refresh();
    expect(toasts.at(-1)).toBe("success: Library refreshed");
    expect(toastTexts.at(-1)).toBe(
      "Current project has been re-matched with latest library records. 0 components activated, 1 deactivated.",
    );
    // Only the refresh turns off what the library turned on: A is not in it; the user's B stays on.
    expect(useWorkspaceStore.getState().pcbProject!.instances.U0.active).toBe(false);
    expect(useWorkspaceStore.getState().pcbProject!.instances.U1.active).toBe(true);
    host.library = [libraryPart("A", null)];
    await refresh();
    expect(toastTexts.at(-1)).toBe(
      "Current project has been re-matched with latest library records. 1 components activated, 0 deactivated.",
    );

    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    host.library = new Error("database is locked");
    await refresh();
    error.mockRestore();
    expect(toasts.at(-1)).toBe("error: Refresh failed");
    expect(host.logs.at(-1)).toBe("[error] [Library] Sync skipped: database is locked");
  });

  it("keeps the status bar's side and cursor to the 2D view", async () => {
    await show();
    expect(useWorkspaceStore.getState().currentSide).toBe("all");
    await act(async () => {
      useWorkspaceStore.getState().setViewerCoords({ x: 1, y: 2 });
      useWorkspaceStore.getState().setViewMode("3d");
    });
    expect(useWorkspaceStore.getState()).toMatchObject({ viewerCoords: null, currentSide: null });
    await act(async () => useWorkspaceStore.getState().setViewMode("2d"));
    expect(useWorkspaceStore.getState().currentSide).toBe("all");
  });

  it("pre-reads the board file's thickness in millimetres; emptying the board file leaves the field to its road", async () => {
    await show();
    const board = (unit: string, thickness: string) =>
      new File(
        [
          [
            ".HEADER",
            "BOARD_FILE 3.0 x d 1",
            `b ${unit}`,
            ".END_HEADER",
            ".BOARD_OUTLINE",
            thickness,
            ".END_BOARD_OUTLINE",
            "",
          ].join("\n"),
        ],
        "b.emn",
      );
    await act(async () => useWorkspaceStore.getState().setEmnFile(board("THOU", "62.0")));
    await settle();
    expect(useWorkspaceStore.getState().thickness).toBe("1.5748");
    await act(async () => useWorkspaceStore.getState().setEmnFile(new File([".HEADER\n.END_HEADER\n"], "none.emn")));
    await settle();
    expect(useWorkspaceStore.getState().thickness).toBe("0");
    // A project open or an ODB++ import empties the board file and sets the field in one step.
    await act(async () => {
      useWorkspaceStore.getState().setEmnFile(null);
      useWorkspaceStore.getState().setThickness("2.4");
    });
    await settle();
    expect(useWorkspaceStore.getState().thickness).toBe("2.4");
  });

  it("shows the progress bar only while processing", async () => {
    const view = await show();
    expect(view.container.querySelector('[data-slot="board-progress"]')).toBeNull();
    await act(async () => {
      useWorkspaceStore.getState().setIsProcessing(true);
      useWorkspaceStore.getState().setProgress(30);
    });
    const fill = view.container.querySelector<HTMLElement>('[data-slot="board-progress-fill"]');
    expect(fill?.style.width).toBe("30%");
    // A later step reaches the row, which reads the progress itself.
    await act(async () => useWorkspaceStore.getState().setProgress(80));
    expect(view.container.querySelector<HTMLElement>('[data-slot="board-progress-fill"]')?.style.width).toBe("80%");
    await act(async () => useWorkspaceStore.getState().setIsProcessing(false));
    expect(view.container.querySelector('[data-slot="board-progress"]')).toBeNull();
  });
});

describe("BoardPage with a board too large for one turn", () => {
  afterEach(() => {
    vi.useRealTimers();
  });
  beforeAll(() => {
    // jsdom lays nothing out; give the table a viewport so the virtualiser draws rows.
    Object.defineProperty(HTMLElement.prototype, "clientHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.getAttribute("role") === "treegrid" ? 280 : 0;
      },
    });
    Element.prototype.scrollTo ??= () => undefined;
  });

  function large(prefix: string, count = 30_000): PcbProject {
    const project = createEmptyProject();
    for (const pn of ["A", "B", "C"]) {
      project.parts[`${pn}::P`] = {
        partNumber: pn,
        packageType: "P",
        materialName: "Typical Plastic Package",
        thermal: defaultPartThermal(),
      };
    }
    for (let i = 0; i < count; i++) {
      const refDes = `${prefix}${i}`;
      project.instances[refDes] = {
        refDes,
        partId: `${"ABC"[i % 3]}::P`,
        x: i,
        y: 0,
        rotation: 0,
        side: "TOP",
        active: true,
        visible: true,
      };
    }
    project.board.stats = { width: 10, height: 10, thickness: 1.6 };
    return project;
  }

  it("lists no rows until the board is worked out, never the previous board's, and keeps a selection and an edit made meanwhile", async () => {
    const view = await show();
    // The page works a large board out a slice per drawn frame: the test draws the frames.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame"] });
    const framesUntil = async (done: () => boolean) => {
      for (let frame = 0; frame < 2000 && !done(); frame++) await act(() => vi.advanceTimersByTimeAsync(16));
      expect(done()).toBe(true);
    };
    const store = useWorkspaceStore.getState;
    const listed = () => [...view.container.querySelectorAll('[role="treegrid"] [role="row"]')];
    const viewCount = () => view.container.querySelector('[data-slot="board-view"]')?.getAttribute("data-components");

    act(() => store().setPcbProject(large("A")));
    expect(listed()).toEqual([]);
    expect(screen.getByText("Loading components...")).toBeTruthy();
    await framesUntil(() => listed().length > 0);

    // A newer board: the rows of the one shown go at once; a selection and an edit made before it is listed stay.
    act(() => {
      store().setPcbProject(large("B"));
      store().setSelectedRefDes(["B1"]);
      store().setPrimaryRefDes("B1");
    });
    expect(listed()).toEqual([]);
    expect(viewCount()).toBe("0");
    act(() => store().setPcbProject(applyInstancePatch(store().pcbProject!, ["B1"], { active: false })));
    await framesUntil(() => view.container.querySelector('[data-refdes="B1"]') !== null);
    const refs = listed().flatMap((row) => row.getAttribute("data-refdes") ?? []);
    expect(refs.length).toBeGreaterThan(0);
    expect(refs.filter((refDes) => !refDes.startsWith("B"))).toEqual([]);
    const b1 = view.container.querySelector('[data-refdes="B1"]')!;
    expect(b1.getAttribute("aria-selected")).toBe("true");
    expect(
      within(b1 as HTMLElement)
        .getByRole("checkbox", { name: "Active B1" })
        .getAttribute("aria-checked"),
    ).toBe("false");
    await framesUntil(() => viewCount() === "30000");
    expect(store().selectedRefDes).toEqual(["B1"]);
  });
});
