// The desktop host's script interface, loaded on the first command. The host
// answers every message with a JSON text: {"ok": value} or {"error": text}.
//
// Two roads reach it. Small commands go as script messages. A command with a
// large text or bytes argument, a large argument object, or a large answer
// goes as the body of a POST to the page's own scheme: one line of JSON, then
// the one large argument unchanged, and the answer comes back as the response
// body (a text result as plain text). Neither the text nor the bytes go
// through JSON on the way. A body of many megabytes goes as parts ahead of
// the command: a request holds the window's frames for as long as it takes
// to cross, half a second for a large board's project in one piece.

import { plainErrorWords } from "./errorText";
import { TextParts, type LongText } from "./textParts";
import { workTurns } from "./turns";

interface HostGlobal {
  readonly token: string;
  readonly origin: string;
}

interface ReplyHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    __corvadelHost?: HostGlobal;
    webkit?: { messageHandlers?: Record<string, ReplyHandler | undefined> };
  }
}

const NOT_IN_HOST = "The desktop host is not available";

/** Texts from this length on (in UTF-16 units) go on the body road. */
export const LARGE_TEXT = 32 * 1024;

/**
 * Texts from this length on (UTF-16 units) are encoded a slice per turn before
 * they go: the request would otherwise encode them at once, holding the page
 * for half a second on a large board's project.
 */
export const SLICED_TEXT = 8 * 1024 * 1024;
const ENCODE_SLICE = 512 * 1024;

/** Raw arguments from this many bytes on cross in parts of `PART_BYTES`. */
export const PARTED_BYTES = 8 * 1024 * 1024;
export const PART_BYTES = 4 * 1024 * 1024;
let uploads = 0;

/** Commands whose answer can be megabytes: always on the body road. */
const LARGE_ANSWERS = new Set(["db_get_parts", "db_batch_get_parts", "fs_read_text_file"]);

export const COMMAND_BODY_PATH = "/.command";

function channel(name: string): { host: HostGlobal; handler: ReplyHandler } {
  const host = window.__corvadelHost;
  const handler = window.webkit?.messageHandlers?.[name];
  if (!host || !handler) throw NOT_IN_HOST;
  return { host, handler };
}

function readReply(text: string): unknown {
  const parsed = JSON.parse(text) as { ok?: unknown; error?: string };
  // Failures reject with the host's own text, not an Error wrapper, in the
  // plain words every page shows ("No such file", not "(os error 2)").
  if (parsed.error !== undefined) throw plainErrorWords(parsed.error);
  return parsed.ok ?? null;
}

async function post(name: string, message: Record<string, unknown>): Promise<unknown> {
  const { host, handler } = channel(name);
  return readReply(String(await handler.postMessage(JSON.stringify({ ...message, token: host.token }))));
}

/**
 * The argument that travels after the JSON line: the first bytes, else a
 * text in parts (it has no JSON of its own), else the longest large text.
 */
function rawArgument(args: Record<string, unknown>): { key: string; kind: "text" | "bytes" } | null {
  let parts: string | null = null;
  let text: string | null = null;
  let longest = LARGE_TEXT - 1;
  for (const [key, value] of Object.entries(args)) {
    if (value instanceof Uint8Array) return { key, kind: "bytes" };
    if (value instanceof TextParts) parts ??= key;
    else if (typeof value === "string" && value.length > longest) {
      text = key;
      longest = value.length;
    }
  }
  const chosen = parts ?? text;
  return chosen === null ? null : { key: chosen, kind: "text" };
}

type RawArgument = { key: string; kind: "text" | "bytes"; upload?: string };

function rawParts(
  token: string,
  cmd: string,
  args: Record<string, unknown>,
  raw: RawArgument,
): { line: string; value: unknown } {
  const { [raw.key]: value, ...rest } = args;
  return { line: JSON.stringify({ cmd, args: rest, token, raw }) + "\n", value };
}

function joined(head: Uint8Array, tail: Uint8Array): Uint8Array<ArrayBuffer> {
  const body = new Uint8Array(head.length + tail.length);
  body.set(head);
  body.set(tail, head.length);
  return body;
}

/**
 * `text` as UTF-8, about `slice` UTF-16 units a turn (a surrogate pair kept
 * whole, across pieces too; a lone surrogate becomes U+FFFD, as when the
 * request encodes it).
 */
