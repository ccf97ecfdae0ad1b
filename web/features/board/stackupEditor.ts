// The stack-up editor's rules: opening a stack-up for editing, the layer
// edits, reading typed numbers and building what Apply hands back.
// Thicknesses are held in millimetres whatever unit is shown.
import type { PcbStackup, StackupLayer } from "./model";
import { ASSUMED_BOARD_THICKNESS_MM } from "./thickness";

export type LayerType = "signal" | "power" | "dielectric" | "soldermask";
export type ThicknessUnit = "mm" | "mil";

export const LAYER_TYPES: readonly LayerType[] = ["signal", "power", "dielectric", "soldermask"];

export const LAYER_DEFAULTS: Record<LayerType, { material: string; thickness: number; coverPercent: number }> = {
  signal: { material: "Copper", thickness: 0.035, coverPercent: 20 },
  power: { material: "Copper", thickness: 0.035, coverPercent: 90 },
  dielectric: { material: "FR4", thickness: 0.2, coverPercent: 0 },
  soldermask: { material: "Solder Mask", thickness: 0.02, coverPercent: 0 },
};

export const MM_PER_MIL = 0.0254;

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function normalizeLayerType(type: unknown): LayerType {
  const text = typeof type === "string" ? type.trim().toLowerCase() : "";
  if (text === "signal" || text === "dielectric") return text;
  if (text === "power" || text === "plane" || text === "ground") return "power";
  if (text === "soldermask" || text === "mask") return "soldermask";
  return "dielectric";
}

export function newLayerId(): string {
  if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  return `layer_${Date.now()}_${Math.floor(Math.random() * 0x100000000).toString(16)}`;
}

/** Shown value of a thickness held in millimetres. */
export function toUnit(mm: number, unit: ThicknessUnit): number {
  return unit === "mil" ? mm / MM_PER_MIL : mm;
}

export function fromUnit(value: number, unit: ThicknessUnit): number {
  return unit === "mil" ? value * MM_PER_MIL : value;
}

export function formatThickness(mm: number | undefined, unit: ThicknessUnit): string {
  return finite(mm) ? toUnit(mm, unit).toFixed(4) : "";
}

export function formatCover(cover: number): string {
  return finite(cover) ? cover.toFixed(1) : "";
}

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

export const NUMBER_FIELD_ERROR = "Enter a number of 0 or more.";

/**
 * A typed thickness or cover: the whole text must be a number of 0 or more.
 * Anything else is refused, so the stored value stays and Apply waits.
 */
export function readStackupNumber(text: string): { value: number } | { error: string } {
  const trimmed = text.trim();
  if (!DECIMAL.test(trimmed)) return { error: NUMBER_FIELD_ERROR };
  const value = Number(trimmed);
  if (!Number.isFinite(value) || value < 0) return { error: NUMBER_FIELD_ERROR };
  return { value };
}

/**
 * The store's thickness field as a hint for the editor. A blank field is no
 * number at all (`Number("")` would be 0 and hide the 1.6 mm default).
 */
export function readThicknessHint(text: string): number {
  return text.trim() === "" ? Number.NaN : Number(text.trim());
}

export function defaultStackup(thicknessHintMm: number | null | undefined): PcbStackup {
  const nominal = finite(thicknessHintMm) ? Math.max(thicknessHintMm, 0.2) : ASSUMED_BOARD_THICKNESS_MM;
  const layer = (id: string, name: string, type: LayerType, side: string, thickness: number): StackupLayer => ({
    id,
    name,
    order: 0,
    type,
    side,
    thickness,
    material: LAYER_DEFAULTS[type].material,
    coverPercent: LAYER_DEFAULTS[type].coverPercent,
    source: "user",
  });
  return {
    source: "user",
    totalThickness: nominal,
    layers: [
      layer(newLayerId(), "Signal_1", "signal", "TOP", 0.035),
      layer(newLayerId(), "Dielectric_2", "dielectric", "INNER", Math.max(nominal - 0.07, 0.1)),
      layer(newLayerId(), "Signal_3", "signal", "BOTTOM", 0.035),
    ],
    warnings: [],
  };
}

const hasText = (value: unknown): value is string => typeof value === "string" && value !== "";

export function normalizeLayers(layers: readonly StackupLayer[]): StackupLayer[] {
  return layers.map((layer, index) => {
    const type = normalizeLayerType(layer.type);
    const defaults = LAYER_DEFAULTS[type];
    return {
      ...layer,
      order: index + 1,
      source: "user",
      type,
      thickness: finite(layer.thickness) ? layer.thickness : defaults.thickness,
      material: hasText(layer.material) ? layer.material : defaults.material,
      coverPercent: finite(layer.coverPercent) ? layer.coverPercent : defaults.coverPercent,
    };
  });
}

