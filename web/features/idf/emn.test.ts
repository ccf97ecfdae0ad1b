import { describe, expect, it } from "vitest";
import { parseEmn, readLocationLine, readPlacementRecord } from "./emn";
import { THREE_NAMES, matchQuotedChain, namesOf } from "./text";

const lines = (...rows: string[]) => rows.join("\n");

function issues(text: string) {
  return (parseEmn(text).diagnostics ?? []).map(({ code, lineNumber, section }) => ({ code, lineNumber, section }));
}

const SAMPLE = lines(
  ".HEADER",
  'BOARD_FILE 3.0 "Sample" 10/22/96.16:02:44 1',
  "sample_board THOU",
  ".END_HEADER",
  ".BOARD_OUTLINE MCAD",
  "62.0",
  "0 0.0 0.0 0.0",
  "0 100.0 0.0 0.0",
  "0 100.0 50.0 90.0",
  "0 0.0 50.0",
  "1 40.0 20.0 0.0",
  "1 45.0 20.0 360.0",
  ".END_BOARD_OUTLINE",
  ".DRILLED_HOLES",
  "30.0 10.0 10.0 PTH J1 PIN ECAD",
  "93.0 5.0 5.0 NPTH BOARD TOOL MCAD",
  "20.0 1.0 2.0",
  ".END_DRILLED_HOLES",
  ".PLACEMENT",
  '"cs13_a" "pn-cap" "C1"',
  "4000.0 1000.0 100.0 0.0 TOP PLACED",
  "cc1210 pn-cc1210 C2",
  "3200.0 1800.0 0.0 270.0 BOTTOM PLACED",
  ".END_PLACEMENT",
  "",
);

describe("parseEmn on a well-formed file", () => {
  const result = parseEmn(SAMPLE);

  it("reads sections, outline, holes and placements without issues", () => {
    expect(result.diagnostics).toBeUndefined();
    expect(result.diagnosticsReport).toBeUndefined();
    expect(result.sections.header).toEqual(['BOARD_FILE 3.0 "Sample" 10/22/96.16:02:44 1', "sample_board THOU"]);
    expect(Object.keys(result.sections)).toEqual([
      "header",
      "boardOutline",
      "routeOutline",
      "routeKeepout",
      "placeKeepout",
      "viaKeepout",
      "placeRegion",
      "drilledHoles",
      "placementRaw",
      "other",
    ]);
    expect(result.outlineLoops).toEqual([
      [
        { x: 0, y: 0, id: 0, angle: 0 },
        { x: 100, y: 0, id: 0, angle: 0 },
        { x: 100, y: 50, id: 0, angle: 90 },
        { x: 0, y: 50, id: 0, angle: 0 },
      ],
      [
        { x: 40, y: 20, id: 1, angle: 0 },
        { x: 45, y: 20, id: 1, angle: 360 },
      ],
    ]);
    // The quarter arc from (100, 0) to (100, 50) bulges past x 100: radius 25√2 about (75, 25).
    expect(result.stats.width).toBeCloseTo(75 + 25 * Math.SQRT2, 9);
    expect(result.stats).toMatchObject({ height: 50, thickness: 62 });
    expect(result.holes).toEqual([
      { x: 10, y: 10, dia: 30, associatedPart: "J1" },
      { x: 5, y: 5, dia: 93, associatedPart: "BOARD" },
      { x: 1, y: 2, dia: 20 },
    ]);
    expect(result.components).toEqual([
      { packageType: "cs13_a", partNumber: "pn-cap", refDes: "C1", x: 4000, y: 1000, rotation: 0, side: "TOP" },
      { packageType: "cc1210", partNumber: "pn-cc1210", refDes: "C2", x: 3200, y: 1800, rotation: 270, side: "BOTTOM" },
    ]);
    expect("height" in result.components[0]).toBe(false);
  });

  it("reads CR LF line ends exactly as LF", () => {
    expect(parseEmn(SAMPLE.replace(/\n/g, "\r\n"))).toEqual(result);
  });

  it("gives empty lists, zero stats and no diagnostics without sections", () => {
    const empty = parseEmn("just some text\nand more\n");
    expect(empty.components).toEqual([]);
    expect(empty.outlineLoops).toEqual([]);
    expect(empty.holes).toEqual([]);
    expect(empty.stats).toEqual({ width: 0, height: 0, thickness: 0 });
    expect(Object.values(empty.sections).every((s) => s.length === 0)).toBe(true);
    expect("diagnostics" in empty).toBe(false);
    expect("diagnosticsReport" in empty).toBe(false);
  });
});

