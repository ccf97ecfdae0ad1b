// The part library page: the toolbar (import, export, template, search, add),
// the part table and its pages, and the part dialog. Its table, the dialog's
// fields and what its buttons do are in ./library.
import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { DownloadIcon, SearchIcon, UploadIcon, XIcon } from "lucide-react";
import { AppShell } from "@/frame/AppShell";
import { getDbSettings, getMaterials, getParts, type PartRecord } from "@/frame/commands";
import { Button } from "@/frame/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/frame/ui/dialog";
import { ABOVE_NOTIFICATIONS } from "@/frame/ui/toaster";
import { Input } from "@/frame/ui/input";
import { Label } from "@/frame/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/frame/ui/select";
import { cn } from "@/frame/ui/cn";
import {
  PAGE_SIZES,
  canSavePart,
  clampPage,
  createSearchScheduler,
  modelStoreDir,
  pageCount,
  pageNumbers,
  pageWindow,
  type PageSize,
  type PartForm,
} from "./library/partLibrary";
import {
  deletePartAsked,
  exportPartLibrary,
  importPartWorkbook,
  savePartForm,
  saveLibraryTemplate,
  uploadModelFile,
} from "./library/partActions";
import { PartFields } from "./library/partFields";
import { PartTable } from "./library/PartTable";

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
  const [cancelImport, setCancelImport] = useState<(() => void) | null>(null);
  const importInput = useRef<HTMLInputElement>(null);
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
    setRefused(new Set());
    setForm(next);
    setFormKey((k) => k + 1);
    setDialogOpen(true);
  };

  const setField = <K extends keyof PartForm>(key: K, value: PartForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  // The number fields whose text is refused: Save would keep their old values without a word.
  const [refused, setRefused] = useState<ReadonlySet<string>>(() => new Set());
  const onInvalid = useCallback((id: string, invalid: boolean) => {
    setRefused((current) => {
      if (current.has(id) === invalid) return current;
      const next = new Set(current);
      if (invalid) next.add(id);
      else next.delete(id);
      return next;
    });
  }, []);

  const onSave = (e: FormEvent) => {
    e.preventDefault();
    if (refused.size > 0) return;
    void savePartForm(
      form,
      dialogMode,
      () => {
        setDialogOpen(false);
        setForm({});
      },
      reload,
    );
  };

  const title = (form.partNumber ?? "") !== "" ? "Edit Part" : "Add Part";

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
            onChange={(e) =>
              void importPartWorkbook(e.currentTarget, setProgress, reload, (cancel) => setCancelImport(() => cancel))
            }
          />
          <Button variant="outline" onClick={() => void exportPartLibrary()}>
            <DownloadIcon aria-hidden="true" /> Export Library
          </Button>
          <Button variant="outline" onClick={() => void saveLibraryTemplate()}>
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
          <div className="flex items-center gap-2">
            <p data-slot="import-progress" className="text-xs text-muted-foreground" role="status">
              {progress}
            </p>
            {cancelImport !== null && (
              <Button size="sm" variant="outline" data-slot="import-cancel" onClick={() => cancelImport()}>
                Cancel
              </Button>
            )}
          </div>
        )}

        <PartTable
          parts={shown}
          storeDir={storeDir}
          onEdit={(p) => openDialog("edit", { ...p })}
          onDelete={(pn) => void deletePartAsked(pn, reload)}
        />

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
            <PartFields
              form={form}
              setField={setField}
              materials={materials}
              storeDir={storeDir}
              onModelFile={(input) => void uploadModelFile(input, (path) => setField("thermalModelPath", path))}
              onInvalid={onInvalid}
            />
            <DialogFooter>
              <Button type="button" variant="outline" onClick={() => setDialogOpen(false)}>
                Cancel
              </Button>
              <Button type="submit" disabled={!canSavePart(form) || refused.size > 0}>
                Save
              </Button>
            </DialogFooter>
          </form>
        </DialogContent>
      </Dialog>
    </AppShell>
  );
}
