import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { activateByLibraryPartNumbers, matchPartsToLibrary, type LibraryMatchRecord } from "@/features/board/matching";
import type { PcbProject } from "@/features/board/model";
import { buildIdfProject, emnThicknessMm, idfFileKind, scaleDrilledHoleLine } from "./buildProject";
import { parseEmn } from "./emn";
import { fixture, missing } from "@/frame/testFixtures";

// Read in place from the shared fixture folder; never copied in.
const IDF = fixture("idf");
const read = (name: string) => readFileSync(join(IDF, name), "utf8");

const lines = (...rows: string[]) => rows.join("\n") + "\n";

describe.skipIf(missing(join(IDF, "board.emn")))("real IDF pairs", () => {
  it.each([
    {
      emn: "beaglebone.emn",
      emp: "beaglebone.emp",
      instances: 447,
      geometry: 98,
      holes: 827,
      stats: { width: 86.36, height: 54.61, thickness: 2.06248 },
    },
    {
      emn: "esp.emn",
      emp: "esp.emp",
      instances: 218,
      geometry: 30,
      holes: 334,
      stats: { width: 100, height: 58, thickness: 1.6 },
    },
    {
      emn: "board.emn",
      emp: "library.emp",
      instances: 11,
      geometry: 5,
      holes: 11,
      stats: { width: 134.62, height: 149.86, thickness: 1.5748 },
    },
  ])("$emn: counts and board in millimetres", ({ emn, emp, instances, geometry, holes, stats }) => {
    const { project, geometryCount } = buildIdfProject(read(emn), read(emp), emn);
    expect(Object.keys(project.instances)).toHaveLength(instances);
    expect(geometryCount).toBe(geometry);
    expect(project.board.holes).toHaveLength(holes);
    expect(project.board.stats.width).toBeCloseTo(stats.width, 9);
    expect(project.board.stats.height).toBeCloseTo(stats.height, 9);
    expect(project.board.stats.thickness).toBeCloseTo(stats.thickness, 9);
    expect(project.board.thicknessMm).toBe(project.board.stats.thickness);
    expect(project.metadata).toMatchObject({ sourceFormat: "idf", sourceFileName: emn });
    // Every instance sits on the board, whatever unit the file was written in.
    for (const instance of Object.values(project.instances)) {
      expect(Math.abs(instance.x)).toBeLessThan(2 * stats.width);
      expect(Math.abs(instance.y)).toBeLessThan(2 * stats.height);
    }
  });

  it("the sample board: THOU placements, holes, footprints and heights in millimetres", () => {
    const { project } = buildIdfProject(read("board.emn"), read("library.emp"), "board.emn");
    expect(project.instances.C1).toMatchObject({ x: 4000 * 0.0254, y: 1000 * 0.0254, rotation: 0, side: "TOP" });
    const cap = project.parts["pn-cap::cs13_a"];
    expect(cap.lengthMm).toBeCloseTo(810 * 0.0254, 9);
    expect(cap.widthMm).toBeCloseTo(160 * 0.0254, 9);
    expect(cap.heightMm).toBeCloseTo(3.81, 9);
    expect(cap.geometry?.[0][0]).toMatchObject({ x: -55 * 0.0254, y: 55 * 0.0254 });
    for (const hole of project.board.holes) expect(hole.dia).toBeLessThan(10);
    const raw = project.metadata.idfRawDrilledHoles!;
    expect(raw).toHaveLength(91);
    expect(raw[0]).toBe("30.0 1800.0 100.0 PTH J1 PIN ECAD");
    expect(project.metadata.idfDrilledHoleScale).toBe(0.0254);
  });

  it("esp: a round capacitor gets its diameter both ways; beaglebone heights stay in millimetres", () => {
    const esp = buildIdfProject(read("esp.emn"), read("esp.emp"), "esp.emn").project;
    const round = esp.parts["VDIP_CAP_10UF_400V::CAP_VDIP_10UF_400V"];
    expect(round.lengthMm).toBeCloseTo(10.6, 9);
    expect(round.widthMm).toBeCloseTo(10.6, 9);
    expect(round.heightMm).toBe(21.5);
    // Metric files pass unchanged.
    expect(esp.metadata.idfRawDrilledHoles![0]).toBe("0.300000 20.110000 4.590000 PTH    BOARD    VIA    UNOWNED");

    const bone = buildIdfProject(read("beaglebone.emn"), read("beaglebone.emp"), "beaglebone.emn").project;
    const sd = bone.parts["MICROSD_CONN_2_CON8SMD-MICRO_SD::CON8SMD-MICRO_SD_14P3X15P9"];
    expect(sd.heightMm).toBeCloseTo(76.77 * 0.0254, 9);
    expect(sd.lengthMm).toBeGreaterThan(5);
    expect(sd.lengthMm).toBeLessThan(30);
  });

  it("the thickness pre-read gives millimetres", () => {
    expect(emnThicknessMm(parseEmn(read("beaglebone.emn")))).toBeCloseTo(2.06248, 9);
    expect(emnThicknessMm(parseEmn(read("esp.emn")))).toBe(1.6);
  });
});

