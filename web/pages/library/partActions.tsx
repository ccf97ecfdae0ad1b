// What the part library page does with the library and its files: save and
// delete a part, upload a thermal model, import a workbook, export the library
// and the template, and open a part's model. Each reports its own failure.
import type { MouseEvent, ReactNode } from "react";
import { toast } from "sonner";
import { errorSentence, fileErrorText } from "@/frame/errorText";
import {
  batchGetParts,
  deletePart,
  getParts,
  importPartRows,
  openPath,
  parseExcelFileWithProblems,
  pickExcelSavePath,
  saveThermalModel,
  upsertPart,
  writeBinaryFile,
} from "@/frame/commands";
import {
  WorkbookCancelled,
  WorkbookError,
  buildPartLibraryWorkbook,
  countReplaced,
  importReport,
} from "@/frame/partWorkbook";
import { refreshLibraryCount } from "@/features/board/libraryCount";
import { downloadBlob, notifyDownloadStarted } from "@/features/export/download";
import { Button } from "@/frame/ui/button";
import {
  canSavePart,
  folderOf,
  asksBeforeOpening,
  isPageAsset,
  dialogColumns,
  mayWritePart,
  modelFileName,
  openModelQuestion,
  partToSave,
  type PartForm,
} from "./partLibrary";

const TEMPLATE_ASSET = "/uploads/Library Template.xlsx";

/** Lets the web view paint a progress line before a long step blocks it. */
const nextPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/** A page asset saved through the web view's download, as every produced file is. */
async function downloadPageAsset(path: string): Promise<void> {
  const res = await fetch(path);
  if (!res.ok) throw new Error(`Failed to load ${path} (${res.status})`);
  const name = modelFileName(path);
  downloadBlob(await res.blob(), name);
  // Its description says "download started": the title agrees.
  await notifyDownloadStarted("Model download started", name);
}

/**
 * A link to a part's stored model. A page asset goes to the downloads folder;
 * a stored file is handed to the desktop's opener, since following its path
 * would leave the page.
 */
export function ModelLink({
  path,
  storeDir,
  className,
  children,
}: {
  path: string;
  storeDir: string | null;
  className?: string;
  children: ReactNode;
}) {
  const onClick = (e: MouseEvent) => {
    e.preventDefault();
    if (asksBeforeOpening(path, storeDir) && !window.confirm(openModelQuestion(path))) return;
    const done = isPageAsset(path) ? downloadPageAsset(path) : openPath(path);
    done.catch((err: unknown) => window.alert(errorSentence(err)));
  };
  return (
    <a href={path} title="Download Model" className={className} onClick={onClick}>
      {children}
    </a>
  );
}

function savedFileToast(title: string, path: string, openFileVariant: "default" | "outline") {
  const folder = folderOf(path);
  const open = (target: string) => openPath(target).catch((err: unknown) => toast.error(errorSentence(err)));
  toast.success(title, {
    description: (
      <div className="mt-2 flex gap-2">
        <Button size="xs" variant={openFileVariant} onClick={() => void open(path)}>
          Open File
        </Button>
        <Button
          size="xs"
          variant="outline"
          disabled={folder === null}
          onClick={() => folder !== null && void open(folder)}
        >
          Open Folder
        </Button>
      </div>
    ),
  });
}

/** Stores the dialog's part; `stored` closes the dialog. Asked No, nothing is stored and it stays open. */
export async function savePartForm(
  form: PartForm,
  mode: "add" | "edit",
  stored: () => void,
  reload: () => Promise<void>,
): Promise<void> {
  if (!canSavePart(form)) return;
  try {
    const part = partToSave(form);
    const storedId = async (pn: string) => (await batchGetParts([pn]))[0]?.id ?? null;
    // No keeps the dialog open with what was typed, and the stored parts as they were.
    if (!(await mayWritePart(part.partNumber, form.id, storedId, (q) => window.confirm(q)))) return;
    await upsertPart(part, dialogColumns(mode, part));
    stored();
    await reload();
  } catch (err) {
    console.error("Failed to save component", err);
    window.alert(`Failed to save component: ${errorSentence(err)}`);
  } finally {
    void refreshLibraryCount();
  }
}

