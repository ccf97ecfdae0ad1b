// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { TextParts } from "./textParts";
import {
  COMMAND_BODY_PATH,
  LARGE_TEXT,
  PARTED_BYTES,
  PART_BYTES,
  SLICED_TEXT,
  commandRequest,
  encodeInTurns,
  readBodyReply,
  sendCommand,
} from "./host";

const big = "é".repeat(LARGE_TEXT);

function split(body: string | Uint8Array): { line: Record<string, unknown>; tail: Uint8Array } {
  const bytes = typeof body === "string" ? new TextEncoder().encode(body) : body;
  const cut = bytes.indexOf(10);
  return { line: JSON.parse(new TextDecoder().decode(bytes.subarray(0, cut))), tail: bytes.subarray(cut + 1) };
}

describe("the road a command takes", () => {
  it.each([
    ["a small command", "fs_path_exists", { path: "/a" }, "message"],
    [
      "a command just under the limit",
      "fs_write_text_file",
      { path: "/a", content: "x".repeat(LARGE_TEXT - 100) },
      "message",
    ],
    ["a large answer", "db_get_parts", { q: null }, "body"],
    [
      "a large argument object",
      "export_step_solid_from_project",
      { project: { n: "x".repeat(LARGE_TEXT) }, outputPath: "/o" },
      "body",
    ],
  ])("%s", (_label, cmd, args, road) => {
    const request = commandRequest("t", cmd, args);
    expect(Object.keys(request)).toEqual([road]);
    // Without a raw argument both roads carry the same JSON.
    const text = "message" in request ? request.message : (request.body as string);
    expect(JSON.parse(text)).toEqual({ cmd, args, token: "t" });
  });

  it("puts the longest large text after the JSON line, unescaped, the rest in the line", () => {
    const content = `${big}\n"\\\u0000`;
    const request = commandRequest("t", "fs_write_text_file", { path: "/a\nb", content, note: "x".repeat(LARGE_TEXT) });
    if (!("body" in request)) throw new Error("took the message road");
    const { line, tail } = split(request.body);
    expect(line).toEqual({
      cmd: "fs_write_text_file",
      args: { path: "/a\nb", note: "x".repeat(LARGE_TEXT) },
      token: "t",
      raw: { key: "content", kind: "text" },
    });
    expect(new TextDecoder().decode(tail)).toBe(content);
  });

  it("puts a text in parts after the line whatever its length", () => {
    const request = commandRequest("t", "fs_write_text_file", {
      path: "/a",
      content: new TextParts(["{", "}"]),
      note: big,
    });
    if (!("body" in request)) throw new Error("took the message road");
    const { line, tail } = split(request.body);
    expect(line).toEqual({
      cmd: "fs_write_text_file",
      args: { path: "/a", note: big },
      token: "t",
      raw: { key: "content", kind: "text" },
    });
    expect(new TextDecoder().decode(tail)).toBe("{}");
  });

  it("sends bytes of any size unchanged after the line, newlines included", () => {
    const data = new Uint8Array([10, 0, 255, 10]);
    const request = commandRequest("t", "fs_save_thermal_model", { fileName: "m.step", data });
    if (!("body" in request) || typeof request.body === "string") throw new Error("bytes not sent as bytes");
    const { line, tail } = split(request.body);
    expect(line).toEqual({
      cmd: "fs_save_thermal_model",
      args: { fileName: "m.step" },
      token: "t",
      raw: { key: "data", kind: "bytes" },
    });
    expect([...tail]).toEqual([10, 0, 255, 10]);
  });
});

