import { describe, expect, it } from "vitest";
import { placePoint } from "@/features/board/geometry";
import {
  attachPackageData,
  buildPackageMap,
  buildPreviewComponents,
  convertOdbRotation,
  estimateFootprintSize,
  mergeComponentRecords,
  mergeFileRecords,
  packageNameScore,
  parseComponentRecords,
  parseLocationLine,
  partNumberScore,
  placementSideHint,
  readComponentRecords,
  type OdbComponentRecord,
} from "./components";

const lines = (...l: string[]) => l.join("\n");

describe("component record forms", () => {
  it("reads the numeric CMP form with the layer folder's side", () => {
    const text = lines("UNITS=MM", "CMP 0 12.5 8 90 N R17 RC0603 ;0=1");
    const hint = placementSideHint("job/steps/pcb/layers/comp_+_bot/components");
    const [raw] = parseComponentRecords(text, hint, "raw");
    expect(raw).toMatchObject({
      refDes: "R17",
      pkg: "RC0603",
      partNumberHint: "RC0603",
      cmpPkgIndex: "0",
      x: 12.5,
      y: 8,
      side: "BOTTOM",
    });
    // clockwise in the file, counter-clockwise in the model
    expect(raw.rotation).toBe(270);
    expect(parseComponentRecords(text, hint, "cw")[0].rotation).toBe(90);
  });

  it("takes the side hint from the layer folder, not from the job folder", () => {
    expect(placementSideHint("laptop_design/steps/step/layers/comp_+_bot/components")).toBe("BOTTOM");
    expect(placementSideHint("robot/steps/step/layers/comp_+_top/components")).toBe("TOP");
    expect(placementSideHint("laptop_design/steps/step/eda/data")).toBeUndefined();
    expect(placementSideHint("top/steps/step/components")).toBeUndefined();
  });

  it.each([
    [
      "two lines later, with a rotation",
      ["CMP U5 SOIC8", "PRP X 'y'", "10 20 90 TOP"],
      undefined,
      { x: 10, y: 20, rotation: 270, side: "TOP" },
    ],
    ["without a rotation", ["CMP U5 SOIC8", "10 20 TOP"], undefined, { x: 10, y: 20, rotation: 0, side: "TOP" }],
    ["in the bottom file", ["CMP U5 SOIC8", "10 20 90"], "BOTTOM" as const, { x: 10, y: 20, side: "BOTTOM" }],
    [
      "more than four lines later",
      ["CMP U5 SOIC8", "a", "b", "c", "d", "5 6 B"],
      undefined,
      { x: 5, y: 6, side: "BOTTOM" },
    ],
  ])("completes a CMP header %s", (_name, body, hint, expected) => {
    const records = parseComponentRecords(lines("UNITS=MM", ...body), hint, "raw");
    expect(records).toHaveLength(1);
    expect(records[0]).toMatchObject({ refDes: "U5", pkg: "SOIC8", ...expected });
  });

  it("reads key-value CMP records and C records", () => {
    const [kv] = parseComponentRecords(
      lines("UNITS=MM", "CMP REFDES=U7;PKG=QFN32;X=1.5;Y=-2;ROT=45;SIDE='bot'"),
      undefined,
      "cw",
    );
    expect(kv).toMatchObject({ refDes: "U7", pkg: "QFN32", x: 1.5, y: -2, rotation: 45, side: "BOTTOM" });
    const [c, unnamed] = parseComponentRecords(
      lines("UNITS=MM", "C R5 1 2 90 B C0805", "C 1.2346 -6.0006"),
      undefined,
      "raw",
    );
    expect(c).toMatchObject({ refDes: "R5", pkg: "C0805", x: 1, y: 2, rotation: 270, side: "BOTTOM" });
    expect(unnamed).toMatchObject({ refDes: "C_1235_6001", pkg: "C_1235_6001", side: "TOP" });
  });

  it("reads toeprint lines as the pattern TOP pin x y did", () => {
    const pattern = /^TOP\s+\d+\s+([+-]?\d+(?:\.\d*)?)\s+([+-]?\d+(?:\.\d*)?)(?:\s|$)/i;
    const toeprints = [
      "TOP 0 1.5 2.5 0 N 0 0 1",
      "top\t12 -3 +4.",
      "Top 1 5. 6",
      "TOP 1 1.5 2.5x",
      "TOP 1 1.5 .5",
      "TOP x 1 2",
      "TOP 1 1e3 2",
      "TOP  2\u00a03 4\u3000rest",
      "TOPS 1 2 3",
      "TOP 1 2",
      "TOP 1 -0 -0.",
    ];
    // Numbers of every length read as Number() reads them, past the 15 digits and 22 decimals read exactly.
    let seed = 7;
    const digits = (n: number) =>
      Array.from({ length: n }, () => String((seed = (seed * 48271) % 2147483647) % 10)).join("");
    for (let k = 0; k < 400; k++) {
      const whole = digits(k % 9);
      const number = `${["", "-", "+"][k % 3]}${whole === "" ? "0" : whole}.${digits(k % 26)}`;
      toeprints.unshift(`TOP ${k} ${number} ${digits(1 + (k % 17))}`);
    }
    const [record] = parseComponentRecords(lines("UNITS=MM", "CMP 0 1 2 0 N U1 P1", ...toeprints), undefined, "raw");
    const expected = toeprints.flatMap((line) => {
      const m = pattern.exec(line);
      return m === null ? [] : [Number(m[1]), Number(m[2])];
    });
    expect(expected.length).toBeGreaterThan(6);
    expect(record.topPinXY).toEqual(expected);
    expect(Object.is(record.topPinXY?.at(-2), -0)).toBe(true);
  });

  it("drops a repeated record of one file", () => {
    expect(parseComponentRecords(lines("UNITS=MM", "C R1 1 2 TOP", "C R1 1 2 TOP"), undefined, "raw")).toHaveLength(1);
    // A repeat is the same designator, side and place to the micrometre, whichever earlier record it repeats.
    const kept = parseComponentRecords(
      lines(
        "UNITS=MM",
        "C R1 1 2 TOP",
        "C R1 1 2 BOTTOM",
        "C R1 1.0000004 2 TOP",
        "C R1 1.000001 2 TOP",
        "C R1 1.000001 2 TOP",
        "C R1 1 2.0000001 BOTTOM",
        "C R2 1 2 TOP",
      ),
      undefined,
      "raw",
    );
    expect(kept.map((r) => [r.refDes, r.x, r.y, r.side])).toEqual([
      ["R1", 1, 2, "TOP"],
      ["R1", 1, 2, "BOTTOM"],
      ["R1", 1.000001, 2, "TOP"],
      ["R2", 1, 2, "TOP"],
    ]);
  });

  it("parses location lines", () => {
    expect(parseLocationLine("TOP 1 2 30", "cw")).toEqual({ x: 1, y: 2, rotation: 30, side: "TOP" });
    expect(parseLocationLine("1 2 3 4 BOTTOM", "cw")).toEqual({ x: 2, y: 3, rotation: 4, side: "BOTTOM" });
    expect(parseLocationLine("1 BOTTOM x", "cw")).toBeNull();
    expect(parseLocationLine("1 2", "cw")).toBeNull();
  });
});

