import { beforeEach, describe, expect, it } from "vitest";
import { createEmptyProject, defaultPartThermal, type PcbInstance, type PcbPart, type PcbProject } from "./model";
import {
  initialWorkspaceValues,
  selectBoardOutline,
  selectDrillHoles,
  selectPartForInstance,
  selectPcbStats,
  selectPrimaryInstance,
  selectResolvedComponents,
  selectSelectedInstances,
  useWorkspaceStore,
} from "./store";

function part(partNumber: string): PcbPart {
  return { partNumber, packageType: "PKG", materialName: "Typical Plastic Package", thermal: defaultPartThermal() };
}

function instance(refDes: string, partId: string): PcbInstance {
  return { refDes, partId, x: 0, y: 0, rotation: 0, side: "TOP", active: true, visible: true };
}

function project(refs: string[], partIds: string[] = ["P::PKG"]): PcbProject {
  const p = createEmptyProject();
  for (const id of partIds) p.parts[id] = part(id.split("::")[0]);
  for (const ref of refs) p.instances[ref] = instance(ref, "P::PKG");
  return p;
}

const store = useWorkspaceStore;

beforeEach(() => {
  store.setState(initialWorkspaceValues());
});

describe("workspace store", () => {
  it("starts with the initial values and one setter per key", () => {
    const state = store.getState();
    expect(state).toMatchObject({
      emnFile: null,
      empFile: null,
      isProcessing: false,
      progress: 0,
      includeHoles: true,
      thickness: "",
      userThicknessMm: null,
      pcbProject: null,
      viewMode: "2d",
      selectedRefDes: [],
      primaryRefDes: null,
      viewerCoords: null,
      currentSide: null,
      importedFileName: null,
      libraryCount: null,
      lastLibraryRecords: null,
      odbStackup: null,
      loadedOdbFile: null,
      contentRevision: 0,
      savedRevision: null,
      activeProjectPath: null,
      lastOpenedProjectPath: null,
      saveHeld: false,
    });
    // The project bookkeeping is written by the project life cycle alone.
    const bookkeeping = new Set([
      "contentRevision",
      "savedRevision",
      "activeProjectPath",
      "lastOpenedProjectPath",
      "saveHeld",
      "projectSession",
    ]);
    for (const key of Object.keys(initialWorkspaceValues()).filter((k) => !bookkeeping.has(k))) {
      const setter = `set${key[0].toUpperCase()}${key.slice(1)}` as keyof typeof state;
      expect(typeof state[setter]).toBe("function");
    }
  });

  it("plain setters replace the value and publish even when it is equal", () => {
    const seen: string[] = [];
    const unsubscribe = store.subscribe((s) => seen.push(s.thickness));
    store.getState().setThickness("1.6");
    store.getState().setThickness("1.6");
    store.getState().setViewerCoords({ x: 1, y: 2 });
    unsubscribe();
    expect(seen).toEqual(["1.6", "1.6", "1.6"]);
    expect(store.getState().viewerCoords).toEqual({ x: 1, y: 2 });
  });

  it("counts changes of what a project file holds, and nothing else", () => {
    const revision = () => store.getState().contentRevision;
    const start = revision();
    const s = store.getState();
    const project = createEmptyProject();
    const steps: [string, () => void, number][] = [
      ["a new model", () => s.setPcbProject(project), 1],
      ["the same model again", () => s.setPcbProject(project), 0],
      ["a thickness text", () => s.setThickness("1.6"), 1],
      ["the same text", () => s.setThickness("1.6"), 0],
      ["a file name", () => s.setImportedFileName("b.emn"), 1],
      ["a stack-up", () => s.setOdbStackup({ source: "user", layers: [], warnings: [] }), 1],
      [
        "the view, the selection, the cursor",
        () => (s.setViewMode("3d"), s.setSelectedRefDes([]), s.setViewerCoords({ x: 0, y: 0 })),
        0,
      ],
      ["the busy flag and progress", () => (s.setIsProcessing(true), s.setProgress(40)), 0],
    ];
    let expected = start;
    for (const [name, step, bump] of steps) {
      step();
      expected += bump;
      expect(revision(), name).toBe(expected);
    }
  });

  it.each([
    {
      name: "repeats removed at first occurrence",
      before: null,
      input: ["U2", "U1", "U2"],
      selected: ["U2", "U1"],
      primary: "U2",
    },
    {
      name: "primary kept when still selected",
      before: "U1",
      input: ["U3", "U1"],
      selected: ["U3", "U1"],
      primary: "U1",
    },
    { name: "first entry promoted", before: "U9", input: ["U3", "U1"], selected: ["U3", "U1"], primary: "U3" },
    { name: "empty selection leaves no primary", before: "U1", input: [], selected: [], primary: null },
  ])("setSelectedRefDes: $name", ({ before, input, selected, primary }) => {
    store.getState().setPrimaryRefDes(before);
    store.getState().setSelectedRefDes(input);
    expect(store.getState().selectedRefDes).toEqual(selected);
    expect(store.getState().primaryRefDes).toBe(primary);
  });

  it("setPrimaryRefDes stores the value without checking the selection", () => {
    store.getState().setSelectedRefDes(["U1"]);
    store.getState().setPrimaryRefDes("R7");
    expect(store.getState().primaryRefDes).toBe("R7");
    expect(store.getState().selectedRefDes).toEqual(["U1"]);
  });

  it("setPcbProject keeps the selection the new board still has", () => {
    store.getState().setSelectedRefDes(["U1", "U2", "U3"]);
    store.getState().setPrimaryRefDes("U1");
    store.getState().setPcbProject(project(["U3", "U2"]));
    expect(store.getState().selectedRefDes).toEqual(["U2", "U3"]);
    expect(store.getState().primaryRefDes).toBe("U2");

    store.getState().setPrimaryRefDes("U3");
    store.getState().setPcbProject(project(["U3", "U2"]));
    expect(store.getState().primaryRefDes).toBe("U3");

    store.getState().setPcbProject(null);
    expect(store.getState().selectedRefDes).toEqual([]);
    expect(store.getState().primaryRefDes).toBeNull();
  });

  it("setPcbProject ignores designators that only Object's members would match", () => {
    store.getState().setSelectedRefDes(["constructor", "U1"]);
    store.getState().setPcbProject(project(["U1"]));
    expect(store.getState().selectedRefDes).toEqual(["U1"]);
  });

  it("setPcbProject always clears the user thickness, also for the same project", () => {
    const p = project(["U1"]);
    store.getState().setPcbProject(p);
    store.getState().setUserThicknessMm(1.2);
    store.getState().setPcbProject(p);
    expect(store.getState().userThicknessMm).toBeNull();
    expect(store.getState().pcbProject).toBe(p);
  });
});

