// Project files in the real program: the active project at start, the
// address, Save As, refused files kept as they were, a version 3 board, the
// STEP dialog, and a kill during the save of a large project.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import {
  chooseMenuItem,
  hostCommand,
  ORIGIN,
  PROGRAM,
  startProgram,
  statusItems,
  waitFor,
  waitForPage,
  windowScreenshot,
  needs,
} from "./harness.mjs";
import { fakeDialogEnv, fakeZenity, privateBus } from "./fakes.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const STEP_READER = resolve(HERE, "../../build/tests/host/step/corvadel_step_readback");
const FIXTURES = join(process.env.CORVADEL_FIXTURES ?? resolve(HERE, "../../../shared/fixtures"), "idf");

/** The program with the fake zenity (fakes.mjs) first on its PATH. */
function withFakeDialogs(bus, home) {
  return startProgram({ home, env: fakeDialogEnv(bus) });
}

function part() {
  return {
    partNumber: "R",
    packageType: "0603",
    heightMm: 0.5,
    geometry: [[{ x: 0, y: 0 }, { x: 1.6, y: 0 }, { x: 1.6, y: 0.8 }, { x: 0, y: 0.8 }]],
    materialName: "Typical Plastic Package",
    thermal: { tim: { enabled: false, thicknessMm: 1, materialName: "TIM-3" }, via: { enabled: false, materialName: "Via-3810" } },
  };
}

function model(count, metadata = { sourceFormat: "idf", sourceFileName: "e2e.emn" }) {
  const instances = {};
  for (let i = 0; i < count; i++) {
    const refDes = `R${i + 1}`;
    instances[refDes] = {
      refDes,
      partId: "R::0603",
      x: 5 + (i % 100) * 0.9,
      y: 5 + Math.floor(i / 100) * 0.45,
      rotation: 90,
      side: i % 2 ? "BOTTOM" : "TOP",
      powerDissipationW: 0.01,
      active: true,
      visible: i !== 1,
    };
  }
  const w = 100;
  const h = 5 + Math.ceil(count / 100) * 0.45 + 5;
  return {
    parts: { "R::0603": part() },
    instances,
    board: {
      outlineLoops: [[{ x: 0, y: 0, id: 0 }, { x: w, y: 0, id: 0 }, { x: w, y: h, id: 0 }, { x: 0, y: h, id: 0 }]],
      holes: [],
      thicknessMm: 1.2,
      stats: { width: w, height: h, thickness: 1.2 },
    },
    metadata,
  };
}

const fileText = (project, version = 4) =>
  JSON.stringify({ schema: "corvadel.cvproj", version, savedAt: "2024-05-01T08:30:00.000Z", project }, null, 2);

async function ok(browser, cmd, args) {
  const reply = await hostCommand(browser, cmd, args);
  assert.ok(!("error" in reply), `${cmd}: ${reply.error}`);
  return reply.ok;
}

async function hasCommand(browser, cmd) {
  const reply = await hostCommand(browser, cmd, {});
  return reply.error !== `Command ${cmd} not found`;
}

async function pageText(browser) {
  return browser.execute(() => document.body.innerText);
}

async function waitForText(browser, text, timeout = 10000) {
  await browser.waitUntil(async () => (await pageText(browser)).includes(text), {
    timeout,
    interval: 100,
    timeoutMsg: `"${text}" not shown`,
  }).catch(async (error) => {
    const state = await browser.execute(() => `${location.href} ${document.readyState} ${document.body.innerHTML.length} ${document.body.textContent.slice(0, 300)}`);
    await windowScreenshot("project-failure", { timeoutMs: 1000 }).catch(() => undefined);
    throw new Error(`${error.message}; ${state}; the page shows: ${(await pageText(browser)).slice(0, 600)}`);
  });
}

async function componentCount(browser) {
  return browser.execute(() => {
    const item = [...document.querySelectorAll('[data-slot="status-item"]')].find((e) => / components$/.test(e.textContent));
    return item ? Number(item.textContent.replace(/\D/g, "")) : null;
  });
}

async function press(browser, shift) {
  await browser.execute((s) => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: s ? "S" : "s", ctrlKey: true, shiftKey: s, bubbles: true, cancelable: true }));
  }, shift);
}

/**
 * Makes `path` the active project and loads the page afresh. The board shown
 * before may still be saving (the library sync changes it, the autosave
 * follows 1.2 s later and records its file as active), so that ends first.
 */
async function startWithActive(browser, path) {
  await new Promise((r) => setTimeout(r, 2000));
  await ok(browser, "settings_set_active_project_path", { path });
  await reload(browser);
}

async function reload(browser, path = "/") {
  await browser.url(`${ORIGIN}${path}`);
  await waitForPage(browser, '[data-page="board"]');
}

/** What the atomic writer leaves beside a file while it writes it. */
function tempFiles(folder) {
  return readdirSync(folder).filter((name) => /\.tmp-/.test(name));
}

