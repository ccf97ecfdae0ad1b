import { describe, expect, it } from "vitest";
import { computeIdfArcCenter, parseEmp, parseEmpDetailed, parseEmpPartGeometry, readEmpDefinitionLine } from "./emp";

const lines = (...rows: string[]) => rows.join("\n");
const block = (...rows: string[]) => [".ELECTRICAL", ...rows, ".END_ELECTRICAL"];

describe("definition line", () => {
  it.each([
    { line: '"pkg" "pn" THOU 100', names: ["pkg", "pn"], heightMm: 2.54 },
    { line: '"pkg" "pn" mm 1.5', names: ["pkg", "pn"], heightMm: 1.5 },
    { line: '"pkg" "pn" MM 0', names: ["pkg", "pn"], heightMm: undefined },
    { line: '"pkg" "pn" MM -2', names: ["pkg", "pn"], heightMm: undefined },
    { line: '"pkg" "pn" MM 1e999', names: ["pkg", "pn"], heightMm: undefined },
    { line: '"pkg" "pn"', names: ["pkg", "pn"], heightMm: undefined },
    { line: 'x "my pkg"  "part 1"  THOU 50.0 extra', names: ["my pkg", "part 1"], heightMm: 1.27 },
    { line: '"pkg" "pn" INCH 1', names: ["pkg", "pn"], heightMm: undefined },
    { line: "cs13_a pn-cap THOU 150.0", names: ["cs13_a", "pn-cap"], heightMm: 3.81 },
    { line: "  NEON_DIP     NEON_DIP_6X13     MM    15.0     ", names: ["NEON_DIP", "NEON_DIP_6X13"], heightMm: 15 },
    { line: 'QFN32  "LAN8710 QFN32"  THOU  39.37', names: ["QFN32", "LAN8710 QFN32"], heightMm: 39.37 * 0.0254 },
    { line: "pkg pn", names: ["pkg", "pn"], heightMm: undefined },
    { line: "pkg pn MM", names: null, heightMm: undefined },
    // Bare lines are read by their fields: the unit must stand alone and be followed by a height.
    { line: "pkg pn mMx 1", names: null, heightMm: undefined },
    { line: "pkg pn THOUSAND 1", names: null, heightMm: undefined },
    { line: "pkg\tpn\tthou\t1e2", names: ["pkg", "pn"], heightMm: 2.54 },
    { line: "pkg\u000bpn mm .5 extra", names: ["pkg", "pn"], heightMm: 0.5 },
    { line: "pkg pn MM\t", names: null, heightMm: undefined },
    { line: "pkg pn MM 2e1000", names: ["pkg", "pn"], heightMm: undefined },
    { line: "pkg pn INCH 1", names: null, heightMm: undefined },
    { line: "0 -55.0 55.0 0.0", names: null, heightMm: undefined },
    { line: "pkg", names: null, heightMm: undefined },
    { line: "   ", names: null, heightMm: undefined },
  ])("$line", ({ line, names, heightMm }) => {
    const [def] = parseEmp(lines(...block(line)));
    expect(def.defLine).toBe(line);
    expect(def.packageType === undefined ? null : [def.packageType, def.partNumber]).toEqual(names);
    if (heightMm === undefined) expect("heightMm" in def).toBe(false);
    else expect(def.heightMm).toBeCloseTo(heightMm, 12);
  });

  it("reads quoted lines as the quoted pattern would, tail included", () => {
    const pattern = /"(.*?)"\s+"(.*?)"\s+(MM|THOU)\s+([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?)/i;
    const tokens = ['"', " ", "MM", "1", "a"];
    const mismatches: string[] = [];
    const total = tokens.length ** 7;
    for (let k = 0; k < total; k++) {
      let line = "";
      for (let rest = k, i = 0; i < 7; i++, rest = Math.floor(rest / tokens.length))
        line += tokens[rest % tokens.length];
      const m = pattern.exec(line);
      if (m === null) continue;
      const got = readEmpDefinitionLine(line);
      const want = { packageType: m[1], partNumber: m[2], unit: m[3].toUpperCase(), height: Number(m[4]) };
      if (JSON.stringify(got) !== JSON.stringify(want)) mismatches.push(line);
    }
    expect(mismatches.slice(0, 5)).toEqual([]);
  });
});

describe("parseEmpDetailed", () => {
  it("returns every part of a definition and no issue for a clean file", () => {
    const text = lines(
      ".HEADER",
      "LIBRARY_FILE 3.0 x 1/1/96 1",
      ".END_HEADER",
      ".ELECTRICAL",
      '"pkg" "pn" MM 2.0',
      "0 0 0 0",
      "  PROP CAPACITANCE 100.0",
      "",
      ".PLACE_REGION",
      "0 9 9 0",
      ".END_PLACE_REGION",
      "0 1 1 0",
      ".END_ELECTRICAL",
      ".MECHANICAL",
      '"m" "n" MM 1',
      ".END_MECHANICAL",
    );
    const r = parseEmpDetailed(text);
    expect(r.diagnostics).toEqual([]);
    expect(r.diagnosticsReport).toEqual({ total: 0, warningCount: 0, errorCount: 0, groups: [] });
    expect(r.components).toEqual([
      {
        headerLine: ".ELECTRICAL",
        geometryLines: ["0 0 0 0", "", "0 1 1 0"],
        propLines: ["  PROP CAPACITANCE 100.0"],
        defLine: '"pkg" "pn" MM 2.0',
        packageType: "pkg",
        partNumber: "pn",
        heightMm: 2,
        endLine: ".END_ELECTRICAL",
      },
    ]);
    expect(Object.keys(r.components[0])).toEqual([
      "headerLine",
      "geometryLines",
      "propLines",
      "defLine",
      "packageType",
      "partNumber",
      "heightMm",
      "endLine",
    ]);
    expect(parseEmp(text)).toEqual(r.components);
  });

  it("reads CR LF line ends as LF", () => {
    const text = lines(...block('"pkg" "pn" MM 2.0', "0 0 0 0"), "");
    expect(parseEmpDetailed(text.replace(/\n/g, "\r\n"))).toEqual(parseEmpDetailed(text));
  });

  it.each([
    {
      name: "a second .ELECTRICAL discards the open block",
      text: lines(".ELECTRICAL", "a b MM 1", ".ELECTRICAL", "c d MM 2", ".END_ELECTRICAL"),
      parts: ["d"],
      issues: [["ELECTRICAL_BLOCK_IMPLICIT_CLOSE", 3, ".ELECTRICAL"]],
    },
    {
      name: "an empty line after .ELECTRICAL is invalid and the next line is tried",
      text: lines(".ELECTRICAL", "", "a b MM 1", "0 0 0 0", ".END_ELECTRICAL"),
      parts: ["b"],
      issues: [["ELECTRICAL_DEF_INVALID", 2, ""]],
    },
    {
      name: "a line of blanks becomes the invalid definition line",
      text: lines(".ELECTRICAL", "  ", '"a" "b" MM 1', ".END_ELECTRICAL"),
      parts: [undefined],
      issues: [["ELECTRICAL_DEF_INVALID", 2, "  "]],
    },
    {
      name: "an end marker inside a place region still returns the block",
      text: lines(".ELECTRICAL", "a b MM 1", ".place_region", "0 1 1 0", ".END_ELECTRICAL"),
      parts: ["b"],
      issues: [["PLACE_REGION_UNCLOSED", 5, ".END_ELECTRICAL"]],
    },
    {
      name: "a block without a definition line is missing it",
      text: lines(".ELECTRICAL", "", ".END_ELECTRICAL"),
      parts: [],
      issues: [
        ["ELECTRICAL_DEF_INVALID", 2, ""],
        ["ELECTRICAL_DEF_MISSING", 3, ".ELECTRICAL"],
      ],
    },
    {
      name: "an end marker outside a block is unexpected",
      text: lines(".END_ELECTRICAL", "stray"),
      parts: [],
      issues: [["END_ELECTRICAL_UNEXPECTED", 1, ".END_ELECTRICAL"]],
    },
    {
      name: "a block open at the end is discarded, with its open place region",
      text: lines("  .ELECTRICAL  ", "a b MM 1", ".PLACE_REGION", "0 0 0 0", ""),
      parts: [],
      issues: [
        ["ELECTRICAL_BLOCK_UNCLOSED", 5, "  .ELECTRICAL  "],
        ["PLACE_REGION_UNCLOSED", 5, undefined],
      ],
    },
    {
      name: "a file without blocks has nothing",
      text: lines(".HEADER", "LIBRARY_FILE 3.0", ".END_HEADER"),
      parts: [],
      issues: [],
    },
  ])("$name", ({ text, parts, issues }) => {
    const r = parseEmpDetailed(text);
    expect(r.components.map((c) => c.partNumber)).toEqual(parts);
    expect(r.diagnostics.map((d) => [d.code, d.lineNumber, d.line])).toEqual(issues);
    expect(r.diagnostics.every((d) => !("section" in d))).toBe(true);
    expect(r.diagnosticsReport.total).toBe(issues.length);
  });

  it("never puts PROP lines or place-region rows into the geometry", () => {
    const [def] = parseEmp(
      lines(
        ...block(
          "a b MM 1",
          "PROP X 1",
          "0 0 0 0",
          ".PLACE_REGION",
          "PROP Y 2",
          "0 5 5 0",
          ".END_PLACE_REGION",
          "0 1 1 0",
        ),
      ),
    );
    expect(def.geometryLines).toEqual(["0 0 0 0", "0 1 1 0"]);
    expect(def.propLines).toEqual(["PROP X 1"]);
  });

  it("writes the exact messages", () => {
    const r = parseEmpDetailed(
      lines(
        ".END_ELECTRICAL",
        ".ELECTRICAL",
        "x",
        ".ELECTRICAL",
        "",
        ".END_ELECTRICAL",
        ".ELECTRICAL",
        "a b",
        ".PLACE_REGION",
      ),
    );
    expect(r.diagnostics.map((d) => [d.level, d.message])).toEqual([
      ["warning", "Unexpected .END_ELECTRICAL."],
      ["error", "Invalid .ELECTRICAL definition line."],
      ["error", "Previous .ELECTRICAL block closed implicitly."],
      ["error", "Invalid .ELECTRICAL definition line."],
      ["error", "Missing definition line in .ELECTRICAL block."],
      ["error", "Unclosed .ELECTRICAL block at EOF."],
      ["error", "Unclosed .PLACE_REGION block at EOF."],
    ]);
  });
});

describe("parseEmpPartGeometry", () => {
  it("groups points by loop in ascending order and skips bad rows", () => {
    const loops = parseEmpPartGeometry(["1 0 0", "0 5 5 0", "-1 9 9 0", "0 x 1 0", "0 1", "", "1 2 0 abc", "0 6 6"]);
    expect(loops).toEqual([
      [
        { x: 5, y: 5, angle: 0, id: 0 },
        { x: 6, y: 6, angle: 0, id: 0 },
      ],
      [
        { x: 0, y: 0, angle: 0, id: 1 },
        { x: 2, y: 0, angle: 0, id: 1 },
      ],
    ]);
  });

  it("adds the computed centre to arc points but not to circles or first points", () => {
    const [loop] = parseEmpPartGeometry(["0 0 0 90", "0 2 0 180", "0 2 2 360", "0 2 2.0005 45"]);
    expect(loop[0]).toEqual({ x: 0, y: 0, angle: 90, id: 0 });
    expect(loop[1]).toEqual({ x: 2, y: 0, angle: 180, id: 0, arcCenterX: 1, arcCenterY: 0 });
    expect(loop[2]).toEqual({ x: 2, y: 2, angle: 360, id: 0 });
    expect("arcCenterX" in loop[3]).toBe(false);
  });
});

describe("computeIdfArcCenter", () => {
  it("is re-exported for the library reader's users", () => {
    expect(computeIdfArcCenter(0, 0, 2, 0, 90)?.cy).toBeCloseTo(1, 12);
  });
});

describe("mechanical blocks", () => {
  const mech = (...rows: string[]) => [".MECHANICAL", ...rows, ".END_MECHANICAL"];
  const core = mech('"TX_CORE" "" MM 2.5', "0 -8.15 -11.3 0", "0 8.15 -11.3 0", "0 8.15 11.3 0", "0 -8.15 11.3 0");

  it("reads geometry and height like an electrical block, kept apart from the electrical ones", () => {
    const text = lines(...block('"SOIC8" "LM358" MM 1.75', "0 0 0 0", "0 1 1 0", "PROP POWER_OPR 250"), ...core);
    const result = parseEmpDetailed(text);
    expect(result.diagnostics).toEqual([]);
    expect(result.components.map((d) => d.partNumber)).toEqual(["LM358"]);
    expect(parseEmp(text)).toHaveLength(1);
    expect(result.mechanical).toHaveLength(1);
    const [body] = result.mechanical;
    expect(body).toMatchObject({
      packageType: "TX_CORE",
      partNumber: "",
      heightMm: 2.5,
      headerLine: ".MECHANICAL",
      endLine: ".END_MECHANICAL",
    });
    const [loop] = parseEmpPartGeometry(body.geometryLines);
    const xs = loop.map((p) => p.x);
    const ys = loop.map((p) => p.y);
    expect(Math.max(...xs) - Math.min(...xs)).toBeCloseTo(16.3, 9);
    expect(Math.max(...ys) - Math.min(...ys)).toBeCloseTo(22.6, 9);
  });

  // Electrical issue codes stay as they were; a mechanical block's own faults carry its own codes.
  it.each([
    ["an unclosed mechanical block", [".MECHANICAL", '"A" "B" MM 1'], ["MECHANICAL_BLOCK_UNCLOSED"], 0, 0],
    [
      "a mechanical block closed by the next",
      [".MECHANICAL", '"A" "B" MM 1', ...block('"C" "D" MM 1')],
      ["MECHANICAL_BLOCK_IMPLICIT_CLOSE"],
      1,
      0,
    ],
    [
      "an electrical block closed by a mechanical one",
      [".ELECTRICAL", '"C" "D" MM 1', ...core],
      ["ELECTRICAL_BLOCK_IMPLICIT_CLOSE"],
      0,
      1,
    ],
    ["a stray mechanical end", [".END_MECHANICAL", ...block('"C" "D" MM 1')], ["END_MECHANICAL_UNEXPECTED"], 1, 0],
    [
      "a mechanical end inside an electrical block",
      [".ELECTRICAL", '"C" "D" MM 1', ".END_MECHANICAL", ".END_ELECTRICAL"],
      ["END_MECHANICAL_UNEXPECTED"],
      1,
      0,
    ],
    [
      "a mechanical block without a definition line",
      [".MECHANICAL", ".END_MECHANICAL"],
      ["MECHANICAL_DEF_MISSING"],
      0,
      0,
    ],
    ["a bad mechanical definition line", mech("nothing"), ["MECHANICAL_DEF_INVALID"], 0, 1],
  ])("%s", (_name, rows, codes, electrical, mechanical) => {
    const result = parseEmpDetailed(lines(...rows));
    expect(result.diagnostics.map((d) => d.code)).toEqual(codes);
    expect(result.components).toHaveLength(electrical);
    expect(result.mechanical).toHaveLength(mechanical);
    for (const group of result.diagnosticsReport.groups) expect(group.suggestion).toBeDefined();
  });
});

describe("library rows read in place in the file's text", () => {
  it("trims only directive lines and reads outline rows by field, whatever the blanks and line ends", () => {
    const text = [
      "  .ELECTRICAL\t",
      "pkg pn THOU 10",
      "0\t1e12\u00a00 0",
      "  PROP CAP 1",
      "PROPERTY x",
      "0 1 2",
      "\t.place_region",
      "0 5e20 0",
      "  .End_Place_Region  ",
      "0 -5 5 90",
      "  .END_ELECTRICAL \r",
      "",
    ].join("\r\n");
    const r = parseEmpDetailed(text);
    expect(r.components).toEqual([
      {
        headerLine: "  .ELECTRICAL\t",
        geometryLines: ["0 1 2", "0 -5 5 90"],
        propLines: ["  PROP CAP 1", "PROPERTY x"],
        defLine: "pkg pn THOU 10",
        packageType: "pkg",
        partNumber: "pn",
        heightMm: 0.254,
        endLine: "  .END_ELECTRICAL \r",
      },
    ]);
    expect(r.diagnostics.map((d) => [d.code, d.lineNumber])).toEqual([["ELECTRICAL_COORDINATE_INVALID", 3]]);
  });
});

describe("outline rows settled without converting their numbers", () => {
  // Rows of short plain numbers are taken in range as they are; every other
  // row must come out as the full conversion has it, in either unit.
  it.each([
    { row: "0 99999999 -99999999 0", mm: true, thou: true },
    { row: "0 -000000000000099999999.5 0", mm: true, thou: true },
    { row: "0 999999999 0 0", mm: true, thou: true },
    { row: "0 1000000001 0 0", mm: false, thou: true },
    { row: "0 1 -1000000001", mm: false, thou: true },
    { row: "0 39370078741 0 0", mm: false, thou: false },
    { row: "0 1.5e9 0 0", mm: false, thou: true },
    { row: "0 1 +5E10 0", mm: false, thou: false },
    { row: "0 1e999 0 0", mm: true, thou: true },
    { row: "0 .5e+12 .5 0", mm: false, thou: false },
    { row: "0 5.e12 0", mm: false, thou: false },
    { row: "0 5.e12", mm: true, thou: true },
    { row: "0 1e 2e", mm: true, thou: true },
    { row: "0 12345678.1234567890123456789 1", mm: true, thou: true },
    { row: "0 1.5 2e12", mm: false, thou: false },
    { row: "0\t2e12\t0", mm: false, thou: false },
    { row: "0\u00a02e12 0 0", mm: false, thou: false },
    { row: "0 2e12\u3000 0", mm: false, thou: false },
    { row: "0 1\u00a02e12 0", mm: false, thou: false },
    { row: "0 x 2e12", mm: true, thou: true },
    { row: "0 1x 2e12", mm: false, thou: false },
    { row: "0 - 2e12", mm: true, thou: true },
    { row: "0 1", mm: true, thou: true },
    { row: "P 2e12 0 0", mm: false, thou: false },
    { row: ".5 2e12 0 0", mm: false, thou: false },
    { row: "\u00e9 2e12 0 0", mm: false, thou: false },
  ])("$row", ({ row, mm, thou }) => {
    for (const [unit, kept] of [
      ["MM", mm],
      ["THOU", thou],
    ] as const) {
      // The row between plain ones, so that it is met by the loop over a block's rows.
      const r = parseEmpDetailed(lines(...block(`pkg pn ${unit} 1`, "0 0 0 0", row, "0 1 1 0")));
      expect(r.components[0].geometryLines).toEqual(kept ? ["0 0 0 0", row, "0 1 1 0"] : ["0 0 0 0", "0 1 1 0"]);
      expect(r.diagnostics.map((d) => [d.code, d.lineNumber, d.line])).toEqual(
        kept ? [] : [["ELECTRICAL_COORDINATE_INVALID", 4, row]],
      );
    }
  });
});
