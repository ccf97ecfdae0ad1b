// Part workbooks: reading a sheet into part rows for the import, and writing
// the library export. The spreadsheet library is large, so it is loaded on
// first use only.
import { Inflate, zipSync } from "fflate";
import { MAX_POWER_W } from "./numberField";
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

const POWERS: readonly NumberField[] = ["power"];
const RESISTANCES: readonly NumberField[] = ["rja", "rjb", "rjc"];

/** Why a power or resistance is not taken (negative, or a power beyond MAX_POWER_W), or null. */
function outOfRange(field: NumberField, n: number): string | null {
  if (!POWERS.includes(field) && !RESISTANCES.includes(field)) return null;
  if (n < 0) return "is negative, left empty";
  if (POWERS.includes(field) && n > MAX_POWER_W)
    return `is more than ${MAX_POWER_W.toLocaleString("en-US")} W, left empty`;
  return null;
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
        const refusal = n === undefined ? null : outOfRange(rule.field as NumberField, n);
        if (n !== undefined && refusal === null) record[rule.field] = n;
        else if (refusal !== null)
          rowProblems.push(`Row ${rowNumber}: ${headers[column]} '${cellText(value)}' ${refusal}`);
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
  // A number cell whose value is text ("<v>abc</v>") reads as NaN: it has no value, and its row says so.
  if (typeof v === "number" && !Number.isFinite(v)) return { bad: String(v) };
  if (typeof v === "number" || typeof v === "boolean") return v;
  if (v instanceof Date) return v.toISOString();
  const text = String(v);
  return text === "" ? undefined : text;
}

// ---------------------------------------------------------------------------
// Bounds: a workbook is a ZIP archive whose sheets can expand a thousandfold,
// and a sheet's cells can name any place up to XFD1048576. Its sizes are
// checked before the spreadsheet library reads it, only the first sheet is
// read, and only up to MAX_IMPORT_ROWS rows.

/** Rows of parts the import takes from the first sheet, below its header row. */
export const MAX_IMPORT_ROWS = 100_000;
/** Cells the first sheet may hold: a cell costs the reader far more than its few bytes of XML. */
export const MAX_IMPORT_CELLS = 2_000_000;
/** Names of sheets after the first that the report lists. */
export const LISTED_SHEETS = 9;

const MIB = 1024 * 1024;

/** The most a workbook may expand to: 100 times its size, at least 64 MiB, never more than 512 MiB. */
export function workbookExpansionLimit(bytes: number): number {
  return Math.min(512 * MIB, Math.max(64 * MIB, 100 * bytes));
}

const count = (n: number) => n.toLocaleString("en-US");

/** A first sheet of more rows than the import takes. */
export function tooManyRows(rows: number | null, maxRows: number): WorkbookError {
  const has = rows === null ? `more than ${count(maxRows)}` : count(rows);
  return new WorkbookError(
    `The workbook's first sheet has ${has} rows below its headers; at most ${count(maxRows)} are imported. ` +
      "Split it into smaller workbooks.",
  );
}

/** A first sheet of more cells than the import reads. */
export function tooManyCells(maxCells: number): WorkbookError {
  return new WorkbookError(
    `The workbook's first sheet has more than ${count(maxCells)} cells; at most ${count(maxCells)} are read. ` +
      "Split it into smaller workbooks.",
  );
}

export function tooLargeText(limit: number): string {
  return `The workbook expands to more than ${Math.round(limit / MIB)} MiB; it is not read.`;
}

const u16 = (d: Uint8Array, at: number) => d[at] | (d[at + 1] << 8);
const u32 = (d: Uint8Array, at: number) => (d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (d[at + 3] << 24)) >>> 0;

interface ZipMember {
  name: string;
  method: number;
  compressedSize: number;
  size: number;
  localHeader: number;
}

/** The members a ZIP's central directory lists, or null when it has none that can be read (the reader then says why). */
function zipMembers(d: Uint8Array): ZipMember[] | null {
  let eocd = -1;
  for (let at = d.length - 22; at >= Math.max(0, d.length - 22 - 0xffff); at--) {
    if (u32(d, at) === 0x06054b50) {
      eocd = at;
      break;
    }
  }
  if (eocd < 0) return null;
  const count = u16(d, eocd + 10);
  let at = u32(d, eocd + 16);
  const members: ZipMember[] = [];
  const decoder = new TextDecoder();
  for (let i = 0; i < count; i++) {
    if (at + 46 > d.length || u32(d, at) !== 0x02014b50) return null;
    const nameLength = u16(d, at + 28);
    members.push({
      name: decoder.decode(d.subarray(at + 46, at + 46 + nameLength)),
      method: u16(d, at + 10),
      compressedSize: u32(d, at + 20),
      size: u32(d, at + 24),
      localHeader: u32(d, at + 42),
    });
    at += 46 + nameLength + u16(d, at + 30) + u16(d, at + 32);
  }
  return members;
}

