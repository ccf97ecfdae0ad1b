// What the real window tells about archives that are not boards and boards
// read with a caveat, over a loaded board: an archive of unrelated files is
// refused and nothing changes; a long read shows the worker's stages beside
// its bar, which keeps off the search box and the view tabs; an archive with
// two board steps names both; the last import's report is there after a
// restart (ODB++ and IDF); Export ECXML without an outline says why; .Z
// members are named. The database folder (settings, workspace index,
// projects, library) is compared byte for byte where nothing may change.
// Fixtures are read in place; the variants are made in a temporary folder.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";
import { chooseMenuItem, hostCommand, stackupEditorRows, startProgram, statusItems, toastTexts, waitFor, waitForPage, needs } from "./harness.mjs";
import { fakeDialogEnv, fakeZenity, privateBus } from "./fakes.mjs";
import { smallJob, tarOf } from "../../scripts/make-hostile-odb.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const FIXTURES = process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures");
const SAMPLE = join(FIXTURES, "odbpp", "sample_design.tgz");
const VIDEO = join(FIXTURES, "odbpp", "video-odb.tgz");
const ESP = join(FIXTURES, "idf", "esp.emn");
const haveFixtures = [SAMPLE, VIDEO, ESP].every((p) => existsSync(p));

delete process.env.XDG_CONFIG_HOME;

/** video-odb.tgz with a second step "pcb2" that holds the top side only. */
function twoStepArchive(out) {
  execFileSync("python3", [
    "-c",
    `import io, sys, tarfile
with tarfile.open(sys.argv[1], "r:gz") as src, tarfile.open(sys.argv[2], "w:gz") as dst:
    for m in src.getmembers():
        data = src.extractfile(m).read() if m.isfile() else None
        dst.addfile(m, io.BytesIO(data) if data is not None else None)
        if "/steps/pcb/" in m.name and "comp_+_bot" not in m.name:
            copy = tarfile.TarInfo(m.name.replace("/steps/pcb/", "/steps/pcb2/"))
            copy.type, copy.mode, copy.size = m.type, m.mode, m.size
            dst.addfile(copy, io.BytesIO(data) if data is not None else None)`,
    VIDEO,
    out,
  ]);
}

/** A job of `n` components, big enough that reading it takes a while. */
function largeJob(n) {
  const lines = ["UNITS=MM"];
  for (let i = 0; i < n; i++)
    lines.push(
      `CMP 0 ${(i % 400) / 2} ${Math.floor(i / 400) / 2} 0 N U${i} PN-${i % 900} ;0=1`,
      `PRP PART_NUMBER 'PN-${i % 900}'`,
    );
  const members = smallJob().map(([path, text]) => [
    path,
    path.endsWith("/components") ? lines.join("\n") + "\n" : text,
  ]);
  return new Uint8Array(gzipSync(tarOf(members)));
}