describe("a large text encoded a slice per turn", () => {
  it.each([
    ["plain text", "abcdefghij", 3],
    ["a pair across every slice end", "a\u{1F600}b\u{1F600}\u{1F600}c", 2],
    ["pairs with one-unit slices", "\u{1F600}\u{1F600}", 1],
    ["lone surrogates", "a\ud800b\udc00c\ud800", 2],
    ["three-byte text past the room made for it", "\u20ac".repeat(40), 7],
    ["empty", "", 4],
  ])("%s: the bytes the whole text gives", async (_label, text, slice) => {
    const bytes = await encodeInTurns(text, slice);
    expect([...bytes]).toEqual([...new TextEncoder().encode(text)]);
  });

  it.each([
    ["pieces of every length", ["abc", "", "d", "efghijk", ""], 3],
    ["a pair across two pieces", ["a\ud83d", "\ude00b"], 4],
    ["a pair across an empty piece", ["\ud83d", "", "\ude00"], 2],
    ["a lone high surrogate ending a piece and the text", ["a\ud800", "b\ud800"], 8],
    ["non-ASCII past the room made for it", ["\u20ac".repeat(30), "\u{1F600}".repeat(10)], 5],
  ])("%s, in parts: the bytes the joined text gives", async (_label, parts, slice) => {
    const bytes = await encodeInTurns(new TextParts(parts), slice);
    expect([...bytes]).toEqual([...new TextEncoder().encode(parts.join(""))]);
  });
});

describe("a raw argument of many megabytes", () => {
  afterEach(() => {
    delete (window as { __corvadelHost?: unknown }).__corvadelHost;
    delete window.webkit;
    vi.unstubAllGlobals();
  });

  async function sentBodies(
    cmd: string,
    args: Record<string, unknown>,
  ): Promise<{ line: Record<string, unknown>; tail: Uint8Array }[]> {
    Object.defineProperty(window, "__corvadelHost", {
      value: { token: "t", origin: "corvadel://app" },
      configurable: true,
    });
    window.webkit = { messageHandlers: { corvadel: { postMessage: async () => '{"ok":null}' } } };
    const sent: { line: Record<string, unknown>; tail: Uint8Array }[] = [];
    vi.stubGlobal("fetch", async (_url: string, init: RequestInit) => {
      if (!(init.body instanceof Uint8Array)) throw new Error("not sent as bytes");
      // A copy: the page may reuse what it sent.
      const { line, tail } = split(init.body);
      sent.push({ line, tail: tail.slice() });
      return new Response('{"ok":null}', { headers: { "Content-Type": "application/json" } });
    });
    await sendCommand(cmd, args);
    return sent;
  }

  function whole(parts: { tail: Uint8Array }[]): Uint8Array {
    const out = new Uint8Array(parts.reduce((n, p) => n + p.tail.length, 0));
    let at = 0;
    for (const p of parts) {
      out.set(p.tail, at);
      at += p.tail.length;
    }
    return out;
  }

  it.each([
    // Two-byte characters: part ends fall inside characters, which the host joins again.
    ["a text", "fs_write_text_file", { path: "/p" }, "content", "text", "é".repeat(SLICED_TEXT), 2 * SLICED_TEXT],
    [
      "a text in parts",
      "fs_write_text_file",
      { path: "/p" },
      "content",
      "text",
      new TextParts(["x".repeat(SLICED_TEXT), "é\u{1F600}"]),
      SLICED_TEXT + 6,
    ],
    [
      "bytes",
      "fs_save_thermal_model",
      { fileName: "m.step" },
      "data",
      "bytes",
      new Uint8Array(PARTED_BYTES + 1).fill(7),
      PARTED_BYTES + 1,
    ],
  ])(
    "%s goes in parts ahead of its command, which carries the last",
    async (_label, cmd, rest, key, kind, value, length) => {
      const sent = await sentBodies(cmd, { ...rest, [key]: value });
      const parts = sent.slice(0, -1);
      const upload = (parts[0].line.part as { upload: string }).upload;
      expect(parts.map((p) => p.line)).toEqual(parts.map(() => ({ token: "t", part: { upload, kind, size: length } })));
      expect(parts.map((p) => p.tail.length)).toEqual(parts.map(() => PART_BYTES));
      expect(sent[sent.length - 1].line).toEqual({ cmd, args: rest, token: "t", raw: { key, kind, upload } });
      const bytes = whole(sent);
      expect(bytes.length).toBe(length);
      if (!(value instanceof Uint8Array)) expect(new TextDecoder().decode(bytes)).toBe(String(value));
      else expect(bytes.every((b) => b === 7)).toBe(true);
    },
  );

  it("below the size, bytes go in one request; each parted upload has its own name", async () => {
    const one = await sentBodies("fs_save_thermal_model", { fileName: "m", data: new Uint8Array(PARTED_BYTES - 1) });
    expect(one.map((b) => b.line.raw)).toEqual([{ key: "data", kind: "bytes" }]);
    const first = await sentBodies("fs_save_thermal_model", { fileName: "m", data: new Uint8Array(PARTED_BYTES) });
    const second = await sentBodies("fs_save_thermal_model", { fileName: "m", data: new Uint8Array(PARTED_BYTES) });
    expect((first[0].line.part as { upload: string }).upload).not.toBe(
      (second[0].line.part as { upload: string }).upload,
    );
  });
});