export function layerSum(layers: readonly StackupLayer[]): number {
  return layers.reduce((sum, layer) => sum + (finite(layer.thickness) ? layer.thickness : 0), 0);
}

export interface EditorContent {
  layers: StackupLayer[];
  boardThicknessMm: number;
}

export function openStackup(
  stackup: PcbStackup | null | undefined,
  thicknessHintMm: number | null | undefined,
  odbExplicitThicknessMm: number | null | undefined,
): EditorContent {
  const source = stackup ?? defaultStackup(thicknessHintMm);
  const layers = normalizeLayers(source.layers);
  let boardThicknessMm: number;
  if (finite(thicknessHintMm) && thicknessHintMm > 0) boardThicknessMm = thicknessHintMm;
  else if (finite(odbExplicitThicknessMm) && odbExplicitThicknessMm > 0) boardThicknessMm = odbExplicitThicknessMm;
  else boardThicknessMm = layerSum(layers);
  return { layers, boardThicknessMm };
}

const renumber = (layers: StackupLayer[]) =>
  layers.map((layer, index) => (layer.order === index + 1 ? layer : { ...layer, order: index + 1 }));

export function addLayer(layers: readonly StackupLayer[]): StackupLayer[] {
  return [
    ...layers,
    {
      id: newLayerId(),
      name: `Layer_${layers.length + 1}`,
      order: layers.length + 1,
      type: "dielectric",
      side: "INNER",
      thickness: 0.2,
      coverPercent: 0,
      material: "FR4",
      source: "user",
    },
  ];
}

export function moveLayer(layers: readonly StackupLayer[], index: number, delta: -1 | 1): StackupLayer[] {
  const target = index + delta;
  if (index < 0 || target < 0 || target >= layers.length || index >= layers.length) return [...layers];
  const next = [...layers];
  [next[index], next[target]] = [next[target], next[index]];
  return renumber(next);
}

export function deleteLayer(layers: readonly StackupLayer[], index: number): StackupLayer[] {
  if (layers.length <= 1) return [...layers];
  return renumber(layers.filter((_, i) => i !== index));
}

/** A new type keeps what the layer has; only missing values take the type's defaults. */
export function changeLayerType(layer: StackupLayer, type: LayerType): StackupLayer {
  const defaults = LAYER_DEFAULTS[type];
  return {
    ...layer,
    type,
    material: hasText(layer.material) ? layer.material : defaults.material,
    thickness: finite(layer.thickness) ? layer.thickness : defaults.thickness,
    coverPercent: finite(layer.coverPercent) ? layer.coverPercent : defaults.coverPercent,
  };
}

// Sums of decimal thicknesses carry binary noise (0.035 + 1.13 + 0.035 is
// 1.1999999999999997); nine decimals of a millimetre are far below any
// layer's tolerance.
export function roundMm(mm: number): number {
  return Number(mm.toFixed(9));
}

export function applyStackup(content: EditorContent): { stackup: PcbStackup; boardThicknessMm: number } {
  const layers = content.layers.map((layer, index) => {
    const type = normalizeLayerType(layer.type);
    const material = (layer.material ?? "").trim();
    const cover = finite(layer.coverPercent) ? layer.coverPercent : LAYER_DEFAULTS[type].coverPercent;
    const thickness = finite(layer.thickness) ? roundMm(Math.max(0, layer.thickness)) : undefined;
    return {
      ...layer,
      order: index + 1,
      source: "user",
      material: material === "" ? LAYER_DEFAULTS[type].material : material,
      coverPercent: Math.min(100, Math.max(0, cover)),
      thickness,
    };
  });
  const total = roundMm(layerSum(layers));
  const board = content.boardThicknessMm;
  const boardThicknessMm = finite(board) && board > 0 ? roundMm(board) : total;
  return { stackup: { source: "user", totalThickness: total, layers, warnings: [] }, boardThicknessMm };
}

/** What the board page does with an applied stack-up: the thickness to keep (if any) and its log line. */
export function stackupSaved(stackup: PcbStackup, pcbThicknessMm: number): { thicknessMm: number | null; log: string } {
  const total = stackup.totalThickness;
  const thickness = finite(pcbThicknessMm) && pcbThicknessMm > 0 ? pcbThicknessMm : finite(total) ? total : 0;
  const calc = finite(total) ? total.toFixed(4) : "-";
  return {
    thicknessMm: thickness > 0 ? thickness : null,
    log: `[Stackup] Manual stackup saved (${stackup.layers.length} layers, PCB=${thickness.toFixed(4)} mm, Calc=${calc} mm).`,
  };
}
