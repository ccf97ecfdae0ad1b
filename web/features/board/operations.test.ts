import { beforeEach, describe, expect, it, vi } from "vitest";
import { createEmptyProject, defaultPartThermal, type PcbInstance, type PcbPart, type PcbProject } from "./model";
import {
  applyInstancePatch,
  applyPartPatch,
  applyPartThermalPatch,
  componentRows,
  createBoardOperations,
  readFlag,
  selectionDetails,
  writePartToLibrary,
  type InstancePatch,
  type LibraryAccess,
} from "./operations";
import { initialWorkspaceValues, selectResolvedComponents, useWorkspaceStore } from "./store";
import type { PartRecord, PartRecordInput } from "@/frame/records";

function part(partNumber: string, extra: Partial<PcbPart> = {}): PcbPart {
  return {
    partNumber,
    packageType: "PKG",
    materialName: "Typical Plastic Package",
    thermal: defaultPartThermal(),
    ...extra,
  };
}

function inst(refDes: string, partId: string, extra: Partial<PcbInstance> = {}): PcbInstance {
  return { refDes, partId, x: 0, y: 0, rotation: 0, side: "TOP", active: true, visible: true, ...extra };
}

/** R1, R2 of part A (powers 1, 2), U1 of part B (no power), X1 of a missing part. */
function board(): PcbProject {
  const p = createEmptyProject();
  p.parts["A::PKG"] = part("A", { heightMm: 1.2, rjbKPerW: 5 });
  p.parts["B::PKG"] = part("", { description: "blank number" });
  p.instances.R1 = inst("R1", "A::PKG", { powerDissipationW: 1 });
  p.instances.R2 = inst("R2", "A::PKG", { powerDissipationW: 2 });
  p.instances.U1 = inst("U1", "B::PKG");
  p.instances.X1 = inst("X1", "missing");
  return p;
}

function record(input: PartRecordInput): PartRecord {
  return {
    id: 1,
    partNumber: input.partNumber,
    vendorCode: input.vendorCode ?? null,
    description: input.description ?? null,
    power: input.power ?? null,
    rja: input.rja ?? null,
    rjb: input.rjb ?? null,
    rjc: input.rjc ?? null,
    tjLimit: input.tjLimit ?? null,
    tcLimit: input.tcLimit ?? null,
    packageType: input.packageType ?? null,
    footprint: input.footprint ?? null,
    height: input.height ?? null,
    thermalModelPath: input.thermalModelPath ?? null,
    materialName: input.materialName ?? null,
    createdAt: "2026-01-01 00:00:00",
    updatedAt: "2026-01-01 00:00:00",
  };
}

describe("readFlag", () => {
  it.each([
    [true, true],
    [false, false],
    [0, false],
    [2, true],
    [" YES ", true],
    ["1", true],
    ["No", false],
    ["0", false],
    [" false", false],
    ["maybe", true],
    [undefined, true],
    [null, true],
    [{}, true],
  ])("%j reads %j", (value, expected) => {
    expect(readFlag(value)).toBe(expected);
  });
  it("takes the given default for unreadable values", () => {
    expect(readFlag("maybe", false)).toBe(false);
  });
});