/** Tool > Export STEP Solid, clicked in the page itself: a pointer click may land while the menu still moves. */
async function openStepDialog(browser) {
  for (const t of await browser.$$('[data-slot="menubar-trigger"]')) {
    if ((await t.getText()) === "Tool") await t.click();
  }
  await waitFor(async () => browser.execute(() => document.querySelector('[data-item="exportStepSolid"]') !== null), "no Tool menu");
  await browser.execute(() => document.querySelector('[data-item="exportStepSolid"]').click());
}

describe("project files", () => {
  let dir;
  let bus;
  let home;
  let app;
  let db;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-project-e2e-"));
    home = mkdtempSync(join(tmpdir(), "corvadel-project-home-"));
    bus = await privateBus(dir);
    app = await withFakeDialogs(bus, home);
    await waitForPage(app.browser, '[data-page="board"]');
    db = (await ok(app.browser, "settings_get")).databasePath;
  });
  after(async () => {
    await app?.stop();
    bus?.stop();
    for (const d of [dir, home]) if (d) rmSync(d, { recursive: true, force: true });
  });

  it("an imported board is autosaved to the database folder and opens again after a restart", { skip: needs(existsSync(join(FIXTURES, "esp.emn")), "shared IDF fixtures absent") }, async () => {
    const path = join(db, "esp.cvproj");
    fakeZenity(home).answer(join(FIXTURES, "esp.emn"));
    await chooseMenuItem(app.browser, "File", "Import IDF...");
    await waitFor(async () => existsSync(path), "no autosave in the database folder", 20000);
    const text = readFileSync(path, "utf8");
    const saved = JSON.parse(text);
    assert.deepEqual(Object.keys(saved), ["schema", "version", "savedAt", "project"]);
    assert.equal(saved.schema, "corvadel.cvproj");
    assert.equal(saved.version, 4);
    assert.match(saved.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(text, JSON.stringify(saved, null, 2), "two-space text without a final line break");
    assert.equal(Object.keys(saved.project.instances).length, 218);
    // The file is written before it is recorded as recent, in the workspace and as active.
    await waitFor(
      async () => (await ok(app.browser, "settings_get")).activeProjectPath === path,
      "the autosave to be made the active project",
    );
    const settings = await ok(app.browser, "settings_get");
    assert.equal(settings.activeProjectPath, path);
    assert.equal(settings.recentProjects[0].path, path);
    assert.ok(settings.workspaceProjects.some((e) => e.path === path && e.sourceFormat === "idf"));
    assert.ok(!(await pageText(app.browser)).includes("Project loaded"), "the saved file was opened again");
    const before = (await statusItems(app.browser)).filter((t) => / components$|^Total Heat/.test(t));
    const mtime = statSync(path).mtimeMs;

    await app.stop();
    app = await withFakeDialogs(bus, home);
    await waitForPage(app.browser, '[data-page="board"]');
    await waitForText(app.browser, "Project loaded");
    await waitFor(async () => (await statusItems(app.browser)).includes("218 components"), "not reopened");
    assert.deepEqual((await statusItems(app.browser)).filter((t) => / components$|^Total Heat/.test(t)), before);
    await new Promise((r) => setTimeout(r, 2500));
    assert.equal(statSync(path).mtimeMs, mtime, "the unchanged project was written");
    assert.deepEqual(tempFiles(db), []);
  });

  it("opens the active project at start and records it", async () => {
    const { browser } = app;
    const path = join(db, "start.cvproj");
    writeFileSync(path, fileText(model(12)));
    await startWithActive(browser, path);
    await waitForText(browser, "Project loaded");
    assert.equal(await componentCount(browser), 12);
    const settings = await ok(browser, "settings_get");
    assert.equal(settings.activeProjectPath, path);
    assert.equal(settings.recentProjects[0].path, path);
    assert.ok(settings.workspaceProjects.some((e) => e.path === path && e.sourceFormat === "idf"));
  });

  it("the address opens its project, not the stored active one", async () => {
    const { browser } = app;
    const other = join(db, "other name.cvproj");
    writeFileSync(other, fileText(model(7)));
    await reload(browser, `/?project=${encodeURIComponent(other)}`);
    await waitForText(browser, "other name.cvproj");
    assert.equal(await componentCount(browser), 7);
    assert.equal((await ok(browser, "settings_get")).activeProjectPath, other);
  });

  it("Save As writes the same model to the chosen file", async (t) => {
    const { browser } = app;
    assert.ok(await hasCommand(browser, "fs_pick_cvproj_save_path"), "no project save dialog in this build");
    const target = join(dir, "saved-as.cvproj");
    // The library sync after the open marks the parts; its autosave comes first.
    await new Promise((r) => setTimeout(r, 2500));
    fakeZenity(home).answer(target);
    await press(browser, true);
    await browser.waitUntil(async () => existsSync(target), { timeout: 10000, timeoutMsg: "Save As wrote nothing" });
    await waitForText(browser, "Project saved");
    const written = readFileSync(target, "utf8");
    const source = JSON.parse(readFileSync(join(db, "other name.cvproj"), "utf8"));
    const saved = JSON.parse(written);
    assert.equal(saved.version, 4);
    assert.match(saved.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.deepEqual(saved.project, source.project);
    assert.ok(!written.endsWith("\n"));
    assert.deepEqual(Object.keys(saved), ["schema", "version", "savedAt", "project"]);
  });

  it("refuses a file that is not JSON, one of the wrong shape and one of version 2, byte for byte kept", async () => {
    const { browser } = app;
    const cases = [
      ["broken.cvproj", '{"schema": "corvadel.cvproj", "version": 4, "pro'],
      ["shape.cvproj", JSON.stringify({ schema: "corvadel.cvproj", version: 4, project: { parts: {}, instances: {} } })],
      ["old.cvproj", fileText(model(3), 2)],
    ];
    for (const [name, text] of cases) {
      const path = join(db, name);
      writeFileSync(path, text);
      await startWithActive(browser, path);
      await waitForText(browser, "Open project failed");
      assert.equal(await componentCount(browser), null, `${name} put a board on the page`);
      await new Promise((r) => setTimeout(r, 1500));
      assert.equal(readFileSync(path, "utf8"), text, `${name} changed`);
    }
    assert.deepEqual(tempFiles(db), []);
  });

  it("a version 3 ODB++ board opens with counter-clockwise rotations and is saved as version 4", async () => {
    const { browser } = app;
    const path = join(db, "odb3.cvproj");
    writeFileSync(path, fileText(model(4, { sourceFormat: "odb", sourceFileName: "board.tgz" }), 3));
    await startWithActive(browser, path);
    await waitForText(browser, "Project loaded");
    await press(browser, false);
    await browser.waitUntil(async () => JSON.parse(readFileSync(path, "utf8")).version === 4, {
      timeout: 10000,
      timeoutMsg: "not written back",
    });
    const saved = JSON.parse(readFileSync(path, "utf8"));
    assert.deepEqual(Object.values(saved.project.instances).map((i) => i.rotation), [270, 270, 270, 270]);
  });

  it("the STEP dialog counts the canvas and exports exactly the shown components", async (t) => {
    const { browser } = app;
    const path = join(db, "step.cvproj");
    writeFileSync(path, fileText(model(5)));
    await startWithActive(browser, path);
    await waitForText(browser, "Project loaded");
    await openStepDialog(browser);
    await waitForText(browser, "All components (5)");
    await waitForText(browser, "Current canvas visible components (4)");
    const out = join(dir, "canvas.step");
    fakeZenity(home).answer(out);
    await (await browser.$("#step-export-canvas")).click();
    for (const b of await browser.$$('[data-dialog="step-export"] button')) {
      if ((await b.getText()) === "Export") {
        await b.click();
        break;
      }
    }
    await browser.waitUntil(async () => existsSync(out), { timeout: 20000, timeoutMsg: "no STEP file" });
    await waitForText(browser, "STEP export complete");
    const text = readFileSync(out, "utf8");
    assert.ok(text.startsWith("ISO-10303-21;"));
    if (needs(existsSync(STEP_READER), "OpenCASCADE read-back not built")) return t.skip("OpenCASCADE read-back not built");
    const read = JSON.parse(execFileSync(STEP_READER, [out], { encoding: "utf8" }));
    assert.equal(read.solids.length, 1 + 4, "board and the four visible components");
    const names = read.solids.map((solid) => solid.name).join(" | ");
    assert.match(names, /\bR1\b/, names);
    assert.doesNotMatch(names, /\bR2\b/, `the hidden R2 was exported: ${names}`);
    const boardSolid = read.solids[0];
    assert.ok(Math.abs(boardSolid.max[2] - boardSolid.min[2] - 1.2) < 1e-6, "board thickness from the project");
  });
});

