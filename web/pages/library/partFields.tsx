// The part dialog's fields: text and number fields that keep what was typed,
// the material list and the thermal model's upload, laid out in the dialog's grid.
import { useRef, useState } from "react";
import { DownloadIcon, UploadIcon } from "lucide-react";
import { Button } from "@/frame/ui/button";
import { Input } from "@/frame/ui/input";
import { Label } from "@/frame/ui/label";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "@/frame/ui/select";
import { cn } from "@/frame/ui/cn";
import { ModelLink } from "./partActions";
import {
  LENGTH_FIELD,
  POWER_FIELD,
  RESISTANCE_FIELD,
  TEMPERATURE_FIELD,
  readNumberField,
  type NumberFieldRule,
} from "@/frame/numberField";
import { modelFileName, numberFieldText, partNumberError, type PartForm } from "./partLibrary";

const NONE = "__none__";

function NumberField({
  id,
  label,
  value,
  rule,
  zeroAsEmpty = false,
  onValue,
  onInvalid,
}: {
  id: string;
  label: string;
  value: number | null | undefined;
  rule: NumberFieldRule;
  zeroAsEmpty?: boolean;
  onValue: (n: number | null) => void;
  onInvalid: (id: string, invalid: boolean) => void;
}) {
  // The typed text is kept as typed; the form holds the last number it read.
  const [text, setText] = useState(() => numberFieldText(value, zeroAsEmpty));
  const reading = readNumberField(text, rule);
  const error = reading.ok ? null : reading.error;
  const errorId = `${id}-error`;
  return (
    <div className="grid gap-1">
      <Label htmlFor={id}>{label}</Label>
      <Input
        id={id}
        inputMode="decimal"
        value={text}
        aria-invalid={error !== null ? true : undefined}
        aria-describedby={error !== null ? errorId : undefined}
        onChange={(e) => {
          const next = e.target.value;
          setText(next);
          const read = readNumberField(next, rule);
          onInvalid(id, !read.ok);
          if (read.ok) onValue(read.value ?? null);
        }}
      />
      {error !== null && (
        <p id={errorId} data-slot="field-error" className="text-xs text-destructive">
          {error}
        </p>
      )}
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

type TextKey = "partNumber" | "vendorCode" | "description" | "packageType";
type NumberKey = "power" | "rjb" | "rjc" | "tjLimit" | "tcLimit" | "height";

/** The dialog's text and number fields, in the grid's order. */
const FIELDS: (
  | { kind: "text"; id: string; label: string; key: TextKey; wide?: boolean }
  | { kind: "number"; id: string; label: string; key: NumberKey; rule: NumberFieldRule; zeroAsEmpty?: boolean }
)[] = [
  { kind: "text", id: "part-number", label: "Part Number *", key: "partNumber" },
  { kind: "text", id: "part-vendor", label: "Vendor Code", key: "vendorCode" },
  { kind: "text", id: "part-description", label: "Description", key: "description", wide: true },
  { kind: "number", id: "part-power", label: "Default Power (W)", key: "power", rule: POWER_FIELD },
  { kind: "number", id: "part-rjb", label: "Rjb (K/W)", key: "rjb", rule: RESISTANCE_FIELD },
  { kind: "number", id: "part-rjc", label: "Rjc (K/W)", key: "rjc", rule: RESISTANCE_FIELD },
  { kind: "number", id: "part-tj", label: "Tj Limit (°C)", key: "tjLimit", rule: TEMPERATURE_FIELD, zeroAsEmpty: true },
  { kind: "number", id: "part-tc", label: "Tc Limit (°C)", key: "tcLimit", rule: TEMPERATURE_FIELD, zeroAsEmpty: true },
  { kind: "text", id: "part-package", label: "Package Type", key: "packageType" },
  { kind: "number", id: "part-height", label: "Height (mm)", key: "height", rule: LENGTH_FIELD, zeroAsEmpty: true },
];

export function PartFields({
  form,
  setField,
  materials,
  storeDir,
  onModelFile,
  onInvalid,
}: {
  form: PartForm;
  setField: <K extends keyof PartForm>(key: K, value: PartForm[K]) => void;
  materials: { id: number; name: string }[];
  storeDir: string | null;
  onModelFile: (input: HTMLInputElement) => void;
  /** A number field's text is refused (true) or reads again (false): Save waits for every one. */
  onInvalid: (id: string, invalid: boolean) => void;
}) {
  const modelInput = useRef<HTMLInputElement>(null);
  const modelPath = form.thermalModelPath ?? "";
  return (
    <div className="grid grid-cols-2 gap-3">
      {FIELDS.map((f) =>
        f.kind === "text" ? (
          <TextField
            key={f.id}
            id={f.id}
            label={f.label}
            wide={f.wide}
            value={form[f.key]}
            {...(f.key === "partNumber" ? { required: true, error: partNumberError(form.partNumber) } : {})}
            onValue={(v) => setField(f.key, v)}
          />
        ) : (
          <NumberField
            key={f.id}
            id={f.id}
            label={f.label}
            rule={f.rule}
            zeroAsEmpty={f.zeroAsEmpty}
            value={form[f.key]}
            onValue={(v) => setField(f.key, v)}
            onInvalid={onInvalid}
          />
        ),
      )}
      <div className="col-span-2 grid gap-1">
        <Label>Material</Label>
        <Select value={form.materialName ?? ""} onValueChange={(v) => setField("materialName", v === NONE ? null : v)}>
          <SelectTrigger className="w-full" data-slot="part-material">
            <SelectValue placeholder="Assign material" />
          </SelectTrigger>
          {/* Beside the trigger, above it when the room below is short: lined up on the trigger the
              list would start at the field, low in the dialog, and scroll at 1024 x 640. */}
          <SelectContent position="popper">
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
            onChange={(e) => onModelFile(e.currentTarget)}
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
  );
}