describe("the body road's answer", () => {
  afterEach(() => {
    delete (window as { __corvadelHost?: unknown }).__corvadelHost;
    delete window.webkit;
    vi.unstubAllGlobals();
  });

  it.each([
    ["plain text is the result as it is", "text/plain; charset=utf-8", '{"ok":1}', '{"ok":1}'],
    ["JSON holds the result", "application/json", '{"ok":[1,2]}', [1, 2]],
    ["JSON null is null", "application/json", '{"ok":null}', null],
  ])("%s", (_label, type, text, expected) => {
    expect(readBodyReply(type, text)).toEqual(expected);
  });

  it("rejects with the host's error text", () => {
    let thrown: unknown;
    try {
      readBodyReply("application/json", '{"error":"Command x not found"}');
    } catch (error) {
      thrown = error;
    }
    expect(thrown).toBe("Command x not found");
  });

  it.each([
    [
      "the message road",
      "fs_write_text_file",
      "/w/a.cvproj: No such file or directory (os error 2)",
      "/w/a.cvproj: No such file",
    ],
    ["the body road", "fs_read_text_file", "stream did not contain valid UTF-8", "not UTF-8 text"],
    ["the body road", "db_get_parts", "Permission denied (os error 13)", "Permission denied"],
  ])("on %s, rejects with the host's text in plain words (%s)", async (_road, cmd, hostText, plain) => {
    Object.defineProperty(window, "__corvadelHost", {
      value: { token: "t", origin: "corvadel://app" },
      configurable: true,
    });
    const reply = JSON.stringify({ error: hostText });
    window.webkit = { messageHandlers: { corvadel: { postMessage: async () => reply } } };
    vi.stubGlobal("fetch", async () => new Response(reply, { headers: { "Content-Type": "application/json" } }));
    await expect(sendCommand(cmd, { path: "/p" })).rejects.toBe(plain);
  });

  it("is fetched from the page's own scheme by POST, and a failed fetch rejects with a text", async () => {
    Object.defineProperty(window, "__corvadelHost", {
      value: { token: "t", origin: "corvadel://app" },
      configurable: true,
    });
    window.webkit = { messageHandlers: { corvadel: { postMessage: async () => '{"ok":null}' } } };
    const calls: [string, RequestInit][] = [];
    vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
      calls.push([url, init]);
      return new Response("the text", { headers: { "Content-Type": "text/plain; charset=utf-8" } });
    });
    await expect(sendCommand("fs_read_text_file", { path: "/p" })).resolves.toBe("the text");
    expect(calls[0][0]).toBe(`corvadel://app${COMMAND_BODY_PATH}`);
    expect(calls[0][1].method).toBe("POST");
    vi.stubGlobal("fetch", async () => {
      throw new TypeError("Load failed");
    });
    await expect(sendCommand("db_get_parts", { q: null })).rejects.toMatch(/did not answer: TypeError: Load failed/);
  });
});
