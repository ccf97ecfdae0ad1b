// Plain decimal numbers read in place from a record line, without a text per number.

export function isDigitCode(c: number): boolean {
  return c >= 48 && c <= 57;
}

/** The first index from `i` (before `end`) that is no ASCII digit; `end` when there is none. */
export function skipDigits(line: string, i: number, end: number): number {
  while (i < end && isDigitCode(line.charCodeAt(i))) i++;
  return i;
}

/** End of a [+-]?\d+(?:\.\d*)? number at `i`, or -1. */
export function plainNumberEnd(line: string, i: number): number {
  const c = line.charCodeAt(i);
  if (c === 43 || c === 45) i++;
  const digits = i;
  while (i < line.length && isDigitCode(line.charCodeAt(i))) i++;
  if (i === digits) return -1;
  if (line.charCodeAt(i) === 46) {
    i++;
    while (i < line.length && isDigitCode(line.charCodeAt(i))) i++;
  }
  return i;
}

/** 10 to the power n, exactly, for n up to 22. */
const EXACT_TENS = Array.from({ length: 23 }, (_, n) => 10 ** n);

/**
 * The plain decimal number line[start, end) as Number() reads it. With at
 * most 15 digits and 22 decimals the digits and the power of ten are exact
 * doubles and one division rounds as Number() does; longer ones go through
 * Number(). Spares a text per number on the many toeprint lines.
 */
export function decimalIn(line: string, start: number, end: number): number {
  let i = start;
  const sign = line.charCodeAt(i);
  if (sign === 43 || sign === 45) i++;
  let digits = 0;
  let decimals = -1;
  let m = 0;
  for (; i < end; i++) {
    const c = line.charCodeAt(i);
    if (c === 46) {
      decimals = 0;
      continue;
    }
    m = m * 10 + (c - 48);
    digits++;
    if (decimals >= 0) decimals++;
  }
  if (digits > 15 || decimals > 22) return Number(line.slice(start, end));
  const value = decimals > 0 ? m / EXACT_TENS[decimals] : m;
  return sign === 45 ? -value : value;
}
