// The power list: one row per active component in the column layout of the
// EDA bridge's import, written as an XLSX workbook.

import type { PcbProject } from "@/features/board/model";
import { activeComponents, finiteNumber, withoutExtension } from "./text";

export const POWER_LIST_COLUMNS = [
  "Reference Designator",
  "Thermal Model ID",
  "Model Type",
  "Filtered",
  "Max T. Junction",
  "Max T. Case",
  "Resistance J/B",
  "Resistance J/C",
  "Power",
] as const;

export type PowerListColumn = (typeof POWER_LIST_COLUMNS)[number];
export type PowerListRow = Record<PowerListColumn, string | number>;

export const POWER_LIST_UNITS: readonly string[] = ["", "", "", "", "degC", "degC", "K/W", "K/W", "W"];
export const POWER_LIST_WIDTHS: readonly number[] = [20, 18, 14, 10, 16, 14, 16, 16, 10];
export const POWER_LIST_SHEET = "Active Components";
export const XLSX_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

const NO_RESISTANCE = 10000000000;

/** The model file's name without folders and without its last extension. */
export function thermalModelId(path: unknown): string {
  const text = typeof path === "string" ? path.trim() : "";
  if (text === "") return "";
  const name = text.slice(Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\")) + 1);
  return withoutExtension(name);
}

const present = (v: unknown) => v !== undefined && v !== null && !(typeof v === "string" && v.trim() === "");

export function buildPowerListRows(project: PcbProject): PowerListRow[] {
  return activeComponents(project).map(({ instance, part }) => ({
    "Reference Designator": instance.refDes === undefined || instance.refDes === null ? "" : String(instance.refDes),
    "Thermal Model ID": thermalModelId(part?.thermalModelPath),
    "Model Type": present(part?.rjbKPerW) && present(part?.rjcKPerW) ? "2Resistor" : "Simple",
    Filtered: 0,
    "Max T. Junction": finiteNumber(part?.tjLimitC) ?? 90,
    "Max T. Case": finiteNumber(part?.tcLimitC) ?? 75,
    "Resistance J/B": finiteNumber(part?.rjbKPerW) ?? NO_RESISTANCE,
    "Resistance J/C": finiteNumber(part?.rjcKPerW) ?? NO_RESISTANCE,
    Power: finiteNumber(instance.powerDissipationW) ?? 0,
  }));
}

type XlsxModule = typeof import("@e965/xlsx");
let xlsxModule: Promise<XlsxModule> | undefined;

/** The spreadsheet writer, loaded when the first power list is written. */
export function loadXlsx(): Promise<XlsxModule> {
  xlsxModule ??= import("@e965/xlsx");
  return xlsxModule;
}

/** The sheet's cells: headers, units, then the rows; a missing value as empty text. */
export function powerListCells(rows: readonly PowerListRow[]): (string | number)[][] {
  const cells: (string | number)[][] = [[...POWER_LIST_COLUMNS], [...POWER_LIST_UNITS]];
  for (const row of rows) cells.push(POWER_LIST_COLUMNS.map((c) => row[c] ?? ""));
  return cells;
}

export function writePowerListWorkbook(xlsx: XlsxModule, rows: readonly PowerListRow[]): Uint8Array {
  const sheet = xlsx.utils.aoa_to_sheet(powerListCells(rows));
  sheet["!cols"] = POWER_LIST_WIDTHS.map((wch) => ({ wch }));
  const book = xlsx.utils.book_new();
  xlsx.utils.book_append_sheet(book, sheet, POWER_LIST_SHEET);
  return new Uint8Array(xlsx.write(book, { type: "array", bookType: "xlsx" }) as ArrayBuffer);
}

/** The workbook as XLSX file data. Asynchronous because the writer loads on first use. */
export async function exportComponentsExcel(rows: readonly PowerListRow[]): Promise<Blob> {
  const xlsx = await loadXlsx();
  return new Blob([writePowerListWorkbook(xlsx, rows) as Uint8Array<ArrayBuffer>], { type: XLSX_TYPE });
}