const THOU_BOARD = lines(
  ".HEADER",
  'BOARD_FILE 3.0 "Gen" 2024/01/01.00:00:00 1',
  "thou_board THOU",
  ".END_HEADER",
  ".BOARD_OUTLINE ECAD",
  "62.5",
  "0 0 0 0",
  "0 1000 0 0",
  "0 1000 500 0",
  "0 0 0 0",
  ".END_BOARD_OUTLINE",
  ".DRILLED_HOLES",
  "40 100 200 PTH BOARD VIA ECAD",
  "  30.5\t300 400 NPTH board MTG UNOWNED",
  "20 500 250 PTH U1 PIN ECAD",
  "x 1 2 PTH BOARD VIA ECAD",
  ".END_DRILLED_HOLES",
  ".PLACEMENT",
  "MM_PKG MM_PN U1",
  "500 250 0 90 BOTTOM PLACED",
  "THOU_PKG THOU_PN U2",
  "100 100 0 0 TOP PLACED",
  "BARE_PKG BARE_PN U3",
  "200 200 0 0 TOP PLACED",
  ".END_PLACEMENT",
);

const MIXED_LIBRARY = lines(
  ".HEADER",
  'LIBRARY_FILE 3.0 "Gen" 2024/01/01.00:00:00 1',
  ".END_HEADER",
  ".ELECTRICAL",
  "MM_PKG MM_PN MM 2.5",
  "0 -1 -1 0",
  "0 1 -1 0",
  "0 1 1 90",
  "0 -1 -1 0",
  ".END_ELECTRICAL",
  ".ELECTRICAL",
  "THOU_PKG THOU_PN THOU 100",
  "0 0 0 0",
  "0 100 0 0",
  "0 100 50 0",
  ".END_ELECTRICAL",
  ".ELECTRICAL",
  "BARE_PKG BARE_PN",
  "0 0 0 0",
  "0 10 0 0",
  "0 10 20 0",
  ".END_ELECTRICAL",
  ".ELECTRICAL",
  "UNPLACED_PKG UNPLACED_PN MM 1",
  "0 0 0 0",
  "0 1 1 0",
  ".END_ELECTRICAL",
);

