// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { COMMAND_BODY_PATH, LARGE_TEXT, SLICED_TEXT, commandRequest, encodeInTurns, readBodyReply, sendCommand } from "./host";

const big = "é".repeat(LARGE_TEXT);

function split(body: string | Uint8Array): { line: Record<string, unknown>; tail: Uint8Array } {
  const bytes = typeof body === "string" ? new TextEncoder().encode(body) : body;
  const cut = bytes.indexOf(10);
  return { line: JSON.parse(new TextDecoder().decode(bytes.subarray(0, cut))), tail: bytes.subarray(cut + 1) };
}

describe("the road a command takes", () => {
  it.each([
    ["a small command", "fs_path_exists", { path: "/a" }, "message"],
    ["a command just under the limit", "fs_write_text_file", { path: "/a", content: "x".repeat(LARGE_TEXT - 100) }, "message"],
    ["a large answer", "db_get_parts", { q: null }, "body"],
    ["a large argument object", "export_step_solid_from_project", { project: { n: "x".repeat(LARGE_TEXT) }, outputPath: "/o" }, "body"],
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

  it("sends bytes of any size unchanged after the line, newlines included", () => {
    const data = new Uint8Array([10, 0, 255, 10]);
    const request = commandRequest("t", "fs_save_thermal_model", { fileName: "m.step", data });
    if (!("body" in request) || typeof request.body === "string") throw new Error("bytes not sent as bytes");
    const { line, tail } = split(request.body);
    expect(line).toEqual({ cmd: "fs_save_thermal_model", args: { fileName: "m.step" }, token: "t", raw: { key: "data", kind: "bytes" } });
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
    const bytes = await encodeInTurns("{\"cmd\":\"x\"}\n", text, slice);
    expect([...bytes]).toEqual([...new TextEncoder().encode(`{"cmd":"x"}\n${text}`)]);
  });

  it("is how a text that long is sent, and the JSON line leads it", async () => {
    Object.defineProperty(window, "__corvadelHost", { value: { token: "t", origin: "corvadel://app" }, configurable: true });
    window.webkit = { messageHandlers: { corvadel: { postMessage: async () => '{"ok":null}' } } };
    let sent: unknown;
    vi.stubGlobal("fetch", async (_url: string, init: RequestInit) => {
      sent = init.body;
      return new Response('{"ok":null}', { headers: { "Content-Type": "application/json" } });
    });
    const content = "é".repeat(SLICED_TEXT);
    await sendCommand("fs_write_text_file", { path: "/p", content });
    if (!(sent instanceof Uint8Array)) throw new Error("not sent as bytes");
    const { line, tail } = split(sent);
    expect(line).toEqual({ cmd: "fs_write_text_file", args: { path: "/p" }, token: "t", raw: { key: "content", kind: "text" } });
    expect(tail.length).toBe(2 * SLICED_TEXT);
    expect(new TextDecoder().decode(tail)).toBe(content);
    delete (window as { __corvadelHost?: unknown }).__corvadelHost;
    delete window.webkit;
    vi.unstubAllGlobals();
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

  it("is fetched from the page's own scheme by POST, and a failed fetch rejects with a text", async () => {
    Object.defineProperty(window, "__corvadelHost", { value: { token: "t", origin: "corvadel://app" }, configurable: true });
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
