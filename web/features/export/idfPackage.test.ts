import { unzipSync } from "fflate";
import { describe, expect, it } from "vitest";
import type { BoardOutlinePoint, PcbProject } from "@/features/board/model";
import { parseEmn } from "@/features/idf/emn";
import { parseEmpDetailed, parseEmpPartGeometry } from "@/features/idf/emp";
import { buildCleanedIdfPackage, buildCleanedIdfTexts } from "./idfPackage";
import { activeComponents, idfText } from "./text";
import { outlineRect, rect, smallBoard } from "./testSupport";

async function unpack(project: PcbProject, name: string | null, includeHoles = true) {
  const pkg = buildCleanedIdfPackage(project, name, includeHoles);
  const bytes = new Uint8Array(await pkg.blob.arrayBuffer());
  const members = unzipSync(bytes);
  const decoder = new TextDecoder();
  return {
    pkg,
    bytes,
    names: Object.keys(members),
    texts: Object.values(members).map((m) => decoder.decode(m)),
  };
}

/** The board file and library file read back, checked against the model's active components (names as written). */
function expectReadsBack(project: PcbProject, emn: string, emp: string) {
  const board = parseEmn(emn);
  const library = parseEmpDetailed(emp);
  expect(board.diagnostics ?? []).toEqual([]);
  expect(library.diagnostics).toEqual([]);
  const active = activeComponents(project);
  expect(board.components.map((c) => [c.refDes, c.x, c.y, c.rotation, c.side])).toEqual(
    active.map(({ instance: i }) => [idfText(i.refDes, "UNKNOWN_REF"), i.x, i.y, i.rotation, i.side]),
  );
  return { board, library };
}

const components = [
  { refDes: "U1", x: 10.5, y: 20.25, rotation: 90, power: 0.5, partId: "CHIP", part: { geometry: [rect(-2, -1, 2, 1)], heightMm: 1.2, rjbKPerW: 12, tjLimitC: 125 } },
  { refDes: "U2", x: 30, y: 40, rotation: 45, side: "BOTTOM" as const, power: 0.7, partId: "CHIP" },
  { refDes: "R1", x: 5, y: 5, partId: "RES" },
  { refDes: "OFF", x: 1, y: 1, active: false, partId: "GONE", part: { geometry: [rect(0, 0, 1, 1)] } },
];