describe("pass 1: sections", () => {
  it("drops the owner word of a directive", () => {
    const r = parseEmn(lines(".BOARD_OUTLINE MCAD", "1.6", ".END_BOARD_OUTLINE"));
    expect(r.sections.boardOutline).toEqual(["1.6"]);
    expect(r.stats.thickness).toBe(1.6);
  });

  it("keeps rows raw and untrimmed, blank lines included", () => {
    const r = parseEmn(lines(".DRILLED_HOLES", "  1 2 3  ", "", ".END_DRILLED_HOLES"));
    expect(r.sections.drilledHoles).toEqual(["  1 2 3  ", ""]);
  });

  it.each([
    {
      name: "a lower-case directive is unknown and its rows are dropped",
      text: lines(".board_outline", "1.6", ".end_board_outline"),
      expected: [
        { code: "DIRECTIVE_UNKNOWN", lineNumber: 1, section: undefined },
        { code: "DIRECTIVE_UNKNOWN", lineNumber: 3, section: undefined },
      ],
      other: [".board_outline", ".end_board_outline"],
    },
    {
      name: "an unknown directive inside a section leaves it open",
      text: lines(".BOARD_OUTLINE", ".FOO_BAR", "1.6", ".END_BOARD_OUTLINE"),
      expected: [{ code: "DIRECTIVE_UNKNOWN", lineNumber: 2, section: undefined }],
      other: [".FOO_BAR"],
    },
    {
      name: "a new section implicitly closes the open one, then the old end marker mismatches",
      text: lines(".BOARD_OUTLINE", "1.6", ".PLACEMENT", ".END_BOARD_OUTLINE", ".END_PLACEMENT"),
      expected: [
        { code: "SECTION_IMPLICIT_CLOSE", lineNumber: 3, section: "boardOutline" },
        { code: "END_MARKER_MISMATCH", lineNumber: 4, section: "placementRaw" },
        { code: "END_MARKER_UNEXPECTED", lineNumber: 5, section: undefined },
      ],
      other: [],
    },
    {
      name: "a section open at the end is numbered with the count of lines",
      text: lines(".HEADER", "x", ""),
      expected: [{ code: "SECTION_UNCLOSED_AT_EOF", lineNumber: 3, section: "header" }],
      other: [],
    },
  ])("$name", ({ text, expected, other }) => {
    expect(issues(text)).toEqual(expected);
    expect(parseEmn(text).sections.other).toEqual(other);
  });

  it.each([
    ["OTHER_OUTLINE", ["0 0 0 0", "0 10 0 0"]],
    ["ROUTE_OUTLINE", ["TOP", "0 0 0 0"]],
    ["PLACE_OUTLINE", ["TOP 100", "0 1 2 0"]],
    ["ROUTE_KEEPOUT", ["ALL", "0 0 0 0"]],
    ["VIA_KEEPOUT", ["0 0 0 0"]],
    ["PLACE_KEEPOUT", ["BOTH 0", "0 0 0 0"]],
    ["PLACE_REGION", ["TOP", "0 0 0 0"]],
    ["NOTES", ['100 200 5 60 "a note"']],
  ])("the standard section .%s is read past without an issue", (name, rows) => {
    const text = lines(`.${name} MCAD`, ...rows, `.END_${name}`, ".BOARD_OUTLINE", "1.6", ".END_BOARD_OUTLINE");
    const r = parseEmn(text);
    expect(issues(text)).toEqual([]);
    expect(r.sections.other).toEqual([]);
    expect(r.stats.thickness).toBe(1.6);
    expect(r.outlineLoops).toEqual([]);
  });

  it("writes the exact messages and raw lines", () => {
    const r = parseEmn(
      lines("  .END_X  ", ".BOARD_OUTLINE", ".PLACEMENT  ECAD", ".END_BOARD_OUTLINE", ".FOO", ".HEADER"),
    );
    expect(r.diagnostics).toEqual([
      {
        level: "warning",
        code: "END_MARKER_UNEXPECTED",
        message: "Unexpected end marker: .END_X",
        lineNumber: 1,
        line: "  .END_X  ",
      },
      {
        level: "warning",
        code: "SECTION_IMPLICIT_CLOSE",
        message: "Section boardOutline implicitly closed by .PLACEMENT  ECAD",
        lineNumber: 3,
        section: "boardOutline",
        line: ".PLACEMENT  ECAD",
      },
      {
        level: "error",
        code: "END_MARKER_MISMATCH",
        message: "End marker mismatch: .END_BOARD_OUTLINE, expected .END_PLACEMENT",
        lineNumber: 4,
        section: "placementRaw",
        line: ".END_BOARD_OUTLINE",
      },
      { level: "warning", code: "DIRECTIVE_UNKNOWN", message: "Unknown directive: .FOO", lineNumber: 5, line: ".FOO" },
      {
        level: "error",
        code: "SECTION_UNCLOSED_AT_EOF",
        message: "Section header missing .END_HEADER at EOF",
        lineNumber: 6,
        section: "header",
      },
    ]);
  });
});

