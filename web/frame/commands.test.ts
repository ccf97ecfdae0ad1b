// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as commands from "./commands";

type Sent = { cmd: string; args: Record<string, unknown>; token: string };

// The host's two roads: script messages, and POST bodies to the page scheme
// (a JSON line, then the raw argument); both land in `sent` as one request.
function installFakeHost(answer: (msg: Sent) => unknown = () => ({ ok: null })) {
  const sent: Sent[] = [];
  Object.defineProperty(window, "__corvadelHost", {
    value: { token: "t0k", origin: "corvadel://app" },
    configurable: true,
  });
  window.webkit = {
    messageHandlers: {
      corvadel: {
        postMessage: async (text: string) => {
          const msg = JSON.parse(text) as Sent;
          sent.push(msg);
          return JSON.stringify(answer(msg));
        },
      },
    },
  };
  vi.stubGlobal("fetch", async (_url: string, init: { body: string | Uint8Array }) => {
    const bytes = typeof init.body === "string" ? new TextEncoder().encode(init.body) : init.body;
    const cut = bytes.indexOf(10);
    const line = new TextDecoder().decode(cut < 0 ? bytes : bytes.subarray(0, cut));
    const msg = JSON.parse(line) as Sent & { raw?: { key: string; kind: string } };
    if (msg.raw) {
      const tail = bytes.subarray(cut + 1);
      msg.args[msg.raw.key] = msg.raw.kind === "bytes" ? [...tail] : new TextDecoder().decode(tail);
      delete msg.raw;
    }
    sent.push(msg);
    return new Response(JSON.stringify(answer(msg)), { headers: { "Content-Type": "application/json" } });
  });
  return sent;
}

function removeFakeHost() {
  delete (window as { __corvadelHost?: unknown }).__corvadelHost;
  delete window.webkit;
  vi.unstubAllGlobals();
}

describe("command-call layer", () => {
  beforeEach(removeFakeHost);
  afterEach(removeFakeHost);

  it("isDesktopHost is false in a plain browser and true once the host has defined its objects", () => {
    expect(commands.isDesktopHost()).toBe(false);
    installFakeHost();
    expect(commands.isDesktopHost()).toBe(true);
  });

  it("resolves with the result and rejects with the host's text", async () => {
    installFakeHost((m) => (m.cmd === "fs_path_exists" ? { ok: true } : { error: "Command x not found" }));
    await expect(commands.pathExists("/a")).resolves.toBe(true);
    await expect(commands.invokeCommand("x")).rejects.toBe("Command x not found");
  });

  it("rejects outside the desktop host", async () => {
    await expect(commands.getDbSettings()).rejects.toBeTypeOf("string");
  });

  it("batchGetParts of an empty list makes no call", async () => {
    const sent = installFakeHost();
    await expect(commands.batchGetParts([])).resolves.toEqual([]);
    expect(sent).toHaveLength(0);
  });

  it.each([
    ["getParts()", () => commands.getParts(), "db_get_parts", { q: null }],
    ["getParts(null)", () => commands.getParts(null), "db_get_parts", { q: null }],
    ["getMaterials()", () => commands.getMaterials(), "db_get_materials", { q: null }],
    ["setDbPath()", () => commands.setDbPath(), "settings_set_db_path", { path: null }],
    [
      "setActiveProjectPath(undefined)",
      () => commands.setActiveProjectPath(undefined),
      "settings_set_active_project_path",
      { path: null },
    ],
    [
      "updateWorkspaceProjectMetadata",
      () => commands.updateWorkspaceProjectMetadata("/p", undefined, null, ["a"]),
      "workspace_update_project_metadata",
      { path: "/p", sourceFormat: null, notes: null, tags: ["a"] },
    ],
    [
      "updateWorkspaceProjectSourceFormat",
      () => commands.updateWorkspaceProjectSourceFormat("/p"),
      "workspace_update_project_source_format",
      { path: "/p", sourceFormat: null },
    ],
    [
      "pickPngSavePath",
      () => commands.pickPngSavePath("pcb-preview.png"),
      "fs_pick_png_save_path",
      { defaultFileName: "pcb-preview.png", initialDir: null },
    ],
    ["copyFile", () => commands.copyFile("/a", "/b"), "fs_copy_file", { sourcePath: "/a", destPath: "/b" }],
    ["getDbSettings", () => commands.getDbSettings(), "settings_get", {}],
    ["appendLog", () => commands.appendLog("info", "m"), "fs_append_log", { level: "info", message: "m" }],
  ])("%s sends its command with the defaults", async (_label, call, cmd, args) => {
    const sent = installFakeHost();
    await call();
    expect(sent).toEqual([{ cmd, args, token: "t0k" }]);
  });

  it("saveThermalModel sends the file's own name and its bytes in order", async () => {
    const sent = installFakeHost(() => ({ ok: "/stored/model.zip" }));
    const file = new File([new Uint8Array([0, 7, 10, 255])], "model.zip");
    await expect(commands.saveThermalModel(file)).resolves.toBe("/stored/model.zip");
    expect(sent[0].args).toEqual({ fileName: "model.zip", data: [0, 7, 10, 255] });
  });

  it("addLog writes the console channel of its level and does not wait for the host", () => {
    installFakeHost(() => ({ error: "disk full" }));
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    commands.addLog("plain");
    commands.addLog("done", "success");
    commands.addLog("bad", "error");
    expect(log).toHaveBeenCalledWith("[info] plain");
    expect(info).toHaveBeenCalledWith("[success] done");
    expect(error).toHaveBeenCalledWith("[error] bad");
    vi.restoreAllMocks();
  });
});
