import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { PartRecord } from "./records";
import { partRecord } from "./testRecords";
import {
  buildPartLibraryWorkbook,
  parseExcelFile,
  parseExcelFileWithProblems,
  problemLines,
  readFirstSheet,
  readPartSheet,
  type CellValue,
} from "./partWorkbook";

// parts.xlsx and parts.xls were made from parts.csv with
// `soffice --headless --convert-to xlsx parts.csv` (and `xls:"MS Excel 97"`).
const FIXTURES = join(import.meta.dirname, "__fixtures__");

const sheetOf = (...rows: CellValue[][]) => ({ rows, rowNumbers: rows.map((_, i) => i + 1) });

describe("readPartSheet", () => {
  it.each([
    ["blanks and case around headers", [[" PART NUMBER ", "Power (W)"], ["P1", 2]], [{ partNumber: "P1", power: 2 }]],
    ["Part Number beats PN whatever the order", [["PN", "Part Number"], ["a", "b"]], [{ partNumber: "b" }]],
    ["PN used where Part Number is empty", [["Part Number", "PN"], [undefined, "a"]], [{ partNumber: "a" }]],
    ["a number part number becomes text", [["pn"], [12345]], [{ partNumber: "12345" }]],
    ["part number trimmed, other texts not", [["part_number", "description"], ["  P1 ", " d "]], [{ partNumber: "P1", description: " d " }]],
    ["a number in a text field gives its text", [["PN", "Vendor Code"], ["P1", 7.5]], [{ partNumber: "P1", vendorCode: "7.5" }]],
    ["1e3 reads as 1000, a truth value as 1", [["PN", "power", "rjb"], ["P1", "1e3", true]], [{ partNumber: "P1", power: 1000, rjb: 1 }]],
    ["text with blanks around a number", [["PN", "tj_limit"], ["P1", " 125 "]], [{ partNumber: "P1", tjLimit: 125 }]],
    ["blank-only number text gives no value", [["PN", "height"], ["P1", "   "]], [{ partNumber: "P1" }]],
    ["0 stays 0", [["PN", "Max T. Case"], ["P1", 0]], [{ partNumber: "P1", tcLimit: 0 }]],
    ["every alias of the other fields", [
      ["pn", "vendor_code", "default power", "resistance j/b", "resistance j/c", "max t. junction", "tc limit",
        "package_type", "footprint", "height", "material name", "resistance j/a", "thermal_model_path"],
      ["P1", "V", 1, 2, 3, 4, 5, "QFN", "F", 6, "Copper", 7, "/m.zip"],
    ], [{ partNumber: "P1", vendorCode: "V", power: 1, rjb: 2, rjc: 3, tjLimit: 4, tcLimit: 5, packageType: "QFN",
      footprint: "F", height: 6, materialName: "Copper", rja: 7, thermalModelPath: "/m.zip" }]],
    ["unknown columns ignored", [["PN", "Colour"], ["P1", "red"]], [{ partNumber: "P1" }]],
    ["no sheet rows", [], []],
  ])("%s", (_name, rows, expected) => {
    expect(readPartSheet(sheetOf(...(rows as CellValue[][]))).rows).toEqual(expected);
  });

  it.each([
    ["a row without part number", [["PN", "Power"], ["P1", 1], [undefined, 2]], ["Row 3: no part number, skipped"]],
    ["a comma decimal", [["PN", "Power"], ["P1", "1,5"]], ['Row 2, Power: "1,5" is not a number, left empty']],
    ["no part number column", [["Name", "Power"], ["x", 1]], ["No Part Number column found"]],
    ["headers only", [["Name"]], []],
    ["a skipped row reports only the skip", [["PN", "Power"], [undefined, "x"]], ["Row 2: no part number, skipped"]],
  ])("problems: %s", (_name, rows, expected) => {
    expect(readPartSheet(sheetOf(...(rows as CellValue[][]))).problems).toEqual(expected);
  });

  it("numbers problems by the sheet's own rows", () => {
    const result = readPartSheet({ rows: [["PN", "Rjc"], ["P1", "n/a"]], rowNumbers: [3, 9] });
    expect(result.problems).toEqual(['Row 9, Rjc: "n/a" is not a number, left empty']);
    expect(result.rows).toEqual([{ partNumber: "P1" }]);
  });
});

