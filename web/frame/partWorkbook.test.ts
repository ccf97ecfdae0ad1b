import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { PartRecord } from "./records";
import { partRecord } from "./testRecords";
import { strFromU8, strToU8, unzipSync, zipSync } from "fflate";
import { partRows, sheetXml, workbookCases, workbookOf } from "../../scripts/make-hostile-workbooks.mjs";
import {
  WorkbookCancelled,
  WorkbookError,
  buildPartLibraryWorkbook,
  countReplaced,
  importReport,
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
    [
      "blanks and case around headers",
      [
        [" PART NUMBER ", "Power (W)"],
        ["P1", 2],
      ],
      [{ partNumber: "P1", power: 2 }],
    ],
    [
      "Part Number beats PN whatever the order",
      [
        ["PN", "Part Number"],
        ["a", "b"],
      ],
      [{ partNumber: "b" }],
    ],
    [
      "PN used where Part Number is empty",
      [
        ["Part Number", "PN"],
        [undefined, "a"],
      ],
      [{ partNumber: "a" }],
    ],
    ["a number part number becomes text", [["pn"], [12345]], [{ partNumber: "12345" }]],
    [
      "part number trimmed, other texts not",
      [
        ["part_number", "description"],
        ["  P1 ", " d "],
      ],
      [{ partNumber: "P1", description: " d " }],
    ],
    [
      "a number in a text field gives its text",
      [
        ["PN", "Vendor Code"],
        ["P1", 7.5],
      ],
      [{ partNumber: "P1", vendorCode: "7.5" }],
    ],
    [
      "1e3 reads as 1000, a truth value as 1",
      [
        ["PN", "power", "rjb"],
        ["P1", "1e3", true],
      ],
      [{ partNumber: "P1", power: 1000, rjb: 1 }],
    ],
    [
      "text with blanks around a number",
      [
        ["PN", "tj_limit"],
        ["P1", " 125 "],
      ],
      [{ partNumber: "P1", tjLimit: 125 }],
    ],
    [
      "blank-only number text gives no value",
      [
        ["PN", "height"],
        ["P1", "   "],
      ],
      [{ partNumber: "P1" }],
    ],
    [
      "0 stays 0",
      [
        ["PN", "Max T. Case"],
        ["P1", 0],
      ],
      [{ partNumber: "P1", tcLimit: 0 }],
    ],
    [
      "every alias of the other fields",
      [
        [
          "pn",
          "vendor_code",
          "default power",
          "resistance j/b",
          "resistance j/c",
          "max t. junction",
          "tc limit",
          "package_type",
          "footprint",
          "height",
          "material name",
          "resistance j/a",
          "thermal_model_path",
        ],
        ["P1", "V", 1, 2, 3, 4, 5, "QFN", "F", 6, "Copper", 7, "/m.zip"],
      ],
      [
        {
          partNumber: "P1",
          vendorCode: "V",
          power: 1,
          rjb: 2,
          rjc: 3,
          tjLimit: 4,
          tcLimit: 5,
          packageType: "QFN",
          footprint: "F",
          height: 6,
          materialName: "Copper",
          rja: 7,
          thermalModelPath: "/m.zip",
        },
      ],
    ],
    [
      "unknown columns ignored",
      [
        ["PN", "Colour"],
        ["P1", "red"],
      ],
      [{ partNumber: "P1" }],
    ],
    ["no sheet rows", [], []],
  ])("%s", (_name, rows, expected) => {
    expect(readPartSheet(sheetOf(...(rows as CellValue[][]))).rows).toEqual(expected);
  });

  it.each([
    [
      "a row without part number",
      [
        ["PN", "Power"],
        ["P1", 1],
        [undefined, 2],
      ],
      ["Row 3: no part number, skipped"],
    ],
    [
      "a comma decimal",
      [
        ["PN", "Power"],
        ["P1", "1,5"],
      ],
      ["Row 2: Power '1,5' is not a number, left empty"],
    ],
    [
      "no part number column",
      [
        ["Name", "Power"],
        ["x", 1],
      ],
      ["No Part Number column found"],
    ],
    ["headers only", [["Name"]], []],
    [
      "a skipped row reports only the skip",
      [
        ["PN", "Power"],
        [undefined, "x"],
      ],
      ["Row 2: no part number, skipped"],
    ],
  ])("problems: %s", (_name, rows, expected) => {
    expect(readPartSheet(sheetOf(...(rows as CellValue[][]))).problems).toEqual(expected);
  });

  it("numbers problems by the sheet's own rows", () => {
    const result = readPartSheet({
      rows: [
        ["PN", "Rjc"],
        ["P1", "n/a"],
      ],
      rowNumbers: [3, 9],
    });
    expect(result.problems).toEqual(["Row 9: Rjc 'n/a' is not a number, left empty"]);
    expect(result.rows).toEqual([{ partNumber: "P1" }]);
  });
});

