// Low-level text rules shared by the IDF readers. Everything here must stay
// linear in the length of a line: the readers meet files from every ECAD tool
// and must not stall on a damaged one (a megabyte of quotes on one line).

import { isWhiteSpace } from "@/frame/whiteSpace";

/** Splits at each line feed; a carriage return before it belongs to the break. */
export function splitLines(text: string): string[] {
  const lines: string[] = [];
  let start = 0;
  for (;;) {
    const end = text.indexOf("\n", start);
    if (end < 0) {
      lines.push(text.slice(start));
      return lines;
    }
    lines.push(text.slice(start, end > start && text.charCodeAt(end - 1) === 13 ? end - 1 : end));
    start = end + 1;
  }
}

export { isWhiteSpace };

/**
 * isWhiteSpace with its ASCII answer inline: the scanning loops test every
 * character, and a call per character (across modules) would cost more than the test.
 */
function isBlankCode(code: number): boolean {
  // Most characters are printable ASCII: one comparison settles them.
  if (code <= 32) return code === 32 || (code >= 9 && code <= 13);
  return code >= 160 && isWhiteSpace(code);
}

const WHITE_SPACE_RUN = /\s+/;

/** Fields of a trimmed line; a blank line has one empty field. */
export function splitFields(trimmed: string): string[] {
  return trimmed.split(WHITE_SPACE_RUN);
}

/**
 * Finds the fields of a line without building the trimmed text or the field
 * list: the large sections (holes, placements) are read far faster this way.
 * Field k (from 0) is `line.slice(start[k], end[k])`; the count agrees with
 * `splitFields(line.trim()).length`.
 */
export class FieldScanner {
  readonly start: Int32Array;
  readonly end: Int32Array;
  private line = "";

  constructor(readonly capacity: number) {
    this.start = new Int32Array(capacity);
    this.end = new Int32Array(capacity);
  }

  /**
   * Scans `line`, keeping the bounds of the first `capacity` fields; returns the field count,
   * or `limit` once that many are found (the rest of the line is not looked at).
   */
  scan(line: string, limit = Infinity): number {
    this.line = line;
    const n = line.length;
    let count = 0;
    let i = 0;
    while (count < limit) {
      while (i < n && isBlankCode(line.charCodeAt(i))) i++;
      if (i >= n) break;
      const fieldStart = i;
      while (i < n && !isBlankCode(line.charCodeAt(i))) i++;
      if (count < this.capacity) {
        this.start[count] = fieldStart;
        this.end[count] = i;
      }
      count++;
    }
    if (count === 0) {
      // A blank line has one empty field.
      this.start[0] = 0;
      this.end[0] = 0;
      return 1;
    }
    return count;
  }

  field(k: number): string {
    return this.line.slice(this.start[k], this.end[k]);
  }

  /** Field k read as a number (see readNumber). */
  number(k: number): number {
    return readNumberAt(this.line, this.start[k]);
  }

  /** Field k read as an integer (see readInteger). */
  integer(k: number): number {
    return readIntegerAt(this.line, this.start[k]);
  }
}

function isDigit(code: number): boolean {
  return code >= 48 && code <= 57;
}

/**
 * Length of the longest leading decimal number of `text` from `start`
 * (optional sign, digits with an optional fraction or a bare fraction,
 * optional exponent); 0 when there is none.
 */
export function numberPrefixLength(text: string, start = 0): number {
  const n = text.length;
  let i = start;
  let c = i < n ? text.charCodeAt(i) : -1;
  if (c === 43 || c === 45) c = ++i < n ? text.charCodeAt(i) : -1;
  let digits = 0;
  while (i < n && isDigit(text.charCodeAt(i))) {
    i++;
    digits++;
  }
  if (i < n && text.charCodeAt(i) === 46) {
    let j = i + 1;
    let fraction = 0;
    while (j < n && isDigit(text.charCodeAt(j))) {
      j++;
      fraction++;
    }
    if (digits > 0 || fraction > 0) {
      i = j;
      digits += fraction;
    }
  }
  if (digits === 0) return 0;
  if (i < n && (text.charCodeAt(i) | 32) === 101) {
    let j = i + 1;
    const s = j < n ? text.charCodeAt(j) : -1;
    if (s === 43 || s === 45) j++;
    const expStart = j;
    while (j < n && isDigit(text.charCodeAt(j))) j++;
    if (j > expStart) i = j;
  }
  return i - start;
}

// Index just after what the last readNumberAt took (never past its field):
// the scanner goes on from there instead of walking the number's digits again.
let lastNumberEnd = 0;

// Powers of ten that a double holds exactly.
const EXACT_POWERS_OF_TEN = Array.from({ length: 23 }, (_, k) => 10 ** k);

/**
 * The leading decimal number of `text` from `start`, as `readNumber` reads it.
 * Short plain numbers (the bulk of every IDF file) are converted without
 * building a string: at most 15 digits fit a double exactly, and one division
 * by an exact power of ten rounds just as the full conversion does.
 */