describe("applyInstancePatch", () => {
  it.each<[string, string[], InstancePatch, Record<string, [number | undefined, boolean, boolean]>]>([
    ["toggling active keeps powers", ["R1", "R2"], { active: false }, { R1: [1, false, true], R2: [2, false, true] }],
    ["hiding keeps powers", ["R1"], { visible: false }, { R1: [1, true, false], R2: [2, true, true] }],
    [
      "a power member without a value clears",
      ["R1", "R2"],
      { powerDissipationW: undefined },
      { R1: [undefined, true, true], R2: [undefined, true, true] },
    ],
    [
      "a null power clears too",
      ["R2"],
      { powerDissipationW: null },
      { R1: [1, true, true], R2: [undefined, true, true] },
    ],
    ["a number sets", ["R1", "U1"], { powerDissipationW: 3 }, { R1: [3, true, true], U1: [3, true, true] }],
    ["unknown designators are skipped", ["nope", "R2"], { powerDissipationW: 0 }, { R2: [0, true, true] }],
  ])("%s", (_name, list, patch, expected) => {
    const before = board();
    const after = applyInstancePatch(before, list, patch);
    for (const [refDes, [power, active, visible]] of Object.entries(expected)) {
      const i = after.instances[refDes];
      expect([i.powerDissipationW, i.active, i.visible]).toEqual([power, active, visible]);
      if (power === undefined) expect("powerDissipationW" in i).toBe(false);
    }
    expect(before.instances.R1.powerDissipationW).toBe(1);
    expect(after.parts).toBe(before.parts);
  });

  it.each<[string, string[], InstancePatch]>([
    ["empty list", [], { active: false }],
    ["equal values", ["R1", "R2"], { active: true, visible: true }],
    ["equal power", ["R1"], { powerDissipationW: 1 }],
    ["no members", ["R1"], {}],
    ["only unknown designators", ["Q9"], { active: false }],
  ])("returns the same model for %s", (_name, list, patch) => {
    const before = board();
    expect(applyInstancePatch(before, list, patch)).toBe(before);
  });

  it("marks what the user set by hand as theirs", () => {
    const after = applyInstancePatch(board(), ["R1", "R2"], { powerDissipationW: 2, active: false });
    expect([after.instances.R1.powerSource, after.instances.R1.activeSource]).toEqual(["user", "user"]);
    // R2's power did not change: only its flag is the user's.
    expect([after.instances.R2.powerSource, after.instances.R2.activeSource]).toEqual([undefined, "user"]);
    const typed = applyPartPatch(applyPartPatch(board(), "A::PKG", { rjcKPerW: 9.9 }), "A::PKG", {
      rjcKPerW: 9.8,
      heightMm: 1,
    });
    expect(typed.parts["A::PKG"].userValues).toEqual(["rjcKPerW", "heightMm"]);
  });

  it("copies only the instances that change", () => {
    const before = board();
    const after = applyInstancePatch(before, ["R1", "R2"], { powerDissipationW: 2 });
    expect(after.instances.R2).toBe(before.instances.R2);
    expect(after.instances.R1).not.toBe(before.instances.R1);
  });

  it("keeps a designator that names an Object member", () => {
    const before = board();
    before.instances = { ...before.instances };
    Object.defineProperty(before.instances, "__proto__", {
      value: inst("__proto__", "A::PKG"),
      enumerable: true,
      configurable: true,
      writable: true,
    });
    const after = applyInstancePatch(before, ["__proto__"], { active: false });
    expect(Object.keys(after.instances)).toContain("__proto__");
    expect(after.instances["__proto__"].active).toBe(false);
  });
});

describe("applyPartPatch and applyPartThermalPatch", () => {
  it("sets, clears and never renames", () => {
    const before = board();
    const after = applyPartPatch(before, "A::PKG", {
      heightMm: undefined,
      rjbKPerW: null,
      description: "new",
      partNumber: "other",
    } as never);
    const p = after.parts["A::PKG"];
    expect(p.description).toBe("new");
    expect("heightMm" in p).toBe(false);
    expect("rjbKPerW" in p).toBe(false);
    expect(p.partNumber).toBe("A");
    expect(before.parts["A::PKG"].heightMm).toBe(1.2);
    expect(after.instances).toBe(before.instances);
  });

  it("merges thermal halves member by member", () => {
    const before = board();
    const after = applyPartThermalPatch(before, "A::PKG", { tim: { enabled: true } });
    expect(after.parts["A::PKG"].thermal).toEqual({
      tim: { enabled: true, thicknessMm: 1, materialName: "TIM-3" },
      via: { enabled: false, materialName: "Via-3810" },
    });
    expect(after.parts["A::PKG"].thermal.via).toBe(before.parts["A::PKG"].thermal.via);
  });

  it("leaves the model alone for an unknown part id", () => {
    const before = board();
    expect(applyPartPatch(before, "nope", { description: "x" })).toBe(before);
    expect(applyPartThermalPatch(before, "nope", { via: { enabled: true } })).toBe(before);
  });
});

describe("derived values", () => {
  it("rows: one per instance, empty part number for a missing part", () => {
    expect(componentRows(board()).map((r) => [r.refDes, r.partNumber, r.powerDissipationW])).toEqual([
      ["R1", "A", 1],
      ["R2", "A", 2],
      ["U1", "", undefined],
      ["X1", "", undefined],
    ]);
    expect(componentRows(null)).toEqual([]);
  });

  it("selection details across two parts", () => {
    const p = board();
    const d = selectionDetails(p, selectResolvedComponents(p), ["U1", "R1", "X1"], "R1");
    expect(d.selectedInstances.map((i) => i.refDes)).toEqual(["R1", "U1", "X1"]);
    expect(d.selectedResolved.map((c) => c.instance.refDes)).toEqual(["R1", "U1"]);
    expect(d.primaryInstance?.refDes).toBe("R1");
    expect(d.selectedPart?.partNumber).toBe("A");
    expect(d.hasMultipleParts).toBe(true);
  });
});

