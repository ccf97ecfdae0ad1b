// ODB++ archives as flat lists of file entries: ZIP, and gzip-compressed
// ustar (the ustar side is our own), plus the text helpers every ODB++
// reader shares.

import { gzipSync, zipSync, type Zippable } from "fflate";
import { isWhiteSpace } from "@/frame/whiteSpace";
import { damaged, ExpansionBudget, expansionLimit, gunzipChecked, unzipChecked } from "./expand";

export interface ArchiveEntry {
  path: string;
  data: Uint8Array;
  /** ustar permission bits (ustar reader only). */
  mode?: number;
  /** ustar modification time, seconds since 1970 (ustar reader only). */
  mtime?: number;
}

/** What `readArchive` needs of a picked file. */
export interface ArchiveFile {
  name: string;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export type StageCallback = (stage: string, message: string, progress: number) => void;

export interface ReadArchiveOptions {
  onStage?: StageCallback;
  /** Most bytes the archive may expand to; by default from its size. */
  expansionLimit?: number;
}

type ArchiveKind = "zip" | "tgz";

function archiveKind(name: string): ArchiveKind | null {
  const lower = name.toLowerCase();
  if (lower.endsWith(".zip")) return "zip";
  if (lower.endsWith(".tgz") || lower.endsWith(".tar.gz")) return "tgz";
  return null;
}

/** Counts in stage messages, with the locale's digit grouping. */
export function formatCount(n: number): string {
  return n.toLocaleString();
}

export function normalizeEntryPath(path: string): string {
  const slashed = path.replace(/\\/g, "/");
  return slashed.startsWith("./") ? slashed.slice(2) : slashed;
}

export async function readArchive(file: ArchiveFile, options: ReadArchiveOptions = {}): Promise<ArchiveEntry[]> {
  const stage: StageCallback = options.onStage ?? (() => {});
  const kind = archiveKind(file.name);
  stage("read-bytes", "Reading file bytes...", 5);
  const bytes = new Uint8Array(await file.arrayBuffer());
  stage("bytes-loaded", `File bytes loaded (${formatCount(bytes.length)} bytes).`, 10);
  const budget = new ExpansionBudget(options.expansionLimit ?? expansionLimit(bytes.length));
  if (kind === "zip") {
    stage("zip-start", "Inflating ZIP entries...", 15);
    const entries = await readZip(bytes, budget);
    stage("zip-done", `ZIP entries loaded (${formatCount(entries.length)}).`, 55);
    return entries;
  }
  if (kind === "tgz") {
    stage("tgz-start", "Inflating TGZ archive...", 12);
    stage("gzip-start", "Starting gzip decompression...", 15);
    const tar = await gunzipChecked(bytes, budget);
    stage("gzip-done", `Gzip decompression finished (${formatCount(tar.length)} bytes).`, 35);
    const entries = readUstar(tar, stage);
    stage("tgz-done", `TGZ entries loaded (${formatCount(entries.length)}).`, 56);
    return entries;
  }
  throw new Error(`Unsupported archive format: ${file.name}`);
}

async function readZip(bytes: Uint8Array, budget: ExpansionBudget): Promise<ArchiveEntry[]> {
  // A repeated name keeps its first place and holds the last member's bytes.
  const entries = new Map<string, ArchiveEntry>();
  for (const member of await unzipChecked(bytes, budget)) {
    const known = entries.get(member.name);
    if (known !== undefined) known.data = member.data;
    else entries.set(member.name, { path: normalizeEntryPath(member.name), data: member.data });
  }
  return [...entries.values()];
}

// ---------------------------------------------------------------------------
// ustar

const BLOCK = 512;
const PROGRESS_STEP = 8 * 1024 * 1024;
const latin1 = new TextDecoder("latin1");
const utf8 = new TextDecoder("utf-8");
const utf8Encoder = new TextEncoder();

function headerText(block: Uint8Array, offset: number, length: number): string {
  let end = offset;
  const limit = offset + length;
  while (end < limit && block[end] !== 0) end++;
  return latin1.decode(block.subarray(offset, end));
}

/** An octal field: from its start up to a zero byte or blank, leading octal digits; NaN when none. */
function headerOctal(block: Uint8Array, offset: number, length: number): number {
  let end = offset;
  const limit = offset + length;
  while (end < limit && block[end] !== 0 && block[end] !== 0x20) end++;
  const text = latin1.decode(block.subarray(offset, end)).trim();
  if (text === "") return 0;
  const digits = /^[0-7]+/.exec(text);
  return digits === null ? NaN : parseInt(digits[0], 8);
}

function isZeroBlock(bytes: Uint8Array, offset: number): boolean {
  for (let i = offset; i < offset + BLOCK; i++) if (bytes[i] !== 0) return false;
  return true;
}

/** The `path` record of a pax extended header, if any. */
function paxPath(data: Uint8Array): string | undefined {
  const text = utf8.decode(data);
  let pos = 0;
  let found: string | undefined;
  while (pos < text.length) {
    const space = text.indexOf(" ", pos);
    if (space < 0) break;
    const length = parseInt(text.slice(pos, space), 10);
    if (!(length > 0)) break;
    // The length counts bytes; records are ASCII up to the value, so find the
    // record's end by its newline instead of by counting characters.
    const newline = text.indexOf("\n", space + 1);
    if (newline < 0) break;
    const record = text.slice(space + 1, newline);
    const eq = record.indexOf("=");
    if (eq > 0 && record.slice(0, eq) === "path") found = record.slice(eq + 1);
    pos = newline + 1;
  }
  return found;
}

function readUstar(tar: Uint8Array, stage: StageCallback): ArchiveEntry[] {
  const length = tar.length;
  stage("tar-start", `Starting TAR scan (${formatCount(length)} bytes).`, 38);
  const entries: ArchiveEntry[] = [];
  const now = Math.floor(Date.now() / 1000);
  let offset = 0;
  let lastReport = -Infinity;
  let longPath: string | undefined;
  let stopped = false;
  while (length - offset >= BLOCK) {
    if (offset - lastReport >= PROGRESS_STEP) {
      lastReport = offset;
      const progress = Math.min(55, 38 + Math.round((offset / length) * 17));
      stage("tar-progress", `Scanning TAR archive at ${formatCount(offset)} bytes...`, progress);
    }
    if (isZeroBlock(tar, offset)) {
      stopped = true;
      break;
    }
    const name = headerText(tar, offset, 100);
    const mode = headerOctal(tar, offset + 100, 8);
    const size = headerOctal(tar, offset + 124, 12);
    const mtime = headerOctal(tar, offset + 136, 12);
    const type = tar[offset + 156];
    const prefix = headerText(tar, offset + 345, 155);
    offset += BLOCK;
    if (Number.isNaN(size)) {
      stopped = true;
      break;
    }
    const path = longPath ?? (prefix !== "" ? `${prefix}/${name}` : name);
    if (offset + size > length) throw damaged(`${normalizeEntryPath(path)} is cut short`);
    const data = tar.subarray(offset, offset + size);
    if (type === 0x30 /* 0 */ || type === 0) {
      longPath = undefined;
      entries.push({
        path: normalizeEntryPath(path),
        data,
        mode: Number.isNaN(mode) || mode === 0 ? 0o644 : mode,
        mtime: Number.isNaN(mtime) || mtime === 0 ? now : mtime,
      });
    } else if (type === 0x4c /* L: GNU long name */) {
      let end = data.indexOf(0);
      if (end < 0) end = data.length;
      longPath = utf8.decode(data.subarray(0, end));
    } else if (type === 0x78 /* x: pax header of the next member */) {
      const path = paxPath(data);
      if (path !== undefined) longPath = path;
    } else {
      longPath = undefined;
    }
    offset += Math.ceil(size / BLOCK) * BLOCK;
  }
  // Fewer than a block left over: a header cut short, unless it is padding.
  if (!stopped && length > offset) {
    for (let i = offset; i < length; i++) if (tar[i] !== 0) throw damaged("the TAR archive is cut short");
  }
  stage("tar-done", `TAR scan finished (${formatCount(entries.length)} entries).`, 55);
  return entries;
}

function writeAscii(block: Uint8Array, offset: number, text: string): void {
  for (let i = 0; i < text.length; i++) block[offset + i] = text.charCodeAt(i) & 0xff;
}

function octal(value: number, digits: number): string {
  return Math.max(0, Math.floor(value)).toString(8).padStart(digits, "0").slice(-digits);
}

const MAX_MEMBER = 8 * 1024 ** 3 - 1;

function headerBlock(
  nameBytes: Uint8Array,
  prefixBytes: Uint8Array,
  mode: number,
  size: number,
  mtime: number,
  type: string,
): Uint8Array {
  const block = new Uint8Array(BLOCK);
  block.set(nameBytes.subarray(0, 99), 0);
  writeAscii(block, 100, `${octal(mode, 7)}\0`);
  writeAscii(block, 108, "0000000\0");
  writeAscii(block, 116, "0000000\0");
  writeAscii(block, 124, `${octal(size, 11)}\0`);
  writeAscii(block, 136, `${octal(mtime, 11)}\0`);
  writeAscii(block, 148, "        ");
  writeAscii(block, 156, type);
  writeAscii(block, 257, "ustar\0");
  writeAscii(block, 263, "00");
  block.set(prefixBytes.subarray(0, 155), 345);
  let sum = 0;
  for (let i = 0; i < BLOCK; i++) sum += block[i];
  writeAscii(block, 148, `${octal(sum, 6)}\0 `);
  return block;
}

/** Prefix and name of a path too long for the name field, split at a slash; null when no split fits. */
function splitUstarPath(bytes: Uint8Array): { prefix: Uint8Array; name: Uint8Array } | null {
  for (let i = Math.max(0, bytes.length - 100); i < bytes.length && i <= 155; i++) {
    if (bytes[i] !== 0x2f) continue;
    const prefix = bytes.subarray(0, i);
    const name = bytes.subarray(i + 1);
    if (prefix.length > 0 && name.length > 0 && name.length <= 99) return { prefix, name };
  }
  return null;
}

function paxRecord(key: string, value: string): Uint8Array {
  const body = utf8Encoder.encode(` ${key}=${value}\n`);
  // The length prefix counts its own digits.
  let length = body.length + 1;
  while (String(length).length + body.length !== length) length = String(length).length + body.length;
  return utf8Encoder.encode(`${length} ${key}=${value}\n`);
}

function padded(data: Uint8Array): Uint8Array {
  const out = new Uint8Array(Math.ceil(data.length / BLOCK) * BLOCK);
  out.set(data);
  return out;
}

function writeUstar(entries: readonly ArchiveEntry[], folders: boolean): Uint8Array {
  const parts: Uint8Array[] = [];
  const now = Math.floor(Date.now() / 1000);
  const empty = new Uint8Array(0);
  const written = new Set<string>();
  for (const entry of entries) {
    if (folders) {
      for (const folder of parentFolders(entry.path)) {
        if (written.has(folder)) continue;
        written.add(folder);
        const name = utf8Encoder.encode(`${folder}/`);
        if (name.length > 99) continue; // an extractor makes such a folder itself
        parts.push(headerBlock(name, empty, 0o755, 0, entry.mtime ?? now, "5"));
      }
    }
    if (entry.data.length > MAX_MEMBER) throw new Error(`Archive member too large: ${entry.path}`);
    const mode = entry.mode ?? 0o644;
    const mtime = entry.mtime ?? now;
    const pathBytes = utf8Encoder.encode(entry.path);
    // The reader takes header names as single bytes, so only ASCII names of
    // up to 99 bytes go into the header alone; longer ones are split, and the
    // rest travel in a pax record that every reader understands.
    const ascii = !/[^\x00-\x7f]/.test(entry.path);
    let name: Uint8Array = pathBytes;
    let prefix: Uint8Array = empty;
    if (!ascii || pathBytes.length > 99) {
      const split = ascii ? splitUstarPath(pathBytes) : null;
      if (split !== null) {
        name = split.name;
        prefix = split.prefix;
      } else {
        const record = paxRecord("path", entry.path);
        parts.push(
          headerBlock(utf8Encoder.encode("PaxHeader"), empty, 0o644, record.length, mtime, "x"),
          padded(record),
        );
        name = utf8Encoder.encode(entry.path.slice(0, 99));
      }
    }
    parts.push(headerBlock(name, prefix, mode, entry.data.length, mtime, "0"), padded(entry.data));
  }
  parts.push(new Uint8Array(2 * BLOCK));
  let total = 0;
  for (const part of parts) total += part.length;
  const out = new Uint8Array(total);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

/** "a/b/c" gives "a" and "a/b". */
function parentFolders(path: string): string[] {
  const segments = path.split("/");
  const out: string[] = [];
  for (let i = 1; i < segments.length; i++) out.push(segments.slice(0, i).join("/"));
  return out;
}

export interface WriteArchiveOptions {
  /**
   * Write a member for every folder (0755) before its first file and give
   * every file the mode 0644, so that an extractor makes nothing else.
   */
  plainModes?: boolean;
}

const UNIX = 3;

/** A new archive of the entries in order: ZIP for a ".zip" name, else gzip-compressed ustar. */
export async function writeArchive(
  entries: readonly ArchiveEntry[],
  fileName: string,
  options: WriteArchiveOptions = {},
): Promise<Uint8Array<ArrayBuffer>> {
  const plain = options.plainModes === true;
  if (fileName.toLowerCase().endsWith(".zip")) {
    const members: Zippable = {};
    for (const entry of entries) {
      if (plain) {
        for (const folder of parentFolders(entry.path)) {
          if (!(`${folder}/` in members))
            members[`${folder}/`] = [new Uint8Array(0), { level: 0, os: UNIX, attrs: (0o40755 << 16) >>> 0 }];
        }
        members[entry.path] = [entry.data, { level: 0, os: UNIX, attrs: (0o100644 << 16) >>> 0 }];
      } else {
        members[entry.path] = [entry.data, { level: 0 }];
      }
    }
    return zipSync(members);
  }
  const written = plain ? entries.map((e) => ({ ...e, mode: 0o644 })) : entries;
  return gzipSync(writeUstar(written, plain), { level: 6 });
}

// ---------------------------------------------------------------------------
// Text

const entryDecoder = new TextDecoder("utf-8", { fatal: false, ignoreBOM: false });

/** The entry's bytes as UTF-8 text without a byte-order mark; bad sequences become U+FFFD. */
export function entryText(entry: Pick<ArchiveEntry, "data">): string {
  return entryDecoder.decode(entry.data);
}

export function encodeText(text: string): Uint8Array {
  return utf8Encoder.encode(text);
}

/** Lines split at CR LF, LF or CR. */
export function splitLines(text: string): string[] {
  return text.split(/\r\n|\r|\n/);
}

const NO_BREAK = Number.MAX_SAFE_INTEGER;

/**
 * The lines of a text one at a time, split as splitLines splits them, with no
 * array of them all: the lines of a large file then die young instead of
 * living, and being copied by the collector, through the whole reading.
 */
export class LineCursor {
  /** The current line is text[start, end). */
  start = 0;
  end = 0;
  private next = 0;
  private done = false;
  private lf = -1;
  private cr = -1;

  constructor(readonly text: string) {}

  /** Moves to the next line; false past the last. */
  advance(): boolean {
    if (this.done) return false;
    const text = this.text;
    const from = this.next;
    // The next LF and CR are each searched for again only once passed.
    if (this.lf !== NO_BREAK && this.lf < from) {
      this.lf = text.indexOf("\n", from);
      if (this.lf < 0) this.lf = NO_BREAK;
    }
    if (this.cr !== NO_BREAK && this.cr < from) {
      this.cr = text.indexOf("\r", from);
      if (this.cr < 0) this.cr = NO_BREAK;
    }
    this.start = from;
    const brk = Math.min(this.lf, this.cr);
    if (brk === NO_BREAK) {
      this.end = text.length;
      this.done = true;
    } else {
      this.end = brk;
      this.next = brk === this.cr && this.lf === brk + 1 ? brk + 2 : brk + 1;
    }
    return true;
  }

  /** The current line. */
  line(): string {
    return this.text.slice(this.start, this.end);
  }

  /** A cursor at the same line, to look ahead with. */
  copy(): LineCursor {
    const c = new LineCursor(this.text);
    c.start = this.start;
    c.end = this.end;
    c.next = this.next;
    c.done = this.done;
    c.lf = this.lf;
    c.cr = this.cr;
    return c;
  }
}

const TOKEN = /"([^"]*)"|'([^']*)'|([^\s;]+)/g;

