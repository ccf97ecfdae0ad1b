// A whole file's text read in place: its lines as index ranges, and the rows
// of a section kept as ranges beside their texts, so that the rows are read
// from the one text (see TextScanner) without a string per field.

/**
 * The lines of a text one after the other, as `splitLines` cuts them: at each
 * line feed, a carriage return before it belonging to the break; the piece
 * after the last line feed is a line too, kept whole.
 */
export class TextLines {
  /** The current line is text[start, end). */
  start = 0;
  end = 0;
  /** Lines moved to so far: the current line's number, from 1. */
  count = 0;
  private following = 0;

  constructor(readonly text: string) {}

  /** The next line starts at `offset`, which starts a line. */
  moveTo(offset: number): void {
    this.following = offset;
  }

  /** Moves to the next line; false when there is none. */
  next(): boolean {
    const text = this.text;
    const from = this.following;
    if (from > text.length) return false;
    const feed = text.indexOf("\n", from);
    this.start = from;
    if (feed < 0) {
      this.end = text.length;
      this.following = text.length + 1;
    } else {
      this.end = feed > from && text.charCodeAt(feed - 1) === 13 ? feed - 1 : feed;
      this.following = feed + 1;
    }
    this.count++;
    return true;
  }
}

/** Index ranges kept in the order found: range k is [starts[k], ends[k]). */
export class SpanList {
  starts: Int32Array;
  ends: Int32Array;
  length = 0;

  /** `capacity`: a guess at the count, so that a large file's lists grow a few times only. */
  constructor(capacity = 1024) {
    this.starts = new Int32Array(capacity);
    this.ends = new Int32Array(capacity);
  }

  push(start: number, end: number): void {
    if (this.length === this.starts.length) {
      this.starts = grown(this.starts);
      this.ends = grown(this.ends);
    }
    this.starts[this.length] = start;
    this.ends[this.length] = end;
    this.length++;
  }
}

/** The texts of the ranges in `text`, in an array made once at its size (growing one row by row would copy it again and again). */
export function spanTexts(text: string, spans: SpanList): string[] {
  const texts = new Array<string>(spans.length);
  for (let k = 0; k < spans.length; k++) texts[k] = text.slice(spans.starts[k], spans.ends[k]);
  return texts;
}

function grown(values: Int32Array): Int32Array {
  const larger = new Int32Array(values.length * 2);
  larger.set(values);
  return larger;
}
