// Placed components of an ODB++ job: package records of eda/data, the record
// forms of the placement files, properties, heights and toeprint pins, and
// the preview components built from them.

import type { BoardSide, GeoPoint } from "../board/model";
import { FULL_CIRCLE_ANGLE, unplacePoint } from "../board/geometry";
import { splitLines, tokenizeLine } from "./archive";
import { parseContourLines, scaleLoops, tokenNumber } from "./contours";
import type { OdbEffectiveRotationMode } from "./domain/diagnostics";
import { effectiveUnitWord, lengthFactor, valueUnitFactor } from "./units";

export interface OdbPin {
  x: number;
  y: number;
}

export interface OdbPackageBox {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export interface OdbPackageEntry {
  name: string;
  bbox?: OdbPackageBox;
  geometry?: GeoPoint[][];
}

/** Package index (digits) to package entry. */
export type OdbPackageMap = Map<string, OdbPackageEntry>;

export type ShapeHint = "rect" | "circle";

export interface OdbComponentRecord {
  refDes?: string;
  pkg?: string;
  partNumberHint?: string;
  cmpPkgIndex?: string;
  x: number;
  y: number;
  /** Model rotation: degrees counter-clockwise, after the conversion of the file's angle. */
  rotation: number;
  side: BoardSide;
  /** The package is stored mirrored (flag M on a bottom record): its outline is mirrored back in y. */
  mirroredPackage?: boolean;
  height?: number;
  /** Where the height came from: record attributes beat properties. */
  heightSource?: "attribute" | "property";
  packageNameHint?: string;
  cellNameHint?: string;
  cellClrTypeHint?: string;
  footprintHint?: string;
  description?: string;
  manufacturerPartNumber?: string;
  partNo?: string;
  componentDeviceType?: string;
  topPins?: OdbPin[];
  pkgGeometry?: GeoPoint[][];
  sizeX?: number;
  sizeY?: number;
  shapeHint?: ShapeHint;
}

export interface OdbPreviewComponent {
  packageType: string;
  partNumber: string;
  refDes: string;
  x: number;
  y: number;
  rotation: number;
  side: BoardSide;
  height?: number;
  footprint: string | null;
  description?: string;
  geometry: GeoPoint[][] | null;
  sizeX?: number;
  sizeY?: number;
  shapeHint?: ShapeHint;
  active: boolean;
  visible: boolean;
}

export interface ComponentReadOptions {
  /** The job's unit word, for files without a unit line. */
  jobUnit?: string;
}

// ---------------------------------------------------------------------------
// Words and scores

const PLAIN_NUMBER = /^[+-]?\d+(?:\.\d*)?$/;
const SIDE_WORDS = new Set(["TOP", "BOTTOM", "T", "B", "0", "1"]);
const BOTTOM_WORDS = new Set(["BOTTOM", "B", "1"]);
const MIRROR_WORDS = new Set(["MIRROR", "NOMIRROR"]);

const isPlainNumber = (t: string) => PLAIN_NUMBER.test(t);
const isSideWord = (t: string) => SIDE_WORDS.has(t.toUpperCase());
const isMirrorWord = (t: string) => MIRROR_WORDS.has(t.toUpperCase());
const sideOfWord = (t: string): BoardSide => (BOTTOM_WORDS.has(t.toUpperCase()) ? "BOTTOM" : "TOP");

/** Side from a side= value or a side token: "bot…", "b" and "1" are the bottom. */
function sideOfValue(value: string): BoardSide {
  const v = value.toLowerCase();
  return v.startsWith("bot") || v === "b" || v === "1" ? "BOTTOM" : "TOP";
}

export function partNumberScore(text: string): number {
  if (text === "") return -1000;
  if (/^TYPE[_-]?\d+$/i.test(text)) return -200;
  let score = Math.min(text.length, 80);
  const letter = /[A-Za-z]/.test(text);
  if (letter && /\d/.test(text)) score += 80;
  if (letter) score += 20;
  if (/[-_./]/.test(text)) score += 8;
  if (/^\d+$/.test(text)) score -= 5;
  return score;
}

export function packageNameScore(text: string): number {
  if (text === "") return -1000;
  if (/^(?:unspecified|\[unspecified\])$/i.test(text)) return -900;
  let score = Math.min(text.length, 80);
  if (/[A-Za-z]/.test(text) && /\d/.test(text)) score += 20;
  if (/[_-]/.test(text)) score += 15;
  if (/^(?:smt|bga|qfn|qfp)[_-]/i.test(text)) score += 20;
  if (/^[A-Z0-9]{1,10}$/.test(text)) score -= 8;
  return score;
}

function better(
  current: string | undefined,
  candidate: string | undefined,
  score: (t: string) => number,
): string | undefined {
  if (candidate === undefined || candidate === "") return current;
  if (current === undefined || current === "") return candidate;
  return score(candidate) > score(current) ? candidate : current;
}

// ---------------------------------------------------------------------------
// Rotation

/** A rotation brought into [0, 360); not a finite number gives 0. */
export function normalizeRotation(deg: number): number {
  if (!Number.isFinite(deg)) return 0;
  let m = deg % 360;
  if (m < 0) m += 360;
  if (360 - m < 1e-9) m = 0;
  return m === 0 ? 0 : m; // no negative zero
}

/**
 * The model's rotation of a record whose file angle is `r`. "raw" reads the
 * angle clockwise, as the format defines it; "cw" reads it counter-clockwise.
 * A bottom package stored mirrored is mirrored back in y, which turns the
 * rotation by a half turn.
 */
export function convertOdbRotation(r: number, mode: OdbEffectiveRotationMode, mirroredPackage: boolean): number {
  if (!Number.isFinite(r)) return mirroredPackage ? 180 : 0;
  if (mode === "raw") return normalizeRotation(mirroredPackage ? r + 180 : -r);
  return normalizeRotation(mirroredPackage ? 180 - r : r);
}

// ---------------------------------------------------------------------------
// Footprint size from a name

const CHIP_SIZES: ReadonlyArray<[string, number, number]> = [
  ["0201", 0.6, 0.3],
  ["0402", 1, 0.5],
  ["0603", 1.6, 0.8],
  ["0805", 2, 1.25],
  ["1206", 3.2, 1.6],
  ["1210", 3.2, 2.5],
  ["2010", 5, 2.5],
  ["2512", 6.3, 3.2],
  ["2220", 5.7, 5],
];

export interface FootprintSize {
  sizeX: number;
  sizeY: number;
  shapeHint: ShapeHint;
}

export function estimateFootprintSize(name: string | undefined): FootprintSize | null {
  if (name === undefined || name === "") return null;
  const lower = name.toLowerCase();
  let chip: [string, number, number] | null = null;
  let chipAt = Infinity;
  for (const entry of CHIP_SIZES) {
    const at = lower.indexOf(entry[0]);
    if (at >= 0 && at < chipAt) {
      chip = entry;
      chipAt = at;
    }
  }
  if (chip !== null) {
    const round = /disc|circ|round|coil|fid/.test(lower);
    return { sizeX: chip[1], sizeY: chip[2], shapeHint: round ? "circle" : "rect" };
  }
  const dia = /(?:^|[^a-z0-9])d(\d{2,5})(?:e|(?![a-z0-9]))/.exec(lower);
  if (dia !== null) {
    const n = Number(dia[1]);
    const size = n >= 1000 ? n / 1000 : n / 10;
    if (size > 0.05 && size < 200) return { sizeX: size, sizeY: size, shapeHint: "circle" };
  }
  const dims = /(\d+(?:\.\d+)?)\s*[x_]\s*(\d+(?:\.\d+)?)/.exec(lower);
  if (dims !== null) {
    let a = Number(dims[1]);
    let b = Number(dims[2]);
    if (a > 0 && b > 0) {
      if (a > 20) a /= 1000;
      if (b > 20) b /= 1000;
      const round = /circ|round|disc|fid/.test(lower) && Math.abs(a - b) < 0.2;
      return { sizeX: a, sizeY: b, shapeHint: round ? "circle" : "rect" };
    }
  }
  return null;
}

// ---------------------------------------------------------------------------
// Package map

const PKG_COMMENT = /^#\s*PKG\s+(\d+)/i;

export function buildPackageMap(text: string, factor: number): OdbPackageMap {
  const map: OdbPackageMap = new Map();
  let index: string | undefined;
  let pending: { index: string; entry: OdbPackageEntry } | null = null;
  let run: string[] = [];
  const finish = () => {
    if (pending === null) return;
    const loops = parseContourLines(run);
    if (loops.length > 0) pending.entry.geometry = scaleLoops(loops, factor);
    map.set(pending.index, pending.entry);
    pending = null;
    run = [];
  };
  for (const raw of splitLines(text)) {
    const line = raw.trim();
    if (line === "") continue;
    const comment = PKG_COMMENT.exec(line);
    const isPkg = /^PKG(?:\s|$)/i.test(line);
    const isPin = /^PIN(?:\s|$)/i.test(line);
    if (pending !== null) {
      if (comment !== null || line === "#" || isPkg || isPin) {
        finish();
      } else {
        run.push(line);
        if (/^CE(?:\s|$)/i.test(line)) finish();
        continue;
      }
    }
    if (comment !== null) {
      index = comment[1];
      continue;
    }
    if (isPkg && index !== undefined) {
      const cut = line.indexOf(";;");
      const body = (cut >= 0 ? line.slice(0, cut) : line).replace(/^PKG\s*/i, "");
      const tokens = tokenizeLine(body);
      if (tokens.length < 5 || tokens[0] === "") continue;
      const entry: OdbPackageEntry = { name: tokens[0] };
      const nums = tokens
        .slice(1)
        .map(tokenNumber)
        .filter((n) => !Number.isNaN(n));
      if (nums.length >= 4) {
        const [minX, minY, maxX, maxY] = nums.slice(-4).map((n) => n * factor);
        if (maxX > minX && maxY > minY) entry.bbox = { minX, minY, maxX, maxY };
      }
      pending = { index, entry };
      run = [];
    }
  }
  finish();
  return map;
}

// ---------------------------------------------------------------------------
// Component records

export interface OdbLocation {
  x: number;
  y: number;
  /** Model rotation (the record has no mirror flag). */
  rotation: number;
  side?: BoardSide;
}

function numbersIn(tokens: readonly string[]): number[] {
  const out: number[] = [];
  for (const t of tokens) if (isPlainNumber(t)) out.push(Number(t));
  return out;
}

export function parseLocationLine(line: string, mode: OdbEffectiveRotationMode): OdbLocation | null {
  const tokens = tokenizeLine(line.trim());
  if (tokens.length < 3) return null;
  const sideAt = tokens.findIndex(isSideWord);
  let nums: number[];
  let side: BoardSide | undefined;
  if (sideAt === 0) {
    nums = numbersIn(tokens.slice(1));
    side = sideOfWord(tokens[0]);
    if (nums.length < 2) return null;
  } else if (sideAt > 0) {
    const before = numbersIn(tokens.slice(0, sideAt));
    side = sideOfWord(tokens[sideAt]);
    if (before.length >= 3) nums = before.slice(-3);
    else if (before.length === 2) nums = [before[0], before[1], 0];
    else return null;
  } else {
    nums = numbersIn(tokens);
    if (nums.length < 2) return null;
  }
  return { x: nums[0], y: nums[1], rotation: convertOdbRotation(nums[2] ?? 0, mode, false), ...(side ? { side } : {}) };
}

/** The name made up for a record without one: a and b from x and y, rounded, without sign. */
function madeUpName(prefix: string, x: number, y: number): string {
  const part = (v: number) => String(Math.abs(Math.floor(v * 1000 + 0.5)));
  return `${prefix}_${part(x)}_${part(y)}`;
}

/** The line up to its first ";" outside quotes, and the rest after it. */
function splitAttributes(line: string): [string, string] {
  let quote = "";
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (quote !== "") {
      if (ch === quote) quote = "";
    } else if (ch === '"' || ch === "'") {
      quote = ch;
    } else if (ch === ";") {
      return [line.slice(0, i), line.slice(i + 1)];
    }
  }
  return [line, ""];
}

