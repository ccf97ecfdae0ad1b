import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type FormEvent,
  type MouseEvent,
  type ReactNode,
} from "react";
import { useNavigate } from "react-router";
import { toast } from "sonner";
import { DownloadIcon, PencilIcon, SearchIcon, Trash2Icon, UploadIcon, XIcon } from "lucide-react";
import { AppShell } from "@/frame/AppShell";
import { errorSentence, fileErrorText } from "@/frame/errorText";
import {
  batchGetParts,
  deletePart,
  getDbSettings,
  getMaterials,
  getParts,
  importPartRows,
  openPath,
  parseExcelFileWithProblems,
  pickExcelSavePath,
  saveThermalModel,
  upsertPart,
  writeBinaryFile,
  type PartRecord,
} from "@/frame/commands";
import { WorkbookError, buildPartLibraryWorkbook, countReplaced, importReport } from "@/frame/partWorkbook";
import { refreshLibraryCount } from "@/features/board/libraryCount";
import { downloadBlob, notifyDownloadStarted } from "@/features/export/download";
import { Button } from "@/frame/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/frame/ui/dialog";
import { ABOVE_NOTIFICATIONS } from "@/frame/ui/toaster";
import { Input } from "@/frame/ui/input";
import { Label } from "@/frame/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/frame/ui/select";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/frame/ui/table";
import { cn } from "@/frame/ui/cn";
import {
  PAGE_SIZES,
  canSavePart,
  clampPage,
  createSearchScheduler,
  folderOf,
  isPageAsset,
  isStoredModel,
  mayWritePart,
  modelFileName,
  modelStoreDir,
  numberFieldText,
  openModelQuestion,
  pageCount,
  pageNumbers,
  pageWindow,
  parsedNumber,
  partNumberError,
  partToSave,
  type PageSize,
  type PartForm,
} from "./library/partLibrary";

const TEMPLATE_ASSET = "/uploads/Library Template.xlsx";
const NONE = "__none__";
const COLUMNS = [
  "Part Number",
  "Vendor Code",
  "Description",
  "Power (W)",
  "Rjb",
  "Rjc",
  "Material",
  "Tj Limit",
  "Model",
  "Actions",
];
// Fixed widths for the short columns; the texts share the rest, so a long
// text is cut instead of pushing the Actions column out of the window.
const COLUMN_WIDTHS = ["18%", "12%", undefined, "5.5rem", "4.5rem", "4.5rem", "12%", "5rem", "3.5rem", "5rem"];

const errorText = errorSentence;

/** Lets the web view paint a progress line before a long step blocks it. */
const nextPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/** A page asset saved through the web view's download, as every produced file is. */
async function downloadPageAsset(path: string): Promise<void> {
  const res = await fetch(path);
  if (!res.ok) throw new Error(`Failed to load ${path} (${res.status})`);
  const name = modelFileName(path);
  downloadBlob(await res.blob(), name);
  await notifyDownloadStarted("Model downloaded", name);
}

/**
 * A link to a part's stored model. A page asset goes to the downloads folder;
 * a stored file is handed to the desktop's opener, since following its path
 * would leave the page.
 */
function ModelLink({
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
    if (!isPageAsset(path) && !isStoredModel(path, storeDir) && !window.confirm(openModelQuestion(path))) return;
    const done = isPageAsset(path) ? downloadPageAsset(path) : openPath(path);
    done.catch((err: unknown) => window.alert(errorText(err)));
  };
  return (
    <a href={path} title="Download Model" className={className} onClick={onClick}>
      {children}
    </a>
  );
}

function savedFileToast(title: string, path: string, openFileVariant: "default" | "outline") {
  const folder = folderOf(path);
  const open = (target: string) => openPath(target).catch((err: unknown) => toast.error(errorText(err)));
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

function NumberField({
  id,
  label,
  value,
  step,
  zeroAsEmpty = false,
  onValue,
}: {
  id: string;
  label: string;
  value: number | null | undefined;
  step?: string;
  zeroAsEmpty?: boolean;
  onValue: (n: number | null) => void;
}) {
  // The typed text is kept as typed; the form holds its parsed number.
  const [text, setText] = useState(() => numberFieldText(value, zeroAsEmpty));
  return (
    <div className="grid gap-1">
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        type="number"
        step={step}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          onValue(parsedNumber(e.target.value) ?? null);
        }}
      />
    </div>
  );
}

