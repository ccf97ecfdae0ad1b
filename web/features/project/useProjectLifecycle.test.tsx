// @vitest-environment jsdom
import { act, cleanup, renderHook } from "@testing-library/react";
import { useCallback } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useLibrarySync } from "@/features/board/librarySync";
import type { PcbProject } from "@/features/board/model";
import { initialWorkspaceValues, useWorkspaceStore } from "@/features/board/store";
import type { PartRecord } from "@/frame/records";
import { partRecord } from "@/frame/testRecords";
import {
  CVPROJ_SCHEMA,
  UNSUPPORTED_VERSION,
  buildCvprojSnapshot,
  buildCvprojSnapshotInput,
  serializeCvprojSnapshot,
} from "./format";
import { fakeHost, type FakeHost } from "./fakeCommands";
import type { Notification } from "./notify";
import { boardProject, instance } from "./testProject";
import {
  afterProjectWrites,
  changedOutsideQuestion,
  projectFileDeleted,
  useProjectLifecycle,
} from "./useProjectLifecycle";
import { boardStatusBarInput } from "@/features/board/statusFacts";
import { statusBarItems } from "@/frame/statusBarItems";
import { finishBeforeClose } from "@/frame/closeRequest";

/** The board page's share of the life cycle: store, snapshot input, hook. */
function usePage(host: FakeHost, notes: Notification[], logs: string[], dirty: boolean[], reloads: { count: number }) {
  const s = useWorkspaceStore();
  if (s.pcbProject !== null && rendered.at(-1) !== s.pcbProject) rendered.push(s.pcbProject);
  const { readLibraryMatcher } = useLibrarySync({ addLog: () => undefined, readLibrary: library ?? undefined });
  const build = useCallback(
    () =>
      buildCvprojSnapshotInput({
        pcbProject: s.pcbProject,
        thickness: s.thickness,
        odbStackup: s.odbStackup,
        importedFileName: s.importedFileName,
      }),
    [s.pcbProject, s.thickness, s.odbStackup, s.importedFileName],
  );
  const lifecycle = useProjectLifecycle({
    isProcessing: s.isProcessing,
    setIsProjectDirty: (d) => dirty.push(d),
    addLog: (m, level = "info") => logs.push(`${level}: ${m}`),
    confirmDiscardUnsavedChanges: () => true,
    buildCvprojSnapshotInput: build,
    setEmnFile: s.setEmnFile,
    setEmpFile: s.setEmpFile,
    setPcbProject: s.setPcbProject,
    setThickness: s.setThickness,
    setImportedFileName: s.setImportedFileName,
    setViewMode: s.setViewMode,
    setSelectedRefDes: s.setSelectedRefDes,
    setPrimaryRefDes: s.setPrimaryRefDes,
    setOdbStackup: s.setOdbStackup,
    setLoadedOdbFile: () => undefined,
    setOdbExplicitThicknessMm: (mm) => explicitThickness.push(mm),
    setLastOdbDiagnostics: () => undefined,
    setLastOdbDiagnosticsMetadata: () => undefined,
    readLibraryMatcher: library === null ? undefined : readLibraryMatcher,
    commands: host,
    notify: (n) => notes.push(n),
    reloadWindow: () => {
      reloads.count += 1;
    },
    confirm: (question) => (asked.push(question), answers.shift() ?? false),
  });
  return { lifecycle, revision: s.contentRevision };
}

const fileOf = (project = boardProject(), version = 4) =>
  JSON.stringify({ schema: CVPROJ_SCHEMA, version, project }, null, 2);
const settle = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const wait = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const store = useWorkspaceStore;

let host: FakeHost;
let notes: Notification[];
let logs: string[];
let dirty: boolean[];
let reloads: { count: number };
/** The part library the page reads; null: a page without one. */
let library: (() => Promise<PartRecord[]>) | null;
/** Every model the page rendered, in order. */
let rendered: PcbProject[];
/** What the page's ODB++ thickness was set to, in order. */
let explicitThickness: (number | null)[];
/** The questions the page asked, and the answers it is to get. */
let asked: string[];
let answers: boolean[];

function mount() {
  return renderHook(() => usePage(host, notes, logs, dirty, reloads));
}