describe("heights and properties", () => {
  it.each([
    ["an INCH file's unitless PRP height", ["UNITS=INCH", "CMP 0 1 1 0 N U1 P", "PRP COMP_HEIGHT 0.05"], 1.27],
    ["a PRP height with its own unit", ["UNITS=INCH", "CMP 0 1 1 0 N U1 P", "PRP Height '0.23 mm'"], 0.23],
    ["a PRP height in mil", ["UNITS=MM", "CMP 0 1 1 0 N U1 P", "PRP HEIGHT 10MIL"], 0.254],
    [
      "attributes by priority",
      ["UNITS=MM", "@0 .comp_height_max", "@1 .comp_height", "CMP 0 1 1 0 N U1 P ;0=2,1=1.5"],
      1.5,
    ],
    [
      "an attribute height over a PRP height",
      ["UNITS=INCH", "@0 .comp_height", "CMP 0 1 1 0 N U1 P ;0=0.0472444", "PRP Height '0.23 mm'"],
      1.2,
    ],
    [
      "no height from a value of 0 or a word",
      ["UNITS=MM", "CMP 0 1 1 0 N U1 P", "PRP HEIGHT 0", "PRP COMP_HEIGHT tall"],
      undefined,
    ],
  ])("%s", (_name, body, height) => {
    const [r] = parseComponentRecords(lines(...body), undefined, "raw");
    if (height === undefined) expect(r.height).toBeUndefined();
    else expect(r.height).toBeCloseTo(height, 4);
  });

  // Names are compared in place, not upper-cased: only ASCII letters may differ in case.
  it.each([
    ["a name in any case", "prp Description 'low case'", "low case"],
    ["tabs and blanks around the value", "PRP\tDESCRIPTION\t  spaced out  ", "spaced out"],
    ["a quoted value with blanks inside the quotes", 'PRP DESCRIPTION " inner "', "inner"],
    ["a longer name", "PRP DESCRIPTIONS x", undefined],
    ["a shorter name", "PRP DESCRIPTIO x", undefined],
    ["a dotless i, which upper-cases to I", "PRP DESCR\u0131PTION x", undefined],
    ["no blank after PRP", "PRPDESCRIPTION x", undefined],
    ["no value", "PRP DESCRIPTION", undefined],
    ["an empty quoted value", "PRP DESCRIPTION ''", undefined],
  ])("reads a property line with %s", (_name, line, description) => {
    const [r] = parseComponentRecords(lines("UNITS=MM", "CMP 0 1 1 0 N U1 P", line), undefined, "raw");
    expect(r.description).toBe(description);
  });

  // The attribute height as a pattern per pair reads it, beside the reading in place.
  const HEIGHT_NAMES = [".comp_height", ".comp_height_max", ".drc_max_height", ".drc_min_height"];
  function patternHeight(attributes: string, names: readonly string[]): number | undefined {
    let best: number | undefined;
    let bestPriority = Infinity;
    for (const pair of attributes.split(/[;,]/)) {
      const m = /^\s*(\d+)\s*=\s*(.*?)\s*$/.exec(pair);
      if (m === null) continue;
      const priority = HEIGHT_NAMES.indexOf(names[Number(m[1])] ?? "");
      const value = Number(m[2]);
      if (priority < 0 || m[1] !== String(Number(m[1])) || !(value > 0) || m[2] === "") continue;
      if (priority < bestPriority) [best, bestPriority] = [value, priority];
    }
    return best;
  }

  it.each([
    "0=1.5",
    "0 = 1.5 ",
    "\t0\t=\t2\t",
    "0=+2.25",
    "0=-1",
    "0=.5",
    "0=1.",
    "0=1e-1",
    "0=2E1",
    "0=",
    "0= ",
    "0=abc",
    "0=1.5mm",
    "0=1\u20282",
    "0=1.5\u2028",
    "0=\u00a01.5\u3000",
    "1=3,0=2",
    "0=2;;1=1.25",
    "3=4,,2=5",
    "0=0,1=0.5",
    "x=1,0=0.75",
    "00=9",
    "0=12345678901234567890",
    "0=0.00000000000000000000001",
  ])("reads the record attributes %j as a pattern per pair does", (attributes) => {
    const names = [".comp_height_max", ".comp_height", ".drc_min_height", ".drc_max_height"];
    const header = names.map((name, i) => `@${i} ${name}`);
    const [r] = parseComponentRecords(
      lines("UNITS=MM", ...header, `CMP 0 1 1 0 N U1 P ;${attributes}`),
      undefined,
      "raw",
    );
    expect(r.height).toBe(patternHeight(attributes, names));
  });

  it.each([
    [
      "tabs",
      "CMP\t3\t1.5\t-2\t90\tN\tU1\tP1",
      { cmpPkgIndex: "3", refDes: "U1", pkg: "P1", x: 1.5, y: -2, rotation: 270 },
    ],
    [
      "no-break spaces",
      "CMP\u00a03 1 2\u3000180 N U1 P1",
      { cmpPkgIndex: "3", refDes: "U1", x: 1, y: 2, rotation: 180 },
    ],
    ["exponents and signs", "CMP 3 1e1 +2. -0.5E1 N U1 P1", { x: 10, y: 2, rotation: 5 }],
    ["a rotation that is no number", "CMP 3 1 2 east N U1 P1", { x: 1, y: 2, rotation: 0 }],
    ["quoted names", "CMP 3 1 2 0 N 'U 1' \"P;1\" ;0=1", { refDes: "U 1", pkg: "P;1", partNumberHint: "P;1" }],
    ["a name before the place", "CMP R7 1 2 0 N BOT RC0603", { refDes: "R7", pkg: "RC0603", side: "BOTTOM" }],
    ["a side word after the flag", "CMP 3 1 2 0 N B P1 U9", { refDes: "U9", pkg: "P1", side: "BOTTOM" }],
    ["an index with a sign", "CMP +3 1 2 0 N U1 P1", { refDes: "+3", cmpPkgIndex: undefined }],
    ["non-ASCII names", "CMP 3 1 2 0 N Ü1 Пакет", { refDes: "Ü1", pkg: "Пакет" }],
  ])("reads a positional CMP line with %s", (_name, line, expected) => {
    const [r] = parseComponentRecords(lines("UNITS=MM", line), undefined, "raw");
    expect(r).toMatchObject(expected);
  });

  it.each([
    ["an unreadable x", "CMP 3 x 2 0 N U1 P1"],
    ["too few fields", "CMP 3 1"],
  ])("reads no positional CMP line with %s", (_name, line) => {
    expect(parseComponentRecords(lines("UNITS=MM", line), undefined, "raw")).toEqual([]);
  });

  it("reads a CR LF file as an LF one", () => {
    const body = [
      "UNITS=MM",
      "@0 .comp_height",
      "CMP 0 1 2 90 N U1 P ;0=1.5",
      "PRP PART_NUMBER 'PN-1'",
      "TOP 0 1 2 0 N 0 0 1",
      "TOP 1 3 2 0 N 0 0 2",
    ];
    expect(parseComponentRecords(body.join("\r\n"), undefined, "raw")).toEqual(
      parseComponentRecords(body.join("\n"), undefined, "raw"),
    );
  });

  it("reads a file without a unit line in the job's unit, else in inches", () => {
    const text = "CMP 0 1 2 0 N U1 P";
    expect(parseComponentRecords(text, undefined, "raw")[0]).toMatchObject({ x: 25.4, y: 50.8 });
    expect(parseComponentRecords(text, undefined, "raw", { jobUnit: "MM" })[0]).toMatchObject({ x: 1, y: 2 });
  });

  it("merges two files naming one part: position from the first, better hints from either", () => {
    const table = new Map<string, OdbComponentRecord>();
    mergeComponentRecords(
      table,
      parseComponentRecords(lines("UNITS=MM", "CMP 0 1 1 0 N U1 TYPE_12"), undefined, "raw"),
    );
    mergeComponentRecords(
      table,
      parseComponentRecords(
        lines("UNITS=MM", "CMP 0 5 5 0 N U1 X", "PRP MANUFACTURERPN ABC-1234", "PRP HEIGHT 2"),
        undefined,
        "raw",
      ),
    );
    expect(table.get("U1")).toMatchObject({ x: 1, y: 1, partNumberHint: "ABC-1234", height: 2 });
  });
});