describe("units", () => {
  it("a THOU board with a metric library: board, holes and placements scaled once, each library line by its own unit", () => {
    const { project, geometryCount } = buildIdfProject(THOU_BOARD, MIXED_LIBRARY, "thou.emn");
    expect(project.board.stats).toEqual({ width: 25.4, height: 12.7, thickness: 62.5 * 0.0254 });
    expect(project.board.outlineLoops[0][1]).toMatchObject({ x: 25.4, y: 0 });
    expect(project.board.holes).toEqual([
      { x: 100 * 0.0254, y: 200 * 0.0254, dia: 40 * 0.0254 },
      { x: 300 * 0.0254, y: 400 * 0.0254, dia: 30.5 * 0.0254 },
    ]);
    // The hole rows stay as read, with the scale that turns them into millimetres.
    expect(project.metadata.idfDrilledHoleScale).toBe(0.0254);
    expect(project.metadata.idfRawDrilledHoles!.map((row) => scaleDrilledHoleLine(row, 0.0254))).toEqual([
      "1.016000 2.540000 5.080000 PTH BOARD VIA ECAD",
      "  0.774700\t7.620000 10.160000 NPTH board MTG UNOWNED",
      "0.508000 12.700000 6.350000 PTH U1 PIN ECAD",
      "x 1 2 PTH BOARD VIA ECAD",
    ]);
    // Rotation and side stay as written.
    expect(project.instances.U1).toMatchObject({ x: 12.7, y: 6.35, rotation: 90, side: "BOTTOM" });

    const mm = project.parts["MM_PN::MM_PKG"];
    expect(mm.geometry?.[0][2]).toMatchObject({
      x: 1,
      y: 1,
      arcCenterX: expect.closeTo(0, 9),
      arcCenterY: expect.closeTo(0, 9),
    });
    expect(mm.heightMm).toBe(2.5);
    // The arc's whole circle counts, as the views draw its bounds.
    expect(mm.lengthMm).toBeCloseTo(2 * Math.SQRT2, 9);
    expect(mm.widthMm).toBeCloseTo(2 * Math.SQRT2, 9);

    const thou = project.parts["THOU_PN::THOU_PKG"];
    expect(thou.lengthMm).toBeCloseTo(2.54, 9);
    expect(thou.widthMm).toBeCloseTo(1.27, 9);
    expect(thou.heightMm).toBeCloseTo(2.54, 9);

    // A definition line without a unit takes the board's.
    const bare = project.parts["BARE_PN::BARE_PKG"];
    expect(bare.lengthMm).toBeCloseTo(0.254, 9);
    expect(bare.widthMm).toBeCloseTo(0.508, 9);
    expect(bare.heightMm).toBeUndefined();

    // The unplaced definition adds no part and still counts.
    expect(Object.keys(project.parts)).toHaveLength(3);
    expect(geometryCount).toBe(4);
  });

  it("without a library: parts without geometry, and no geometry count", () => {
    const { project, geometryCount } = buildIdfProject(THOU_BOARD, null, "thou.emn");
    expect(geometryCount).toBe(0);
    expect(project.parts["MM_PN::MM_PKG"]).toEqual({
      partNumber: "MM_PN",
      packageType: "MM_PKG",
      materialName: "Typical Plastic Package",
      thermal: {
        tim: { enabled: false, thicknessMm: 1, materialName: "TIM-3" },
        via: { enabled: false, materialName: "Via-3810" },
      },
    });
    expect(project.instances.U2).toEqual({
      refDes: "U2",
      partId: "THOU_PN::THOU_PKG",
      x: 2.54,
      y: 2.54,
      rotation: 0,
      side: "TOP",
      active: true,
      visible: true,
    });
  });

  it.each([
    ["1 2 3", "0.025400 0.050800 0.076200"],
    ["1 2", "1 2"],
    ["", ""],
    ["1.5mm 2 3 PTH", "0.038100 0.050800 0.076200 PTH"],
  ])("drilled-hole row %j in THOU → %j", (row, expected) => {
    expect(scaleDrilledHoleLine(row, 0.0254)).toBe(expected);
  });
});

describe("designators", () => {
  const board = (placements: string[]) =>
    lines(
      ".HEADER",
      'BOARD_FILE 3.0 "Gen" d 1',
      "b MM",
      ".END_HEADER",
      ".BOARD_OUTLINE ECAD",
      "1.6",
      "0 0 0 0",
      "0 10 10 0",
      ".END_BOARD_OUTLINE",
      ".PLACEMENT",
      ...placements,
      ".END_PLACEMENT",
    );

  it("keys every NOREFDES part, passing over designators the file uses", () => {
    const text = board([
      "CORE CORE_HALF NOREFDES",
      "1 1 0 0 TOP PLACED",
      "R R1K NOREFDES_2",
      "2 2 0 0 TOP PLACED",
      "CORE CORE_HALF NOREFDES",
      "3 3 0 0 BOTTOM PLACED",
      "CORE CORE_HALF NOREFDES",
      "4 4 0 0 TOP PLACED",
    ]);
    const { project } = buildIdfProject(text, null, "b.emn");
    expect(Object.keys(project.instances)).toEqual(["NOREFDES", "NOREFDES_2", "NOREFDES_3", "NOREFDES_4"]);
    expect(project.instances.NOREFDES_2).toMatchObject({ refDes: "NOREFDES_2", partId: "R1K::R", x: 2 });
    expect(project.instances.NOREFDES_3).toMatchObject({ refDes: "NOREFDES_3", x: 3, side: "BOTTOM" });
    expect(project.instances.NOREFDES_4).toMatchObject({ refDes: "NOREFDES_4", x: 4 });
  });

  it("other repeated designators: the later placement wins", () => {
    const text = board(["A PA U1", "1 1 0 0 TOP PLACED", "B PB U1", "2 2 0 0 TOP PLACED"]);
    const { project } = buildIdfProject(text, null, "b.emn");
    expect(Object.keys(project.instances)).toEqual(["U1"]);
    expect(project.instances.U1).toMatchObject({ partId: "PB::B", x: 2 });
    // The part of the replaced placement stays in the model.
    expect(Object.keys(project.parts)).toEqual(["PA::A", "PB::B"]);
  });
});

