// The board page's thermal via and thermal pad dialogs: side, thicknesses and
// whether to write the material definition, checked before the export runs.

import { useId, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { thicknessNote, thicknessText, type BoardThickness } from "@/features/board/thickness";
import { Button } from "@/frame/ui/button";
import { Checkbox } from "@/frame/ui/checkbox";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/frame/ui/dialog";
import { Input } from "@/frame/ui/input";
import { Label } from "@/frame/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/frame/ui/select";
import { leadingNumber, type SideFilter } from "./text";
import type { ThermalPadOptions, ThermalViaOptions } from "./thermalEcxml";

export interface DialogRefusal {
  title: string;
  description: string;
}

export type DialogCheck<T> = { ok: true; options: T } | { ok: false; refusal: DialogRefusal };

export function checkThermalViaDialog(
  side: SideFilter,
  includeMaterial: boolean,
  thicknessText: string,
): DialogCheck<ThermalViaOptions> {
  const t = leadingNumber(thicknessText);
  if (!(t > 0)) {
    return {
      ok: false,
      refusal: { title: "Invalid thickness", description: "Please provide a positive PCB thickness in mm." },
    };
  }
  return { ok: true, options: { sideFilter: side, includeMaterial, thicknessMm: t } };
}

export function checkThermalPadDialog(
  side: SideFilter,
  includeMaterial: boolean,
  padText: string,
  boardText: string,
): DialogCheck<ThermalPadOptions> {
  const p = leadingNumber(padText);
  if (!(p > 0)) {
    return {
      ok: false,
      refusal: {
        title: "Invalid pad thickness",
        description: "Please provide a positive thermal pad thickness in mm.",
      },
    };
  }
  const t = leadingNumber(boardText);
  if (side !== "bottom" && !(t > 0)) {
    return {
      ok: false,
      refusal: {
        title: "Invalid PCB thickness",
        description: "Top-side thermal pad export requires a positive PCB thickness in mm.",
      },
    };
  }
  return { ok: true, options: { sideFilter: side, includeMaterial, padThicknessMm: p, pcbThicknessMm: t } };
}

export interface ThermalExportDialogsInput {
  /** The board's current thickness (or the assumed one); null without a board. */
  boardThickness: BoardThickness | null;
  onExportVia: (options: ThermalViaOptions) => unknown;
  onExportPad: (options: ThermalPadOptions) => unknown;
}

export interface ThermalExportDialogs {
  openThermalViaDialog: () => void;
  openThermalPadDialog: () => void;
  dialogs: ReactNode;
}

function SideField({ value, onChange }: { value: SideFilter; onChange: (side: SideFilter) => void }) {
  const id = useId();
  return (
    <div className="grid gap-1.5">
      <Label htmlFor={id}>Component Side</Label>
      <Select value={value} onValueChange={(v) => onChange(v as SideFilter)}>
        <SelectTrigger id={id} className="w-full" data-field="side">
          <SelectValue placeholder="Choose side" />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value="both">Top + Bottom</SelectItem>
          <SelectItem value="top">Top Only</SelectItem>
          <SelectItem value="bottom">Bottom Only</SelectItem>
        </SelectContent>
      </Select>
    </div>
  );
}

function NumberField(props: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  note?: string;
  field: string;
}) {
  const id = useId();
  return (
    <div className="grid gap-1.5">
      <Label htmlFor={id}>{props.label}</Label>
      <Input
        id={id}
        type="number"
        step={0.001}
        min={0}
        value={props.value}
        data-field={props.field}
        onChange={(e) => props.onChange(e.target.value)}
      />
      {props.note !== undefined && <p className="text-xs text-muted-foreground">{props.note}</p>}
    </div>
  );
}

function MaterialField({
  label,
  checked,
  onChange,
}: {
  label: string;
  checked: boolean;
  onChange: (v: boolean) => void;
}) {
  const id = useId();
  return (
    <div className="flex items-center gap-2">
      <Checkbox id={id} checked={checked} onCheckedChange={(v) => onChange(v === true)} data-field="include-material" />
      <Label htmlFor={id}>{label}</Label>
    </div>
  );
}