/** A member's bytes, inflated in slices and charged to `budget`; null when it cannot be read (the reader then says why). */
function memberBytes(
  d: Uint8Array,
  m: ZipMember,
  budget: { left: number; limit: number },
  onChunk?: (chunk: Uint8Array) => void,
): Uint8Array | null {
  const at = m.localHeader;
  if (at + 30 > d.length || u32(d, at) !== 0x04034b50) return null;
  const start = at + 30 + u16(d, at + 26) + u16(d, at + 28);
  const end = Math.min(d.length, start + m.compressedSize);
  if (m.method === 0) {
    budget.left -= end - start;
    if (budget.left < 0) throw new WorkbookError(tooLargeText(budget.limit));
    onChunk?.(d.subarray(start, end));
    return d.subarray(start, end);
  }
  if (m.method !== 8) return null;
  const chunks: Uint8Array[] = [];
  let length = 0;
  let over = false;
  const inflater = new Inflate((chunk) => {
    budget.left -= chunk.length;
    if (budget.left < 0) over = true;
    else chunks.push(chunk);
    length += chunk.length;
    if (!over) onChunk?.(chunk);
  });
  try {
    for (let p = start; p < end && !over; p += 16 * 1024) {
      const next = Math.min(end, p + 16 * 1024);
      inflater.push(d.subarray(p, next), next === end);
    }
  } catch (error) {
    if (error instanceof WorkbookError) throw error;
    return null;
  }
  if (over) throw new WorkbookError(tooLargeText(budget.limit));
  const out = new Uint8Array(length);
  let o = 0;
  for (const c of chunks) {
    out.set(c, o);
    o += c.length;
  }
  return out;
}

const attr = (tag: string, name: string) => new RegExp(`\\s(?:[\\w.-]+:)?${name}="([^"]*)"`).exec(tag)?.[1];

/** The path of the workbook's first sheet inside the ZIP, from its workbook part and that part's relations. */
function firstSheetPath(files: Map<string, Uint8Array>): string | null {
  const text = (name: string) => {
    const b = files.get(name);
    return b === undefined ? null : new TextDecoder().decode(b);
  };
  const book = text("xl/workbook.xml");
  const rels = text("xl/_rels/workbook.xml.rels");
  if (book === null || rels === null) return null;
  const sheet = /<(?:[\w.-]+:)?sheet\s[^>]*>/.exec(book)?.[0];
  const id = sheet === undefined ? undefined : attr(sheet, "id");
  if (id === undefined) return null;
  for (const rel of rels.match(/<(?:[\w.-]+:)?Relationship\s[^>]*>/g) ?? []) {
    if (attr(rel, "Id") !== id) continue;
    const target = attr(rel, "Target");
    if (target === undefined) return null;
    return target.startsWith("/") ? target.slice(1) : `xl/${target}`;
  }
  return null;
}

/**
 * How many rows and cells `xml` opens ("<row" or "<c" followed by a blank,
 * ">" or "/"; a prefixed "<x:row" counts as well), counting only those whose
 * name ends at or after `from`: the caller carries the end of the previous
 * slice in front.
 */
function countRowsAndCells(xml: Uint8Array, from = 0): { rows: number; cells: number } {
  let rows = 0;
  let cells = 0;
  const ends = (b: number) => b === 0x20 || b === 0x3e || b === 0x09 || b === 0x0a || b === 0x0d || b === 0x2f;
  for (let i = xml.indexOf(0x3c); i >= 0 && i < xml.length - 2; i = xml.indexOf(0x3c, i + 1)) {
    let j = i + 1;
    // An element prefix, as in <x:row>.
    while (j < i + 12 && j < xml.length && xml[j] !== 0x3a && xml[j] !== 0x20 && xml[j] !== 0x3e) j++;
    const at = xml[j] === 0x3a ? j : i;
    if (xml[at + 1] === 0x63) {
      // "c"
      if (at + 2 < xml.length && at + 2 >= from && ends(xml[at + 2])) cells++;
    } else if (xml[at + 1] === 0x72 && xml[at + 2] === 0x6f && xml[at + 3] === 0x77) {
      // "row"
      if (at + 4 < xml.length && at + 4 >= from && ends(xml[at + 4])) rows++;
    }
  }
  return { rows, cells };
}

