import { useEffect, useId, useRef, useState, type ChangeEvent, type ReactNode } from "react";
import { SaveIcon, UploadIcon } from "lucide-react";
import { toast } from "sonner";
import { getMaterials, saveThermalModel } from "@/frame/commands";
import {
  LENGTH_FIELD,
  POWER_FIELD,
  RESISTANCE_FIELD,
  TEMPERATURE_FIELD,
  numberFieldError,
  readNumberField,
  type NumberFieldRule,
} from "@/frame/numberField";
import { Button } from "@/frame/ui/button";
import { lengthText } from "@/frame/numberText";
import { Checkbox } from "@/frame/ui/checkbox";
import { Input } from "@/frame/ui/input";
import { Label } from "@/frame/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/frame/ui/select";
import { Tabs, TabsContent, TabsList, TabsTrigger } from "@/frame/ui/tabs";
import type { PcbInstance, PcbPart } from "../model";
import type { InstancePatch, PartPatch, PartThermalPatch } from "../operations";
import {
  DEFAULT_TIM_MATERIAL,
  DEFAULT_TIM_THICKNESS_MM,
  DEFAULT_VIA_MATERIAL,
  fixedOrDash,
  formFromData,
  formKey,
  isMixedPower,
  readTextField,
  type PropertiesForm,
} from "../propertiesForm";
import { MatchStatusBadge } from "./MatchStatusBadge";

/** A length as the dialogs show it (2.2859999999999996 reads "2.286"), "-" without one; the value stays as stored. */
const lengthOrDash = (value: unknown) =>
  typeof value === "number" && Number.isFinite(value) ? lengthText(value) : "-";

export interface ComponentPropertiesPanelProps {
  selectedInstances: PcbInstance[];
  primaryInstance: PcbInstance | null;
  selectedPart: PcbPart | null;
  hasMultipleParts: boolean;
  onUpdateInstances?: (refDesList: string[], patch: InstancePatch) => void;
  onUpdatePart?: (partId: string, patch: PartPatch) => void;
  onUpdatePartThermal?: (partId: string, patch: PartThermalPatch) => void;
  onUpdatePartLibrary?: (partId: string) => Promise<void>;
}

// Radix's choice lists need a non-empty value for every item.
const NONE = "__none__";

interface MaterialOption {
  id: number;
  name: string;
}

function Field({ label, htmlFor, children }: { label: string; htmlFor: string; children: ReactNode }) {
  return (
    <div className="grid gap-1">
      <Label htmlFor={htmlFor} className="text-muted-foreground">
        {label}
      </Label>
      {children}
    </div>
  );
}

function ReadOnly({ label, value }: { label: string; value: string }) {
  const id = useId();
  return (
    <Field label={label} htmlFor={id}>
      <Input id={id} readOnly value={value} className="bg-muted/40" />
    </Field>
  );
}

function TextField(props: {
  label: string;
  value: string;
  placeholder?: string;
  onChange: (text: string) => void;
  onBlur?: () => void;
  disabled?: boolean;
  error?: string | null;
}) {
  const id = useId();
  const error = props.error ?? null;
  return (
    <Field label={props.label} htmlFor={id}>
      <Input
        id={id}
        value={props.value}
        placeholder={props.placeholder}
        disabled={props.disabled}
        aria-invalid={error !== null ? true : undefined}
        aria-describedby={error !== null ? `${id}-error` : undefined}
        onChange={(e) => props.onChange(e.target.value)}
        onBlur={props.onBlur}
      />
      {error !== null && (
        <p id={`${id}-error`} data-slot="field-error" className="text-[11px] text-destructive">
          {error}
        </p>
      )}
    </Field>
  );
}

/**
 * A number field: the text stays as typed; only a text that reads is applied,
 * so a refused one keeps the stored value and says why under the field.
 * Each keystroke that reads is applied, so "2" is stored on the way to a
 * refused "2000000": a run of typing (each text extending or cutting back the
 * one before) asks `keepStored` for the stored value before its first applied
 * keystroke, and a refused text in that run puts it back.
 */