export async function encodeInTurns(text: LongText, slice = ENCODE_SLICE): Promise<Uint8Array<ArrayBuffer>> {
  const encoder = new TextEncoder();
  const pieces = typeof text === "string" ? [text] : text.parts;
  // Room for mostly one-byte text; more is made when it runs out.
  let out = new Uint8Array(text.length + (text.length >> 3) + 16);
  let written = 0;
  let left = text.length;
  const put = (given: string) => {
    let part = given;
    for (;;) {
      const done = encoder.encodeInto(part, out.subarray(written));
      written += done.written;
      if (done.read === part.length) return;
      // Out of room: at most three bytes for each unit left.
      part = part.slice(done.read);
      const grown = new Uint8Array(Math.max(out.length * 2, written + 3 * part.length + left + 16));
      grown.set(out.subarray(0, written));
      out = grown;
    }
  };
  const nextTurn = workTurns();
  // A high surrogate at a slice's end waits for the unit after it.
  let carry = "";
  let sinceTurn = 0;
  for (const piece of pieces) {
    for (let at = 0; at < piece.length;) {
      const end = Math.min(piece.length, at + slice - sinceTurn);
      const part = carry + piece.slice(at, end);
      left -= end - at;
      sinceTurn += end - at;
      at = end;
      const last = part.charCodeAt(part.length - 1);
      carry = left > 0 && last >= 0xd800 && last <= 0xdbff ? part.slice(-1) : "";
      put(carry === "" ? part : part.slice(0, -1));
      if (sinceTurn >= slice && left > 0) {
        await nextTurn();
        sinceTurn = 0;
      }
    }
  }
  put(carry);
  return out.subarray(0, written);
}

/**
 * How a command travels: `message`, the script road's JSON text, or `body`,
 * the body road's request body (bytes when the raw argument is bytes).
 */
export function commandRequest(
  token: string,
  cmd: string,
  args: Record<string, unknown>,
): { message: string } | { body: string | Uint8Array<ArrayBuffer> } {
  const raw = rawArgument(args);
  if (raw === null) {
    const envelope = JSON.stringify({ cmd, args, token });
    if (!LARGE_ANSWERS.has(cmd) && envelope.length < LARGE_TEXT) return { message: envelope };
    return { body: envelope };
  }
  const { line, value } = rawParts(token, cmd, args, raw);
  // One string, not a Blob of the two parts: a Blob body to the page scheme
  // crashes the page's process (WebKitGTK 2.50), and encoding to bytes here
  // measured no faster than WebKit's own encoding of the string (only far
  // longer texts are encoded ahead, in turns, to keep the page responsive).
  if (raw.kind === "text") return { body: line + String(value as LongText) };
  return { body: joined(new TextEncoder().encode(line), value as Uint8Array) };
}

/** The result of a body-road answer: plain text as it is, JSON as the script road's reply. */
export function readBodyReply(contentType: string | null, text: string): unknown {
  if (contentType !== null && contentType.startsWith("text/plain")) return text;
  return readReply(text);
}

async function sendBody(host: HostGlobal, body: string | Uint8Array<ArrayBuffer>): Promise<unknown> {
  let response: Response;
  try {
    response = await fetch(host.origin + COMMAND_BODY_PATH, { method: "POST", body });
  } catch (error) {
    throw `The desktop host did not answer: ${String(error)}`;
  }
  return readBodyReply(response.headers.get("Content-Type"), await response.text());
}

/** The raw argument's bytes in parts, a turn between them, then the command with the last part. */
async function sendInParts(
  host: HostGlobal,
  cmd: string,
  args: Record<string, unknown>,
  raw: RawArgument,
  bytes: Uint8Array,
): Promise<unknown> {
  const upload = `u${++uploads}`;
  const encoder = new TextEncoder();
  const partLine = encoder.encode(
    JSON.stringify({ token: host.token, part: { upload, kind: raw.kind, size: bytes.length } }) + "\n",
  );
  const nextTurn = workTurns();
  let at = 0;
  for (; bytes.length - at > PART_BYTES; at += PART_BYTES) {
    await sendBody(host, joined(partLine, bytes.subarray(at, at + PART_BYTES)));
    await nextTurn();
  }
  const { line } = rawParts(host.token, cmd, args, { ...raw, upload });
  return sendBody(host, joined(encoder.encode(line), bytes.subarray(at)));
}

export async function sendCommand(name: string, args?: Record<string, unknown>): Promise<unknown> {
  const { host, handler } = channel("corvadel");
  const given = args ?? {};
  const raw = rawArgument(given);
  if (raw?.kind === "text" && (given[raw.key] as LongText).length >= SLICED_TEXT)
    return sendInParts(host, name, given, raw, await encodeInTurns(given[raw.key] as LongText));
  if (raw?.kind === "bytes" && (given[raw.key] as Uint8Array).length >= PARTED_BYTES)
    return sendInParts(host, name, given, raw, given[raw.key] as Uint8Array);
  const request = commandRequest(host.token, name, given);
  if ("body" in request) return sendBody(host, request.body);
  return readReply(String(await handler.postMessage(request.message)));
}

export type WindowOp =
  "minimize" | "toggleMaximize" | "close" | "startDragging" | "isMaximized" | "pickFile" | "readFile";

export function sendWindowCommand(op: WindowOp, args?: Record<string, unknown>): Promise<unknown> {
  return post("corvadelWindow", { ...args, op });
}
