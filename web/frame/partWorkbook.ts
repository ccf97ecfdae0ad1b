// Part workbooks: reading a sheet into part rows for the import, and writing
// the library export. The spreadsheet library is large, so it is loaded on
// first use only.
import type { PartRecord, PartRecordInput } from "./records";
import { errorMessage } from "./errorText";

type SheetLib = typeof import("@e965/xlsx");
let sheetLib: Promise<SheetLib> | undefined;

export function loadSheetLib(): Promise<SheetLib> {
  sheetLib ??= import("@e965/xlsx");
  return sheetLib;
}

type TextField =
  "partNumber" | "vendorCode" | "description" | "packageType" | "footprint" | "thermalModelPath" | "materialName";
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

/**
 * A cell the sheet shows without a value: an error cell ("#DIV/0!") or a
 * formula saved without its result ("=A1/0").
 */
export interface BadCell {
  bad: string;
}

/** A cell as the reader hands it over: absent cells and empty texts are undefined. */
export type CellValue = string | number | boolean | BadCell | undefined;

/** One sheet as rows of cells; `rowNumbers[i]` is the sheet's own number of `rows[i]`. */
export interface SheetCells {
  rows: CellValue[][];
  rowNumbers: number[];
}

/** The first sheet of a workbook and the names of the sheets after it, which are not read. */
export interface FirstSheet extends SheetCells {
  otherSheets: string[];
}

export interface PartSheetResult {
  /** One row per part number (a repeated number keeps its later row), in sheet order. */
  rows: PartRecordInput[];
  /** The fields besides the part number that the sheet has a column for, in field order. */
  columns: string[];
  /** What could not be used, in sheet order, as lines for the user. */
  problems: string[];
}

export interface PartWorkbookResult extends PartSheetResult {
  otherSheets: string[];
}

export const NO_PART_NUMBER_COLUMN = "No Part Number column found";

/** A file that cannot be imported; the message is the whole alert text. */
export class WorkbookError extends Error {}

const isBad = (v: CellValue): v is BadCell => typeof v === "object";

function cellText(value: string | number | boolean): string {
  return typeof value === "string" ? value : String(value);
}

// Decimal text only: Number() also reads "0x10", "0b101", "0o17" and "Infinity".
const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

/**
 * The page's standard number conversion for a cell: a number stays, decimal
 * text (blanks around it allowed) reads as its number, a truth value as 1 or
 * 0; blank text and anything that is not a finite number give no value.
 */
export function cellNumber(value: string | number | boolean): number | undefined {
  if (typeof value === "boolean") return value ? 1 : 0;
  if (typeof value === "number") return Number.isFinite(value) ? value : undefined;
  const t = value.trim();
  if (!DECIMAL.test(t)) return undefined;
  const n = Number(t);
  return Number.isFinite(n) ? n : undefined;
}

const notANumber = (row: number, column: string, text: string) =>
  `Row ${row}: ${column} '${text}' is not a number, left empty`;

/**
 * Turns a sheet's cells (row 1 the headers) into part rows and the problems
 * met on the way. Each record takes, per field, the first alias that has a
 * filled cell in that row.
 */
