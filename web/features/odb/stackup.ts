// The layer stack-up of an ODB++ job: the matrix's physical layers, completed
// by a free-form stack-up text and each layer's attribute list.

import type { PcbStackup, StackupLayer, StackupSource } from "../board/model";
import { entryText, splitLines, type ArchiveEntry } from "./archive";
import { effectiveUnitWord, fineLengthFactor, tailPattern } from "./units";

/** A layer as read from an archive: no copper cover yet, that is the editor's. */
export type OdbStackupLayer = Omit<StackupLayer, "coverPercent" | "raw"> & { raw: string };

export interface OdbStackup extends Omit<PcbStackup, "layers" | "source"> {
  source: Exclude<StackupSource, "user">;
  layers: OdbStackupLayer[];
}

export interface OdbStackupOptions {
  /** The job's unit word (misc/info), for attribute lists without a unit line. */
  jobUnit?: string;
}

const MATRIX = tailPattern("matrix/matrix");
const STACKUP_TEXT = /(?:^|\/)(?:matrix|misc)\/stackup$/i;
const LAYER_ATTRLIST = /(?:^|\/)steps\/[^/]+\/layers\/([^/]+)\/attrlist$/i;

const TYPE_MAP: Readonly<Record<string, string>> = {
  SIGNAL: "signal",
  // Mixed layers carry signals and planes; they are copper all the same.
  MIXED: "signal",
  PLANE: "plane",
  POWER: "power",
  GROUND: "ground",
  POWER_GROUND: "power",
  DIELECTRIC: "dielectric",
  SOLDER_MASK: "mask",
  SOLDER_PASTE: "mask",
};

const COPPER = new Set(["signal", "plane", "power", "ground"]);
const OUNCE_MM = 0.0342857143;

export const STACKUP_WARNINGS = {
  noMatrix: "matrix/matrix not found; stackup is based on stackup text only.",
  noLayers: "No recognizable physical board layers were parsed from matrix/stackup files.",
  noThickness: "No usable thickness was found; board thickness will fall back to viewer defaults.",
  noTop: "Top side layer was not detected.",
  noBottom: "Bottom side layer was not detected.",
} as const;

function isComment(line: string): boolean {
  return line === "" || line[0] === "#" || line[0] === ";";
}

function wordIn(text: string, words: readonly string[]): boolean {
  return new RegExp(`(?:^|[^a-z0-9_])(?:${words.join("|")})(?=$|[^a-z0-9_])`).test(text);
}

function sideOf(name: string, type: string): string {
  const text = `${name} ${type} ${name}`.toLowerCase();
  if (wordIn(text, ["top", "t"]) || text.includes("comp_+_top")) return "TOP";
  if (wordIn(text, ["bottom", "bot", "b"]) || text.includes("comp_+_bot")) return "BOTTOM";
  if (text.includes("inner") || text.includes("inl") || text.includes("mid")) return "INNER";
  return "UNKNOWN";
}

