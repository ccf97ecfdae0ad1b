// The project text built in slices of a few milliseconds, so that saving a
// board of fifty thousand parts never holds the page: the text is exactly
// `JSON.stringify(value, null, 2)`, and its content hash is taken piece by
// piece on the way.

import { TextParts } from "@/frame/textParts";
import { workTurns } from "@/frame/turns";

/**
 * The outer levels (the snapshot, the project, its maps) are written member
 * by member; deeper containers only when they have more entries than
 * WHOLE_LIMIT, smaller ones in one call.
 */
const WALKED_DEPTH = 3;
const WHOLE_LIMIT = 32;
/** Work per slice (ms) before the page gets its turn. */
export const SLICE_MS = 8;
/** Pieces are gathered into flat texts of about this length. */
const CHUNK_CHARS = 1 << 16;
/** The savedAt member is looked for in the text's first 200 characters; the head kept for it is longer. */
const HEAD_CHARS = 4096;

/**
 * The content hash of a text fed in pieces; `contentHash` of the whole text
 * is the same as feeding it at once.
 */
export class ContentHasher {
  private h1 = 0xdeadbeef;
  private h2 = 0x41c6ce57;
  private length = 0;

  update(text: string, from = 0, to = text.length): void {
    let h1 = this.h1;
    let h2 = this.h2;
    for (let i = from; i < to; i++) {
      const c = text.charCodeAt(i);
      h1 = Math.imul(h1 ^ c, 2654435761);
      h2 = Math.imul(h2 ^ c, 1597334677);
    }
    this.h1 = h1;
    this.h2 = h2;
    this.length += to - from;
  }

  digest(): string {
    let { h1, h2 } = this;
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    return (h2 >>> 0).toString(16).padStart(8, "0") + (h1 >>> 0).toString(16).padStart(8, "0") + ":" + this.length;
  }
}

type Json = unknown;

function isWalked(value: Json, depth: number): value is Record<string, Json> | Json[] {
  if (typeof value !== "object" || value === null) return false;
  // A value with its own toJSON is left to JSON.stringify whole.
  if (typeof (value as { toJSON?: unknown }).toJSON === "function") return false;
  if (Array.isArray(value)) return depth < WALKED_DEPTH || value.length > WHOLE_LIMIT;
  const proto = Object.getPrototypeOf(value) as unknown;
  if (proto !== Object.prototype && proto !== null) return false;
  if (depth < WALKED_DEPTH) return true;
  let count = 0;
  for (const key in value) {
    if (Object.prototype.hasOwnProperty.call(value, key) && ++count > WHOLE_LIMIT) return true;
  }
  return false;
}

/** JSON.stringify(value, null, 2) at nesting `indent`; undefined where it gives nothing. */
function whole(value: Json, indent: string): string | undefined {
  const text = JSON.stringify(value, null, 2) as string | undefined;
  if (text === undefined || indent === "" || text.indexOf("\n") < 0) return text;
  return text.replace(/\n/g, "\n" + indent);
}

/**
 * A walked container part way written: its members are taken a few at a
 * time, so the writing can stop between any two steps. (A loop over a stack of
 * these instead of nested generators: each piece passed up through every
 * level of generators cost the page several times the writing itself.)
 */
interface Level {
  list: Json[] | null;
  map: Record<string, Json> | null;
  keys: string[];
  next: number;
  indent: string;
  inner: string;
  depth: number;
  first: boolean;
}

/** The level of a walked `value`, or null when it is written at once (an empty list). */
function openLevel(
  value: Record<string, Json> | Json[],
  indent: string,
  depth: number,
  emit: (piece: string) => void,
): Level | null {
  const inner = indent + "  ";
  if (Array.isArray(value)) {
    if (value.length === 0) {
      emit("[]");
      return null;
    }
    return { list: value, map: null, keys: [], next: 0, indent, inner, depth, first: true };
  }
  return { list: null, map: value, keys: Object.keys(value), next: 0, indent, inner, depth, first: true };
}

/** Members written by one JSON.stringify call, when none of them is walked: one call and one re-indent for them all. */
const BATCH = 32;

/** The members of `text`, a list's or map's JSON text with two-space members, at nesting `indent`. */
function membersAt(text: string, indent: string): string {
  const body = text.slice(2, -2);
  return indent === "" ? body : indent + body.replace(/\n/g, "\n" + indent);
}

/**
 * Writes the level's next members (or its end), and gives a member's own
 * level when it is walked; `done` once the level is closed.
 */
