// The keyboard in the real window, through real X key events (WebDriver
// sends no F10 and no Alt): the menus open from the keyboard, a dialog
// gives focus back to what opened it, the window buttons come last.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { startProgram, waitForPage, windowScreenshot } from "./harness.mjs";

function windowId() {
  const ids = execFileSync("xdotool", ["search", "--name", "^Corvadel$"], { encoding: "utf8" }).trim().split("\n");
  return ids[ids.length - 1];
}

/** Real key events to the program's window, as a keyboard sends them. */
function xdotool(...args) {
  execFileSync("xdotool", args);
}

function focusWindow() {
  const id = windowId();
  try {
    xdotool("windowactivate", "--sync", id);
  } catch {
    xdotool("windowfocus", "--sync", id);
  }
}

const openMenuItems = (browser) =>
  browser.execute(() => {
    const menu = document.querySelector('[data-slot="menubar-content"][data-state="open"]');
    return menu === null ? null : [...menu.querySelectorAll('[role="menuitem"]')].map((i) => i.textContent);
  });

const focusedText = (browser) =>
  browser.execute(() => {
    const el = document.activeElement;
    return el === null || el === document.body ? null : (el.getAttribute("aria-label") ?? el.textContent);
  });

async function waitFor(browser, probe, want, what) {
  let last;
  await browser.waitUntil(
    async () => {
      last = await probe();
      return JSON.stringify(last) === JSON.stringify(want);
    },
    { timeout: 5000, timeoutMsg: `${what}: ${JSON.stringify(last)}` },
  );
}

async function closeMenus(browser) {
  xdotool("key", "Escape");
  await waitFor(browser, () => openMenuItems(browser), null, "a menu stayed open");
}

describe("the keyboard", () => {
  let app;
  before(async () => {
    app = await startProgram();
    await waitForPage(app.browser, '[data-page="board"]');
    focusWindow();
  });
  after(async () => app?.stop());

  it("opens File on F10 with Home focused, and closes it on F10 again", async () => {
    const { browser } = app;
    xdotool("key", "F10");
    await waitFor(browser, async () => (await openMenuItems(browser))?.[0] ?? null, "Home", "F10 did not open File");
    await waitFor(browser, () => focusedText(browser), "Home", "Home not focused");
    await windowScreenshot("keyboard-f10-file");
    xdotool("key", "F10");
    await waitFor(browser, () => openMenuItems(browser), null, "F10 did not close the menu");
  });

  it("underlines the menu letters while Alt is held and opens each menu by its letter", async () => {
    const { browser } = app;
    const underlined = () =>
      browser.execute(() => [...document.querySelectorAll('[data-slot="menubar-trigger"] .underline')].map((u) => u.textContent));
    for (const [letter, first] of [
      ["f", "Home"],
      ["l", "Components Library"],
      ["t", "PCB Stackup Editor..."],
      ["h", "User Guide"],
    ]) {
      xdotool("keydown", "alt");
      await waitFor(browser, underlined, ["F", "L", "T", "H"], "letters not underlined while Alt is held");
      if (letter === "t") await windowScreenshot("keyboard-alt-held");
      xdotool("key", letter);
      xdotool("keyup", "alt");
      await waitFor(browser, async () => (await openMenuItems(browser))?.[0] ?? null, first, `Alt+${letter} did not open its menu`);
      await waitFor(browser, underlined, [], "letters still underlined after Alt was let go");
      await closeMenus(browser);
    }
  });

  it("gives focus back to the Help menu after About, opened and closed from the keyboard", async () => {
    const { browser } = app;
    xdotool("keydown", "alt");
    xdotool("key", "h");
    xdotool("keyup", "alt");
    await waitFor(browser, () => focusedText(browser), "User Guide", "Help did not open on its first item");
    xdotool("key", "Down", "Return");
    await browser.waitUntil(async () => browser.execute(() => document.querySelector('[data-testid="about-dialog"]') !== null), {
      timeout: 5000,
      timeoutMsg: "About did not open",
    });
    xdotool("key", "Escape");
    await waitFor(browser, () => focusedText(browser), "Help", "focus did not come back to the Help menu");
  });

  it("reaches the window buttons last: Shift+Tab from the start of the page lands on Close", async () => {
    const { browser } = app;
    await browser.execute(() => {
      document.activeElement?.blur?.();
      window.getSelection()?.removeAllRanges();
    });
    xdotool("key", "shift+Tab");
    await waitFor(browser, () => focusedText(browser), "Close", "the last stop of the Tab order is not Close");
    xdotool("key", "shift+Tab");
    await waitFor(browser, () => focusedText(browser), "Maximize", "Maximize does not come before Close");
    const order = await browser.execute(() => {
      const all = [...document.querySelectorAll('button, input, [tabindex]:not([tabindex="-1"])')];
      return all.slice(-3).map((el) => el.getAttribute("aria-label"));
    });
    assert.deepEqual(order, ["Minimize", "Maximize", "Close"]);
  });
});
