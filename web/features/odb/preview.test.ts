import { zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { encodeText } from "./archive";
import {
  decideOdbRotation,
  parseOdbPreview,
  readBoardThickness,
  readOdbSourceApp,
  selectMainStep,
} from "./browser/preview";

function zipFile(files: Record<string, string>, name = "job.zip"): File {
  const members: Record<string, Uint8Array> = {};
  for (const [path, text] of Object.entries(files)) members[path] = encodeText(text);
  return new File([zipSync(members)], name);
}

async function run(files: Record<string, string>, rotationMode?: "raw" | "cw" | "auto") {
  const stages: string[] = [];
  const result = await parseOdbPreview(zipFile(files), { rotationMode, onStage: (s) => stages.push(s) });
  return { result, stages, codes: result.debug.diagnostics.issues.map((i) => i.code) };
}

const MATRIX =
  "LAYER {\nROW=1\nCONTEXT=BOARD\nTYPE=SIGNAL\nNAME=top\n}\nLAYER {\nROW=2\nCONTEXT=BOARD\nTYPE=SIGNAL\nNAME=bottom\n}\n";
const PROFILE_MM = "UNITS=MM\nOB 0 0 I\nOS 100 0\nOS 100 50\nOS 0 50\nOE\n";

describe("main step", () => {
  it.each([
    [["panel", "pcb"], "pcb"],
    [["main_board", "unit"], "main_board"],
    [["b", "a"], "a"],
    [["master-x", "main"], "master-x"],
    [[" only ", "only", ""], "only"],
    [[], undefined],
  ])("of %j is %s", (names, step) => {
    expect(selectMainStep(names)).toBe(step);
  });

  it("reads only the main step's files and says so", async () => {
    const { result, stages } = await run({
      "job/matrix/matrix": MATRIX,
      "job/steps/panel/layers/comp_+_top/components": "UNITS=MM\nCMP 0 1 1 0 N P1 X\n",
      "job/steps/panel/profile": "UNITS=MM\nOB 0 0 I\nOS 500 0\nOS 500 500\nOE\n",
      "job/steps/pcb/layers/comp_+_top/components": "UNITS=MM\nCMP 0 2 2 0 N U1 Y\n",
      "job/steps/pcb/profile": PROFILE_MM,
      "job/misc/attrlist": "UNITS=MM\n.board_thickness = 1.6\n",
    });
    expect(stages).toContain("step-selected");
    expect(result.debug.sourceStep).toBe("pcb");
    expect(result.components.map((c) => c.refDes)).toEqual(["U1"]);
    expect(result.pcbStats).toEqual({ width: 100, height: 50, thickness: 1.6 });
  });

  it("takes a single step without saying so", async () => {
    const { stages, result } = await run({
      "steps/pcb/layers/comp_+_top/components": "UNITS=MM\nCMP 0 2 2 0 N U1 Y\n",
    });
    expect(stages).not.toContain("step-selected");
    expect(result.debug.placementCandidateCount).toBe(1);
  });
});

describe("source application and rotation", () => {
  it.each([
    ["auto", "Xpedition Layout 2.8", "auto:layout->raw"],
    ["auto", "FabLink with Xpedition Layout", "auto:fablink->raw"],
    ["auto", undefined, "auto:default->raw"],
    ["raw", "FabLink", "manual:raw"],
    ["cw", "anything", "manual:cw"],
  ] as const)("%s with %s decides %s", (mode, app, decision) => {
    expect(decideOdbRotation(mode, app).decision).toBe(decision);
  });

  it("reads SAVE_APP, else ODB_SOURCE", () => {
    const info = (text: string) => [{ path: "job/misc/info", data: encodeText(text) }];
    expect(readOdbSourceApp(info("ODB_SOURCE=Tool A\r\n  save_app = x\r\nSAVE_APP= Tool B \r\n"))).toBe("Tool B");
    expect(readOdbSourceApp(info("SAVE_APP=\nODB_SOURCE=Tool A\n"))).toBe("Tool A");
    expect(readOdbSourceApp(info("JOB_NAME=x\n"))).toBeUndefined();
  });
});

describe("units", () => {
  it("scales each file by its own unit and reports the placement files' unit", async () => {
    const { result } = await run({
      "job/steps/pcb/eda/data": "# no records\n",
      "job/steps/pcb/layers/comp_+_top/components": "UNITS=INCH\nCMP 0 1 1 0 N U1 Y\n",
      "job/steps/pcb/profile": PROFILE_MM,
    });
    expect(result.debug.detectedUnit).toBe("INCH");
    expect(result.pcbStats.width).toBe(100);
    expect(result.components[0]).toMatchObject({ x: 25.4, y: 25.4 });
  });

  it("reads files without a unit line in the job's unit, else in inches", async () => {
    const files = {
      "job/steps/pcb/layers/comp_+_top/components": "CMP 0 1 2 0 N U1 Y\n",
      "job/steps/pcb/profile": "OB 0 0 I\nOS 2 0\nOS 2 1\nOE\n",
      "job/misc/attrlist": ".board_thickness = 0.0472444\n",
      "job/matrix/matrix": MATRIX,
    };
    const inch = (await run(files)).result;
    expect(inch.debug.detectedUnit).toBe("INCH");
    expect(inch.pcbStats.width).toBeCloseTo(50.8, 9);
    expect(inch.pcbStats.thickness).toBeCloseTo(1.2, 4);
    expect(inch.components[0]).toMatchObject({ x: 25.4, y: 50.8 });
    const mm = (await run({ ...files, "job/misc/info": "UNITS=MM\n" })).result;
    expect(mm.debug.detectedUnit).toBe("MM");
    expect(mm.pcbStats.width).toBe(2);
    expect(mm.components[0]).toMatchObject({ x: 1, y: 2 });
  });
});

describe("board outline and thickness", () => {
  it("takes the profile file with the most points", async () => {
    const { result } = await run({
      "steps/pcb/profile": "UNITS=MM\nOB 0 0 I\nOS 1 0\nOS 1 1\nOS 0 1\nOE\n",
      "steps/pcb/outline/board": `UNITS=MM\nOB 0 0 I\n${Array.from({ length: 39 }, (_v, k) => `OS ${k + 1} ${k % 2}`).join("\n")}\nOE\n`,
    });
    expect(result.boardOutline[0]).toHaveLength(40);
  });

  it.each([
    ["UNITS=INCH\n.board_thickness = 0.062\n", 1.5748],
    ["UNITS=MM\n.board_thickness = 120\n", undefined],
    ["THICKNESS=1.0\nBOARD_THICKNESS=1.6 MM\n", 1.6],
    ["UNITS=MM\nTHICKNESS=1.0\n", 1.0],
    ["UNITS=MM\n# BOARD_THICKNESS=2\nPCB THICKNESS: 62 mil\n", 1.5748],
    ["UNITS=MM\nBOARD_THICKNESS=0\n", undefined],
  ])("readBoardThickness(%j)", (text, mm) => {
    const value = readBoardThickness(text);
    if (mm === undefined) expect(value).toBeUndefined();
    else expect(value).toBeCloseTo(mm, 9);
  });

  it("uses a thickness found in text over the stack-up's total, and says when there is none", async () => {
    const matrix = MATRIX;
    const attr = { "steps/pcb/layers/top/attrlist": "UNITS=MM\n.layer_thickness=0.5\n" };
    const withText = await run({
      "matrix/matrix": matrix,
      ...attr,
      "misc/attrlist": "UNITS=MM\n.board_thickness=1.6\n",
    });
    expect(withText.result.pcbStats.thickness).toBe(1.6);
    expect(withText.result.stackup?.totalThickness).toBe(0.5);
    const none = await run({ "matrix/matrix": matrix });
    expect(none.result.pcbStats.thickness).toBe(0);
    expect(none.codes).toEqual([
      "PLACEMENT_FILES_MISSING",
      "BOARD_OUTLINE_MISSING",
      "THICKNESS_MISSING",
      "COMPONENTS_EMPTY",
    ]);
  });
});

describe("diagnostics and stages", () => {
  it.each([
    ["an empty archive", {}],
    ["a folder of unrelated files", { "unrelated/readme.txt": "hello\n", "unrelated/data.csv": "a,b\n1,2\n" }],
    ["a file named like the folders", { steps: "x", matrix: "y", "misc/info": "UNITS=MM\n" }],
  ])("refuses %s as no ODB++ job", async (_what, files) => {
    await expect(run(files)).rejects.toThrow("not an ODB++ job (no matrix and no steps)");
  });

  it.each([
    ["a matrix alone", { "job/MATRIX/matrix": MATRIX }],
    ["a steps folder alone", { "Steps/pcb/profile": PROFILE_MM }],
  ])("reads %s as a job", async (_what, files) => {
    await expect(run(files)).resolves.toBeDefined();
  });

  it("reports a job without placements with its codes and stages", async () => {
    const { result, stages, codes } = await run({ "job/steps/pcb/stephdr": "UNITS=MM\n" });
    expect(result.debug.diagnostics).toMatchObject({ total: 4, warningCount: 2, errorCount: 2 });
    expect(codes).toEqual(["STACKUP_MISSING", "PLACEMENT_FILES_MISSING", "BOARD_OUTLINE_MISSING", "COMPONENTS_EMPTY"]);
    expect(result).toMatchObject({
      components: [],
      boardOutline: [],
      stackup: null,
      count: 0,
      pcbStats: { width: 0, height: 0, thickness: 0 },
    });
    expect(stages).toEqual([
      "preview-start",
      "read-bytes",
      "bytes-loaded",
      "zip-start",
      "zip-done",
      "archive-loaded",
      "stackup-missing",
      "placement-found",
      "pkg-map",
      "parsed-components",
      "components-built",
    ]);
  });

  it("names the step read and the other steps with placements", async () => {
    const { result, codes } = await run({
      "job/steps/pcb/layers/comp_+_top/components": "UNITS=MM\nCMP 0 1 1 0 N U1 Y\n",
      "job/steps/pcb/layers/comp_+_bot/components": "UNITS=MM\nCMP 0 1 1 0 N U2 Y\n",
      "job/steps/pcb2/layers/comp_+_top/components": "UNITS=MM\nCMP 0 1 1 0 N U1 Y\n",
      "job/steps/coupon/layers/comp_+_top/components": "UNITS=MM\nCMP 0 1 1 0 N T1 Y\n",
      "job/steps/drawing/profile": PROFILE_MM,
    });
    expect(result.debug.sourceStep).toBe("pcb2");
    expect(codes).toContain("STEP_CHOSEN");
    expect(result.debug.diagnostics.issues.find((i) => i.code === "STEP_CHOSEN")).toEqual({
      level: "warning",
      code: "STEP_CHOSEN",
      message: "Step 'pcb2' was read; also in the archive: pcb, coupon",
    });
  });

  it.each([
    [1, ["job/steps/pcb/layers/comp_+_top/components.Z"], "1 archive member is compressed"],
    [
      7,
      Array.from({ length: 7 }, (_v, k) => `job/steps/pcb/layers/l${k}/features.Z`),
      "7 archive members are compressed",
    ],
  ])("names up to five of %i compress(1) members", async (n, paths, start) => {
    const files: Record<string, string> = { "job/matrix/matrix": MATRIX };
    for (const path of paths) files[path] = "\x1f\x9d\x90";
    const { result } = await run(files);
    const issue = result.debug.diagnostics.issues[0];
    expect(issue).toMatchObject({ level: "error", code: "COMPRESSED_MEMBERS" });
    expect(issue.message.startsWith(`${start} with compress(1) (.Z) and not read: `)).toBe(true);
    for (const path of paths.slice(0, 5)) expect(issue.message).toContain(path);
    for (const path of paths.slice(5)) expect(issue.message).not.toContain(path);
    if (n > 5) expect(issue.message.endsWith(", and 2 more.")).toBe(true);
  });

  it("knows compress(1) data by its first bytes under any name", async () => {
    const members = {
      "job/matrix/matrix": encodeText(MATRIX),
      "job/steps/pcb/eda/data": new Uint8Array([0x1f, 0x9d, 0x90, 1]),
    };
    const result = await parseOdbPreview(new File([zipSync(members)], "job.zip"));
    expect(result.debug.diagnostics.issues[0].message).toContain("not read: job/steps/pcb/eda/data.");
  });

  // Members known only by their first bytes are left out of the reading as the issue says,
  // even when the bytes after the magic would read as records.
  it.each([
    ["a placement file", "job/steps/pcb/layers/comp_+_top/components", "\nUNITS=MM\nCMP 0 1 1 0 N U1 Y\n"],
    ["a profile", "job/steps/pcb/profile", `\n${PROFILE_MM}`],
    ["a matrix", "job/matrix/matrix", `\n${MATRIX}`],
  ])("does not read %s compressed under its own name", async (_what, path, text) => {
    const members: Record<string, Uint8Array> = {
      "job/steps/pcb/eda/data": encodeText("UNITS=MM\n"),
      [path]: new Uint8Array([0x1f, 0x9d, ...encodeText(text)]),
    };
    const result = await parseOdbPreview(new File([zipSync(members)], "job.zip"));
    expect(result.debug.diagnostics.issues[0].message).toContain(`not read: ${path}.`);
    expect(result.components).toEqual([]);
    expect(result.debug.placementCandidateCount).toBe(1);
    expect(result.boardOutline).toEqual([]);
    expect(result.stackup).toBeNull();
  });

  it("says when placement files gave no record", async () => {
    const { codes, result } = await run({ "steps/pcb/layers/comp_+_top/components": "UNITS=MM\n# nothing\n" });
    expect(codes).toEqual(["STACKUP_MISSING", "BOARD_OUTLINE_MISSING", "PLACEMENT_PARSE_EMPTY", "COMPONENTS_EMPTY"]);
    expect(result.debug.matchedPlacementPaths).toEqual([]);
  });

  it("reads rotations raw when asked, counter-clockwise in the model", async () => {
    const files = {
      "steps/pcb/layers/comp_+_top/components":
        "UNITS=MM\nCMP 0 1 1 90 N U1 Y\nCMP 0 1 1 0 N U2 Y\nCMP 0 1 1 360 N U3 Y\n",
    };
    expect((await run(files, "raw")).result.components.map((c) => c.rotation)).toEqual([270, 0, 0]);
    const cw = (await run(files, "cw")).result;
    expect(cw.components.map((c) => c.rotation)).toEqual([90, 0, 0]);
    expect(cw.debug).toMatchObject({ rotationMode: "cw", rotationDecision: "manual:cw" });
  });
});
