// The slimmed ODB++ archive for the thermal simulation: only the job's
// matrix, misc and steps entries, with each component record followed by the
// junction-to-board and junction-to-case resistances of its library part.

import type { PartRecord } from "@/frame/records";
import { matchKey } from "@/features/board/matching";
import { readArchive, tokenizeLine, writeArchive, type ArchiveEntry, type ArchiveFile } from "./archive";

export interface CmpLine {
  refDes: string;
  /** The package or part name the record writes (ODB++ order: its part name). */
  pkg?: string;
  /** ODB++ order: the index of the record's package in its step's package list. */
  pkgIndex?: number;
}

/** The thermal resistances the board model gives a component, by reference designator. */
export type BoardResistances = (refDes: string) => { rjb?: number; rjc?: number } | undefined;

export interface OdbThermalExportResult {
  blob: Blob;
  filename: string;
  injectedCount: number;
  cmpCount: number;
  keptCmpCount: number;
  /** Entries left out because their names leave the job, as the archive names them. */
  droppedPaths: string[];
}

export type BatchGetParts = (partNumbers: string[]) => Promise<PartRecord[]>;

const CMP_WORD = /^\s*cmp(?=\s|$)/i;
const SIDE_WORDS = new Set(["TOP", "BOTTOM", "T", "B", "0", "1"]);

function keyValue(line: string, pattern: RegExp): string | undefined {
  const m = pattern.exec(line);
  return m === null ? undefined : m[1];
}

const VALUE = `["']?([^"'\\s]*)`;
const REFDES_KEYS = [new RegExp(`\\bREFDES=${VALUE}`, "i"), new RegExp(`\\bREF=${VALUE}`, "i")];
const PKG_KEYS = [
  new RegExp(`\\bPKG=${VALUE}`, "i"),
  new RegExp(`\\bPKG\\s+${VALUE}`, "i"),
  new RegExp(`\\bPART=${VALUE}`, "i"),
  new RegExp(`\\bPN=${VALUE}`, "i"),
];

function firstValue(line: string, patterns: readonly RegExp[]): string | undefined {
  for (const pattern of patterns) {
    const value = keyValue(line, pattern);
    if (value !== undefined && value !== "") return value;
  }
  return undefined;
}

/** A component record line's refdes and package name, or undefined when it is not one. */
export function parseCmpLine(line: string): CmpLine | undefined {
  if (!CMP_WORD.test(line)) return undefined;
  let refDes = firstValue(line, REFDES_KEYS);
  let pkg = firstValue(line, PKG_KEYS);
  let pkgIndex: number | undefined;
  const tokens = tokenizeLine(line).slice(1);
  if (tokens.length >= 7 && /^\d+$/.test(tokens[0])) pkgIndex = Number(tokens[0]);
  if (refDes === undefined || pkg === undefined) {
    if (tokens.length >= 7) {
      // 1-based positions: package index, x, y, rotation, mirror, name, part.
      const at = (n: number): string | undefined => tokens[n - 1];
      let tokenRef: string | undefined;
      let tokenPkg: string | undefined;
      if (/^\d+$/.test(tokens[0])) {
        if (SIDE_WORDS.has((at(6) ?? "").toUpperCase())) {
          tokenPkg = at(7);
          tokenRef = at(8) ?? at(7);
        } else {
          tokenRef = at(6);
          tokenPkg = at(7);
        }
      } else {
        tokenRef = at(1);
        tokenPkg = at(7);
      }
      refDes ??= tokenRef;
      pkg ??= tokenPkg;
    }
  }
  if (refDes === undefined || refDes === "") return undefined;
  const out: CmpLine = pkg === undefined || pkg === "" ? { refDes } : { refDes, pkg };
  if (pkgIndex !== undefined) out.pkgIndex = pkgIndex;
  return out;
}

const PKG_WORD = /^\s*pkg(?=\s|$)/i;

/** The package names of a step's EDA data, in the order the records' indexes count them. */
export function packageList(bytes: Uint8Array): string[] {
  const names: string[] = [];
  for (const { line } of splitKeepingBreaks(decode(bytes).text)) {
    if (PKG_WORD.test(line)) names.push(tokenizeLine(line)[1] ?? "");
  }
  return names;
}

const STEP_FOLDER = /^(.*?(?:^|\/)steps\/[^/]+\/)/i;
const EDA_DATA = /(?:^|\/)steps\/[^/]+\/eda\/data$/i;

