import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { ORIGIN, startProgram, waitFor } from "./harness.mjs";

// The user directories are read from HOME's own configuration.
delete process.env.XDG_CONFIG_HOME;

function homeWithDownloadDir(relative) {
  const home = mkdtempSync(join(tmpdir(), "corvadel-e2e-dl-"));
  mkdirSync(join(home, ".config"));
  writeFileSync(join(home, ".config", "user-dirs.dirs"), `XDG_DOWNLOAD_DIR="$HOME/${relative}"\n`);
  return home;
}

/** Downloads a text as the page's exports do: object address, link, click, released at once. */
async function pageDownload(browser, name, text) {
  await browser.execute(
    (fileName, content) => {
      const url = URL.createObjectURL(new Blob([content], { type: "application/xml" }));
      const link = document.createElement("a");
      link.href = url;
      link.download = fileName;
      document.body.appendChild(link);
      link.click();
      link.remove();
      URL.revokeObjectURL(url);
    },
    name,
    text,
  );
}

/** Every file under `dir` whose name contains `part`, as paths relative to `dir`. */
function filesNamed(dir, part) {
  return readdirSync(dir, { recursive: true }).filter((p) => p.split("/").pop().includes(part));
}

describe("downloads of the page", () => {
  let app;
  let home;
  before(async () => {
    home = homeWithDownloadDir("Fetched");
    mkdirSync(join(home, "Fetched"));
    writeFileSync(join(home, "Fetched", "board_cleaned.ecxml"), "kept");
    app = await startProgram({ home });
  });
  after(async () => {
    await app?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it("land in the XDG download folder under a free name, whole", async () => {
    const reply = await app.browser.execute(() => window.location.href);
    await pageDownload(app.browser, "board_cleaned.ecxml", "<ecxml/>");
    const folder = join(home, "Fetched");
    await waitFor(() => readdirSync(folder).includes("board_cleaned (1).ecxml"), "the download");
    // Let anything half-done show up before looking at the whole folder.
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(readdirSync(folder).sort(), ["board_cleaned (1).ecxml", "board_cleaned.ecxml"]);
    assert.deepEqual(filesNamed(home, "corvadel-download"), []);
    assert.equal(readFileSync(join(folder, "board_cleaned (1).ecxml"), "utf8"), "<ecxml/>");
    assert.equal(readFileSync(join(folder, "board_cleaned.ecxml"), "utf8"), "kept");
    assert.equal(await app.browser.execute(() => window.location.href), reply);
    assert.ok(reply.startsWith(`${ORIGIN}/`));
  });

  it("keeps only the last component of the suggested name", async () => {
    await pageDownload(app.browser, "../../outside.json", "{}");
    const folder = join(home, "Fetched");
    await waitFor(() => readdirSync(folder).includes("outside.json"), "the download");
    assert.equal(readFileSync(join(folder, "outside.json"), "utf8"), "{}");
    assert.deepEqual(filesNamed(home, "outside"), ["Fetched/outside.json"]);
    assert.equal(existsSync(join(home, "..", "outside.json")), false);
  });
});

describe("a download that cannot be saved", () => {
  it("leaves nothing, is logged and shows Download failed", async () => {
    const home = homeWithDownloadDir("blocker/dl");
    writeFileSync(join(home, "blocker"), "a file where a folder would go");
    const app = await startProgram({ home });
    try {
      await pageDownload(app.browser, "board_cleaned.ecxml", "<ecxml/>");
      let text = "";
      await app.browser.waitUntil(
        async () => {
          text = await app.browser.execute(() => document.querySelector("[data-sonner-toast]")?.textContent ?? "");
          return text.includes("Download failed");
        },
        { timeout: 10000, interval: 100, timeoutMsg: "no Download failed notification" },
      );
      assert.match(text, /Download failed/);
      assert.match(text, /board_cleaned\.ecxml: Not a directory(?! \(os error)/);
      const log = readFileSync(join(home, ".corvadel", "corvadel.log"), "utf8");
      assert.match(log, /\[error\] Download failed: board_cleaned\.ecxml: Not a directory \(os error 20\)/);
      assert.deepEqual(filesNamed(home, "board_cleaned"), []);
      assert.deepEqual(filesNamed(home, "corvadel-download"), []);
    } finally {
      await app.stop();
      rmSync(home, { recursive: true, force: true });
    }
  });
});
