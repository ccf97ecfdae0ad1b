// One board thickness in the real window: a stack-up applied at 1.6 mm on a
// board whose file says 2.06 mm is what the status bar and the via dialog
// show, in the same session and after the project is saved and opened again,
// also after a restart, where the STEP export's board solid is 1.6 mm thick.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { statusItems, waitFor, waitForPage, windowScreenshot, needs } from "./harness.mjs";
import { chooseMenuItem, startWithFakeDialogs } from "./fakeDialogs.mjs";
import { stepSolids } from "./stepText.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// Beside the repository; CORVADEL_FIXTURES names another place (a worktree, say).
const FIXTURES = join(process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures"), "idf");
const EMN = join(FIXTURES, "beaglebone.emn");
const present = existsSync(EMN) && existsSync(join(FIXTURES, "beaglebone.emp"));

const sizeItem = async (browser) => (await statusItems(browser)).find((t) => t.startsWith("W: ")) ?? null;

/** Waits until the status bar's size item reads `want`; a timeout names the last text seen. */
async function sizeShown(browser, want, what, timeout = 30000) {
  let last;
  try {
    await waitFor(async () => (last = await sizeItem(browser)) === want, what, timeout);
  } catch (error) {
    throw new Error(`${error.message}: ${JSON.stringify(last)}`);
  }
}

/** Clicks the first button of that text inside `scope`. */
async function clickButton(browser, scope, text) {
  for (const b of await browser.$$(`${scope} button`)) {
    if ((await b.getText()) === text) return b.click();
  }
  throw new Error(`no button ${text} in ${scope}`);
}

/** The via dialog's proposed thickness, read and closed again. */
async function viaDialogThickness(browser) {
  await chooseMenuItem(browser, "Tool", "Export thermal via ECXML");
  const field = await browser.$('[data-dialog="thermal-via"] [data-field="pcb-thickness"]');
  await field.waitForExist({ timeout: 5000 });
  const value = await field.getValue();
  await clickButton(browser, '[data-dialog="thermal-via"]', "Cancel");
  await browser.waitUntil(async () => browser.execute(() => document.querySelector('[data-dialog="thermal-via"]') === null), { timeout: 5000 });
  return value;
}

describe("one board thickness", { skip: needs(present, "IDF fixtures not present") }, () => {
  let dialogs;
  let app;
  let work;

  before(async () => {
    dialogs = await startWithFakeDialogs();
    ({ app, work } = dialogs);
    await app.browser.setTimeout({ script: 60000 });
    dialogs.answer(EMN);
    await chooseMenuItem(app.browser, "File", "Import IDF...");
    await sizeShown(app.browser, "W: 86.36 mm H: 54.61 mm T: 2.06 mm", "the imported board's size", 60000);
  });

  after(async () => {
    await dialogs?.stop();
  });

  it("follows a stack-up applied at 1.6 mm in the status bar and the via dialog", async () => {
    const { browser } = app;
    // Shown to a tenth of a micrometre; left as proposed, the export takes the file's 2.06248.
    assert.equal(await viaDialogThickness(browser), "2.0625");
    await chooseMenuItem(browser, "Tool", "PCB Stackup Editor...");
    let board = null;
    await browser.waitUntil(
      async () => {
        board = await browser.execute(() => {
          const label = [...document.querySelectorAll('[data-slot="dialog-content"] label')].find((l) => l.textContent === "PCB Thickness");
          return label?.getAttribute("for") ?? null;
        });
        return board !== null;
      },
      { timeout: 5000, timeoutMsg: "no PCB Thickness field in the stack-up editor" },
    );
    const input = await browser.$(`[id="${board}"]`);
    await input.click();
    // Select what the field shows, then type over it.
    await browser.keys(["Control", "a"]);
    await browser.keys(["1", ".", "6"]);
    await browser.waitUntil(async () => (await input.getValue()) === "1.6", { timeout: 5000, timeoutMsg: "the field did not take 1.6" });
    await clickButton(browser, '[data-slot="dialog-content"]', "Apply");
    await sizeShown(browser, "W: 86.36 mm H: 54.61 mm T: 1.60 mm", "the status bar after Apply");
    assert.equal(await viaDialogThickness(browser), "1.6");
  });

  it("keeps 1.6 mm after the project is saved, cleared and opened again", async () => {
    const { browser } = app;
    const path = join(work, "thickness.cvproj");
    dialogs.answer(path);
    await chooseMenuItem(browser, "File", "Save Project As...");
    await browser.waitUntil(() => existsSync(path), { timeout: 30000, timeoutMsg: "the project was not written" });
    assert.equal(JSON.parse(readFileSync(path, "utf8")).project.board.thicknessMm, 1.6);

    await chooseMenuItem(browser, "File", "Clear");
    await browser.waitUntil(async () => browser.execute(() => !document.body.innerText.includes("beaglebone.emn")), {
      timeout: 30000,
      timeoutMsg: "Clear did not empty the workspace",
    });
    // Clear reloads the window: wait for the board page to stand again.
    await waitForPage(browser, '[data-page="board"]');
    await browser.waitUntil(async () => browser.execute(() => document.readyState === "complete"), { timeout: 15000 });
    dialogs.answer(path);
    await chooseMenuItem(browser, "File", "Open Project...");
    await sizeShown(browser, "W: 86.36 mm H: 54.61 mm T: 1.60 mm", "the status bar after opening");
    assert.equal(await viaDialogThickness(browser), "1.6");
    await windowScreenshot("thickness-reopened");
  });

  it("keeps 1.6 mm in the status bar, the via dialog and STEP after a restart", async () => {
    const path = join(work, "thickness.cvproj");
    const browser = (await dialogs.restart()).browser;
    await browser.setTimeout({ script: 60000 });
    await waitForPage(browser, '[data-page="board"]');
    dialogs.answer(path);
    await chooseMenuItem(browser, "File", "Open Project...");
    await sizeShown(browser, "W: 86.36 mm H: 54.61 mm T: 1.60 mm", "the status bar after the restart");
    assert.equal(await viaDialogThickness(browser), "1.6");

    const step = join(work, "thickness.step");
    dialogs.answer(step);
    await chooseMenuItem(browser, "Tool", "Export STEP Solid");
    await browser.$('[data-dialog="step-export"]').waitForExist({ timeout: 5000 });
    await clickButton(browser, '[data-dialog="step-export"]', "Export");
    await browser.waitUntil(async () => browser.execute(() => document.body.innerText.includes("STEP export complete")), {
      timeout: 120000,
      timeoutMsg: "no STEP export complete",
    });
    const [board, ...bodies] = stepSolids(readFileSync(step, "utf8"));
    const mm = (v) => Math.round(v * 1e4) / 1e4;
    assert.deepEqual([board.min[2], board.max[2]].map(mm), [0, 1.6], board.name);
    // Each body stands on the top face or hangs from the bottom one.
    const off = bodies.filter((b) => mm(b.min[2]) !== 1.6 && mm(b.max[2]) !== 0).map((b) => b.name);
    assert.deepEqual(off, []);
    assert.ok(bodies.length > 400, `${bodies.length} bodies`);
  });
});