const LAYER_START = /\bLAYER\s*\{/gi;

/**
 * The bodies of the LAYER blocks, each from its "{" to the next "}". One
 * walk: after a block that is never closed no later block can close either,
 * so the search stops there instead of trying again from every LAYER.
 */
export function layerBlocks(text: string): string[] {
  const bodies: string[] = [];
  LAYER_START.lastIndex = 0;
  for (let m = LAYER_START.exec(text); m !== null; m = LAYER_START.exec(text)) {
    const start = m.index + m[0].length;
    const end = text.indexOf("}", start);
    if (end < 0) break;
    bodies.push(text.slice(start, end));
    LAYER_START.lastIndex = end + 1;
  }
  return bodies;
}

function readMatrixLayers(text: string): OdbStackupLayer[] {
  const layers: OdbStackupLayer[] = [];
  for (const body of layerBlocks(text)) {
    const fields = new Map<string, string>();
    for (const raw of splitLines(body)) {
      const line = raw.trim();
      if (isComment(line)) continue;
      const eq = line.indexOf("=");
      if (eq <= 0) continue;
      fields.set(line.slice(0, eq).trim().toUpperCase(), line.slice(eq + 1).trim());
    }
    const context = (fields.get("CONTEXT") ?? "").toUpperCase();
    const typeWord = (fields.get("TYPE") ?? "").toUpperCase();
    const type = TYPE_MAP[typeWord];
    if (context !== "BOARD" || type === undefined) continue;
    const rowText = fields.get("ROW");
    const row = rowText === undefined || rowText === "" ? NaN : Number(rowText);
    const order = Number.isFinite(row) ? row : layers.length + 1;
    const name = (fields.get("NAME") ?? "").trim() || `L${order}`;
    const material = fields.get("DIELECTRIC_TYPE") ?? "";
    const id = fields.get("ID") || String(order);
    layers.push({
      id,
      name,
      order,
      type,
      side: sideOf(name, typeWord),
      material,
      raw: `ROW=${rowText ?? ""};TYPE=${typeWord};NAME=${name};CONTEXT=${context}`,
      source: "matrix",
    });
  }
  return layers;
}

function sortByOrder(layers: OdbStackupLayer[]): OdbStackupLayer[] {
  return layers
    .map((layer, index) => ({ layer, index }))
    .sort((a, b) => a.layer.order - b.layer.order || a.index - b.index)
    .map((x) => x.layer);
}

function fixOuterSides(layers: OdbStackupLayer[]): void {
  if (layers.length === 0) return;
  const copper = layers.filter((l) => COPPER.has(l.type));
  const first = copper[0] ?? layers[0];
  const last = copper[copper.length - 1] ?? layers[layers.length - 1];
  if (first.side === "UNKNOWN") first.side = "TOP";
  if (last.side === "UNKNOWN") last.side = "BOTTOM";
}

// ---------------------------------------------------------------------------
// Stack-up text

interface StackupRow {
  name?: string;
  thickness?: number;
  copperThickness?: number;
  dielectricThickness?: number;
  material?: string;
  er?: number;
  lossTangent?: number;
  line: string;
}

const SEP = String.raw`(?:_|-|\s+)?`;
const LEAD = String.raw`(?:^|[^A-Za-z0-9_])`;
const NUMBER_VALUE = String.raw`\s*[:=]\s*([0-9.]+)`;
const LENGTH_VALUE = String.raw`${NUMBER_VALUE}(?:\s*(mm|mil|um|\u00b5m)(?![A-Za-z0-9_]))?`;

function key(words: string): RegExp {
  return new RegExp(`${LEAD}(?:${words})${LENGTH_VALUE}`, "i");
}

const COPPER_KEY = key(`copper${SEP}thickness|cu${SEP}thickness|cu|copper`);
const DIELECTRIC_KEY = key(`dielectric${SEP}thickness|core${SEP}thickness|prepreg${SEP}thickness`);
const THICKNESS_KEY = key("thickness|thk|t");
const ER_KEY = new RegExp(`${LEAD}(?:er|epsr|dk|dielectric${SEP}constant)${NUMBER_VALUE}`, "i");
const LOSS_KEY = new RegExp(`${LEAD}(?:loss${SEP}tangent|tan${SEP}d|td)${NUMBER_VALUE}`, "i");
const MATERIAL_KEY = new RegExp(`${LEAD}(?:material|mat)\\s*[:=]\\s*["']?([^"',;]*)`, "i");
const ROW_TOKEN = /"([^"]*)"|'([^']*)'|([^\s;,#]+)/g;
const ROW_NAME = /^(?:l\d|\d+_\d+_|dielectric_|core|prepreg|top|bottom)/i;

function decimal(text: string): number {
  return parseFloat(text); // "1.2.3" reads as 1.2
}

function lengthValue(m: RegExpExecArray): number | undefined {
  const value = decimal(m[1]);
  if (!Number.isFinite(value)) return undefined;
  const unit = (m[2] ?? "mm").toLowerCase();
  return unit === "mil" ? value * 0.0254 : unit === "mm" ? value : value * 0.001;
}

