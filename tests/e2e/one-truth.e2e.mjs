// What the user keeps is never overwritten behind their back: a second start
// of the program hands over to the running one, a project file changed or
// deleted behind the window is not written over, a database folder whose
// library cannot be opened is not taken, and a workspace list that could not
// be read is told of.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  unlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  hostCommand,
  navigateInPage,
  needs,
  ORIGIN,
  PROGRAM,
  startProgram,
  statusItems,
  waitFor,
  waitForPage,
} from "./harness.mjs";
import { corvadelWindows } from "./hostDialogs.mjs";

async function ok(browser, cmd, args) {
  const reply = await hostCommand(browser, cmd, args);
  assert.ok(!("error" in reply), `${cmd}: ${reply.error}`);
  return reply.ok;
}

function part(partNumber) {
  return {
    partNumber,
    packageType: "SOIC8",
    heightMm: 1,
    geometry: [
      [
        { x: -1, y: -1 },
        { x: 1, y: -1 },
        { x: 1, y: 1 },
        { x: -1, y: 1 },
      ],
    ],
    materialName: "Typical Plastic Package",
    thermal: {
      tim: { enabled: false, thicknessMm: 1, materialName: "TIM-3" },
      via: { enabled: false, materialName: "Via-3810" },
    },
    match: { status: "unmatched", confidence: 0, source: "none" },
  };
}

/** Two components of parts the library does not know; U1 dissipates `power`. */
function board(power = 0.5) {
  const instance = (refDes, x, powerDissipationW) => ({
    refDes,
    partId: "P1::SOIC8",
    x,
    y: 10,
    rotation: 0,
    side: "TOP",
    active: true,
    visible: true,
    powerDissipationW,
  });
  return {
    parts: { "P1::SOIC8": part("P1") },
    instances: { U1: instance("U1", 10, power), R1: instance("R1", 30, 0.25) },
    board: {
      outlineLoops: [
        [
          { x: 0, y: 0, id: 0 },
          { x: 50, y: 0, id: 0 },
          { x: 50, y: 30, id: 0 },
          { x: 0, y: 30, id: 0 },
        ],
      ],
      holes: [],
      thicknessMm: 1.6,
      stats: { width: 50, height: 30, thickness: 1.6 },
    },
    metadata: { sourceFormat: "idf", sourceFileName: "truth.emn" },
  };
}

const projectText = (project) =>
  JSON.stringify({ schema: "corvadel.cvproj", version: 4, savedAt: "2024-05-01T08:30:00.000Z", project }, null, 2);
const powerIn = (path, refDes) => JSON.parse(readFileSync(path, "utf8")).project.instances[refDes].powerDissipationW;
const projectFiles = (folder) =>
  readdirSync(folder)
    .filter((n) => n.endsWith(".cvproj"))
    .sort();
const pageText = (browser) => browser.execute(() => document.body.innerText);

// One key action per character: WebKit's driver drops every space but the
// first when a run of characters goes in one action sequence.
async function typePower(browser, refDes, text) {
  const row = `[role="row"][data-refdes="${refDes}"]`;
  if (!(await browser.execute((sel) => !!document.querySelector(sel), row))) {
    // The components of one part are listed under its group row.
    await (await browser.$('[role="row"][data-group][aria-expanded="false"]')).click();
    await waitFor(async () => browser.execute((sel) => !!document.querySelector(sel), row), `the row of ${refDes}`);
  }
  await (await browser.$(row)).click();
  const id = await waitFor(
    () =>
      browser.execute(
        () =>
          [...document.querySelectorAll("label")].find((e) => e.textContent.startsWith("Power Dissipation (W)"))
            ?.htmlFor ?? null,
      ),
    "the power field",
  );
  const field = await browser.$(`[id="${id}"]`);
  await field.click();
  await browser.execute((el) => el.select(), field);
  await browser.keys(["Backspace"]);
  for (const ch of text) await browser.keys([ch]);
  await waitFor(async () => (await field.getValue()) === text, `${text} in the power field of ${refDes}`, 5000);
}

async function alertOpen(browser) {
  try {
    await browser.getAlertText();
    return true;
  } catch {
    return false;
  }
}

async function alertText(browser, timeout = 30000) {
  let text;
  await waitFor(
    async () => {
      try {
        text = await browser.getAlertText();
        return true;
      } catch {
        return false;
      }
    },
    "a question",
    timeout,
  );
  return text;
}