describe("the reader's own ways through a file", () => {
  // The reader joins each file's records, repeats included, and leaves the
  // repeats out as it joins: the table must be the one the two steps give.
  it.each([
    [
      "repeats at one place, to the micrometre",
      [["C R1 1 2 TOP", "C R1 1.0000004 2 TOP", "C R1 1 2 BOTTOM", "C R2 1 2 TOP"]],
    ],
    ["a repeat with better hints, still left out", [["CMP 0 1 1 0 N U1 TYPE_1", "CMP 0 1 1 0 N U1 ABC-1234"]]],
    ["one designator at two places, joined", [["CMP 0 1 1 0 N U1 A", "PRP HEIGHT 2", "CMP 0 5 5 0 N U1 ABC-1234"]]],
    [
      "a designator of an earlier file at the same place, then its repeat",
      [["CMP 0 1 1 0 N U1 A"], ["CMP 0 1 1 0 N U1 ABC-1", "CMP 0 1 1 0 N U1 XYZ-99", "CMP 0 2 1 0 N U1 QQ-7"]],
    ],
    ["records without a designator", [["CMP x=1 y=2", "CMP x=1 y=2 pkg=P", "CMP x=3 y=2"], ["CMP x=1 y=2"]]],
    [
      "three files, each repeating itself",
      [
        ["C R1 1 2 TOP", "C R1 1 2 TOP", "C R2 1 2 TOP"],
        ["C R2 1 2 TOP", "C R2 1 2 TOP", "C R3 1 2 TOP"],
        ["C R1 1 2 TOP", "C R3 5 2 TOP", "C R3 5 2 TOP", "C R1 1 2 TOP"],
      ],
    ],
  ])("joins %s as parseComponentRecords and mergeComponentRecords do", (_name, files) => {
    const stepwise = new Map<string, OdbComponentRecord>();
    const joined = new Map<string, OdbComponentRecord>();
    for (const file of files) {
      const text = lines("UNITS=MM", ...file);
      mergeComponentRecords(stepwise, parseComponentRecords(text, undefined, "raw"));
      mergeFileRecords(joined, readComponentRecords(text, undefined, "raw"));
    }
    expect([...joined]).toEqual([...stepwise]);
  });

  // Attribute names are found by searching for "@", not line by line.
  it.each([
    ["after blanks and a tab", ["UNITS=MM", " \t@0 .comp_height", "CMP 0 1 1 0 N U1 P ;0=1.5"], 1.5],
    ["on the first line", ["@0 .comp_height", "UNITS=MM", "CMP 0 1 1 0 N U1 P ;0=1.5"], 1.5],
    ["after the record", ["UNITS=MM", "CMP 0 1 1 0 N U1 P ;0=1.5", "@0 .comp_height"], 1.5],
    ["twice on one line", ["UNITS=MM", "@0 .comp_height @1 .other", "CMP 0 1 1 0 N U1 P ;0=1.5"], 1.5],
    ["inside a line", ["UNITS=MM", "# @0 .comp_height", "x@0 .comp_height", "CMP 0 1 1 0 N U1 P ;0=1.5"], undefined],
    [
      "named again, the later name",
      ["UNITS=MM", "@0 .comp_height", "@0 .other", "CMP 0 1 1 0 N U1 P ;0=1.5"],
      undefined,
    ],
    ["on the last line, without a line break", ["UNITS=MM", "CMP 0 1 1 0 N U1 P ;0=1.5", "@0 .comp_height"], 1.5],
  ])("reads an attribute name %s", (_name, body, height) => {
    for (const brk of ["\n", "\r\n", "\r"]) {
      const [r] = parseComponentRecords(body.join(brk), undefined, "raw");
      expect(r.height).toBe(height);
    }
  });

  it("gives each record the toeprints that follow it, read in turn", () => {
    const records = parseComponentRecords(
      lines(
        "UNITS=MM",
        "TOP 0 9 9 0 N",
        "CMP 0 1 1 0 N U1 P",
        "TOP 0 1 1 0 N",
        "TOP 1 2 1 0 N",
        "CMP 0 5 5 0 N U2 P",
        "CMP 0 6 6 0 N U3 P",
        "TOP 0 6 6 0 N",
        "CMP U4 PKG4",
        "TOP 0 8 7 0 N",
        "TOP 1 8.5 7 0 N",
      ),
      undefined,
      "raw",
    );
    expect(records.map((r) => [r.refDes, r.topPinXY])).toEqual([
      ["U1", [1, 1, 2, 1]],
      ["U2", undefined],
      ["U3", [6, 6]],
      ["U4", [8, 7, 8.5, 7]],
    ]);
  });
});

