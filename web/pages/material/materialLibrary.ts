// Plain rules of the material library page: the table's "k" text, the page
// filter, the conductivity tabs, filling the form and what a save sends.
import { readNumberField, type NumberFieldRule } from "@/frame/numberField";
import type { Material, MaterialInput } from "@/frame/records";

export type ConductivityMode = "isotropic" | "bidirectional";

export interface MaterialForm {
  id?: number;
  conductivityMode: ConductivityMode;
  name: string;
  thermalConductivity: string;
  thermalConductivityHorizontal: string;
  thermalConductivityVertical: string;
  density: string;
  specificHeat: string;
  emissivity: string;
  notes: string;
}

export const emptyMaterialForm = (): MaterialForm => ({
  conductivityMode: "isotropic",
  name: "",
  thermalConductivity: "",
  thermalConductivityHorizontal: "",
  thermalConductivityVertical: "",
  density: "",
  specificHeat: "",
  emissivity: "",
  notes: "",
});

/** One value when the directional ones equal the isotropic one (a missing one counts as equal), else "h/v". */
export function conductivityText(m: Material): string {
  const k = m.thermalConductivity;
  const h = m.thermalConductivityHorizontal ?? k;
  const v = m.thermalConductivityVertical ?? k;
  return h === k && v === k ? String(k) : `${h}/${v}`;
}

export function filterMaterials(list: readonly Material[], search: string): Material[] {
  const q = search.trim().toLowerCase();
  if (q === "") return [...list];
  return list.filter((m) => m.name.toLowerCase().includes(q) || (m.notes ?? "").toLowerCase().includes(q));
}

export function switchMode(form: MaterialForm, mode: ConductivityMode): MaterialForm {
  if (mode === form.conductivityMode) return form;
  const k = form.thermalConductivity;
  if (mode === "isotropic") {
    return { ...form, conductivityMode: mode, thermalConductivityHorizontal: k, thermalConductivityVertical: k };
  }
  return {
    ...form,
    conductivityMode: mode,
    thermalConductivityHorizontal: form.thermalConductivityHorizontal === "" ? k : form.thermalConductivityHorizontal,
    thermalConductivityVertical: form.thermalConductivityVertical === "" ? k : form.thermalConductivityVertical,
  };
}

export function formFromMaterial(m: Material): MaterialForm {
  const k = m.thermalConductivity;
  const h = m.thermalConductivityHorizontal ?? k;
  const v = m.thermalConductivityVertical ?? k;
  return {
    id: m.id,
    conductivityMode: h === k && v === k ? "isotropic" : "bidirectional",
    name: m.name,
    thermalConductivity: String(k),
    thermalConductivityHorizontal: String(h),
    thermalConductivityVertical: String(v),
    density: String(m.density),
    specificHeat: String(m.specificHeat),
    emissivity: String(m.emissivity),
    notes: m.notes ?? "",
  };
}

export type MaterialNumberKey =
  | "thermalConductivity"
  | "thermalConductivityHorizontal"
  | "thermalConductivityVertical"
  | "density"
  | "specificHeat"
  | "emissivity";

const CONDUCTIVITY: NumberFieldRule = { units: ["W/m.K", "W/mK", "W/(m·K)"], nonNegative: true };

/** How each number field of the dialog reads its text, as the part fields do: a decimal comma and its unit. */
export const MATERIAL_NUMBER_RULES: Record<MaterialNumberKey, NumberFieldRule> = {
  thermalConductivity: CONDUCTIVITY,
  thermalConductivityHorizontal: CONDUCTIVITY,
  thermalConductivityVertical: CONDUCTIVITY,
  density: { units: ["kg/m3", "kg/m³"], nonNegative: true },
  specificHeat: { units: ["J/kg.K", "J/kgK", "J/(kg·K)"], nonNegative: true },
  emissivity: { units: [], nonNegative: true, max: 1 },
};

/** The refusal shown at a field, or null when its text reads (empty included). */
export function materialFieldError(form: MaterialForm, key: MaterialNumberKey): string | null {
  const reading = readNumberField(form[key], MATERIAL_NUMBER_RULES[key]);
  return reading.ok ? null : reading.error;
}

const read = (form: MaterialForm, key: MaterialNumberKey): number | undefined => {
  const reading = readNumberField(form[key], MATERIAL_NUMBER_RULES[key]);
  return reading.ok ? reading.value : undefined;
};

const LABELS: Record<MaterialNumberKey, string> = {
  thermalConductivity: "k Isotropic",
  thermalConductivityHorizontal: "k Horizontal",
  thermalConductivityVertical: "k Vertical",
  density: "Density",
  specificHeat: "Specific Heat",
  emissivity: "Emissivity",
};

/** The material a save sends, or the alert text that stops it. */
export function materialToSave(form: MaterialForm): { input: MaterialInput } | { error: string } {
  const name = form.name.trim();
  if (name === "") return { error: "Material name is required" };
  const isotropic = form.conductivityMode === "isotropic";
  // A field the user can edit that does not read stops the save; the stored value is kept.
  for (const key of Object.keys(LABELS) as MaterialNumberKey[]) {
    const disabled = isotropic
      ? key === "thermalConductivityHorizontal" || key === "thermalConductivityVertical"
      : key === "thermalConductivity";
    const error = disabled ? null : materialFieldError(form, key);
    if (error !== null) return { error: `${LABELS[key]}: ${error}` };
  }
  const k = read(form, "thermalConductivity");
  const h = read(form, "thermalConductivityHorizontal");
  const v = read(form, "thermalConductivityVertical");
  if (isotropic && k === undefined) return { error: "k Isotropic is required" };
  if (!isotropic && (h === undefined || v === undefined)) return { error: "k Horizontal and k Vertical are required" };
  const input: MaterialInput = {
    name,
    thermalConductivity: (isotropic || k !== undefined ? k : h) as number,
    thermalConductivityHorizontal: isotropic ? k : h,
    thermalConductivityVertical: isotropic ? k : v,
    // An empty field stores 0, as before.
    density: read(form, "density") ?? 0,
    specificHeat: read(form, "specificHeat") ?? 0,
    emissivity: read(form, "emissivity") ?? 0,
    notes: form.notes.trim(),
  };
  if (form.id !== undefined) input.id = form.id;
  return { input };
}