describe("pass 2a: board outline", () => {
  const outline = (...rows: string[]) => parseEmn(lines(".BOARD_OUTLINE", ...rows, ".END_BOARD_OUTLINE"));

  it("keeps the later of two thickness rows and numbers issues within the section", () => {
    const r = outline("1.0", "", "2.0", "abc", "0 1");
    expect(r.stats.thickness).toBe(2);
    expect(r.diagnostics).toEqual([
      {
        level: "warning",
        code: "BOARD_THICKNESS_INVALID",
        message: "Invalid board thickness",
        lineNumber: 4,
        section: "boardOutline",
        line: "abc",
      },
      {
        level: "warning",
        code: "BOARD_OUTLINE_FIELDS_SHORT",
        message: "Board outline has fewer than 3 fields",
        lineNumber: 5,
        section: "boardOutline",
        line: "0 1",
      },
    ]);
  });

  it.each([
    { row: "0 1 2", point: { x: 1, y: 2, id: 0, angle: 0 }, code: undefined },
    { row: "0 1 2 -180", point: { x: 1, y: 2, id: 0, angle: -180 }, code: undefined },
    { row: "0 1 2 abc", point: { x: 1, y: 2, id: 0, angle: 0 }, code: "BOARD_ANGLE_INVALID" },
    { row: "2.7 1 2 0", point: { x: 1, y: 2, id: 2, angle: 0 }, code: undefined },
    { row: "-1 1 2 0", point: undefined, code: "BOARD_LOOP_ID_INVALID" },
    { row: "L 1 2 0", point: undefined, code: "BOARD_LOOP_ID_INVALID" },
    { row: "0 x 2 0", point: undefined, code: "BOARD_COORDINATE_INVALID" },
    { row: "0 1 y", point: undefined, code: "BOARD_COORDINATE_INVALID" },
  ])("row $row", ({ row, point, code }) => {
    const r = outline(row);
    expect(r.outlineLoops).toEqual(point === undefined ? [] : [[point]]);
    expect(r.diagnostics?.map((d) => d.code)).toEqual(code === undefined ? undefined : [code]);
  });

  it("names the field of an invalid loop id", () => {
    expect(outline("-3 1 2").diagnostics?.[0].message).toBe("Invalid loop id: -3");
  });

  it("orders loops by loop number", () => {
    const r = outline("3 0 0", "1 5 5", "3 1 1");
    expect(r.outlineLoops.map((l) => l.map((p) => p.id))).toEqual([[1], [3, 3]]);
  });
});

