// The window as a desktop user meets it, through real X input (WebDriver
// sends no F10 or Alt, and its clicks are not the X server's): the host's
// message dialogs fit their text, the menu bar is inert under a modal dialog,
// the notifications leave the menus' Alt letters alone, and a double click
// on the title bar maximizes and restores.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startWithFakeDialogs } from "./fakeDialogs.mjs";
import {
  SHOTS_DIR,
  chooseMenuItem,
  mainWindowId,
  startProgram,
  waitFor,
  waitForPage,
  windowScreenshot,
  needs,
} from "./harness.mjs";
import { pressInHostDialog, waitForHostDialog } from "./hostDialogs.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const EMN = join(process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures"), "idf", "beaglebone.emn");

const x = (...args) => execFileSync("xdotool", args, { encoding: "utf8" }).trim();

function focusMainWindow() {
  const id = mainWindowId();
  try {
    x("windowactivate", "--sync", id);
  } catch {
    x("windowfocus", "--sync", id);
  }
}

/** The X window's size and place, as the server has it. */
function geometry(id) {
  const shell = Object.fromEntries(
    x("getwindowgeometry", "--shell", String(id))
      .split("\n")
      .map((l) => l.split("=")),
  );
  return { x: Number(shell.X), y: Number(shell.Y), width: Number(shell.WIDTH), height: Number(shell.HEIGHT) };
}

