import { describe, expect, it } from "vitest";
import type { PcbProject, PcbStackup } from "@/features/board/model";
import {
  CVPROJ_SCHEMA,
  CVPROJ_VERSION,
  INVALID_STRUCTURE,
  UNSUPPORTED_VERSION,
  buildCvprojSnapshot,
  buildCvprojSnapshotInput,
  contentHash,
  parseCvprojText,
  serializeCvprojSnapshot,
} from "./format";
import { boardProject, instance } from "./testProject";
import { checkProjectSize, MAX_LOOP_POINTS } from "./bounds";
import {
  deepProjectText,
  manyComponentsText,
  powerProjectText,
  projectCases,
  smallProject,
} from "../../../scripts/make-hostile-projects.mjs";

const stackup: PcbStackup = { source: "user", layers: [], warnings: [] };
const sources = (over: Partial<Parameters<typeof buildCvprojSnapshotInput>[0]> = {}) => ({
  pcbProject: boardProject(),
  thickness: "",
  odbStackup: null,
  importedFileName: null,
  ...over,
});

const fileText = (value: unknown) => JSON.stringify(value);
const goodProject = () => boardProject();

describe("opening checks", () => {
  const cases: [string, string, string][] = [
    ["empty file", "", "Invalid .cvproj JSON: "],
    ["not JSON", "{schema:", "Invalid .cvproj JSON: "],
    ["null", "null", INVALID_STRUCTURE],
    ["a number", "3", INVALID_STRUCTURE],
    ["an array", "[]", INVALID_STRUCTURE],
    ["version 2", fileText({ schema: CVPROJ_SCHEMA, version: 2, project: goodProject() }), UNSUPPORTED_VERSION],
    ["version as text", fileText({ schema: CVPROJ_SCHEMA, version: "3", project: goodProject() }), UNSUPPORTED_VERSION],
    ["version 5", fileText({ schema: CVPROJ_SCHEMA, version: 5, project: goodProject() }), UNSUPPORTED_VERSION],
    ["other schema", fileText({ schema: "other", version: 4, project: goodProject() }), INVALID_STRUCTURE],
    ["other schema, odd version", fileText({ schema: "other", version: 2 }), INVALID_STRUCTURE],
    ["no project", fileText({ schema: CVPROJ_SCHEMA, version: 4 }), INVALID_STRUCTURE],
    ["project 0", fileText({ schema: CVPROJ_SCHEMA, version: 4, project: 0 }), INVALID_STRUCTURE],
    ["project text", fileText({ schema: CVPROJ_SCHEMA, version: 4, project: "x" }), INVALID_STRUCTURE],
  ];
  it.each(cases)("%s", (_name, text, message) => {
    expect(() => parseCvprojText(text)).toThrowError(message);
    try {
      parseCvprojText(text);
    } catch (error) {
      // The page shows the error's text form.
      expect(String(error).startsWith(`Error: ${message}`)).toBe(true);
    }
  });

  it("accepts a file without savedAt, as parsed", () => {
    const project = goodProject();
    const parsed = parseCvprojText(fileText({ schema: CVPROJ_SCHEMA, version: 4, project }));
    expect(parsed.project).toEqual(project);
    expect(parsed.savedAt).toBeUndefined();
  });
});