/** The two dialogs and their openers; their fields keep their values while the page lives. */
export function useThermalExportDialogs(input: ThermalExportDialogsInput): ThermalExportDialogs {
  const { boardThickness, onExportVia, onExportPad } = input;
  const [viaOpen, setViaOpen] = useState(false);
  const [viaSide, setViaSide] = useState<SideFilter>("both");
  const [viaMaterial, setViaMaterial] = useState(true);
  const [viaThickness, setViaThickness] = useState("");
  const [padOpen, setPadOpen] = useState(false);
  const [padSide, setPadSide] = useState<SideFilter>("both");
  const [padMaterial, setPadMaterial] = useState(true);
  const [padThickness, setPadThickness] = useState("1");
  const [padBoardThickness, setPadBoardThickness] = useState("");

  // Read when a dialog opens, so a stack-up applied since then is what it proposes.
  const startingThickness = () => {
    proposed.current = boardThickness === null ? null : { text: thicknessText(boardThickness), mm: boardThickness.mm };
    return proposed.current?.text ?? "";
  };
  // The field shows the thickness rounded; left as proposed, the export takes the board's own value.
  const proposed = useRef<{ text: string; mm: number } | null>(null);
  const exact = (text: string) =>
    proposed.current !== null && text.trim() === proposed.current.text ? String(proposed.current.mm) : text;
  const refuse = (r: DialogRefusal) => toast.error(r.title, { description: r.description });
  const importedNote = thicknessNote(boardThickness);

  const exportVia = () => {
    const check = checkThermalViaDialog(viaSide, viaMaterial, exact(viaThickness));
    if (!check.ok) return refuse(check.refusal);
    setViaOpen(false);
    void onExportVia(check.options);
  };
  const exportPad = () => {
    const check = checkThermalPadDialog(padSide, padMaterial, padThickness, exact(padBoardThickness));
    if (!check.ok) return refuse(check.refusal);
    setPadOpen(false);
    void onExportPad(check.options);
  };

  const dialogs = (
    <>
      <Dialog open={viaOpen} onOpenChange={setViaOpen}>
        <DialogContent data-dialog="thermal-via">
          <DialogHeader>
            <DialogTitle>Export Thermal Via ECXML</DialogTitle>
            <DialogDescription>
              Create thermal via blocks from component footprint outline and PCB thickness. Material output is optional
              for compatibility tuning.
            </DialogDescription>
          </DialogHeader>
          <SideField value={viaSide} onChange={setViaSide} />
          <NumberField
            label="PCB Thickness (mm)"
            value={viaThickness}
            onChange={setViaThickness}
            note={importedNote}
            field="pcb-thickness"
          />
          <MaterialField
            label="Include material definition (Thermal_via)"
            checked={viaMaterial}
            onChange={setViaMaterial}
          />
          <DialogFooter>
            <Button variant="outline" onClick={() => setViaOpen(false)}>
              Cancel
            </Button>
            <Button onClick={exportVia}>Export</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <Dialog open={padOpen} onOpenChange={setPadOpen}>
        <DialogContent data-dialog="thermal-pad">
          <DialogHeader>
            <DialogTitle>Export Thermal Pad ECXML</DialogTitle>
            <DialogDescription>
              Create thermal interface pads on the component outer surface. Placement uses component side and component
              height relative to PCB.
            </DialogDescription>
          </DialogHeader>
          <SideField value={padSide} onChange={setPadSide} />
          <NumberField
            label="Pad Thickness (mm)"
            value={padThickness}
            onChange={setPadThickness}
            note="Default: 1 mm (single thickness applied to all thermal pads)"
            field="pad-thickness"
          />
          <NumberField
            label="PCB Thickness (mm)"
            value={padBoardThickness}
            onChange={setPadBoardThickness}
            note={importedNote ?? "Required for Top or Top + Bottom export"}
            field="pcb-thickness"
          />
          <MaterialField
            label="Include material definition (TIM-3, 3 W/mK)"
            checked={padMaterial}
            onChange={setPadMaterial}
          />
          <DialogFooter>
            <Button variant="outline" onClick={() => setPadOpen(false)}>
              Cancel
            </Button>
            <Button onClick={exportPad}>Export</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );

  return {
    openThermalViaDialog: () => {
      setViaThickness(startingThickness());
      setViaOpen(true);
    },
    openThermalPadDialog: () => {
      setPadThickness("1");
      setPadBoardThickness(startingThickness());
      setPadOpen(true);
    },
    dialogs,
  };
}
