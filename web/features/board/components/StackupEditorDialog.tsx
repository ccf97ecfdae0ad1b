import { memo, useCallback, useEffect, useId, useState } from "react";
import { Button } from "@/frame/ui/button";
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from "@/frame/ui/dialog";
import { Input } from "@/frame/ui/input";
import { Label } from "@/frame/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/frame/ui/select";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/frame/ui/table";
import type { PcbStackup, StackupLayer } from "../model";
import {
  LAYER_TYPES,
  addLayer,
  applyStackup,
  changeLayerType,
  deleteLayer,
  formatCover,
  formatThickness,
  fromUnit,
  layerSum,
  moveLayer,
  normalizeLayerType,
  openStackup,
  readStackupNumber,
  type LayerType,
  type ThicknessUnit,
} from "../stackupEditor";

export interface StackupEditorDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  stackup: PcbStackup | null | undefined;
  thicknessHintMm: number | null | undefined;
  odbExplicitThicknessMm: number | null | undefined;
  onSave: (stackup: PcbStackup, boardThicknessMm: number) => void;
}

interface NumberFieldProps {
  fieldId: string;
  label: string;
  showLabel?: boolean;
  display: string;
  unit: ThicknessUnit;
  onValue: (value: number) => void;
  onInvalidChange: (fieldId: string, invalid: boolean) => void;
}

/**
 * A number field that shows what is typed while focused and the stored
 * value, re-formatted, otherwise. Text that is not a number of 0 or more is
 * flagged under the field and leaves the stored value as it was.
 */
function NumberField({ fieldId, label, showLabel, display, unit, onValue, onInvalidChange }: NumberFieldProps) {
  const id = useId();
  const [draft, setDraft] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    setDraft(null);
    setError(null);
  }, [unit]);
  useEffect(() => onInvalidChange(fieldId, error !== null), [fieldId, error, onInvalidChange]);
  useEffect(() => () => onInvalidChange(fieldId, false), [fieldId, onInvalidChange]);

  return (
    <div className="grid gap-1">
      {showLabel && <Label htmlFor={id}>{label}</Label>}
      <Input
        id={id}
        aria-label={showLabel ? undefined : label}
        aria-invalid={error !== null}
        aria-describedby={error !== null ? `${id}-error` : undefined}
        value={draft ?? display}
        onFocus={() => setDraft(display)}
        onBlur={() => {
          setDraft(null);
          setError(null);
        }}
        onChange={(event) => {
          const text = event.target.value;
          setDraft(text);
          const read = readStackupNumber(text);
          if ("error" in read) {
            setError(read.error);
          } else {
            setError(null);
            onValue(read.value);
          }
        }}
      />
      {error !== null && (
        <p id={`${id}-error`} className="text-[11px] text-destructive">
          {error}
        </p>
      )}
    </div>
  );
}

/** Layer-type lists built in each frame once the dialog is shown. */
const LISTS_PER_FRAME = 2;

/** Rows drawn with the dialog itself; a longer stack-up draws the rest, LISTS_PER_FRAME a frame, ahead of their lists. */
const FIRST_ROWS = 4;

/**
 * How many rows have their layer-type list built: a closed list still
 * renders every item a few times over (the value, the typeahead), so a long
 * stack-up builds its lists a few rows a frame from the frame after the
 * dialog is shown instead of holding its first frame. The trigger names the
 * type meanwhile. Rows past FIRST_ROWS wait the same way, a few frames
 * ahead of their lists, so that the first frame (and the focus it lays out)
 * holds a short table.
 */
function useListsBuilt(open: boolean, rows: number): number {
  const [built, setBuilt] = useState(0);
  const wanted = open && built < rows;
  useEffect(() => {
    if (!wanted) return;
    const frame = requestAnimationFrame(() => setBuilt((n) => n + LISTS_PER_FRAME));
    return () => cancelAnimationFrame(frame);
  }, [wanted, built]);
  useEffect(() => {
    if (!open) setBuilt(0);
  }, [open]);
  return built;
}

interface LayerRowProps {
  layer: StackupLayer;
  index: number;
  /** How many layers the stack-up has: the last cannot move down, the only one cannot go. */
  count: number;
  unit: ThicknessUnit;
  /** Whether the layer-type list is built yet (the trigger names the type either way). */
  listBuilt: boolean;
  onEdit: (index: number, change: (layer: StackupLayer) => StackupLayer) => void;
  onMove: (index: number, by: -1 | 1) => void;
  onDelete: (index: number) => void;
  onInvalidChange: (fieldId: string, invalid: boolean) => void;
}

