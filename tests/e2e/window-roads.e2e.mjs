// The window's own roads in the real program under X: every way of closing
// the window waits for the page's last save; modified clicks on the
// program's own links keep the running page; the page's alert, confirm and
// prompt are the host's dialogs titled "Corvadel"; page file inputs ask the
// program's own file dialog (tests/e2e/fake-bin/zenity on a private bus
// without a portal). Keys and clicks go through xdotool, as a user's do.
// Uses the shared fixtures in place; the parts that need them are skipped
// when they are absent.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chooseMenuItem, hostCommand, navigateInPage, startProgram, waitFor as until, waitForPage, needs } from "./harness.mjs";
import { fakeDialogEnv, fakeZenity, privateBus } from "./fakes.mjs";
import {
  corvadelWindows,
  mainWindow,
  pressInHostDialog,
  screenPoint,
  typeInHostDialog,
  waitForHostDialog,
} from "./hostDialogs.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const FIXTURES = process.env.CORVADEL_FIXTURES ?? resolve(HERE, "../../../shared/fixtures");
const BOARD = join(FIXTURES, "idf", "beaglebone.emn");
const ARCHIVE = join(FIXTURES, "odbpp", "sample_design.tgz");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();

/** The program with the stand-in zenity first on PATH and no portal; HOME kept across restarts. */
function start(home, bus) {
  return startProgram({ home, env: fakeDialogEnv(bus) });
}

const answerDialogs = (home, ...paths) => fakeZenity(home).answer(...paths);
const dialogCalls = (home) => fakeZenity(home).calls();
const logOf = (home) => {
  const file = join(home, ".corvadel", "corvadel.log");
  return existsSync(file) ? readFileSync(file, "utf8") : "";
};

const componentCount = (browser) =>
  browser.execute(() => {
    const item = [...document.querySelectorAll('[data-slot="status-item"]')].find((e) => / components$/.test(e.textContent));
    return item ? Number(item.textContent.replace(/\D/g, "")) : 0;
  });

