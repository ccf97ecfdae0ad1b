// A file written straight into its bytes.

const encoder = new TextEncoder();

/** Copies a short piece with a plain loop, which beats a call to set(); returns where it ends. */
function copyInto(buffer: Uint8Array, at: number, piece: Uint8Array): number {
  for (let i = 0; i < piece.length; i++) buffer[at++] = piece[i];
  return at;
}

/**
 * A file's UTF-8 bytes, grown as it is written. A large file kept as many
 * small texts until one join costs the collector far more than copying each
 * piece once, and a file is bytes in the end.
 */
export class FileBytes {
  private buffer: Uint8Array<ArrayBuffer>;
  /** Where the file starts: after the room kept for a head written last. */
  private start: number;
  private length: number;

  /**
   * `size`: what the file is expected to take, so that a large one is not
   * copied as it grows; `headroom`: room kept before it for `prepend`, so
   * that a head worked out from the body does not copy the body.
   */
  constructor(size: number, headroom = 0) {
    this.buffer = new Uint8Array(Math.max(size, 1024) + headroom);
    this.start = headroom;
    this.length = headroom;
  }

  private room(n: number): void {
    const need = this.length + n;
    if (need <= this.buffer.length) return;
    let size = this.buffer.length * 2;
    while (size < need) size *= 2;
    const next = new Uint8Array(size);
    next.set(this.buffer.subarray(0, this.length));
    this.buffer = next;
  }

  /** Nearly all of it is ASCII, copied a character at a time; the rest goes through the encoder. */
  text(text: string): void {
    const n = text.length;
    this.room(n);
    const buffer = this.buffer;
    let at = this.length;
    for (let i = 0; i < n; i++) {
      const c = text.charCodeAt(i);
      if (c >= 0x80) {
        this.length = at;
        this.encoded(text.slice(i));
        return;
      }
      buffer[at++] = c;
    }
    this.length = at;
  }

  /**
   * A template's fixed pieces (already bytes) with the values between them:
   * pieces[0], values[0], pieces[1], ... One call, one check of the room and
   * no joined text for a record written many times over.
   */
  template(pieces: readonly Uint8Array[], values: readonly string[]): void {
    let n = pieces[0].length;
    for (let k = 0; k < values.length; k++) n += values[k].length + pieces[k + 1].length;
    this.room(n);
    let buffer = this.buffer;
    let at = copyInto(buffer, this.length, pieces[0]);
    for (let k = 0; k < values.length; k++) {
      const value = values[k];
      const length = value.length;
      let i = 0;
      for (; i < length; i++) {
        const c = value.charCodeAt(i);
        if (c >= 0x80) break;
        buffer[at++] = c;
      }
      if (i < length) {
        this.length = at;
        this.encoded(value.slice(i));
        // The encoder may have moved the bytes; the rest needs no more than all of it.
        this.room(n);
        buffer = this.buffer;
        at = this.length;
      }
      at = copyInto(buffer, at, pieces[k + 1]);
    }
    this.length = at;
  }

  private encoded(text: string): void {
    this.room(text.length * 3);
    this.length += encoder.encodeInto(text, this.buffer.subarray(this.length)).written;
  }

  bytes(bytes: Uint8Array): void {
    this.room(bytes.length);
    this.buffer.set(bytes, this.length);
    this.length += bytes.length;
  }

  /**
   * Puts the bytes before all that is written when they fit in the headroom;
   * false, with nothing written, when they do not.
   */
  prepend(bytes: Uint8Array): boolean {
    if (bytes.length > this.start) return false;
    this.start -= bytes.length;
    this.buffer.set(bytes, this.start);
    return true;
  }

  done(): Uint8Array<ArrayBuffer> {
    return this.buffer.subarray(this.start, this.length);
  }
}