/** Every file under `dir` with its bytes' hash; the log grows by design and is left out. */
function filesOf(dir) {
  const out = {};
  const walk = (d) => {
    for (const name of readdirSync(d).sort()) {
      const path = join(d, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (name !== "corvadel.log")
        out[relative(dir, path)] = createHash("sha256").update(readFileSync(path)).digest("hex");
    }
  };
  walk(dir);
  return out;
}

const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe("what the window tells about ODB++ archives", { skip: needs(haveFixtures, "shared fixtures absent") }, () => {
  let dir;
  let home;
  let db;
  let downloads;
  let app;
  let bus;
  let browser;
  let env;
  const files = {};

  const logFile = () => join(db, "corvadel.log");
  const log = () => (existsSync(logFile()) ? readFileSync(logFile(), "utf8") : "");
  const count = (text) => log().split(text).length - 1;
  const answer = (path) => fakeZenity(home).answer(path);
  const dialogText = () =>
    browser.execute(() => document.querySelector('[data-dialog="diagnostics"]')?.textContent ?? null);
  const toasts = () => toastTexts(browser);

  async function closeDialog() {
    await browser.keys("Escape");
    await waitFor(async () => (await dialogText()) === null, "the dialog to close");
  }

  async function restart() {
    await app.stop();
    app = await startProgram({ home, env });
    browser = app.browser;
    await waitForPage(browser, '[data-page="board"]');
  }

  /** File > Import ODB++... of `path`, through the program's file dialog; the report that opens is closed. */
  async function importOdb(path) {
    const done = count("[ODB] Import completed in");
    answer(path);
    await chooseMenuItem(browser, "File", "Import ODB++...");
    await waitFor(() => count("[ODB] Import completed in") > done, `the import of ${path}`, 60000);
    const text = await waitFor(dialogText, "the report opening by itself");
    await closeDialog();
    return text;
  }

  /** Waits until the board's project is written and named active: then nothing more is pending. */
  async function saved(stem) {
    const project = join(db, `${stem}.cvproj`);
    await waitFor(() => existsSync(project), `the autosave of ${stem}`, 30000);
    await waitFor(
      async () => (await hostCommand(browser, "settings_get")).ok?.activeProjectPath === project,
      `${stem} as the active project`,
    );
    return project;
  }

  async function stackupRows() {
    const n = await stackupEditorRows(browser);
    await browser.keys("Escape");
    await waitFor(
      async () => !(await browser.execute(() => document.querySelector('[role="dialog"]') !== null)),
      "the editor to close",
    );
    return n;
  }

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-odb-told-e2e-"));
    home = join(dir, "home");
    downloads = join(home, "Downloads");
    mkdirSync(join(home, ".config"), { recursive: true });
    mkdirSync(downloads);
    writeFileSync(join(home, ".config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    const put = (name, bytes) => {
      writeFileSync(join(dir, name), bytes);
      return join(dir, name);
    };
    mkdirSync(join(dir, "unrelated"));
    writeFileSync(join(dir, "unrelated", "readme.md"), "# Notes\n\nNot a board.\n");
    writeFileSync(join(dir, "unrelated", "parts.csv"), "refdes,x,y\nU1,1,2\n");
    files.unrelated = join(dir, "unrelated.tgz");
    execFileSync("tar", ["-czf", files.unrelated, "-C", dir, "unrelated"]);
    files.large = put("large.tgz", largeJob(100000));
    files.twoSteps = join(dir, "two-steps.tgz");
    twoStepArchive(files.twoSteps);
    files.noOutline = put(
      "no-outline.tgz",
      new Uint8Array(gzipSync(tarOf(smallJob().filter(([path]) => !path.endsWith("/profile"))))),
    );
    files.compressed = put(
      "compressed.tgz",
      new Uint8Array(
        gzipSync(tarOf(smallJob().map(([path, text]) => [path.endsWith("/components") ? `${path}.Z` : path, text]))),
      ),
    );
    bus = await privateBus(dir);
    env = fakeDialogEnv(bus);
    app = await startProgram({ home, env });
    browser = app.browser;
    db = (await hostCommand(browser, "settings_get")).ok.databasePath;
  });

  after(async () => {
    await app?.stop();
    bus?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("refuses an archive of unrelated files over sample_design.tgz; the board, its 19 layers and every file stay", async () => {
    await importOdb(SAMPLE);
    await saved("sample_design");
    const board = await waitFor(async () => {
      const s = await statusItems(browser);
      return s.includes("813 components") && s;
    }, "the board in the status bar");
    assert.equal(await stackupRows(), 19);
    const before = filesOf(db);
    const settings = readFileSync(join(db, "settings.json"));

    const failures = count("ODB++ process error: ");
    answer(files.unrelated);
    await chooseMenuItem(browser, "File", "Import ODB++...");
    await waitFor(() => count("ODB++ process error: ") > failures, "the refusal", 60000);
    assert.equal(count("ODB++ process error: not an ODB++ job (no matrix and no steps)"), 1, log().slice(-2000));
    const shown = await waitFor(
      async () => (await toasts()).find((t) => t.includes("Import failed")),
      "the notification",
    );
    assert.ok(shown.includes("unrelated.tgz: not an ODB++ job (no matrix and no steps)"), shown);
    assert.equal(await dialogText(), null, "no report opens for a refused archive");
    await waitFor(async () => !(await browser.$('[data-slot="board-progress"]').isExisting()), "the progress to end");

    assert.deepEqual(await statusItems(browser), board);
    assert.equal(await stackupRows(), 19);
    assert.deepEqual(filesOf(db), before);
    assert.ok(readFileSync(join(db, "settings.json")).equals(settings));
    assert.ok(!existsSync(join(db, "unrelated.cvproj")));
  });

  it("a long read shows the worker's stages beside the bar, off the search box and view tabs; Cancel keeps every file", async () => {
    const board = await statusItems(browser);
    const before = filesOf(db);
    answer(files.large);
    await chooseMenuItem(browser, "File", "Import ODB++...");
    const row = await browser.$('[data-slot="board-progress-row"]');
    await row.waitForExist({ timeout: 20000 });
    const seen = new Set();
    const blank = [];
    let layout = null;
    // The stages the row shows while the worker reads.
    await waitFor(
      async () => {
        const now = await browser.execute(() => {
          const box = (selector) => document.querySelector(selector)?.getBoundingClientRect().toJSON() ?? null;
          return {
            stage: document.querySelector('[data-slot="board-progress-stage"]')?.textContent ?? null,
            row: box('[data-slot="board-progress-row"]'),
            search: box('input[placeholder="Search components..."]'),
            tabs: box('[data-slot="board-view-toolbar"]'),
          };
        });
        if (now.stage === null) return true;
        if (now.stage !== "") seen.add(now.stage);
        // From its first frame, while the pending saves are written and the archive held, the row says what it does.
        else blank.push(now.stage);
        layout ??= now.row && now;
        return seen.size >= 2;
      },
      "the stage texts",
      60000,
    );
    assert.ok(seen.size >= 2, [...seen].join(" | "));
    assert.equal(blank.length, 0, `the row without a stage text ${blank.length} times; then ${[...seen].join(" | ")}`);
    assert.ok(layout !== null, "the row's place");
    assert.ok(layout.search && layout.tabs, JSON.stringify(layout));
    assert.ok(!overlaps(layout.row, layout.search), `the bar covers the search box: ${JSON.stringify(layout)}`);
    assert.ok(!overlaps(layout.row, layout.tabs), `the bar covers the view tabs: ${JSON.stringify(layout)}`);
    // The search box can still be typed into while the archive is read.
    const search = await browser.$('input[placeholder="Search components..."]');
    assert.ok(await search.isClickable());

    const cancel = await browser.$('[data-slot="board-progress-cancel"]');
    if (await cancel.isExisting()) {
      await cancel.click();
      await waitFor(
        () => count("ODB++ import cancelled: large.tgz") > 0 || count("[ODB] Import completed in") > 1,
        "the end of the read",
        60000,
      );
    }
    await waitFor(async () => !(await row.isExisting()), "the progress to end", 60000);
    assert.equal(count("ODB++ import cancelled: large.tgz"), 1, "the read was cancelled before it ended");
    assert.deepEqual(await statusItems(browser), board);
    assert.deepEqual(filesOf(db), before);
  });

  it("an archive with two board steps names the step read and the other in the report", async () => {
    const text = await importOdb(files.twoSteps);
    assert.ok(text.includes("STEP_CHOSEN"), text);
    assert.ok(text.includes("Step 'pcb2' was read; also in the archive: pcb"), text);
    await waitFor(async () => (await statusItems(browser)).includes("86 components"), "the top side of pcb2");
  });

  it("the report of the last ODB++ import is there after a restart, and the reopen leaves the project as it was", async () => {
    const project = await saved("two-steps");
    const bytes = readFileSync(project);
    await restart();
    await waitFor(async () => (await statusItems(browser)).includes("86 components"), "the reopened board");
    await chooseMenuItem(browser, "Tool", "Diagnostics");
    const text = await waitFor(dialogText, "the report");
    assert.ok(text.includes("ODB Diagnostics"), text);
    assert.ok(text.includes("Step 'pcb2' was read; also in the archive: pcb"), text);
    assert.ok(!text.includes("No diagnostics available yet"), text);
    await closeDialog();
    assert.ok(readFileSync(project).equals(bytes));
  });

  it("the report of the last IDF import is there after a restart", async () => {
    const done = count("Processing complete!");
    answer(ESP);
    await chooseMenuItem(browser, "File", "Import IDF...");
    await waitFor(() => count("Processing complete!") > done, "the IDF import", 60000);
    await saved("esp");
    await restart();
    await waitFor(async () => (await statusItems(browser)).includes("esp.emn"), "the reopened IDF board");
    await chooseMenuItem(browser, "Tool", "Diagnostics");
    const text = await waitFor(dialogText, "the report");
    assert.ok(text.includes("IDF Diagnostics"), text);
    assert.ok(text.includes("esp.emn"), text);
    assert.ok(!text.includes("No diagnostics available yet"), text);
    await closeDialog();
  });

  it("Export ECXML on a board without an outline shows why, and writes nothing", async () => {
    await importOdb(files.noOutline);
    await saved("no-outline");
    await waitFor(async () => (await statusItems(browser)).includes("3 components"), "the board");
    const before = filesOf(db);
    const refusals = count("No project data available for cleaned ECXML export.");
    await chooseMenuItem(browser, "Tool", "Export ECXML");
    const shown = await waitFor(
      async () => (await toasts()).find((t) => t.includes("Cleaned ECXML export failed")),
      "the notification",
    );
    assert.ok(shown.includes("The board has no outline"), shown);
    await waitFor(() => count("No project data available for cleaned ECXML export.") > refusals, "the log line");
    assert.deepEqual(readdirSync(downloads), []);
    assert.deepEqual(filesOf(db), before);
  });

  it("names the compress(1) members it did not read", async () => {
    const text = await importOdb(files.compressed);
    assert.ok(text.includes("COMPRESSED_MEMBERS"), text);
    assert.ok(
      text.includes(
        "1 archive member is compressed with compress(1) (.Z) and not read: job/steps/pcb/layers/comp_+_top/components.Z.",
      ),
      text,
    );
  });
});
