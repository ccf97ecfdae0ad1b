// Small hostile and damaged ODB++ archives, made from scratch (a few from the
// shared sample archive, read in place), with the message each one must get.
// The page tests, the window tests and the benchmark build them through the
// exported functions; run alone it writes them into a folder:
//
//   node scripts/make-hostile-odb.mjs <folder>

import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { constants, deflateRawSync, gzipSync } from "node:zlib";

const here = dirname(fileURLToPath(import.meta.url));
const FIXTURES = process.env.CORVADEL_FIXTURES ?? resolve(here, "../../shared/fixtures");
export const SAMPLE_ARCHIVE = resolve(FIXTURES, "odbpp/sample_design.tgz");

const enc = (text) => new TextEncoder().encode(text);

// ---------------------------------------------------------------------------
// Containers

const CRC_TABLE = Array.from({ length: 256 }, (_v, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

export function crc32(data, crc = 0) {
  let c = ~crc >>> 0;
  for (let i = 0; i < data.length; i++) c = CRC_TABLE[(c ^ data[i]) & 0xff] ^ (c >>> 8);
  return ~c >>> 0;
}

function concat(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

const le32 = (v) => Uint8Array.of(v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff);
const le16 = (v) => Uint8Array.of(v & 0xff, (v >>> 8) & 0xff);

/** One ustar header and its padded data; `name` is written as given, `size` may lie. */
function tarMember({ name, data = new Uint8Array(0), mode = 0o644, type = "0", size = data.length }) {
  const block = new Uint8Array(512);
  const put = (offset, text) => block.set(enc(text), offset);
  put(0, name.slice(0, 100));
  put(100, mode.toString(8).padStart(7, "0") + "\0");
  put(108, "0000000\0");
  put(116, "0000000\0");
  put(124, size.toString(8).padStart(11, "0") + "\0");
  put(136, "14000000000\0");
  put(148, "        ");
  put(156, type);
  put(257, "ustar\0");
  put(263, "00");
  let sum = 0;
  for (const b of block) sum += b;
  put(148, sum.toString(8).padStart(6, "0") + "\0 ");
  const padded = new Uint8Array(Math.ceil(data.length / 512) * 512);
  padded.set(data);
  return concat([block, padded]);
}

/** A ustar archive of `[name, text or bytes, mode?]` members, ended by two zero blocks. */
export function tarOf(members) {
  return concat([
    ...members.map(([name, body, mode]) => tarMember({ name, data: typeof body === "string" ? enc(body) : body, mode })),
    new Uint8Array(1024),
  ]);
}

/** A ZIP archive of stored members. */
export function storedZipOf(members) {
  const locals = [];
  const central = [];
  let offset = 0;
  for (const [name, body] of members) {
    const data = typeof body === "string" ? enc(body) : body;
    const nameBytes = enc(name);
    const crc = crc32(data);
    const common = [le16(20), le16(0x800), le16(0), le16(0), le16(0x21), le32(crc), le32(data.length), le32(data.length), le16(nameBytes.length), le16(0)];
    const local = concat([le32(0x04034b50), ...common, nameBytes, data]);
    central.push(concat([le32(0x02014b50), le16(0x031e), ...common, le16(0), le16(0), le16(0), le32(0o100644 << 16), le32(offset), nameBytes]));
    locals.push(local);
    offset += local.length;
  }
  const directory = concat(central);
  const end = concat([le32(0x06054b50), le16(0), le16(0), le16(members.length), le16(members.length), le32(directory.length), le32(offset), le16(0)]);
  return concat([...locals, directory, end]);
}

// ---------------------------------------------------------------------------
// A small job

const PROFILE = "UNITS=MM\nS P 0\nOB 0 0 I\nOS 40 0\nOS 40 30\nOS 0 30\nOE\nSE\n";
const MATRIX = "LAYER {\nROW=1\nCONTEXT=BOARD\nTYPE=SIGNAL\nNAME=top\n}\nLAYER {\nROW=2\nCONTEXT=BOARD\nTYPE=SIGNAL\nNAME=bottom\n}\n";
const COMPONENTS = ["UNITS=MM", "CMP 0 5 5 0 N U1 PN-1 ;0=1", "CMP 0 15 5 90 N U2 PN-2", "CMP 0 25 5 0 N U3 PN-3", ""].join("\n");
const EDA = "UNITS=MM\n# PKG 0\nPKG SOIC8 1.27 -2 -1 2 1\nRC -2 -1 4 2\n";

/** The members of a small job of three components on a 40 x 30 mm board. */
export function smallJob() {
  return [
    ["job/misc/info", "UNITS=MM\nSAVE_APP=hostile\n"],
    ["job/misc/attrlist", "UNITS=MM\n.board_thickness = 1.6\n"],
    ["job/matrix/matrix", MATRIX],
    ["job/steps/pcb/profile", PROFILE],
    ["job/steps/pcb/eda/data", EDA],
    ["job/steps/pcb/layers/comp_+_top/components", COMPONENTS],
  ];
}

const gzip = (bytes, level = 9) => new Uint8Array(gzipSync(bytes, { level }));

// ---------------------------------------------------------------------------
// Bombs: a deflate stream of repeated byte-aligned blocks of zeros, so the
// archive is made in time proportional to its own size.

/** The CRC register after `n` zero bytes, as a map of each register bit. */
function zeroMap(n) {
  const columns = [];
  for (let bit = 0; bit < 32; bit++) {
    let c = (1 << bit) >>> 0;
    for (let i = 0; i < n; i++) c = CRC_TABLE[c & 0xff] ^ (c >>> 8);
    columns.push(c >>> 0);
  }
  return columns;
}

function applyMap(columns, register) {
  let out = 0;
  for (let bit = 0; bit < 32; bit++) if ((register >>> bit) & 1) out ^= columns[bit];
  return out >>> 0;
}

export function zeroDeflate(headerBytes, zeroBytes) {
  const sync = { finishFlush: constants.Z_SYNC_FLUSH, level: 9 };
  const mib = 1 << 20;
  const segment = new Uint8Array(deflateRawSync(new Uint8Array(mib), sync));
  const parts = [new Uint8Array(deflateRawSync(headerBytes, sync))];
  const whole = Math.floor(zeroBytes / mib);
  for (let k = 0; k < whole; k++) parts.push(segment);
  const rest = zeroBytes - whole * mib;
  if (rest > 0) parts.push(new Uint8Array(deflateRawSync(new Uint8Array(rest), sync)));
  parts.push(new Uint8Array(deflateRawSync(new Uint8Array(0), { finishFlush: constants.Z_FINISH })));
  // CRC of the expanded bytes: the header, then the zeros, a mebibyte at a
  // time through the linear map that a mebibyte of zeros is on the register.
  let crc = crc32(headerBytes);
  const step = zeroMap(mib);
  let register = ~crc >>> 0;
  for (let k = 0; k < whole; k++) register = applyMap(step, register);
  crc = ~register >>> 0;
  if (rest > 0) crc = crc32(new Uint8Array(rest), crc);
  return { deflate: concat(parts), crc, length: headerBytes.length + zeroBytes };
}

/**
 * A .tgz whose one member is `expanded` zero bytes; `statedLength` replaces
 * the length in the gzip trailer (a bomb that lies about its size).
 */
export function tgzBomb(expanded = 1 << 30, statedLength = undefined) {
  const header = tarMember({ name: "job/steps/pcb/eda/data", size: expanded }).subarray(0, 512);
  const { deflate, crc, length } = zeroDeflate(header, expanded);
  const head = Uint8Array.of(0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 2, 3);
  return concat([head, deflate, le32(crc), le32(statedLength ?? length % 2 ** 32)]);
}

/** A .zip whose one member is `expanded` zero bytes, stated as `statedLength` in its headers. */
export function zipBomb(expanded = 1 << 30, statedLength = expanded) {
  const { deflate, crc } = zeroDeflate(new Uint8Array(0), expanded);
  const name = enc("job/steps/pcb/eda/data");
  const common = [le16(20), le16(0x800), le16(8), le16(0), le16(0x21), le32(crc), le32(deflate.length), le32(statedLength), le16(name.length), le16(0)];
  const local = concat([le32(0x04034b50), ...common, name, deflate]);
  const central = concat([le32(0x02014b50), le16(0x031e), ...common, le16(0), le16(0), le16(0), le32(0), le32(0), name]);
  const end = concat([le32(0x06054b50), le16(0), le16(0), le16(1), le16(1), le32(central.length), le32(local.length), le16(0)]);
  return concat([local, central, end]);
}

// ---------------------------------------------------------------------------
// The cases

const BOMB_MESSAGE = /^The archive expands to more than \d+(?:\.\d)? [MG]iB; it is not read\.$/;

function flipByte(bytes, at) {
  const out = bytes.slice();
  out[at] ^= 0x5a;
  return out;
}

/**
 * Archives that must be refused, each with the error its import gives
 * (a text, or a pattern where the figure depends on the archive's size).
 */
export function refusedArchives({ bombs = true, lyingBombSize = 300 << 20 } = {}) {
  const tar = tarOf(smallJob());
  const stored = gzip(tar, 0);
  const whole = gzip(tar);
  const cases = [
    {
      name: "one byte changed.tgz",
      // Stored blocks: the changed byte is data, so only the CRC tells.
      bytes: flipByte(stored, stored.length - 2000),
      message: "The archive is damaged: CRC mismatch in the gzip stream",
    },
    {
      name: "wrong length.tgz",
      bytes: flipByte(whole, whole.length - 3),
      message: "The archive is damaged: length mismatch in the gzip stream",
    },
    {
      name: "gzip cut short.tgz",
      bytes: whole.subarray(0, whole.length >> 1),
      message: "The archive is damaged: the gzip stream is cut short",
    },
    {
      name: "gzip trailer missing.tgz",
      bytes: whole.subarray(0, whole.length - 8),
      message: "The archive is damaged: the gzip stream is cut short",
    },
    {
      name: "tar cut short.tgz",
      // Cut inside the last member and compressed whole again: only the tar shows it.
      bytes: gzip(tar.subarray(0, tar.length - 1024 - 512 + 40)),
      message: "The archive is damaged: job/steps/pcb/layers/comp_+_top/components is cut short",
    },
    {
      name: "second member damaged.tgz",
      bytes: (() => {
        const second = gzip(tar.subarray(3072), 0);
        return concat([gzip(tar.subarray(0, 3072)), flipByte(second, 40)]);
      })(),
      message: "The archive is damaged: CRC mismatch in gzip member 2",
    },
    {
      name: "junk after the stream.tgz",
      bytes: concat([whole, enc("trailing junk")]),
      message: "The archive is damaged: unexpected bytes after gzip member 1",
    },
    { name: "plain tar.tgz", bytes: tar, message: "The archive is damaged: it is not a gzip stream" },
    {
      name: "one byte changed.zip",
      bytes: (() => {
        const zip = storedZipOf(smallJob());
        return flipByte(zip, zip.indexOf(enc("UNITS=MM\n# PKG")[0], zip.indexOf(enc("eda/data")[0])) + 60);
      })(),
      message: /^The archive is damaged: CRC mismatch in job\//,
    },
    {
      name: "zip cut short.zip",
      bytes: storedZipOf(smallJob()).subarray(0, 300),
      message: "The archive is damaged: no ZIP directory was found",
    },
  ];
  if (bombs) {
    cases.push({ name: "bomb 1 GiB.tgz", bytes: tgzBomb(), message: BOMB_MESSAGE });
    cases.push({ name: "bomb 1 GiB.zip", bytes: zipBomb(), message: BOMB_MESSAGE });
    // Bombs that state a small size: only the count while inflating stops them.
    const mib = Math.round(lyingBombSize / (1 << 20));
    cases.push({ name: `bomb ${mib} MiB stated small.tgz`, bytes: tgzBomb(lyingBombSize, 4096), message: BOMB_MESSAGE });
    cases.push({ name: `bomb ${mib} MiB stated small.zip`, bytes: zipBomb(lyingBombSize, 4096), message: BOMB_MESSAGE });
  }
  if (existsSync(SAMPLE_ARCHIVE)) {
    const sample = new Uint8Array(readFileSync(SAMPLE_ARCHIVE));
    cases.push({
      name: "sample_design one byte changed.tgz",
      bytes: flipByte(sample, Math.floor(sample.length / 2)),
      message: /^The archive is damaged: /,
    });
    cases.push({
      name: "sample_design cut short.tgz",
      bytes: sample.subarray(0, Math.floor(sample.length * 0.6)),
      message: "The archive is damaged: the gzip stream is cut short",
    });
    // Cuts whose last four bytes, read as the stated length, pass the size bound.
    for (const cut of [2, 13, 34]) {
      cases.push({
        name: `sample_design without its last ${cut} bytes.tgz`,
        bytes: sample.subarray(0, sample.length - cut),
        message: "The archive is damaged: the gzip stream is cut short",
      });
    }
  }
  return cases;
}

/** A job read from two gzip members, one after the other. */
export function twoMemberArchive() {
  const tar = tarOf(smallJob());
  return concat([gzip(tar.subarray(0, 2048)), gzip(tar.subarray(2048))]);
}

/** A job whose profile holds a point at 1e307 inch: finite in the file, infinite in millimetres. */
export function hugeNumberArchive() {
  const members = smallJob().map(([path, text]) =>
    path.endsWith("/profile")
      ? [path, "UNITS=INCH\nS P 0\nOB 0 0 I\nOS 1.5 0\nOS 1e307 1\nOS 1.5 1\nOS 0 1\nOE\nSE\n"]
      : path.endsWith("/components")
        ? [path, COMPONENTS.replace("CMP 0 25 5 0 N U3 PN-3", "CMP 0 25 5e300 0 N U3 PN-3\nCMP 0 1e8 5 0 N U4 PN-4")]
        : [path, text],
  );
  return gzip(tarOf(members));
}

/**
 * A small job whose matrix names one layer again and again, with an
 * attribute list for that name: the list is read once, whatever the count.
 */
export function repeatedAttributeArchive(layers = 20000) {
  const matrix = [];
  for (let i = 0; i < layers; i++) matrix.push(`LAYER {\nROW=${i + 1}\nCONTEXT=BOARD\nTYPE=SIGNAL\nNAME=top\n}`);
  const attr = ["UNITS=MM"];
  for (let i = 0; i < 2000; i++) attr.push(`.attr_${i} = ${i}`);
  attr.push(".copper_weight = 1");
  const members = smallJob().map(([path, text]) => [path, path.endsWith("matrix/matrix") ? matrix.join("\n") + "\n" : text]);
  members.push(["job/steps/pcb/layers/top/attrlist", attr.join("\n") + "\n"]);
  return gzip(tarOf(members));
}

/** A matrix of `blocks` LAYER blocks of which none is ever closed. */
export function openLayerArchive(blocks = 20000) {
  const matrix = [];
  for (let i = 0; i < blocks; i++) matrix.push("LAYER {", `ROW=${i + 1}`, "CONTEXT=BOARD", `NAME=l${i}`);
  const members = smallJob().map(([path, text]) => [path, path.endsWith("matrix/matrix") ? matrix.join("\n") + "\n" : text]);
  return gzip(tarOf(members));
}

/** Paths that leave the job, a setuid member and a member with a backslash path. */
export const ESCAPING_PATHS = ["../../evil", "job/steps/../../../evil", "/tmp/evil", "..\\..\\evil", "job\\..\\..\\evil"];

export function escapingPathArchive() {
  const members = smallJob().map(([path, text]) => [path, text, path.endsWith("/eda/data") ? 0o4755 : 0o644]);
  for (const path of ESCAPING_PATHS) members.push([path, "escaped\n", 0o755]);
  members.push(["job/steps/pcb/misc_notes", "kept\n", 0o6777]);
  return gzip(tarOf(members));
}

// ---------------------------------------------------------------------------

function main(folder) {
  mkdirSync(folder, { recursive: true });
  const write = (name, bytes) => {
    writeFileSync(join(folder, name), bytes);
    console.log(`${name}\t${bytes.length} bytes`);
  };
  for (const c of refusedArchives()) write(c.name, c.bytes);
  write("two members.tgz", twoMemberArchive());
  write("huge number.tgz", hugeNumberArchive());
  write("repeated attribute list.tgz", repeatedAttributeArchive());
  write("open layer.tgz", openLayerArchive());
  write("escaping paths.tgz", escapingPathArchive());
}

if (process.argv[1] !== undefined && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  if (process.argv.length < 3) {
    console.error("usage: node scripts/make-hostile-odb.mjs <folder>");
    process.exit(2);
  }
  main(resolve(process.argv[2]));
}