describe("project shape before anything is recorded", () => {
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- the cases reach into any member
  type Mutate = (p: Record<string, any>) => void;
  const refused: [string, Mutate][] = [
    ["no board", (p) => delete p.board],
    ["board null", (p) => (p.board = null)],
    ["no parts", (p) => delete p.parts],
    ["parts a list", (p) => (p.parts = [])],
    ["a part that is text", (p) => (p.parts.X = "x")],
    ["no instances", (p) => delete p.instances],
    ["an instance that is null", (p) => (p.instances.R9 = null)],
    ["outline not a list", (p) => (p.board.outlineLoops = {})],
    ["a loop of numbers", (p) => (p.board.outlineLoops = [[1, 2]])],
    ["holes missing", (p) => delete p.board.holes],
    ["thickness missing", (p) => delete p.board.thicknessMm],
    ["thickness text", (p) => (p.board.thicknessMm = "1.6")],
    ["thickness null (NaN as written)", (p) => (p.board.thicknessMm = null)],
    ["metadata a list", (p) => (p.metadata = [])],
    ["a hole scale of 0", (p) => (p.metadata.idfDrilledHoleScale = 0)],
    ["a hole scale in text", (p) => (p.metadata.idfDrilledHoleScale = "0.0254")],
  ];
  it.each(refused)("refuses %s", (_name, mutate) => {
    const project = JSON.parse(JSON.stringify(goodProject()));
    mutate(project);
    expect(() => parseCvprojText(fileText({ schema: CVPROJ_SCHEMA, version: 4, project }))).toThrowError(
      INVALID_STRUCTURE,
    );
  });

  it("gives a project without metadata empty metadata", () => {
    const project = JSON.parse(JSON.stringify(goodProject()));
    delete project.metadata;
    expect(parseCvprojText(fileText({ schema: CVPROJ_SCHEMA, version: 4, project })).project.metadata).toEqual({});
  });
});

describe("board stats as stored", () => {
  const round = [
    [
      { x: 50, y: 50, angle: 0, id: 0 },
      { x: 75, y: 50, angle: 360, id: 0 },
    ],
  ];
  const square = [
    [
      { x: 0, y: 0, id: 0 },
      { x: 10, y: 0, id: 0 },
      { x: 10, y: 5, id: 0 },
    ],
  ];
  // A half disc: the straight side, then the arc back to its start.
  const halfDisc = [
    [
      { x: 0, y: 0, angle: 0, id: 0 },
      { x: 20, y: 0, angle: 180, id: 0 },
      { x: 0, y: 0, angle: 0, id: 0 },
    ],
  ];
  it.each([
    ["a round board saved by an older build", round, { width: 25, height: 0, thickness: 1.2 }, [50, 50, 1.2]],
    ["a round board measured right", round, { width: 50, height: 50, thickness: 1.6 }, [50, 50, 1.6]],
    ["an arc's board saved by an older build", halfDisc, { width: 20, height: 0, thickness: 1.6 }, [20, 10, 1.6]],
    ["a straight outline, as stored", square, { width: 12, height: 7, thickness: 1.6 }, [12, 7, 1.6]],
  ])("%s: the stats read at open", (_name, loops, stats, [width, height, thickness]) => {
    const project = JSON.parse(JSON.stringify(goodProject()));
    project.board.outlineLoops = loops;
    project.board.stats = stats;
    const board = parseCvprojText(fileText({ schema: CVPROJ_SCHEMA, version: 4, project })).project.board;
    expect(board.stats.width).toBeCloseTo(width, 9);
    expect(board.stats.height).toBeCloseTo(height, 9);
    expect(board.stats.thickness).toBe(thickness);
    expect(board.outlineLoops).toEqual(loops);
  });
});

describe("version 3 files", () => {
  const v3 = (sourceFormat: string | undefined, rotations: number[]) => {
    const instances = rotations.map((rotation, i) => instance(`U${i}`, { rotation, side: i % 2 ? "BOTTOM" : "TOP" }));
    const metadata = sourceFormat === undefined ? {} : { sourceFormat: sourceFormat as "odb" };
    const project = boardProject(instances, metadata);
    if (sourceFormat === undefined) delete project.metadata.sourceFormat;
    return parseCvprojText(fileText({ schema: CVPROJ_SCHEMA, version: 3, project })).project;
  };
  it.each([
    ["odb", [90, 0, 30, 270, 360, 450], [270, 0, 330, 90, 0, 270]],
    ["idf", [90, 30], [90, 30]],
    [undefined, [90, 30], [90, 30]],
  ])("%s rotations open counter-clockwise", (format, stored, expected) => {
    const rotations = Object.values(v3(format, stored).instances).map((i) => i.rotation);
    expect(rotations).toEqual(expected);
    for (const r of rotations) expect(Object.is(r, -0)).toBe(false);
  });

  it("keeps geometry and instance order, and is written back as version 4", () => {
    const project = v3("odb", [10, 20, 30]);
    expect(Object.keys(project.instances)).toEqual(["U0", "U1", "U2"]);
    expect(project.parts["R::0603"].geometry).toEqual(boardProject().parts["R::0603"].geometry);
    expect(buildCvprojSnapshot({ project }).version).toBe(CVPROJ_VERSION);
  });

  it("a version 4 ODB++ file is not converted again", () => {
    const project = boardProject([instance("U1", { rotation: 90 })], { sourceFormat: "odb" });
    expect(
      parseCvprojText(fileText({ schema: CVPROJ_SCHEMA, version: 4, project })).project.instances.U1.rotation,
    ).toBe(90);
  });
});