function NumberTextField(props: {
  label: string;
  value: string;
  rule: NumberFieldRule;
  placeholder?: string;
  disabled?: boolean;
  /** The edit's session: a new selection starts a new one. */
  session: string;
  onText: (text: string) => void;
  onValue: (value: number | undefined) => void;
  /** Captures what is stored now; the returned function writes it back. */
  keepStored: () => () => void;
}) {
  const run = useRef<{ session: string; text: string; restore: (() => void) | null } | null>(null);
  return (
    <TextField
      label={props.label}
      value={props.value}
      placeholder={props.placeholder}
      disabled={props.disabled}
      error={props.disabled === true ? null : numberFieldError(props.value, props.rule)}
      onBlur={() => {
        run.current = null;
      }}
      onChange={(text) => {
        props.onText(text);
        const last = run.current;
        const continues =
          last !== null && last.session === props.session && (text.startsWith(last.text) || last.text.startsWith(text));
        const current = { session: props.session, text, restore: continues ? last.restore : null };
        run.current = current;
        const reading = readNumberField(text, props.rule);
        if (reading.ok) {
          current.restore ??= props.keepStored();
          props.onValue(reading.value);
        } else {
          current.restore?.();
        }
      }}
    />
  );
}

function CheckField(props: { label: string; checked: boolean; onChange: (checked: boolean) => void }) {
  const id = useId();
  return (
    <div className="flex items-center gap-2">
      <Checkbox id={id} checked={props.checked} onCheckedChange={(state) => props.onChange(state === true)} />
      <Label htmlFor={id}>{props.label}</Label>
    </div>
  );
}