describe("what each odd row gives and says", () => {
  // One row each under the headers PN, Power, Description; row 2 of the sheet.
  it.each<[string, CellValue[], Record<string, unknown> | null, string[]]>([
    ["a number", ["P", 1.5], { power: 1.5 }, []],
    ["decimal text", ["P", " 2.5e1 "], { power: 25 }, []],
    ["a negative power", ["P", " -2.5e1 "], {}, ["Row 2: Power ' -2.5e1 ' is negative, left empty"]],
    ["a power beyond reason", ["P", 1e308], {}, ["Row 2: Power '1e+308' is more than 1,000,000 W, left empty"]],
    ["the most power taken", ["P", 1e6], { power: 1e6 }, []],
    ["a number cell holding text", ["P", { bad: "NaN" }], {}, ["Row 2: Power 'NaN' is not a number, left empty"]],
    ["a number cell holding text as part number", [{ bad: "NaN" }, 1], null, ["Row 2: no part number, skipped"]],
    ["TRUE reads as 1", ["P", true], { power: 1 }, []],
    ["a comma decimal", ["P", "1,5"], {}, ["Row 2: Power '1,5' is not a number, left empty"]],
    ["a word", ["P", "abc"], {}, ["Row 2: Power 'abc' is not a number, left empty"]],
    ["n/a", ["P", "n/a"], {}, ["Row 2: Power 'n/a' is not a number, left empty"]],
    ["a unit", ["P", "1 mm"], {}, ["Row 2: Power '1 mm' is not a number, left empty"]],
    ["hexadecimal text", ["P", "0x10"], {}, ["Row 2: Power '0x10' is not a number, left empty"]],
    ["binary text", ["P", "0b101"], {}, ["Row 2: Power '0b101' is not a number, left empty"]],
    ["octal text", ["P", "0o17"], {}, ["Row 2: Power '0o17' is not a number, left empty"]],
    ["Infinity", ["P", "Infinity"], {}, ["Row 2: Power 'Infinity' is not a number, left empty"]],
    ["an error cell", ["P", { bad: "#DIV/0!" }], {}, ["Row 2: Power '#DIV/0!' is not a number, left empty"]],
    ["a formula without its value", ["P", { bad: "=A1/0" }], {}, ["Row 2: Power '=A1/0' is not a number, left empty"]],
    ["an error cell in a text column stays empty", ["P", undefined, { bad: "#N/A" }], {}, []],
    ["a part number of blanks", ["   ", 1], null, ["Row 2: no part number, skipped"]],
    ["an error cell as part number", [{ bad: "#REF!" }, 1], null, ["Row 2: no part number, skipped"]],
  ])("%s", (_name, row, expected, problems) => {
    const result = readPartSheet(sheetOf(["PN", "Power", "Description"], row));
    expect(result.rows).toEqual(expected === null ? [] : [{ partNumber: "P", ...expected }]);
    expect(result.problems).toEqual(problems);
  });

  it("a repeated part number keeps the later row, in its place, and says so", () => {
    const result = readPartSheet(sheetOf(["PN", "Power"], ["A", 1], ["B", 2], ["A", 3], ["C", 4], ["A", "x"]));
    expect(result.rows).toEqual([{ partNumber: "B", power: 2 }, { partNumber: "C", power: 4 }, { partNumber: "A" }]);
    expect(result.problems).toEqual([
      "Row 4: part number A repeats row 2; the later row is kept",
      "Row 6: part number A repeats row 4; the later row is kept",
      "Row 6: Power 'x' is not a number, left empty",
    ]);
  });

  it("an error cell gives way to a later alias that has a value", () => {
    const result = readPartSheet(sheetOf(["PN", "Power", "Default Power"], ["P", { bad: "#N/A" }, 2]));
    expect(result).toEqual({ rows: [{ partNumber: "P", power: 2 }], columns: ["power"], problems: [] });
  });

  it.each<[string, string[], string[]]>([
    ["Power only", ["Part Number", "Power (W)"], ["power"]],
    ["aliases of one field count once", ["PN", "Power", "Default Power"], ["power"]],
    [
      "the export's columns in field order",
      ["Rja", "Footprint", "Part Number", "Description"],
      ["description", "rja", "footprint"],
    ],
    ["no column but the part number", ["Part Number", "Remarks"], []],
  ])("the columns a sheet writes: %s", (_name, headers, columns) => {
    expect(
      readPartSheet(
        sheetOf(
          headers,
          headers.map(() => "1"),
        ),
      ).columns,
    ).toEqual(columns);
  });
});

