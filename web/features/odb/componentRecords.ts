// The record forms of an ODB++ placement file (C records, key=value and
// positional CMP lines, location lines), their properties, heights and
// toeprint pins, and the joining of several files' records by reference designator.

import type { BoardSide } from "../board/model";
import { findWhiteSpace, isWhiteSpace, skipWhiteSpace, trimmedEnd } from "@/frame/whiteSpace";
import { LineCursor, tokenizeLine } from "./archive";
import { decimalIn, plainNumberEnd, skipDigits } from "./plainDecimal";
import type { ComponentReadOptions, OdbComponentRecord } from "./componentTypes";
import { tokenNumber } from "./contours";
import type { OdbEffectiveRotationMode } from "./domain/diagnostics";
import { better, packageNameScore, partNumberScore } from "./nameScores";
import { convertOdbRotation } from "./rotation";
import { effectiveUnitWord, lengthFactor, valueUnitFactor } from "./units";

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

/**
 * A record with every field there from the start, unset ones undefined: the
 * fields later lines add then find their place, and every record has one shape.
 */
function newRecord(
  refDes: string,
  pkg: string,
  partNumberHint: string | undefined,
  x: number,
  y: number,
  rotation: number,
  side: BoardSide,
): OdbComponentRecord {
  return {
    refDes,
    pkg,
    partNumberHint,
    cmpPkgIndex: undefined,
    x,
    y,
    rotation,
    side,
    mirroredPackage: undefined,
    height: undefined,
    heightSource: undefined,
    packageNameHint: undefined,
    cellNameHint: undefined,
    cellClrTypeHint: undefined,
    footprintHint: undefined,
    description: undefined,
    manufacturerPartNumber: undefined,
    partNo: undefined,
    componentDeviceType: undefined,
    topPinXY: undefined,
    pkgGeometry: undefined,
    sizeX: undefined,
    sizeY: undefined,
    shapeHint: undefined,
  };
}

/** The name made up for a record without one: a and b from x and y, rounded, without sign. */
function madeUpName(prefix: string, x: number, y: number): string {
  const part = (v: number) => String(Math.abs(Math.floor(v * 1000 + 0.5)));
  return `${prefix}_${part(x)}_${part(y)}`;
}

/** The line up to its first ";" outside quotes, and the rest after it. */
function splitAttributes(line: string): [string, string] {
  const cut = attributesCut(line);
  return cut < 0 ? [line, ""] : [line.slice(0, cut), line.slice(cut + 1)];
}

/** Whether line[start, end) holds a quote character. */
function hasQuote(line: string, start: number, end: number): boolean {
  for (let i = start; i < end; i++) {
    const c = line.charCodeAt(i);
    if (c === 34 /* " */ || c === 39 /* ' */) return true;
  }
  return false;
}

/** Index of the first ";" outside quotes, or -1. */
function attributesCut(line: string): number {
  let quote = 0;
  for (let i = 0; i < line.length; i++) {
    const c = line.charCodeAt(i);
    if (quote !== 0) {
      if (c === quote) quote = 0;
    } else if (c === 34 /* " */ || c === 39 /* ' */) {
      quote = c;
    } else if (c === 59 /* ; */) {
      return i;
    }
  }
  return -1;
}

const HEIGHT_ATTRIBUTES: Readonly<Record<string, number>> = {
  ".comp_height": 0,
  ".comp_height_max": 1,
  ".drc_max_height": 2,
  ".drc_min_height": 3,
};

/**
 * The height among the record's attributes line[from, end): pairs "<n>=<value>"
 * separated by ";" or ",", as /^\s*(\d+)\s*=\s*(.*?)\s*$/ reads each,
 * the highest priority height name winning. Read in place: every record has them.
 */
function attributeHeight(line: string, from: number, names: ReadonlyMap<string, string>): number | undefined {
  let best: number | undefined;
  let bestPriority = Infinity;
  for (let start = from; start <= line.length;) {
    let end = start;
    while (end < line.length && line.charCodeAt(end) !== 59 /* ; */ && line.charCodeAt(end) !== 44 /* , */) end++;
    const priority = heightPairPriority(line, start, end, names);
    if (priority >= 0 && priority < bestPriority) {
      const value = pairValue;
      if (value > 0) {
        best = value;
        bestPriority = priority;
      }
    }
    start = end + 1;
  }
  return best;
}