describe("buildCleanedIdfPackage", () => {
  it("packs the two files, stored, in order, under the source's stem", async () => {
    const { pkg, names, texts, bytes } = await unpack(smallBoard({ components }), "board.emn");
    expect(pkg.filename).toBe("board_cleaned_idf.zip");
    expect(pkg.exportedComponentCount).toBe(3);
    expect(names).toEqual(["board_cleaned.emn", "board_cleaned.emp"]);
    // Compression method 0 (stored) in the first local header.
    expect(bytes[8] | (bytes[9] << 8)).toBe(0);
    const [emn, emp] = texts;
    expect(emn.split("\n").slice(0, 6)).toEqual([
      ".HEADER",
      expect.stringMatching(/^BOARD_FILE 3\.0 "Corvadel" \d{4}\/\d\d\/\d\d\.\d\d:\d\d:\d\d 1$/),
      '"board" MM',
      ".END_HEADER",
      ".BOARD_OUTLINE UNOWNED",
      "1.600000",
    ]);
    expect(emn.endsWith(".END_PLACEMENT\n")).toBe(true);
    expect(emn).toContain('"PKG_CHIP" "CHIP" "U1"\n10.500000 20.250000 0.000000 90.000000 TOP PLACED\n');
    expect(emn).toContain('"PKG_CHIP" "CHIP" "U2"\n30.000000 40.000000 0.000000 45.000000 BOTTOM PLACED\n');
    expect(emn).not.toContain("OFF");
    // One block per distinct part; the first component's power; parts without geometry get none.
    expect(emp.match(/\.ELECTRICAL/g)).toHaveLength(1);
    expect(emp).toContain('"PKG_CHIP" "CHIP" MM 1.200000\n');
    expect(emp).toContain("PROP THETA_JB 12.000000\nPROP POWER_OPR 500.000000\nPROP TJ_MAX 125.000000\n.END_ELECTRICAL\n");
    expect(emp).not.toContain("THETA_JC");
    const { library } = expectReadsBack(smallBoard({ components }), emn, emp);
    expect(library.components[0].heightMm).toBeCloseTo(1.2, 9);
    expect(parseEmpPartGeometry(library.components[0].geometryLines)).toHaveLength(1);
  });

  it("names a package without a source file corvadel_project", async () => {
    const { pkg, names, texts } = await unpack(smallBoard({ components }), null);
    expect(pkg.filename).toBe("corvadel_project_cleaned_idf.zip");
    expect(names).toEqual(["corvadel_project_cleaned.emn", "corvadel_project_cleaned.emp"]);
    expect(texts[0].split("\n")[2]).toBe('"Corvadel_Project" MM');
  });

  it("replaces double quotes and control characters in names", () => {
    const project = smallBoard({ components: [{ refDes: 'Q"1\u0007', partId: 'P"N' }] });
    const { stem, emn } = buildCleanedIdfTexts(project, 'my "x".emn', true);
    expect(stem).toBe("my _x_");
    expect(emn).toContain('"my _x_" MM');
    expect(emn).toContain('"PKG_P_N" "P_N" "Q_1_"');
    expectReadsBack(project, emn, buildCleanedIdfTexts(project, null, true).emp);
  });

  it("falls back on unknown names and the 0.001 mm height", () => {
    const project = smallBoard({ components: [{ refDes: "X", part: { partNumber: " ", packageType: "", geometry: [rect(0, 0, 1, 1)], heightMm: 0 } }] });
    const { emn, emp } = buildCleanedIdfTexts(project, "b", true);
    expect(emn).toContain('"UNKNOWN_PKG" "UNKNOWN_PART" "X"');
    expect(emp).toContain('"UNKNOWN_PKG" "UNKNOWN_PART" MM 0.001000');
  });

  it.each([
    ["raw lines from the IDF import", { rawHoles: ["  3.0 10 10 PTHR BOARD MTG ECAD ", "", "1.0 5 5 PTH U1 PIN ECAD"], holes: [{ x: 1, y: 1, dia: 2 }] }, true, ["3.0 10 10 PTHR BOARD MTG ECAD", "1.0 5 5 PTH U1 PIN ECAD"]],
    ["board holes without raw lines", { holes: [{ x: 1.5, y: 2, dia: 0.8 }] }, true, ["0.800000 1.500000 2.000000 NPTH BOARD MTG UNOWNED"]],
    ["no holes", {}, true, null],
    ["holes left out", { holes: [{ x: 1, y: 1, dia: 2 }] }, false, null],
  ])("drilled holes: %s", (_name, board, includeHoles, lines) => {
    const project = smallBoard({ ...board, components: [{ refDes: "U1" }] });
    const { emn } = buildCleanedIdfTexts(project, "b.emn", includeHoles);
    const section = /\.DRILLED_HOLES\n([\s\S]*?)\.END_DRILLED_HOLES\n/.exec(emn);
    if (lines === null) expect(section).toBeNull();
    else expect(section![1].split("\n").slice(0, -1)).toEqual(lines);
    expect(parseEmn(emn).diagnostics ?? []).toEqual([]);
  });

  it("labels points by their loop, so a point-numbered outline reads back as its loops", () => {
    // The ODB++ reader numbers every point; an outline and one cut-out.
    let n = 0;
    const numbered = (loop: BoardOutlinePoint[]) => loop.map((p) => ({ ...p, id: n++ }));
    const outline = [numbered(outlineRect(0, 0, 50, 30)), numbered(outlineRect(10, 10, 20, 20))];
    const project = smallBoard({
      outline,
      components: [
        { refDes: "U1", x: 5, y: 5, part: { geometry: [rect(0, 0, 2, 2).map((p, i) => ({ ...p, id: 100 + i }))] } },
      ],
    });
    const { emn, emp } = buildCleanedIdfTexts(project, "odb.tgz", true);
    const { board, library } = expectReadsBack(project, emn, emp);
    expect(board.outlineLoops.map((l) => l.length)).toEqual([5, 5]);
    expect(board.stats.width).toBe(50);
    expect(parseEmpPartGeometry(library.components[0].geometryLines).map((l) => l.length)).toEqual([5]);
  });

  it("keeps arcs and circles through a read back", () => {
    const outline: BoardOutlinePoint[][] = [
      [
        { x: 0, y: 0, id: 0 },
        { x: 60, y: 0, id: 0 },
        { x: 60, y: 40, angle: 180, id: 0 },
        { x: 0, y: 40, id: 0 },
        { x: 0, y: 0, id: 0 },
      ],
      [
        { x: 20, y: 20, id: 1 },
        { x: 25, y: 20, angle: 360, id: 1 },
      ],
    ];
    const project = smallBoard({ outline, components: [{ refDes: "U1" }] });
    const { emn, emp } = buildCleanedIdfTexts(project, "b.emn", true);
    const { board } = expectReadsBack(project, emn, emp);
    expect(board.outlineLoops.map((l) => l.map((p) => [p.x, p.y, p.angle ?? 0]))).toEqual(
      outline.map((l) => l.map((p) => [p.x, p.y, p.angle ?? 0])),
    );
  });
});
