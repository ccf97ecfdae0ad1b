// Part workbooks: reading a sheet into part rows for the import, and writing
// the library export. The spreadsheet library is large, so it is loaded on
// first use only.
import type { PartRecord, PartRecordInput } from "./records";

type SheetLib = typeof import("@e965/xlsx");
let sheetLib: Promise<SheetLib> | undefined;

export function loadSheetLib(): Promise<SheetLib> {
  sheetLib ??= import("@e965/xlsx");
  return sheetLib;
}

type TextField = "partNumber" | "vendorCode" | "description" | "packageType" | "footprint" | "thermalModelPath" | "materialName";
type NumberField = "power" | "rja" | "rjb" | "rjc" | "tjLimit" | "tcLimit" | "height";

interface FieldRule {
  field: TextField | NumberField;
  kind: "text" | "number";
  aliases: readonly string[];
}

/** Header aliases per field, tried in order; compared trimmed and in lower case. */
export const IMPORT_FIELDS: readonly FieldRule[] = [
  { field: "partNumber", kind: "text", aliases: ["part number", "pn", "part_number"] },
  { field: "vendorCode", kind: "text", aliases: ["vendor code", "vendor_code"] },
  { field: "description", kind: "text", aliases: ["description"] },
  { field: "power", kind: "number", aliases: ["power", "default power", "power (w)", "power[w]"] },
  // Read back so that an exported library survives a round trip through a spreadsheet.
  { field: "rja", kind: "number", aliases: ["rja", "resistance j/a"] },
  { field: "rjb", kind: "number", aliases: ["rjb", "resistance j/b"] },
  { field: "rjc", kind: "number", aliases: ["rjc", "resistance j/c"] },
  { field: "tjLimit", kind: "number", aliases: ["tj limit", "tj_limit", "max t. junction"] },
  { field: "tcLimit", kind: "number", aliases: ["tc limit", "tc_limit", "max t. case"] },
  { field: "packageType", kind: "text", aliases: ["package type", "package_type"] },
  { field: "footprint", kind: "text", aliases: ["footprint"] },
  { field: "height", kind: "number", aliases: ["height"] },
  { field: "materialName", kind: "text", aliases: ["material", "material name", "material_name"] },
  { field: "thermalModelPath", kind: "text", aliases: ["thermal model path", "thermal_model_path"] },
];

/** A cell as the reader hands it over: absent cells and empty texts are undefined. */
export type CellValue = string | number | boolean | undefined;

/** One sheet as rows of cells; `rowNumbers[i]` is the sheet's own number of `rows[i]`. */
export interface SheetCells {
  rows: CellValue[][];
  rowNumbers: number[];
}

export interface PartSheetResult {
  rows: PartRecordInput[];
  /** What could not be used, in sheet order, as lines for the user. */
  problems: string[];
}

export const NO_PART_NUMBER_COLUMN = "No Part Number column found";

function cellText(value: string | number | boolean): string {
  return typeof value === "string" ? value : String(value);
}

/** The page's standard number conversion, with blanks and non-finite results giving no value. */
export function cellNumber(value: string | number | boolean): number | undefined {
  if (typeof value === "string" && value.trim() === "") return undefined;
  const n = Number(value);
  return Number.isFinite(n) ? n : undefined;
}

/**
 * Turns a sheet's cells (row 1 the headers) into part rows and the problems
 * met on the way. Each record takes, per field, the first alias that has a
 * filled cell in that row.
 */
export function readPartSheet(sheet: SheetCells): PartSheetResult {
  const rows: PartRecordInput[] = [];
  const problems: string[] = [];
  if (sheet.rows.length === 0) return { rows, problems };
  const headerRow = sheet.rows[0] ?? [];
  const headers: string[] = [];
  const keys: string[] = [];
  for (let c = 0; c < headerRow.length; c++) {
    const h = headerRow[c];
    headers[c] = h === undefined ? "" : cellText(h).trim();
    keys[c] = headers[c].toLowerCase();
  }
  // Per field: the columns of each alias, aliases in order, columns left to right.
  const plan = IMPORT_FIELDS.map((rule) => ({
    rule,
    columns: rule.aliases.flatMap((alias) => keys.flatMap((k, c) => (k === alias ? [c] : []))),
  }));
  const partColumns = plan[0].columns;
  if (partColumns.length === 0) {
    if (sheet.rows.slice(1).some((r) => r.some((v) => v !== undefined))) problems.push(NO_PART_NUMBER_COLUMN);
    return { rows, problems };
  }
  for (let i = 1; i < sheet.rows.length; i++) {
    const cells = sheet.rows[i];
    if (!cells.some((v) => v !== undefined)) continue;
    const rowNumber = sheet.rowNumbers[i];
    const rowProblems: string[] = [];
    const record: Partial<Record<TextField | NumberField, string | number>> = {};
    for (const { rule, columns } of plan) {
      let column = -1;
      for (const c of columns) {
        if (cells[c] !== undefined) {
          column = c;
          break;
        }
      }
      if (column < 0) continue;
      const value = cells[column] as string | number | boolean;
      if (rule.kind === "text") {
        const text = rule.field === "partNumber" ? cellText(value).trim() : cellText(value);
        if (text !== "") record[rule.field] = text;
      } else {
        const n = cellNumber(value);
        if (n !== undefined) record[rule.field] = n;
        else if (!(typeof value === "string" && value.trim() === ""))
          rowProblems.push(`Row ${rowNumber}, ${headers[column]}: "${cellText(value)}" is not a number, left empty`);
      }
    }
    if (record.partNumber === undefined) {
      problems.push(`Row ${rowNumber}: no part number, skipped`);
      continue;
    }
    problems.push(...rowProblems);
    rows.push(record as unknown as PartRecordInput);
  }
  return { rows, problems };
}

