// Readable and true in the real window, through real X input (WebDriver's
// clicks and keys are not the X server's): the part dialog's Material list
// stands whole above the dialog at 1024 x 640, a material's emissivity of
// three decimals saves, a web address as a part's model link asks and then
// reaches the desktop's opener, and the via dialog on an ODB++ board shows
// the board's thickness as a person writes it.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { fakeDialogEnv, fakeOpener, fakeZenity, privateBus } from "./fakes.mjs";
import {
  chooseMenuItem,
  hostCommand,
  navigateInPage,
  needs,
  startProgram,
  waitFor,
  waitForPage,
  windowScreenshot,
} from "./harness.mjs";
import { mainWindow, pressInHostDialog, screenPoint, waitForHostDialog } from "./hostDialogs.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const FIXTURES = process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures");
const SAMPLE = join(FIXTURES, "odbpp", "sample_design.tgz");

const x = (...args) => execFileSync("xdotool", args, { encoding: "utf8" }).trim();

function focusMainWindow() {
  const id = String(mainWindow());
  try {
    x("windowactivate", "--sync", id);
  } catch {
    x("windowfocus", "--sync", id);
  }
}

describe("readable and true, with real X input", () => {
  let dir;
  let bus;
  let app;
  let browser;

  /** Marks the first element of `selector` whose text is `text` and returns a selector for it. */
  async function marked(selector, text) {
    const found = await browser.execute(
      (s, t) => {
        for (const e of document.querySelectorAll("[data-e2e-target]")) e.removeAttribute("data-e2e-target");
        const el = [...document.querySelectorAll(s)].find((e) => e.textContent.trim() === t);
        el?.setAttribute("data-e2e-target", "");
        return el !== undefined;
      },
      selector,
      text,
    );
    assert.ok(found, `no ${selector} reading "${text}"`);
    return "[data-e2e-target]";
  }
  /** A real click of the X server on the middle of `selector`. */
  async function click(selector) {
    const at = await screenPoint(browser, selector);
    focusMainWindow();
    x("mousemove", String(at.x), String(at.y));
    x("click", "--clearmodifiers", "1");
  }
  /** Clicks the field and types `text` over what it holds, key by key. */
  async function typeInto(selector, text) {
    await click(selector);
    await waitFor(
      () => browser.execute((s) => document.activeElement === document.querySelector(s), selector),
      `the focus in ${selector}`,
      5000,
    );
    x("key", "--clearmodifiers", "ctrl+a", "BackSpace");
    x("type", "--clearmodifiers", "--delay", "20", text);
    await waitFor(
      () => browser.execute((s, t) => document.querySelector(s)?.value === t, selector, text),
      `"${text}" in ${selector}`,
      5000,
    );
  }
  const exists = (selector) => browser.execute((s) => document.querySelector(s) !== null, selector);

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-readable-e2e-"));
    bus = await privateBus(dir);
    app = await startProgram({ env: fakeDialogEnv(bus) });
    browser = app.browser;
    focusMainWindow();
  });
  after(async () => {
    await app?.stop();
    bus?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("shows all eleven materials of the part dialog's list above the dialog at 1024 x 640", async () => {
    const id = String(mainWindow());
    const size = () => browser.execute(() => [window.innerWidth, window.innerHeight]);
    const was = await size();
    x("windowsize", id, "1024", "640");
    try {
      await waitFor(async () => JSON.stringify(await size()) === "[1024,640]", "the window at 1024 x 640", 10000);
      await navigateInPage(browser, "/library");
      await waitForPage(browser, '[data-page="library"]');
      await click(await marked('[data-page="library"] button', "Add New Part"));
      await waitFor(() => exists('[data-slot="part-material"]'), "the part dialog", 5000);
      await click('[data-slot="part-material"]');
      await waitFor(
        () => browser.execute(() => document.querySelectorAll('[role="listbox"] [role="option"]').length > 1),
        "the Material list",
        5000,
      );
      // Drawn when the list has settled in its place.
      await new Promise((r) => setTimeout(r, 300));
      const options = await browser.execute(() =>
        [...document.querySelectorAll('[role="listbox"] [role="option"]')].map((o) => {
          const r = o.getBoundingClientRect();
          const inView = r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight && r.right <= window.innerWidth;
          // What the user sees at the option's middle: the option, not the dialog over it.
          const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return {
            name: o.textContent,
            inView,
            onTop: top !== null && o.contains(top),
            box: [r.left, r.top, r.width, r.height].map(Math.round),
            at: top?.outerHTML.slice(0, 80),
          };
        }),
      );
      await windowScreenshot("readable-material-list-1024x640");
      const materials = (await hostCommand(browser, "db_get_materials", { q: null })).ok.map((m) => m.name);
      assert.equal(options.length, 1 + materials.length, JSON.stringify(options));
      assert.equal(options.length, 11, "None and the ten default materials");
      const hidden = options.filter((o) => !o.inView || !o.onTop);
      assert.deepEqual(hidden, [], "options out of view or under the dialog");
    } finally {
      x("key", "Escape");
      await waitFor(async () => !(await exists('[role="listbox"]')), "the list to close", 5000);
      x("key", "Escape");
      await waitFor(async () => !(await exists('[data-slot="part-material"]')), "the dialog to close", 5000);
      x("windowsize", id, String(was[0]), String(was[1]));
    }
  });

  it("saves a material with an emissivity of 0.855", async () => {
    await navigateInPage(browser, "/material-library");
    await waitForPage(browser, '[data-page="material-library"]');
    await waitFor(() => exists("tr[data-material]"), "the materials");
    await click(await marked('[data-page="material-library"] button', "Add Material"));
    await waitFor(() => exists("#material-name"), "the material dialog", 5000);
    await typeInto("#material-name", "E2E Emissive");
    await typeInto("#material-thermalConductivity", "0.2");
    await typeInto("#material-emissivity", "0.855");
    await click(await marked('[data-slot="dialog-content"] button', "Save"));
    const stored = async () => {
      const reply = await hostCommand(browser, "db_get_materials", { q: null });
      return reply.ok?.find((m) => m.name === "E2E Emissive");
    };
    const material = await waitFor(stored, "the material stored", 10000);
    assert.equal(material.emissivity, 0.855);
    await waitFor(() => exists('tr[data-material="E2E Emissive"]'), "its row");
    assert.equal(await exists('[data-slot="dialog-content"]'), false, "the dialog stayed open");
  });

  it("asks before a model link to a web page, then hands the address to the desktop's opener", async () => {
    const address = "https://models.example.com/e2e/part-42.step?rev=B";
    const reply = await hostCommand(browser, "db_upsert_part", {
      part: { partNumber: "E2E-WEB", thermalModelPath: address },
    });
    assert.ok(!reply.error, JSON.stringify(reply));
    const opened = fakeOpener(app.home);
    await navigateInPage(browser, "/library");
    await waitForPage(browser, '[data-page="library"]');
    await typeInto('[data-page="library"] input[placeholder^="Search part number"]', "E2E-WEB");
    x("key", "Return");
    const link = 'tr[data-part="E2E-WEB"] a[title="Download Model"]';
    await waitFor(() => exists(link), "the part's model link");

    await click(link);
    await waitForHostDialog();
    assert.equal(await browser.getAlertText(), `Open ${address}?`);
    await pressInHostDialog("Escape");
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(opened(), [], "opened after No");

    await click(link);
    await waitForHostDialog();
    await pressInHostDialog("Return");
    await waitFor(() => opened().length > 0, "the opener", 10000);
    assert.deepEqual(opened(), [address]);
    // No second dialog refusing it, and the page stays.
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await browser.execute(() => window.location.pathname), "/library");
    assert.equal(
      execFileSync("xdotool", ["search", "--onlyvisible", "--name", "Corvadel$"], { encoding: "utf8" })
        .trim()
        .split("\n").length,
      1,
      "a dialog is still open",
    );
  });

  it(
    "shows sample_design's thickness as 2.286 in the via dialog",
    { skip: needs(existsSync(SAMPLE), "shared ODB++ fixtures absent") },
    async () => {
      const log = join(app.home, ".corvadel", "corvadel.log");
      const completed = () => (existsSync(log) ? readFileSync(log, "utf8").split("[ODB] Import completed in").length - 1 : 0);
      const done = completed();
      await navigateInPage(browser, "/");
      await waitForPage(browser, '[data-page="board"]');
      fakeZenity(app.home).answer(SAMPLE);
      await chooseMenuItem(browser, "File", "Import ODB++...");
      await waitFor(() => completed() > done, "the import", 60000);
      // The archive's warnings open the diagnostics.
      const diagnostics = '[data-dialog="diagnostics"]';
      await waitFor(() => exists(diagnostics), "the import's diagnostics", 10000);
      focusMainWindow();
      x("key", "Escape");
      await waitFor(async () => !(await exists(diagnostics)), "the diagnostics to close", 5000);
      await chooseMenuItem(browser, "Tool", "Export thermal via ECXML");
      const dialog = '[data-dialog="thermal-via"]';
      await waitFor(() => exists(dialog), "the via dialog", 5000);
      const shown = await browser.execute((d) => {
        const box = document.querySelector(d);
        return { field: box.querySelector('[data-field="pcb-thickness"]').value, text: box.textContent };
      }, dialog);
      assert.equal(shown.field, "2.286");
      assert.match(shown.text, /Default from imported PCB: 2\.286 mm/);
      assert.doesNotMatch(shown.text, /2\.28599/);
      await windowScreenshot("readable-via-dialog-2.286");
      focusMainWindow();
      x("key", "Escape");
      await waitFor(async () => !(await exists(dialog)), "the via dialog to close", 5000);
    },
  );
});