function stripOneQuote(token: string): string {
  let out = token;
  if (out.startsWith('"') || out.startsWith("'")) out = out.slice(1);
  if (out.endsWith('"') || out.endsWith("'")) out = out.slice(0, -1);
  return out;
}

/** The tokens of one ODB++ record line: quoted texts and runs without blanks or ";". */
export function tokenizeLine(line: string): string[] {
  if (line.indexOf('"') < 0 && line.indexOf("'") < 0) {
    // Without quotes the tokens are the runs between blanks and semicolons,
    // found by hand: a regular expression's split costs several times more.
    const tokens: string[] = [];
    let start = -1;
    for (let i = 0; i < line.length; i++) {
      const c = line.charCodeAt(i);
      if (c === 59 /* ; */ || isWhiteSpace(c)) {
        if (start >= 0) tokens.push(line.slice(start, i));
        start = -1;
      } else if (start < 0) start = i;
    }
    if (start >= 0) tokens.push(line.slice(start));
    return tokens;
  }
  const tokens: string[] = [];
  TOKEN.lastIndex = 0;
  for (let m = TOKEN.exec(line); m !== null; m = TOKEN.exec(line)) {
    const raw = m[1] ?? m[2] ?? m[3];
    tokens.push(stripOneQuote(raw));
  }
  return tokens;
}