/** One layer of the table; drawn again only when its own props change, not on every edit of another. */
const LayerRow = memo(function LayerRow({
  layer,
  index,
  count,
  unit,
  listBuilt,
  onEdit,
  onMove,
  onDelete,
  onInvalidChange,
}: LayerRowProps) {
  return (
    <TableRow data-layer-row={index + 1}>
      <TableCell>
        <Input
          aria-label={`Name of layer ${index + 1}`}
          value={layer.name}
          onChange={(e) => onEdit(index, (l) => ({ ...l, name: e.target.value }))}
        />
      </TableCell>
      <TableCell>
        <Select
          value={normalizeLayerType(layer.type)}
          onValueChange={(value) => onEdit(index, (l) => changeLayerType(l, value as LayerType))}
        >
          <SelectTrigger aria-label={`Layer type of layer ${index + 1}`} className="w-32">
            <SelectValue>{normalizeLayerType(layer.type)}</SelectValue>
          </SelectTrigger>
          {listBuilt && (
            <SelectContent>
              {LAYER_TYPES.map((type) => (
                <SelectItem key={type} value={type}>
                  {type}
                </SelectItem>
              ))}
            </SelectContent>
          )}
        </Select>
      </TableCell>
      <TableCell>
        <Input
          aria-label={`Material of layer ${index + 1}`}
          value={layer.material}
          onChange={(e) => onEdit(index, (l) => ({ ...l, material: e.target.value }))}
        />
      </TableCell>
      <TableCell className="align-top">
        <NumberField
          fieldId={`${layer.id}:thickness`}
          label={`Thickness of layer ${index + 1}`}
          unit={unit}
          display={formatThickness(layer.thickness, unit)}
          onValue={(value) => onEdit(index, (l) => ({ ...l, thickness: fromUnit(value, unit) }))}
          onInvalidChange={onInvalidChange}
        />
      </TableCell>
      <TableCell className="align-top">
        <NumberField
          fieldId={`${layer.id}:cover`}
          label={`Copper cover of layer ${index + 1}`}
          unit={unit}
          display={formatCover(layer.coverPercent)}
          onValue={(value) => onEdit(index, (l) => ({ ...l, coverPercent: value }))}
          onInvalidChange={onInvalidChange}
        />
      </TableCell>
      <TableCell>
        <div className="flex gap-1">
          <Button
            variant="outline"
            size="icon-xs"
            aria-label={`Move layer ${index + 1} up`}
            disabled={index === 0}
            onClick={() => onMove(index, -1)}
          >
            ↑
          </Button>
          <Button
            variant="outline"
            size="icon-xs"
            aria-label={`Move layer ${index + 1} down`}
            disabled={index === count - 1}
            onClick={() => onMove(index, 1)}
          >
            ↓
          </Button>
        </div>
      </TableCell>
      <TableCell>
        <Button variant="outline" size="xs" disabled={count <= 1} onClick={() => onDelete(index)}>
          Delete
        </Button>
      </TableCell>
    </TableRow>
  );
});

/**
 * Focuses the first field, its text selected as the dialog would, once the
 * dialog's first frame is painted: focusing at once lays the new dialog out
 * in the task that builds it, ahead of that frame.
 */
function focusFirstFieldAfterPaint(event: Event) {
  event.preventDefault();
  const content = event.currentTarget as HTMLElement;
  requestAnimationFrame(() =>
    setTimeout(() => {
      // A field the user focused in the dialog meanwhile keeps the focus; one outside (the menu) does not.
      const active = document.activeElement;
      if (!content.isConnected || (active !== null && active !== content && content.contains(active))) return;
      const first = content.querySelector<HTMLInputElement>("input:not([disabled])");
      first?.focus({ preventScroll: true });
      first?.select();
    }, 0),
  );
}