function MaterialChoice(props: {
  label: string;
  value: string;
  placeholder: string;
  materials: MaterialOption[];
  disabled?: boolean;
  onChange: (value: string) => void;
}) {
  const id = useId();
  const names = props.materials.map((m) => m.name);
  // A name the library does not list still shows as the current choice.
  const extra = props.value !== "" && props.value !== NONE && !names.includes(props.value) ? [props.value] : [];
  return (
    <Field label={props.label} htmlFor={id}>
      <Select value={props.value} onValueChange={props.onChange} disabled={props.disabled}>
        <SelectTrigger id={id} className="w-full">
          <SelectValue placeholder={props.placeholder} />
        </SelectTrigger>
        <SelectContent>
          <SelectItem value={NONE}>None</SelectItem>
          {extra.map((name) => (
            <SelectItem key={`extra:${name}`} value={name}>
              {name}
            </SelectItem>
          ))}
          {props.materials.map((m) => (
            <SelectItem key={m.id} value={m.name}>
              {m.name}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </Field>
  );
}

/** The library keeps parts by part number: a part without one cannot be stored. */
export const noPartNumberText = (refDes: string): string =>
  `${refDes} has no part number; the part library stores parts by part number.`;

export function ComponentPropertiesPanel({
  selectedInstances,
  primaryInstance,
  selectedPart,
  hasMultipleParts,
  onUpdateInstances,
  onUpdatePart,
  onUpdatePartThermal,
  onUpdatePartLibrary,
}: ComponentPropertiesPanelProps) {
  const [materials, setMaterials] = useState<MaterialOption[]>([]);
  const [updating, setUpdating] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    let live = true;
    getMaterials()
      .then((list) => live && setMaterials(list.map((m) => ({ id: m.id, name: m.name }))))
      .catch((error: unknown) => console.error("Failed to load materials", error));
    return () => {
      live = false;
    };
  }, []);

  // The form follows the data only when the selection, its part or its size
  // changes; otherwise what the user typed stays.
  const key = formKey(primaryInstance, selectedPart, selectedInstances.length);
  const [state, setState] = useState(() => ({
    key,
    form: formFromData(selectedInstances, primaryInstance, selectedPart),
  }));
  let form = state.form;
  if (state.key !== key) {
    form = formFromData(selectedInstances, primaryInstance, selectedPart);
    setState({ key, form });
  }
  const setField = (changes: Partial<PropertiesForm>) => setState((s) => ({ ...s, form: { ...s.form, ...changes } }));

  const count = selectedInstances.length;
  const title = `${count > 1 ? `${count} Components Selected` : "Component Properties"}${primaryInstance ? ` - ${primaryInstance.refDes}` : ""}`;
  const mixed = isMixedPower(selectedInstances);
  const refDesList = selectedInstances.map((i) => i.refDes);
  const partId = primaryInstance?.partId ?? "";
  const partEditable = selectedPart !== null && !hasMultipleParts;

  const updateSelected = (patch: InstancePatch) => onUpdateInstances?.(refDesList, patch);
  const updatePart = (patch: PartPatch) => onUpdatePart?.(partId, patch);
  const currentTim = () => ({
    enabled: selectedPart?.thermal?.tim?.enabled ?? false,
    thicknessMm: selectedPart?.thermal?.tim?.thicknessMm ?? DEFAULT_TIM_THICKNESS_MM,
    materialName: selectedPart?.thermal?.tim?.materialName ?? DEFAULT_TIM_MATERIAL,
  });
  const currentVia = () => ({
    enabled: selectedPart?.thermal?.via?.enabled ?? false,
    materialName: selectedPart?.thermal?.via?.materialName ?? DEFAULT_VIA_MATERIAL,
  });

  const numberField = (
    label: string,
    field: keyof PropertiesForm,
    member: keyof PartPatch,
    rule: NumberFieldRule,
    placeholder = "-",
  ) => (
    <NumberTextField
      label={label}
      value={form[field] as string}
      rule={rule}
      placeholder={placeholder}
      session={key}
      onText={(text) => setField({ [field]: text })}
      onValue={(value) => updatePart({ [member]: value ?? null })}
      keepStored={() => {
        const value = selectedPart?.[member] ?? null;
        return () => updatePart({ [member]: value });
      }}
    />
  );

  const onUpload = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const file = input.files?.[0];
    if (file === undefined) return;
    try {
      const stored = await saveThermalModel(file);
      setField({ thermalModelPath: stored });
      updatePart({ thermalModelPath: readTextField(stored) ?? null });
    } catch (error) {
      console.error(error);
      toast.error("Failed to upload thermal model");
    } finally {
      input.value = "";
    }
  };

  const onLibraryUpdate = async () => {
    if (selectedPart === null || primaryInstance === null || hasMultipleParts || !onUpdatePartLibrary) return;
    if (selectedPart.partNumber.trim() === "") {
      toast.error("Error", { description: noPartNumberText(primaryInstance.refDes) });
      return;
    }
    setUpdating(true);
    try {
      await onUpdatePartLibrary(primaryInstance.partId);
      toast.success("Library Updated", { description: `Updated part ${selectedPart.partNumber} in library.` });
    } catch (error) {
      console.error(error);
      toast.error("Error", { description: "Failed to update part library." });
    } finally {
      setUpdating(false);
    }
  };

  const multiple = <div className="p-3 text-muted-foreground">Multiple parts selected</div>;

  return (
    <div data-slot="component-properties" className="flex h-full min-h-0 flex-col text-xs">
      <div className="flex items-center justify-between gap-2 border-b border-border px-2 py-1.5">
        <h2 className="truncate text-xs font-semibold">{title}</h2>
        <MatchStatusBadge part={selectedPart} />
      </div>
      {primaryInstance === null ? (
        <div className="p-3 text-muted-foreground">Select a component to view properties</div>
      ) : (
        <Tabs defaultValue="instance" className="min-h-0 flex-1 p-2">
          <TabsList className="w-full">
            <TabsTrigger value="instance">Instance</TabsTrigger>
            <TabsTrigger value="part">Part</TabsTrigger>
            <TabsTrigger value="thermal">Thermal</TabsTrigger>
          </TabsList>

          <TabsContent value="instance" className="min-h-0 overflow-auto">
            <div className="grid grid-cols-2 gap-2">
              {/* What the user edits comes first: at the smallest window the placement scrolls, not the power. */}
              <div className="col-span-2">
                <NumberTextField
                  label={`Power Dissipation (W)${mixed ? " (Mixed)" : ""}`}
                  value={form.power}
                  rule={POWER_FIELD}
                  placeholder={mixed ? "Mixed" : "0.0"}
                  session={key}
                  onText={(text) => setField({ power: text })}
                  onValue={(value) => updateSelected({ powerDissipationW: value ?? null })}
                  keepStored={() => {
                    const byPower = new Map<number | undefined, string[]>();
                    for (const instance of selectedInstances) {
                      const group = byPower.get(instance.powerDissipationW);
                      if (group === undefined) byPower.set(instance.powerDissipationW, [instance.refDes]);
                      else group.push(instance.refDes);
                    }
                    return () => {
                      for (const [power, refDesList] of byPower)
                        onUpdateInstances?.(refDesList, { powerDissipationW: power ?? null });
                    };
                  }}
                />
              </div>
              <CheckField
                label="Active"
                checked={form.active}
                onChange={(checked) => {
                  setField({ active: checked });
                  updateSelected({ active: checked });
                }}
              />
              <CheckField
                label="Visible"
                checked={form.visible}
                onChange={(checked) => {
                  setField({ visible: checked });
                  updateSelected({ visible: checked });
                }}
              />
              <ReadOnly label="Reference" value={primaryInstance.refDes} />
              <ReadOnly label="Part Number" value={selectedPart?.partNumber ?? "-"} />
              <ReadOnly label="Side" value={primaryInstance.side || "-"} />
              <ReadOnly label="Rotation (deg)" value={fixedOrDash(primaryInstance.rotation, 3)} />
              <ReadOnly label="X (mm)" value={lengthOrDash(primaryInstance.x)} />
              <ReadOnly label="Y (mm)" value={lengthOrDash(primaryInstance.y)} />
            </div>
          </TabsContent>

          <TabsContent value="part" className="min-h-0 overflow-auto">
            {!partEditable ? (
              multiple
            ) : (
              <div className="grid grid-cols-2 gap-2">
                <div className="col-span-2">
                  <ReadOnly label="Part Number" value={selectedPart.partNumber} />
                </div>
                {/* The part's thermal values first, the descriptive data after them. */}
                {numberField("Power (W)", "partPower", "defaultPowerW", POWER_FIELD, "Default")}
                <div />
                {numberField("Rjb (K/W)", "rjb", "rjbKPerW", RESISTANCE_FIELD)}
                {numberField("Rjc (K/W)", "rjc", "rjcKPerW", RESISTANCE_FIELD)}
                {numberField("Tj Limit (degC)", "tjLimit", "tjLimitC", TEMPERATURE_FIELD)}
                {numberField("Tc Limit (degC)", "tcLimit", "tcLimitC", TEMPERATURE_FIELD)}
                <div className="col-span-2">
                  <TextField
                    label="Description"
                    value={form.description}
                    placeholder="Description"
                    onChange={(text) => {
                      setField({ description: text });
                      updatePart({ description: readTextField(text) ?? null });
                    }}
                  />
                </div>
                <MaterialChoice
                  label="Material"
                  value={form.materialName}
                  placeholder="Assign material"
                  materials={materials}
                  onChange={(value) => {
                    setField({ materialName: value });
                    updatePart({ materialName: value === NONE ? null : value });
                  }}
                />
                <div className="col-span-2 font-medium text-muted-foreground">Dimensions (mm)</div>
                <ReadOnly label="Length (L)" value={lengthOrDash(selectedPart.lengthMm)} />
                <ReadOnly label="Width (W)" value={lengthOrDash(selectedPart.widthMm)} />
                {numberField("Height (H)", "height", "heightMm", LENGTH_FIELD)}
                <div />
                <div className="col-span-2 flex items-end gap-1">
                  <div className="flex-1">
                    <TextField
                      label="Thermal Model"
                      value={form.thermalModelPath}
                      placeholder="Model path"
                      onChange={(text) => {
                        setField({ thermalModelPath: text });
                        updatePart({ thermalModelPath: readTextField(text) ?? null });
                      }}
                    />
                  </div>
                  <Button variant="outline" onClick={() => fileInput.current?.click()}>
                    <UploadIcon aria-hidden="true" />
                    Upload
                  </Button>
                  <input
                    ref={fileInput}
                    type="file"
                    className="hidden"
                    data-testid="thermal-model-input"
                    data-picker="thermal-model"
                    onChange={onUpload}
                  />
                </div>
                <div className="col-span-2">
                  <Button className="w-full" disabled={updating} onClick={onLibraryUpdate}>
                    <SaveIcon aria-hidden="true" />
                    {updating ? "Updating..." : "Update Part Library"}
                  </Button>
                </div>
              </div>
            )}
          </TabsContent>

          <TabsContent value="thermal" className="min-h-0 overflow-auto">
            {!partEditable ? (
              multiple
            ) : (
              <div className="grid gap-3">
                <fieldset className="grid gap-2 border border-border p-2">
                  <legend className="px-1 font-medium">TIM</legend>
                  <CheckField
                    label="Has TIM"
                    checked={form.timEnabled}
                    onChange={(checked) => {
                      setField({ timEnabled: checked });
                      onUpdatePartThermal?.(partId, { tim: { ...currentTim(), enabled: checked } });
                    }}
                  />
                  <NumberTextField
                    label="TIM Thickness (mm)"
                    value={form.timThicknessMm}
                    rule={LENGTH_FIELD}
                    placeholder="e.g. 1.0"
                    disabled={!form.timEnabled}
                    session={key}
                    onText={(text) => setField({ timThicknessMm: text })}
                    onValue={(value) =>
                      onUpdatePartThermal?.(partId, {
                        tim: { ...currentTim(), thicknessMm: value ?? DEFAULT_TIM_THICKNESS_MM },
                      })
                    }
                    keepStored={() => {
                      const tim = currentTim();
                      return () => onUpdatePartThermal?.(partId, { tim });
                    }}
                  />
                  <MaterialChoice
                    label="TIM Material"
                    value={form.timMaterialName}
                    placeholder="Assign TIM material"
                    materials={materials}
                    disabled={!form.timEnabled}
                    onChange={(value) => {
                      setField({ timMaterialName: value });
                      onUpdatePartThermal?.(partId, {
                        tim: { ...currentTim(), materialName: value === NONE ? DEFAULT_TIM_MATERIAL : value },
                      });
                    }}
                  />
                </fieldset>
                <fieldset className="grid gap-2 border border-border p-2">
                  <legend className="px-1 font-medium">Thermal Via</legend>
                  <CheckField
                    label="Has Via"
                    checked={form.viaEnabled}
                    onChange={(checked) => {
                      setField({ viaEnabled: checked });
                      onUpdatePartThermal?.(partId, { via: { ...currentVia(), enabled: checked } });
                    }}
                  />
                  <MaterialChoice
                    label="Via Material"
                    value={form.viaMaterialName}
                    placeholder="Assign via material"
                    materials={materials}
                    disabled={!form.viaEnabled}
                    onChange={(value) => {
                      setField({ viaMaterialName: value });
                      onUpdatePartThermal?.(partId, {
                        via: { ...currentVia(), materialName: value === NONE ? DEFAULT_VIA_MATERIAL : value },
                      });
                    }}
                  />
                </fieldset>
              </div>
            )}
          </TabsContent>
        </Tabs>
      )}
    </div>
  );
}