describe("snapshot input", () => {
  it.each([
    ["abc", 1.6],
    ["0", 0],
    ["2.4", 2.4],
    ["  1.2 mm", 1.2],
    ["-1", -1],
    ["", 1.6],
    ["Infinity", 1.6],
  ])("thickness field %j stores %d over the model's 1.6", (thickness, expected) => {
    expect(buildCvprojSnapshotInput(sources({ thickness }))?.project.board.thicknessMm).toBe(expected);
  });

  it("is null without a model and leaves the model untouched", () => {
    expect(buildCvprojSnapshotInput(sources({ pcbProject: null }))).toBeNull();
    const model = boardProject();
    const before = JSON.stringify(model);
    buildCvprojSnapshotInput(
      sources({ pcbProject: model, thickness: "3", odbStackup: stackup, importedFileName: "x.emn" }),
    );
    expect(JSON.stringify(model)).toBe(before);
  });

  it("writes no stackup key when neither the page nor the model has one", () => {
    const text = serializeCvprojSnapshot(buildCvprojSnapshot(buildCvprojSnapshotInput(sources())!));
    expect(JSON.parse(text).project.board).not.toHaveProperty("stackup");
  });

  it("takes the working stack-up over the model's, and the imported name over the stored one", () => {
    const model = boardProject();
    model.board.stackup = { source: "matrix", layers: [], warnings: ["w"] };
    const input = buildCvprojSnapshotInput(
      sources({ pcbProject: model, odbStackup: stackup, importedFileName: "a.emn" }),
    )!;
    expect(input.project.board.stackup).toBe(stackup);
    expect(input.project.metadata.sourceFileName).toBe("a.emn");
    const kept = buildCvprojSnapshotInput(sources({ pcbProject: model }))!;
    expect(kept.project.board.stackup).toBe(model.board.stackup);
    expect(kept.project.metadata.sourceFileName).toBe("board.emn");
    // The model's key order is kept.
    expect(Object.keys(kept.project.board)).toEqual(Object.keys(model.board));
  });
});

describe("text form", () => {
  const snapshot = (project = boardProject()) =>
    buildCvprojSnapshot({ project }, new Date(Date.UTC(2024, 4, 1, 8, 30)));

  it("has the envelope keys in order, two spaces, and no final line break", () => {
    const text = serializeCvprojSnapshot(snapshot());
    expect(
      text.startsWith(
        '{\n  "schema": "corvadel.cvproj",\n  "version": 4,\n  "savedAt": "2024-05-01T08:30:00.000Z",\n  "project": {\n    "parts": {',
      ),
    ).toBe(true);
    expect(text.endsWith("\n}")).toBe(true);
    expect(text).toContain('"holes": [\n');
    expect(text).toContain('"metadata": {\n');
  });

  it("writes text outside ASCII unescaped, non-finite numbers as null, empty members compact", () => {
    const project = boardProject([instance("R1", { powerDissipationW: Number.NaN, x: -0 })], {
      sourceFileName: "Platine_äöü_基板.emn",
    });
    project.board.holes = [];
    const text = serializeCvprojSnapshot(snapshot(project));
    expect(text).toContain('"sourceFileName": "Platine_äöü_基板.emn"');
    expect(text).toContain('"powerDissipationW": null');
    expect(text).toContain('"holes": []');
    expect(text).toContain('"x": 0,');
  });

  it.each([
    ["without a source archive", {}],
    [
      "with the imported archive's record",
      { sourceFormat: "odb", sourceArchive: { path: "/jobs/a.tgz", size: 3, sha256: "ab".repeat(32) } },
    ],
  ] as const)("round-trips through the opening checks %s", (_what, metadata) => {
    const text = serializeCvprojSnapshot(snapshot(boardProject(undefined, metadata)));
    expect(parseCvprojText(text)).toEqual(JSON.parse(text));
    expect(serializeCvprojSnapshot(parseCvprojText(text))).toBe(text);
  });
});