describe("the window's own roads", { skip: needs(existsSync(BOARD), "shared IDF fixtures absent") }, () => {
  let dir;
  let home;
  let bus;
  let program;
  let browser;
  let projectFile;

  async function launch() {
    program = await start(home, bus);
    browser = program.browser;
  }

  /** Opens a component in the properties panel (the first of the first group, or `target`); its power field. */
  async function openComponent(target) {
    await until(async () => (await componentCount(browser)) > 0, "the board");
    const group =
      target?.group ??
      (await until(
        async () => browser.execute(() => document.querySelector('[role="treegrid"] [role="row"][data-group]')?.getAttribute("data-group")),
        "the component table",
      ));
    const groupRow = await browser.$(`[role="row"][data-group="${group}"]`);
    if ((await groupRow.getAttribute("aria-expanded")) === "false") await groupRow.click();
    const ref =
      target?.ref ??
      (await until(
        async () => browser.execute(() => document.querySelector('[role="treegrid"] [role="row"][data-refdes]')?.getAttribute("data-refdes")),
        "a component row",
      ));
    const row = await browser.$(`[role="row"][data-refdes="${ref}"]`);
    await row.waitForExist({ timeout: 10000 });
    await row.click();
    await until(
      async () => (await browser.execute(() => document.querySelector('[data-slot="component-properties"] h2')?.textContent)) === `Component Properties - ${ref}`,
      "the properties panel",
    );
    const id = await browser.execute(() => [...document.querySelectorAll("label")].find((l) => l.textContent === "Power Dissipation (W)")?.htmlFor);
    return { group, ref, field: await browser.$(`[id="${id}"]`) };
  }

  /** Types `power` into a component's power field, a key at a time. */
  async function typePower(power) {
    const opened = await openComponent();
    await opened.field.click();
    await browser.execute((el) => el.select(), opened.field);
    await browser.keys(["Backspace"]);
    for (const ch of power) await browser.keys([ch]);
    return opened;
  }

  /** Waits until the window is gone and ends the session; returns when it went (ms since the epoch). */
  async function windowGone(timeout = 15000) {
    await until(() => corvadelWindows().length === 0, "the window to close", timeout);
    const gone = Date.now();
    await program.stop();
    program = null;
    return gone;
  }

  const storedPower = (ref) => JSON.parse(readFileSync(projectFile, "utf8")).project.instances[ref].powerDissipationW;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-roads-"));
    home = mkdtempSync(join(tmpdir(), "corvadel-roads-home-"));
    bus = await privateBus(dir);
    projectFile = join(home, ".corvadel", "beaglebone.cvproj");
    await launch();
    answerDialogs(home, BOARD);
    await chooseMenuItem(browser, "File", "Import IDF...");
    await until(() => logOf(home).includes("Processing complete!"), "the import", 60000);
    // The import's own save, 1.2 s after the board arrived.
    await until(() => existsSync(projectFile), "the board's project file");
    await sleep(1500);
  });

  after(async () => {
    await program?.stop();
    bus?.stop();
    for (const d of [dir, home]) if (d) rmSync(d, { recursive: true, force: true });
  });

  it("modified and middle clicks on a help link keep the running page and its board", async () => {
    const count = await componentCount(browser);
    assert.ok(count > 0);
    await browser.execute(() => (window.__sameDocument = true));
    await chooseMenuItem(browser, "Help", "User Guide");
    await waitForPage(browser, '[data-page="help"]');
    const link = 'article a[href="/help/export-ecxml"]';
    for (const [what, keys, button] of [
      ["Ctrl-click", ["ctrl"], 1],
      ["Shift-click", ["shift"], 1],
      ["middle click", [], 2],
      ["Ctrl-middle click", ["ctrl"], 2],
    ]) {
      const { x, y } = await screenPoint(browser, link);
      xdotool("mousemove", "--sync", x, y);
      for (const k of keys) xdotool("keydown", k);
      xdotool("click", button);
      for (const k of keys) xdotool("keyup", k);
      await sleep(1000);
      const state = await browser.execute(() => ({ same: window.__sameDocument === true, path: location.pathname }));
      assert.deepEqual(state, { same: true, path: "/help" }, what);
      assert.equal(corvadelWindows().length, 1, `${what}: a second window`);
    }
    // The same spot with a plain click follows the link inside the window: the clicks above did hit it.
    const { x, y } = await screenPoint(browser, link);
    xdotool("mousemove", "--sync", x, y);
    xdotool("click", 1);
    await until(async () => (await browser.execute(() => location.pathname)) === "/help/export-ecxml", "the plain click");
    assert.equal(await browser.execute(() => window.__sameDocument), true);
    await chooseMenuItem(browser, "File", "Home");
    await until(async () => (await componentCount(browser)) === count, "the board after the help pages");
  });

  // Each road closes 0.1 s after the last key, well inside the 1.2 s autosave delay.
  const roads = [
    ["the title bar's Close button", async () => (await browser.$('button[aria-label="Close"]')).click()],
    ["Ctrl+Q", async () => {
      xdotool("windowactivate", "--sync", mainWindow());
      xdotool("key", "ctrl+q");
    }],
    ["the window manager's close (Alt+F4)", async () => {
      xdotool("windowactivate", "--sync", mainWindow());
      xdotool("key", "alt+F4");
    }],
  ];
  roads.forEach(([road, close], i) => {
    it(`${road} writes a power typed 0.1 s before into the project file`, async () => {
      if (!program) await launch();
      const power = ["1.25", "2.5", "3.75"][i];
      const typed = await typePower(power);
      await sleep(100);
      await close().catch(() => undefined); // the driver may lose the window while it answers
      await windowGone();
      assert.equal(storedPower(typed.ref), Number(power));
      assert.doesNotMatch(logOf(home), /Closing without the page's last saves/);

      await launch();
      const reopened = await openComponent(typed);
      assert.equal(Number(await reopened.field.getValue()), Number(power));
    });
  });

  it("a page that never answers is closed after the bounded wait, with a log line", async () => {
    if (!program) await launch();
    await until(async () => (await componentCount(browser)) > 0, "the board");
    const hung = () =>
      browser.execute(() => {
        // Kept reachable: a pending promise nothing holds may be collected, which ends the wait as a failure.
        const never = () => (window.__neverSettles ??= new Promise(() => undefined));
        if (window.__corvadelBeforeClose?.name !== "never") window.__corvadelBeforeClose = never;
        return window.__corvadelBeforeClose.name;
      });
    assert.equal(await hung(), "never");
    await sleep(500);
    assert.equal(await hung(), "never");
    xdotool("windowactivate", "--sync", mainWindow());
    const began = Date.now();
    xdotool("key", "ctrl+q");
    await sleep(2000);
    assert.equal(corvadelWindows().length, 1, `closed before the page answered; the log ends: ${logOf(home).slice(-300)}`);
    const gone = await windowGone(20000);
    assert.match(logOf(home).split("\n").slice(-5).join("\n"), /\[error\] Closing without the page's last saves: no answer within 5 s/);
    assert.ok(gone - began >= 4500, `closed after ${gone - began} ms`);
  });
});