/** Masks a match so that a shorter key cannot read the same text again. */
function blank(line: string, m: RegExpExecArray): string {
  return line.slice(0, m.index) + " ".repeat(m[0].length) + line.slice(m.index + m[0].length);
}

function readStackupRow(line: string): StackupRow | null {
  const row: StackupRow = { line };
  let rest = line;
  let found = false;
  let m = COPPER_KEY.exec(rest);
  if (m !== null) {
    found = true;
    row.copperThickness = lengthValue(m);
    rest = blank(rest, m);
  }
  m = DIELECTRIC_KEY.exec(rest);
  if (m !== null) {
    found = true;
    row.dielectricThickness = lengthValue(m);
    rest = blank(rest, m);
  }
  m = LOSS_KEY.exec(rest);
  if (m !== null) {
    found = true;
    const v = decimal(m[1]);
    if (Number.isFinite(v)) row.lossTangent = v;
    rest = blank(rest, m);
  }
  m = ER_KEY.exec(rest);
  if (m !== null) {
    found = true;
    const v = decimal(m[1]);
    if (Number.isFinite(v)) row.er = v;
    rest = blank(rest, m);
  }
  m = THICKNESS_KEY.exec(rest);
  if (m !== null) {
    found = true;
    row.thickness = lengthValue(m);
    rest = blank(rest, m);
  }
  m = MATERIAL_KEY.exec(rest);
  if (m !== null) {
    found = true;
    row.material = m[1].trim();
  }
  if (!found) return null;
  ROW_TOKEN.lastIndex = 0;
  for (let t = ROW_TOKEN.exec(line); t !== null; t = ROW_TOKEN.exec(line)) {
    const token = t[1] ?? t[2] ?? t[3];
    if (ROW_NAME.test(token)) {
      row.name = token;
      break;
    }
  }
  return row;
}

function mergeRow(layers: OdbStackupLayer[], row: StackupRow): void {
  const name = row.name?.toLowerCase();
  let target = name === undefined ? undefined : layers.find((l) => l.name.toLowerCase() === name);
  if (target === undefined && row.dielectricThickness !== undefined) {
    target = layers.find((l) => l.type === "dielectric" && l.dielectricThickness === undefined);
  }
  if (target === undefined) target = layers.find((l) => l.thickness === undefined);
  if (target === undefined) return;
  if (row.thickness !== undefined) target.thickness = row.thickness;
  if (row.copperThickness !== undefined) target.copperThickness = row.copperThickness;
  if (row.dielectricThickness !== undefined) target.dielectricThickness = row.dielectricThickness;
  if (row.material !== undefined && row.material !== "") target.material = row.material;
  if (row.er !== undefined) target.er = row.er;
  if (row.lossTangent !== undefined) target.lossTangent = row.lossTangent;
  if (target.source === "matrix") target.source = "merged";
}

// ---------------------------------------------------------------------------
// Attribute lists

const ATTR_LINE = /^\.([A-Za-z0-9_]+)\s*=\s*([^\s]+)$/;

interface AttrValues {
  factor: number;
  values: Map<string, number>;
}

function readAttrList(text: string, jobUnit: string | undefined): AttrValues {
  const factor = fineLengthFactor(effectiveUnitWord(text, jobUnit));
  const values = new Map<string, number>();
  for (const raw of splitLines(text)) {
    const m = ATTR_LINE.exec(raw.trim());
    if (m === null) continue;
    const name = m[1].toLowerCase();
    const value = Number(m[2]);
    if (!(value > 0) || values.has(name)) continue;
    values.set(name, value);
  }
  return { factor, values };
}

