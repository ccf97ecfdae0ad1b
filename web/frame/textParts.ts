// A long text kept as the flat pieces it was built from. Joined, a text of
// tens of megabytes is laid out in one go the first time any character of it
// is read (140 ms for a large board's project, the page held all the while);
// the bridge sends the pieces as they are.

export class TextParts {
  readonly length: number;

  constructor(readonly parts: readonly string[]) {
    let n = 0;
    for (const p of parts) n += p.length;
    this.length = n;
  }

  toString(): string {
    return this.parts.join("");
  }
}

/** A text as a string, or as its pieces. */
export type LongText = string | TextParts;