/** Counts the rows and cells of a sheet's XML as it is inflated, slice by slice; `onCount` may throw to stop. */
function sheetCounter(onCount: (rows: number, cells: number) => void): (chunk: Uint8Array) => void {
  const CARRY = 24;
  let tail = new Uint8Array(0);
  let rows = 0;
  let cells = 0;
  return (chunk) => {
    const joined = new Uint8Array(tail.length + chunk.length);
    joined.set(tail);
    joined.set(chunk, tail.length);
    const counted = countRowsAndCells(joined, tail.length);
    rows += counted.rows;
    cells += counted.cells;
    tail = joined.slice(Math.max(0, joined.length - CARRY));
    onCount(rows, cells);
  };
}

const SHEET_DATA = new TextEncoder().encode("sheetData");

function holds(bytes: Uint8Array, needle: Uint8Array): boolean {
  for (let i = bytes.indexOf(needle[0]); i >= 0; i = bytes.indexOf(needle[0], i + 1)) {
    let k = 1;
    while (k < needle.length && bytes[i + k] === needle[k]) k++;
    if (k === needle.length) return true;
  }
  return false;
}

/**
 * The workbook's bytes as the spreadsheet library may read them: a ZIP that
 * states or inflates past `limit` is refused, one whose first sheet has more
 * than `maxRows` rows below its header or more than `maxCells` cells is
 * refused, and the other sheets are left out (the library would parse every
 * one of them), their names kept. What cannot be bounded (a ZIP layout this
 * reader does not follow, a first sheet it cannot find) is refused: handed on
 * whole, the library would read it without any bound.
 */
function boundedWorkbook(
  d: Uint8Array,
  fileName: string,
  limit: number,
  maxRows: number,
  maxCells: number,
): { bytes: Uint8Array } {
  const damaged = (why: string) => new WorkbookError(`Failed to import Excel: ${fileName} is damaged: ${why}`);
  const members = zipMembers(d);
  if (members === null) throw damaged("its ZIP directory cannot be read");
  if (!members.some((m) => m.name === "xl/workbook.xml"))
    throw new WorkbookError(`Failed to import Excel: ${fileName} is not an Excel workbook`);
  const stated = members.reduce((n, m) => n + m.size, 0);
  if (stated > limit) throw new WorkbookError(tooLargeText(limit));
  const budget = { left: limit, limit };
  const files = new Map<string, Uint8Array>();
  const inflate = (m: ZipMember, onChunk?: (chunk: Uint8Array) => void) => {
    const bytes = memberBytes(d, m, budget, onChunk);
    if (bytes === null) throw damaged(`its part ${m.name} cannot be read`);
    files.set(m.name, bytes);
  };
  // The workbook part and its relations name the first sheet; it is counted as it is inflated, wherever it is kept.
  for (const m of members) if (m.name === "xl/workbook.xml" || m.name === "xl/_rels/workbook.xml.rels") inflate(m);
  const first = firstSheetPath(files);
  if (first === null) throw damaged("its first sheet is not named");
  const sheet = members.find((m) => m.name === first);
  if (sheet === undefined) throw damaged(`its first sheet ${first} is missing`);
  // Refused as soon as the rows or cells pass their cap, without inflating the rest; the count then says "more than".
  inflate(
    sheet,
    sheetCounter((rows, cells) => {
      if (rows - 1 > maxRows) throw tooManyRows(null, maxRows);
      if (cells > maxCells) throw tooManyCells(maxCells);
    }),
  );
  const xml = files.get(first) as Uint8Array;
  // The other sheets are left out; the rest is small.
  for (const m of members)
    if (!files.has(m.name) && !m.name.endsWith("/") && !/^xl\/worksheets\/[^/]+\.xml$/.test(m.name)) inflate(m);
  // Other sheets kept elsewhere are left out too: only the first one's cells are counted.
  for (const [name, bytes] of files) if (holds(bytes, SHEET_DATA)) files.delete(name);
  files.set(first, xml);
  const zip: Record<string, Uint8Array> = {};
  for (const [name, bytes] of files) zip[name] = bytes;
  return { bytes: zipSync(zip, { level: 0 }) };
}

/**
 * The first sheet of a workbook's bytes (XLSX or XLS) as cells, read to the
 * last cell it holds whatever its recorded size says. A file that is no
 * workbook, or whose first sheet cannot be read, fails with a WorkbookError
 * naming `fileName`.
 */
