// Plain rules of the part library page: paging, the dialog's numbers and the
// values a save sends.
import type { PartRecord, PartRecordInput } from "@/frame/records";

export const PAGE_SIZES = [25, 50, 100] as const;
export type PageSize = (typeof PAGE_SIZES)[number];

export function pageCount(total: number, size: number): number {
  return Math.max(1, Math.ceil(total / size));
}

/** The current page kept within the page count. */
export function clampPage(page: number, total: number, size: number): number {
  return Math.min(Math.max(1, page), pageCount(total, size));
}

export interface PageWindow {
  start: number;
  end: number;
  /** "Showing first-last" as the footer writes it: 1-based, 0 when there is nothing. */
  first: number;
  last: number;
}

export function pageWindow(page: number, total: number, size: number): PageWindow {
  const start = (page - 1) * size;
  const end = Math.min(start + size, total);
  return { start, end, first: total === 0 ? 0 : start + 1, last: Math.min(page * size, total) };
}

/** Page numbers to draw, with "gap" for an ellipsis. */
export function pageNumbers(page: number, count: number): (number | "gap")[] {
  if (count <= 7) return Array.from({ length: count }, (_, i) => i + 1);
  const out: (number | "gap")[] = [1];
  const start = Math.max(2, page - 1);
  const end = Math.min(count - 1, page + 1);
  if (start > 2) out.push("gap");
  for (let p = start; p <= end; p++) out.push(p);
  if (end < count - 1) out.push("gap");
  out.push(count);
  return out;
}

/** The folder of a chosen path, or null when it has none ("/report.xlsx", "report.xlsx"). */
export function folderOf(path: string): string | null {
  const p = path.replace(/[/\\]+$/, "");
  const i = Math.max(p.lastIndexOf("/"), p.lastIndexOf("\\"));
  return i <= 0 ? null : p.slice(0, i);
}

/** The text after the last "/" of a stored model path. */
export function modelFileName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

/** Page assets are downloaded by the web view; every other model path is a file for the desktop's opener. */
export function isPageAsset(path: string): boolean {
  return path.startsWith("/uploads/");
}

/** The thermal model store: the folder "thermal-models" in the settings folder. */
export function modelStoreDir(settingsDir: string): string {
  return `${settingsDir.replace(/\/+$/, "")}/thermal-models`;
}

/**
 * Whether a model path names a file the program stored itself: directly in
 * the store, under a name without separators. Any other path came from
 * outside (a workbook, a hand edit), so the user is asked before it opens.
 */
export function isStoredModel(path: string, storeDir: string | null): boolean {
  if (storeDir === null || !path.startsWith(`${storeDir}/`)) return false;
  const name = path.slice(storeDir.length + 1);
  return name !== "" && name !== "." && name !== ".." && !/[/\\]/.test(name);
}

export const openModelQuestion = (path: string) => `Open ${path}?`;

/**
 * Whether the user is asked before a model link opens: for everything but the
 * page's own sample files and the files the program stored itself, so a web
 * address (a vendor's model page) or a path from a workbook is asked about.
 */
export function asksBeforeOpening(path: string, storeDir: string | null): boolean {
  return !isPageAsset(path) && !isStoredModel(path, storeDir);
}

export type PartForm = Partial<PartRecord>;

export const EMPTY_PART_NUMBER = "Part number cannot be empty";

/** The dialog's inline error for the part number; none before the field was touched. */
export function partNumberError(text: string | null | undefined): string | null {
  if (text === undefined || text === null) return null;
  return text.trim() === "" ? EMPTY_PART_NUMBER : null;
}

/** Whether the dialog may save: a part number with more than blanks. */
export function canSavePart(form: PartForm): boolean {
  return (form.partNumber ?? "").trim() !== "";
}

export const replaceQuestion = (partNumber: string) => `Part ${partNumber} already exists. Replace it?`;

/**
 * Whether a save may go ahead. A save whose part number names another stored
 * part (Add New Part over an existing number, or an edit renamed onto one)
 * would write over that part, so the user is asked first; an edit of its own
 * row writes without a question.
 */
export async function mayWritePart(
  partNumber: string,
  ownId: number | undefined,
  storedId: (partNumber: string) => Promise<number | null>,
  ask: (question: string) => boolean,
): Promise<boolean> {
  const stored = await storedId(partNumber);
  if (stored === null || (ownId !== undefined && stored === ownId)) return true;
  return ask(replaceQuestion(partNumber));
}

/** The part's fields the dialog shows, besides the part number. */
export const DIALOG_FIELDS = [
  "vendorCode",
  "description",
  "power",
  "rjb",
  "rjc",
  "tjLimit",
  "tcLimit",
  "packageType",
  "height",
  "materialName",
  "thermalModelPath",
] as const satisfies readonly (keyof PartRecordInput)[];

/**
 * The fields a dialog save writes over a stored part; every other stored
 * field keeps its value. An edit writes each field the dialog shows (one
 * emptied there is cleared); Add New Part, which starts empty, writes only
 * the fields filled in, so a replace keeps what the new form left empty.
 */
export function dialogColumns(mode: "add" | "edit", part: PartRecordInput): string[] {
  if (mode === "edit") return [...DIALOG_FIELDS];
  return DIALOG_FIELDS.filter((field) => part[field] !== undefined && part[field] !== null);
}

const TRIMMED_TEXTS = [
  "vendorCode",
  "description",
  "packageType",
  "footprint",
  "materialName",
  "thermalModelPath",
] as const;

/** What a save sends: the whole form less the id and times, texts trimmed and left out when blank. */
export function partToSave(form: PartForm): PartRecordInput {
  const { id: _id, createdAt: _created, updatedAt: _updated, ...rest } = form;
  const out: PartRecordInput = { ...rest, partNumber: (form.partNumber ?? "").trim() };
  for (const key of TRIMMED_TEXTS) {
    const value = out[key];
    const text = typeof value === "string" ? value.trim() : "";
    if (text === "") delete out[key];
    else out[key] = text;
  }
  return out;
}

/** The value a number field shows; some fields show 0 as empty. */
export function numberFieldText(value: number | null | undefined, zeroAsEmpty: boolean): string {
  if (value === null || value === undefined) return "";
  if (zeroAsEmpty && value === 0) return "";
  return String(value);
}

export interface SearchScheduler {
  /** The search text changed: run once `delayMs` after the last change. */
  change(text: string): void;
  /** Run at once (Enter, clear), dropping any wait. */
  now(text: string): void;
  cancel(): void;
}

/** Waits for typing to pause before asking the host; an empty text asks for every part. */
export function createSearchScheduler(run: (q: string | null) => void, delayMs = 300): SearchScheduler {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
  const query = (text: string) => (text === "" ? null : text);
  return {
    change(text) {
      cancel();
      timer = setTimeout(() => {
        timer = undefined;
        run(query(text));
      }, delayMs);
    },
    now(text) {
      cancel();
      run(query(text));
    },
    cancel,
  };
}
