// The board's life cycle in the real program never loses or changes the
// user's work: a failed import over a loaded board, a project reopened with a
// hand-activated part, Opens from the workspace page, and project files the
// page cannot show. Uses the shared fixtures in place; skipped when absent.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import {
  chooseMenuItem,
  hostCommand,
  navigateInPage,
  ORIGIN,
  stackupEditorRows,
  startProgram,
  statusItems,
  toastTexts,
  waitFor,
  waitForPage,
  needs,
} from "./harness.mjs";
import { projectCases } from "../../scripts/make-hostile-projects.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const FIXTURES = process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures");
const SAMPLE = join(FIXTURES, "odbpp", "sample_design.tgz");

// The user directories are read from HOME's own configuration.
delete process.env.XDG_CONFIG_HOME;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function ok(browser, cmd, args) {
  const reply = await hostCommand(browser, cmd, args);
  assert.ok(!("error" in reply), `${cmd}: ${reply.error}`);
  return reply.ok;
}

const toasts = toastTexts;
const pageText = (browser) => browser.execute(() => document.body.innerText);
/** The status bar's board figures: component count, Total Heat and the like. */
const boardFigures = async (browser) => (await statusItems(browser)).filter((t) => / components$|^Total Heat|^W: |^H: /.test(t));

function part(partNumber) {
  return {
    partNumber,
    packageType: "SOIC8",
    heightMm: 1,
    geometry: [[{ x: -1, y: -1 }, { x: 1, y: -1 }, { x: 1, y: 1 }, { x: -1, y: 1 }]],
    materialName: "Typical Plastic Package",
    thermal: { tim: { enabled: false, thicknessMm: 1, materialName: "TIM-3" }, via: { enabled: false, materialName: "Via-3810" } },
    match: { status: "unmatched", confidence: 0, source: "none" },
  };
}

/**
 * U1 of a part the library does not know, switched on by hand with 1.75 W;
 * R1 of a library part, already matched, switched off by hand.
 */
function handActivated() {
  const instance = (refDes, partId, extra) => ({ refDes, partId, x: 10, y: 10, rotation: 0, side: "TOP", active: true, visible: true, ...extra });
  const matched = {
    ...part("LIBPART"),
    defaultPowerW: 0.5,
    match: { status: "matched", confidence: 100, source: "partNumber", matchedRecordId: "LIBPART" },
  };
  return {
    parts: { "HANDPART::SOIC8": part("HANDPART"), "LIBPART::SOIC8": matched },
    instances: {
      U1: instance("U1", "HANDPART::SOIC8", { powerDissipationW: 1.75 }),
      R1: instance("R1", "LIBPART::SOIC8", { x: 30, active: false, powerDissipationW: 0.5 }),
    },
    board: {
      outlineLoops: [[{ x: 0, y: 0, id: 0 }, { x: 50, y: 0, id: 0 }, { x: 50, y: 30, id: 0 }, { x: 0, y: 30, id: 0 }]],
      holes: [],
      thicknessMm: 1.6,
      stats: { width: 50, height: 30, thickness: 1.6 },
    },
    metadata: { sourceFormat: "idf", sourceFileName: "hand.emn" },
  };
}

const projectText = (project) =>
  JSON.stringify({ schema: "corvadel.cvproj", version: 4, savedAt: "2024-05-01T08:30:00.000Z", project }, null, 2);

/** The project files of the database folder, with their bytes. */
function projectFiles(folder) {
  return Object.fromEntries(
    readdirSync(folder)
      .filter((name) => name.endsWith(".cvproj"))
      .sort()
      .map((name) => [name, readFileSync(join(folder, name), "utf8")]),
  );
}

const dialogOpen = (browser) => browser.execute(() => document.querySelector('[role="dialog"]') !== null);

