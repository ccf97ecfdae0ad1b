// Expanding the compressed parts of an archive under a budget: every gzip
// member and every ZIP member is inflated in slices, counted as it grows, and
// checked against its CRC and length, so that a bomb is refused before its
// memory is spent and a damaged archive is never read as whole.

import { Inflate } from "fflate";
import { deflatedStreamSize } from "./deflateSize";
import { crc32 } from "@/frame/crc32";
import { errorMessage } from "@/frame/errorText";

/** Raised when the archive expands beyond its budget. */
export class ArchiveTooLargeError extends Error {
  constructor(limit: number) {
    super(`The archive expands to more than ${formatSize(limit)}; it is not read.`);
    this.name = "ArchiveTooLargeError";
  }
}

export function damaged(what: string): Error {
  return new Error(`The archive is damaged: ${what}`);
}

const KIB = 1024;
const MIB = 1024 * KIB;
const GIB = 1024 * MIB;

export function formatSize(bytes: number): string {
  if (bytes >= GIB) return `${Number((bytes / GIB).toFixed(1))} GiB`;
  if (bytes >= MIB) return `${Math.round(bytes / MIB)} MiB`;
  return `${Math.round(bytes / KIB)} KiB`;
}

/** The most an archive may expand to: 200 times its size, at least 64 MiB, never more than 2 GiB. */
export function expansionLimit(archiveBytes: number): number {
  return Math.min(2 * GIB, Math.max(200 * archiveBytes, 64 * MIB));
}

export class ExpansionBudget {
  private used = 0;
  constructor(readonly limit: number) {}
  take(bytes: number): void {
    this.used += bytes;
    if (this.used > this.limit) throw new ArchiveTooLargeError(this.limit);
  }
  get remaining(): number {
    return this.limit - this.used;
  }
}

// ---------------------------------------------------------------------------
// The platform's own inflater: several times faster than any script one,
// but its errors say nothing useful and its handling of what follows a
// stream differs between engines. So it is only used where the end of the
// deflate data is known, its output is checked here, and on any failure the
// script inflater below reads the same bytes again and names the damage.

const NATIVE_SLICE = 32 * 1024;

// A stream whose output has grown to this many times the compressed bytes
// given to the inflater so far (real jobs stay far below) is measured once
// without inflating it, so that a bomb is refused at once instead of after
// its whole budget was inflated.
const MEASURE_RATIO = 32;
const MEASURE_AFTER = 8 * MIB;

const measureDue = (length: number, fed: number) => length > MEASURE_AFTER && length > MEASURE_RATIO * fed;

/** Refuses the stream at `start` when its measured size passes `limit`; damage is left to the inflater to name. */
function refuseIfMeasuredOver(data: Uint8Array, start: number, limit: number, budget: ExpansionBudget): void {
  const size = deflatedStreamSize(data, start, limit);
  if (size !== null && size > limit) throw new ArchiveTooLargeError(budget.limit);
}

/**
 * Raw deflate `data` inflated by the platform, or null when it cannot; a
 * bomb is refused as it grows, whatever size the archive states. The caller
 * charges the budget once it has checked the result.
 */

export async function nativeInflate(data: Uint8Array, budget: ExpansionBudget): Promise<Uint8Array[] | null> {
  if (typeof DecompressionStream === "undefined") return null;
  let reader: ReadableStreamDefaultReader<Uint8Array> | undefined;
  try {
    const stream = new DecompressionStream("deflate-raw");
    const writer = stream.writable.getWriter();
    // Fed in slices, so that no output chunk can grow past what a slice
    // expands to before it is counted; the writes wait on the reads.
    let fed = 0;
    void (async () => {
      for (let at = 0; at < data.length; at += NATIVE_SLICE) {
        await writer.ready;
        fed = Math.min(data.length, at + NATIVE_SLICE);
        await writer.write(data.subarray(at, at + NATIVE_SLICE) as Uint8Array<ArrayBuffer>);
      }
      await writer.close();
    })().catch(() => undefined);
    reader = stream.readable.getReader();
    const chunks: Uint8Array[] = [];
    let length = 0;
    let measured = false;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      length += value.length;
      if (length > budget.remaining) throw new ArchiveTooLargeError(budget.limit);
      if (!measured && measureDue(length, fed)) {
        measured = true;
        refuseIfMeasuredOver(data, 0, budget.remaining, budget);
      }
      chunks.push(value);
    }
    return chunks;
  } catch (error) {
    if (error instanceof ArchiveTooLargeError) {
      reader?.cancel().catch(() => undefined);
      throw error;
    }
    return null;
  }
}