const HEIGHT_ATTRIBUTES: Readonly<Record<string, number>> = {
  ".comp_height": 0,
  ".comp_height_max": 1,
  ".drc_max_height": 2,
  ".drc_min_height": 3,
};

function attributeHeight(attributes: string, names: ReadonlyMap<string, string>): number | undefined {
  let best: number | undefined;
  let bestPriority = Infinity;
  for (const piece of attributes.split(";")) {
    for (const pair of piece.split(",")) {
      const m = /^\s*(\d+)\s*=\s*(.*?)\s*$/.exec(pair);
      if (m === null) continue;
      const name = names.get(m[1]);
      if (name === undefined) continue;
      const priority = HEIGHT_ATTRIBUTES[name];
      if (priority === undefined) continue;
      const value = Number(m[2]);
      if (!(value > 0) || m[2] === "") continue;
      if (priority < bestPriority) {
        best = value;
        bestPriority = priority;
      }
    }
  }
  return best;
}

/** A height property: a unit word beside the number wins over the file's unit. */
function propertyHeight(value: string, factor: number): number | undefined {
  const m = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)\s*([a-zµμ]*)$/i.exec(value);
  if (m === null) return undefined;
  const n = Number(m[1]);
  if (!(n > 0)) return undefined;
  if (m[2] === "") return n * factor;
  const unit = valueUnitFactor(m[2]);
  return unit === undefined ? undefined : n * unit;
}