describe("selectors", () => {
  it("give empty results for no project", () => {
    expect(selectBoardOutline(null)).toEqual([]);
    expect(selectDrillHoles(null)).toEqual([]);
    expect(selectPcbStats(null)).toBeNull();
    expect(selectPartForInstance(null, instance("U1", "P::PKG"))).toBeNull();
    expect(selectPrimaryInstance(null, "U1")).toBeNull();
    expect(selectResolvedComponents(null)).toEqual([]);
    expect(selectSelectedInstances(null, ["U1"])).toEqual([]);
  });

  it("give an empty model's stats and no components", () => {
    const p = createEmptyProject();
    expect(selectPcbStats(p)).toEqual({ width: 0, height: 0, thickness: 0 });
    expect(selectResolvedComponents(p)).toEqual([]);
    expect(selectBoardOutline(p)).toBe(p.board.outlineLoops);
    expect(selectDrillHoles(p)).toBe(p.board.holes);
  });

  it("leave out instances whose part is missing", () => {
    const p = project(["U1", "U2"]);
    p.instances.U2 = instance("U2", "MISSING::X");
    p.instances.U3 = instance("U3", "toString");
    const resolved = selectResolvedComponents(p);
    expect(resolved.map((r) => r.instance.refDes)).toEqual(["U1"]);
    expect(resolved[0].part).toBe(p.parts["P::PKG"]);
    expect(selectPartForInstance(p, p.instances.U2)).toBeNull();
    expect(selectPartForInstance(p, p.instances.U3)).toBeNull();
    const lone = createEmptyProject();
    lone.instances.U1 = instance("U1", "MISSING::X");
    expect(selectResolvedComponents(lone)).toEqual([]);
  });

  it("find the primary and the selected instances in instance order", () => {
    const p = project(["R1", "U1", "C1"]);
    expect(selectPrimaryInstance(p, "U1")).toBe(p.instances.U1);
    expect(selectPrimaryInstance(p, "valueOf")).toBeNull();
    expect(selectPrimaryInstance(p, null)).toBeNull();
    expect(selectSelectedInstances(p, ["C1", "R1", "X9"]).map((i) => i.refDes)).toEqual(["R1", "C1"]);
    expect(selectSelectedInstances(p, [])).toEqual([]);
  });
});
