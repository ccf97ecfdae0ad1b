import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { createEmptyProject, type PcbProject } from "./model";
import {
  ASSUMED_BOARD_THICKNESS_MM,
  currentBoardThickness,
  thicknessNote,
  withCurrentThickness,
  type ThicknessSources,
} from "./thickness";

/** A board as a reader or a project file leaves it. */
function board(thicknessMm: number, statsThickness: number, stackupTotal?: number): PcbProject {
  const project = createEmptyProject();
  project.board.thicknessMm = thicknessMm;
  project.board.stats = { width: 100, height: 80, thickness: statsThickness };
  if (stackupTotal !== undefined)
    project.board.stackup = { source: "user", totalThickness: stackupTotal, layers: [], warnings: [] };
  return project;
}

describe("currentBoardThickness", () => {
  it.each<[string, ThicknessSources, number, boolean, "file" | "stack-up" | "assumed"]>([
    [
      "an IDF import: the field and the file agree",
      { pcbProject: board(2.06248, 2.06248), thickness: "2.06248" },
      2.06248,
      false,
      "file",
    ],
    // A project saved after a 1.6 mm stack-up keeps the file's statistics.
    [
      "a reopened project: the field beats the file's statistics",
      { pcbProject: board(1.6, 2.06248), thickness: "1.6" },
      1.6,
      false,
      "stack-up",
    ],
    [
      "a reopened project whose field was emptied: the model's thickness",
      { pcbProject: board(1.6, 2.06248), thickness: "" },
      1.6,
      false,
      "stack-up",
    ],
    [
      "a stack-up applied this session",
      { pcbProject: board(2.06248, 2.06248), thickness: "1.6", userThicknessMm: 1.6 },
      1.6,
      false,
      "stack-up",
    ],
    [
      "a library sync cleared the user value: the field still holds it",
      { pcbProject: board(2.06248, 2.06248), thickness: "1.6", userThicknessMm: null },
      1.6,
      false,
      "stack-up",
    ],
    ["a typed field with a unit", { pcbProject: board(0, 0), thickness: "1.2 mm" }, 1.2, false, "file"],
    ["an archive with only a stack-up total", { pcbProject: board(0, 0, 0.82), thickness: "" }, 0.82, false, "file"],
    ["an archive without any thickness: assumed", { pcbProject: board(0, 0), thickness: "" }, 1.6, true, "assumed"],
    [
      "a board file without a thickness row (field 0): assumed",
      { pcbProject: board(0, 0), thickness: "0" },
      1.6,
      true,
      "assumed",
    ],
    ["text that is no number: the model's", { pcbProject: board(2, 2), thickness: "abc" }, 2, false, "file"],
    ["a negative field: the model's", { pcbProject: board(2, 2), thickness: "-1" }, 2, false, "file"],
  ])("%s", (_name, sources, mm, assumed, from) => {
    expect(currentBoardThickness(sources)).toEqual(
      from === "stack-up" ? { mm, assumed, fromStackup: true } : { mm, assumed },
    );
  });

  it.each([
    ["the file's value", { mm: 2.2859999999999996, assumed: false }, "Default from imported PCB: 2.286 mm"],
    ["the user's stack-up", { mm: 1.6, assumed: false, fromStackup: true }, "From the stack-up: 1.6 mm"],
    ["none stated", { mm: 1.6, assumed: true }, "Assumed: 1.6 mm (the board file states none)"],
  ])("notes %s", (_name, thickness, note) => {
    expect(thicknessNote(thickness)).toBe(note);
  });

  it("knows no thickness without a board", () => {
    expect(currentBoardThickness({ pcbProject: null, thickness: "1.6" })).toBeNull();
  });
});

describe("withCurrentThickness", () => {
  it("gives the exports the current thickness, and the same model when it already has it", () => {
    const reopened = board(2.06248, 2.06248);
    const applied = withCurrentThickness({ pcbProject: reopened, thickness: "1.6" })!;
    expect(applied.board.thicknessMm).toBe(1.6);
    expect(applied.board.stats).toBe(reopened.board.stats);
    expect(reopened.board.thicknessMm).toBe(2.06248);
    expect(withCurrentThickness({ pcbProject: reopened, thickness: "" })).toBe(reopened);
    expect(withCurrentThickness({ pcbProject: board(0, 0), thickness: "" })!.board.thicknessMm).toBe(1.6);
  });
});

describe("the assumed thickness", () => {
  it("is the STEP solid's too: the host builds a board without a thickness as thick as the pages assume", () => {
    const host = readFileSync(join(import.meta.dirname, "../../../src/step_export/board_solid.cpp"), "utf8");
    const rule = /double board_thickness\([^)]*\) \{[^}]*\? t : ([0-9.]+);/.exec(host);
    expect(Number(rule?.[1])).toBe(ASSUMED_BOARD_THICKNESS_MM);
  });
});