export async function readFirstSheet(
  data: ArrayBuffer | Uint8Array,
  fileName = "The file",
  { maxRows = MAX_IMPORT_ROWS, maxCells = MAX_IMPORT_CELLS }: { maxRows?: number; maxCells?: number } = {},
): Promise<FirstSheet> {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
  const notWorkbook = () => new WorkbookError(`Failed to import Excel: ${fileName} is not an Excel workbook`);
  if (!looksLikeWorkbook(bytes)) throw notWorkbook();
  const bounded =
    bytes[0] === 0x50
      ? boundedWorkbook(bytes, fileName, workbookExpansionLimit(bytes.length), maxRows, maxCells)
      : { bytes };
  const XLSX = await loadSheetLib();
  let book: import("@e965/xlsx").WorkBook;
  try {
    // nodim: a sheet's own <dimension> may be stale and name fewer rows than it has.
    // sheets: 0 reads the first sheet only (an XLS still holds the others).
    book = XLSX.read(bounded.bytes, {
      type: "array",
      dense: true,
      nodim: true,
      cellHTML: false,
      cellText: false,
      cellFormula: true,
      sheetStubs: true,
      sheets: 0,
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
  // Only the cells the sheet holds are visited: its range can span XFD1048576 for one far cell.
  const rowOf = (src: (SheetLibCell | undefined)[] | undefined): CellValue[] => {
    const row: CellValue[] = [];
    src?.forEach((cell, c) => {
      if (c < range.s.c) return;
      const v = cellValue(cell);
      if (v !== undefined) row[c - range.s.c] = v;
    });
    return row;
  };
  // The first row of the used range holds the headers.
  const rows: CellValue[][] = [rowOf(data2d[range.s.r])];
  const rowNumbers: number[] = [range.s.r + 1];
  let below = 0;
  data2d.forEach((src, r) => {
    if (r <= range.s.r || src === undefined) return;
    if (++below > maxRows) return;
    const row = rowOf(src);
    if (!row.some((v) => v !== undefined)) return;
    rows.push(row);
    rowNumbers.push(r + 1);
  });
  if (below > maxRows) throw tooManyRows(below, maxRows);
  return { rows, rowNumbers, otherSheets };
}

/** Raised when the user cancels the reading of a workbook. */
export class WorkbookCancelled extends Error {
  constructor() {
    super("The workbook import was cancelled");
    this.name = "WorkbookCancelled";
  }
}

/**
 * The first sheet read in a worker of its own, so that the page keeps
 * answering; aborting `signal` ends the worker. Where there are no workers
 * (the page tests) it is read here.
 */
function readFirstSheetOffPage(bytes: ArrayBuffer, fileName: string, signal?: AbortSignal): Promise<FirstSheet> {
  if (signal?.aborted) return Promise.reject(new WorkbookCancelled());
  if (typeof Worker === "undefined") return readFirstSheet(bytes, fileName);
  return new Promise<FirstSheet>((resolve, reject) => {
    const worker = new Worker(new URL("./partWorkbookWorker.ts", import.meta.url), { type: "module" });
    const cancel = () => {
      worker.terminate();
      reject(new WorkbookCancelled());
    };
    signal?.addEventListener("abort", cancel, { once: true });
    const done = () => {
      signal?.removeEventListener("abort", cancel);
      worker.terminate();
    };
    worker.onmessage = (event: MessageEvent<{ sheet: FirstSheet } | { error: string; workbook: boolean }>) => {
      done();
      const reply = event.data;
      if ("sheet" in reply) resolve(reply.sheet);
      else reject(reply.workbook ? new WorkbookError(reply.error) : new Error(reply.error));
    };
    worker.onerror = (event) => {
      done();
      reject(new Error(event.message || "the workbook reader stopped"));
    };
    worker.postMessage({ bytes, fileName }, [bytes]);
  });
}

/** The part rows of a chosen workbook file, the problems met reading them and the sheets left unread. */
export async function parseExcelFileWithProblems(
  file: Blob,
  { signal }: { signal?: AbortSignal } = {},
): Promise<PartWorkbookResult> {
  const name = file instanceof File ? file.name : "The file";
  const sheet = await readFirstSheetOffPage(await file.arrayBuffer(), name, signal);
  if (signal?.aborted) throw new WorkbookCancelled();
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

/** The sheets left unread, at most LISTED_SHEETS of them by name. */
export function otherSheetsText(names: readonly string[]): string {
  const listed = names.slice(0, LISTED_SHEETS).join(", ");
  const more = names.length - LISTED_SHEETS;
  return `Sheets after the first were not read: ${listed}${more > 0 ? ` ... and ${count(more)} more` : ""}`;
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
  if (result.otherSheets.length > 0) lines.push(otherSheetsText(result.otherSheets));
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