describe("problemLines", () => {
  it.each([
    [0, 0, undefined],
    [20, 20, undefined],
    [23, 21, "... and 3 more"],
  ])("%i problems give %i lines", (count, lines, last) => {
    const out = problemLines(Array.from({ length: count }, (_, i) => `p${i}`));
    expect(out).toHaveLength(lines);
    if (last) expect(out.at(-1)).toBe(last);
  });
});

describe("workbooks made by another program", () => {
  it.each(["parts.xlsx", "parts.xls"])("%s", async (name) => {
    const file = new Blob([readFileSync(join(FIXTURES, name))]);
    const { rows, problems } = await parseExcelFileWithProblems(file);
    expect(rows).toEqual([
      { partNumber: "A-1", vendorCode: "V1", power: 1.25, rjb: 2, description: "first" },
      { partNumber: "B-PN", vendorCode: "V2", description: "second" },
      { partNumber: "12345", power: 0, description: "sixth" },
    ]);
    expect(problems).toEqual(['Row 3, Power (W): "1,5" is not a number, left empty', "Row 4: no part number, skipped"]);
    expect(await parseExcelFile(file)).toEqual(rows);
  });

  it("the template asset", async () => {
    const bytes = readFileSync(join(import.meta.dirname, "../static/uploads/Library Template.xlsx"));
    const cells = await readFirstSheet(bytes);
    expect(cells.rows[0]).toEqual(["Part Number", "Vendor Code", "Description", "Power", "Rjb", "Rjc", "Tj Limit", "Tc Limit"]);
    const { rows, problems } = readPartSheet(cells);
    expect(rows).toHaveLength(1);
    expect(rows[0]).toMatchObject({ power: 10.55, rjb: 3.9, rjc: 0.66, tjLimit: 110 });
    expect(rows[0].tcLimit).toBeUndefined();
    expect(problems).toEqual([]);
  });
});

describe("library export", () => {
  const part = (over: Partial<PartRecord>): PartRecord =>
    partRecord("P", { createdAt: "2024-01-01 00:00:00", updatedAt: "2024-01-01 00:00:00", ...over });

  it("reads back: headers, null stays null, 0 stays 0, Rja and model path kept", async () => {
    const XLSX = await import("@e965/xlsx");
    const parts = [
      part({ partNumber: "00123", vendorCode: "V", description: "d", power: 0, rja: 12.5, rjb: 1, rjc: 2, tjLimit: 125,
        tcLimit: 0, packageType: "BGA", footprint: "BGA-256", height: 1.1, thermalModelPath: "/h/.corvadel/thermal-models/m.zip",
        materialName: "Copper" }),
      part({ partNumber: "Q" }),
    ];
    const bytes = await buildPartLibraryWorkbook(parts);
    const book = XLSX.read(bytes, { type: "array", cellStyles: true });
    expect(book.SheetNames).toEqual(["Part Library"]);
    const sheet = book.Sheets["Part Library"];
    expect(XLSX.utils.sheet_to_json(sheet, { header: 1 })[0]).toEqual([
      "Part Number", "Vendor Code", "Description", "Power", "Rjb", "Rjc", "Tj Limit", "Tc Limit", "Package Type",
      "Footprint", "Height", "Material", "Thermal Model Path", "Rja",
    ]);
    expect(sheet["!cols"]?.map((c) => Math.round(c.wch ?? 0))).toEqual(Array(14).fill(20));
    expect(sheet["D2"]).toMatchObject({ t: "n", v: 0 });
    expect(sheet["A2"]).toMatchObject({ t: "s", v: "00123" });

    const back = readPartSheet(await readFirstSheet(bytes));
    expect(back.problems).toEqual([]);
    const strip = ({ id: _i, createdAt: _c, updatedAt: _u, ...rest }: PartRecord) =>
      Object.fromEntries(Object.entries(rest).filter(([, v]) => v !== null));
    expect(back.rows).toEqual(parts.map(strip));
  });
});