function applyAttrList(layer: OdbStackupLayer, { factor, values }: AttrValues): void {
  const get = (name: string) => values.get(name);
  const dielectricLike = layer.type === "dielectric" || layer.type === "mask";
  const dielectric = get("layer_dielectric");
  if (dielectric !== undefined && dielectricLike) {
    layer.dielectricThickness ??= dielectric * factor;
    layer.thickness ??= dielectric * factor;
  }
  const thickness = get("layer_thickness");
  if (thickness !== undefined) layer.thickness ??= thickness * factor;
  const copper = get("layer_copper");
  if (copper !== undefined) layer.copperThickness ??= copper * factor;
  const weight = get("copper_weight");
  if (weight !== undefined) {
    layer.copperThickness ??= weight * OUNCE_MM;
    if (COPPER.has(layer.type)) layer.thickness ??= weight * OUNCE_MM;
  }
  const er = get("dielectric_constant");
  if (er !== undefined) layer.er ??= er;
  const loss = get("loss_tangent");
  if (loss !== undefined) layer.lossTangent ??= loss;
}

/** The layer's fields in their documented order. */
function ordered(layer: OdbStackupLayer): OdbStackupLayer {
  const out: OdbStackupLayer = {
    id: layer.id,
    name: layer.name,
    order: layer.order,
    type: layer.type,
    side: layer.side,
    material: layer.material,
    raw: layer.raw,
    source: layer.source,
  };
  if (layer.thickness !== undefined) out.thickness = layer.thickness;
  if (layer.copperThickness !== undefined) out.copperThickness = layer.copperThickness;
  if (layer.dielectricThickness !== undefined) out.dielectricThickness = layer.dielectricThickness;
  if (layer.er !== undefined) out.er = layer.er;
  if (layer.lossTangent !== undefined) out.lossTangent = layer.lossTangent;
  return out;
}

/** The stack-up, or null when the archive holds neither a matrix nor a stack-up text. */
export function parseOdbStackup(entries: readonly ArchiveEntry[], options: OdbStackupOptions = {}): OdbStackup | null {
  const matrix = entries.find((e) => MATRIX.test(e.path));
  const stackupText = entries.find((e) => STACKUP_TEXT.test(e.path));
  if (matrix === undefined && stackupText === undefined) return null;
  const warnings: string[] = [];
  let layers: OdbStackupLayer[] = [];
  if (matrix !== undefined) {
    layers = sortByOrder(readMatrixLayers(entryText(matrix)));
    fixOuterSides(layers);
  } else {
    warnings.push(STACKUP_WARNINGS.noMatrix);
  }
  if (stackupText !== undefined && layers.length > 0) {
    for (const raw of splitLines(entryText(stackupText))) {
      const line = raw.trim();
      if (isComment(line)) continue;
      const row = readStackupRow(line);
      if (row !== null) mergeRow(layers, row);
    }
    layers = sortByOrder(layers);
  }
  if (layers.length > 0) {
    const attrLists = new Map<string, ArchiveEntry>();
    for (const entry of entries) {
      const m = LAYER_ATTRLIST.exec(entry.path);
      if (m === null) continue;
      const key = m[1].toLowerCase();
      if (!attrLists.has(key)) attrLists.set(key, entry);
    }
    // Each list is read once, however many matrix layers share its name.
    const read = new Map<ArchiveEntry, AttrValues>();
    for (const layer of layers) {
      const entry = attrLists.get(layer.name.toLowerCase());
      if (entry === undefined) continue;
      let values = read.get(entry);
      if (values === undefined) {
        values = readAttrList(entryText(entry), options.jobUnit);
        read.set(entry, values);
      }
      applyAttrList(layer, values);
    }
  }
  const source: OdbStackup["source"] =
    matrix !== undefined && stackupText !== undefined ? "merged" : stackupText !== undefined ? "stackup" : "matrix";
  if (layers.length === 0) {
    warnings.push(STACKUP_WARNINGS.noLayers);
    return { source, layers: [], warnings };
  }
  let total = 0;
  for (const layer of layers) total += layer.thickness ?? layer.dielectricThickness ?? 0;
  if (!(total > 0)) warnings.push(STACKUP_WARNINGS.noThickness);
  if (!layers.some((l) => l.side === "TOP")) warnings.push(STACKUP_WARNINGS.noTop);
  if (!layers.some((l) => l.side === "BOTTOM")) warnings.push(STACKUP_WARNINGS.noBottom);
  return {
    source,
    ...(total > 0 ? { totalThickness: total } : {}),
    layers: layers.map(ordered),
    warnings,
  };
}