describe("board operations", () => {
  const library: LibraryAccess = { upsertPart: vi.fn(), batchGetParts: vi.fn() };
  const ops = createBoardOperations(useWorkspaceStore, library);
  const state = () => useWorkspaceStore.getState();

  beforeEach(() => {
    useWorkspaceStore.setState({ ...initialWorkspaceValues(), pcbProject: board() });
  });

  it.each<[string, () => void, string[], string | null]>([
    [
      "select many with repeats and no primary",
      () => ops.onSelectRefDesList(["R1", "R2", "R1"], null),
      ["R1", "R2"],
      "R1",
    ],
    ["select many with a primary", () => ops.onSelectRefDesList(["R1", "R2"], "R2"), ["R1", "R2"], "R2"],
    ["select one", () => ops.onSelectRefDes("U1"), ["U1"], "U1"],
    ["select none", () => ops.onSelectRefDes(null), [], null],
    [
      "box selection without a primary",
      () => ops.onSelectComponents(selectResolvedComponents(state().pcbProject).slice(1, 3), null),
      ["R2", "U1"],
      "R2",
    ],
  ])("%s", (_name, act, selection, primary) => {
    state().setSelectedRefDes(["X1"]);
    state().setPrimaryRefDes("X1");
    act();
    expect(state().selectedRefDes).toEqual(selection);
    expect(state().primaryRefDes).toBe(primary);
  });

  it("select same part number: nothing selected changes nothing; blank numbers group as Unknown", () => {
    ops.onSelectSamePartNumber();
    expect(state().selectedRefDes).toEqual([]);
    const p = state().pcbProject!;
    // A new model, as every change makes: the store's lists are kept per model.
    state().setPcbProject({
      ...p,
      parts: { ...p.parts, "C::PKG": part("") },
      instances: { ...p.instances, U2: inst("U2", "C::PKG") },
    });
    ops.onSelectRefDesList(["U2", "R2"], "U2");
    ops.onSelectSamePartNumber();
    expect(state().selectedRefDes).toEqual(["R1", "R2", "U1", "U2"]);
    expect(state().primaryRefDes).toBe("U2");
    const r1 = selectResolvedComponents(p)[0];
    ops.onSelectSamePartNumber(r1);
    expect(state().selectedRefDes).toEqual(["R1", "R2"]);
    expect(state().primaryRefDes).toBe("R1");
  });

  it("hide others with everything selected hides nothing", () => {
    ops.onSelectRefDesList(["R1", "R2", "U1"], null);
    ops.onHideSelected();
    ops.onHideOthersSelected();
    expect(Object.values(state().pcbProject!.instances).map((i) => i.visible)).toEqual([true, true, true, true]);
  });

  it("hide others issues both updates against the latest model", () => {
    ops.onSelectRefDesList(["R1"], null);
    ops.onHideOthersSelected();
    expect(Object.values(state().pcbProject!.instances).map((i) => i.visible)).toEqual([true, false, false, true]);
  });

  it("edits on the selection do nothing when it is empty, and every edit nothing without a model", () => {
    const before = state().pcbProject;
    ops.onDeactivateSelected();
    expect(state().pcbProject).toBe(before);
    ops.onSelectRefDesList(["R1"], null);
    ops.onDeactivateSelected();
    expect(state().pcbProject!.instances.R1.active).toBe(false);
    state().setPcbProject(null);
    ops.onUpdateInstances(["R1"], { active: true });
    ops.onUpdatePart("A::PKG", { description: "x" });
    expect(state().pcbProject).toBeNull();
  });

  it("an unchanged edit still goes to the store", () => {
    const setPcbProject = vi.fn();
    const fake = { getState: () => ({ ...state(), setPcbProject }) };
    const bound = createBoardOperations(fake, library);
    bound.onUpdateInstances(["R1"], { active: true });
    bound.onUpdatePart("", { description: "x" });
    expect(setPcbProject).toHaveBeenCalledTimes(1);
    expect(setPcbProject).toHaveBeenCalledWith(state().pcbProject);
  });
});