/** Each step folder's package list ("job/steps/pcb/", lower-cased). */
function stepPackageLists(entries: readonly ArchiveEntry[]): Map<string, string[]> {
  const lists = new Map<string, string[]>();
  for (const entry of entries) {
    if (!EDA_DATA.test(entry.path)) continue;
    const folder = STEP_FOLDER.exec(entry.path)?.[1].toLowerCase();
    if (folder !== undefined) lists.set(folder, packageList(entry.data));
  }
  return lists;
}

// ---------------------------------------------------------------------------
// Names and entries

const ARCHIVE_SUFFIX = /\.(?:zip|tgz|tar\.gz)$/i;

/** "<name without .zip/.tgz/.tar.gz>_floefd_odbpp" with the input's kind of suffix. */
export function thermalArchiveName(inputName: string): string {
  const lower = inputName.toLowerCase();
  const ext = lower.endsWith(".zip") ? ".zip" : lower.endsWith(".tar.gz") ? ".tar.gz" : ".tgz";
  return inputName.replace(ARCHIVE_SUFFIX, "") + "_floefd_odbpp" + ext;
}

const KEPT = new Set(["matrix", "misc", "steps"]);
const DROPPED = new Set(["symbols", "fonts"]);

/**
 * True when an extractor would write the entry outside the folder it
 * extracts into: an absolute path (a leading slash or a drive letter), or a
 * ".." segment (backslashes already read as slashes).
 */
export function entryLeavesJob(path: string): boolean {
  if (path.startsWith("/") || /^[A-Za-z]:/.test(path)) return true;
  return path.split("/").some((s) => s === "..");
}

/** The entry's path without empty or "." segments when it belongs to the slimmed job, else undefined. */
export function keptEntryPath(path: string): string | undefined {
  if (entryLeavesJob(path)) return undefined;
  const segments = path.split("/").filter((s) => s !== "" && s !== ".");
  const lower = segments.map((s) => s.toLowerCase());
  if (!lower.some((s) => KEPT.has(s)) || lower.some((s) => DROPPED.has(s))) return undefined;
  return segments.join("/");
}

// Every file that holds component records: the step's EDA data, its
// component layers and its own components file.
const COMPONENT_FILE = /(?:^|\/)steps\/[^/]+\/(?:eda\/data|components|layers\/[^/]*comp[^/]*\/components)$/i;

export function isComponentFile(path: string): boolean {
  return COMPONENT_FILE.test(path);
}

// ---------------------------------------------------------------------------
// Text that goes back byte for byte

interface DecodedText {
  text: string;
  latin1: boolean;
}

const strictUtf8 = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
const utf8Encoder = new TextEncoder();

function decode(bytes: Uint8Array): DecodedText {
  try {
    return { text: strictUtf8.decode(bytes), latin1: false };
  } catch {
    // Not UTF-8: every byte is one Latin-1 character, so it writes back unchanged.
    let text = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return { text, latin1: true };
  }
}

function encode(decoded: DecodedText): Uint8Array {
  if (!decoded.latin1) return utf8Encoder.encode(decoded.text);
  const out = new Uint8Array(decoded.text.length);
  for (let i = 0; i < decoded.text.length; i++) out[i] = decoded.text.charCodeAt(i);
  return out;
}

/** Lines with the break that ended each one ("" for the last). */
function splitKeepingBreaks(text: string): { line: string; eol: string }[] {
  const out: { line: string; eol: string }[] = [];
  const re = /\r\n|\r|\n/g;
  let start = 0;
  for (let m = re.exec(text); m !== null; m = re.exec(text)) {
    out.push({ line: text.slice(start, m.index), eol: m[0] });
    start = m.index + m[0].length;
  }
  out.push({ line: text.slice(start), eol: "" });
  return out;
}

const ATT_NAME = /^\s*att\s+([A-Za-z0-9_]+)/i;
const REPLACED_ATTS = new Set(["r_ja", "rjb", "rjc"]);

function isReplacedAtt(line: string): boolean {
  const m = ATT_NAME.exec(line);
  return m !== null && REPLACED_ATTS.has(m[1].toLowerCase());
}

const finiteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/**
 * The shortest decimal text that reads back as the number, never in exponent
 * form: 1e-7 is written 0.0000001, 1e21 as 1000000000000000000000.
 */
