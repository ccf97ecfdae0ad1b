import { describe, expect, it } from "vitest";
import {
  createEmptyProject,
  defaultPartThermal,
  type PcbInstance,
  type PcbPart,
  type PcbProject,
} from "@/features/board/model";
import { boardStatusBarInput, type StatusSources } from "@/features/board/statusFacts";
import { statusBarItems } from "./statusBarItems";

const EMPTY: StatusSources = {
  pcbProject: null,
  selectedRefDes: [],
  viewerCoords: null,
  currentSide: null,
  importedFileName: null,
  libraryCount: null,
  viewMode: "2d",
  userThicknessMm: null,
  thickness: "",
};

function part(partNumber: string, status?: "matched" | "unmatched" | "manual"): PcbPart {
  return {
    partNumber,
    packageType: "PKG",
    materialName: "Typical Plastic Package",
    thermal: defaultPartThermal(),
    ...(status ? { match: { status, confidence: status === "unmatched" ? 0 : 100, source: "partNumber" } } : {}),
  };
}

function instance(refDes: string, partId: string, extra: Partial<PcbInstance> = {}): PcbInstance {
  return { refDes, partId, x: 0, y: 0, rotation: 0, side: "TOP", active: true, visible: true, ...extra };
}

/** A board of `total` instances of which the first `mapped` use a matched part. */
function board(total: number, mapped: number, stats = { width: 100, height: 50, thickness: 0 }): PcbProject {
  const project = createEmptyProject();
  project.parts["A::PKG"] = part("A", "matched");
  project.parts["B::PKG"] = part("B", "unmatched");
  for (let i = 0; i < total; i++) {
    const refDes = `R${i + 1}`;
    project.instances[refDes] = instance(refDes, i < mapped ? "A::PKG" : "B::PKG");
  }
  project.board.stats = stats;
  return project;
}

const items = (over: Partial<StatusSources>) => statusBarItems(boardStatusBarInput({ ...EMPTY, ...over }));

describe("statusBarItems", () => {
  it("shows only the empty-board text and the library item for an empty store", () => {
    expect(items({ libraryCount: 12 })).toEqual({ left: ["No project loaded"], right: ["Library: 12 parts"] });
  });

  it.each([
    ["importedFileName first", { importedFileName: "board.emn" }, "board.emn"],
    ["else the model's source file name", { importedFileName: null }, "from-meta.emn"],
  ])("file item: %s", (_name, over, expected) => {
    const project = board(1, 1);
    project.metadata.sourceFileName = "from-meta.emn";
    expect(items({ pcbProject: project, ...over }).left[0]).toBe(expected);
  });

  it("says a project is loaded when a nameless board has instances, and nothing more for none", () => {
    expect(items({ pcbProject: board(2, 2) }).left[0]).toBe("Project loaded");
    expect(items({ pcbProject: board(0, 0) }).left).toEqual([
      "No project loaded",
      "W: 100.00 mm H: 50.00 mm T: 1.60 mm (assumed)",
    ]);
  });

  it.each([
    ["999 of 1000 rounds to 100%", 1000, 999, "Mapped 100%"],
    ["3 of 4", 4, 3, "Mapped 3 · Unmapped 1"],
    ["all of 2", 2, 2, "Mapped 100%"],
    ["none of 2", 2, 0, "Mapped 0 · Unmapped 2"],
  ])("mapping: %s", (_name, total, mapped, expected) => {
    const left = items({ pcbProject: board(total, mapped) }).left;
    expect(left).toContain(expected);
    expect(left).toContain(`${total.toLocaleString()} components`);
  });

  it("counts a manual match as mapped and an instance whose part is missing as unmapped", () => {
    const project = board(0, 0);
    project.parts["M::PKG"] = part("M", "manual");
    project.instances.U1 = instance("U1", "M::PKG");
    project.instances.U2 = instance("U2", "GONE::PKG");
    expect(items({ pcbProject: project }).left).toContain("Mapped 1 · Unmapped 1");
  });

  it("adds up the heat of active instances only; bad or missing power counts as 0", () => {
    const project = board(0, 0);
    project.parts["A::PKG"] = part("A", "matched");
    project.instances.U1 = instance("U1", "A::PKG", { powerDissipationW: 1.25 });
    project.instances.U2 = instance("U2", "A::PKG", { powerDissipationW: 10, active: false });
    project.instances.U3 = instance("U3", "A::PKG", { powerDissipationW: Number.NaN });
    project.instances.U4 = instance("U4", "A::PKG");
    expect(items({ pcbProject: project }).left).toContain("Total Heat: 1.250 W");
    expect(items({ pcbProject: board(3, 3) }).left).toContain("Total Heat: 0.000 W");
  });

  it("never sums to Infinity: powers beyond 1e6 W or negative count as 0", () => {
    const project = board(0, 0);
    project.parts["A::PKG"] = part("A", "matched");
    ["U1", "U2", "U3"].forEach((r) => (project.instances[r] = instance(r, "A::PKG", { powerDissipationW: 1e308 })));
    project.instances.U4 = instance("U4", "A::PKG", { powerDissipationW: -5 });
    project.instances.U5 = instance("U5", "A::PKG", { powerDissipationW: 1e6 });
    expect(items({ pcbProject: project }).left).toContain("Total Heat: 1000000.000 W");
  });

  it.each([
    ["user thickness wins", 2.4, 1.6, 1.2, "W: 100.00 mm H: 50.00 mm T: 2.40 mm"],
    ["user 0 falls back to the statistics", 0, 1.6, 1.2, "W: 100.00 mm H: 50.00 mm T: 1.60 mm"],
    ["then the stack-up total", null, 0, 1.234, "W: 100.00 mm H: 50.00 mm T: 1.23 mm"],
    [
      "no thickness known: the assumed one, said so",
      null,
      0,
      undefined,
      "W: 100.00 mm H: 50.00 mm T: 1.60 mm (assumed)",
    ],
  ])("size item: %s", (_name, user, statsThickness, stackupTotal, expected) => {
    const project = board(1, 1, { width: 100, height: 50, thickness: statsThickness });
    if (stackupTotal !== undefined) {
      project.board.stackup = { source: "user", totalThickness: stackupTotal, layers: [], warnings: [] };
    }
    expect(items({ pcbProject: project, userThicknessMm: user }).left[1]).toBe(expected);
  });

  it("counts the selection", () => {
    expect(items({ pcbProject: board(3, 3), selectedRefDes: ["R1", "R2"] }).left.at(-1)).toBe("2 selected");
  });

  it("shows side and cursor in 2D and drops them in 3D", () => {
    const over: Partial<StatusSources> = {
      currentSide: "bottom",
      viewerCoords: { x: 12.345, y: -3.05 },
      libraryCount: 0,
    };
    expect(items({ ...over, viewMode: "2d" }).right).toEqual(["Bottom", "X 12.3 Y -3.0 mm", "Library empty"]);
    expect(items({ ...over, viewMode: "3d" }).right).toEqual(["Library empty"]);
    expect(items({ currentSide: "all" }).right).toEqual([]);
  });

  it("shows no library item while the count is unknown", () => {
    expect(items({ libraryCount: null }).right).toEqual([]);
  });
});
