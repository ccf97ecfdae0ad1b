import { describe, expect, it } from "vitest";
import { checkForUpdates, chooseDownloadUrl, compareVersions, isWebAddress, type FetchLike } from "./updateCheck";

const URL = "https://downloads.example.test/corvadel/latest.json";

/** A local stand-in for fetch that answers one status and body, and records the call. */
function fakeFetch(status: number, body: unknown, calls: { url: string; init?: RequestInit }[] = []): FetchLike {
  return async (url, init) => {
    calls.push({ url, init });
    const text = typeof body === "string" ? body : JSON.stringify(body);
    return new Response(text, { status, headers: { "content-type": "application/json" } });
  };
}

describe("compareVersions", () => {
  it.each([
    ["0.1.0", "v0.1.0", 0],
    ["0.1.0", "0.1", 0],
    ["0.1.0", "  0.1.0  ", 0],
    ["0.1.0", "V0.1.0", 0],
    ["0.1.0", "0.1.1", -1],
    ["0.1.0", "0.2", -1],
    ["0.1.0", "0.0.9", 1],
    ["0.1.0", "0.1.0.1", -1],
    ["1.2.0", "1.2.0-beta", 0],
    ["1.2.0", "1.2.x", 0],
    ["1.2.2", "1.2.3rc", -1],
    ["1.2.3", "1.2.3rc", 0],
    ["1.10.0", "1.9.0", 1],
  ])("%s against %s gives %i", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });
});

describe("chooseDownloadUrl", () => {
  const files = [
    {
      platform: "linux",
      files: [{ url: "https://x.test/a.deb" }, { url: "https://x.test/b.AppImage", recommended: true }],
    },
  ];
  it.each([
    [
      "downloadUrl beats platform files",
      { downloadUrl: "https://x.test/direct", platforms: files },
      "https://x.test/direct",
    ],
    ["recommended file", { platforms: files }, "https://x.test/b.AppImage"],
    [
      "no file recommended: the first with an address",
      {
        platforms: [
          { files: [{ url: "" }, { recommended: false, url: "https://x.test/c" }] },
          { files: [{ url: "https://x.test/d" }] },
        ],
      },
      "https://x.test/c",
    ],
    [
      "recommended without an address is passed over",
      { platforms: [{ files: [{ recommended: true, url: "" }, { url: "https://x.test/e" }] }] },
      "https://x.test/e",
    ],
    ["nothing to offer", { platforms: [{ files: [] }, {}] }, undefined],
    ["empty downloadUrl falls through", { downloadUrl: "", platforms: files }, "https://x.test/b.AppImage"],
  ])("%s", (_name, manifest, expected) => {
    expect(chooseDownloadUrl(manifest)).toBe(expected);
  });
});

describe("checkForUpdates", () => {
  it("is off without an address, and sends nothing", async () => {
    const calls: { url: string }[] = [];
    const result = await checkForUpdates("0.1.0", "", fakeFetch(200, {}, calls));
    expect(result).toEqual({
      currentVersion: "0.1.0",
      status: "unavailable",
      message: "",
    });
    expect(calls).toHaveLength(0);
  });

  it("fetches with a plain GET that bypasses the cache", async () => {
    const calls: { url: string; init?: RequestInit }[] = [];
    await checkForUpdates("0.1.0", URL, fakeFetch(200, { version: "0.1.0" }, calls));
    expect(calls).toEqual([{ url: URL, init: { method: "GET", cache: "no-store" } }]);
  });

  it.each([
    [{ version: "v0.1.0" }, "up-to-date", "You are on the latest version (0.1.0)."],
    [{ version: "0.0.9" }, "up-to-date", "You are on the latest version (0.0.9)."],
    [{ version: "0.1.1" }, "update-available", "Update available: 0.1.1."],
    [{ version: 0.2 }, "update-available", "Update available: 0.2."],
  ])("manifest %j gives %s", async (manifest, status, message) => {
    const result = await checkForUpdates("0.1.0", URL, fakeFetch(200, manifest));
    expect(result.status).toBe(status);
    expect(result.message).toBe(message);
  });

  it("carries the latest version, the chosen link and the notes address", async () => {
    const result = await checkForUpdates(
      "0.1.0",
      URL,
      fakeFetch(200, {
        version: " v0.3.0 ",
        notesUrl: "https://x.test/notes",
        platforms: [{ files: [{ url: "https://x.test/f" }] }],
      }),
    );
    expect(result).toEqual({
      currentVersion: "0.1.0",
      latestVersion: "0.3.0",
      downloadUrl: "https://x.test/f",
      notesUrl: "https://x.test/notes",
      status: "update-available",
      message: "Update available: 0.3.0.",
    });
  });

  it.each([
    ["HTTP 404", fakeFetch(404, "not here"), "Version check failed (404)."],
    ["HTTP 500", fakeFetch(500, "{}"), "Version check failed (500)."],
    ["no version", fakeFetch(200, { downloadUrl: "https://x.test" }), "Version manifest is missing a version field."],
    ["empty version", fakeFetch(200, { version: "  v " }), "Version manifest is missing a version field."],
    ["a JSON array", fakeFetch(200, [1, 2]), "Version manifest is missing a version field."],
    ["JSON null", fakeFetch(200, "null"), "Version manifest is missing a version field."],
  ])("%s is an error without a latest version", async (_name, fetchImpl, message) => {
    const result = await checkForUpdates("0.1.0", URL, fetchImpl);
    expect(result.status).toBe("error");
    expect(result.message).toBe(message);
    expect(result.latestVersion).toBeUndefined();
  });

  it("says the server could not be reached, and reports other failures with the error's text", async () => {
    const unreachable: FetchLike = async () => {
      throw "Could not reach the update server";
    };
    expect(await checkForUpdates("0.1.0", URL, unreachable)).toEqual({
      currentVersion: "0.1.0",
      status: "error",
      message: "Could not reach the update server.",
    });
    const refused: FetchLike = async () => {
      throw new Error("The update server's address must begin with https://: http://x/latest.json");
    };
    expect((await checkForUpdates("0.1.0", URL, refused)).message).toBe(
      "Version check error: The update server's address must begin with https://: http://x/latest.json",
    );
    const garbled = await checkForUpdates("0.1.0", URL, fakeFetch(200, "<html>"));
    expect(garbled.status).toBe("error");
    expect(garbled.message).toMatch(/^Version check error: ./);
  });
});

describe("isWebAddress", () => {
  it.each([
    ["https://x.test/a", true],
    ["http://x.test/a", true],
    ["javascript:alert(1)", false],
    ["file:///etc/passwd", false],
    ["HTTPS://x.test", false],
    ["/tmp/x", false],
  ])("%s -> %s", (url, expected) => {
    expect(isWebAddress(url)).toBe(expected);
  });
});