/**
 * The priority of the height pair line[start, end), its number left in
 * pairValue; -1 for a pair of no height attribute, an empty value or none.
 */
let pairValue = 0;
function heightPairPriority(line: string, start: number, end: number, names: ReadonlyMap<string, string>): number {
  let i = skipWhiteSpace(line, start, end);
  const digits = i;
  i = skipDigits(line, i, end);
  if (i === digits) return -1;
  const digitsEnd = i;
  i = skipWhiteSpace(line, i, end);
  if (i === end || line.charCodeAt(i) !== 61 /* = */) return -1;
  i = skipWhiteSpace(line, i + 1, end);
  let valueEnd = end;
  while (valueEnd > i && isWhiteSpace(line.charCodeAt(valueEnd - 1))) valueEnd--;
  // "." of the pattern stops at a line break: one inside the value fails the pair.
  for (let k = i; k < valueEnd; k++) if (isLineBreakCode(line.charCodeAt(k))) return -1;
  const name = names.get(line.slice(digits, digitsEnd));
  if (name === undefined) return -1;
  const priority = HEIGHT_ATTRIBUTES[name];
  if (priority === undefined || valueEnd === i) return -1;
  pairValue = plainNumberEnd(line, i) === valueEnd ? decimalIn(line, i, valueEnd) : Number(line.slice(i, valueEnd));
  return priority;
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

/** The code of text[i] upper-cased (ASCII letters only: no other character upper-cases to one), -1 from `end` on. */
function upperCode(text: string, i: number, end: number): number {
  if (i >= end) return -1;
  const c = text.charCodeAt(i);
  return c >= 97 && c <= 122 ? c - 32 : c;
}

/**
 * Whether the trimmed line text[start, end) that begins with "TOP" is a
 * toeprint line "TOP <pin> <x> <y> ..." (x and y plain decimal numbers, each
 * field followed by white space or the end); its x and y are left in toeX
 * and toeY. Read in place, without a regular expression, a text or an object
 * per line: a board has several per component. (A number cannot run past
 * `end`: what follows a trimmed line is white space or nothing.)
 */
let toeX = 0;
let toeY = 0;
function readToeprint(text: string, start: number, end: number): boolean {
  let i = skipWhiteSpace(text, start + 3, end);
  if (i === start + 3) return false;
  const pin = i;
  i = skipDigits(text, i, end);
  if (i === pin) return false;
  const xStart = skipWhiteSpace(text, i, end);
  if (xStart === i) return false;
  const xEnd = plainNumberEnd(text, xStart);
  if (xEnd < 0) return false;
  const yStart = skipWhiteSpace(text, xEnd, end);
  if (yStart === xEnd) return false;
  const yEnd = plainNumberEnd(text, yStart);
  if (yEnd < 0 || (yEnd < end && !isWhiteSpace(text.charCodeAt(yEnd)))) return false;
  toeX = decimalIn(text, xStart, xEnd);
  toeY = decimalIn(text, yStart, yEnd);
  return true;
}

/**
 * The attribute names ("@<n> <name>") of a placement file, from the lines whose
 * first character that is not white space is "@". Found by searching for "@",
 * not by reading every line: a large file has a few such lines and many others.
 */
function attributeNames(text: string): Map<string, string> {
  const names = new Map<string, string>();
  for (let at = text.indexOf("@"); at >= 0; at = text.indexOf("@", at + 1)) {
    let start = at;
    while (start > 0 && !endsLine(text.charCodeAt(start - 1)) && isWhiteSpace(text.charCodeAt(start - 1))) start--;
    if (start > 0 && !endsLine(text.charCodeAt(start - 1))) continue;
    let end = at;
    while (end < text.length && !endsLine(text.charCodeAt(end))) end++;
    const m = /^@(\d+)\s+([A-Za-z0-9_.-]+)/.exec(text.slice(start, end).trim());
    if (m !== null) names.set(m[1], m[2].toLowerCase());
  }
  return names;
}

/** Whether c ends a line as LineCursor splits them (LF or CR). */
function endsLine(c: number): boolean {
  return c === 10 || c === 13;
}

/**
 * The toeprint pins of the record being read, gathered in one array and
 * copied into one of their own size when the next record begins: an array
 * grown pin by pin holds about twice the room it needs, for every record.
 */
class PinRun {
  private owner: OdbComponentRecord | null = null;
  private readonly xy: number[] = [];
  private count = 0;

  add(record: OdbComponentRecord, x: number, y: number): void {
    if (record !== this.owner) {
      this.finish();
      this.owner = record;
    }
    this.xy[this.count++] = x;
    this.xy[this.count++] = y;
  }

  /** Hands the pins gathered to their record. */
  finish(): void {
    if (this.owner !== null && this.count > 0) this.owner.topPinXY = this.xy.slice(0, this.count);
    this.owner = null;
    this.count = 0;
  }
}

/** The component records of one placement file, in file order. */
export function parseComponentRecords(
  text: string,
  sideHint: BoardSide | undefined,
  mode: OdbEffectiveRotationMode,
  options: ComponentReadOptions = {},
): OdbComponentRecord[] {
  return withoutRepeats(readComponentRecords(text, sideHint, mode, options));
}

/**
 * The records of one placement file, in file order, with the repeats that
 * parseComponentRecords leaves out: mergeFileRecords leaves them out as it
 * joins them, with the one designator lookup per record that it needs anyway.
 */
export function readComponentRecords(
  text: string,
  sideHint: BoardSide | undefined,
  mode: OdbEffectiveRotationMode,
  options: ComponentReadOptions = {},
): OdbComponentRecord[] {
  const factor = lengthFactor(effectiveUnitWord(text, options.jobUnit));
  const names = attributeNames(text);
  const pins = new PinRun();
  const records: OdbComponentRecord[] = [];
  let current: OdbComponentRecord | null = null;
  let waiting: Header | null = null;
  const defaultSide = (): BoardSide => sideHint ?? "TOP";

  const fromHeader = (header: Header, loc: OdbLocation): OdbComponentRecord => {
    const fallback = `CMP_${records.length + 1}`;
    return newRecord(
      header.refDes || header.pkg || fallback,
      header.pkg || header.refDes || fallback,
      header.pkg || header.refDes || fallback,
      loc.x * factor,
      loc.y * factor,
      loc.rotation,
      loc.side ?? defaultSide(),
    );
  };
  const start = (record: OdbComponentRecord) => {
    records.push(record);
    current = record;
    waiting = null;
  };

  for (const cursor = new LineCursor(text); cursor.advance();) {
    // The line trimmed, as bounds, and its first four characters upper-cased,
    // as codes: most lines are read without a text made for them.
    const s = skipWhiteSpace(text, cursor.start, cursor.end);
    const e = trimmedEnd(text, s, cursor.end);
    if (s === e) continue;
    const c0 = upperCode(text, s, e);
    const c1 = upperCode(text, s + 1, e);
    const c2 = upperCode(text, s + 2, e);
    const c3 = upperCode(text, s + 3, e);
    const isToeprint = c0 === 84 && c1 === 79 && c2 === 80; /* TOP */
    if (waiting === null) {
      // With no header waiting for its location line, only C, CMP, PRP and
      // toeprint lines say anything; toeprints, most of a file, are read in place.
      if (isToeprint) {
        const target = current as OdbComponentRecord | null;
        if (target !== null && readToeprint(text, s, e)) pins.add(target, toeX * factor, toeY * factor);
        continue;
      }
      if (c0 !== 67 /* C */ && c0 !== 80 /* P */) continue;
      // Properties, several per component, are read in place too.
      if (c0 === 80 && c1 === 82 && c2 === 80 && (c3 === 32 || c3 === 9) /* PRP and a blank or tab */) {
        const target = current as OdbComponentRecord | null;
        if (target !== null) applyProperty(target, text, s, e, factor);
        continue;
      }
    }
    const line = text.slice(s, e);

    if (c0 === 67 /* C */ && (c1 === -1 || isWhiteSpace(c1))) {
      const record = readCRecord(line, defaultSide(), mode, factor);
      if (record !== null) start(record);
      continue;
    }
    if (c0 === 67 && c1 === 77 && c2 === 80 /* CMP */ && (c3 === -1 || isWhiteSpace(c3))) {
      const cut = attributesCut(line);
      const mainEnd = cut < 0 ? line.length : cut;
      // Key-value records may separate their pairs by ";" too, so they see the whole line.
      const record =
        readKeyValueCmp(line, defaultSide(), mode, factor) ??
        readPositionalCmp(line, mainEnd, defaultSide(), mode, factor);
      if (record !== null) {
        const height = cut < 0 ? undefined : attributeHeight(line, cut + 1, names);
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
      const ahead = cursor.copy();
      for (let k = 1; k <= 4 && ahead.advance(); k++) {
        const loc = parseLocationLine(ahead.line(), mode);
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
    if (c0 === 80 && c1 === 82 && c2 === 80 && (c3 === 32 || c3 === 9) /* PRP and a blank or tab */) {
      applyProperty(target, line, 0, line.length, factor);
      continue;
    }
    if (isToeprint && readToeprint(line, 0, line.length)) pins.add(target, toeX * factor, toeY * factor);
  }
  pins.finish();
  return records;
}

const samePlace = (a: OdbComponentRecord, b: OdbComponentRecord) =>
  a.side === b.side && a.x.toFixed(6) === b.x.toFixed(6) && a.y.toFixed(6) === b.y.toFixed(6);

/**
 * The records but those repeating an earlier one's designator, side and place
 * (to the micrometre): positions are only compared within a designator, and
 * most designators come once.
 */
function withoutRepeats(records: OdbComponentRecord[]): OdbComponentRecord[] {
  const kept: OdbComponentRecord[] = [];
  const byRef = new Map<string, OdbComponentRecord | OdbComponentRecord[]>();
  for (const r of records) {
    const ref = r.refDes ?? "";
    const earlier = byRef.get(ref);
    if (earlier === undefined) byRef.set(ref, r);
    else if (Array.isArray(earlier)) {
      if (earlier.some((e) => samePlace(e, r))) continue;
      earlier.push(r);
    } else {
      if (samePlace(earlier, r)) continue;
      byRef.set(ref, [earlier, r]);
    }
    kept.push(r);
  }
  return kept;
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
  return newRecord(
    refDes,
    pkg,
    undefined,
    x * factor,
    y * factor,
    convertOdbRotation(r, mode, false),
    sideToken !== undefined ? sideOfWord(sideToken) : defaultSide,
  );
}

const KV_X = /(?:^|[^A-Za-z0-9_])x\s*=\s*([0-9.-]+)/i;
const KV_Y = /(?:^|[^A-Za-z0-9_])y\s*=\s*([0-9.-]+)/i;

/** Whether some "=" follows an "x" (any case) with only white space between: KV_X cannot match otherwise. */
function mayHoldX(line: string): boolean {
  for (let eq = line.indexOf("="); eq >= 0; eq = line.indexOf("=", eq + 1)) {
    let i = eq - 1;
    while (i >= 0 && isWhiteSpace(line.charCodeAt(i))) i--;
    if (i >= 0 && (line.charCodeAt(i) | 0x20) === 0x78 /* x */) return true;
  }
  return false;
}

function readKeyValueCmp(
  line: string,
  defaultSide: BoardSide,
  mode: OdbEffectiveRotationMode,
  factor: number,
): OdbComponentRecord | null {
  if (!mayHoldX(line)) return null;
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
  return newRecord(
    refDes || pkg,
    pkg,
    pkg || refDes,
    x * factor,
    y * factor,
    convertOdbRotation(fileRotation(rot?.[1]), mode, false),
    side,
  );
}

/**
 * The tokens of a positional CMP line's main part, by index (0 is "CMP"): by
 * their bounds on an unquoted line, so that only the tokens kept become texts,
 * else as tokenizeLine gives them. One reader serves every line.
 */
class CmpTokens {
  count = 0;
  private line = "";
  private tokens: string[] | null = null;
  private readonly starts = new Int32Array(9);
  private readonly ends = new Int32Array(9);

  read(line: string, end: number): void {
    this.line = line;
    if (hasQuote(line, 0, end)) {
      this.tokens = tokenizeLine(line.slice(0, end));
      this.count = this.tokens.length;
      return;
    }
    this.tokens = null;
    let count = 0;
    let i = 0;
    while (i < end) {
      i = skipWhiteSpace(line, i, end);
      if (i === end) break;
      const start = i;
      i = findWhiteSpace(line, i, end);
      // Tokens past the ninth are never read, only counted.
      if (count < this.starts.length) {
        this.starts[count] = start;
        this.ends[count] = i;
      }
      count++;
    }
    this.count = count;
  }

  /** Token k, or undefined past the last. */
  text(k: number): string | undefined {
    if (k >= this.count) return undefined;
    if (this.tokens !== null) return this.tokens[k];
    return this.line.slice(this.starts[k], this.ends[k]);
  }

  /** Token k as tokenNumber reads it (NaN past the last). */
  number(k: number): number {
    if (k >= this.count) return NaN;
    if (this.tokens !== null) return tokenNumber(this.tokens[k]);
    const start = this.starts[k];
    const end = this.ends[k];
    if (plainNumberEnd(this.line, start) === end) return decimalIn(this.line, start, end);
    return tokenNumber(this.line.slice(start, end));
  }

  /** Whether token k is all ASCII digits, as /^\d+$/ tests it. */
  isDigits(k: number): boolean {
    if (k >= this.count) return false;
    if (this.tokens !== null) return /^\d+$/.test(this.tokens[k]);
    return skipDigits(this.line, this.starts[k], this.ends[k]) === this.ends[k];
  }
}

const cmpTokens = new CmpTokens();

function readPositionalCmp(
  line: string,
  mainEnd: number,
  defaultSide: BoardSide,
  mode: OdbEffectiveRotationMode,
  factor: number,
): OdbComponentRecord | null {
  const t = cmpTokens;
  t.read(line, mainEnd);
  if (t.count < 4) return null;
  let index: string | undefined;
  let refDes = "";
  let pkg = "";
  let sideToken: string | undefined;
  if (t.isDigits(1)) {
    index = t.text(1);
    const sixth = t.text(6);
    if (sixth !== undefined && isSideWord(sixth)) {
      sideToken = sixth;
      pkg = t.text(7) ?? "";
      refDes = t.text(8) ?? pkg;
    } else {
      refDes = sixth ?? "";
      pkg = t.text(7) ?? "";
    }
  } else {
    refDes = t.text(1)!;
    sideToken = t.text(6);
    pkg = t.text(7) ?? "";
  }
  const x = t.number(2);
  const y = t.number(3);
  if (Number.isNaN(x) || Number.isNaN(y)) return null;
  const side = sideToken !== undefined && sideToken !== "" ? sideOfValue(sideToken) : defaultSide;
  const mirroredPackage = side === "BOTTOM" && (t.text(5) ?? "").toUpperCase() === "M";
  const made = refDes === "" && pkg === "" ? madeUpName("CMP", x, y) : "";
  const angle = t.number(4);
  const record = newRecord(
    refDes || pkg || made,
    pkg || refDes || made,
    pkg || refDes || made,
    x * factor,
    y * factor,
    convertOdbRotation(Number.isNaN(angle) ? 0 : angle, mode, mirroredPackage),
    side,
  );
  if (index !== undefined) record.cmpPkgIndex = index;
  if (mirroredPackage) record.mirroredPackage = true;
  return record;
}

function isWordCode(c: number): boolean {
  return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
}

function isLineBreakCode(c: number): boolean {
  return c === 10 || c === 13 || c === 0x2028 || c === 0x2029;
}

/**
 * Whether text[start, end) is "PRP <name> <value>" (name of ASCII letters, digits and
 * "_", value to the end without a line break in it), as the pattern
 * /^PRP\s+(\w+)(?:\s+(.*))?$/i reads it; the name's bounds are left in
 * propertyNameStart and propertyNameEnd, the value's start in
 * propertyValueStart. By hand, with no text made: a board has several
 * properties per component.
 */
let propertyNameStart = 0;
let propertyNameEnd = 0;
let propertyValueStart = 0;
function readProperty(text: string, start: number, end: number): boolean {
  if (
    end - start < 3 ||
    (text.charCodeAt(start) | 0x20) !== 0x70 ||
    (text.charCodeAt(start + 1) | 0x20) !== 0x72 ||
    (text.charCodeAt(start + 2) | 0x20) !== 0x70
  )
    return false;
  let i = skipWhiteSpace(text, start + 3, end);
  if (i === start + 3) return false;
  const nameStart = i;
  while (i < end && isWordCode(text.charCodeAt(i))) i++;
  if (i === nameStart) return false;
  propertyNameStart = nameStart;
  propertyNameEnd = i;
  if (i === end) {
    propertyValueStart = i;
    return true;
  }
  if (!isWhiteSpace(text.charCodeAt(i))) return false;
  i = skipWhiteSpace(text, i, end);
  for (let k = i; k < end; k++) if (isLineBreakCode(text.charCodeAt(k))) return false;
  propertyValueStart = i;
  return true;
}

/** The properties a record takes, by their upper-case names. */
const PROPERTY_NAMES = [
  "PACKAGE_NAME",
  "CELL_NAME",
  "CELL_CLR_TYPE",
  "DESCRIPTION",
  "PART_LABEL",
  "MANUFACTURERPN",
  "PART_NO",
  "PART_NUMBER",
  "COMP_DEVICE_TYPE",
  "COMP_HEIGHT",
  "HEIGHT",
] as const;
type PropertyName = (typeof PROPERTY_NAMES)[number];

/**
 * The name line[start, end) upper-cased, when it is one a record takes. A
 * name is of ASCII word characters, which upper-case alone, so it is compared
 * in place instead of upper-cased into a new text.
 */
function propertyNameIn(line: string, start: number, end: number): PropertyName | undefined {
  for (const name of PROPERTY_NAMES) {
    if (name.length !== end - start) continue;
    let k = 0;
    while (k < name.length && upperCode(line, start + k, end) === name.charCodeAt(k)) k++;
    if (k === name.length) return name;
  }
  return undefined;
}

/** Applies the property line text[start, end) (trimmed) to the record. */
function applyProperty(record: OdbComponentRecord, text: string, start: number, end: number, factor: number): void {
  if (!readProperty(text, start, end)) return;
  const name = propertyNameIn(text, propertyNameStart, propertyNameEnd);
  if (name === undefined) return;
  let value = text.slice(propertyValueStart, end).trim();
  if (value.length >= 2 && (value[0] === '"' || value[0] === "'") && value[value.length - 1] === value[0]) {
    value = value.slice(1, -1).trim();
  }
  if (value === "") return;
  switch (name) {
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

/** Joins one file's records into the table keyed by reference designator. */
export function mergeComponentRecords(
  table: Map<string, OdbComponentRecord>,
  records: readonly OdbComponentRecord[],
): void {
  for (const record of records) {
    const key = record.refDes ?? "";
    const stored = table.get(key);
    if (stored === undefined) table.set(key, record);
    else joinRecord(stored, record);
  }
}

/**
 * Joins the records readComponentRecords gave for one file into the table as
 * mergeComponentRecords joins those of parseComponentRecords: repeats of a
 * record of the same file are left out. The table's lookup finds a designator
 * that comes again; only then are the file's own records under it tracked,
 * since most designators come once.
 */
export function mergeFileRecords(table: Map<string, OdbComponentRecord>, records: readonly OdbComponentRecord[]): void {
  let ownRecords: Set<OdbComponentRecord> | null = null;
  // The file's records kept so far under each designator that came again.
  let kept: Map<string, OdbComponentRecord[]> | null = null;
  for (const record of records) {
    const key = record.refDes ?? "";
    const stored = table.get(key);
    if (stored === undefined) {
      table.set(key, record);
      continue;
    }
    kept ??= new Map();
    let earlier = kept.get(key);
    if (earlier === undefined) {
      // The stored record is this file's own when an earlier file gave none under this designator.
      ownRecords ??= new Set(records);
      earlier = ownRecords.has(stored) ? [stored] : [];
      kept.set(key, earlier);
    }
    if (earlier.some((e) => samePlace(e, record))) continue;
    earlier.push(record);
    joinRecord(stored, record);
  }
}

function joinRecord(stored: OdbComponentRecord, record: OdbComponentRecord): void {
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
  if (stored.topPinXY === undefined && record.topPinXY !== undefined) stored.topPinXY = record.topPinXY;
  if (stored.pkgGeometry === undefined && record.pkgGeometry !== undefined) stored.pkgGeometry = record.pkgGeometry;
  const storedSized = (stored.sizeX ?? 0) > 0 && (stored.sizeY ?? 0) > 0;
  if (!storedSized && record.sizeX !== undefined && record.sizeY !== undefined) {
    stored.sizeX = record.sizeX;
    stored.sizeY = record.sizeY;
    stored.shapeHint = record.shapeHint ?? stored.shapeHint;
  }
}
