import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { AppShell } from "@/frame/AppShell";
import { errorSentence, nameTakenText } from "@/frame/errorText";
import { deleteMaterial, getMaterials, upsertMaterial, type Material } from "@/frame/commands";
import { Button } from "@/frame/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/frame/ui/dialog";
import { ABOVE_NOTIFICATIONS } from "@/frame/ui/toaster";
import { Input } from "@/frame/ui/input";
import { Label } from "@/frame/ui/label";
import { TableCell, TableRow } from "@/frame/ui/table";
import { Tabs, TabsList, TabsTrigger } from "@/frame/ui/tabs";
import { Tooltip, TooltipContent, TooltipTrigger } from "@/frame/ui/tooltip";
import { cn } from "@/frame/ui/cn";
import {
  conductivityText,
  emptyMaterialForm,
  filterMaterials,
  formFromMaterial,
  materialFieldError,
  materialToSave,
  type MaterialNumberKey,
  switchMode,
  type ConductivityMode,
  type MaterialForm,
} from "./material/materialLibrary";
import { LibraryTable, RowActions, type LibraryColumn } from "./library/LibraryTable";

const CENTRED = new Set(["k", "Density", "Cp", "Emissivity"]);
const COLUMNS: LibraryColumn[] = ["Name", "k", "Density", "Cp", "Emissivity", "Notes", "Actions"].map((name) => ({
  name,
  className: CENTRED.has(name) ? "text-center" : undefined,
}));

type TextKey = Exclude<keyof MaterialForm, "id" | "conductivityMode">;

