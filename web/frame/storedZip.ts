// A ZIP archive of stored (not deflated) members, written as the pieces of a
// Blob: the members' bytes are never copied into one array on the page.

import { crc32 } from "./crc32";

export interface ZipMember {
  name: string;
  data: Uint8Array<ArrayBuffer>;
}

const encoder = new TextEncoder();

// MS-DOS time and date, local time, two-second steps, from 1980 on.
function dosTime(date: Date): { time: number; day: number } {
  const year = Math.min(Math.max(date.getFullYear(), 1980), 2107);
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    day: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

const ZIP32_LIMIT = 0xffffffff;

/** The archive's pieces in order: each member's header then its bytes, then the directory. */
export function storedZipParts(members: readonly ZipMember[], date: Date): Uint8Array<ArrayBuffer>[] {
  return zipParts(
    members,
    members.map((m) => crc32(m.data)),
    date,
  );
}

/** How many bytes one step sums or copies: several megabytes at once hold the page's frame for tens of ms. */
const STEP_BYTES = 512 * 1024;

/**
 * The same archive as one Blob, made in steps that each sum or copy at most
 * STEP_BYTES, so that the caller can run them between turns of the page.
 * The Blob is made of Blobs of a step's bytes each: one of the whole copies it at once.
 */
export function* storedZipBlobSteps(
  members: readonly ZipMember[],
  date: Date,
  type: string,
): Generator<void, Blob, void> {
  const crcs: number[] = [];
  for (const member of members) {
    let crc = 0;
    for (let at = 0; at < member.data.length; at += STEP_BYTES) {
      crc = crc32(member.data.subarray(at, at + STEP_BYTES), crc);
      yield;
    }
    crcs.push(crc);
  }
  const pieces: Blob[] = [];
  for (const part of zipParts(members, crcs, date)) {
    for (let at = 0; at < part.length; at += STEP_BYTES) {
      pieces.push(new Blob([part.subarray(at, at + STEP_BYTES)]));
      yield;
    }
  }
  return new Blob(pieces, { type });
}

function zipParts(members: readonly ZipMember[], crcs: readonly number[], date: Date): Uint8Array<ArrayBuffer>[] {
  const { time, day } = dosTime(date);
  const parts: Uint8Array<ArrayBuffer>[] = [];
  const directory: Uint8Array<ArrayBuffer>[] = [];
  let offset = 0;
  for (let k = 0; k < members.length; k++) {
    const member = members[k];
    const name = encoder.encode(member.name);
    const size = member.data.length;
    if (size > ZIP32_LIMIT || offset > ZIP32_LIMIT) throw new Error("The archive is too large to be written.");
    const crc = crcs[k];
    const utf8 = name.some((b) => b >= 0x80) ? 0x800 : 0;
    const local = new Uint8Array(30 + name.length);
    const l = new DataView(local.buffer);
    l.setUint32(0, 0x04034b50, true);
    l.setUint16(4, 20, true);
    l.setUint16(6, utf8, true);
    l.setUint16(8, 0, true);
    l.setUint16(10, time, true);
    l.setUint16(12, day, true);
    l.setUint32(14, crc, true);
    l.setUint32(18, size, true);
    l.setUint32(22, size, true);
    l.setUint16(26, name.length, true);
    local.set(name, 30);
    const central = new Uint8Array(46 + name.length);
    const c = new DataView(central.buffer);
    c.setUint32(0, 0x02014b50, true);
    c.setUint16(4, 20, true);
    c.setUint16(6, 20, true);
    c.setUint16(8, utf8, true);
    c.setUint16(12, time, true);
    c.setUint16(14, day, true);
    c.setUint32(16, crc, true);
    c.setUint32(20, size, true);
    c.setUint32(24, size, true);
    c.setUint16(28, name.length, true);
    c.setUint32(42, offset, true);
    central.set(name, 46);
    parts.push(local, member.data);
    directory.push(central);
    offset += local.length + size;
  }
  const directorySize = directory.reduce((n, d) => n + d.length, 0);
  if (offset > ZIP32_LIMIT) throw new Error("The archive is too large to be written.");
  const end = new Uint8Array(22);
  const e = new DataView(end.buffer);
  e.setUint32(0, 0x06054b50, true);
  e.setUint16(8, members.length, true);
  e.setUint16(10, members.length, true);
  e.setUint32(12, directorySize, true);
  e.setUint32(16, offset, true);
  return [...parts, ...directory, end];
}