describe("importReport", () => {
  const lines = (n: number) => Array.from({ length: n }, (_, i) => `Row ${i + 2}: p${i}`);
  it.each<[string, string[], number, string[], string[]]>([
    ["nothing to tell", [], 0, [], ["Imported 3 parts"]],
    ["replaced parts", [], 2, [], ["Imported 3 parts", "2 existing parts were replaced"]],
    ["other sheets", [], 0, ["Two", "Notes"], ["Imported 3 parts", "Sheets after the first were not read: Two, Notes"]],
    ["20 lines are all shown", lines(20), 0, [], ["Imported 3 parts", ...lines(20)]],
    [
      "the 21st is cut, the summary stays",
      lines(23),
      1,
      ["S2"],
      [
        "Imported 3 parts",
        ...lines(20),
        "... and 3 more",
        "1 existing parts were replaced",
        "Sheets after the first were not read: S2",
      ],
    ],
  ])("%s", (_name, problems, replaced, otherSheets, expected) => {
    expect(importReport("Imported 3 parts", { problems, otherSheets }, replaced).split("\n")).toEqual(expected);
  });

  it.each<[string, string[], number, string[]]>([
    [
      "a Power-only sheet",
      ["power"],
      1,
      ["Imported 3 parts", "1 existing parts were replaced", "Updated columns: Power"],
    ],
    [
      "several columns, by the export's headers",
      ["description", "tjLimit", "thermalModelPath"],
      2,
      [
        "Imported 3 parts",
        "2 existing parts were replaced",
        "Updated columns: Description, Tj Limit, Thermal Model Path",
      ],
    ],
    ["only the part number", [], 1, ["Imported 3 parts", "1 existing parts were replaced", "Updated columns: none"]],
    ["no stored part among the rows", ["power"], 0, ["Imported 3 parts"]],
  ])("says which columns %s wrote", (_name, columns, replaced, expected) => {
    expect(importReport("Imported 3 parts", { problems: [], otherSheets: [], columns }, replaced).split("\n")).toEqual(
      expected,
    );
  });

  it("counts the rows that name a stored part", () => {
    expect(countReplaced([{ partNumber: "A" }, { partNumber: "B" }, { partNumber: " A" }], new Set(["A", "C"]))).toBe(
      1,
    );
  });
});

/** An XLSX written by the spreadsheet library, then changed inside its archive. */
async function editedWorkbook(
  sheets: Record<string, CellValue[][]>,
  edit: (files: Record<string, Uint8Array>) => void,
) {
  const XLSX = await import("@e965/xlsx");
  const book = XLSX.utils.book_new();
  for (const [name, rows] of Object.entries(sheets))
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), name);
  const files = unzipSync(
    new Uint8Array(XLSX.write(book, { type: "array", bookType: "xlsx", bookSST: true }) as ArrayBuffer),
  );
  edit(files);
  return zipSync(files);
}
const editXml = (files: Record<string, Uint8Array>, path: string, change: (xml: string) => string) => {
  files[path] = strToU8(change(strFromU8(files[path])));
};