export default function MaterialLibraryPage() {
  const navigate = useNavigate();
  // Kept stable so that a page flip does not redraw the menu bar.
  const menubarProps = useMemo(() => ({ onNew: () => void navigate("/") }), [navigate]);
  const [materials, setMaterials] = useState<Material[]>([]);
  const [search, setSearch] = useState("");
  const [dialogOpen, setDialogOpen] = useState(false);
  const [form, setForm] = useState<MaterialForm>(emptyMaterialForm);
  const searchRef = useRef(search);
  searchRef.current = search;

  const load = useCallback(async () => {
    const q = searchRef.current.trim();
    try {
      setMaterials(await getMaterials(q === "" ? null : q));
    } catch (err) {
      console.error("Failed to fetch materials", err);
    }
  }, []);

  useEffect(() => {
    getMaterials(null)
      .then(setMaterials)
      .catch((err: unknown) => console.error("Failed to fetch materials", err));
  }, []);

  const shown = filterMaterials(materials, search);
  const set = (key: TextKey, value: string) => setForm((f) => ({ ...f, [key]: value }));

  const onSave = async (e: FormEvent) => {
    e.preventDefault();
    const result = materialToSave(form);
    if ("error" in result) {
      window.alert(result.error);
      return;
    }
    try {
      await upsertMaterial(result.input);
      setDialogOpen(false);
      setForm(emptyMaterialForm());
      await load();
    } catch (err) {
      console.error("Failed to save material", err);
      window.alert(`Failed to save material: ${nameTakenText(err, "material", "materials", result.input.name)}`);
    }
  };

  const onDelete = async (m: Material) => {
    if (!window.confirm(`Delete material ${m.name}?`)) return;
    try {
      await deleteMaterial(m.id);
      await load();
    } catch (err) {
      console.error("Failed to delete material", err);
      window.alert(`Failed to delete material: ${errorSentence(err)}`);
    }
  };

  const isotropic = form.conductivityMode === "isotropic";
  // The text is read as the part fields read theirs (a decimal comma, the field's unit); one that does not read
  // is refused at the field, and Save says which.
  const numberField = (key: MaterialNumberKey, label: string, extra: { disabled?: boolean } = {}) => {
    const error = extra.disabled ? null : materialFieldError(form, key);
    const errorId = `material-${key}-error`;
    return (
      <div className="grid gap-1">
        <Label htmlFor={`material-${key}`}>{label}</Label>
        <Input
          id={`material-${key}`}
          inputMode="decimal"
          value={form[key]}
          aria-invalid={error !== null ? true : undefined}
          aria-describedby={error !== null ? errorId : undefined}
          onChange={(e) => set(key, e.target.value)}
          {...extra}
        />
        {error !== null && (
          <p id={errorId} data-slot="field-error" className="text-xs text-destructive">
            {error}
          </p>
        )}
      </div>
    );
  };

  return (
    // As on the part library: buttons end the rows, the names start them.
    <AppShell menubarProps={menubarProps} notificationPlacement="bottom-left">
      <div data-page="material-library" className="flex h-full flex-col gap-3 overflow-auto p-4">
        <div className="flex items-end gap-2">
          <div className="grid max-w-lg flex-1 gap-1">
            <Label htmlFor="material-search">Search Material</Label>
            <Input
              id="material-search"
              placeholder="Search by name or notes"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
          </div>
          <Button
            onClick={() => {
              setForm(emptyMaterialForm());
              setDialogOpen(true);
            }}
          >
            Add Material
          </Button>
        </div>

        <LibraryTable columns={COLUMNS} rows={shown} empty="No material found.">
          {(m) => (
            <TableRow key={m.id} data-material={m.name}>
              <TableCell className="font-medium">{m.name}</TableCell>
              <TableCell className="text-center" data-slot="material-k">
                {conductivityText(m)}
              </TableCell>
              <TableCell className="text-center">{m.density}</TableCell>
              <TableCell className="text-center">{m.specificHeat}</TableCell>
              <TableCell className="text-center">{m.emissivity}</TableCell>
              <TableCell>
                {m.notes ? (
                  <Tooltip>
                    <TooltipTrigger asChild>
                      <span className="block max-w-[260px] truncate">{m.notes}</span>
                    </TooltipTrigger>
                    <TooltipContent>{m.notes}</TooltipContent>
                  </Tooltip>
                ) : (
                  "-"
                )}
              </TableCell>
              <RowActions
                onEdit={() => {
                  setForm(formFromMaterial(m));
                  setDialogOpen(true);
                }}
                onDelete={() => void onDelete(m)}
              />
            </TableRow>
          )}
        </LibraryTable>
      </div>

      <Dialog open={dialogOpen} onOpenChange={setDialogOpen}>
        <DialogContent className={cn("max-h-[90vh] overflow-y-auto sm:max-w-2xl", ABOVE_NOTIFICATIONS)}>
          <DialogHeader>
            <DialogTitle>{form.id !== undefined ? "Edit Material" : "Add Material"}</DialogTitle>
          </DialogHeader>
          <form onSubmit={(e) => void onSave(e)} className="grid gap-4">
            <div className="grid grid-cols-2 gap-3">
              <div className="col-span-2 grid gap-1">
                <Label htmlFor="material-name">Name *</Label>
                <Input id="material-name" required value={form.name} onChange={(e) => set("name", e.target.value)} />
              </div>
              <div className="col-span-2 grid gap-1">
                <Label>Conductivity Type</Label>
                <Tabs
                  value={form.conductivityMode}
                  onValueChange={(v) => setForm((f) => switchMode(f, v as ConductivityMode))}
                >
                  <TabsList className="w-full">
                    <TabsTrigger value="isotropic">Isotropic</TabsTrigger>
                    <TabsTrigger value="bidirectional">Bidirectional</TabsTrigger>
                  </TabsList>
                </Tabs>
              </div>
              {numberField("thermalConductivity", "k Isotropic (W/m.K)", { disabled: !isotropic })}
              {numberField("thermalConductivityHorizontal", "k Horizontal (W/m.K)", { disabled: isotropic })}
              {numberField("thermalConductivityVertical", "k Vertical (W/m.K)", { disabled: isotropic })}
              {numberField("density", "Density (kg/m3)")}
              {numberField("specificHeat", "Specific Heat (J/kg.K)")}
              {numberField("emissivity", "Emissivity")}
              <div className="col-span-2 grid gap-1">
                <Label htmlFor="material-notes">Notes</Label>
                <Input id="material-notes" value={form.notes} onChange={(e) => set("notes", e.target.value)} />
              </div>
            </div>
            <DialogFooter>
              <Button type="button" variant="outline" onClick={() => setDialogOpen(false)}>
                Cancel
              </Button>
              <Button type="submit">Save</Button>
            </DialogFooter>
          </form>
        </DialogContent>
      </Dialog>
    </AppShell>
  );
}
