// The size a raw deflate stream inflates to, found by decoding its symbols
// without writing any output: a bomb's length-258 copies cost one step each
// instead of 258 bytes, so a stream that would fill a gibibyte is measured
// in milliseconds and without memory.

const LENGTH_BASE = Uint16Array.of(
  3,
  4,
  5,
  6,
  7,
  8,
  9,
  10,
  11,
  13,
  15,
  17,
  19,
  23,
  27,
  31,
  35,
  43,
  51,
  59,
  67,
  83,
  99,
  115,
  131,
  163,
  195,
  227,
  258,
);
const LENGTH_EXTRA = Uint8Array.of(
  0,
  0,
  0,
  0,
  0,
  0,
  0,
  0,
  1,
  1,
  1,
  1,
  2,
  2,
  2,
  2,
  3,
  3,
  3,
  3,
  4,
  4,
  4,
  4,
  5,
  5,
  5,
  5,
  0,
);
const DIST_BASE = Uint32Array.of(
  1,
  2,
  3,
  4,
  5,
  7,
  9,
  13,
  17,
  25,
  33,
  49,
  65,
  97,
  129,
  193,
  257,
  385,
  513,
  769,
  1025,
  1537,
  2049,
  3073,
  4097,
  6145,
  8193,
  12289,
  16385,
  24577,
);
const DIST_EXTRA = Uint8Array.of(
  0,
  0,
  0,
  0,
  1,
  1,
  2,
  2,
  3,
  3,
  4,
  4,
  5,
  5,
  6,
  6,
  7,
  7,
  8,
  8,
  9,
  9,
  10,
  10,
  11,
  11,
  12,
  12,
  13,
  13,
);
const CODE_LENGTH_ORDER = Uint8Array.of(16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15);

class Malformed extends Error {}

/** A decoding table indexed by the next `bits` input bits: symbol << 4 | code length, 0 where no code fits. */
interface Table {
  entries: Int32Array;
  bits: number;
}

function buildTable(lengths: Uint8Array, count: number): Table {
  const perLength = new Uint16Array(16);
  let bits = 1;
  for (let s = 0; s < count; s++) {
    perLength[lengths[s]]++;
    if (lengths[s] > bits) bits = lengths[s];
  }
  perLength[0] = 0;
  const next = new Uint16Array(16);
  let code = 0;
  for (let len = 1; len < 16; len++) {
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
    if (code + perLength[len] > 1 << len) throw new Malformed();
  }
  const entries = new Int32Array(1 << bits);
  for (let s = 0; s < count; s++) {
    const len = lengths[s];
    if (len === 0) continue;
    let c = next[len]++;
    let reversed = 0;
    for (let k = 0; k < len; k++, c >>= 1) reversed = (reversed << 1) | (c & 1);
    for (let at = reversed; at < entries.length; at += 1 << len) entries[at] = (s << 4) | len;
  }
  return { entries, bits };
}

let fixed: [Table, Table] | undefined;

function fixedTables(): [Table, Table] {
  if (fixed === undefined) {
    const lit = new Uint8Array(288);
    lit.fill(8, 0, 144).fill(9, 144, 256).fill(7, 256, 280).fill(8, 280, 288);
    fixed = [buildTable(lit, 288), buildTable(new Uint8Array(30).fill(5), 30)];
  }
  return fixed;
}

/**
 * The inflated length of the raw deflate stream that starts at byte `start`,
 * or, as soon as it passes `limit`, some length above `limit`. Null when the
 * stream is not valid deflate data or is cut short: the inflater that reads
 * it then names the damage.
 */
export function deflatedStreamSize(data: Uint8Array, start: number, limit: number): number | null {
  const end = data.length * 8;
  let pos = start * 8;
  // The next 32 bits from `pos` (bytes past the end read as zero; `pos` is checked against `end`).
  const peek = () => {
    const at = pos >>> 3;
    const word = (data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (data[at + 3] << 24)) >>> 0;
    const high = data[at + 4] ?? 0;
    const shift = pos & 7;
    return shift === 0 ? word : ((word >>> shift) | (high << (32 - shift))) >>> 0;
  };
  const take = (n: number) => {
    const value = n === 0 ? 0 : peek() & ((1 << n) - 1);
    pos += n;
    return value;
  };
  const decode = (table: Table) => {
    const entry = table.entries[peek() & ((1 << table.bits) - 1)];
    if (entry === 0) throw new Malformed();
    pos += entry & 15;
    return entry >>> 4;
  };
  let total = 0;
  try {
    for (;;) {
      if (pos + 3 > end) return null;
      const last = take(1);
      const type = take(2);
      if (type === 0) {
        pos = (pos + 7) & ~7;
        const at = pos >>> 3;
        if (at + 4 > data.length) return null;
        const length = data[at] | (data[at + 1] << 8);
        if ((length ^ 0xffff) !== (data[at + 2] | (data[at + 3] << 8))) return null;
        pos += (4 + length) * 8;
        total += length;
      } else {
        let lit: Table;
        let dist: Table;
        if (type === 1) [lit, dist] = fixedTables();
        else if (type === 2) [lit, dist] = dynamicTables();
        else return null;
        for (;;) {
          if (pos > end) return null;
          const symbol = decode(lit);
          if (symbol < 256) {
            total++;
            continue;
          }
          if (symbol === 256) break;
          const l = symbol - 257;
          if (l >= 29) return null;
          const length = LENGTH_BASE[l] + take(LENGTH_EXTRA[l]);
          const d = decode(dist);
          if (d >= 30) return null;
          const distance = DIST_BASE[d] + take(DIST_EXTRA[d]);
          // A copy from before the stream's start is damage, not a size.
          if (distance > total) return null;
          total += length;
          if (total > limit) return total;
        }
      }
      if (pos > end) return null;
      if (total > limit || last) return total;
    }
  } catch (error) {
    if (error instanceof Malformed) return null;
    throw error;
  }

  function dynamicTables(): [Table, Table] {
    const literals = take(5) + 257;
    const distances = take(5) + 1;
    const codeLengthCount = take(4) + 4;
    const codeLengths = new Uint8Array(19);
    for (let k = 0; k < codeLengthCount; k++) codeLengths[CODE_LENGTH_ORDER[k]] = take(3);
    const lengthTable = buildTable(codeLengths, 19);
    const lengths = new Uint8Array(literals + distances);
    for (let k = 0; k < lengths.length;) {
      if (pos > end) throw new Malformed();
      const symbol = decode(lengthTable);
      if (symbol < 16) {
        lengths[k++] = symbol;
        continue;
      }
      let repeat: number;
      let value = 0;
      if (symbol === 16) {
        if (k === 0) throw new Malformed();
        value = lengths[k - 1];
        repeat = 3 + take(2);
      } else if (symbol === 17) repeat = 3 + take(3);
      else repeat = 11 + take(7);
      if (k + repeat > lengths.length) throw new Malformed();
      lengths.fill(value, k, k + repeat);
      k += repeat;
    }
    if (lengths[256] === 0) throw new Malformed();
    return [buildTable(lengths.subarray(0, literals), literals), buildTable(lengths.subarray(literals), distances)];
  }
}
