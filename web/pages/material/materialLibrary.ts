// Plain rules of the material library page: the table's "k" text, the page
// filter, the conductivity tabs, filling the form and what a save sends.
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

function given(text: string): number | undefined {
  if (text === "") return undefined;
  const n = Number(text);
  return Number.isFinite(n) ? n : undefined;
}

/** The page's standard number conversion; an empty field gives 0. */
const plainNumber = (text: string) => Number(text);

/** The material a save sends, or the alert text that stops it. */
export function materialToSave(form: MaterialForm): { input: MaterialInput } | { error: string } {
  const name = form.name.trim();
  if (name === "") return { error: "Material name is required" };
  const k = given(form.thermalConductivity);
  const h = given(form.thermalConductivityHorizontal);
  const v = given(form.thermalConductivityVertical);
  const isotropic = form.conductivityMode === "isotropic";
  if (isotropic && k === undefined) return { error: "k Isotropic is required" };
  if (!isotropic && (h === undefined || v === undefined)) return { error: "k Horizontal and k Vertical are required" };
  const input: MaterialInput = {
    name,
    thermalConductivity: (isotropic || k !== undefined ? k : h) as number,
    thermalConductivityHorizontal: isotropic ? k : h,
    thermalConductivityVertical: isotropic ? k : v,
    density: plainNumber(form.density),
    specificHeat: plainNumber(form.specificHeat),
    emissivity: plainNumber(form.emissivity),
    notes: form.notes.trim(),
  };
  if (form.id !== undefined) input.id = form.id;
  return { input };
}
