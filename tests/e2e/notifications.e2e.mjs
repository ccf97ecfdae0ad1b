// Notifications in the real window stand where no control of the page is:
// after an export every button of the views stays visible and clickable.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { windowScreenshot, needs } from "./harness.mjs";
import { chooseMenuItem, startWithFakeDialogs } from "./fakeDialogs.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
// Beside the repository; CORVADEL_FIXTURES names another place (a worktree, say).
const FIXTURES = join(process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures"), "idf");
const EMN = join(FIXTURES, "beaglebone.emn");
const present = existsSync(EMN) && existsSync(join(FIXTURES, "beaglebone.emp"));

async function tab(browser, name) {
  for (const t of await browser.$$('[role="tab"]')) if ((await t.getText()) === name) return t.click();
  throw new Error(`no tab ${name}`);
}

async function waitForText(browser, text) {
  await browser.waitUntil(async () => browser.execute((t) => document.body.innerText.includes(t), text), {
    timeout: 30000,
    timeoutMsg: `no "${text}" on the page`,
  });
}

/** Every control of the page that a shown notification lies over, by its name. */
function coveredControls(browser) {
  return browser.execute(() => {
    const toasts = [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.getBoundingClientRect());
    const controls = [
      ...document.querySelectorAll('button, input, select, textarea, a[href], [role="tab"], [role="combobox"], [role="checkbox"]'),
    ].filter((el) => el.closest("[data-sonner-toaster]") === null && el.getClientRects().length > 0);
    const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    return {
      toasts: toasts.length,
      rects: toasts.map((t) => [t.left, t.top, t.width, t.height].map(Math.round)),
      covered: controls
        .filter((el) => toasts.some((t) => overlaps(t, el.getBoundingClientRect())))
        .map((el) => el.getAttribute("aria-label") || el.textContent?.trim() || el.outerHTML.slice(0, 60)),
    };
  });
}

/** Waits until the notifications have slid into place: their boxes stop moving. */
async function settledToasts(browser) {
  const boxes = () =>
    browser.execute(() => JSON.stringify([...document.querySelectorAll("[data-sonner-toast]")].map((t) => Object.values(t.getBoundingClientRect().toJSON()))));
  let last = await boxes();
  await browser.waitUntil(
    async () => {
      await new Promise((r) => setTimeout(r, 300));
      const now = await boxes();
      const still = now === last;
      last = now;
      return still;
    },
    { timeout: 10000, timeoutMsg: "the notifications never came to rest" },
  );
}

/** What a click at the middle of the named button would reach. */
function reachesButton(browser, label) {
  return browser.execute((name) => {
    const button = [...document.querySelectorAll("button")].find((b) => (b.getAttribute("aria-label") || b.textContent.trim()) === name);
    if (!button) return `no button ${name}`;
    const r = button.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit !== null && button.contains(hit) ? true : (hit?.outerHTML.slice(0, 80) ?? "nothing");
  }, label);
}

describe("notifications", { skip: needs(present, "IDF fixtures not present") }, () => {
  let dialogs;
  let app;

  before(async () => {
    dialogs = await startWithFakeDialogs();
    ({ app } = dialogs);
    await app.browser.setTimeout({ script: 60000 });
    dialogs.answer(EMN);
    await chooseMenuItem(app.browser, "File", "Import IDF...");
    await app.browser.waitUntil(
      async () =>
        app.browser.execute(
          () => document.querySelector('[data-slot="board-progress"]') === null && document.body.innerText.includes("beaglebone.emn"),
        ),
      { timeout: 60000, timeoutMsg: "the import never ended" },
    );
  });

  after(async () => {
    await dialogs?.stop();
  });

  it("leave Export OBJ clickable at once after Export STL, and cover no control of the 3D view", async () => {
    const { browser } = app;
    await tab(browser, "3D");
    await browser.waitUntil(async () => browser.execute(() => document.querySelector('[data-slot="board-3d-export"]') !== null), {
      timeout: 20000,
      timeoutMsg: "the 3D view never mounted",
    });
    for (const b of await browser.$$('[data-slot="board-3d-export"] button')) if ((await b.getText()) === "Export STL") await b.click();
    await waitForText(browser, "pcb_model.stl download started");
    assert.equal(await reachesButton(browser, "Export OBJ"), true);
    // Once the notification has slid into place as well.
    await settledToasts(browser);
    await windowScreenshot("notifications-3d-after-stl");
    const { toasts, covered, rects } = await coveredControls(browser);
    assert.ok(toasts > 0, "the notification went away too soon to check");
    assert.deepEqual(covered, [], JSON.stringify(rects));
    for (const b of await browser.$$('[data-slot="board-3d-export"] button')) if ((await b.getText()) === "Export OBJ") await b.click();
    await waitForText(browser, "pcb_model.obj download started");
  });

  it("cover none of the 2D view's zoom and fit buttons", async () => {
    const { browser } = app;
    await tab(browser, "2D");
    await chooseMenuItem(browser, "Tool", "Export IDF");
    await waitForText(browser, "download started");
    await settledToasts(browser);
    for (const name of ["Zoom in", "Zoom out", "Fit view"]) assert.equal(await reachesButton(browser, name), true, name);
    const { toasts, covered } = await coveredControls(browser);
    assert.ok(toasts > 0, "the notification went away too soon to check");
    assert.deepEqual(covered, []);
    await windowScreenshot("notifications-2d-after-export");
  });
});