function TextField({
  id,
  label,
  value,
  required,
  wide,
  error,
  onValue,
}: {
  id: string;
  label: string;
  value: string | null | undefined;
  required?: boolean;
  wide?: boolean;
  error?: string | null;
  onValue: (text: string) => void;
}) {
  const errorId = `${id}-error`;
  return (
    <div className={cn("grid gap-1", wide && "col-span-2")}>
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        value={value ?? ""}
        required={required}
        aria-invalid={error ? true : undefined}
        aria-describedby={error ? errorId : undefined}
        onChange={(e) => onValue(e.target.value)}
      />
      {error && (
        <p id={errorId} data-slot="field-error" className="text-xs text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}

/** A table cell that cuts a long text with an ellipsis and shows the whole on hover. */
function TextCell({ text, className }: { text: string | number | null | undefined; className?: string }) {
  const shown = text === null || text === undefined ? "" : String(text);
  return (
    <TableCell className={cn("truncate", className)} title={shown === "" ? undefined : shown}>
      {shown}
    </TableCell>
  );
}

export default function LibraryPage() {
  const navigate = useNavigate();
  // Kept stable so that a page flip does not redraw the menu bar.
  const menubarProps = useMemo(() => ({ onNew: () => void navigate("/") }), [navigate]);
  const [parts, setParts] = useState<PartRecord[]>([]);
  const [search, setSearch] = useState("");
  const [pageSize, setPageSize] = useState<PageSize>(25);
  const [page, setPage] = useState(1);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [dialogMode, setDialogMode] = useState<"add" | "edit">("add");
  const [form, setForm] = useState<PartForm>({});
  const [formKey, setFormKey] = useState(0);
  const [materials, setMaterials] = useState<{ id: number; name: string }[]>([]);
  const [storeDir, setStoreDir] = useState<string | null>(null);
  const [progress, setProgress] = useState<string | null>(null);
  const importInput = useRef<HTMLInputElement>(null);
  const modelInput = useRef<HTMLInputElement>(null);
  const requestSeq = useRef(0);

  const load = useCallback(async (q: string | null) => {
    const seq = ++requestSeq.current;
    try {
      const list = await getParts(q);
      // A slower earlier answer must not replace a later one.
      if (seq === requestSeq.current) setParts(list);
    } catch (err) {
      console.error("Failed to fetch components", err);
    }
  }, []);

  const scheduler = useMemo(() => createSearchScheduler((q) => void load(q)), [load]);
  const searchRef = useRef(search);
  searchRef.current = search;
  const reload = useCallback(() => load(searchRef.current === "" ? null : searchRef.current), [load]);

  useEffect(() => {
    scheduler.change("");
    return () => scheduler.cancel();
  }, [scheduler]);

  useEffect(() => {
    // Unknown until read: every model path then asks before it opens.
    getDbSettings()
      .then((settings) => settings.defaultDatabasePath && setStoreDir(modelStoreDir(settings.defaultDatabasePath)))
      .catch(() => undefined);
  }, []);

  useEffect(() => {
    getMaterials(null)
      .then((list) => setMaterials(list.map(({ id, name }) => ({ id, name }))))
      .catch((err: unknown) => console.error("Failed to fetch materials", err));
  }, []);

  const total = parts.length;
  const count = pageCount(total, pageSize);
  const current = clampPage(page, total, pageSize);
  useEffect(() => {
    if (current !== page) setPage(current);
  }, [current, page]);
  const win = pageWindow(current, total, pageSize);
  const shown = parts.slice(win.start, win.end);

  const onSearchChange = (text: string) => {
    setSearch(text);
    setPage(1);
    scheduler.change(text);
  };

  const openDialog = (mode: "add" | "edit", next: PartForm) => {
    setDialogMode(mode);
    setForm(next);
    setFormKey((k) => k + 1);
    setDialogOpen(true);
  };

  const setField = <K extends keyof PartForm>(key: K, value: PartForm[K]) => setForm((f) => ({ ...f, [key]: value }));

  const onSave = async (e: FormEvent) => {
    e.preventDefault();
    if (!canSavePart(form)) return;
    try {
      const part = partToSave(form);
      const exists = async (pn: string) => (await batchGetParts([pn])).length > 0;
      // No keeps the dialog open with what was typed, and the stored part as it was.
      if (!(await mayWritePart(dialogMode, part.partNumber, exists, (q) => window.confirm(q)))) return;
      await upsertPart(part);
      setDialogOpen(false);
      setForm({});
      await reload();
    } catch (err) {
      console.error("Failed to save component", err);
      window.alert(`Failed to save component: ${errorSentence(err)}`);
    } finally {
      void refreshLibraryCount();
    }
  };

  const onDelete = async (partNumber: string) => {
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
  };

  const onModelFile = async (input: HTMLInputElement) => {
    const file = input.files?.[0];
    if (!file) return;
    try {
      const path = await saveThermalModel(file);
      setField("thermalModelPath", path);
    } catch (err) {
      console.error("Upload error:", err);
      window.alert(`Error uploading model file ${fileErrorText(file.name, err)}`);
    } finally {
      input.value = "";
    }
  };

  const onImportFile = async (input: HTMLInputElement) => {
    const file = input.files?.[0];
    if (!file) return;
    try {
      setProgress(`Reading ${file.name}...`);
      await nextPaint();
      const read = await parseExcelFileWithProblems(file);
      setProgress(`Importing ${read.rows.length} rows...`);
      await nextPaint();
      const existing = new Set((await getParts(null)).map((p) => p.partNumber));
      const result = await importPartRows(read.rows);
      setProgress(null);
      window.alert(importReport(result.message, read, countReplaced(read.rows, existing)));
    } catch (err) {
      console.error("Failed to import Excel", err);
      setProgress(null);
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
  };

  const onExport = async () => {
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
      toast.error("Part library export failed", { description: errorText(err) });
    }
  };

  const onTemplate = async () => {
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
      toast.error("Template export failed", { description: errorText(err) });
    }
  };

  const title = (form.partNumber ?? "") !== "" ? "Edit Part" : "Add Part";
  const modelPath = form.thermalModelPath ?? "";

  return (
    // The rows end in their Edit and Delete buttons at the right and start with the part number:
    // notifications stand over the text at the bottom left.
    <AppShell menubarProps={menubarProps} notificationPlacement="bottom-left">
      <div data-page="library" className="flex h-full flex-col gap-3 overflow-auto p-4">
        <div className="flex flex-wrap items-center gap-2">
          <Button variant="outline" disabled={progress !== null} onClick={() => importInput.current?.click()}>
            <UploadIcon aria-hidden="true" />
            Import from Excel
          </Button>
          <input
            ref={importInput}
            type="file"
            accept=".xlsx,.xls"
            className="hidden"
            data-slot="import-input"
            data-picker="part-workbook"
            onChange={(e) => void onImportFile(e.currentTarget)}
          />
          <Button variant="outline" onClick={() => void onExport()}>
            <DownloadIcon aria-hidden="true" /> Export Library
          </Button>
          <Button variant="outline" onClick={() => void onTemplate()}>
            <DownloadIcon aria-hidden="true" /> Save Template
          </Button>
          <div className="relative max-w-lg min-w-64 flex-1">
            <SearchIcon
              className="pointer-events-none absolute top-2 left-2 size-4 text-muted-foreground"
              aria-hidden="true"
            />
            <Input
              className="pr-8 pl-8"
              aria-label="Search parts"
              placeholder="Search part number, vendor code, or description..."
              value={search}
              onChange={(e) => onSearchChange(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter") scheduler.now(search);
              }}
            />
            {search.trim() !== "" && (
              <button
                type="button"
                aria-label="Clear search"
                title="Clear search"
                className="absolute top-2 right-2 cursor-pointer text-muted-foreground hover:text-foreground"
                onClick={() => {
                  setSearch("");
                  setPage(1);
                  scheduler.now("");
                }}
              >
                <XIcon className="size-4" aria-hidden="true" />
              </button>
            )}
          </div>
          <Button onClick={() => openDialog("add", {})}>Add New Part</Button>
        </div>
        {progress !== null && (
          <p data-slot="import-progress" className="text-xs text-muted-foreground" role="status">
            {progress}
          </p>
        )}

        <Table className="table-fixed" data-slot="library-table">
          <colgroup>
            {COLUMN_WIDTHS.map((w, i) => (
              <col key={COLUMNS[i]} style={w === undefined ? undefined : { width: w }} />
            ))}
          </colgroup>
          <TableHeader>
            <TableRow>
              {COLUMNS.map((c) => (
                <TableHead key={c} className="truncate" title={c}>
                  {c}
                </TableHead>
              ))}
            </TableRow>
          </TableHeader>
          <TableBody>
            {total === 0 ? (
              <TableRow>
                <TableCell colSpan={COLUMNS.length} className="text-center text-muted-foreground">
                  No parts found.
                </TableCell>
              </TableRow>
            ) : (
              shown.map((p) => (
                <TableRow key={p.id} data-part={p.partNumber}>
                  <TextCell text={p.partNumber} className="font-medium" />
                  <TextCell text={p.vendorCode} />
                  <TextCell text={p.description} />
                  <TextCell text={p.power} />
                  <TextCell text={p.rjb} />
                  <TextCell text={p.rjc} />
                  <TextCell text={p.materialName} />
                  <TextCell text={p.tjLimit} />
                  <TableCell>
                    {p.thermalModelPath && (
                      <ModelLink path={p.thermalModelPath} storeDir={storeDir} className="inline-flex text-primary">
                        <DownloadIcon className="size-4" aria-hidden="true" />
                      </ModelLink>
                    )}
                  </TableCell>
                  <TableCell data-slot="library-actions">
                    <div className="flex gap-1">
                      <Button size="icon-xs" variant="ghost" title="Edit" onClick={() => openDialog("edit", { ...p })}>
                        <PencilIcon aria-hidden="true" />
                      </Button>
                      <Button size="icon-xs" variant="ghost" title="Delete" onClick={() => void onDelete(p.partNumber)}>
                        <Trash2Icon className="text-destructive" aria-hidden="true" />
                      </Button>
                    </div>
                  </TableCell>
                </TableRow>
              ))
            )}
          </TableBody>
        </Table>

        {total > 0 && (
          <div data-slot="library-footer" className="flex flex-wrap items-center justify-between gap-3 text-xs">
            <span data-slot="library-range">
              Showing {win.first}-{win.last} of {total.toLocaleString()}
            </span>
            <div className="flex items-center gap-2">
              <Label>Rows/Page</Label>
              <Select
                value={String(pageSize)}
                onValueChange={(v) => {
                  setPageSize(Number(v) as PageSize);
                  setPage(1);
                }}
              >
                <SelectTrigger size="sm" className="w-20">
                  <SelectValue />
                </SelectTrigger>
                <SelectContent>
                  {PAGE_SIZES.map((s) => (
                    <SelectItem key={s} value={String(s)}>
                      {s}
                    </SelectItem>
                  ))}
                </SelectContent>
              </Select>
            </div>
            <nav aria-label="pagination" className="flex items-center gap-1">
              <Button
                size="xs"
                variant="ghost"
                aria-label="Go to previous page"
                aria-disabled={current === 1}
                className={cn(current === 1 && "pointer-events-none opacity-50")}
                onClick={() => current > 1 && setPage(current - 1)}
              >
                Previous
              </Button>
              {pageNumbers(current, count).map((n, i) =>
                n === "gap" ? (
                  <span key={`gap${i}`} className="px-1">
                    …<span className="sr-only">More pages</span>
                  </span>
                ) : (
                  <Button
                    key={n}
                    size="xs"
                    variant={n === current ? "outline" : "ghost"}
                    aria-current={n === current ? "page" : undefined}
                    onClick={() => setPage(n)}
                  >
                    {n}
                  </Button>
                ),
              )}
              <Button
                size="xs"
                variant="ghost"
                aria-label="Go to next page"
                aria-disabled={current === count}
                className={cn(current === count && "pointer-events-none opacity-50")}
                onClick={() => current < count && setPage(current + 1)}
              >
                Next
              </Button>
            </nav>
          </div>
        )}
      </div>

      <Dialog open={dialogOpen} onOpenChange={setDialogOpen}>
        <DialogContent className={cn("max-h-[90vh] overflow-y-auto sm:max-w-2xl", ABOVE_NOTIFICATIONS)}>
          <DialogHeader>
            <DialogTitle>{title}</DialogTitle>
          </DialogHeader>
          <form key={formKey} onSubmit={(e) => void onSave(e)} className="grid gap-4">
            <div className="grid grid-cols-2 gap-3">
              <TextField
                id="part-number"
                label="Part Number *"
                required
                value={form.partNumber}
                error={partNumberError(form.partNumber)}
                onValue={(v) => setField("partNumber", v)}
              />
              <TextField
                id="part-vendor"
                label="Vendor Code"
                value={form.vendorCode}
                onValue={(v) => setField("vendorCode", v)}
              />
              <TextField
                id="part-description"
                label="Description"
                wide
                value={form.description}
                onValue={(v) => setField("description", v)}
              />
              <NumberField
                id="part-power"
                label="Default Power (W)"
                step="0.01"
                value={form.power}
                onValue={(v) => setField("power", v)}
              />
              <NumberField
                id="part-rjb"
                label="Rjb (K/W)"
                step="0.01"
                value={form.rjb}
                onValue={(v) => setField("rjb", v)}
              />
              <NumberField
                id="part-rjc"
                label="Rjc (K/W)"
                step="0.01"
                value={form.rjc}
                onValue={(v) => setField("rjc", v)}
              />
              <NumberField
                id="part-tj"
                label="Tj Limit (°C)"
                step="0.1"
                zeroAsEmpty
                value={form.tjLimit}
                onValue={(v) => setField("tjLimit", v)}
              />
              <NumberField
                id="part-tc"
                label="Tc Limit (°C)"
                step="0.1"
                zeroAsEmpty
                value={form.tcLimit}
                onValue={(v) => setField("tcLimit", v)}
              />
              <TextField
                id="part-package"
                label="Package Type"
                value={form.packageType}
                onValue={(v) => setField("packageType", v)}
              />
              <NumberField
                id="part-height"
                label="Height (mm)"
                zeroAsEmpty
                value={form.height}
                onValue={(v) => setField("height", v)}
              />
              <div className="col-span-2 grid gap-1">
                <Label>Material</Label>
                <Select
                  value={form.materialName ?? ""}
                  onValueChange={(v) => setField("materialName", v === NONE ? null : v)}
                >
                  <SelectTrigger className="w-full" data-slot="part-material">
                    <SelectValue placeholder="Assign material" />
                  </SelectTrigger>
                  <SelectContent>
                    <SelectItem value={NONE}>None</SelectItem>
                    {materials.map((m) => (
                      <SelectItem key={m.id} value={m.name}>
                        {m.name}
                      </SelectItem>
                    ))}
                  </SelectContent>
                </Select>
              </div>
              <div className="col-span-2 grid gap-1">
                <Label>Thermal Model</Label>
                <div className="flex items-center gap-2">
                  <input
                    ref={modelInput}
                    type="file"
                    className="hidden"
                    data-slot="model-input"
                    data-picker="thermal-model"
                    onChange={(e) => void onModelFile(e.currentTarget)}
                  />
                  <Button type="button" variant="outline" size="sm" onClick={() => modelInput.current?.click()}>
                    <UploadIcon aria-hidden="true" />
                    {modelPath ? "Replace Model" : "Upload Model"}
                  </Button>
                  {modelPath && (
                    <>
                      <span data-slot="model-name" className="max-w-[200px] truncate" title={modelPath}>
                        {modelFileName(modelPath)}
                      </span>
                      <ModelLink path={modelPath} storeDir={storeDir} className="inline-flex text-primary">
                        <DownloadIcon className="size-4" aria-hidden="true" />
                      </ModelLink>
                    </>
                  )}
                </div>
              </div>
            </div>
            <DialogFooter>
              <Button type="button" variant="outline" onClick={() => setDialogOpen(false)}>
                Cancel
              </Button>
              <Button type="submit" disabled={!canSavePart(form)}>
                Save
              </Button>
            </DialogFooter>
          </form>
        </DialogContent>
      </Dialog>
    </AppShell>
  );
}