function stepLevel(level: Level, emit: (piece: string) => void): Level | null | "done" {
  const { list, indent, inner, depth } = level;
  if (list !== null) {
    const i = level.next;
    if (i === list.length) {
      emit("\n" + indent + "]");
      return "done";
    }
    const member = list[i];
    if (isWalked(member, depth + 1)) {
      level.next++;
      emit((i === 0 ? "[\n" : ",\n") + inner);
      return openLevel(member, inner, depth + 1, emit);
    }
    let end = i + 1;
    while (end < list.length && end - i < BATCH && !isWalked(list[end], depth + 1)) end++;
    level.next = end;
    // A member JSON leaves out is written as null, as in any list.
    emit((i === 0 ? "[\n" : ",\n") + membersAt(JSON.stringify(list.slice(i, end), null, 2), indent));
    return null;
  }
  const map = level.map as Record<string, Json>;
  const keys = level.keys;
  while (level.next < keys.length) {
    const key = keys[level.next];
    const member = map[key];
    if (isWalked(member, depth + 1)) {
      level.next++;
      emit((level.first ? "{\n" : ",\n") + inner + JSON.stringify(key) + ": ");
      level.first = false;
      return openLevel(member, inner, depth + 1, emit);
    }
    // Without a prototype, so that a member named __proto__ is a member like any other.
    const batch = Object.create(null) as Record<string, Json>;
    let n = 0;
    while (level.next < keys.length && n < BATCH) {
      const k = keys[level.next];
      if (n > 0 && isWalked(map[k], depth + 1)) break;
      batch[k] = map[k];
      n++;
      level.next++;
    }
    const text = JSON.stringify(batch, null, 2);
    // Every member of the batch left out.
    if (text === "{}") continue;
    emit((level.first ? "{\n" : ",\n") + membersAt(text, indent));
    level.first = false;
    return null;
  }
  emit(level.first ? "{}" : "\n" + indent + "}");
  return "done";
}

/** Where the savedAt member of a snapshot text starts and ends within `head`, or null. */
export function savedAtCut(head: string): [number, number] | null {
  // Our own text has it on the fourth line; a file written elsewhere may not.
  const at = head.indexOf('\n  "savedAt": ');
  if (at < 0 || at > 200) return null;
  const end = head.indexOf("\n", at + 1);
  return end < 0 ? null : [at, end];
}

export interface SlicedText {
  text: TextParts;
  /** `contentHash` of the text. */
  hash: string;
}

/**
 * `JSON.stringify(value, null, 2)` and its content hash, built in slices of
 * about SLICE_MS with the page's turn between them. The value must not be
 * changed in place meanwhile (the model never is).
 */
export async function stringifyInSlices(
  value: Json,
  now: () => number = () => performance.now(),
  yieldTurn: () => Promise<void> = workTurns(),
): Promise<SlicedText> {
  const hasher = new ContentHasher();
  // Pieces are joined into flat chunks, and the chunks kept apart: the text
  // is never laid out as one string.
  const chunks: string[] = [];
  let chunk: string[] = [];
  let chunkChars = 0;
  const add = (piece: string) => {
    chunk.push(piece);
    chunkChars += piece.length;
    if (chunkChars < CHUNK_CHARS) return;
    chunks.push(chunk.join(""));
    chunk = [];
    chunkChars = 0;
  };
  // The savedAt line stands in the first few hundred characters: the hash leaves it out.
  let head: string | null = "";
  const emit = (piece: string) => {
    if (head !== null) {
      head += piece;
      if (head.length < HEAD_CHARS) return;
      hashHead(hasher, head);
      add(head);
      head = null;
    } else {
      hasher.update(piece);
      add(piece);
    }
  };
  if (!isWalked(value, 0)) {
    const alone = whole(value, "");
    if (alone !== undefined) emit(alone);
  } else {
    const stack: Level[] = [];
    const top = openLevel(value, "", 0, emit);
    if (top !== null) stack.push(top);
    let sliceStart = now();
    while (stack.length > 0) {
      const step = stepLevel(stack[stack.length - 1], emit);
      if (step === "done") stack.pop();
      else if (step !== null) stack.push(step);
      if (now() - sliceStart >= SLICE_MS) {
        await yieldTurn();
        sliceStart = now();
      }
    }
  }
  if (head !== null) {
    hashHead(hasher, head);
    add(head);
  }
  if (chunk.length > 0) chunks.push(chunk.join(""));
  return { text: new TextParts(chunks), hash: hasher.digest() };
}

function hashHead(hasher: ContentHasher, head: string): void {
  const cut = savedAtCut(head);
  if (cut === null) {
    hasher.update(head);
    return;
  }
  hasher.update(head, 0, cut[0]);
  hasher.update(head, cut[1]);
}