function keyValue(line: string, keys: string): string | undefined {
  const m = new RegExp(`(?:^|[^A-Za-z0-9_])(?:${keys})\\s*=\\s*["']?([^"'\\s;]*)`, "i").exec(line);
  return m === null ? undefined : m[1];
}

interface Header {
  refDes: string;
  pkg: string;
}

function headerOf(line: string): Header | null {
  const refKv = keyValue(line, "REFDES") || keyValue(line, "REF") || "";
  const pkgKv = keyValue(line, "PKG|PKG_NAME") || keyValue(line, "PART") || "";
  if (refKv !== "" || pkgKv !== "") return { refDes: refKv, pkg: pkgKv };
  const tokens = tokenizeLine(splitAttributes(line)[0]).slice(1);
  const first = tokens[0] ?? "";
  const last = tokens[tokens.length - 1] ?? "";
  const refDes = first !== "" && !isPlainNumber(first) ? first : "";
  const pkg = last !== "" && !isPlainNumber(last) ? last : "";
  if (refDes === "" && pkg === "") return null;
  return { refDes, pkg };
}

/** Side hint of a placement file: the layer folder's name (layers/<layer>/), nothing for other files. */
export function placementSideHint(path: string): BoardSide | undefined {
  const m = /(?:^|\/)layers\/([^/]+)\/[^/]*$/i.exec(path);
  if (m === null) return undefined;
  const layer = m[1].toLowerCase();
  if (layer.includes("top")) return "TOP";
  if (layer.includes("bot")) return "BOTTOM";
  return undefined;
}