describe("idfFileKind", () => {
  it.each([
    [
      lines(
        ".HEADER",
        'PANEL_FILE 3.0 "Sample File Generator" 10/22/96.16:20:19 1',
        "sample_panel THOU",
        ".END_HEADER",
      ),
      "panel",
    ],
    [lines("", "  .HEADER  ", "  panel_file 3.0 x d 1", ".END_HEADER"), "panel"],
    [lines(".HEADER", 'BOARD_FILE 3.0 "Gen" d 1', "b MM", ".END_HEADER"), "board"],
    [lines("# exported by hand", ".HEADER", "", "board_file 3.0 x d 1", ".END_HEADER"), "board"],
    [lines(".HEADER", "", 'BOARD_FILE 3.0 "Gen" d 1', "PANEL_FILE", ".END_HEADER"), "board"],
    [lines(".HEADER", 'BOARD_FILES 3.0 "Gen" d 1', ".END_HEADER"), "none"],
    [lines(".HEADER", "b MM", 'BOARD_FILE 3.0 "Gen" d 1', ".END_HEADER"), "none"],
    [lines(".BOARD_OUTLINE", "1.6", ".END_BOARD_OUTLINE"), "none"],
    [lines("PANEL_FILE 3.0 x d 1"), "none"],
    [lines("# Board", "", "This README explains .HEADER and BOARD_FILE."), "none"],
    [lines(".HEADER"), "none"],
    ["", "none"],
  ])("%#", (text, kind) => expect(idfFileKind(text)).toBe(kind));
});

describe("a library file with a mechanical definition", () => {
  const here = (name: string) =>
    readFileSync(fileURLToPath(new URL(`./__fixtures__/${name}`, import.meta.url)), "utf8");

  it("gives the mechanical bodies their footprint and height, and counts their geometry", () => {
    const { project, geometryCount } = buildIdfProject(
      here("mechanical.emn"),
      here("mechanical.emp"),
      "mechanical.emn",
    );
    expect(geometryCount).toBe(2);
    const core = project.parts["::TX_CORE"];
    expect(core).toMatchObject({ partNumber: "", packageType: "TX_CORE", heightMm: 2.5, idfKind: "mechanical" });
    expect(core.lengthMm).toBeCloseTo(16.3, 9);
    expect(core.widthMm).toBeCloseTo(22.6, 9);
    expect(Object.keys(project.instances)).toEqual(["U1", "NOREFDES", "NOREFDES_2"]);
    expect(project.instances.NOREFDES_2).toMatchObject({ partId: "::TX_CORE", rotation: 90 });
    const chip = project.parts["LM358::SOIC8"];
    expect(chip.idfKind).toBeUndefined();
    expect(chip.heightMm).toBe(1.75);
    // POWER_OPR is in milliwatts.
    expect(project.instances.U1.powerDissipationW).toBe(0.25);
    expect(project.instances.NOREFDES.powerDissipationW).toBeUndefined();
  });

  it("lets an electrical definition of the same part win over a mechanical one", () => {
    const emn = lines(".PLACEMENT", '"P" "N" "U1"', "0 0 0 0 TOP PLACED", ".END_PLACEMENT");
    const emp = lines(
      ".ELECTRICAL",
      '"P" "N" MM 1',
      "0 0 0 0",
      "0 1 1 0",
      ".END_ELECTRICAL",
      ".MECHANICAL",
      '"P" "N" MM 5',
      "0 0 0 0",
      "0 9 9 0",
      ".END_MECHANICAL",
    );
    const part = buildIdfProject(emn, emp, "b.emn").project.parts["N::P"];
    expect(part.idfKind).toBeUndefined();
    expect(part.heightMm).toBe(1);
    expect(part.lengthMm).toBe(1);
  });
});