describe("writePartToLibrary", () => {
  function setup(project: PcbProject, stored: PartRecord[] = []) {
    let current: PcbProject | null = project;
    const sent: PartRecordInput[] = [];
    const library = {
      batchGetParts: vi.fn(async () => stored),
      upsertPart: vi.fn(async (input: PartRecordInput) => {
        sent.push(input);
        return record(input);
      }),
    };
    const model = { getProject: () => current, setProject: (p: PcbProject) => (current = p) };
    return { library, model, sent, current: () => current };
  }

  it.each<[string, Partial<PcbPart>, (p: PcbProject) => void, number | null]>([
    ["the part's default power", { defaultPowerW: 0.5 }, () => undefined, 0.5],
    [
      "else the first finite instance power",
      {},
      (p) => (p.instances.R1 = inst("R1", "A::PKG", { powerDissipationW: Number.NaN })),
      2,
    ],
    [
      "else none",
      {},
      (p) => {
        p.instances.R1 = inst("R1", "A::PKG");
        p.instances.R2 = inst("R2", "A::PKG");
      },
      null,
    ],
  ])("power sent: %s", async (_name, partExtra, adjust, power) => {
    const p = board();
    p.parts["A::PKG"] = part("A", partExtra);
    adjust(p);
    const t = setup(p);
    await writePartToLibrary(t.model, t.library, "A::PKG");
    expect(t.sent[0].power).toBe(power);
    const after = t.current()!.parts["A::PKG"];
    if (power === null) expect("defaultPowerW" in after).toBe(false);
    else expect(after.defaultPowerW).toBe(power);
  });

  it("copies the stored record back, keeps the library's rja and marks the match manual", async () => {
    const p = board();
    p.parts["A::PKG"] = part("A", {
      vendorCode: "V",
      footprint: "F",
      heightMm: 2,
      description: "d",
      match: { status: "matched", confidence: 100, source: "partNumber", matchedRecordId: "A" },
    });
    const t = setup(p, [record({ partNumber: "A", rja: 42, description: "old" }), record({ partNumber: "a", rja: 7 })]);
    t.library.upsertPart.mockImplementation(async (input: PartRecordInput) => {
      t.sent.push(input);
      return { ...record(input), description: null, height: 3, materialName: "Copper" };
    });
    await writePartToLibrary(t.model, t.library, "A::PKG");
    expect(t.library.batchGetParts).toHaveBeenCalledWith(["A"]);
    expect(t.sent[0]).toMatchObject({
      partNumber: "A",
      vendorCode: "V",
      footprint: "F",
      packageType: "PKG",
      height: 2,
      rja: 42,
    });
    const after = t.current()!.parts["A::PKG"];
    expect("description" in after).toBe(false);
    expect(after).toMatchObject({ heightMm: 3, materialName: "Copper", vendorCode: "V", footprint: "F" });
    expect(after.match).toEqual({ status: "manual", confidence: 100, source: "manual", matchedRecordId: "A" });
    expect(t.current()!.instances.R1.powerDissipationW).toBe(1);
  });

  it("gives the part's new power at once to its components without a power of their own", async () => {
    const p = board();
    p.parts["A::PKG"] = part("A", { defaultPowerW: 0.4, userValues: ["defaultPowerW"] });
    p.instances.R1 = inst("R1", "A::PKG");
    p.instances.R2 = inst("R2", "A::PKG", { powerDissipationW: 2, powerSource: "user" });
    p.instances.R3 = inst("R3", "A::PKG", { powerDissipationW: 0.1, powerSource: "library" });
    p.instances.R4 = inst("R4", "A::PKG", { powerDissipationW: 0.7 });
    const t = setup(p);
    await writePartToLibrary(t.model, t.library, "A::PKG");
    const after = t.current()!;
    const powers = ["R1", "R2", "R3", "R4"].map((r) => [
      after.instances[r].powerDissipationW,
      after.instances[r].powerSource,
    ]);
    expect(powers).toEqual([
      [0.4, "library"],
      [2, "user"],
      [0.4, "library"],
      [0.7, undefined],
    ]);
    expect(after.instances.U1).toBe(p.instances.U1);
    expect(after.parts["A::PKG"].userValues).toBeUndefined();
  });

  it("sends no rja when the library has none for the part", async () => {
    const t = setup(board());
    await writePartToLibrary(t.model, t.library, "A::PKG");
    expect(t.sent[0].rja).toBeNull();
  });

  it("an edit made during the wait survives the copy-back", async () => {
    const t = setup(board());
    let release!: () => void;
    t.library.upsertPart.mockImplementation(async (input: PartRecordInput) => {
      await new Promise<void>((resolve) => (release = resolve));
      return record(input);
    });
    const done = writePartToLibrary(t.model, t.library, "A::PKG");
    await vi.waitFor(() => expect(release).toBeDefined());
    t.model.setProject(applyInstancePatch(t.current()!, ["R1"], { active: false }));
    release();
    await done;
    expect(t.current()!.instances.R1.active).toBe(false);
    expect(t.current()!.parts["A::PKG"].match?.status).toBe("manual");
  });

  it.each([
    ["the upsert", "upsertPart"],
    ["the stored-record read", "batchGetParts"],
  ] as const)("a failing %s rejects with the host's text and leaves the model", async (_name, which) => {
    const p = board();
    const t = setup(p);
    t.library[which].mockRejectedValue("database is locked");
    await expect(writePartToLibrary(t.model, t.library, "A::PKG")).rejects.toBe("database is locked");
    expect(t.current()).toBe(p);
  });

  it("does nothing for a missing part", async () => {
    const t = setup(board());
    await writePartToLibrary(t.model, t.library, "nope");
    expect(t.library.upsertPart).not.toHaveBeenCalled();
  });
});
