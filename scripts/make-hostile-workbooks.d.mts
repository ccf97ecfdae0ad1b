// Types of the hostile workbook makers, for the page tests that import them.

export interface WorkbookCase {
  name: string;
  make(): Uint8Array<ArrayBuffer>;
  /** The refusal its import must give. */
  refused?: RegExp;
  /** How many parts it reads. */
  parts?: number;
  otherSheets?: number;
}

export function sheetXml(rows: readonly (readonly (string | number)[])[], extra?: readonly [string, string][]): string;
export function workbookOf(
  sheets: readonly (string | { deflate: Uint8Array; crc: number; length: number; stated?: number })[],
  options?: { firstAt?: string },
): Uint8Array<ArrayBuffer>;
export function bareCellsXml(rows: number, perRow: number): string;
export function partRows(n: number): (string | number)[][];
export function workbookBomb(expanded: number, stated?: number): Uint8Array<ArrayBuffer>;
export function workbookCases(options?: {
  rows?: number;
  sheets?: number;
  many?: number;
  /** Rows, and bare cells in each, of the case of too many cells. */
  cells?: [number, number];
}): WorkbookCase[];
