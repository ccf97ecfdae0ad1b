import { unzipSync } from "fflate";
import { describe, expect, it, vi } from "vitest";
import type { BoardOutlinePoint, PcbProject } from "@/features/board/model";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { buildIdfProject } from "@/features/idf/buildProject";
import { parseEmn } from "@/features/idf/emn";
import { parseEmpDetailed, parseEmpPartGeometry } from "@/features/idf/emp";
import { buildCleanedIdfPackage, buildCleanedIdfPackageInTurns, buildCleanedIdfTexts } from "./idfPackage";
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
  {
    refDes: "U1",
    x: 10.5,
    y: 20.25,
    rotation: 90,
    power: 0.5,
    partId: "CHIP",
    part: { geometry: [rect(-2, -1, 2, 1)], heightMm: 1.2, rjbKPerW: 12, tjLimitC: 125 },
  },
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
    expect(emn).toContain('"PKG_CHIP" "CHIP_P2" "U2"\n30.000000 40.000000 0.000000 45.000000 BOTTOM PLACED\n');
    expect(emn).not.toContain("OFF");
    // One block per distinct part and power; parts without geometry get none.
    expect(emp.match(/\.ELECTRICAL/g)).toHaveLength(2);
    expect(emp).toContain('"PKG_CHIP" "CHIP" MM 1.200000\n');
    expect(emp).toContain(
      "PROP THETA_JB 12.000000\nPROP POWER_OPR 500.000000\nPROP TJ_MAX 125.000000\n.END_ELECTRICAL\n",
    );
    expect(emp).toContain('"PKG_CHIP" "CHIP_P2" MM 1.200000\n');
    expect(emp).toContain(
      "PROP THETA_JB 12.000000\nPROP POWER_OPR 700.000000\nPROP TJ_MAX 125.000000\n.END_ELECTRICAL\n",
    );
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

  it("writes an empty part number empty, and falls back on an unknown package", () => {
    const project = smallBoard({
      components: [{ refDes: "X", part: { partNumber: " ", packageType: "", geometry: [rect(0, 0, 1, 1)] } }],
    });
    const { emn, emp } = buildCleanedIdfTexts(project, "b", true);
    expect(emn).toContain('"UNKNOWN_PKG" "" "X"');
    expect(emp).toContain('"UNKNOWN_PKG" "" MM ');
  });

  // The file states the assumed height, so a re-import reads it as the part's own.
  it.each([
    ["no height", undefined, "1.500000", 1.5],
    ["a zero height", 0, "1.500000", 1.5],
    ["a negative height", -2, "1.500000", 1.5],
    ["a height that is not a number", Number.NaN, "1.500000", 1.5],
    ["a tiny height of its own", 0.0005, "0.000500", 0.0005],
  ])("writes a part with %s at %s mm and reads it back so", (_, heightMm, written, readBack) => {
    const project = smallBoard({
      components: [{ refDes: "X", x: 10, y: 10, partId: "CHIP", part: { geometry: [rect(-1, -1, 1, 1)], heightMm } }],
    });
    const { emn, emp } = buildCleanedIdfTexts(project, "b.emn", true);
    expect(emp).toContain(`"PKG_CHIP" "CHIP" MM ${written}\n`);
    const back = buildIdfProject(emn, emp, "b_cleaned.emn", []).project;
    expect(Object.values(back.parts).map((p) => p.heightMm)).toEqual([readBack]);
  });

  it.each([
    [
      "raw lines from the IDF import",
      {
        rawHoles: ["  3.0 10 10 PTHR BOARD MTG ECAD ", "", "1.0 5 5 PTH U1 PIN ECAD"],
        holes: [{ x: 1, y: 1, dia: 2 }],
      },
      true,
      ["3.0 10 10 PTHR BOARD MTG ECAD", "1.0 5 5 PTH U1 PIN ECAD"],
    ],
    [
      "raw THOU lines, written in millimetres",
      { rawHoles: [" 40 100 200 PTH BOARD VIA ECAD"], rawHoleScale: 0.0254 },
      true,
      ["1.016000 2.540000 5.080000 PTH BOARD VIA ECAD"],
    ],
    [
      "board holes without raw lines",
      { holes: [{ x: 1.5, y: 2, dia: 0.8 }] },
      true,
      ["0.800000 1.500000 2.000000 NPTH BOARD MTG UNOWNED"],
    ],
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

describe("per-component power", () => {
  const geometry = { geometry: [rect(-1, -1, 1, 1)], heightMm: 2 };
  const connectors = (powers: (number | undefined)[], extra: Parameters<typeof smallBoard>[0]["components"] = []) =>
    smallBoard({
      components: [
        ...powers.map((power, i) => ({
          refDes: `J${i + 1}`,
          x: 10 * (i + 1),
          y: 10,
          partId: "CONN",
          power,
          part: geometry,
        })),
        ...extra,
      ],
    });

  it.each([
    ["one power", [0.5, 0.5], ["CONN", "CONN"], [500]],
    ["three powers", [0.5, 0.75, 1.0], ["CONN", "CONN_P2", "CONN_P3"], [500, 750, 1000]],
    ["powers met again keep their block", [0.5, 0.7, 0.5, 0.7], ["CONN", "CONN_P2", "CONN", "CONN_P2"], [500, 700]],
    ["no power is a power of its own", [undefined, 0.2], ["CONN", "CONN_P2"], [undefined, 200]],
  ] as const)(
    "%s: one block per distinct power, named in order of first appearance",
    (_name, powers, placed, blocks) => {
      const project = connectors([...powers]);
      const { emn, emp } = buildCleanedIdfTexts(project, "b.emn", true);
      const { board, library } = expectReadsBack(project, emn, emp);
      expect(board.components.map((c) => c.partNumber)).toEqual(placed);
      expect(library.components.map((d) => d.partNumber)).toEqual([...new Set(placed)]);
      expect(library.components.map((d) => /POWER_OPR (\S+)/.exec(d.propLines.join("\n"))?.[1])).toEqual(
        blocks.map((mw) => (mw === undefined ? undefined : mw.toFixed(6))),
      );
      // Same geometry and height in every block of the part.
      expect(new Set(library.components.map((d) => d.geometryLines.join("\n") + d.heightMm)).size).toBe(1);
    },
  );

  it("passes over a name another part of the package uses", () => {
    const project = connectors([0.5, 0.7]);
    project.parts.CONN_P2 = { ...project.parts.CONN, partNumber: "CONN_P2" };
    project.instances.K1 = { ...project.instances.J1, refDes: "K1", partId: "CONN_P2", powerDissipationW: 0.5 };
    const { emn } = buildCleanedIdfTexts(project, "b.emn", true);
    expect(parseEmn(emn).components.map((c) => [c.refDes, c.partNumber])).toEqual([
      ["J1", "CONN"],
      ["J2", "CONN_P3"],
      ["K1", "CONN_P2"],
    ]);
  });

  it("re-imports with every component's own power and part", () => {
    const project = connectors([0.5, 0.75, 1.0]);
    const { emn, emp } = buildCleanedIdfTexts(project, "b.emn", true);
    const back = buildIdfProject(emn, emp, "b_cleaned.emn").project;
    expect(Object.values(back.instances).map((i) => [i.refDes, i.partId, i.powerDissipationW])).toEqual([
      ["J1", "CONN::PKG_CONN", 0.5],
      ["J2", "CONN::PKG_CONN", 0.75],
      ["J3", "CONN::PKG_CONN", 1],
    ]);
    expect(Object.keys(back.parts)).toEqual(["CONN::PKG_CONN"]);
    expect(back.parts["CONN::PKG_CONN"]).toMatchObject({ partNumber: "CONN", heightMm: 2, lengthMm: 2, widthMm: 2 });
  });

  it("a library file of another writer keeps its _P2 parts as they are", () => {
    const project = connectors([0.5, 0.75]);
    const { emn, emp } = buildCleanedIdfTexts(project, "b.emn", true);
    const foreign = emp.replace('"Corvadel"', '"Other Tool"');
    const back = buildIdfProject(emn, foreign, "b.emn").project;
    expect(Object.values(back.instances).map((i) => i.partId)).toEqual(["CONN::PKG_CONN", "CONN_P2::PKG_CONN"]);
    expect(back.instances.J2.powerDissipationW).toBe(0.75);
  });
});

describe("mechanical parts", () => {
  const here = (name: string) =>
    readFileSync(fileURLToPath(new URL(`../idf/__fixtures__/${name}`, import.meta.url)), "utf8");

  it("are written back as mechanical blocks, empty part number and powers kept, and read back at their size and height", () => {
    const imported = buildIdfProject(here("mechanical.emn"), here("mechanical.emp"), "mechanical.emn").project;
    // The two cores dissipate 1.25 W each, as a user would type them.
    const project = {
      ...imported,
      instances: {
        ...imported.instances,
        NOREFDES: { ...imported.instances.NOREFDES, powerDissipationW: 1.25 },
        NOREFDES_2: { ...imported.instances.NOREFDES_2, powerDissipationW: 1.25 },
      },
    };
    const { emn, emp } = buildCleanedIdfTexts(project, "mechanical.emn", true);
    const library = parseEmpDetailed(emp);
    expect(library.diagnostics).toEqual([]);
    expect(library.components.map((d) => d.partNumber)).toEqual(["LM358"]);
    expect(library.mechanical.map((d) => [d.packageType, d.partNumber, d.heightMm, d.propLines])).toEqual([
      ["TX_CORE", "", 2.5, ["PROP POWER_OPR 1250.000000"]],
    ]);
    expect(emp).toContain('.MECHANICAL\n"TX_CORE" "" MM 2.500000\n');
    expect(parseEmn(emn).components.map((c) => [c.refDes, c.partNumber])).toEqual([
      ["U1", "LM358"],
      ["NOREFDES", ""],
      ["NOREFDES_2", ""],
    ]);
    // Read back against a library that knows none of the parts: the powered blocks make them active.
    const back = buildIdfProject(emn, emp, "mechanical_cleaned.emn", []);
    expect(back.geometryCount).toBe(2);
    const core = back.project.parts["::TX_CORE"];
    expect(core).toMatchObject({ partNumber: "", idfKind: "mechanical", heightMm: 2.5 });
    expect(core.lengthMm).toBeCloseTo(16.3, 9);
    expect(core.widthMm).toBeCloseTo(22.6, 9);
    expect(
      Object.values(back.project.instances).map((i) => [i.refDes, i.partId, i.powerDissipationW, i.active]),
    ).toEqual([
      ["U1", "LM358::SOIC8", 0.25, true],
      ["NOREFDES", "::TX_CORE", 1.25, true],
      ["NOREFDES_2", "::TX_CORE", 1.25, true],
    ]);
  });

  it("of one body with two powers get a block each and read back as one part", () => {
    const imported = buildIdfProject(here("mechanical.emn"), here("mechanical.emp"), "mechanical.emn").project;
    const project = {
      ...imported,
      instances: {
        ...imported.instances,
        NOREFDES: { ...imported.instances.NOREFDES, powerDissipationW: 1 },
        NOREFDES_2: { ...imported.instances.NOREFDES_2, powerDissipationW: 2 },
      },
    };
    const { emn, emp } = buildCleanedIdfTexts(project, "mechanical.emn", true);
    expect(parseEmpDetailed(emp).mechanical.map((d) => [d.partNumber, d.propLines])).toEqual([
      ["", ["PROP POWER_OPR 1000.000000"]],
      ["_P2", ["PROP POWER_OPR 2000.000000"]],
    ]);
    const back = buildIdfProject(emn, emp, "mechanical_cleaned.emn", []).project;
    expect(Object.values(back.instances).map((i) => [i.partId, i.powerDissipationW, i.active])).toEqual([
      ["LM358::SOIC8", 0.25, true],
      ["::TX_CORE", 1, true],
      ["::TX_CORE", 2, true],
    ]);
  });

  it("without a power carry no POWER_OPR and, unknown to the library, come back inactive", () => {
    const project = buildIdfProject(here("mechanical.emn"), here("mechanical.emp"), "mechanical.emn").project;
    const { emn, emp } = buildCleanedIdfTexts(project, "mechanical.emn", true);
    expect(parseEmpDetailed(emp).mechanical.map((d) => d.propLines)).toEqual([[]]);
    const back = buildIdfProject(emn, emp, "mechanical_cleaned.emn", []).project;
    expect(Object.values(back.instances).map((i) => i.active)).toEqual([true, false, false]);
  });
});

describe("buildCleanedIdfPackageInTurns", () => {
  it("gives the bytes of the package made at once, its texts made between turns", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2030, 0, 31, 9, 5, 7));
    try {
      // More components and blocks than one slice, each with a power of its own, and raw hole rows.
      const many = Array.from({ length: 700 }, (_, i) => ({
        refDes: `U${i}`,
        x: i % 90,
        y: (i * 7) % 70,
        rotation: (i * 30) % 360,
        power: 0.001 * (i + 1),
        partId: `CHIP${i % 3}`,
        part: { geometry: [rect(-1, -1, 1, 1)], heightMm: 1 + (i % 3) },
      }));
      const project = smallBoard({
        components: many,
        rawHoles: Array.from({ length: 600 }, (_, i) => `1.0 ${i} 2.0 PTH BOARD VIA ECAD`),
        rawHoleScale: 0.0254,
      });
      let turns = 0;
      let clock = 0;
      const sliced = await buildCleanedIdfPackageInTurns(
        project,
        "board.emn",
        true,
        async () => {
          turns++;
        },
        () => (clock += 20),
      );
      const whole = buildCleanedIdfPackage(project, "board.emn", true);
      expect(sliced.filename).toBe(whole.filename);
      expect(sliced.exportedComponentCount).toBe(700);
      expect(new Uint8Array(await sliced.blob.arrayBuffer())).toEqual(new Uint8Array(await whole.blob.arrayBuffer()));
      expect(turns).toBeGreaterThan(5);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("the bytes written", () => {
  // A generated board that meets every branch of the writer: parts shared by
  // many powers, repeated and unusable powers, mechanical bodies, parts without
  // geometry or without a part, names to clean or that collide with a "_P2",
  // text beyond ASCII, raw hole rows. Every part has a height of its own.
  function generatedBoard(): PcbProject {
    let seed = 12345;
    const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const powers = [undefined, Number.NaN, 1e306, -0.25, 0, 0.1234565, 0.1234565];
    const list = Array.from({ length: 900 }, (_, i) => ({
      refDes: i % 97 === 0 ? ` ${i}"Ω ` : `U${i}`,
      x: rand() * 300 - 20,
      y: rand() * 1e-7,
      rotation: [0, 90, 180, 270, 30.5, -45][i % 6],
      side: i % 3 === 0 ? ("BOTTOM" as const) : ("TOP" as const),
      active: i % 10 !== 9,
      power: i % 11 === 0 ? powers[i % powers.length] : rand() * 3,
      partId: i % 50 === 7 ? "NONE" : `P${i % 40}`,
      part:
        i % 50 === 7
          ? null
          : {
              partNumber: i % 40 === 3 ? "" : i % 40 === 5 ? "PN4_P2" : i % 40 === 6 ? 'µ"PN\t6' : `PN${i % 40}`,
              packageType: i % 40 === 5 || i % 40 === 4 ? "SAME" : `PKG ${i % 40}`,
              geometry: i % 40 === 8 ? [] : [rect(-1 - (i % 7), -0.5, 1 + (i % 5), 0.5 + (i % 3) * 0.3333333)],
              heightMm: [1.2, 0.0004, 3.14159265, 12][i % 4],
              idfKind: i % 40 === 9 || i % 40 === 10 ? ("mechanical" as const) : undefined,
              rjbKPerW: i % 2 === 0 ? 12.5 : undefined,
              rjcKPerW: i % 3 === 0 ? 4 : undefined,
              tjLimitC: i % 4 === 0 ? 125 : undefined,
              tcLimitC: i % 5 === 0 ? 105.75 : undefined,
            },
    }));
    return smallBoard({
      outline: [
        outlineRect(0, 0, 300, 200),
        [
          { x: 10, y: 10, id: 1 },
          { x: 20, y: 10, angle: 360, id: 1 },
        ],
      ],
      components: list,
      rawHoles: Array.from({ length: 300 }, (_, i) =>
        i % 50 === 0 ? "  " : `0.8 ${i * 3} ${i * 2.5} PTH BOARD VIA ECAD`,
      ),
      rawHoleScale: 0.0254,
    });
  }

  it("are those of the writer they were checked against", () => {
    const project = generatedBoard();
    const { emn, emp } = buildCleanedIdfTexts(project, "gen board.emn", true, new Date(2031, 4, 6, 7, 8, 9));
    const digest = (text: string) => createHash("sha256").update(text).digest("hex");
    expect([emn.length, emp.length, digest(emn), digest(emp)]).toEqual([
      76506,
      202817,
      "969306290232a8414728d17c3b41ff9a7de9cecf639befed1d8878d27961a2a7",
      "34538b7d21aa2335c4f6eec1d8672bdbd401423fcd823b04666d6eb47af695fd",
    ]);
  });
});