describe("packages and preview components", () => {
  const eda = lines(
    "UNITS=MM",
    "# PKG 0",
    "PKG RC0603 1.27 -0.8 -0.4 0.8 0.4;;ID=1",
    "RC -0.8 -0.4 1.6 0.8",
    "PIN 1 S -0.7 0 0 U U",
    "RC -0.9 -0.1 0.2 0.2",
    "# PKG 1",
    "PKG ASYM 1 0 0 4 2",
    "OB 0 0 I",
    "OS 4 0",
    "OC 4 2 4 1 N",
    "OS 0 2",
    "OE",
  );

  it("builds the package map: box and the outline before the first pin", () => {
    const map = buildPackageMap(eda, 1);
    expect(map.get("0")?.bbox).toEqual({ minX: -0.8, minY: -0.4, maxX: 0.8, maxY: 0.4 });
    expect(map.get("0")?.geometry).toHaveLength(1);
    expect(map.get("0")?.geometry?.[0]).toHaveLength(4);
    expect(buildPackageMap(eda, 25.4).get("1")?.bbox?.maxX).toBeCloseTo(101.6);
  });

  it("gives a record the package's name, size and outline", () => {
    const records = parseComponentRecords(lines("UNITS=MM", "CMP 0 10 10 0 N R17 RC0603"), undefined, "raw");
    attachPackageData(records, buildPackageMap(eda, 1));
    const [p] = buildPreviewComponents(records);
    expect(p).toMatchObject({ packageType: "RC0603", footprint: "RC0603", sizeX: 1.6, sizeY: 0.8, shapeHint: "rect" });
    expect(p.geometry?.[0]).toHaveLength(4);
  });

  // The rectangle (0,0)-(4,0)-(4,2)-(0,2) at (10, 20): the file's pins B and D
  // and the model rotation, for each reading of the file.
  it.each([
    ["top", "N", "raw", [13.4641, 18], [11, 21.7321], 330],
    ["bottom", "N", "raw", [6.5359, 18], [9, 21.7321], 330],
    ["bottom", "M", "raw", [13.4641, 18], [9, 18.2679], 210],
    ["top", "N", "cw", [13.4641, 22], [9, 21.7321], 30],
    ["bottom", "M", "cw", [13.4641, 22], [11, 18.2679], 150],
  ] as const)("a %s record with flag %s read %s lands on its pins", (side, flag, mode, b, d, m) => {
    const file =
      side === "top" ? "job/steps/s/layers/comp_+_top/components" : "job/steps/s/layers/comp_+_bot/components";
    const records = parseComponentRecords(
      lines("UNITS=MM", `CMP 1 10 20 30 ${flag} U1 ASYM`),
      placementSideHint(file),
      mode,
    );
    const map = buildPackageMap(
      flag === "M"
        ? eda.replace("OB 0 0 I\nOS 4 0\nOC 4 2 4 1 N\nOS 0 2", "OB 0 0 I\nOS 4 0\nOC 4 -2 4 -1 Y\nOS 0 -2")
        : eda,
      1,
    );
    attachPackageData(records, map);
    const [p] = buildPreviewComponents(records);
    expect(p.rotation).toBeCloseTo(m, 9);
    const loop = p.geometry![0];
    const at = (k: number) => placePoint(p, loop[k].x, loop[k].y);
    expect(at(1).x).toBeCloseTo(b[0], 4);
    expect(at(1).y).toBeCloseTo(b[1], 4);
    expect(at(3).x).toBeCloseTo(d[0], 4);
    expect(at(3).y).toBeCloseTo(d[1], 4);
    // the model's geometry is the top-view rectangle with its arc bulging outwards
    expect(loop[2]).toMatchObject({ x: 4, y: 2, angle: 180, arcCenterX: 4, arcCenterY: 1 });
  });

  it("brings rotations into [0, 360)", () => {
    expect(convertOdbRotation(90, "cw", false)).toBe(90);
    expect(convertOdbRotation(0, "raw", false)).toBe(0);
    expect(convertOdbRotation(360, "raw", false)).toBe(0);
    expect(convertOdbRotation(-1e-10, "cw", false)).toBe(0);
    expect(convertOdbRotation(Number.NaN, "raw", false)).toBe(0);
    expect(convertOdbRotation(180, "raw", true)).toBe(0);
  });

  it("builds a pin box in part coordinates when nothing else gives a shape", () => {
    const [p] = buildPreviewComponents(
      parseComponentRecords(
        lines("UNITS=MM", "CMP 0 11 10 0 N U1 plainpkg", "TOP 0 10 10 0 N 0 0 1", "TOP 1 12 10 0 N 0 0 2"),
        undefined,
        "raw",
      ),
    );
    expect(p.geometry).toEqual([
      [
        { x: -1.4, y: -0.5, id: 1 },
        { x: 1.4, y: -0.5, id: 2 },
        { x: 1.4, y: 0.5, id: 3 },
        { x: -1.4, y: 0.5, id: 4 },
      ],
    ]);
    // at 90 in the file the pins run along y on the board, along x in the part
    const [turned] = buildPreviewComponents(
      parseComponentRecords(
        lines("UNITS=MM", "CMP 0 0 0 90 N U1 plainpkg", "TOP 0 0 1 0 N 0 0 1", "TOP 1 0 -1 0 N 0 0 2"),
        undefined,
        "raw",
      ),
    );
    expect(turned.geometry![0][2].x).toBeCloseTo(1.4);
    expect(turned.geometry![0][2].y).toBeCloseTo(0.5);
  });
});