export function readNumberAt(text: string, start: number): number {
  const n = text.length;
  let i = start;
  let c = i < n ? text.charCodeAt(i) : -1;
  const negative = c === 45;
  if (c === 43 || c === 45) c = ++i < n ? text.charCodeAt(i) : -1;
  let mantissa = 0;
  let digits = 0;
  let fraction = 0;
  while (c >= 48 && c <= 57) {
    mantissa = mantissa * 10 + (c - 48);
    digits++;
    c = ++i < n ? text.charCodeAt(i) : -1;
  }
  if (c === 46) {
    c = ++i < n ? text.charCodeAt(i) : -1;
    while (c >= 48 && c <= 57) {
      mantissa = mantissa * 10 + (c - 48);
      digits++;
      fraction++;
      c = ++i < n ? text.charCodeAt(i) : -1;
    }
  }
  lastNumberEnd = i;
  if (digits === 0) return Number.NaN;
  if (digits <= 15 && (c | 32) !== 101) {
    const value = mantissa / EXACT_POWERS_OF_TEN[fraction];
    return negative ? -value : value;
  }
  const length = numberPrefixLength(text, start);
  lastNumberEnd = start + length;
  const value = Number(text.slice(start, start + length));
  return Math.abs(value) <= MAX_MAGNITUDE ? value : Number.NaN;
}

/**
 * Fields and numbers found in place in a whole file's text, by index: the
 * large sections are read without a string per line or per field. Bounds are
 * [i, end) within one line.
 */
export class TextScanner {
  constructor(readonly text: string) {}

  isBlankAt(i: number): boolean {
    return isBlankCode(this.text.charCodeAt(i));
  }

  /** Index of the first character in [i, end) that is not white space; `end` when none. */
  skipBlanks(i: number, end: number): number {
    const text = this.text;
    while (i < end && isBlankCode(text.charCodeAt(i))) i++;
    return i;
  }

  /** Index of the first white space in [i, end); `end` when none. */
  fieldEnd(i: number, end: number): number {
    const text = this.text;
    while (i < end && !isBlankCode(text.charCodeAt(i))) i++;
    return i;
  }

  /** Index just after the last character in [start, end) that is not white space; `start` when none. */
  trimmedEnd(start: number, end: number): number {
    const text = this.text;
    while (end > start && isBlankCode(text.charCodeAt(end - 1))) end--;
    return end;
  }

  /**
   * The number that the field at `i` starts with (see readNumber). A number
   * holds no white space, so it ends within its field without a bound.
   */
  number(i: number): number {
    return readNumberAt(this.text, i);
  }

  /** Index just after what the last `number` read: at most the end of its field. */
  afterNumber(): number {
    return lastNumberEnd;
  }
}

// Slots of a NamePool; a power of two. Enough for the distinct package and
// part names of a large board to keep their strings.
const POOL_SLOTS = 1 << 14;
// Longer names are rarely repeated; they are made each time.
const POOL_MAX_LENGTH = 40;

/**
 * Names taken from a text (packages, part numbers, a hole's owner) repeat
 * across thousands of rows: the same characters give the same string while
 * its slot holds it, so a large board keeps one copy of each name instead of
 * one per row.
 */
export class NamePool {
  private readonly names: string[] = new Array<string>(POOL_SLOTS).fill("");

  constructor(readonly text: string) {}

  /** text[start, end). */
  name(start: number, end: number): string {
    const text = this.text;
    const length = end - start;
    if (length > POOL_MAX_LENGTH) return text.slice(start, end);
    let hash = length;
    for (let i = start; i < end; i++) hash = (Math.imul(hash, 31) + text.charCodeAt(i)) | 0;
    const slot = (hash ^ (hash >>> 15)) & (POOL_SLOTS - 1);
    const known = this.names[slot];
    if (known.length === length && sameText(known, text, start)) return known;
    const made = text.slice(start, end);
    this.names[slot] = made;
    return made;
  }
}

/** Whether `text` holds all of `name` at `start`. */
function sameText(name: string, text: string, start: number): boolean {
  for (let k = 0; k < name.length; k++) {
    if (name.charCodeAt(k) !== text.charCodeAt(start + k)) return false;
  }
  return true;
}

/**
 * The largest magnitude a number may have: half the largest double, so that
 * the difference of any two numbers read (a board's width from its outline)
 * stays finite.
 */
export const MAX_MAGNITUDE = Number.MAX_VALUE / 2;

/** Reads the leading decimal number of a field ("1.6mm" reads 1.6); NaN when none or infinite. */
export function readNumber(field: string): number {
  return readNumberAt(field, 0);
}

/** Reads an optional sign and the leading digits ("2.5" reads 2); NaN when there are none or beyond 2^53. */
export function readInteger(field: string): number {
  return readIntegerAt(field, 0);
}