/** The program's own process for this home folder: its executable and its HOME. */
function programPid(home) {
  const exe = resolve(PROGRAM);
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) !== exe) continue;
      const env = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (env.includes(`HOME=${home}`)) return Number(entry);
    } catch {
      /* gone or not ours */
    }
  }
  return null;
}

describe("a kill during the save of a large project", () => {
  it("leaves the old file or the new one, whole, every time", async () => {
    const home = mkdtempSync(join(tmpdir(), "corvadel-e2e-kill-"));
    try {
      let path = null;
      const large = model(20000);
      for (let round = 0; round < 3; round++) {
        const app = await startProgram({ home });
        try {
          await waitForPage(app.browser, '[data-page="board"]');
          if (path === null) {
            path = join((await ok(app.browser, "settings_get")).databasePath, "large.cvproj");
            writeFileSync(path, fileText(large));
            await ok(app.browser, "settings_set_active_project_path", { path });
            await reload(app.browser);
          }
          await waitForText(app.browser, "Project loaded", 30000);
          const pid = programPid(home);
          assert.ok(pid !== null, "program process not found");
          await press(app.browser, false);
          await new Promise((r) => setTimeout(r, 40 + round * 120));
          process.kill(pid, "SIGKILL");
        } finally {
          await app.stop();
        }
        const saved = JSON.parse(readFileSync(path, "utf8"));
        assert.equal(Object.keys(saved.project.instances).length, 20000);
      }
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