function windowManagerRunning() {
  try {
    return /window id/.test(execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" }));
  } catch {
    return false;
  }
}

const openMenu = (browser) =>
  browser.execute(() => {
    const menu = document.querySelector('[data-slot="menubar-content"][data-state="open"]');
    return menu === null ? null : (menu.querySelector('[role="menuitem"]')?.textContent ?? "");
  });

describe("the window with real X input", () => {
  let app;
  before(async () => {
    app = await startProgram();
    await waitForPage(app.browser, '[data-page="board"]');
    focusMainWindow();
  });
  after(async () => app?.stop());

  it("shows a long report as one readable dialog: wide, wrapped, not scrolled", async () => {
    const { browser } = app;
    const lines = Array.from(
      { length: 20 },
      (_, i) => `Row ${i + 2}: skipped, the part number is empty and the package type "QFN-48_7x7mm" is unknown.`,
    );
    // Left to a later turn: the call must not wait for the dialog's answer.
    await browser.execute((text) => setTimeout(() => window.alert(text), 0), lines.join("\n"));
    const { id } = await waitForHostDialog();
    const box = geometry(id);
    mkdirSync(SHOTS_DIR, { recursive: true });
    const shot = join(SHOTS_DIR, "desktop-long-alert.png");
    // The dialog paints a moment after the server maps it; nothing tells when.
    await new Promise((r) => setTimeout(r, 500));
    execFileSync("import", ["-window", String(id), shot]);
    const [shotWidth, shotHeight] = execFileSync("identify", ["-format", "%w %h", shot], { encoding: "utf8" })
      .split(" ")
      .map(Number);
    assert.ok(box.width > 400 && box.width <= 720, `dialog width ${box.width}`);
    // Twenty lines of some 15 px each, a title and the button row: no scrolling.
    assert.ok(box.height >= 20 * 15, `dialog height ${box.height}`);
    assert.ok(shotWidth > 400 && shotHeight >= 300, `screenshot ${shotWidth} x ${shotHeight}`);
    await pressInHostDialog("Return");
  });

  it("fits a short confirm and a prompt's whole proposed name", async () => {
    const { browser } = app;
    await browser.execute(() => setTimeout(() => window.confirm("Delete material Copper?"), 0));
    let { id } = await waitForHostDialog();
    const small = geometry(id);
    assert.ok(small.width >= 420 && small.width <= 720, `confirm width ${small.width}`);
    await pressInHostDialog("Escape");
    const name = "Thermal board rev C with the long customer name (copy).cvproj";
    await browser.execute((n) => setTimeout(() => window.prompt("New name", n), 0), name);
    ({ id } = await waitForHostDialog());
    const prompt = geometry(id);
    // The entry spans the dialog; at some 7 px a character the name needs about this much.
    assert.ok(prompt.width >= name.length * 7, `prompt width ${prompt.width}`);
    await pressInHostDialog("Escape");
  });

  it("keeps the menu bar inert while a modal dialog is open", async () => {
    const { browser } = app;
    await chooseMenuItem(browser, "Help", "About");
    await waitFor(
      () => browser.execute(() => document.querySelector('[data-testid="about-dialog"]') !== null),
      "the About dialog",
    );
    focusMainWindow();
    x("key", "F10");
    x("keydown", "alt");
    x("key", "f");
    x("keyup", "alt");
    await new Promise((r) => setTimeout(r, 400));
    assert.equal(await openMenu(browser), null);
    assert.ok(await browser.execute(() => document.querySelector('[data-testid="about-dialog"]') !== null));
    await windowScreenshot("desktop-f10-under-about");
    x("key", "Escape");
    await waitFor(
      () => browser.execute(() => document.querySelector('[data-testid="about-dialog"]') === null),
      "About to close",
    );
  });

  it("opens the Tool menu on Alt+T while a notification shows", async () => {
    const { browser } = app;
    // A failed download, as the host reports one, shows a notification.
    await browser.execute(() =>
      window.dispatchEvent(
        new CustomEvent("corvadel:download-failed", { detail: { fileName: "board.ecxml", reason: "Disk full" } }),
      ),
    );
    await waitFor(
      () => browser.execute(() => document.querySelector("[data-sonner-toast]") !== null),
      "a notification",
    );
    focusMainWindow();
    x("keydown", "alt");
    x("key", "t");
    x("keyup", "alt");
    await waitFor(
      async () => (await openMenu(browser)) === "PCB Stackup Editor...",
      "Alt+T to open the Tool menu",
      5000,
    );
    assert.ok(await browser.execute(() => document.querySelector("[data-sonner-toast]") !== null));
    assert.equal(
      await browser.execute(() => document.activeElement?.closest("[data-sonner-toaster]") !== null),
      false,
      "focus went to the notifications",
    );
    x("key", "Escape");
    await waitFor(async () => (await openMenu(browser)) === null, "the menu to close", 5000);
  });

  it("maximizes and restores on a double click of the title bar", async (t) => {
    const noWindowManager = needs(windowManagerRunning(), "no window manager on this display");
    if (noWindowManager) return t.skip(noWindowManager);
    const { browser } = app;
    const label = () =>
      browser.execute(() => document.querySelectorAll('[data-slot="window-button"]')[1]?.getAttribute("aria-label"));
    assert.equal(await label(), "Maximize");
    const doubleClickDragRegion = async () => {
      const r = await browser.execute(() => {
        const b = document.querySelector('[data-slot="title-bar-drag-region"]').getBoundingClientRect();
        return { x: Math.round(b.left + b.width / 2), y: Math.round(b.top + b.height / 2) };
      });
      x("mousemove", "--window", mainWindowId(), String(r.x), String(r.y));
      x("click", "--repeat", "2", "--delay", "80", "1");
    };
    await doubleClickDragRegion();
    await waitFor(async () => (await label()) === "Restore", "the window to maximize", 5000);
    await windowScreenshot("desktop-title-double-click-maximized");
    await doubleClickDragRegion();
    await waitFor(async () => (await label()) === "Maximize", "the window to restore", 5000);
  });
});

describe("the window remembers itself", { skip: needs(existsSync(EMN), "shared IDF fixtures absent") }, () => {
  let dialogs;
  after(async () => dialogs?.stop());

  it("reopens at the size it was closed at, titled with the board's name", async (t) => {
    const noWindowManager = needs(windowManagerRunning(), "no window manager on this display");
    if (noWindowManager) return t.skip(noWindowManager);
    dialogs = await startWithFakeDialogs();
    let { browser } = dialogs.app;
    await waitForPage(browser, '[data-page="board"]');
    assert.equal(await browser.getTitle(), "Corvadel");
    dialogs.answer(EMN);
    await chooseMenuItem(browser, "File", "Import IDF...");
    // Imported and not saved yet: the name, marked unsaved.
    await waitFor(async () => (await browser.getTitle()) === "• beaglebone.emn — Corvadel", "the board's title", 60000);
    // Saved into the library folder under the board's name: the title loses its mark, and the next start opens it.
    await chooseMenuItem(browser, "File", "Save Project...");
    const saved = await waitFor(async () => {
      const title = await browser.getTitle();
      return /^beaglebone\S* — Corvadel$/.test(title) && title;
    }, "the saved project's title", 30000);
    await waitFor(() => {
      try {
        return mainWindowId();
      } catch {
        return null;
      }
    }, "the window titled with the board");
    x("windowsize", mainWindowId(), "1200", "700");
    await waitFor(async () => (await browser.execute(() => window.innerWidth)) === 1200, "the window at 1200 px");
    // Kept in the settings folder once the size settles.
    const kept = join(dialogs.app.home, ".corvadel", "window.json");
    await waitFor(
      () => existsSync(kept) && JSON.parse(readFileSync(kept, "utf8")).width === 1200,
      "window.json",
      10000,
    );
    browser = (await dialogs.restart()).browser;
    await waitForPage(browser, '[data-page="board"]');
    const size = await browser.execute(() => [window.innerWidth, window.innerHeight]);
    assert.deepEqual(size, [1200, 700]);
    // The title the window manager shows, once the project has opened again.
    await waitFor(
      () => {
        try {
          return x("getwindowname", mainWindowId()) === saved;
        } catch {
          return false;
        }
      },
      `the reopened window titled "${saved}"`,
      60000,
    );
    await windowScreenshot("desktop-reopened-1200x700");
  });
});