describe("damaged and odd workbooks", () => {
  const file = (bytes: Uint8Array | string, name: string) =>
    new File([typeof bytes === "string" ? bytes : new Uint8Array(bytes)], name);
  const hundred = [["Part Number", "Power"], ...Array.from({ length: 100 }, (_, i) => [`P${i}`, i])];

  it("a stale recorded size does not hide rows", async () => {
    const bytes = await editedWorkbook({ S: hundred }, (f) =>
      editXml(f, "xl/worksheets/sheet1.xml", (x) => x.replace(/<dimension ref="[^"]*"\/>/, '<dimension ref="A1:C5"/>')),
    );
    const { rows, problems } = await parseExcelFileWithProblems(file(bytes, "stale.xlsx"));
    expect(rows).toHaveLength(100);
    expect(rows[99]).toEqual({ partNumber: "P99", power: 99 });
    expect(problems).toEqual([]);
  });

  it("a shared-string index beyond the table says the workbook is damaged", async () => {
    const bytes = await editedWorkbook({ S: hundred }, (f) =>
      editXml(f, "xl/worksheets/sheet1.xml", (x) => x.replace(/(<c r="A7" t="s"><v>)\d+/, "$19999")),
    );
    await expect(parseExcelFileWithProblems(file(bytes, "bad-sst.xlsx"))).rejects.toThrow(
      new WorkbookError("Failed to import Excel: bad-sst.xlsx is damaged: its sheet S cannot be read"),
    );
  });

  it.each([
    [
      "a first sheet its relation does not find",
      (f: Record<string, Uint8Array>) =>
        editXml(f, "xl/_rels/workbook.xml.rels", (x) => x.replace("worksheets/sheet1.xml", "worksheets/gone.xml")),
      "its first sheet xl/worksheets/gone.xml is missing",
    ],
    [
      "no sheet in the workbook part",
      (f: Record<string, Uint8Array>) => editXml(f, "xl/workbook.xml", (x) => x.replace(/<sheet [^>]*\/>/, "")),
      "its first sheet is not named",
    ],
  ])("%s is refused, not handed on whole", async (_name, edit, why) => {
    const bytes = await editedWorkbook({ S: hundred }, edit);
    await expect(parseExcelFileWithProblems(file(bytes, "odd.xlsx"))).rejects.toThrow(
      new WorkbookError(`Failed to import Excel: odd.xlsx is damaged: ${why}`),
    );
  });

  it.each([
    ["a text file", "Part Number,Power\nP1,1\n"],
    ["an empty file", ""],
    ["a ZIP archive of something else", zipSync({ "readme.txt": strToU8("hello") })],
  ])("%s named .xlsx is not a workbook", async (_name, bytes) => {
    await expect(parseExcelFileWithProblems(file(bytes, "parts.xlsx"))).rejects.toThrow(
      new WorkbookError("Failed to import Excel: parts.xlsx is not an Excel workbook"),
    );
  });

  it("names the sheets after the first, and reads error cells and formulas", async () => {
    const bytes = await editedWorkbook(
      {
        Parts: [
          ["PN", "Power", "Rjb"],
          ["A", 1, 2],
        ],
        Two: [["x"]],
        Notes: [["y"]],
      },
      (f) =>
        editXml(f, "xl/worksheets/sheet1.xml", (x) =>
          x
            .replace(/<c r="B2"[^>]*>.*?<\/c>/, '<c r="B2" t="e"><v>#DIV/0!</v></c>')
            .replace(/<c r="C2"[^>]*>.*?<\/c>/, '<c r="C2"><f>B2*2</f></c>'),
        ),
    );
    const result = await parseExcelFileWithProblems(file(bytes, "odd.xlsx"));
    expect(result.otherSheets).toEqual(["Two", "Notes"]);
    expect(result.rows).toEqual([{ partNumber: "A" }]);
    expect(result.problems).toEqual([
      "Row 2: Power '#DIV/0!' is not a number, left empty",
      "Row 2: Rjb '=B2*2' is not a number, left empty",
    ]);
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
    expect(problems).toEqual(["Row 3: Power (W) '1,5' is not a number, left empty", "Row 4: no part number, skipped"]);
    expect(await parseExcelFile(file)).toEqual(rows);
  });

  it("the template asset", async () => {
    const bytes = readFileSync(join(import.meta.dirname, "../static/uploads/Library Template.xlsx"));
    const cells = await readFirstSheet(bytes);
    expect(cells.rows[0]).toEqual([
      "Part Number",
      "Vendor Code",
      "Description",
      "Power",
      "Rjb",
      "Rjc",
      "Tj Limit",
      "Tc Limit",
    ]);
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
      part({
        partNumber: "00123",
        vendorCode: "V",
        description: "d",
        power: 0,
        rja: 12.5,
        rjb: 1,
        rjc: 2,
        tjLimit: 125,
        tcLimit: 0,
        packageType: "BGA",
        footprint: "BGA-256",
        height: 1.1,
        thermalModelPath: "/h/.corvadel/thermal-models/m.zip",
        materialName: "Copper",
      }),
      part({ partNumber: "Q" }),
    ];
    const bytes = await buildPartLibraryWorkbook(parts);
    const book = XLSX.read(bytes, { type: "array", cellStyles: true });
    expect(book.SheetNames).toEqual(["Part Library"]);
    const sheet = book.Sheets["Part Library"];
    expect(XLSX.utils.sheet_to_json(sheet, { header: 1 })[0]).toEqual([
      "Part Number",
      "Vendor Code",
      "Description",
      "Power",
      "Rjb",
      "Rjc",
      "Tj Limit",
      "Tc Limit",
      "Package Type",
      "Footprint",
      "Height",
      "Material",
      "Thermal Model Path",
      "Rja",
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

describe("workbooks without bounds", () => {
  // Small enough for a test: the row cap is given, the bombs stay 1 GiB (a megabyte of file).
  const cases = workbookCases({ rows: 2_000, sheets: 500, many: 900, cells: [100, 2_000] });
  const read = (name: string, bytes: Uint8Array) => readFirstSheet(bytes, name, { maxRows: 1_000, maxCells: 100_000 });

  it.each(cases.filter((c) => c.refused !== undefined).map((c) => [c.name, c] as const))(
    "%s is refused before it is read",
    async (_name, c) => {
      await expect(read(c.name, c.make())).rejects.toThrow(c.refused as RegExp);
    },
    30_000,
  );

  it.each(cases.filter((c) => c.parts !== undefined).map((c) => [c.name, c] as const))(
    "%s reads its parts from its used cells only",
    async (_name, c) => {
      const sheet = await read(c.name, c.make());
      expect(readPartSheet(sheet).rows).toHaveLength(c.parts as number);
      expect(sheet.otherSheets).toHaveLength(c.otherSheets ?? 0);
    },
    30_000,
  );

  it("the row cap counts the rows below the headers", async () => {
    await expect(
      readFirstSheet(workbookOf([sheetXml(partRows(1_000))]), "x.xlsx", { maxRows: 1_000 }),
    ).resolves.toBeTruthy();
    await expect(readFirstSheet(workbookOf([sheetXml(partRows(1_001))]), "x.xlsx", { maxRows: 1_000 })).rejects.toThrow(
      "The workbook's first sheet has more than 1,000 rows below its headers; at most 1,000 are imported.",
    );
  });

  it("lists a few of the sheets left unread, then how many more", () => {
    const names = Array.from({ length: 4_999 }, (_, i) => `S${i + 2}`);
    expect(importReport("Imported 10 parts", { problems: [], otherSheets: names }, 0)).toBe(
      "Imported 10 parts\nSheets after the first were not read: S2, S3, S4, S5, S6, S7, S8, S9, S10 ... and 4,990 more",
    );
  });

  it("is read off the page and can be cancelled", async () => {
    const reading = new AbortController();
    reading.abort();
    await expect(
      parseExcelFileWithProblems(new File([workbookOf([sheetXml(partRows(3))])], "x.xlsx"), { signal: reading.signal }),
    ).rejects.toThrow(WorkbookCancelled);
  });
});