describe("page dialogs", () => {
  let app;
  let browser;
  before(async () => {
    app = await startProgram();
    browser = app.browser;
  });
  after(async () => app?.stop());

  /** Starts `call` in the page without waiting for it; its value lands in window.__answer. */
  const ask = (call) =>
    browser.execute((c) => {
      window.__answer = undefined;
      setTimeout(() => {
        window.__answer = { value: (0, eval)(c) };
      }, 0);
    }, call);
  const answer = () => until(async () => browser.execute(() => window.__answer), "the page's answer");

  it("alert, confirm and prompt are dialogs of the main window titled Corvadel, answered by keys", async () => {
    const main = mainWindow();
    const cases = [
      ["alert, Return", 'alert("Imported 3 parts")', "Imported 3 parts", async () => pressInHostDialog("Return"), null],
      ["alert, Escape", 'alert("Done")', "Done", async () => pressInHostDialog("Escape"), null],
      ["confirm, Return is OK", 'confirm("Delete material E2E?")', "Delete material E2E?", async () => pressInHostDialog("Return"), true],
      ["confirm, Escape is Cancel", 'confirm("Delete material E2E?")', "Delete material E2E?", async () => pressInHostDialog("Escape"), false],
      ["prompt, typed and OK", 'prompt("New name", "copy")', "New name", async () => {
        await typeInHostDialog("copy 2");
        await pressInHostDialog("Return");
      }, "copy 2"],
      ["prompt, proposal kept", 'prompt("New name", "copy")', "New name", async () => pressInHostDialog("Return"), "copy"],
      ["prompt, Escape", 'prompt("New name", "copy")', "New name", async () => pressInHostDialog("Escape"), null],
    ];
    for (const [what, call, text, respond, expected] of cases) {
      await ask(call);
      const dialog = await waitForHostDialog();
      assert.equal(dialog.parent, main, what);
      assert.equal(await browser.getAlertText(), text, what);
      await respond();
      const { value } = await answer();
      assert.equal(value ?? null, expected, what);
      assert.deepEqual(corvadelWindows(), [main], what);
    }
  });

  it("the part library's delete confirmation: Escape keeps the part, OK deletes it", async () => {
    const added = await hostCommand(browser, "db_upsert_part", { part: { partNumber: "E2E-ROADS" } });
    assert.ok(!("error" in added), added.error);
    await navigateInPage(browser, "/library");
    await waitForPage(browser, '[data-page="library"]');
    const deleteButton = async () => {
      await until(
        async () => browser.execute(() => [...document.querySelectorAll("tr")].some((r) => r.textContent.includes("E2E-ROADS"))),
        "the part's row",
      );
      await browser.execute(() => {
        const row = [...document.querySelectorAll("tr")].find((r) => r.textContent.includes("E2E-ROADS"));
        row.querySelector('button[title="Delete"]').setAttribute("data-e2e-delete", "");
      });
      return browser.$("[data-e2e-delete]");
    };
    const stored = async () => ((await hostCommand(browser, "db_get_parts", { q: "E2E-ROADS" })).ok ?? []).length;

    await (await deleteButton()).click();
    await waitForHostDialog();
    assert.equal(await browser.getAlertText(), "Are you sure you want to delete component E2E-ROADS?");
    await pressInHostDialog("Escape");
    assert.equal(await stored(), 1);

    await (await deleteButton()).click();
    await pressInHostDialog("Return");
    await until(async () => (await stored()) === 0, "the part to be deleted");
  });
});