describe("names and scores", () => {
  it.each([
    ["cap_0805", { sizeX: 2, sizeY: 1.25, shapeHint: "rect" }],
    ["fid_d100", { sizeX: 10, sizeY: 10, shapeHint: "circle" }],
    ["SOT_3x1.5", { sizeX: 3, sizeY: 1.5, shapeHint: "rect" }],
    ["QFN_5000x5000", { sizeX: 5, sizeY: 5, shapeHint: "rect" }],
    ["SOT23_3x1.5", { sizeX: 0.023, sizeY: 3, shapeHint: "rect" }],
    ["round_coil_1206", { sizeX: 3.2, sizeY: 1.6, shapeHint: "circle" }],
    ["plainpkg", null],
  ])("estimateFootprintSize(%s)", (name, size) => {
    expect(estimateFootprintSize(name)).toEqual(size);
  });

  it("scores part numbers and package names", () => {
    expect(partNumberScore("")).toBe(-1000);
    expect(partNumberScore("TYPE_12")).toBe(-200);
    expect(partNumberScore("ABC-1234")).toBe(8 + 80 + 20 + 8);
    expect(partNumberScore("1234")).toBe(4 - 5);
    expect(packageNameScore("[unspecified]")).toBe(-900);
    expect(packageNameScore("QFN_32")).toBe(6 + 20 + 15 + 20);
    expect(packageNameScore("SOIC8")).toBe(5 + 20 - 8);
  });
});