export function StackupEditorDialog({
  open,
  onOpenChange,
  stackup,
  thicknessHintMm,
  odbExplicitThicknessMm,
  onSave,
}: StackupEditorDialogProps) {
  const [unit, setUnit] = useState<ThicknessUnit>("mm");
  const [layers, setLayers] = useState<StackupLayer[]>([]);
  const [boardThicknessMm, setBoardThicknessMm] = useState(0);
  const [invalid, setInvalid] = useState<ReadonlySet<string>>(() => new Set());
  const unitId = useId();
  const listsBuilt = useListsBuilt(open, layers.length);

  useEffect(() => {
    if (!open) return;
    const content = openStackup(stackup, thicknessHintMm, odbExplicitThicknessMm);
    setLayers(content.layers);
    setBoardThicknessMm(content.boardThicknessMm);
  }, [open, stackup, thicknessHintMm, odbExplicitThicknessMm]);

  const onInvalidChange = useCallback((fieldId: string, isInvalid: boolean) => {
    setInvalid((current) => {
      if (current.has(fieldId) === isInvalid) return current;
      const next = new Set(current);
      if (isInvalid) next.add(fieldId);
      else next.delete(fieldId);
      return next;
    });
  }, []);

  const editLayer = useCallback(
    (index: number, change: (layer: StackupLayer) => StackupLayer) =>
      setLayers((current) => current.map((layer, i) => (i === index ? change(layer) : layer))),
    [],
  );
  const moveRow = useCallback((index: number, by: -1 | 1) => setLayers((c) => moveLayer(c, index, by)), []);
  const deleteRow = useCallback((index: number) => setLayers((c) => deleteLayer(c, index)), []);

  const apply = () => {
    const result = applyStackup({ layers, boardThicknessMm });
    onSave(result.stackup, result.boardThicknessMm);
    onOpenChange(false);
  };

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        aria-describedby={undefined}
        onOpenAutoFocus={focusFirstFieldAfterPaint}
        className="flex h-[85vh] max-h-[90vh] min-h-[560px] w-[1100px] min-w-[900px] max-w-[calc(100vw-2rem)] resize flex-col overflow-auto sm:max-w-[calc(100vw-2rem)]"
      >
        <DialogHeader>
          <DialogTitle>PCB Stackup Editor</DialogTitle>
        </DialogHeader>

        <div className="flex flex-wrap items-end gap-4">
          <div className="w-48">
            <NumberField
              fieldId="board"
              label="PCB Thickness"
              showLabel
              unit={unit}
              display={formatThickness(boardThicknessMm, unit)}
              onValue={(value) => setBoardThicknessMm(fromUnit(value, unit))}
              onInvalidChange={onInvalidChange}
            />
          </div>
          <div className="grid w-48 gap-1">
            <Label htmlFor={`${unitId}-calc`}>Stackup Calculated Thickness</Label>
            <Input id={`${unitId}-calc`} disabled value={formatThickness(layerSum(layers), unit)} />
          </div>
          <div className="ml-auto grid gap-1">
            <Label htmlFor={unitId}>Layer Thickness Unit</Label>
            <Select value={unit} onValueChange={(value) => setUnit(value as ThicknessUnit)}>
              <SelectTrigger id={unitId} className="w-24">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                <SelectItem value="mm">mm</SelectItem>
                <SelectItem value="mil">mil</SelectItem>
              </SelectContent>
            </Select>
          </div>
        </div>

        <div>
          <Button variant="outline" onClick={() => setLayers((current) => addLayer(current))}>
            Add Layer
          </Button>
        </div>

        <div className="min-h-0 flex-1 overflow-auto">
          <Table>
            <TableHeader>
              <TableRow>
                <TableHead>Name</TableHead>
                <TableHead>Layer Type</TableHead>
                <TableHead>Material</TableHead>
                <TableHead>Thickness ({unit})</TableHead>
                <TableHead>% Cu Cover</TableHead>
                <TableHead>Move</TableHead>
                <TableHead>Delete</TableHead>
              </TableRow>
            </TableHeader>
            {/* How many layers there are, while the last rows are still to be drawn. */}
            <TableBody data-layers={layers.length}>
              {layers.map((layer, index) =>
                index >= listsBuilt + FIRST_ROWS ? null : (
                  <LayerRow
                    key={layer.id}
                    layer={layer}
                    index={index}
                    count={layers.length}
                    unit={unit}
                    listBuilt={index < listsBuilt}
                    onEdit={editLayer}
                    onMove={moveRow}
                    onDelete={deleteRow}
                    onInvalidChange={onInvalidChange}
                  />
                ),
              )}
            </TableBody>
          </Table>
        </div>

        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Cancel
          </Button>
          <Button onClick={apply} disabled={invalid.size > 0}>
            Apply
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