export function plainDecimal(value: number): string {
  const shortest = String(value);
  const e = shortest.indexOf("e");
  if (e < 0) return shortest;
  const negative = shortest.startsWith("-");
  const mantissa = shortest.slice(negative ? 1 : 0, e);
  const exponent = Number(shortest.slice(e + 1));
  const dot = mantissa.indexOf(".");
  const digits = mantissa.replace(".", "");
  // Position of the decimal point within the digits once shifted.
  const point = (dot < 0 ? mantissa.length : dot) + exponent;
  let text: string;
  if (point <= 0) text = "0." + "0".repeat(-point) + digits;
  else if (point >= digits.length) text = digits + "0".repeat(point - digits.length);
  else text = digits.slice(0, point) + "." + digits.slice(point);
  return (negative ? "-" : "") + text;
}

/** The board model's value where it has one (typed or matched), else the library part's. */
function attributeLines(record: PartRecord | undefined, board: { rjb?: number; rjc?: number } | undefined): string[] {
  const rjb = finiteNumber(board?.rjb) ? board.rjb : record?.rjb;
  const rjc = finiteNumber(board?.rjc) ? board.rjc : record?.rjc;
  const out: string[] = [];
  if (finiteNumber(rjb)) out.push(`ATT rjb=${plainDecimal(rjb)}`);
  if (finiteNumber(rjc)) out.push(`ATT rjc=${plainDecimal(rjc)}`);
  return out;
}

/** Library records by the matching key of their part number and of their package type. */
export interface LibraryTables {
  byPartNumber: Map<string, PartRecord>;
  byPackageType: Map<string, PartRecord>;
}

const lookupKey = (text: string | undefined): string => (text === undefined ? "" : matchKey(text));

/**
 * The record's library part: by its part name, by the package its index
 * names, by its package name taken as a package type, then by its reference
 * designator; compared as library matching compares part numbers.
 */
function libraryRecord(cmp: CmpLine, packageName: string | undefined, tables: LibraryTables): PartRecord | undefined {
  const get = (table: Map<string, PartRecord>, text: string | undefined) => {
    const key = lookupKey(text);
    return key === "" ? undefined : table.get(key);
  };
  return (
    get(tables.byPartNumber, cmp.pkg) ??
    get(tables.byPackageType, packageName) ??
    get(tables.byPackageType, cmp.pkg) ??
    get(tables.byPartNumber, cmp.refDes)
  );
}

export interface RewriteContext {
  tables: LibraryTables;
  /** The package list of the file's step. */
  packages?: readonly string[];
  board?: BoardResistances;
}

interface RewriteResult {
  data: Uint8Array;
  cmpCount: number;
  injectedCount: number;
}

/**
 * Adds the attribute lines after each record line and drops the record's old
 * ones; every other byte, line breaks included, stays as it was.
 */
export function rewriteComponentText(bytes: Uint8Array, context: RewriteContext): RewriteResult {
  const decoded = decode(bytes);
  const lines = splitKeepingBreaks(decoded.text);
  let cmpCount = 0;
  let injectedCount = 0;
  let changed = false;
  let inRecord = false;
  let out = "";
  for (const { line, eol } of lines) {
    if (CMP_WORD.test(line)) {
      const cmp = parseCmpLine(line);
      inRecord = cmp !== undefined;
      if (cmp === undefined) {
        out += line + eol;
        continue;
      }
      cmpCount++;
      const packageName = cmp.pkgIndex === undefined ? undefined : context.packages?.[cmp.pkgIndex];
      const atts = attributeLines(libraryRecord(cmp, packageName, context.tables), context.board?.(cmp.refDes));
      out += line;
      if (atts.length > 0) {
        injectedCount++;
        changed = true;
        const sep = eol === "" ? "\n" : eol;
        out += sep + atts.join(sep) + eol;
      } else {
        out += eol;
      }
      continue;
    }
    if (inRecord && isReplacedAtt(line)) {
      changed = true;
      continue;
    }
    out += line + eol;
  }
  return { data: changed ? encode({ text: out, latin1: decoded.latin1 }) : bytes, cmpCount, injectedCount };
}

// ---------------------------------------------------------------------------
// Lookup keys

/** Distinct package names in order, then refdeses not met yet. */
export function lookupKeys(records: readonly CmpLine[]): string[] {
  const keys = new Set<string>();
  for (const r of records) if (r.pkg !== undefined && r.pkg !== "") keys.add(r.pkg);
  for (const r of records) if (r.refDes !== "") keys.add(r.refDes);
  return [...keys];
}

// Each key is one bound parameter of one query; the database allows 32,766.
const KEYS_PER_CALL = 30000;

/** Every library part; asked only when a package name is no library part number. */
export type ListParts = () => Promise<PartRecord[]>;