function fileRotation(token: string | undefined): number {
  const n = token === undefined ? NaN : Number(token);
  return Number.isFinite(n) && token !== "" ? n : 0;
}

/** The component records of one placement file, in file order. */
export function parseComponentRecords(
  text: string,
  sideHint: BoardSide | undefined,
  mode: OdbEffectiveRotationMode,
  options: ComponentReadOptions = {},
): OdbComponentRecord[] {
  const factor = lengthFactor(effectiveUnitWord(text, options.jobUnit));
  const lines = splitLines(text);
  const names = new Map<string, string>();
  for (const raw of lines) {
    if (raw.charCodeAt(0) !== 64 /* @ */ && !raw.trimStart().startsWith("@")) continue;
    const m = /^@(\d+)\s+([A-Za-z0-9_.-]+)/.exec(raw.trim());
    if (m !== null) names.set(m[1], m[2].toLowerCase());
  }
  const records: OdbComponentRecord[] = [];
  let current: OdbComponentRecord | null = null;
  let waiting: Header | null = null;
  const defaultSide = (): BoardSide => sideHint ?? "TOP";

  const fromHeader = (header: Header, loc: OdbLocation): OdbComponentRecord => {
    const fallback = `CMP_${records.length + 1}`;
    return {
      refDes: header.refDes || header.pkg || fallback,
      pkg: header.pkg || header.refDes || fallback,
      partNumberHint: header.pkg || header.refDes || fallback,
      x: loc.x * factor,
      y: loc.y * factor,
      rotation: loc.rotation,
      side: loc.side ?? defaultSide(),
    };
  };
  const start = (record: OdbComponentRecord) => {
    records.push(record);
    current = record;
    waiting = null;
  };

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i].trim();
    if (line === "") continue;
    const head = line.slice(0, 4).toUpperCase();

    if (head[0] === "C" && (line.length === 1 || /\s/.test(line[1]))) {
      const record = readCRecord(line, defaultSide(), mode, factor);
      if (record !== null) start(record);
      continue;
    }
    if (head.startsWith("CMP") && (line.length === 3 || /\s/.test(line[3]))) {
      const [main, attributes] = splitAttributes(line);
      // Key-value records may separate their pairs by ";" too, so they see the whole line.
      const record =
        readKeyValueCmp(line, defaultSide(), mode, factor) ?? readPositionalCmp(main, defaultSide(), mode, factor);
      if (record !== null) {
        const height = attributeHeight(attributes, names);
        if (height !== undefined) {
          record.height = height * factor;
          record.heightSource = "attribute";
        }
        start(record);
        continue;
      }
      const header = headerOf(line);
      if (header === null) continue;
      let found: OdbComponentRecord | null = null;
      for (let k = i + 1; k <= i + 4 && k < lines.length; k++) {
        const loc = parseLocationLine(lines[k], mode);
        if (loc !== null) {
          found = fromHeader(header, loc);
          break;
        }
      }
      if (found !== null) start(found);
      else {
        waiting = header;
        current = null;
      }
      continue;
    }
    if (waiting !== null) {
      const loc = parseLocationLine(line, mode);
      // A location line that is a toeprint as well still gives its pin below.
      if (loc !== null) start(fromHeader(waiting, loc));
    }
    const target = current as OdbComponentRecord | null;
    if (target === null) continue;
    if (head === "PRP " || head === "PRP\t") {
      applyProperty(target, line, factor);
      continue;
    }
    if (head.startsWith("TOP")) {
      const m = /^TOP\s+\d+\s+([+-]?\d+(?:\.\d*)?)\s+([+-]?\d+(?:\.\d*)?)(?:\s|$)/i.exec(line);
      if (m !== null) (target.topPins ??= []).push({ x: Number(m[1]) * factor, y: Number(m[2]) * factor });
    }
  }

  const seen = new Set<string>();
  return records.filter((r) => {
    const key = `${r.refDes ?? ""}\0${r.side}\0${r.x.toFixed(6)}\0${r.y.toFixed(6)}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

function readCRecord(
  line: string,
  defaultSide: BoardSide,
  mode: OdbEffectiveRotationMode,
  factor: number,
): OdbComponentRecord | null {
  const tokens = tokenizeLine(line).slice(1);
  const numberAt: number[] = [];
  tokens.forEach((t, k) => {
    if (isPlainNumber(t)) numberAt.push(k);
  });
  if (tokens.length < 2 || numberAt.length < 2) return null;
  const x = Number(tokens[numberAt[0]]);
  const y = Number(tokens[numberAt[1]]);
  const r = numberAt.length > 2 ? Number(tokens[numberAt[2]]) : 0;
  // The numbers that gave the position and angle are not side words, even when they read 0 or 1.
  const used = new Set(numberAt.slice(0, 3));
  const sideToken = tokens.find((t, k) => !used.has(k) && isSideWord(t));
  const nameAt = tokens.map((_t, k) => k).filter((k) => !isPlainNumber(tokens[k]));
  const plainName = (k: number) => !isSideWord(tokens[k]) && !isMirrorWord(tokens[k]);
  let refAt = nameAt.find((k) => /[A-Za-z]/.test(tokens[k]) && /\d/.test(tokens[k]));
  if (refAt === undefined) refAt = nameAt.find(plainName);
  const pkgAt = nameAt.find((k) => k !== refAt && plainName(k));
  const made = madeUpName("C", x, y);
  const refDes = refAt !== undefined ? tokens[refAt] : made;
  const pkg = pkgAt !== undefined ? tokens[pkgAt] : refDes;
  return {
    refDes,
    pkg,
    x: x * factor,
    y: y * factor,
    rotation: convertOdbRotation(r, mode, false),
    side: sideToken !== undefined ? sideOfWord(sideToken) : defaultSide,
  };
}

const KV_X = /(?:^|[^A-Za-z0-9_])x\s*=\s*([0-9.-]+)/i;
const KV_Y = /(?:^|[^A-Za-z0-9_])y\s*=\s*([0-9.-]+)/i;

function readKeyValueCmp(
  line: string,
  defaultSide: BoardSide,
  mode: OdbEffectiveRotationMode,
  factor: number,
): OdbComponentRecord | null {
  const mx = KV_X.exec(line);
  const my = KV_Y.exec(line);
  if (mx === null || my === null) return null;
  const x = Number(mx[1]);
  const y = Number(my[1]);
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
  const rot = /(?:^|[^A-Za-z0-9_])(?:rot|rotation)\s*=\s*([0-9.+-]+)/i.exec(line);
  const sideValue = /(?:^|[^A-Za-z0-9_])side\s*=\s*["']?([^"'\s;]*)/i.exec(line)?.[1] ?? "";
  const refDes = keyValue(line, "REFDES") || keyValue(line, "REF") || "";
  const pkg = keyValue(line, "PKG|PKG_NAME") || keyValue(line, "PART") || "";
  const side = sideValue !== "" ? sideOfValue(sideValue) : defaultSide;
  return {
    refDes: refDes || pkg,
    pkg,
    partNumberHint: pkg || refDes,
    x: x * factor,
    y: y * factor,
    rotation: convertOdbRotation(fileRotation(rot?.[1]), mode, false),
    side,
  };
}

function readPositionalCmp(
  line: string,
  defaultSide: BoardSide,
  mode: OdbEffectiveRotationMode,
  factor: number,
): OdbComponentRecord | null {
  const t = tokenizeLine(line).slice(1); // t[0] is token 1
  if (t.length < 3) return null;
  let index: string | undefined;
  let refDes = "";
  let pkg = "";
  let sideToken: string | undefined;
  if (/^\d+$/.test(t[0])) {
    index = t[0];
    if (t[5] !== undefined && isSideWord(t[5])) {
      sideToken = t[5];
      pkg = t[6] ?? "";
      refDes = t[7] ?? pkg;
    } else {
      refDes = t[5] ?? "";
      pkg = t[6] ?? "";
    }
  } else {
    refDes = t[0];
    sideToken = t[5];
    pkg = t[6] ?? "";
  }
  const x = tokenNumber(t[1] ?? "");
  const y = tokenNumber(t[2] ?? "");
  if (Number.isNaN(x) || Number.isNaN(y)) return null;
  const side = sideToken !== undefined && sideToken !== "" ? sideOfValue(sideToken) : defaultSide;
  const mirroredPackage = side === "BOTTOM" && (t[4] ?? "").toUpperCase() === "M";
  const made = refDes === "" && pkg === "" ? madeUpName("CMP", x, y) : "";
  const record: OdbComponentRecord = {
    refDes: refDes || pkg || made,
    pkg: pkg || refDes || made,
    partNumberHint: pkg || refDes || made,
    x: x * factor,
    y: y * factor,
    rotation: convertOdbRotation(fileRotation(t[3]), mode, mirroredPackage),
    side,
  };
  if (index !== undefined) record.cmpPkgIndex = index;
  if (mirroredPackage) record.mirroredPackage = true;
  return record;
}

function applyProperty(record: OdbComponentRecord, line: string, factor: number): void {
  const m = /^PRP\s+([A-Za-z0-9_]+)(?:\s+(.*))?$/i.exec(line);
  if (m === null) return;
  let value = (m[2] ?? "").trim();
  if (value.length >= 2 && (value[0] === '"' || value[0] === "'") && value[value.length - 1] === value[0]) {
    value = value.slice(1, -1).trim();
  }
  if (value === "") return;
  switch (m[1].toUpperCase()) {
    case "PACKAGE_NAME":
      record.packageNameHint = value;
      record.footprintHint = value;
      break;
    case "CELL_NAME":
      record.cellNameHint = value;
      record.footprintHint ??= value;
      break;
    case "CELL_CLR_TYPE":
      record.cellClrTypeHint = value;
      record.footprintHint ??= value;
      break;
    case "DESCRIPTION":
      record.description = value;
      break;
    case "PART_LABEL":
      record.description ??= value;
      break;
    case "MANUFACTURERPN":
      record.manufacturerPartNumber = value;
      record.partNumberHint = better(record.partNumberHint, value, partNumberScore);
      break;
    case "PART_NO":
    case "PART_NUMBER":
      record.partNo = value;
      record.partNumberHint = better(record.partNumberHint, value, partNumberScore);
      break;
    case "COMP_DEVICE_TYPE":
      record.componentDeviceType = value;
      break;
    case "COMP_HEIGHT":
    case "HEIGHT": {
      if (record.heightSource === "attribute") break;
      const height = propertyHeight(value, factor);
      if (height !== undefined) {
        record.height = height;
        record.heightSource = "property";
      }
      break;
    }
  }
}

/** Mirrors loops in y: points and centres (x, y) → (x, −y), sweeps negated. */
export function mirrorLoopsY(loops: readonly (readonly GeoPoint[])[]): GeoPoint[][] {
  return loops.map((loop) =>
    loop.map((p) => {
      const q: GeoPoint = { ...p, y: -p.y };
      // The two-point circle form keeps its 360: a full circle has no direction to reverse.
      const circleForm = p.arcCenterX === undefined && Math.abs(p.angle ?? 0) >= FULL_CIRCLE_ANGLE;
      if (p.angle !== undefined && p.angle !== 0 && !circleForm) q.angle = -p.angle;
      if (p.arcCenterY !== undefined) q.arcCenterY = -p.arcCenterY;
      return q;
    }),
  );
}

/** Takes package names, outline and size from the step's package map. */
export function attachPackageData(records: readonly OdbComponentRecord[], map: OdbPackageMap | undefined): void {
  if (map === undefined) return;
  const mirroredOutlines = new Map<OdbPackageEntry, GeoPoint[][]>();
  for (const record of records) {
    if (record.cmpPkgIndex === undefined) continue;
    const entry = map.get(record.cmpPkgIndex);
    if (entry === undefined) continue;
    record.packageNameHint = better(record.packageNameHint, entry.name, packageNameScore);
    record.footprintHint = better(record.footprintHint, entry.name, packageNameScore);
    if (entry.geometry !== undefined) {
      // Records of one package share its outline; the model is never changed in place.
      if (!record.mirroredPackage) record.pkgGeometry = entry.geometry;
      else {
        let mirrored = mirroredOutlines.get(entry);
        if (mirrored === undefined) {
          mirrored = mirrorLoopsY(entry.geometry);
          mirroredOutlines.set(entry, mirrored);
        }
        record.pkgGeometry = mirrored;
      }
    }
    if (entry.bbox !== undefined) {
      record.sizeX = Math.max(entry.bbox.maxX - entry.bbox.minX, 0.1);
      record.sizeY = Math.max(entry.bbox.maxY - entry.bbox.minY, 0.1);
      record.shapeHint = "rect";
    }
  }
}

/** Joins one file's records into the table keyed by reference designator. */
export function mergeComponentRecords(
  table: Map<string, OdbComponentRecord>,
  records: readonly OdbComponentRecord[],
): void {
  for (const record of records) {
    const key = record.refDes ?? "";
    const stored = table.get(key);
    if (stored === undefined) {
      table.set(key, record);
      continue;
    }
    stored.packageNameHint = better(stored.packageNameHint, record.packageNameHint, packageNameScore);
    stored.cellNameHint = better(stored.cellNameHint, record.cellNameHint, packageNameScore);
    stored.cellClrTypeHint = better(stored.cellClrTypeHint, record.cellClrTypeHint, packageNameScore);
    stored.footprintHint = better(stored.footprintHint, record.footprintHint, packageNameScore);
    let partNumber = better(stored.partNumberHint, record.partNumberHint, partNumberScore);
    partNumber = better(partNumber, record.manufacturerPartNumber, partNumberScore);
    partNumber = better(partNumber, record.partNo, partNumberScore);
    stored.partNumberHint = partNumber;
    if (stored.height === undefined && record.height !== undefined) {
      stored.height = record.height;
      stored.heightSource = record.heightSource;
    }
    if (stored.topPins === undefined && record.topPins !== undefined) stored.topPins = record.topPins;
    if (stored.pkgGeometry === undefined && record.pkgGeometry !== undefined) stored.pkgGeometry = record.pkgGeometry;
    const storedSized = (stored.sizeX ?? 0) > 0 && (stored.sizeY ?? 0) > 0;
    if (!storedSized && record.sizeX !== undefined && record.sizeY !== undefined) {
      stored.sizeX = record.sizeX;
      stored.sizeY = record.sizeY;
      stored.shapeHint = record.shapeHint ?? stored.shapeHint;
    }
  }
}

function rectangle(w: number, h: number): GeoPoint[] {
  return [
    { x: -w / 2, y: -h / 2, id: 1 },
    { x: w / 2, y: -h / 2, id: 2 },
    { x: w / 2, y: h / 2, id: 3 },
    { x: -w / 2, y: h / 2, id: 4 },
  ];
}

/** A box around the toeprint pins, in part coordinates (the pins turned back through the placement). */
function pinBox(record: OdbComponentRecord): GeoPoint[] | null {
  const pins = record.topPins;
  if (pins === undefined || pins.length < 2) return null;
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  for (const pin of pins) {
    const p = unplacePoint(record, pin.x, pin.y);
    minX = Math.min(minX, p.x);
    maxX = Math.max(maxX, p.x);
    minY = Math.min(minY, p.y);
    maxY = Math.max(maxY, p.y);
  }
  const w = Math.max(maxX - minX, 0.2);
  const h = Math.max(maxY - minY, 0.2);
  const margin = Math.max(Math.min(0.2 * Math.max(w, h), 1.5), 0.1);
  return rectangle(w + 2 * margin, h + 2 * margin);
}

function firstText(...values: (string | undefined)[]): string {
  for (const v of values) if (v !== undefined && v !== "") return v;
  return "";
}

export function buildPreviewComponents(records: Iterable<OdbComponentRecord>): OdbPreviewComponent[] {
  const out: OdbPreviewComponent[] = [];
  for (const record of records) {
    let size: FootprintSize | null = null;
    if ((record.sizeX ?? 0) > 0 && (record.sizeY ?? 0) > 0) {
      size = { sizeX: record.sizeX!, sizeY: record.sizeY!, shapeHint: record.shapeHint ?? "rect" };
    } else {
      size = estimateFootprintSize(record.footprintHint);
    }
    let geometry: GeoPoint[][] | null = null;
    if (record.pkgGeometry !== undefined) geometry = record.pkgGeometry;
    else if (size !== null) geometry = [rectangle(size.sizeX, size.sizeY)];
    else {
      const box = pinBox(record);
      if (box !== null) geometry = [box];
    }
    const component: OdbPreviewComponent = {
      packageType: firstText(
        record.packageNameHint,
        record.cellNameHint,
        record.cellClrTypeHint,
        record.footprintHint,
        record.pkg,
        record.refDes,
      ),
      partNumber: firstText(
        record.partNumberHint,
        record.manufacturerPartNumber,
        record.partNo,
        record.componentDeviceType,
        record.pkg,
        record.refDes,
      ),
      refDes: record.refDes ?? "",
      x: record.x,
      y: record.y,
      rotation: record.rotation,
      side: record.side,
      ...(record.height !== undefined ? { height: record.height } : {}),
      footprint: record.footprintHint ?? null,
      ...(record.description !== undefined ? { description: record.description } : {}),
      geometry,
      ...(size !== null ? { sizeX: size.sizeX, sizeY: size.sizeY, shapeHint: size.shapeHint } : {}),
      active: true,
      visible: true,
    };
    out.push(component);
  }
  return out;
}