describe("pass 2b: drilled holes", () => {
  it("warns once for a blank line between holes and rejects unreadable values", () => {
    const r = parseEmn(lines(".DRILLED_HOLES", "1 2 3 PTH BOARD", "", "1 2 3", "x 2 3", "1 2", ".END_DRILLED_HOLES"));
    expect(r.holes).toEqual([
      { x: 2, y: 3, dia: 1, associatedPart: "BOARD" },
      { x: 2, y: 3, dia: 1 },
    ]);
    expect(
      issues(lines(".DRILLED_HOLES", "1 2 3 PTH BOARD", "", "1 2 3", "x 2 3", "1 2", ".END_DRILLED_HOLES")),
    ).toEqual([
      { code: "HOLE_FIELDS_SHORT", lineNumber: 2, section: "drilledHoles" },
      { code: "HOLE_VALUE_INVALID", lineNumber: 4, section: "drilledHoles" },
      { code: "HOLE_FIELDS_SHORT", lineNumber: 5, section: "drilledHoles" },
    ]);
  });
});

describe("rows read in place in the file's text", () => {
  // Fields, numbers and names are found by index in the whole text: each case
  // is where that could read differently from the row on its own.
  it.each([
    { row: "\t1.5\t2\t3\tPTH\tJ1", holes: [{ x: 2, y: 3, dia: 1.5, associatedPart: "J1" }] },
    { row: "1e1 -.5 +2 NPTH BOARD", holes: [{ x: -0.5, y: 2, dia: 10, associatedPart: "BOARD" }] },
    { row: "1.5mm 2 3", holes: [{ x: 2, y: 3, dia: 1.5 }] },
    { row: "0.3\u00a010\u300020 PTH BOARD", holes: [{ x: 10, y: 20, dia: 0.3, associatedPart: "BOARD" }] },
    { row: "1 2 3 PTH", holes: [{ x: 2, y: 3, dia: 1 }] },
    { row: "1 2 3 PTH  U7  PIN\r", holes: [{ x: 2, y: 3, dia: 1, associatedPart: "U7" }] },
    // A number that stops inside its field: the next field starts after the blanks, not after the number.
    { row: "1.5e 2 3 PTH J2", holes: [{ x: 2, y: 3, dia: 1.5, associatedPart: "J2" }] },
    { row: "1e5x 2 3", holes: [{ x: 2, y: 3, dia: 100000 }] },
    { row: "2-3 4 5 PTH", holes: [{ x: 4, y: 5, dia: 2 }] },
    { row: "- 1 2 3", holes: [], codes: ["HOLE_VALUE_INVALID"] },
    { row: "1 2\u00a0", holes: [], codes: ["HOLE_FIELDS_SHORT"] },
    { row: "x 1 2", holes: [], codes: ["HOLE_VALUE_INVALID"] },
    { row: "1 2", holes: [], codes: ["HOLE_FIELDS_SHORT"] },
  ])("hole row $row", ({ row, holes, codes = [] }) => {
    const r = parseEmn(lines(".DRILLED_HOLES", row, ".END_DRILLED_HOLES"));
    expect(r.holes).toEqual(holes);
    expect((r.diagnostics ?? []).map((d) => d.code)).toEqual(codes);
  });

  // Pass 1 keeps where the runs of hole and placement rows stand and pass 2
  // reads their lines again: each case is where a run ends or the rows of
  // several runs join.
  it.each([
    {
      name: "an unknown directive splits a section's rows and is not one of them",
      text: lines(".DRILLED_HOLES", "1 2 3", ".FOO", "4 5 6 PTH J1", ".END_DRILLED_HOLES"),
      holeRows: ["1 2 3", "4 5 6 PTH J1"],
      holes: [
        { x: 2, y: 3, dia: 1 },
        { x: 5, y: 6, dia: 4, associatedPart: "J1" },
      ],
      placementRows: [],
      refDes: [],
      codes: [["DIRECTIVE_UNKNOWN", 3]],
    },
    {
      name: "two sections of holes are one list, numbered on across them",
      text: lines(".DRILLED_HOLES", "1 2 3", ".END_DRILLED_HOLES", ".DRILLED_HOLES", "x 1 2", ".END_DRILLED_HOLES"),
      holeRows: ["1 2 3", "x 1 2"],
      holes: [{ x: 2, y: 3, dia: 1 }],
      placementRows: [],
      refDes: [],
      codes: [["HOLE_VALUE_INVALID", 2]],
    },
    {
      name: "a record at the end of one placement section takes its location from the next",
      text: lines(".PLACEMENT", "p n U1", ".END_PLACEMENT", ".PLACEMENT", "", "1 2 0 0 TOP", ".END_PLACEMENT"),
      holeRows: [],
      holes: [],
      placementRows: ["p n U1", "", "1 2 0 0 TOP"],
      refDes: ["U1"],
      codes: [],
    },
    {
      name: "the last line of an unclosed section, without a line end, is a row; CR LF is not part of a row",
      text: ".PLACEMENT\r\np n U1\r\n\r\n1 2 0 0 TOP\r\n.DRILLED_HOLES\r\n1 2 3",
      holeRows: ["1 2 3"],
      holes: [{ x: 2, y: 3, dia: 1 }],
      placementRows: ["p n U1", "", "1 2 0 0 TOP"],
      refDes: ["U1"],
      codes: [
        ["SECTION_IMPLICIT_CLOSE", 5],
        ["SECTION_UNCLOSED_AT_EOF", 6],
      ],
    },
    {
      name: "a text ending in a line feed ends in an empty row",
      text: lines(".DRILLED_HOLES", "1 2 3", ""),
      holeRows: ["1 2 3", ""],
      holes: [{ x: 2, y: 3, dia: 1 }],
      placementRows: [],
      refDes: [],
      codes: [
        ["SECTION_UNCLOSED_AT_EOF", 3],
        ["HOLE_FIELDS_SHORT", 2],
      ],
    },
    {
      name: "rows of both sections interleave",
      text: lines(
        ".PLACEMENT",
        "p n U1",
        ".DRILLED_HOLES",
        "1 2 3",
        ".PLACEMENT",
        "  1 2 0 0 BOTTOM",
        ".END_PLACEMENT",
      ),
      holeRows: ["1 2 3"],
      holes: [{ x: 2, y: 3, dia: 1 }],
      placementRows: ["p n U1", "  1 2 0 0 BOTTOM"],
      refDes: ["U1"],
      codes: [
        ["SECTION_IMPLICIT_CLOSE", 3],
        ["SECTION_IMPLICIT_CLOSE", 5],
      ],
    },
  ])("$name", ({ text, holeRows, holes, placementRows, refDes, codes }) => {
    const r = parseEmn(text);
    expect(r.sections.drilledHoles).toEqual(holeRows);
    expect(r.holes).toEqual(holes);
    expect(r.sections.placementRaw).toEqual(placementRows);
    expect(r.components.map((c) => c.refDes)).toEqual(refDes);
    expect((r.diagnostics ?? []).map((d) => [d.code, d.lineNumber])).toEqual(codes);
  });

  it("matches record lines by hand exactly as the patterns do", () => {
    // The patterns the hand matcher stands for: three quoted texts anywhere, else three names on the trimmed line.
    const byPatterns = (line: string) => {
      const quoted = matchQuotedChain(line, 3);
      if (quoted !== null) return quoted.texts;
      const bare = THREE_NAMES.exec(line.trim());
      return bare === null ? null : namesOf(bare, 3);
    };
    const alphabet = [" ", "  ", "\t", '"', '"', "a", "bc", "\u00a0", "\u3000", "é", "-", "\r"];
    let seed = 7;
    const random = (n: number) => {
      seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
      return seed % n;
    };
    const mismatches: string[] = [];
    for (let k = 0; k < 4000; k++) {
      let line = "";
      for (let n = random(14); n > 0; n--) line += alphabet[random(alphabet.length)];
      const r = readPlacementRecord(line);
      const got = r === null ? null : [r.packageType, r.partNumber, r.refDes];
      if (JSON.stringify(got) !== JSON.stringify(byPatterns(line))) mismatches.push(line);
    }
    expect(mismatches).toEqual([]);
  });

  const c = (
    packageType: string,
    partNumber: string,
    refDes: string,
    x: number,
    y: number,
    rotation: number,
    side: string,
  ) => ({
    packageType,
    partNumber,
    refDes,
    x,
    y,
    rotation,
    side,
  });
  it.each([
    // A quote left open is not closed by a quote on a later line.
    { rows: ['pkg "pn', '1 2 0 0 TOP "'], components: [] },
    { rows: ["a\tb\u00a0c", "1\t2\t0\t90\tbOtToM"], components: [c("a", "b", "c", 1, 2, 90, "BOTTOM")] },
    { rows: ['"a" "b" c', "1 2 ToP"], components: [c("a", "b", "c", 1, 2, 2, "TOP")] },
    {
      rows: ["a b c", "TOPS 1 2 3"],
      components: [c("a", "b", "c", 0, 1, 2, "TOP")],
      codes: ["PLACEMENT_COORDINATE_INVALID", "PLACEMENT_SIDE_INVALID"],
    },
    {
      rows: ["a b c", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 TOP"],
      components: [c("a", "b", "c", 1, 2, 17, "TOP")],
    },
  ])("placement rows $rows", ({ rows, components, codes = [] }) => {
    const r = parseEmn([".PLACEMENT", ...rows, ".END_PLACEMENT"].join("\r\n"));
    expect(r.components).toEqual(components);
    expect((r.diagnostics ?? []).map((d) => d.code)).toEqual(codes);
  });
});

describe("pass 2c: placement", () => {
  it.each([
    { line: '"pkg" "pn" "R1"', record: ["pkg", "pn", "R1"] },
    { line: 'prefix "my pkg"   "part no 1"  "R 1" trailing', record: ["my pkg", "part no 1", "R 1"] },
    { line: '"" "pn" ""', record: ["", "pn", ""] },
    { line: "cs13_a pn-cap C1", record: ["cs13_a", "pn-cap", "C1"] },
    { line: '  QFN32  "LAN8710 QFN32"  U15  ', record: ["QFN32", "LAN8710 QFN32", "U15"] },
    { line: 'pkg "" R1', record: ["pkg", "", "R1"] },
    { line: "pkg pn", record: null },
    { line: "a b c d", record: null },
    { line: 'a"b c d', record: null },
    { line: "10 20 0 90 TOP PLACED", record: null },
  ])("record $line", ({ line, record }) => {
    const r = readPlacementRecord(line);
    expect(r === null ? null : [r.packageType, r.partNumber, r.refDes]).toEqual(record);
  });

  it.each([
    { line: "10 20 0 90 BOTTOM PLACED", x: 10, y: 20, rotation: 90, side: "BOTTOM", xy: [true, true], sideOk: true },
    { line: "10 20 90", x: 10, y: 20, rotation: 90, side: "TOP", xy: [true, true], sideOk: true },
    { line: "10 20 0 90 PLACED", x: 10, y: 20, rotation: 0, side: "TOP", xy: [true, true], sideOk: false },
    { line: "10 20 bottom", x: 10, y: 20, rotation: 20, side: "BOTTOM", xy: [true, true], sideOk: true },
    { line: "TOP 1 2", x: 0, y: 1, rotation: 0, side: "TOP", xy: [false, true], sideOk: true },
    { line: "10 y 0 45 Top", x: 10, y: 0, rotation: 45, side: "TOP", xy: [true, false], sideOk: true },
    { line: "10 20 x TOP", x: 10, y: 20, rotation: 0, side: "TOP", xy: [true, true], sideOk: true },
    { line: "10", x: 0, y: 0, rotation: 0, side: "TOP", xy: [false, false], sideOk: false },
    { line: "abc 20 0 0 TOP", x: 0, y: 20, rotation: 0, side: "TOP", xy: [false, true], sideOk: true },
  ])("location $line", ({ line, x, y, rotation, side, xy, sideOk }) => {
    const [xValid, yValid] = xy;
    expect(readLocationLine(line)).toEqual({ x, y, rotation, side, xValid, yValid, sideValid: sideOk });
  });

  it("skips the column heading and lines that hold no record", () => {
    const r = parseEmn(
      lines(
        ".PLACEMENT",
        '"Package" "Part No" "RefDes"',
        "some note",
        '"p" "n" "U1"',
        "",
        "  ",
        "1 2 0 0 TOP",
        ".END_PLACEMENT",
      ),
    );
    expect(r.components.map((c) => [c.refDes, c.x, c.y])).toEqual([["U1", 1, 2]]);
    expect(r.diagnostics).toBeUndefined();
  });

  it("records a component with invalid coordinates or side, numbered at the location line", () => {
    const r = parseEmn(lines(".PLACEMENT", "p n U1", "a b 0 0 SIDEWAYS", ".END_PLACEMENT"));
    expect(r.components).toEqual([
      { packageType: "p", partNumber: "n", refDes: "U1", x: 0, y: 0, rotation: 0, side: "TOP" },
    ]);
    expect(r.diagnostics).toEqual([
      {
        level: "error",
        code: "PLACEMENT_COORDINATE_INVALID",
        message: "Invalid placement coordinates for U1",
        lineNumber: 2,
        section: "placementRaw",
        line: "a b 0 0 SIDEWAYS",
      },
      {
        level: "warning",
        code: "PLACEMENT_SIDE_INVALID",
        message: "Invalid placement side for U1; defaulted to TOP",
        lineNumber: 2,
        section: "placementRaw",
        line: "a b 0 0 SIDEWAYS",
      },
    ]);
  });

  it.each([
    { location: "abc 20 0 0 TOP", at: [0, 20] },
    { location: "10 abc 0 0 TOP", at: [10, 0] },
    { location: "1e300 20 0 0 TOP", at: [0, 20] },
  ])("keeps the coordinate that reads when the other does not: $location", ({ location, at }) => {
    const r = parseEmn(lines(".PLACEMENT", "p n U1", location, ".END_PLACEMENT"));
    expect(r.components.map((c) => [c.x, c.y])).toEqual([at]);
    expect(r.diagnostics?.map((d) => [d.code, d.lineNumber])).toEqual([["PLACEMENT_COORDINATE_INVALID", 2]]);
  });

  it("ends the pass at a record without a location line and keeps what it read", () => {
    const r = parseEmn(lines(".PLACEMENT", "p n U1", "1 2 0 0 TOP", "p n U2", "", ".END_PLACEMENT", "p n U3"));
    expect(r.components.map((c) => c.refDes)).toEqual(["U1"]);
    expect(r.diagnostics).toEqual([
      {
        level: "error",
        code: "PLACEMENT_LOCATION_MISSING",
        message: "Missing location line for U2",
        lineNumber: 3,
        section: "placementRaw",
        line: "p n U2",
      },
    ]);
  });

  it("keeps repeated reference designators as separate records in file order", () => {
    const r = parseEmn(lines(".PLACEMENT", "p n U1", "1 2 0 0 TOP", "q m U1", "3 4 0 0 BOTTOM", ".END_PLACEMENT"));
    expect(r.components.map((c) => [c.refDes, c.partNumber, c.side])).toEqual([
      ["U1", "n", "TOP"],
      ["U1", "m", "BOTTOM"],
    ]);
  });
});

describe("diagnostics order", () => {
  it("lists pass 1 issues first, then outline, holes and placement issues", () => {
    const text = lines(
      ".PLACEMENT",
      "p n U1",
      "1 2 0 0 NOWHERE",
      ".END_PLACEMENT",
      ".DRILLED_HOLES",
      "1",
      ".END_DRILLED_HOLES",
      ".BOARD_OUTLINE",
      "x",
      ".END_BOARD_OUTLINE",
      ".END_X",
    );
    expect(issues(text).map((i) => i.code)).toEqual([
      "END_MARKER_UNEXPECTED",
      "BOARD_THICKNESS_INVALID",
      "HOLE_FIELDS_SHORT",
      "PLACEMENT_SIDE_INVALID",
    ]);
    expect(parseEmn(text).diagnosticsReport?.total).toBe(4);
  });
});