export async function deletePartAsked(partNumber: string, reload: () => Promise<void>): Promise<void> {
  if (!window.confirm(`Are you sure you want to delete component ${partNumber}?`)) return;
  try {
    await deletePart(partNumber);
    await reload();
  } catch (err) {
    console.error("Failed to delete component", err);
    window.alert(`Failed to delete component: ${errorSentence(err)}`);
  } finally {
    void refreshLibraryCount();
  }
}

/** Stores the input's file as a thermal model and hands on its stored path. */
export async function uploadModelFile(input: HTMLInputElement, onPath: (path: string) => void): Promise<void> {
  const file = input.files?.[0];
  if (!file) return;
  try {
    onPath(await saveThermalModel(file));
  } catch (err) {
    console.error("Upload error:", err);
    window.alert(`Error uploading model file ${fileErrorText(file.name, err)}`);
  } finally {
    input.value = "";
  }
}

/**
 * Imports the chosen workbook. While it is read (in a worker), `setCancel`
 * holds the function that stops the reading; a cancelled import imports
 * nothing and says nothing.
 */
export async function importPartWorkbook(
  input: HTMLInputElement,
  setProgress: (text: string | null) => void,
  reload: () => Promise<void>,
  setCancel: (cancel: (() => void) | null) => void = () => undefined,
): Promise<void> {
  const file = input.files?.[0];
  if (!file) return;
  const reading = new AbortController();
  try {
    setProgress(`Reading ${file.name}...`);
    setCancel(() => reading.abort());
    await nextPaint();
    const read = await parseExcelFileWithProblems(file, { signal: reading.signal });
    setCancel(null);
    setProgress(`Importing ${read.rows.length} rows...`);
    await nextPaint();
    const existing = new Set((await getParts(null)).map((p) => p.partNumber));
    // A part already stored takes the sheet's columns and keeps the others.
    const result = await importPartRows(read.rows, read.columns);
    setProgress(null);
    window.alert(importReport(result.message, read, countReplaced(read.rows, existing)));
  } catch (err) {
    setCancel(null);
    setProgress(null);
    if (err instanceof WorkbookCancelled) return;
    console.error("Failed to import Excel", err);
    // A workbook's own fault already names the file.
    window.alert(
      err instanceof WorkbookError ? err.message : `Failed to import Excel: ${fileErrorText(file.name, err)}`,
    );
  } finally {
    input.value = "";
    // Also after a failure: the rows before the failing one are stored.
    await reload();
    void refreshLibraryCount();
  }
}

export async function exportPartLibrary(): Promise<void> {
  try {
    const all = await getParts(null);
    if (all.length === 0) {
      toast.info("No parts to export");
      return;
    }
    const path = await pickExcelSavePath("Part Library.xlsx");
    if (path === null) return;
    const bytes = await buildPartLibraryWorkbook(all);
    await writeBinaryFile(path, Array.from(bytes));
    savedFileToast("Part library exported", path, "outline");
  } catch (err) {
    console.error("Failed to export part library", err);
    toast.error("Part library export failed", { description: errorSentence(err) });
  }
}

export async function saveLibraryTemplate(): Promise<void> {
  try {
    const path = await pickExcelSavePath("Library Template.xlsx");
    if (path === null) return;
    const res = await fetch(TEMPLATE_ASSET);
    if (!res.ok) throw new Error(`Failed to load template asset (${res.status})`);
    const bytes = new Uint8Array(await res.arrayBuffer());
    await writeBinaryFile(path, Array.from(bytes));
    savedFileToast("Template downloaded", path, "default");
  } catch (err) {
    console.error("Failed to export template", err);
    toast.error("Template export failed", { description: errorSentence(err) });
  }
}