const chunksLength = (chunks: readonly Uint8Array[]) => chunks.reduce((n, c) => n + c.length, 0);

function crcOf(chunks: readonly Uint8Array[]): number {
  let crc = 0;
  for (const chunk of chunks) crc = crc32(chunk, crc);
  return crc;
}

// ---------------------------------------------------------------------------
// Checksums

function adler32(chunks: readonly Uint8Array[]): number {
  let a = 1;
  let b = 0;
  for (const data of chunks) {
    for (let i = 0; i < data.length;) {
      const end = Math.min(i + 3800, data.length);
      for (; i < end; i++) {
        a += data[i];
        b += a;
      }
      a %= 65521;
      b %= 65521;
    }
  }
  return ((b << 16) | a) >>> 0;
}

// ---------------------------------------------------------------------------
// Raw deflate in slices

/** The streaming inflater's state that tells where its stream ended. */
interface InflateInternals {
  /** State: `f` the final block was begun, `l` a block is still open, `p` the bit position in `p` below. */
  s: { f?: number; l?: unknown; p?: number };
  /** The input not consumed yet, starting at the byte of bit position `s.p`. */
  p: Uint8Array;
}

// Small slices keep the inflater's window buffer small: faster, and a bomb
// overshoots its budget by at most a slice's worth (16 MiB).
const SLICE = 16 * KIB;

export interface Inflated {
  chunks: Uint8Array[];
  length: number;
  crc: number;
  /** Offset in the input just past the deflate stream. */
  end: number;
}

/**
 * Inflates the raw deflate stream that starts at `start`, slice by slice,
 * charging every output byte to `budget`. Fails when the stream is damaged
 * or ends before its last block.
 */
export function inflateFrom(
  input: Uint8Array,
  start: number,
  budget: ExpansionBudget,
  what: string,
  wantCrc = true,
): Inflated {
  const chunks: Uint8Array[] = [];
  let length = 0;
  let crc = 0;
  let measured = false;
  let at = start;
  const inflater = new Inflate((chunk) => {
    if (chunk.length === 0) return;
    budget.take(chunk.length);
    chunks.push(chunk);
    length += chunk.length;
    // The slice being pushed counts as given in full.
    if (!measured && measureDue(length, Math.min(input.length, at + SLICE) - start)) {
      measured = true;
      refuseIfMeasuredOver(input, start, budget.remaining + length, budget);
    }
    if (wantCrc) crc = crc32(chunk, crc);
  });
  const state = inflater as unknown as InflateInternals;
  try {
    while (at < input.length) {
      const next = Math.min(at + SLICE, input.length);
      inflater.push(input.subarray(at, next), false);
      at = next;
      if (state.s.f && !state.s.l) {
        // The last block is done: the stream ends at the next whole byte.
        const end = at - state.p.length + (((state.s.p ?? 0) + 7) >> 3);
        return { chunks, length, crc, end };
      }
    }
  } catch (error) {
    if (error instanceof ArchiveTooLargeError) throw error;
    const reason = errorMessage(error);
    throw damaged(`${reason} in ${what}`);
  }
  throw damaged(`${what} is cut short`);
}

