// File > Import IDF... in the real program: the host's dialog answered by a
// fake zenity first on PATH (a private session bus without any portal), the
// files read through the host, the board on the status bar and in the log,
// and the library sync. Uses the shared IDF fixtures in place; skipped when
// they are absent.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { fakeDialogEnv, fakeZenity, privateBus } from "./fakes.mjs";
import {
  chooseMenuItem,
  hostCommand,
  navigateInPage,
  startProgram,
  statusItems,
  toastTexts,
  waitForPage,
  needs,
} from "./harness.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// Beside the repository; CORVADEL_FIXTURES names another place (a worktree, say).
const FIXTURES = join(process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures"), "idf");
const haveFixtures = existsSync(join(FIXTURES, "board.emn"));

describe("IDF import", { skip: needs(haveFixtures, "shared IDF fixtures absent") }, () => {
  let dir;
  let zenity;
  let bus;
  let program;
  let browser;
  let logFile;

  const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
  const waitForLog = (text, count = 1) =>
    browser.waitUntil(async () => log().split(text).length - 1 >= count, {
      timeout: 15000,
      interval: 100,
      timeoutMsg: `log never showed ${count} × "${text}"`,
    });
  const waitForToast = (text) =>
    browser.waitUntil(async () => (await toastTexts(browser)).some((t) => t.includes(text)), {
      timeout: 10000,
      interval: 100,
      timeoutMsg: `no notification "${text}"`,
    });
  const waitForStatus = (text) =>
    browser.waitUntil(async () => (await statusItems(browser)).includes(text), {
      timeout: 15000,
      interval: 100,
      timeoutMsg: `status bar never showed "${text}"`,
    });

  async function importBoard(path) {
    const completions = log().split("Processing complete!").length;
    zenity.answer(path);
    await chooseMenuItem(browser, "File", "Import IDF...");
    await waitForLog("Processing complete!", completions);
  }

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-idf-e2e-"));
    bus = await privateBus(dir);
    // The sample pair under one base name; the board alone in a folder of its own.
    mkdirSync(join(dir, "pair"));
    copyFileSync(join(FIXTURES, "board.emn"), join(dir, "pair", "board.emn"));
    copyFileSync(join(FIXTURES, "library.emp"), join(dir, "pair", "board.emp"));
    mkdirSync(join(dir, "alone"));
    copyFileSync(join(FIXTURES, "board.emn"), join(dir, "alone", "board.emn"));
    writeFileSync(join(dir, "notes.txt"), "not a board\n");
    program = await startProgram({ env: fakeDialogEnv(bus) });
    zenity = fakeZenity(program.home);
    browser = program.browser;
    logFile = join(program.home, ".corvadel", "corvadel.log");
    await waitForStatus("Library: 58 parts");
  });

  after(async () => {
    await program?.stop();
    bus?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("does nothing when the dialog is cancelled", async () => {
    zenity.cancel();
    await chooseMenuItem(browser, "File", "Import IDF...");
    await new Promise((r) => setTimeout(r, 500));
    assert.ok(zenity.calls().includes("--title=Select Board File (EMN)"));
    assert.deepEqual(await statusItems(browser), ["No project loaded", "Library: 58 parts"]);
    assert.deepEqual(await toastTexts(browser), []);
    assert.ok(!log().includes("Starting process..."));
  });

  it("refuses a file that is not a board file", async () => {
    zenity.answer(join(dir, "notes.txt"));
    await chooseMenuItem(browser, "File", "Import IDF...");
    await waitForToast("Invalid file");
    assert.ok((await toastTexts(browser)).some((t) => t.includes("Please select an .emn board file.")));
    assert.deepEqual(await statusItems(browser), ["No project loaded", "Library: 58 parts"]);
  });

  it("warns about a missing library file and still imports the board", async () => {
    await importBoard(join(dir, "alone", "board.emn"));
    // The notification is drawn on a later frame than the log line is written.
    await waitForToast("EMP file not found");
    const toasts = await toastTexts(browser);
    assert.ok(toasts.some((t) => t.includes("EMP file not found") && t.includes("board.emp — 3D geometry will be missing.")), toasts.join(" | "));
    await waitForStatus("11 components");
    assert.ok(log().includes("No EMP file found. 3D geometry will be missing."));
  });

  it("imports the sample pair in millimetres", async () => {
    await importBoard(join(dir, "pair", "board.emn"));
    await waitForStatus("W: 134.62 mm H: 149.86 mm T: 1.57 mm");
    const items = await statusItems(browser);
    assert.ok(items.includes("board.emn") && items.includes("11 components"), items.join(" | "));
    assert.ok(log().includes("Part geometry loaded from EMP for 5 parts"));
  });

  it("imports esp", async () => {
    await importBoard(join(FIXTURES, "esp.emn"));
    await waitForStatus("W: 100.00 mm H: 58.00 mm T: 1.60 mm");
    assert.ok((await statusItems(browser)).includes("218 components"));
  });

  it("imports beaglebone and reports it on the status bar and in the log", async () => {
    await importBoard(join(FIXTURES, "beaglebone.emn"));
    await waitForStatus("447 components");
    const items = await statusItems(browser);
    for (const expected of [
      "beaglebone.emn",
      "W: 86.36 mm H: 54.61 mm T: 2.06 mm",
      "447 components",
      "Mapped 0 · Unmapped 447",
      "Total Heat: 0.000 W",
      "Library: 58 parts",
    ]) {
      assert.ok(items.includes(expected), `missing "${expected}" in ${items.join(" | ")}`);
    }
    const text = log();
    for (const line of [
      "[info] Starting process...",
      "[info] Parsing IDF files...",
      "[info] Matching components against thermal library...",
      "[success] Library match: 0/447 matched; active by PN: 0",
      "[success] IDF Parsed: Found 447 components",
      "[success] Part geometry loaded from EMP for 98 parts",
      "[success] Processing complete! You can now review components and export FloTHERM/FloEFD data.",
    ]) {
      assert.ok(text.includes(line), `log lacks "${line}"`);
    }
  });

  it("Refresh From Library re-matches with a new library part", async () => {
    const partNumber = "CAT24C256W_SOIC_8_CAT24C256W";
    const added = await hostCommand(browser, "db_upsert_part", { part: { partNumber, power: 0.25 } });
    assert.ok(added.ok, JSON.stringify(added));
    await chooseMenuItem(browser, "Library", "Refresh From Library");
    await waitForToast("Library refreshed");
    await waitForStatus("Library: 59 parts");
    // U7 is the board's one instance of that part.
    const items = await statusItems(browser);
    assert.ok(items.includes("Mapped 1 · Unmapped 446"), items.join(" | "));
    assert.ok(items.includes("Total Heat: 0.250 W"), items.join(" | "));
    assert.ok(log().includes("[info] [Library] Synced 59 records to current project."));
  });

  it("syncs again on return from the library page", async () => {
    const before = log().split("[Library] Synced").length;
    await navigateInPage(browser, "/library");
    await waitForPage(browser, '[data-page="library"]');
    await navigateInPage(browser, "/");
    await waitForPage(browser, '[data-page="board"]');
    await waitForLog("[Library] Synced", before);
    assert.ok((await statusItems(browser)).includes("447 components"));
  });
});
