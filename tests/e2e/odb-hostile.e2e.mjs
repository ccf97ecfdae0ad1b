// Hostile and damaged ODB++ archives imported over a loaded board in the real
// program: a bomb and damaged archives are refused with their reasons and the
// board stays; Cancel on the progress ends a long read; the thermal archive
// of an input with escaping and setuid entries holds none of them. The
// archives come from the checked-in maker script (the damaged copy of the
// shared sample only when the fixture is there).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chooseMenuItem, startProgram, statusItems, waitFor } from "./harness.mjs";
import { escapingPathArchive, refusedArchives, smallJob, tarOf, tgzBomb } from "../../scripts/make-hostile-odb.mjs";
import { gzipSync } from "node:zlib";

delete process.env.XDG_CONFIG_HOME;

/** A job of `n` components, big enough that reading it takes a while. */
function largeJob(n) {
  const lines = ["UNITS=MM"];
  for (let i = 0; i < n; i++) lines.push(`CMP 0 ${(i % 400) / 2} ${Math.floor(i / 400) / 2} 0 N U${i} PN-${i % 900} ;0=1`, `PRP PART_NUMBER 'PN-${i % 900}'`);
  const members = smallJob().map(([path, text]) => [path, path.endsWith("/components") ? lines.join("\n") + "\n" : text]);
  return new Uint8Array(gzipSync(tarOf(members)));
}

describe("hostile ODB++ archives in the window", () => {
  let dir;
  let home;
  let downloads;
  let app;
  let browser;
  let logFile;
  const files = {};

  const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
  const count = (text) => log().split(text).length - 1;

  async function choose(path) {
    const input = await browser.$('input[data-input="odb-file"]');
    await input.addValue(path);
  }

  /** The diagnostics report opens by itself after each import; it is closed again. */
  async function closeReport() {
    const open = () => browser.execute(() => document.querySelector('[data-dialog="diagnostics"]') !== null);
    await waitFor(open, "the diagnostics report");
    await browser.keys("Escape");
    await waitFor(async () => !(await open()), "the report to close");
  }

  async function importBoard() {
    const done = count("[ODB] Import completed in");
    await choose(files.board);
    await waitFor(() => count("[ODB] Import completed in") > done, "the board's import", 60000);
    await closeReport();
    return waitFor(async () => {
      const s = await statusItems(browser);
      return s.includes("3 components") && s.includes("board.tgz") && s;
    }, "the board in the status bar");
  }

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-odb-hostile-"));
    home = join(dir, "home");
    downloads = join(home, "Downloads");
    mkdirSync(join(home, ".config"), { recursive: true });
    mkdirSync(downloads);
    writeFileSync(join(home, ".config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    const put = (name, bytes) => {
      const path = join(dir, name);
      writeFileSync(path, bytes);
      return path;
    };
    files.board = put("board.tgz", new Uint8Array(gzipSync(tarOf(smallJob()))));
    files.large = put("large.tgz", largeJob(60000));
    files.escaping = put("escaping.tgz", escapingPathArchive());
    const refused = refusedArchives({ bombs: false });
    const pick = (name) => refused.find((c) => c.name === name);
    files.refused = [
      { name: "bomb.tgz", path: put("bomb.tgz", tgzBomb()), message: /^The archive expands to more than \d+ MiB; it is not read\.$/ },
      { name: "lying-bomb.tgz", path: put("lying-bomb.tgz", tgzBomb(1 << 30, 4096)), message: /^The archive expands to more than \d+ MiB; it is not read\.$/ },
      ...["one byte changed.tgz", "tar cut short.tgz", "sample_design one byte changed.tgz"]
        .map(pick)
        .filter(Boolean)
        .map((c) => ({ name: c.name, path: put(c.name, c.bytes), message: c.message })),
    ];
    app = await startProgram({ home });
    browser = app.browser;
    logFile = join(home, ".corvadel", "corvadel.log");
  });

  after(async () => {
    await app?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("refuses a bomb and damaged archives over a loaded board, which stays", async () => {
    const before = await importBoard();
    for (const c of files.refused) {
      const failures = count("ODB++ process error: ");
      await choose(c.path);
      await waitFor(() => count("ODB++ process error: ") > failures, `the refusal of ${c.name}`, 60000);
      const line = log().split("\n").filter((l) => l.includes("ODB++ process error: ")).pop();
      const reason = line.slice(line.indexOf("ODB++ process error: ") + "ODB++ process error: ".length);
      if (typeof c.message === "string") assert.equal(reason, c.message, c.name);
      else assert.match(reason, c.message, c.name);
      await waitFor(async () => !(await browser.$('[data-slot="board-progress"]').isExisting()), "the progress to end");
      assert.deepEqual(await statusItems(browser), before, `the board after ${c.name}`);
    }
  });

  it("Cancel on the progress ends a long read; the board stays, its view keeps its size, and the next import works", async () => {
    const before = await importBoard();
    // The canvas's box and its drawing buffer: a progress row taking layout space changes both.
    const viewSize = () =>
      browser.execute(() => {
        const canvas = document.querySelector('[data-testid="pcb-preview-2d"] canvas');
        if (canvas === null) return null;
        const r = canvas.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height, canvas.width, canvas.height];
      });
    const sizeBefore = await viewSize();
    assert.ok(sizeBefore !== null, "the 2D view shows the board");
    const results = count("[ODB] Preview parsing finished");
    await choose(files.large);
    const cancel = await browser.$('[data-slot="board-progress-cancel"]');
    await cancel.waitForExist({ timeout: 10000 });
    assert.deepEqual(await viewSize(), sizeBefore, "the 2D view while the progress shows");
    await cancel.click();
    await waitFor(() => count("ODB++ import cancelled: large.tgz") > 0, "the cancel's log line");
    await waitFor(async () => !(await browser.$('[data-slot="board-progress"]').isExisting()), "the progress to end");
    assert.deepEqual(await statusItems(browser), before);
    assert.equal(count("[ODB] Preview parsing finished"), results, "the cancelled read gave no result");
    await importBoard();
  });

  it("writes no escaping or setuid entry into the thermal archive", async () => {
    const done = count("[ODB] Import completed in");
    await choose(files.escaping);
    await waitFor(() => count("[ODB] Import completed in") > done, "the import", 60000);
    await closeReport();
    await chooseMenuItem(browser, "Tool", "Export ODB++");
    const out = await waitFor(
      () => readdirSync(downloads).includes("escaping_floefd_odbpp.tgz") && join(downloads, "escaping_floefd_odbpp.tgz"),
      "the download",
    );
    await waitFor(() => count("thermal injections).") > 0, "the export's log line");
    const script = `
import json, sys, tarfile
with tarfile.open(sys.argv[1], "r:gz") as t:
    print(json.dumps([[m.name, m.mode, m.isdir()] for m in t.getmembers()]))
`;
    const members = JSON.parse(execFileSync("python3", ["-c", script, out], { encoding: "utf8" }));
    assert.ok(members.length > 0);
    for (const [name, mode, isDir] of members) {
      assert.ok(!name.startsWith("/") && !name.split("/").includes(".."), name);
      assert.equal(mode, isDir ? 0o755 : 0o644, name);
    }
    assert.equal(count("its name leaves the job."), 5, log());
  });
});