describe("a library power the program does not take", () => {
  const emn = lines(".PLACEMENT", '"P" "N" "U1"', "0 0 0 0 TOP PLACED", ".END_PLACEMENT");
  const emp = (power: string) =>
    lines(".ELECTRICAL", '"P" "N" MM 1', "PROP POWER_OPR " + power, "0 0 0 0", "0 1 1 0", ".END_ELECTRICAL");
  // POWER_OPR is in milliwatts: 1e9 mW is the most, 1e6 W.
  it.each([
    ["1e9", 1e6],
    ["250", 0.25],
  ])("POWER_OPR %s is taken", (power, watts) => {
    const built = buildIdfProject(emn, emp(power), "b.emn");
    expect(built.project.instances.U1.powerDissipationW).toBe(watts);
    expect(built.library?.diagnostics.filter((d) => d.code === "ELECTRICAL_POWER_INVALID")).toEqual([]);
  });

  it.each(["-5", "1.000001e9", "1e311", "lots"])("POWER_OPR %s is refused with an issue naming the part", (power) => {
    const built = buildIdfProject(emn, emp(power), "b.emn");
    expect(built.project.instances.U1.powerDissipationW).toBeUndefined();
    expect(built.library?.diagnostics).toContainEqual({
      level: "error",
      code: "ELECTRICAL_POWER_INVALID",
      message: `Invalid POWER_OPR ${power} of part N P (not a number, negative or more than 1,000,000 W); the part has no power.`,
      lineNumber: 0,
      line: "PROP POWER_OPR " + power,
    });
    expect(built.errorCount).toBeGreaterThan(0);
  });
});

describe("matching while building", () => {
  const here = (name: string) =>
    readFileSync(fileURLToPath(new URL(`./__fixtures__/${name}`, import.meta.url)), "utf8");
  /** Library rows for every other part of the plain model, spelled as the library may spell them, and rows naming no part. */
  const recordsFor = (project: PcbProject): LibraryMatchRecord[] => {
    const records: LibraryMatchRecord[] = [];
    Object.values(project.parts).forEach((part, k) => {
      if (k % 2 === 1) return;
      const partNumber = k % 4 === 0 ? part.partNumber.toUpperCase() : ` "${part.partNumber}" `;
      records.push({
        partNumber,
        ...(k % 3 === 0 ? { power: 0.5 + k } : {}),
        rjb: 7,
        height: 1.25,
        material: "Silicon",
      });
    });
    records.push({ partNumber: "NOT-ON-THE-BOARD", power: 9 }, { partNumber: "" });
    return records;
  };
  const placements = lines(
    ".HEADER",
    'BOARD_FILE 3.0 "Gen" d 1',
    "b MM",
    ".END_HEADER",
    ".PLACEMENT",
    "A PA U1",
    "1 1 0 0 TOP PLACED",
    "B PB U1",
    "2 2 0 0 TOP PLACED",
    "C PC U2",
    "3 3 0 0 TOP PLACED",
    ".END_PLACEMENT",
  );
  const cases: { name: string; emn: () => string; emp: () => string | null; shared: boolean }[] = [
    {
      name: "mechanical pair with powers",
      emn: () => here("mechanical.emn"),
      emp: () => here("mechanical.emp"),
      shared: false,
    },
    { name: "a designator placed twice", emn: () => placements, emp: () => null, shared: false },
    { name: "beaglebone", emn: () => read("beaglebone.emn"), emp: () => read("beaglebone.emp"), shared: true },
    { name: "esp", emn: () => read("esp.emn"), emp: () => read("esp.emp"), shared: true },
    { name: "sample board", emn: () => read("board.emn"), emp: () => read("library.emp"), shared: true },
  ];
  it.each(cases)(
    "$name: the same model, key for key, as matching and activating the plain one",
    ({ emn, emp, shared }) => {
      if (shared && missing(join(IDF, "board.emn"))) return;
      const plain = buildIdfProject(emn(), emp(), "b.emn").project;
      const records = recordsFor(plain);
      const expected = activateByLibraryPartNumbers(matchPartsToLibrary(plain, records), records);
      const built = buildIdfProject(emn(), emp(), "b.emn", records).project;
      // The text compares key order too, which the project file keeps.
      expect(JSON.stringify(built, null, 1)).toBe(JSON.stringify(expected, null, 1));
      expect(Object.values(built.instances).some((i) => !i.active)).toBe(true);
    },
  );
});