/** The first sheet of a workbook's bytes (XLSX or XLS) as cells. */
export async function readFirstSheet(data: ArrayBuffer | Uint8Array): Promise<SheetCells> {
  const XLSX = await loadSheetLib();
  const book = XLSX.read(data, { type: "array", dense: true, cellHTML: false, cellText: false });
  const name = book.SheetNames[0];
  const sheet = name === undefined ? undefined : book.Sheets[name];
  if (!sheet || !sheet["!ref"]) return { rows: [], rowNumbers: [] };
  const range = XLSX.utils.decode_range(sheet["!ref"]);
  const data2d = (sheet["!data"] ?? []) as ({ t: string; v?: unknown } | undefined)[][];
  const rows: CellValue[][] = [];
  const rowNumbers: number[] = [];
  for (let r = range.s.r; r <= range.e.r; r++) {
    const src = data2d[r];
    const row: CellValue[] = [];
    if (src) {
      for (let c = range.s.c; c <= range.e.c; c++) {
        const cell = src[c];
        if (!cell || cell.t === "z" || cell.t === "e" || cell.v === undefined || cell.v === null) continue;
        const v = cell.v;
        if (typeof v === "number" || typeof v === "boolean") row[c - range.s.c] = v;
        else if (v instanceof Date) row[c - range.s.c] = v.toISOString();
        else if (String(v) !== "") row[c - range.s.c] = String(v);
      }
    }
    // The first row of the used range holds the headers.
    rows.push(row);
    rowNumbers.push(r + 1);
  }
  return { rows, rowNumbers };
}

/** The part rows of a chosen workbook file and the problems met reading them. */
export async function parseExcelFileWithProblems(file: Blob): Promise<PartSheetResult> {
  return readPartSheet(await readFirstSheet(await file.arrayBuffer()));
}

/** The part rows of a chosen workbook file, ready for `importPartRows`. */
export async function parseExcelFile(file: Blob): Promise<PartRecordInput[]> {
  return (await parseExcelFileWithProblems(file)).rows;
}

/** At most `limit` problem lines, then a line saying how many more there were. */
export function problemLines(problems: readonly string[], limit = 20): string[] {
  if (problems.length <= limit) return [...problems];
  return [...problems.slice(0, limit), `... and ${problems.length - limit} more`];
}

export const EXPORT_SHEET_NAME = "Part Library";

export const EXPORT_COLUMNS: readonly { header: string; key: keyof PartRecord }[] = [
  { header: "Part Number", key: "partNumber" },
  { header: "Vendor Code", key: "vendorCode" },
  { header: "Description", key: "description" },
  { header: "Power", key: "power" },
  { header: "Rjb", key: "rjb" },
  { header: "Rjc", key: "rjc" },
  { header: "Tj Limit", key: "tjLimit" },
  { header: "Tc Limit", key: "tcLimit" },
  { header: "Package Type", key: "packageType" },
  { header: "Footprint", key: "footprint" },
  { header: "Height", key: "height" },
  { header: "Material", key: "materialName" },
  { header: "Thermal Model Path", key: "thermalModelPath" },
  { header: "Rja", key: "rja" },
];

/** The library export as XLSX bytes: one row per part, numbers as number cells, no value as empty text. */
export async function buildPartLibraryWorkbook(parts: readonly PartRecord[]): Promise<Uint8Array> {
  const XLSX = await loadSheetLib();
  const data: { t: string; v: string | number }[][] = [
    EXPORT_COLUMNS.map((col) => ({ t: "s", v: col.header })),
  ];
  for (const part of parts) {
    data.push(
      EXPORT_COLUMNS.map(({ key }) => {
        const v = part[key];
        if (typeof v === "number") return { t: "n", v };
        return { t: "s", v: v === null || v === undefined ? "" : String(v) };
      }),
    );
  }
  const sheet: Record<string, unknown> = {
    "!data": data,
    "!ref": XLSX.utils.encode_range({ s: { r: 0, c: 0 }, e: { r: data.length - 1, c: EXPORT_COLUMNS.length - 1 } }),
    "!cols": EXPORT_COLUMNS.map(() => ({ wch: 20 })),
  };
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, sheet as unknown as import("@e965/xlsx").WorkSheet, EXPORT_SHEET_NAME);
  const out = XLSX.write(book, { type: "array", bookType: "xlsx", compression: true }) as ArrayBuffer;
  return new Uint8Array(out);
}