export function readPartSheet(sheet: SheetCells): PartSheetResult {
  const read: { record: PartRecordInput; rowNumber: number }[] = [];
  const problems: string[] = [];
  if (sheet.rows.length === 0) return { rows: [], columns: [], problems };
  const headerRow = sheet.rows[0] ?? [];
  const headers: string[] = [];
  const keys: string[] = [];
  for (let c = 0; c < headerRow.length; c++) {
    const h = headerRow[c];
    headers[c] = h === undefined || isBad(h) ? "" : cellText(h).trim();
    keys[c] = headers[c].toLowerCase();
  }
  // Per field: the columns of each alias, aliases in order, columns left to right.
  const plan = IMPORT_FIELDS.map((rule) => ({
    rule,
    columns: rule.aliases.flatMap((alias) => keys.flatMap((k, c) => (k === alias ? [c] : []))),
  }));
  const partColumns = plan[0].columns;
  // What an import writes over a stored part: only the columns the sheet has.
  const fieldColumns = plan.slice(1).flatMap(({ rule, columns }) => (columns.length > 0 ? [rule.field] : []));
  if (partColumns.length === 0) {
    if (sheet.rows.slice(1).some((r) => r.some((v) => v !== undefined))) problems.push(NO_PART_NUMBER_COLUMN);
    return { rows: [], columns: fieldColumns, problems };
  }
  // Where each part number was last seen, so that a repeat drops the earlier row.
  const lastRow = new Map<string, number>();
  for (let i = 1; i < sheet.rows.length; i++) {
    const cells = sheet.rows[i];
    if (!cells.some((v) => v !== undefined)) continue;
    const rowNumber = sheet.rowNumbers[i];
    const rowProblems: string[] = [];
    const record: Partial<Record<TextField | NumberField, string | number>> = {};
    for (const { rule, columns } of plan) {
      let column = -1;
      let badColumn = -1;
      for (const c of columns) {
        const v = cells[c];
        if (v === undefined) continue;
        if (isBad(v)) {
          if (badColumn < 0) badColumn = c;
          continue;
        }
        column = c;
        break;
      }
      if (column < 0) {
        // Only a cell without a value: a number column says so, a text column stays empty.
        if (badColumn >= 0 && rule.kind === "number")
          rowProblems.push(notANumber(rowNumber, headers[badColumn], (cells[badColumn] as BadCell).bad));
        continue;
      }
      const value = cells[column] as string | number | boolean;
      if (rule.kind === "text") {
        const text = rule.field === "partNumber" ? cellText(value).trim() : cellText(value);
        if (text !== "") record[rule.field] = text;
      } else {
        const n = cellNumber(value);
        if (n !== undefined) record[rule.field] = n;
        else if (!(typeof value === "string" && value.trim() === ""))
          rowProblems.push(notANumber(rowNumber, headers[column], cellText(value)));
      }
    }
    const partNumber = record.partNumber as string | undefined;
    if (partNumber === undefined) {
      problems.push(`Row ${rowNumber}: no part number, skipped`);
      continue;
    }
    const earlier = lastRow.get(partNumber);
    if (earlier !== undefined)
      problems.push(`Row ${rowNumber}: part number ${partNumber} repeats row ${earlier}; the later row is kept`);
    lastRow.set(partNumber, rowNumber);
    problems.push(...rowProblems);
    read.push({ record: record as unknown as PartRecordInput, rowNumber });
  }
  const rows = read
    .filter(({ record, rowNumber }) => lastRow.get(record.partNumber) === rowNumber)
    .map((r) => r.record);
  return { rows, columns: fieldColumns, problems };
}

const startsWith = (bytes: Uint8Array, magic: readonly number[]) => magic.every((b, i) => bytes[i] === b);

/** XLSX (a ZIP archive), XLS (a compound file) or an early XLS (a bare BIFF record stream). */
function looksLikeWorkbook(bytes: Uint8Array): boolean {
  if (startsWith(bytes, [0x50, 0x4b, 0x03, 0x04])) return true;
  if (startsWith(bytes, [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1])) return true;
  return bytes[0] === 0x09 && [0x00, 0x02, 0x04, 0x08].includes(bytes[1]);
}

type SheetLibCell = { t: string; v?: unknown; f?: string; w?: string };

// The reader keeps an error cell's code; the sheet shows its text.
const ERROR_TEXTS: Record<number, string> = {
  0x00: "#NULL!",
  0x07: "#DIV/0!",
  0x0f: "#VALUE!",
  0x17: "#REF!",
  0x1d: "#NAME?",
  0x24: "#NUM!",
  0x2a: "#N/A",
  0x2b: "#GETTING_DATA",
};

function cellValue(cell: SheetLibCell | undefined): CellValue {
  if (!cell) return undefined;
  if (cell.t === "e")
    return { bad: cell.w ?? (typeof cell.v === "number" ? ERROR_TEXTS[cell.v] : undefined) ?? "#ERROR" };
  // A stub: an empty cell, or a formula saved without its result.
  if (cell.t === "z") return cell.f !== undefined ? { bad: `=${cell.f}` } : undefined;
  if (cell.v === undefined || cell.v === null) return cell.f !== undefined ? { bad: `=${cell.f}` } : undefined;
  const v = cell.v;
  if (typeof v === "number" || typeof v === "boolean") return v;
  if (v instanceof Date) return v.toISOString();
  const text = String(v);
  return text === "" ? undefined : text;
}

/**
 * The first sheet of a workbook's bytes (XLSX or XLS) as cells, read to the
 * last cell it holds whatever its recorded size says. A file that is no
 * workbook, or whose first sheet cannot be read, fails with a WorkbookError
 * naming `fileName`.
 */