/** readInteger of the text from `start`, without taking the field out of it. */
export function readIntegerAt(text: string, start: number): number {
  const n = text.length;
  let i = start;
  const sign = i < n ? text.charCodeAt(i) : -1;
  if (sign === 43 || sign === 45) i++;
  const digitsStart = i;
  let value = 0;
  while (i < n && isDigit(text.charCodeAt(i))) value = value * 10 + (text.charCodeAt(i++) - 48);
  if (i === digitsStart) return Number.NaN;
  // Fifteen digits are exact as summed; longer ones are left to Number.
  if (i - digitsStart > 15) value = Number(text.slice(digitsStart, i));
  // Beyond 2^53 an integer no longer names one loop or count.
  if (!Number.isSafeInteger(value)) return Number.NaN;
  return sign === 45 ? -value : value;
}

// ---------------------------------------------------------------------------
// Quoted texts.
//
// The readers look for quoted texts in a row, each as short as possible,
// separated by white space, anywhere in the line, as the regular expression
// /"(.*?)"\s+"(.*?)"/ (and its longer forms) would find them. A backtracking
// engine needs quadratic time or worse for such a pattern on a hostile line, so
// the match is computed directly: right to left, for each quote, whether the
// rest of the chain can still be completed from it.

const QUOTE = 34;

/** Characters that a regular expression's "." does not match. */
function isLineTerminator(code: number): boolean {
  return code === 10 || code === 13 || code === 0x2028 || code === 0x2029;
}

/**
 * What may follow the closing quote of the last text. Returns the end index of
 * the accepted tail, or -1 when the tail does not match there.
 */
export type QuotedTail = (line: string, afterClose: number) => number;

export interface QuotedChainMatch {
  texts: string[];
  /** Index just after the last closing quote. */
  lastClose: number;
}

/**
 * Leftmost, shortest match of `count` quoted texts separated by white space,
 * optionally followed by `tail`. Null when the line holds no such chain.
 */
export function matchQuotedChain(line: string, count: number, tail?: QuotedTail): QuotedChainMatch | null {
  const n = line.length;
  let quotes = 0;
  for (let i = line.indexOf('"'); i >= 0 && quotes < count * 2; i = line.indexOf('"', i + 1)) quotes++;
  if (quotes < count * 2) return null;

  // nextTerm[i]: first line terminator at or after i (n when none).
  const nextTerm = new Int32Array(n + 2);
  nextTerm[n] = n;
  nextTerm[n + 1] = n;
  for (let i = n - 1; i >= 0; i--) nextTerm[i] = isLineTerminator(line.charCodeAt(i)) ? i : nextTerm[i + 1];

  // sep[p]: for a closing quote at p followed by white space and a quote, the
  // index of that opening quote; -1 otherwise.
  const sep = new Int32Array(n).fill(-1);
  for (let p = 0; p < n; p++) {
    if (line.charCodeAt(p) !== QUOTE) continue;
    let q = p + 1;
    while (q < n && isWhiteSpace(line.charCodeAt(q))) q++;
    if (q > p + 1 && q < n && line.charCodeAt(q) === QUOTE) sep[p] = q;
  }

  // next[j][i]: first index >= i where the closing quote of text j (0-based)
  // can stand so that the rest of the chain matches; n when none.
  const next: Int32Array[] = [];
  for (let j = count - 1; j >= 0; j--) {
    const table = new Int32Array(n + 2);
    table[n] = n;
    table[n + 1] = n;
    const later = j === count - 1 ? null : next[0];
    for (let p = n - 1; p >= 0; p--) {
      let ok = false;
      if (line.charCodeAt(p) === QUOTE) {
        if (later === null) {
          ok = tail === undefined || tail(line, p + 1) >= 0;
        } else {
          const q = sep[p];
          ok = q >= 0 && later[q + 1] < nextTerm[q + 1];
        }
      }
      table[p] = ok ? p : table[p + 1];
    }
    next.unshift(table);
  }

  for (let s = 0; s < n; s++) {
    if (line.charCodeAt(s) !== QUOTE) continue;
    if (next[0][s + 1] >= nextTerm[s + 1]) continue;
    const texts: string[] = [];
    let open = s;
    let close = -1;
    for (let j = 0; j < count; j++) {
      close = next[j][open + 1];
      texts.push(line.slice(open + 1, close));
      if (j < count - 1) open = sep[close];
    }
    return { texts, lastClose: close + 1 };
  }
  return null;
}

// A name written without quotes: a run of characters without blanks and
// without quotes. Real IDF writers quote a name only when it holds a blank.
export const NAME_PATTERN = String.raw`(?:"([^"]*)"|([^\s"]+))`;
const NAME = NAME_PATTERN;

export const THREE_NAMES = new RegExp(String.raw`^${NAME}\s+${NAME}\s+${NAME}$`);
export const TWO_NAMES = new RegExp(String.raw`^${NAME}\s+${NAME}$`);

/** The names of a match of a pattern built from NAME, quoted or bare. */
export function namesOf(match: RegExpExecArray, count: number, first = 1): string[] {
  const names: string[] = [];
  for (let k = 0; k < count; k++) {
    const quoted = match[first + 2 * k];
    names.push(quoted !== undefined ? quoted : match[first + 2 * k + 1]);
  }
  return names;
}
