// The properties panel's form: what it shows for a selection and how it reads
// what the user typed.
import type { PcbInstance, PcbPart } from "./model";

export interface PropertiesForm {
  power: string;
  active: boolean;
  visible: boolean;
  description: string;
  partPower: string;
  materialName: string;
  height: string;
  rjb: string;
  rjc: string;
  tjLimit: string;
  tcLimit: string;
  thermalModelPath: string;
  timEnabled: boolean;
  timThicknessMm: string;
  timMaterialName: string;
  viaEnabled: boolean;
  viaMaterialName: string;
}

export const DEFAULT_TIM_MATERIAL = "TIM-3";
export const DEFAULT_VIA_MATERIAL = "Via-3810";
export const DEFAULT_TIM_THICKNESS_MM = 1;

export function emptyForm(): PropertiesForm {
  return {
    power: "",
    active: true,
    visible: true,
    description: "",
    partPower: "",
    materialName: "",
    height: "",
    rjb: "",
    rjc: "",
    tjLimit: "",
    tcLimit: "",
    thermalModelPath: "",
    timEnabled: false,
    timThicknessMm: String(DEFAULT_TIM_THICKNESS_MM),
    timMaterialName: DEFAULT_TIM_MATERIAL,
    viaEnabled: false,
    viaMaterialName: DEFAULT_VIA_MATERIAL,
  };
}

/** A typed text: trimmed; empty is absent. */
export function readTextField(text: string): string | undefined {
  const trimmed = text.trim();
  return trimmed === "" ? undefined : trimmed;
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const plain = (value: number | undefined) => (finite(value) ? String(value) : "");

export function isMixedPower(instances: readonly PcbInstance[]): boolean {
  const powers = instances.map((i) => i.powerDissipationW).filter(finite);
  return powers.length > 1 && powers.some((p) => p !== powers[0]);
}

export function powerText(instances: readonly PcbInstance[]): string {
  if (isMixedPower(instances)) return "";
  return plain(instances.map((i) => i.powerDissipationW).find(finite));
}

/** The form reloads only when this changes, so typing survives unrelated board changes. */
export function formKey(primary: PcbInstance | null, part: PcbPart | null, selectedCount: number): string {
  return `${primary?.refDes ?? "none"}|||${part?.partNumber ?? "none"}|||${selectedCount}`;
}

export function formFromData(
  instances: readonly PcbInstance[],
  primary: PcbInstance | null,
  part: PcbPart | null,
): PropertiesForm {
  const tim = part?.thermal?.tim;
  const via = part?.thermal?.via;
  return {
    power: powerText(instances),
    active: primary?.active ?? true,
    visible: primary?.visible ?? true,
    description: part?.description ?? "",
    partPower: plain(part?.defaultPowerW),
    materialName: part?.materialName ?? "",
    height: finite(part?.heightMm) ? part.heightMm.toFixed(3) : "",
    rjb: plain(part?.rjbKPerW),
    rjc: plain(part?.rjcKPerW),
    tjLimit: plain(part?.tjLimitC),
    tcLimit: plain(part?.tcLimitC),
    thermalModelPath: part?.thermalModelPath ?? "",
    timEnabled: tim?.enabled ?? false,
    timThicknessMm: tim?.thicknessMm === undefined ? String(DEFAULT_TIM_THICKNESS_MM) : String(tim.thicknessMm),
    timMaterialName: tim?.materialName ?? DEFAULT_TIM_MATERIAL,
    viaEnabled: via?.enabled ?? false,
    viaMaterialName: via?.materialName ?? DEFAULT_VIA_MATERIAL,
  };
}

/** Fixed decimals, "-" for a missing or non-finite value. */
export function fixedOrDash(value: unknown, decimals: number): string {
  return finite(value) ? value.toFixed(decimals) : "-";
}