export async function readFirstSheet(data: ArrayBuffer | Uint8Array, fileName = "The file"): Promise<FirstSheet> {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  const notWorkbook = () => new WorkbookError(`Failed to import Excel: ${fileName} is not an Excel workbook`);
  if (!looksLikeWorkbook(bytes)) throw notWorkbook();
  const XLSX = await loadSheetLib();
  let book: import("@e965/xlsx").WorkBook;
  try {
    // nodim: a sheet's own <dimension> may be stale and name fewer rows than it has.
    book = XLSX.read(bytes, {
      type: "array",
      dense: true,
      nodim: true,
      cellHTML: false,
      cellText: false,
      cellFormula: true,
      sheetStubs: true,
    });
  } catch (err) {
    if (err instanceof Error && /unsupported (zip )?file/i.test(err.message)) throw notWorkbook();
    throw new WorkbookError(`Failed to import Excel: ${fileName} is damaged (${errorMessage(err)})`);
  }
  const [name, ...otherSheets] = book.SheetNames;
  if (name === undefined) return { rows: [], rowNumbers: [], otherSheets };
  const sheet = book.Sheets[name];
  // The reader leaves out a sheet it failed on (a string index beyond the shared strings, say).
  if (!sheet)
    throw new WorkbookError(`Failed to import Excel: ${fileName} is damaged: its sheet ${name} cannot be read`);
  const data2d = (sheet["!data"] ?? []) as (SheetLibCell | undefined)[][];
  if (!sheet["!ref"] && data2d.length === 0) return { rows: [], rowNumbers: [], otherSheets };
  const range = sheet["!ref"] ? XLSX.utils.decode_range(sheet["!ref"]) : { s: { r: 0, c: 0 }, e: { r: -1, c: -1 } };
  const lastRow = Math.max(range.e.r, data2d.length - 1);
  const rows: CellValue[][] = [];
  const rowNumbers: number[] = [];
  for (let r = range.s.r; r <= lastRow; r++) {
    const src = data2d[r];
    const row: CellValue[] = [];
    if (src) {
      for (let c = range.s.c; c < Math.max(range.e.c + 1, src.length); c++) {
        const v = cellValue(src[c]);
        if (v !== undefined) row[c - range.s.c] = v;
      }
    }
    // The first row of the used range holds the headers.
    rows.push(row);
    rowNumbers.push(r + 1);
  }
  return { rows, rowNumbers, otherSheets };
}

/** The part rows of a chosen workbook file, the problems met reading them and the sheets left unread. */
export async function parseExcelFileWithProblems(file: Blob): Promise<PartWorkbookResult> {
  const name = file instanceof File ? file.name : "The file";
  const sheet = await readFirstSheet(await file.arrayBuffer(), name);
  return { ...readPartSheet(sheet), otherSheets: sheet.otherSheets };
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

/** How many of the rows name a part already in the library. */
export function countReplaced(rows: readonly PartRecordInput[], existing: ReadonlySet<string>): number {
  return rows.reduce((n, r) => (existing.has(r.partNumber) ? n + 1 : n), 0);
}

/**
 * The import's alert: the host's count, the row problems (cut at `limit`),
 * then the two lines about the whole workbook, which a long list never hides.
 */
export function importReport(
  message: string,
  result: { problems: readonly string[]; otherSheets: readonly string[]; columns?: readonly string[] },
  replaced: number,
  limit = 20,
): string {
  const lines = [message, ...problemLines(result.problems, limit)];
  if (replaced > 0) {
    lines.push(`${replaced} existing parts were replaced`);
    // Their other fields kept their values.
    if (result.columns !== undefined)
      lines.push(`Updated columns: ${result.columns.length > 0 ? columnHeaders(result.columns).join(", ") : "none"}`);
  }
  if (result.otherSheets.length > 0)
    lines.push(`Sheets after the first were not read: ${result.otherSheets.join(", ")}`);
  return lines.join("\n");
}

/** The export's header of each field, for the import report. */
function columnHeaders(fields: readonly string[]): string[] {
  return fields.map((f) => EXPORT_COLUMNS.find((c) => c.key === f)?.header ?? f);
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
  const data: { t: string; v: string | number }[][] = [EXPORT_COLUMNS.map((col) => ({ t: "s", v: col.header }))];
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