describe("content hash", () => {
  const text = (project: PcbProject, at: number) =>
    serializeCvprojSnapshot(buildCvprojSnapshot({ project }, new Date(at)));

  it("ignores the time and changes with the content", () => {
    const project = boardProject();
    const a = text(project, 1);
    const b = text(project, 2);
    expect(a).not.toBe(b);
    expect(contentHash(a)).toBe(contentHash(b));
    const moved = { ...project, instances: { R1: { ...project.instances.R1, x: 5 } } };
    expect(contentHash(text(moved, 1))).not.toBe(contentHash(a));
    // One character more or less, or the same content in another order, is another content.
    expect(contentHash(a.replace('"R1"', '"R11"'))).not.toBe(contentHash(a));
    const swapped = {
      ...project,
      metadata: { sourceFileName: project.metadata.sourceFileName, sourceFormat: project.metadata.sourceFormat },
    };
    expect(contentHash(text(swapped, 1))).not.toBe(contentHash(a));
  });

  it("reads a file without savedAt as the content it holds", () => {
    const bare = JSON.stringify({ schema: CVPROJ_SCHEMA, version: CVPROJ_VERSION, project: boardProject() }, null, 2);
    expect(contentHash(bare)).toBe(contentHash(text(boardProject(), 1)));
  });
});

describe("what a project may hold", () => {
  it.each(projectCases({ points: MAX_LOOP_POINTS + 1 }).map((c) => [c.name, c] as const))(
    "%s is refused at open, naming the field",
    (_name, c) => {
      expect(() => parseCvprojText(c.make())).toThrowError(c.error);
    },
    30_000,
  );

  it.each<[string, string]>([
    ["64 levels", deepProjectText(60)],
    ["a power of 1e6 W", powerProjectText(1e6)],
    ["a power of 0", powerProjectText(0)],
  ])("opens %s", (_name, text) => {
    expect(parseCvprojText(text).project.board.thicknessMm).toBe(1.6);
  });

  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- the cases reach into any member
  it.each<[string, (p: Record<string, any>) => void, string]>([
    [
      "a negative part power",
      (p) => (p.parts["R::0603"].defaultPowerW = -1),
      "part R::0603: defaultPowerW -1 is negative",
    ],
    ["a negative resistance", (p) => (p.parts["R::0603"].rjcKPerW = -0.5), "part R::0603: rjcKPerW -0.5 is negative"],
    [
      "a part power beyond reason",
      (p) => (p.parts["R::0603"].defaultPowerW = 2e6),
      "defaultPowerW 2000000 is more than",
    ],
    [
      "too many loops",
      (p) => (p.board.outlineLoops = Array.from({ length: 200_001 }, () => [])),
      "board outline loop: 200,001 loops",
    ],
  ])("refuses %s", (_name, mutate, message) => {
    const file = smallProject();
    mutate(file.project);
    expect(() => parseCvprojText(JSON.stringify(file))).toThrowError(message);
  });

  it("bounds the components", () => {
    expect(() =>
      checkProjectSize({ instances: Object.fromEntries(Array.from({ length: 500_001 }, (_, i) => [`R${i}`, {}])) }),
    ).toThrowError("instances: 500,001 components, more than 500,000");
    expect(() => parseCvprojText(manyComponentsText(2_000))).not.toThrow();
  });
});