/** Opens `project` as the active project of the database folder's `name`. */
async function openProject(browser, folder, name, project) {
  const path = join(folder, name);
  writeFileSync(path, projectText(project));
  await ok(browser, "settings_set_active_project_path", { path });
  await browser.url(`${ORIGIN}/`);
  await waitForPage(browser, '[data-page="board"]');
  await waitFor(async () => (await statusItems(browser)).includes("2 components"), "the project on the page");
  await waitFor(async () => browser.execute(() => !!document.querySelector('[role="row"][data-group]')), "the rows");
  return path;
}

describe("one window, one truth", () => {
  let dir;
  let home;
  let app;
  let browser;
  let db;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-truth-e2e-"));
    home = join(dir, "home");
    mkdirSync(home);
    app = await startProgram({ home });
    browser = app.browser;
    await waitForPage(browser, '[data-page="board"]');
    db = (await ok(browser, "settings_get")).databasePath;
  });

  after(async () => {
    await app?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("a second start on the same home raises the one window, and an edit in it keeps the power typed before", async () => {
    const path = await openProject(browser, db, "two-starts.cvproj", board());
    await typePower(browser, "U1", "9.9");
    await waitFor(() => powerIn(path, "U1") === 9.9, "9.9 W autosaved");

    const [main] = corvadelWindows();
    execFileSync("xdotool", ["windowminimize", "--sync", String(main)]);
    assert.deepEqual(corvadelWindows(), []);
    const second = spawn(PROGRAM, [], { env: { ...process.env, HOME: home }, stdio: "ignore" });
    // A second start that opened a window of its own would not end: it is ended after a while.
    const guard = setTimeout(() => second.kill("SIGKILL"), 20000);
    const exit = await new Promise((resolve) => second.on("exit", (code) => resolve(code)));
    clearTimeout(guard);
    assert.equal(exit, 0);
    // One window, shown again and in front.
    await waitFor(() => corvadelWindows().length === 1, "the window shown again", 10000);
    assert.deepEqual(corvadelWindows(), [main]);
    await waitFor(
      () => Number(execFileSync("xdotool", ["getactivewindow"], { encoding: "utf8" }).trim()) === main,
      "the window in front",
      10000,
    );

    await typePower(browser, "R1", "2.5");
    await waitFor(() => powerIn(path, "R1") === 2.5, "the second edit autosaved");
    assert.equal(powerIn(path, "U1"), 9.9);
  });

  it("a project rewritten behind the window is not overwritten: the next save asks, and No keeps the file and reopens it", async () => {
    const path = await openProject(browser, db, "behind.cvproj", board());
    const outside = projectText(board(4.4));
    writeFileSync(path, outside);
    await typePower(browser, "U1", "7.7");
    assert.equal(
      await alertText(browser),
      "behind.cvproj was changed outside this window. Overwrite it, or keep the file and reopen it?",
    );
    await browser.dismissAlert();
    await waitFor(async () => (await pageText(browser)).includes("4.4"), "the file's content on the page");
    await new Promise((r) => setTimeout(r, 3000));
    assert.equal(readFileSync(path, "utf8"), outside);
  });

  it("Overwrite writes the edit over the file changed behind the window, and the board stays as edited", async () => {
    const path = await openProject(browser, db, "overwrite.cvproj", board());
    writeFileSync(path, projectText(board(4.4)));
    await typePower(browser, "U1", "7.7");
    assert.equal(
      await alertText(browser),
      "overwrite.cvproj was changed outside this window. Overwrite it, or keep the file and reopen it?",
    );
    await browser.acceptAlert();
    await waitFor(() => powerIn(path, "U1") === 7.7, "the edit in the file");
    assert.equal(powerIn(path, "R1"), 0.25);
    assert.ok(!(await pageText(browser)).includes("4.4"));
  });

  it("a change of the file's mode alone is no change: the autosave writes without asking", async () => {
    const path = await openProject(browser, db, "mode.cvproj", board());
    chmodSync(path, 0o600);
    await typePower(browser, "U1", "6.6");
    await waitFor(() => powerIn(path, "U1") === 6.6, "the edit autosaved");
    assert.equal(await alertOpen(browser), false);
  });

  it("deleting the open project on the workspace page and editing writes no project file ('Not saved')", async () => {
    const path = await openProject(browser, db, "deleted.cvproj", board());
    const before = projectFiles(db);
    await navigateInPage(browser, "/workspace");
    await waitForPage(browser, '[data-page="workspace"]');
    await waitFor(
      () =>
        browser.execute(() =>
          [...document.querySelectorAll('[data-slot="workspace-row"]')].some((r) =>
            r.textContent.includes("deleted.cvproj"),
          ),
        ),
      "the project listed",
    );
    await browser.execute(() => {
      const row = [...document.querySelectorAll('[data-slot="workspace-row"]')].find((r) =>
        r.textContent.includes("deleted.cvproj"),
      );
      [...row.querySelectorAll("button")].find((b) => b.textContent === "Delete").click();
    });
    assert.equal(await alertText(browser), `Delete project file?\n${path}`);
    await browser.acceptAlert();
    await waitFor(() => !existsSync(path), "the file deleted");
    await navigateInPage(browser, "/");
    await waitForPage(browser, '[data-page="board"]');
    await waitFor(async () => (await statusItems(browser)).includes("Not saved"), "Not saved in the status bar");
    await typePower(browser, "U1", "3.3");
    await new Promise((r) => setTimeout(r, 3000));
    assert.ok(!existsSync(path));
    assert.deepEqual(
      projectFiles(db),
      before.filter((n) => n !== "deleted.cvproj"),
    );
    assert.ok((await statusItems(browser)).includes("Not saved"));
  });

  it("a cut workspace index is told on the workspace page", async () => {
    const index = join(home, ".corvadel", "workspace.projects.json");
    const text = readFileSync(index, "utf8");
    writeFileSync(index, text.slice(0, Math.floor(text.length / 2)));
    await navigateInPage(browser, "/workspace");
    await waitForPage(browser, '[data-page="workspace"]');
    await (await browser.$("//button[normalize-space()='Refresh']")).click();
    const notice = await waitFor(
      () => browser.execute(() => document.querySelector('[data-slot="workspace-notice"]')?.textContent ?? null),
      "the notice",
    );
    const kept = readdirSync(join(home, ".corvadel")).filter((n) =>
      n.startsWith("workspace.projects.json.unreadable-"),
    );
    assert.equal(kept.length, 1);
    assert.equal(
      notice,
      `The workspace list could not be read and was started anew; the old file is kept as ${join(home, ".corvadel", kept[0])}`,
    );
    assert.equal(readFileSync(join(home, ".corvadel", kept[0]), "utf8"), text.slice(0, Math.floor(text.length / 2)));
    await navigateInPage(browser, "/");
  });

  it("a database folder that cannot be opened leaves the folder setting and the library as they were", async (t) => {
    const locked = join(dir, "locked");
    mkdirSync(locked);
    // Root writes into any folder its mode allows or not: only an immutable one stops it.
    const asRoot = process.getuid?.() === 0;
    if (asRoot) {
      try {
        execFileSync("chattr", ["+i", locked], { stdio: ["ignore", "ignore", "pipe"] });
      } catch (error) {
        // No chattr is a missing tool; a file system without the flag (tmpfs) is none.
        const missing = needs(error.code !== "ENOENT", "chattr is not installed");
        if (missing) return t.skip(missing);
        const reason = `chattr +i is not supported on ${dir}: ${String(error.stderr ?? error.message).trim()}`;
        t.diagnostic(reason);
        console.error(`skipped: ${reason}`);
        return t.skip(reason);
      }
    } else {
      chmodSync(locked, 0o555);
    }
    try {
      const settingsFile = join(home, ".corvadel", "settings.json");
      await ok(browser, "db_upsert_part", { part: { partNumber: "KEEP-LIB", power: 1 } });
      const count = (await ok(browser, "db_get_parts", {})).length;
      const settingsBefore = readFileSync(settingsFile);
      await navigateInPage(browser, "/settings");
      await waitForPage(browser, '[data-page="settings"]');
      const field = await browser.$("#dbPath");
      await waitFor(async () => (await field.getValue()) === db, "the folder field");
      await field.setValue(locked);
      await (await browser.$("//button[normalize-space()='Save']")).click();
      await waitFor(
        async () => (await pageText(browser)).includes("Save failed: unable to open database file"),
        "the failure shown",
      );
      assert.deepEqual(readFileSync(settingsFile), settingsBefore);
      const s = await ok(browser, "settings_get");
      assert.equal(s.databasePath, db);
      assert.equal((await ok(browser, "db_get_parts", {})).length, count);
      // Also after a restart.
      await app.stop();
      app = await startProgram({ home });
      browser = app.browser;
      await waitForPage(browser, '[data-page="board"]');
      assert.equal((await ok(browser, "settings_get")).databasePath, db);
      assert.ok((await ok(browser, "db_get_parts", {})).some((p) => p.partNumber === "KEEP-LIB"));
    } finally {
      if (asRoot) execFileSync("chattr", ["-i", locked]);
      else chmodSync(locked, 0o755);
    }
  });
});