describe("page file inputs ask the program's own dialog", () => {
  let dir;
  let home;
  let bus;
  let app;
  let browser;
  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-inputs-"));
    home = mkdtempSync(join(tmpdir(), "corvadel-inputs-home-"));
    bus = await privateBus(dir);
    app = await start(home, bus);
    browser = app.browser;
  });
  after(async () => {
    await app?.stop();
    bus?.stop();
    for (const d of [dir, home]) if (d) rmSync(d, { recursive: true, force: true });
  });

  const lastCall = () => dialogCalls(home).trim().split("\n").at(-1) ?? "";
  const callCount = () => dialogCalls(home).split("\n").filter(Boolean).length;

  it("File > Import ODB++... is titled Import ODB++ with an ODB++ filter; a cancel imports nothing", async () => {
    answerDialogs(home); // no answer: Cancel
    await chooseMenuItem(browser, "File", "Import ODB++...");
    await until(() => callCount() === 1, "the dialog");
    assert.equal(
      lastCall(),
      "--file-selection --title=Import ODB++ --file-filter=ODB++ Archive | *.[zZ][iI][pP] *.[tT][gG][zZ] *.[tT][aA][rR].[gG][zZ]",
    );
    await sleep(1000);
    assert.equal(await browser.execute(() => document.querySelector('input[data-input="odb-file"]').value), "");
    assert.doesNotMatch(logOf(home), /\[ODB\]/);
  });

  it("imports the archive the dialog answers", { skip: needs(existsSync(ARCHIVE), "shared ODB++ fixtures absent") }, async () => {
    answerDialogs(home, ARCHIVE);
    await chooseMenuItem(browser, "File", "Import ODB++...");
    await until(() => logOf(home).includes("[ODB] Import completed in"), "the ODB++ import", 90000);
    assert.match(lastCall(), /^--file-selection --title=Import ODB\+\+ /);
    assert.ok((await componentCount(browser)) > 0);
  });

  it("the part library's inputs are titled Import from Excel and Upload Model", async () => {
    await navigateInPage(browser, "/library");
    await waitForPage(browser, '[data-page="library"]');
    answerDialogs(home);
    const before = callCount();
    await (await browser.$('//button[normalize-space()="Import from Excel"]')).click();
    await until(() => callCount() === before + 1, "the workbook dialog");
    assert.equal(lastCall(), "--file-selection --title=Import from Excel --file-filter=Excel Workbook | *.[xX][lL][sS][xX] *.[xX][lL][sS]");

    await (await browser.$('//button[normalize-space()="Add New Part"]')).click();
    await (await browser.$('//button[normalize-space()="Upload Model"]')).waitForExist({ timeout: 5000 });
    await (await browser.$('//button[normalize-space()="Upload Model"]')).click();
    await until(() => callCount() === before + 2, "the model dialog");
    assert.equal(lastCall(), "--file-selection --title=Upload Model");
  });
});