describe("the board's life cycle", () => {
  let dir;
  let home;
  let app;
  let browser;
  let db;
  let logFile;
  const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");

  async function restart() {
    await app.stop();
    app = await startProgram({ home });
    browser = app.browser;
    await waitForPage(browser, '[data-page="board"]');
  }

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-lifecycle-e2e-"));
    home = join(dir, "home");
    mkdirSync(join(home, ".config"), { recursive: true });
    mkdirSync(join(home, "Downloads"));
    writeFileSync(join(home, ".config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    app = await startProgram({ home });
    browser = app.browser;
    await waitForPage(browser, '[data-page="board"]');
    db = (await ok(browser, "settings_get")).databasePath;
    logFile = join(db, "corvadel.log");
    await ok(browser, "db_upsert_part", { part: { partNumber: "LIBPART", power: 0.5 } });
  });

  after(async () => {
    await app?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("a project saved with a hand-activated part reopens with it active, the same Total Heat, its file untouched", async () => {
    const path = join(db, "hand.cvproj");
    const text = projectText(handActivated());
    writeFileSync(path, text);
    await ok(browser, "settings_set_active_project_path", { path });
    await browser.url(`${ORIGIN}/`);
    await waitForPage(browser, '[data-page="board"]');
    await waitFor(async () => (await statusItems(browser)).includes("2 components"), "the project on the page");
    const figures = await boardFigures(browser);
    assert.ok(figures.includes("Total Heat: 1.750 W"), figures.join(" | "));
    // The library sync has run (it logs) and the autosave would have followed.
    await waitFor(() => log().includes("[Library] Synced"), "the library sync");
    await sleep(2500);
    assert.equal(readFileSync(path, "utf8"), text, "opening changed the file");

    // Away to the library page and back: the same again.
    await navigateInPage(browser, "/library");
    await waitForPage(browser, '[data-page="library"]');
    await navigateInPage(browser, "/");
    await waitForPage(browser, '[data-page="board"]');
    await waitFor(async () => (await statusItems(browser)).includes("2 components"), "the board after the return");
    await sleep(2500);
    assert.deepEqual(await boardFigures(browser), figures);
    assert.equal(readFileSync(path, "utf8"), text, "the page return changed the file");

    await restart();
    await waitFor(async () => (await statusItems(browser)).includes("2 components"), "the project after a restart");
    assert.deepEqual(await boardFigures(browser), figures);
    await sleep(2500);
    assert.equal(readFileSync(path, "utf8"), text, "the restart changed the file");
  });

  it("three Opens from the workspace page add no file to the database folder", async () => {
    const other = join(db, "other.cvproj");
    writeFileSync(other, projectText({ ...handActivated(), metadata: { sourceFormat: "idf", sourceFileName: "other.emn" } }));
    await ok(browser, "workspace_touch_project", { path: other, reason: "opened" });
    const before = projectFiles(db);
    for (const target of ["other.cvproj", "hand.cvproj", "hand.cvproj"]) {
      await navigateInPage(browser, "/workspace");
      await waitForPage(browser, '[data-page="workspace"]');
      await waitFor(
        () => browser.execute((name) => [...document.querySelectorAll('[data-slot="workspace-row"]')].some((row) => row.textContent.includes(name)), target),
        `the row of ${target}`,
      );
      await browser.execute((name) => {
        const row = [...document.querySelectorAll('[data-slot="workspace-row"]')].find((r) => r.textContent.includes(`/${name}`));
        [...row.querySelectorAll("button")].find((b) => b.textContent === "Open").click();
      }, target);
      await waitForPage(browser, '[data-page="board"]');
      await waitFor(async () => (await statusItems(browser)).includes("2 components"), `${target} on the page`);
      await sleep(2000);
    }
    assert.deepEqual(projectFiles(db), before);
    assert.equal((await ok(browser, "settings_get")).activeProjectPath, join(db, "hand.cvproj"));
  });

  it("a truncated archive and a non-ZIP .zip imported over a loaded board change nothing; Export ODB++ works with the archive gone", { skip: needs(existsSync(SAMPLE), "shared ODB++ fixture absent") }, async () => {
    // The menu item opens the host's file dialog; the page's input takes the file directly.
    const importArchive = async (path) => {
      const input = await browser.$('input[data-input="odb-file"]');
      await input.addValue(path);
    };
    const done = () => log().split("[ODB] Import completed in").length - 1;
    const first = done();
    // A copy, so that it can be deleted before the export.
    const source = join(dir, "sample_design.tgz");
    copyFileSync(SAMPLE, source);
    await importArchive(source);
    await waitFor(() => done() > first, "the import of the sample", 60000);
    // The import opens its diagnostics report by itself.
    await waitFor(() => dialogOpen(browser), "the diagnostics report");
    await browser.keys("Escape");
    await waitFor(async () => !(await dialogOpen(browser)), "the report to close");
    const saved = join(db, "sample_design.cvproj");
    await waitFor(() => existsSync(saved), "the autosave of the sample", 20000);
    await sleep(2000);
    const layers = JSON.parse(readFileSync(saved, "utf8")).project.board.stackup.layers.length;
    assert.equal(layers, 19);
    const editorLayers = async () => {
      const rows = await stackupEditorRows(browser);
      await browser.keys("Escape");
      await waitFor(async () => !(await dialogOpen(browser)), "the editor to close");
      return rows;
    };
    assert.equal(await editorLayers(), 19, "after the import");
    const figures = await boardFigures(browser);
    const folder = projectFiles(db);
    const index = readFileSync(join(home, ".corvadel", "workspace.projects.json"), "utf8");
    const bytes = readFileSync(SAMPLE);
    const truncated = join(dir, "truncated.tgz");
    writeFileSync(truncated, bytes.subarray(0, Math.floor(bytes.length / 2)));
    const notZip = join(dir, "not-an-archive.zip");
    writeFileSync(notZip, "this is plain text, not a ZIP archive\n".repeat(20));

    for (const path of [truncated, notZip]) {
      const name = path.slice(path.lastIndexOf("/") + 1);
      await importArchive(path);
      const note = await waitFor(
        async () => (await toasts(browser)).find((t) => t.includes("Import failed") && t.includes(`${name}:`)),
        `the notification for ${name}`,
      );
      assert.ok(log().includes(`ODB++ process error:`), "not logged");
      await sleep(2500);
      assert.equal(await dialogOpen(browser), false, `${name} opened a report`);
      assert.deepEqual(await boardFigures(browser), figures, `${name}: ${note}`);
      assert.deepEqual(projectFiles(db), folder, `${name} wrote into the database folder`);
      assert.equal(readFileSync(join(home, ".corvadel", "workspace.projects.json"), "utf8"), index);
    }
    // The stack-up the editor shows is still the archive's.
    assert.equal(await editorLayers(), 19, "after the failed imports");

    // The archive's bytes were kept at import: the export needs no file on disk.
    rmSync(source);
    const downloads = join(home, "Downloads");
    await chooseMenuItem(browser, "Tool", "Export ODB++");
    const written = await waitFor(
      () => readdirSync(downloads).find((name) => !name.startsWith(".") && /\.(tgz|tar\.gz|zip)$/.test(name)),
      "the exported archive",
      60000,
    );
    assert.ok(readFileSync(join(downloads, written)).length > 1000, written);
    assert.ok(!log().includes("ODB++ export error"), log().slice(-2000));
  });

  it("a project the page cannot show is refused, and the next start shows the normal page", async () => {
    const numericSide = handActivated();
    numericSide.instances.U1.side = 1;
    const path = join(db, "numeric-side.cvproj");
    const text = projectText(numericSide);
    writeFileSync(path, text);
    await ok(browser, "settings_set_active_project_path", { path });
    await browser.url(`${ORIGIN}/`);
    await waitForPage(browser, '[data-page="board"]');
    await waitFor(async () => (await pageText(browser)).includes("Open project failed"), "the refusal");
    assert.match(await pageText(browser), /component U1: side is neither TOP nor BOTTOM/);
    assert.equal((await ok(browser, "settings_get")).activeProjectPath, null);
    await restart();
    await sleep(1500);
    const shown = await pageText(browser);
    assert.ok(!shown.includes("Open project failed"), shown.slice(0, 400));
    assert.ok(await browser.execute(() => document.querySelector('[data-slot="board-view"]') !== null), "no board page");
    assert.equal(readFileSync(path, "utf8"), text);

    // Without board stats the project opens drawn: the stats come from the outline.
    const noStats = handActivated();
    delete noStats.board.stats;
    const bare = join(db, "no-stats.cvproj");
    writeFileSync(bare, projectText(noStats));
    await ok(browser, "settings_set_active_project_path", { path: bare });
    await browser.url(`${ORIGIN}/`);
    await waitForPage(browser, '[data-page="board"]');
    await waitFor(async () => (await statusItems(browser)).includes("2 components"), "the project without stats");
    assert.ok((await statusItems(browser)).some((t) => /^W: 50/.test(t)), (await statusItems(browser)).join(" | "));
  });
  it("hostile projects are refused at open, naming the field, and the next start shows the normal page", async () => {
    for (const c of projectCases()) {
      const path = join(db, c.name);
      writeFileSync(path, c.make());
      await ok(browser, "settings_set_active_project_path", { path });
      await browser.url(`${ORIGIN}/`);
      await waitForPage(browser, '[data-page="board"]');
      const started = Date.now();
      await waitFor(async () => (await pageText(browser)).includes("Open project failed"), `the refusal of ${c.name}`);
      console.log(`${c.name}: refused ${Date.now() - started} ms after the page was up`);
      const shown = await pageText(browser);
      assert.ok(
        shown.includes(c.error.replace("Invalid .cvproj file structure: ", "")),
        `${c.name}: ${shown.slice(0, 600)}`,
      );
      assert.equal((await ok(browser, "settings_get")).activeProjectPath, null, c.name);
      assert.equal((await statusItems(browser)).filter((t) => /^Total Heat/.test(t)).length, 0, c.name);
      rmSync(path);
    }
    await restart();
    await sleep(1500);
    const shown = await pageText(browser);
    assert.ok(!shown.includes("Open project failed"), shown.slice(0, 400));
  });
});
