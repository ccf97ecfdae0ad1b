import { describe, expect, it, vi } from "vitest";

const sent: unknown[] = [];
const answers: (() => unknown)[] = [];
vi.mock("./commands", () => ({
  fetchReleaseManifest: async (url: string) => {
    sent.push({ name: "update_fetch_manifest", args: { url } });
    return answers.shift()!();
  },
}));

const { checkForUpdates } = await import("./updateCheck");
const URL = "https://downloads.example.test/corvadel/latest.json";

describe("the update check through the host", () => {
  it.each<[string, () => unknown, string]>([
    ["a manifest", () => ({ status: 200, body: '{"version":"0.2.0"}' }), "Update available: 0.2.0."],
    ["a missing file", () => ({ status: 404, body: "<h1>Not Found</h1>" }), "Version check failed (404)."],
    ["an empty answer", () => ({ status: 204, body: "" }), "Version check error: Unexpected end of JSON input"],
    ["no answer", () => Promise.reject("Could not reach the update server"), "Could not reach the update server."],
  ])("%s", async (_name, answer, message) => {
    sent.length = 0;
    answers.push(answer);
    expect((await checkForUpdates("0.1.0", URL)).message).toBe(message);
    expect(sent).toEqual([{ name: "update_fetch_manifest", args: { url: URL } }]);
  });
});
