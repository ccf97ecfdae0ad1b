// White space as JavaScript's \s and String.prototype.trim see it, told from a
// character code: the readers scan lines by hand where a regular expression per
// line cost too much.

/** White space as the readers' trimming and field splitting see it. */
export function isWhiteSpace(code: number): boolean {
  if (code === 32 || (code >= 9 && code <= 13)) return true;
  if (code < 160) return false;
  return (
    code === 160 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

// The scans below loop here rather than call isWhiteSpace per character from
// another module: a module loader may reach an imported function through a
// getter on every call.

/** The first index from `i` (before `end`) that is not white space; `end` when there is none. */
export function skipWhiteSpace(text: string, i: number, end: number): number {
  while (i < end && isWhiteSpace(text.charCodeAt(i))) i++;
  return i;
}

/** The first index from `i` (before `end`) that is white space; `end` when there is none. */
export function findWhiteSpace(text: string, i: number, end: number): number {
  while (i < end && !isWhiteSpace(text.charCodeAt(i))) i++;
  return i;
}

/** The end of text[start, end) without its trailing white space. */
export function trimmedEnd(text: string, start: number, end: number): number {
  while (end > start && isWhiteSpace(text.charCodeAt(end - 1))) end--;
  return end;
}