function tablesOf(records: readonly PartRecord[]): LibraryTables {
  const byPartNumber = new Map<string, PartRecord>();
  const byPackageType = new Map<string, PartRecord>();
  // A later record of the same key wins, as in library matching.
  for (const record of records) {
    const key = lookupKey(record.partNumber);
    if (key !== "") byPartNumber.set(key, record);
    const type = lookupKey(record.packageType ?? undefined);
    if (type !== "") byPackageType.set(type, record);
  }
  return { byPartNumber, byPackageType };
}

async function fetchLibrary(
  keys: string[],
  names: { partNames: ReadonlySet<string>; packageTypes: ReadonlySet<string> },
  batchGetParts: BatchGetParts,
  listParts: ListParts | undefined,
): Promise<LibraryTables> {
  const reply: PartRecord[] = [];
  if (keys.length === 0) {
    // Nothing to ask.
  } else if (keys.length <= KEYS_PER_CALL) reply.push(...(await batchGetParts(keys)));
  else {
    for (let i = 0; i < keys.length; i += KEYS_PER_CALL) {
      reply.push(...(await batchGetParts(keys.slice(i, i + KEYS_PER_CALL))));
    }
  }
  const tables = tablesOf(reply);
  // The lookup by exact part number finds neither a part by its package
  // type nor one written in another letter case: then the whole library.
  const unresolved =
    [...names.partNames].some((name) => !tables.byPartNumber.has(lookupKey(name))) ||
    [...names.packageTypes].some((name) => !tables.byPackageType.has(lookupKey(name)));
  if (unresolved && listParts !== undefined) return tablesOf(await listParts());
  return tables;
}

function cmpLinesOf(bytes: Uint8Array): CmpLine[] {
  const out: CmpLine[] = [];
  for (const { line } of splitKeepingBreaks(decode(bytes).text)) {
    if (!CMP_WORD.test(line)) continue;
    const cmp = parseCmpLine(line);
    if (cmp !== undefined) out.push(cmp);
  }
  return out;
}

/**
 * The thermal-minimal export of an imported archive: the board model's
 * resistances (`board`) where it has them, else the library's now.
 */
export async function exportOdbThermalMinimal(
  file: ArchiveFile,
  batchGetParts: BatchGetParts,
  listParts?: ListParts,
  board?: BoardResistances,
): Promise<OdbThermalExportResult> {
  const kept: ArchiveEntry[] = [];
  const droppedPaths: string[] = [];
  for (const entry of await readArchive(file)) {
    if (entryLeavesJob(entry.path)) {
      droppedPaths.push(entry.path);
      continue;
    }
    const path = keptEntryPath(entry.path);
    if (path !== undefined) kept.push({ ...entry, path });
  }
  const packageLists = stepPackageLists(kept);
  const packagesOf = (path: string) => {
    const folder = STEP_FOLDER.exec(path)?.[1].toLowerCase();
    return folder === undefined ? undefined : packageLists.get(folder);
  };
  const componentEntries = kept.filter((e) => isComponentFile(e.path));
  const records: CmpLine[] = [];
  const packageTypes = new Set<string>();
  for (const entry of componentEntries) {
    const packages = packagesOf(entry.path);
    for (const cmp of cmpLinesOf(entry.data)) {
      records.push(cmp);
      const name = cmp.pkgIndex === undefined ? undefined : packages?.[cmp.pkgIndex];
      if (name !== undefined && name !== "") packageTypes.add(name);
    }
  }
  const partNames = new Set(records.flatMap((r) => (r.pkg !== undefined && r.pkg !== "" ? [r.pkg] : [])));
  const tables = await fetchLibrary(lookupKeys(records), { partNames, packageTypes }, batchGetParts, listParts);

  let cmpCount = 0;
  let injectedCount = 0;
  const written = kept.map((entry) => {
    if (!isComponentFile(entry.path)) return entry;
    const r = rewriteComponentText(entry.data, { tables, packages: packagesOf(entry.path), board });
    cmpCount += r.cmpCount;
    injectedCount += r.injectedCount;
    return { ...entry, data: r.data };
  });

  const filename = thermalArchiveName(file.name);
  // Whatever modes the input carried (setuid included), the files come out
  // 0644 and their folders 0755.
  const bytes = await writeArchive(written, filename, { plainModes: true });
  const type = filename.toLowerCase().endsWith(".zip") ? "application/zip" : "application/gzip";
  return { blob: new Blob([bytes], { type }), filename, injectedCount, cmpCount, keptCmpCount: cmpCount, droppedPaths };
}