beforeEach(() => {
  vi.useFakeTimers();
  store.setState(initialWorkspaceValues());
  host = fakeHost();
  notes = [];
  logs = [];
  dirty = [];
  reloads = { count: 0 };
  library = null;
  rendered = [];
  explicitThickness = [];
  asked = [];
  answers = [];
  window.history.replaceState({}, "", "/");
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const writesTo = (path: string) => host.writes.filter((w) => w.path === path).length;
const titles = () => notes.map((n) => n.title);

describe("opening at start", () => {
  it("opens the active project once, unchanged file never written", async () => {
    host.files.set("/p/a.cvproj", fileOf());
    host.settings.activeProjectPath = "/p/a.cvproj";
    mount();
    await settle();
    expect(store.getState().pcbProject?.instances.R1).toBeDefined();
    expect(store.getState().importedFileName).toBe("board.emn");
    expect(store.getState().thickness).toBe("1.6");
    expect(titles()).toEqual(["Project loaded"]);
    expect(logs).toContain("success: Project opened: /p/a.cvproj");
    await wait(5000);
    expect(host.writes).toEqual([]);
    expect(dirty.at(-1)).toBe(false);
    // The open recorded it; no second open followed the active path.
    expect(host.calls.filter((c) => c.startsWith("fs_read_text_file"))).toHaveLength(1);
  });

  it("forgets the ODB++ thickness of a board imported before", async () => {
    host.files.set("/p/a.cvproj", fileOf());
    host.settings.activeProjectPath = "/p/a.cvproj";
    mount();
    await settle();
    expect(store.getState().pcbProject?.instances.R1).toBeDefined();
    expect(explicitThickness).toEqual([null]);
  });

  it("the address wins over the stored active project", async () => {
    host.files.set("/p/a.cvproj", fileOf());
    host.files.set("/p/b c.cvproj", fileOf(boardProject([instance("Q7")])));
    host.settings.activeProjectPath = "/p/a.cvproj";
    window.history.replaceState({}, "", "/?project=" + encodeURIComponent("/p/b c.cvproj"));
    mount();
    await settle();
    expect(host.calls.filter((c) => c.startsWith("fs_read_text_file"))).toEqual(["fs_read_text_file /p/b c.cvproj"]);
    expect(Object.keys(store.getState().pcbProject!.instances)).toEqual(["Q7"]);
  });

  it.each([
    ["version 2", fileOf(boardProject(), 2), `/p/bad.cvproj: ${UNSUPPORTED_VERSION}`],
    ["not JSON", "{oops", "/p/bad.cvproj: Invalid .cvproj JSON: "],
    [
      "no board",
      JSON.stringify({ schema: CVPROJ_SCHEMA, version: 4, project: { parts: {}, instances: {} } }),
      "/p/bad.cvproj: Invalid .cvproj file structure",
    ],
  ])(
    "a %s active project is reported, changes nothing and is not opened at the next start",
    async (_name, text, message) => {
      host.files.set("/p/bad.cvproj", text);
      host.settings.activeProjectPath = "/p/bad.cvproj";
      mount();
      await settle();
      await wait(3000);
      expect(notes[0].title).toBe("Open project failed");
      expect(notes[0].description?.startsWith(message)).toBe(true);
      expect(logs.at(-1)?.startsWith(`error: Open project failed: ${message}`)).toBe(true);
      expect(store.getState().pcbProject).toBeNull();
      expect(host.files.get("/p/bad.cvproj")).toBe(text);
      expect(host.writes).toEqual([]);
      expect(
        host.calls.filter(
          (c) => !c.startsWith("settings_get") && !c.startsWith("fs_file_stamp") && !c.startsWith("fs_read"),
        ),
      ).toEqual(["settings_set_active_project_path null"]);
      expect(host.settings.activeProjectPath).toBeNull();
    },
  );

  it("a project without sourceFileName takes the file's name; the file is written only after an edit", async () => {
    const project = boardProject();
    delete project.metadata.sourceFileName;
    host.files.set("/p/named.cvproj", fileOf(project));
    host.settings.activeProjectPath = "/p/named.cvproj";
    mount();
    await settle();
    expect(store.getState().importedFileName).toBe("named.cvproj");
    await wait(5000);
    expect(host.writes).toEqual([]);
    act(() => store.getState().setThickness("2.0"));
    await wait(1200);
    expect(writesTo("/p/named.cvproj")).toBe(1);
    expect(JSON.parse(host.files.get("/p/named.cvproj")!).project.metadata.sourceFileName).toBe("named.cvproj");
  });
});

describe("opening with the part library", () => {
  const record = partRecord("R", { description: "Thick film", power: 0.5 });
  const unmatched = () => {
    const project = boardProject([instance("R1", { active: false })]);
    project.parts["R::0603"].match = { status: "unmatched", confidence: 0, source: "none" };
    return project;
  };

  it.each([
    ["a record for its part", () => Promise.resolve([record]), 1],
    ["no record for its part", () => Promise.resolve([]), 0],
    ["a library that cannot be read", () => Promise.reject(new Error("database locked")), 0],
  ])(
    "with %s the board is rendered once; the file is written only for what the library changed",
    async (_name, read, writes) => {
      host.files.set("/p/a.cvproj", fileOf(unmatched()));
      host.settings.activeProjectPath = "/p/a.cvproj";
      library = read;
      mount();
      await settle();
      const shown = store.getState().pcbProject!;
      expect(rendered).toEqual([shown]);
      // The user's flag stays as stored, whatever the library holds.
      expect(shown.instances.R1.active).toBe(false);
      expect(titles()).toEqual(["Project loaded"]);
      await wait(5000);
      expect(writesTo("/p/a.cvproj")).toBe(writes);
      if (writes === 0) return;
      expect(shown.parts["R::0603"].match?.status).toBe("matched");
      expect(shown.instances.R1.powerDissipationW).toBe(0.5);
      const saved = JSON.parse(host.files.get("/p/a.cvproj")!).project;
      expect(saved.parts["R::0603"].description).toBe("Thick film");
      expect(saved.instances.R1).toMatchObject({ active: false, powerDissipationW: 0.5 });
      expect(dirty.at(-1)).toBe(false);
    },
  );
});

describe("autosave and dirty flag", () => {
  async function openedBoard() {
    host.files.set("/p/a.cvproj", fileOf());
    host.settings.activeProjectPath = "/p/a.cvproj";
    const view = mount();
    await settle();
    return view;
  }
  const move = (x: number) =>
    act(() => {
      const p = store.getState().pcbProject!;
      store.getState().setPcbProject({ ...p, instances: { ...p.instances, R1: { ...p.instances.R1, x } } });
    });

  it("saves once, silently, 1.2 s after the last change", async () => {
    await openedBoard();
    await move(5);
    expect(dirty.at(-1)).toBe(true);
    await wait(800);
    await move(6);
    await wait(1199);
    expect(host.writes).toEqual([]);
    await wait(1);
    expect(writesTo("/p/a.cvproj")).toBe(1);
    expect(JSON.parse(host.files.get("/p/a.cvproj")!).project.instances.R1.x).toBe(6);
    expect(dirty.at(-1)).toBe(false);
    expect(titles()).toEqual(["Project loaded"]);
    await wait(5000);
    expect(host.writes).toHaveLength(1);
  });

  it("cursor moves and other store keys neither count as a change nor save", async () => {
    const view = await openedBoard();
    const before = view.result.current.revision;
    act(() => store.getState().setViewerCoords({ x: 1, y: 2 }));
    act(() => store.getState().setThickness(store.getState().thickness));
    expect(view.result.current.revision).toBe(before);
    await wait(3000);
    expect(host.writes).toEqual([]);
  });

  it("waits while processing, and a failed autosave stays silent and is tried again", async () => {
    await openedBoard();
    act(() => store.getState().setIsProcessing(true));
    await move(7);
    await wait(3000);
    expect(host.writes).toEqual([]);
    host.failing.set("fs_write_text_file", "Disk full");
    act(() => store.getState().setIsProcessing(false));
    await wait(1200);
    expect(notes.at(-1)).toMatchObject({ kind: "error", title: "Save project failed", description: "Disk full" });
    expect(logs.at(-1)).toBe("error: Save project failed: Disk full");
    host.failing.clear();
    await move(8);
    await wait(1200);
    expect(JSON.parse(host.files.get("/p/a.cvproj")!).project.instances.R1.x).toBe(8);
  });

  it("an imported board goes to the default path, then to its own file", async () => {
    const view = mount();
    await settle();
    await act(async () => {
      void view.result.current.lifecycle.resetProjectLifecycleState();
      store.getState().setPcbProject(boardProject());
      store.getState().setImportedFileName("board.emn");
    });
    await wait(1200);
    expect(host.writes.map((w) => w.path)).toEqual(["/home/u/.corvadel/board.cvproj"]);
    expect(host.settings.activeProjectPath).toBe("/home/u/.corvadel/board.cvproj");
    // Saving to a new file does not open it again.
    await wait(3000);
    expect(host.calls.some((c) => c.startsWith("fs_read_text_file"))).toBe(false);
    await move(3);
    await wait(1200);
    expect(host.writes.map((w) => w.path)).toEqual([
      "/home/u/.corvadel/board.cvproj",
      "/home/u/.corvadel/board.cvproj",
    ]);
  });

  it("a flush while the autosave of the same board runs writes it once, to one file", async () => {
    const view = mount();
    await settle();
    await act(async () => {
      void view.result.current.lifecycle.resetProjectLifecycleState();
      store.getState().setPcbProject(boardProject());
      store.getState().setImportedFileName("board.emn");
    });
    const held: Array<() => void> = [];
    const write = host.writeTextFile.bind(host);
    host.writeTextFile = (path, content) => new Promise((ok) => held.push(() => void write(path, content).then(ok)));
    await wait(1200);
    expect(held).toHaveLength(1);
    let flushed = false;
    await act(async () => {
      void view.result.current.lifecycle.flushPending().then(() => (flushed = true));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(flushed).toBe(false);
    await act(async () => {
      held.shift()!();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(flushed).toBe(true);
    expect(held).toHaveLength(0);
    expect(host.writes.map((w) => w.path)).toEqual(["/home/u/.corvadel/board.cvproj"]);
    // An edit after it is a new save of its own.
    await move(4);
    await act(async () => {
      void view.result.current.lifecycle.flushPending();
      await vi.advanceTimersByTimeAsync(0);
    });
    held.shift()?.();
    await settle();
    expect(host.writes.map((w) => w.path)).toEqual([
      "/home/u/.corvadel/board.cvproj",
      "/home/u/.corvadel/board.cvproj",
    ]);
  });

  it("an import right after an edit still writes the edit to the old project first", async () => {
    const view = await openedBoard();
    await move(9);
    await act(async () => {
      void view.result.current.lifecycle.resetProjectLifecycleState();
      store.getState().setPcbProject(boardProject([instance("NEW1")], { sourceFileName: "other.emn" }));
      store.getState().setImportedFileName("other.emn");
    });
    await wait(1200);
    expect(JSON.parse(host.files.get("/p/a.cvproj")!).project.instances.R1.x).toBe(9);
    expect(Object.keys(JSON.parse(host.files.get("/home/u/.corvadel/other.cvproj")!).project.instances)).toEqual([
      "NEW1",
    ]);
    expect(host.settings.activeProjectPath).toBe("/home/u/.corvadel/other.cvproj");
  });
});

describe("leaving and coming back", () => {
  it("a pending autosave is written at unmount; the store's board is not reopened from disk", async () => {
    host.files.set("/p/a.cvproj", fileOf());
    host.settings.activeProjectPath = "/p/a.cvproj";
    const first = mount();
    await settle();
    act(() => {
      const p = store.getState().pcbProject!;
      store.getState().setPcbProject({ ...p, instances: { ...p.instances, R1: { ...p.instances.R1, x: 42 } } });
    });
    await wait(300);
    first.unmount();
    await settle();
    expect(JSON.parse(host.files.get("/p/a.cvproj")!).project.instances.R1.x).toBe(42);
    mount();
    await settle();
    expect(store.getState().pcbProject!.instances.R1.x).toBe(42);
    expect(host.calls.filter((c) => c.startsWith("fs_read_text_file"))).toHaveLength(1);
  });
});

describe("the saved state lives with the store", () => {
  const dbFiles = () => [...host.files.keys()].filter((path) => path.startsWith("/home/u/.corvadel/")).sort();

  async function openedAndLeft() {
    host.files.set("/p/a.cvproj", fileOf());
    host.files.set("/p/b.cvproj", fileOf(boardProject([instance("B1")])));
    host.settings.activeProjectPath = "/p/a.cvproj";
    const first = mount();
    await settle();
    first.unmount();
    await settle();
  }

  it.each([
    { name: "a return to the board page", address: null as string | null, instances: ["R1"] },
    { name: "an Open of the loaded project from the workspace page", address: "/p/a.cvproj", instances: ["R1"] },
    { name: "an Open of another project from the workspace page", address: "/p/b.cvproj", instances: ["B1"] },
  ])("$name writes nothing for an unchanged board", async ({ address, instances }) => {
    await openedAndLeft();
    for (let i = 0; i < 3; i++) {
      if (address !== null) window.history.replaceState({}, "", "/?project=" + encodeURIComponent(address));
      const view = mount();
      await settle();
      await wait(3000);
      view.unmount();
      await settle();
    }
    expect(host.writes).toEqual([]);
    expect(dbFiles()).toEqual([]);
    expect(Object.keys(store.getState().pcbProject!.instances)).toEqual(instances);
    expect(store.getState().activeProjectPath).toBe(address ?? "/p/a.cvproj");
  });

  it("an import after an Open from the workspace page is not replaced by the address's project", async () => {
    host.files.set("/p/a.cvproj", fileOf());
    window.history.replaceState({}, "", "/?project=" + encodeURIComponent("/p/a.cvproj"));
    const view = mount();
    await settle();
    await act(async () => {
      void view.result.current.lifecycle.resetProjectLifecycleState();
      store.getState().setPcbProject(boardProject([instance("NEW1")], { sourceFileName: "new.emn" }));
      store.getState().setImportedFileName("new.emn");
    });
    await wait(3000);
    expect(host.calls.filter((c) => c.startsWith("fs_read_text_file"))).toEqual(["fs_read_text_file /p/a.cvproj"]);
    expect(Object.keys(store.getState().pcbProject!.instances)).toEqual(["NEW1"]);
    expect(host.settings.activeProjectPath).toBe("/home/u/.corvadel/new.cvproj");
  });

  it("an edit left unsaved when the page is left goes to its own file, never to a time-stamped copy", async () => {
    await openedAndLeft();
    // The board's default name is taken, so a first save would get a time-stamped one.
    host.files.set("/home/u/.corvadel/board.cvproj", fileOf());
    const p = store.getState().pcbProject!;
    act(() =>
      store.getState().setPcbProject({ ...p, instances: { ...p.instances, R1: { ...p.instances.R1, x: 77 } } }),
    );
    window.history.replaceState({}, "", "/?project=" + encodeURIComponent("/p/b.cvproj"));
    mount();
    await settle();
    await wait(3000);
    expect(host.writes.map((w) => w.path)).toEqual(["/p/a.cvproj"]);
    expect(JSON.parse(host.files.get("/p/a.cvproj")!).project.instances.R1.x).toBe(77);
    expect(dbFiles()).toEqual(["/home/u/.corvadel/board.cvproj"]);
    expect(Object.keys(store.getState().pcbProject!.instances)).toEqual(["B1"]);
  });

  it("a new model with the same content counts as a change but writes nothing", async () => {
    host.files.set("/p/a.cvproj", serializeCvprojSnapshot(buildCvprojSnapshot({ project: boardProject() })));
    host.settings.activeProjectPath = "/p/a.cvproj";
    mount();
    await settle();
    const p = store.getState().pcbProject!;
    act(() => store.getState().setPcbProject({ ...p, instances: { ...p.instances } }));
    expect(dirty.at(-1)).toBe(true);
    await wait(1200);
    expect(host.writes).toEqual([]);
    expect(dirty.at(-1)).toBe(false);
  });
});

describe("menu actions and keys", () => {
  it("Save with no board tells the user; nothing is written", async () => {
    const view = mount();
    await settle();
    await act(() => view.result.current.lifecycle.handleSaveProject());
    expect(notes).toEqual([
      { kind: "error", title: "No project to save", description: "Please import IDF or ODB++ data first." },
    ]);
    expect(host.writes).toEqual([]);
  });

  it("Ctrl+S saves, Ctrl+Shift+S asks for a path, neither while processing", async () => {
    mount();
    await settle();
    act(() => {
      store.getState().setPcbProject(boardProject());
      store.getState().setImportedFileName("board.emn");
    });
    const press = (shiftKey: boolean) => {
      const event = new KeyboardEvent("keydown", {
        key: shiftKey ? "S" : "s",
        ctrlKey: true,
        shiftKey,
        cancelable: true,
      });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    act(() => store.getState().setIsProcessing(true));
    expect(press(false)).toBe(true);
    expect(press(true)).toBe(true);
    await settle();
    expect(host.calls.filter((c) => c.startsWith("fs_"))).toEqual([]);
    act(() => store.getState().setIsProcessing(false));
    press(true);
    await settle();
    expect(host.calls).toContain("fs_pick_cvproj_save_path board.cvproj");
    expect(host.writes).toEqual([]);
    expect(notes).toEqual([]);
    press(false);
    await settle();
    expect(host.writes.map((w) => w.path)).toEqual(["/home/u/.corvadel/board.cvproj"]);
    expect(notes.at(-1)).toMatchObject({ kind: "success", title: "Project saved", description: "board.cvproj" });
  });

  it("File > Open opens the chosen file once", async () => {
    host.files.set("/p/a.cvproj", fileOf());
    host.files.set("/p/b.cvproj", fileOf(boardProject([instance("B1")])));
    host.settings.activeProjectPath = "/p/a.cvproj";
    const view = mount();
    await settle();
    host.pickedOpen = "/p/b.cvproj";
    await act(() => view.result.current.lifecycle.handleOpenProject());
    await wait(3000);
    expect(titles()).toEqual(["Project loaded", "Project loaded"]);
    expect(host.calls.filter((c) => c === "fs_read_text_file /p/b.cvproj")).toHaveLength(1);
    expect(Object.keys(store.getState().pcbProject!.instances)).toEqual(["B1"]);
    expect(view.result.current.lifecycle.activeProjectPath).toBe("/p/b.cvproj");
  });

  it("Clear forgets the active project and reloads", async () => {
    host.settings.activeProjectPath = "/p/a.cvproj";
    host.files.set("/p/a.cvproj", fileOf());
    const view = mount();
    await settle();
    await act(() => view.result.current.lifecycle.handleClearWorkspace());
    expect(host.settings.activeProjectPath).toBeNull();
    expect(reloads.count).toBe(1);
  });
});

describe("closing the window", () => {
  const move = (x: number) =>
    act(() => {
      const p = store.getState().pcbProject!;
      store.getState().setPcbProject({ ...p, instances: { ...p.instances, R1: { ...p.instances.R1, x } } });
    });
  /** Lets the test hold every write until it says so. */
  function holdWrites() {
    const held: Array<() => void> = [];
    const write = host.writeTextFile.bind(host);
    host.writeTextFile = (path, content) => new Promise((ok) => held.push(() => void write(path, content).then(ok)));
    return held;
  }
  async function closeAnswered(): Promise<boolean> {
    let answered = false;
    await act(async () => {
      void finishBeforeClose().then(() => (answered = true));
      await vi.advanceTimersByTimeAsync(0);
    });
    return answered;
  }

  it.each([
    ["nothing pending", async () => undefined, null],
    [
      "an edit inside the autosave delay",
      async () => {
        await move(11);
        await wait(100);
      },
      11,
    ],
    [
      "two edits, the autosave timer restarted",
      async () => {
        await move(11);
        await wait(900);
        await move(12);
        await wait(900);
      },
      12,
    ],
  ])("with %s, answers once the last edit is in the file", async (_what, edit, x) => {
    host.files.set("/p/a.cvproj", fileOf());
    host.settings.activeProjectPath = "/p/a.cvproj";
    mount();
    await settle();
    await edit();
    expect(await closeAnswered()).toBe(true);
    const writes = x === null ? 0 : 1;
    expect(writesTo("/p/a.cvproj")).toBe(writes);
    if (x !== null) expect(JSON.parse(host.files.get("/p/a.cvproj")!).project.instances.R1.x).toBe(x);
    // The autosave timer was taken over: nothing is written twice.
    await wait(3000);
    expect(writesTo("/p/a.cvproj")).toBe(writes);
  });

  it("with a save running, answers only after it and the edit made since", async () => {
    host.files.set("/p/a.cvproj", fileOf());
    host.settings.activeProjectPath = "/p/a.cvproj";
    mount();
    await settle();
    const held = holdWrites();
    await move(21);
    await wait(1200);
    expect(held).toHaveLength(1);
    await move(22);
    let answered = false;
    await act(async () => {
      void finishBeforeClose().then(() => (answered = true));
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(answered).toBe(false);
    await act(async () => {
      held.shift()!();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(answered).toBe(false);
    expect(held).toHaveLength(1);
    await act(async () => {
      held.shift()!();
      await vi.advanceTimersByTimeAsync(0);
    });
    expect(answered).toBe(true);
    expect(JSON.parse(host.files.get("/p/a.cvproj")!).project.instances.R1.x).toBe(22);
  });

  it("a failed write still answers, and the failure is reported", async () => {
    host.files.set("/p/a.cvproj", fileOf());
    host.settings.activeProjectPath = "/p/a.cvproj";
    mount();
    await settle();
    await move(31);
    host.failing.set("fs_write_text_file", "Disk full");
    expect(await closeAnswered()).toBe(true);
    expect(notes.at(-1)).toMatchObject({ kind: "error", title: "Save project failed", description: "Disk full" });
  });

  it("a page that is gone no longer holds the close", async () => {
    host.files.set("/p/a.cvproj", fileOf());
    host.settings.activeProjectPath = "/p/a.cvproj";
    const view = mount();
    await settle();
    view.unmount();
    const before = host.writes.length;
    expect(await closeAnswered()).toBe(true);
    expect(host.writes.length).toBe(before);
  });
});

describe("a project file changed or gone behind the window", () => {
  const A = "/p/a.cvproj";
  async function editedBoard() {
    host.files.set(A, fileOf());
    host.settings.activeProjectPath = A;
    const view = mount();
    await settle();
    act(() => {
      const p = store.getState().pcbProject!;
      store.getState().setPcbProject({ ...p, instances: { ...p.instances, R1: { ...p.instances.R1, x: 9 } } });
    });
    return view;
  }
  const statusLeft = () => statusBarItems(boardStatusBarInput(store.getState())).left;
  const outside = fileOf().replace('"R1"', '"R9"');

  const cases: [string, () => void, boolean | undefined, boolean, string | undefined][] = [
    // case, what happens to the file outside, the answer, asked, file afterwards ("ours": the edit)
    ["same", () => undefined, undefined, false, "ours"],
    ["longer, kept", () => host.changeOutside(A, outside + " "), false, true, outside + " "],
    ["same length other content, kept", () => host.changeOutside(A, outside), false, true, outside],
    ["same length other content, overwritten", () => host.changeOutside(A, outside), true, true, "ours"],
    // A rewrite of the same text moves the stamp (as a change of mode does) but changes nothing.
    ["rewritten with the same text", () => host.changeOutside(A, fileOf()), undefined, false, "ours"],
    ["gone", () => void host.files.delete(A), undefined, false, undefined],
  ];
  it.each(cases)("autosave over a file %s", async (_case, change, answer, wasAsked, after) => {
    await editedBoard();
    change();
    if (answer !== undefined) answers.push(answer);
    await wait(1200);
    await settle();
    expect(asked).toEqual(wasAsked ? [changedOutsideQuestion(A)] : []);
    const text = host.files.get(A);
    if (after === "ours") expect(JSON.parse(text!).project.instances.R1.x).toBe(9);
    else expect(text).toBe(after);
    expect(host.writes.filter((w) => w.path !== A)).toEqual([]);
    if (answer === false) {
      // Kept: the file is opened again in place of the edit, and nothing more is written.
      expect(store.getState().pcbProject?.instances.R9).toBeDefined();
      await wait(5000);
      expect(host.writes).toEqual([]);
    }
  });

  it("asks in those words", () => {
    expect(changedOutsideQuestion("/p/board.cvproj")).toBe(
      "board.cvproj was changed outside this window. Overwrite it, or keep the file and reopen it?",
    );
  });

  it("a gone file holds the autosave ('Not saved') until the user saves it anew", async () => {
    const view = await editedBoard();
    host.files.delete(A);
    await wait(1200);
    expect(store.getState().saveHeld).toBe(true);
    expect(statusLeft()).toContain("Not saved");
    act(() => {
      const p = store.getState().pcbProject!;
      store.getState().setPcbProject({ ...p, instances: { ...p.instances, R1: { ...p.instances.R1, x: 10 } } });
    });
    await wait(5000);
    expect(host.writes).toEqual([]);
    await act(() => view.result.current.lifecycle.handleSaveProject());
    expect(host.writes.map((w) => w.path)).toEqual([A]);
    expect(store.getState().saveHeld).toBe(false);
    expect(statusLeft()).not.toContain("Not saved");
  });

  it("a project deleted on the workspace page is in no file: nothing is written until the user saves", async () => {
    const view = await editedBoard();
    await wait(1200);
    expect(host.writes).toHaveLength(1);
    host.files.delete(A);
    act(() => projectFileDeleted(A, (a, b) => a === b));
    host.settings.activeProjectPath = null;
    expect(statusLeft()).toContain("Not saved");
    act(() => {
      const p = store.getState().pcbProject!;
      store.getState().setPcbProject({ ...p, instances: { ...p.instances, R1: { ...p.instances.R1, x: 11 } } });
    });
    await wait(5000);
    await act(() => view.result.current.lifecycle.flushPending());
    // Neither the deleted file anew nor a default or time-stamped one.
    expect(host.writes).toHaveLength(1);
    expect(host.files.has(A)).toBe(false);
    await act(() => view.result.current.lifecycle.handleSaveProject());
    expect(host.writes.map((w) => w.path)).toEqual([A, "/home/u/.corvadel/board.cvproj"]);
    expect(statusLeft()).not.toContain("Not saved");
  });

  it("another file deleted leaves the board alone", async () => {
    await editedBoard();
    act(() => projectFileDeleted("/p/other.cvproj", (a, b) => a === b));
    await wait(1200);
    expect(writesTo(A)).toBe(1);
    expect(store.getState().saveHeld).toBe(false);
  });
  const edit = (x: number) =>
    act(() => {
      const p = store.getState().pcbProject!;
      store.getState().setPcbProject({ ...p, instances: { ...p.instances, R1: { ...p.instances.R1, x } } });
    });
  const xInFile = () => JSON.parse(host.files.get(A)!).project.instances.R1.x as number;
  const importOther = (view: Awaited<ReturnType<typeof editedBoard>>) =>
    act(async () => {
      void view.result.current.lifecycle.resetProjectLifecycleState();
      store.getState().setPcbProject(boardProject([instance("NEW1")], { sourceFileName: "other.emn" }));
      store.getState().setImportedFileName("other.emn");
    });
  /** Holds a call of a host command (the next one after `skip` more) until the returned function is called. */
  function holdNext(name: "writeTextFile" | "readTextFile", skip = 0): () => Promise<void> {
    const real = host[name].bind(host) as (path: string, content?: never) => Promise<never>;
    let release: () => void = () => undefined;
    const gate = new Promise<void>((ok) => (release = ok));
    let left = skip;
    host[name] = ((path: string, content?: never) => {
      if (left-- > 0) return real(path, content);
      host[name] = real as never;
      return gate.then(() => real(path, content));
    }) as never;
    return () => act(async () => (release(), void (await vi.advanceTimersByTimeAsync(0))));
  }

  it.each([
    ["kept", false, outside],
    ["overwritten", true, "ours"],
  ])(
    "an import inside the autosave delay asks before the edit goes over its old file changed outside: %s",
    async (_case, answer, after) => {
      const view = await editedBoard();
      host.changeOutside(A, outside);
      answers.push(answer);
      await importOther(view);
      await wait(1200);
      await settle();
      expect(asked).toEqual([changedOutsideQuestion(A)]);
      if (after === "ours") expect(xInFile()).toBe(9);
      else expect(host.files.get(A)).toBe(after);
      // Either way the new board stays and goes to its own file.
      expect(Object.keys(store.getState().pcbProject!.instances)).toEqual(["NEW1"]);
      expect(host.settings.activeProjectPath).toBe("/home/u/.corvadel/other.cvproj");
      // A file kept for an earlier board is not opened again over the new one.
      expect(titles().filter((t) => t === "Project loaded")).toHaveLength(1);
    },
  );

  it("the old board's own write just before an import is not taken for a change outside", async () => {
    const view = await editedBoard();
    const releaseWrite = holdNext("writeTextFile");
    await wait(1200);
    await edit(10);
    await importOther(view);
    await releaseWrite();
    await wait(1200);
    await settle();
    expect(asked).toEqual([]);
    expect(xInFile()).toBe(10);
  });

  it("an autosave waiting in the queue when the project is deleted does not write the file back", async () => {
    await editedBoard();
    let unblock: () => void = () => undefined;
    void afterProjectWrites(() => new Promise<void>((ok) => (unblock = ok)));
    await wait(1200);
    expect(host.writes).toEqual([]);
    host.files.delete(A);
    act(() => projectFileDeleted(A, (a, b) => a === b));
    await act(async () => (unblock(), void (await vi.advanceTimersByTimeAsync(0))));
    await wait(5000);
    expect(host.files.has(A)).toBe(false);
    expect(host.writes).toEqual([]);
    expect(statusLeft()).toContain("Not saved");
  });

  it("a delete behind the project writes lets a running save finish, and nothing writes the file after it", async () => {
    await editedBoard();
    const releaseWrite = holdNext("writeTextFile");
    await wait(1200);
    await edit(12);
    await wait(1200);
    let deleted = false;
    void afterProjectWrites(async () => {
      host.files.delete(A);
      projectFileDeleted(A, (a, b) => a === b);
      deleted = true;
    });
    await settle();
    expect(deleted).toBe(false);
    await releaseWrite();
    await wait(5000);
    expect(deleted).toBe(true);
    expect(host.files.has(A)).toBe(false);
    expect(host.writes.map((w) => w.path)).toEqual([A, A]);
    expect(statusLeft()).toContain("Not saved");
  });

  it("typing while the kept file is opened again writes nothing over it", async () => {
    await editedBoard();
    host.changeOutside(A, outside);
    answers.push(false);
    // The first read is the look at the file's content; the second, its reopening.
    const releaseRead = holdNext("readTextFile", 1);
    await wait(1200);
    expect(asked).toEqual([changedOutsideQuestion(A)]);
    await edit(13);
    await wait(5000);
    await releaseRead();
    await wait(5000);
    expect(host.files.get(A)).toBe(outside);
    expect(host.writes).toEqual([]);
    expect(asked).toHaveLength(1);
    expect(store.getState().pcbProject?.instances.R9).toBeDefined();
    expect(statusLeft()).not.toContain("Not saved");
  });

  it("a kept file that does not open again leaves the edit unsaved and says so; Save then asks again", async () => {
    const view = await editedBoard();
    host.changeOutside(A, "{oops");
    answers.push(false);
    await wait(1200);
    await settle();
    expect(notes.at(-1)).toMatchObject({ kind: "error", title: "Open project failed" });
    expect(notes.at(-1)?.description?.startsWith(`${A}: Invalid .cvproj JSON`)).toBe(true);
    expect(store.getState().pcbProject?.instances.R1.x).toBe(9);
    expect(dirty.at(-1)).toBe(true);
    expect(statusLeft()).toContain("Not saved");
    await wait(5000);
    expect(host.writes).toEqual([]);
    expect(asked).toHaveLength(1);
    answers.push(true);
    await act(() => view.result.current.lifecycle.handleSaveProject());
    expect(asked).toEqual([changedOutsideQuestion(A), changedOutsideQuestion(A)]);
    expect(xInFile()).toBe(9);
    expect(dirty.at(-1)).toBe(false);
    expect(statusLeft()).not.toContain("Not saved");
  });
});