export function joinChunks(chunks: readonly Uint8Array[], length: number): Uint8Array {
  if (chunks.length === 1 && chunks[0].length === length) return chunks[0];
  const out = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

const u32 = (d: Uint8Array, at: number) => (d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (d[at + 3] << 24)) >>> 0;
const u16 = (d: Uint8Array, at: number) => d[at] | (d[at + 1] << 8);
const u64 = (d: Uint8Array, at: number) => u32(d, at) + u32(d, at + 4) * 0x100000000;

// ---------------------------------------------------------------------------
// gzip and zlib

/** Offset of the deflate data of the gzip member whose header starts at `at`. */
function gzipHeaderEnd(d: Uint8Array, at: number): number {
  if (d.length - at < 10) throw damaged("the gzip stream is cut short");
  if (d[at + 2] !== 8) throw damaged("the gzip stream uses an unknown compression method");
  const flags = d[at + 3];
  let p = at + 10;
  if (flags & 4) p += 2 + u16(d, p);
  for (const bit of [8, 16]) {
    if (!(flags & bit)) continue;
    while (p < d.length && d[p] !== 0) p++;
    p++;
  }
  if (flags & 2) p += 2;
  if (p > d.length) throw damaged("the gzip stream is cut short");
  return p;
}

const isGzip = (d: Uint8Array, at: number) => d[at] === 0x1f && d[at + 1] === 0x8b;

function isZlib(d: Uint8Array): boolean {
  return d.length >= 2 && (d[0] & 15) === 8 && d[0] >> 4 <= 7 && ((d[0] << 8) | d[1]) % 31 === 0;
}

/**
 * The bytes of a gzip stream, every member one after another, each checked
 * against its CRC and length; a zlib stream is taken too, checked against its
 * Adler-32.
 */
export async function gunzipChecked(data: Uint8Array, budget: ExpansionBudget): Promise<Uint8Array> {
  if (!isGzip(data, 0)) {
    if (isZlib(data)) return unzlibChecked(data, budget);
    throw damaged("it is not a gzip stream");
  }
  // The last member's stated length (modulo 4 GiB) refuses an honest bomb
  // before any work; the count while inflating catches the others.
  // (Only a length that deflate could reach from these bytes is taken as one.)
  // The last four bytes of a stream that was cut short are not its length: a stated size over the
  // budget counts only when the deflate data, measured without inflating, really grows past it.
  const stated = data.length >= 18 ? u32(data, data.length - 4) : 0;
  if (stated > budget.limit && stated <= data.length * 1032) {
    const size = deflatedStreamSize(data, gzipHeaderEnd(data, 0), budget.limit);
    if (size !== null && size > budget.limit) throw new ArchiveTooLargeError(budget.limit);
  }
  // The common case, one member: its deflate data end where the trailer
  // begins, so the platform inflates it and the trailer checks the result.
  if (data.length >= 18) {
    const start = gzipHeaderEnd(data, 0);
    if (start <= data.length - 8) {
      const chunks = await nativeInflate(data.subarray(start, data.length - 8), budget);
      if (chunks !== null) {
        const length = chunksLength(chunks);
        if (u32(data, data.length - 4) === length % 0x100000000 && u32(data, data.length - 8) === crcOf(chunks)) {
          budget.take(length);
          return joinChunks(chunks, length);
        }
      }
    }
  }
  const chunks: Uint8Array[] = [];
  let length = 0;
  let at = 0;
  for (let member = 1; at < data.length; member++) {
    if (!isGzip(data, at)) {
      // Some writers pad the stream with zero bytes; anything else is junk.
      for (let k = at; k < data.length; k++)
        if (data[k] !== 0) throw damaged(`unexpected bytes after gzip member ${member - 1}`);
      break;
    }
    const what = member === 1 ? "the gzip stream" : `gzip member ${member}`;
    const inflated = inflateFrom(data, gzipHeaderEnd(data, at), budget, what);
    if (data.length - inflated.end < 8) throw damaged(`${what} is cut short`);
    if (u32(data, inflated.end) !== inflated.crc) throw damaged(`CRC mismatch in ${what}`);
    if (u32(data, inflated.end + 4) !== inflated.length % 0x100000000) throw damaged(`length mismatch in ${what}`);
    chunks.push(...inflated.chunks);
    length += inflated.length;
    at = inflated.end + 8;
  }
  return joinChunks(chunks, length);
}

function unzlibChecked(data: Uint8Array, budget: ExpansionBudget): Uint8Array {
  if (data[1] & 32) throw damaged("the zlib stream needs a preset dictionary");
  const inflated = inflateFrom(data, 2, budget, "the zlib stream", false);
  if (data.length - inflated.end < 4) throw damaged("the zlib stream is cut short");
  const stored =
    ((data[inflated.end] << 24) |
      (data[inflated.end + 1] << 16) |
      (data[inflated.end + 2] << 8) |
      data[inflated.end + 3]) >>>
    0;
  if (stored !== adler32(inflated.chunks)) throw damaged("checksum mismatch in the zlib stream");
  return joinChunks(inflated.chunks, inflated.length);
}

// ---------------------------------------------------------------------------
// ZIP

export interface ZipMember {
  name: string;
  data: Uint8Array;
}

const latin1 = new TextDecoder("latin1");
const utf8 = new TextDecoder("utf-8");

function endOfDirectory(d: Uint8Array): number {
  const lowest = Math.max(0, d.length - 22 - 65535);
  for (let e = d.length - 22; e >= lowest; e--) {
    if (u32(d, e) === 0x06054b50) return e;
  }
  throw damaged("no ZIP directory was found");
}

/** Sizes and offset from a zip64 extra field where the directory entry holds 0xffffffff. */
function zip64Fields(
  d: Uint8Array,
  extra: number,
  extraLength: number,
  fields: { usize: number; csize: number; offset: number },
): void {
  const end = extra + extraLength;
  for (let p = extra; p + 4 <= end;) {
    const id = u16(d, p);
    const size = u16(d, p + 2);
    if (id === 1) {
      let q = p + 4;
      if (fields.usize === 0xffffffff) {
        fields.usize = u64(d, q);
        q += 8;
      }
      if (fields.csize === 0xffffffff) {
        fields.csize = u64(d, q);
        q += 8;
      }
      if (fields.offset === 0xffffffff) fields.offset = u64(d, q);
      return;
    }
    p += 4 + size;
  }
}

/**
 * The file members of a ZIP archive in directory order (folders left out),
 * each inflated under the budget and checked against its CRC and length.
 */
export async function unzipChecked(d: Uint8Array, budget: ExpansionBudget): Promise<ZipMember[]> {
  const e = endOfDirectory(d);
  let count = u16(d, e + 10);
  let at = u32(d, e + 16);
  if (e >= 20 && u32(d, e - 20) === 0x07064b50) {
    const z = u64(d, e - 12);
    if (z + 56 <= d.length && u32(d, z) === 0x06064b50) {
      count = u64(d, z + 32);
      at = u64(d, z + 48);
    }
  }
  // The stated sizes refuse an honest bomb before anything is inflated; the
  // count while inflating catches the sizes that lie.
  let stated = 0;
  for (let i = 0, p = at; i < count && p + 46 <= d.length && u32(d, p) === 0x02014b50; i++) {
    const fields = { csize: u32(d, p + 20), usize: u32(d, p + 24), offset: u32(d, p + 42) };
    zip64Fields(d, p + 46 + u16(d, p + 28), u16(d, p + 30), fields);
    stated += fields.usize;
    if (stated > budget.limit) throw new ArchiveTooLargeError(budget.limit);
    p += 46 + u16(d, p + 28) + u16(d, p + 30) + u16(d, p + 32);
  }
  const members: ZipMember[] = [];
  for (let i = 0; i < count; i++) {
    if (at + 46 > d.length || u32(d, at) !== 0x02014b50) throw damaged("the ZIP directory is cut short");
    const flags = u16(d, at + 8);
    const method = u16(d, at + 10);
    const crc = u32(d, at + 16);
    const fields = { csize: u32(d, at + 20), usize: u32(d, at + 24), offset: u32(d, at + 42) };
    const nameLength = u16(d, at + 28);
    const extraLength = u16(d, at + 30);
    const commentLength = u16(d, at + 32);
    const nameBytes = d.subarray(at + 46, at + 46 + nameLength);
    const name = flags & 0x800 ? utf8.decode(nameBytes) : latin1.decode(nameBytes);
    zip64Fields(d, at + 46 + nameLength, extraLength, fields);
    at += 46 + nameLength + extraLength + commentLength;
    if (name.endsWith("/")) continue;
    if (flags & 1) throw new Error(`The archive member ${name} is encrypted; it is not read.`);
    const local = fields.offset;
    if (local + 30 > d.length || u32(d, local) !== 0x04034b50) throw damaged(`${name} is cut short`);
    const start = local + 30 + u16(d, local + 26) + u16(d, local + 28);
    const stop = start + fields.csize;
    if (stop > d.length) throw damaged(`${name} is cut short`);
    let data: Uint8Array;
    let actual: number;
    if (method === 0) {
      budget.take(fields.csize);
      data = d.slice(start, stop);
      actual = crc32(data);
    } else if (method === 8) {
      // The member's compressed extent is known: the platform inflates it
      // when it can, and a result that fails its checks is read again below.
      const chunks = await nativeInflate(d.subarray(start, stop), budget);
      const length = chunks === null ? -1 : chunksLength(chunks);
      if (chunks !== null && length === fields.usize && crcOf(chunks) === crc) {
        budget.take(length);
        data = joinChunks(chunks, length);
        actual = crc;
      } else {
        const inflated = inflateFrom(d.subarray(0, stop), start, budget, name);
        data = joinChunks(inflated.chunks, inflated.length);
        actual = inflated.crc;
      }
    } else {
      throw new Error(`The archive member ${name} uses compression method ${method}, which is not supported.`);
    }
    if (actual !== crc) throw damaged(`CRC mismatch in ${name}`);
    if (data.length !== fields.usize) throw damaged(`length mismatch in ${name}`);
    members.push({ name, data });
  }
  return members;
}
