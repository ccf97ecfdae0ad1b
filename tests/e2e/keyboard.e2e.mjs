// The keyboard in the real window, through real X key events (WebDriver
// sends no F10 and no Alt): the menus open from the keyboard, a dialog
// gives focus back to what opened it, the window buttons come last, and a
// board's components are selected from the table without the mouse.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { startWithFakeDialogs } from "./fakeDialogs.mjs";
import { chooseMenuItem, needs, startProgram, waitFor, waitForPage, windowScreenshot } from "./harness.mjs";
import { mainWindow, screenPoint } from "./hostDialogs.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const EMN = join(process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures"), "idf", "beaglebone.emn");

/** Real key events to the program's window, as a keyboard sends them. */
function xdotool(...args) {
  execFileSync("xdotool", args);
}

function focusWindow() {
  const id = String(mainWindow());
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

/** Waits until `probe` answers `want` (as JSON), failing with `what` and its last answer. */
async function expectSoon(probe, want, what) {
  let last;
  try {
    await waitFor(
      async () => {
        last = await probe();
        return JSON.stringify(last) === JSON.stringify(want);
      },
      what,
      5000,
    );
  } catch {
    throw new Error(`${what}: ${JSON.stringify(last)}`);
  }
}

async function closeMenus(browser) {
  xdotool("key", "Escape");
  await expectSoon(() => openMenuItems(browser), null, "a menu stayed open");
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
    await expectSoon(async () => (await openMenuItems(browser))?.[0] ?? null, "Home", "F10 did not open File");
    await expectSoon(() => focusedText(browser), "Home", "Home not focused");
    await windowScreenshot("keyboard-f10-file");
    xdotool("key", "F10");
    await expectSoon(() => openMenuItems(browser), null, "F10 did not close the menu");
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
      await expectSoon(underlined, ["F", "L", "T", "H"], "letters not underlined while Alt is held");
      if (letter === "t") await windowScreenshot("keyboard-alt-held");
      xdotool("key", letter);
      xdotool("keyup", "alt");
      await expectSoon(async () => (await openMenuItems(browser))?.[0] ?? null, first, `Alt+${letter} did not open its menu`);
      await expectSoon(underlined, [], "letters still underlined after Alt was let go");
      await closeMenus(browser);
    }
  });

  it("gives focus back to the Help menu after About, opened and closed from the keyboard", async () => {
    const { browser } = app;
    xdotool("keydown", "alt");
    xdotool("key", "h");
    xdotool("keyup", "alt");
    await expectSoon(() => focusedText(browser), "User Guide", "Help did not open on its first item");
    xdotool("key", "Down", "Return");
    await browser.waitUntil(async () => browser.execute(() => document.querySelector('[data-testid="about-dialog"]') !== null), {
      timeout: 5000,
      timeoutMsg: "About did not open",
    });
    xdotool("key", "Escape");
    await expectSoon(() => focusedText(browser), "Help", "focus did not come back to the Help menu");
  });

  // The stack-up editor opens in the frame after the menu closes: focus still comes back to the menu.
  it("gives focus back to the Tool menu after the stack-up editor, opened and closed from the keyboard", async () => {
    const { browser } = app;
    xdotool("keydown", "alt");
    xdotool("key", "t");
    xdotool("keyup", "alt");
    await expectSoon(() => focusedText(browser), "PCB Stackup Editor...", "Tool did not open on its first item");
    xdotool("key", "Return");
    await expectSoon(
      () => browser.execute(() => document.activeElement?.closest('[role="dialog"]') !== null),
      true,
      "the stack-up editor did not take the focus",
    );
    xdotool("key", "Escape");
    await expectSoon(() => focusedText(browser), "Tool", "focus did not come back to the Tool menu");
  });

  it("reaches the window buttons last: Shift+Tab from the start of the page lands on Close", async () => {
    const { browser } = app;
    await browser.execute(() => {
      document.activeElement?.blur?.();
      window.getSelection()?.removeAllRanges();
    });
    xdotool("key", "shift+Tab");
    await expectSoon(() => focusedText(browser), "Close", "the last stop of the Tab order is not Close");
    xdotool("key", "shift+Tab");
    await expectSoon(() => focusedText(browser), "Maximize", "Maximize does not come before Close");
    const order = await browser.execute(() => {
      const all = [...document.querySelectorAll('button, input, [tabindex]:not([tabindex="-1"])')];
      return all.slice(-3).map((el) => el.getAttribute("aria-label"));
    });
    assert.deepEqual(order, ["Minimize", "Maximize", "Close"]);
  });
});

describe("a board's components from the keyboard", { skip: needs(existsSync(EMN), "shared IDF fixtures absent") }, () => {
  let dialogs;
  let browser;
  before(async () => {
    dialogs = await startWithFakeDialogs();
    browser = dialogs.app.browser;
    await waitForPage(browser, '[data-page="board"]');
    dialogs.answer(EMN);
    await chooseMenuItem(browser, "File", "Import IDF...");
    await waitFor(
      () => browser.execute(() => document.querySelector('[role="treegrid"] [role="row"][data-group]') !== null),
      "the board's rows",
      60000,
    );
    focusWindow();
  });
  after(async () => dialogs?.stop());

  /** What has the focus: a row of the table (its designator or group and count), else the element's label. */
  const focus = () =>
    browser.execute(() => {
      const el = document.activeElement;
      if (el === null || el === document.body) return { label: null };
      if (el.getAttribute("role") === "row") {
        const count = /\((\d+)\)$/.exec(el.querySelectorAll('[role="gridcell"]')[1]?.textContent ?? "");
        return { refDes: el.getAttribute("data-refdes"), group: el.getAttribute("data-group"), count: count ? Number(count[1]) : null };
      }
      return { label: el.getAttribute("aria-label") ?? el.tagName, checked: el.getAttribute("aria-checked"), inGrid: el.closest('[role="treegrid"]') !== null };
    });
  const selected = () =>
    browser.execute(() =>
      [...document.querySelectorAll('[role="treegrid"] [role="row"][aria-selected="true"]')].map((r) => r.getAttribute("data-refdes")),
    );

  /** Presses `key` and waits for the focus to move. */
  async function press(key) {
    const was = JSON.stringify(await focus());
    xdotool("key", key);
    return waitFor(async () => {
      const now = await focus();
      return JSON.stringify(now) !== was && now;
    }, `the focus to move on ${key}`, 5000);
  }

  it("reaches the rows with Tab, selects a component with the arrows and Space, and Shift extends", async () => {
    const search = await screenPoint(browser, 'input[aria-label="Search components"]');
    xdotool("mousemove", String(search.x), String(search.y));
    xdotool("click", "1");
    await expectSoon(async () => (await focus()).label, "Search components", "the search box did not take the focus");
    // The filter and the header's four controls, then the table's one row stop.
    let now = await focus();
    for (let stops = 0; now.group === undefined; stops++) {
      assert.ok(stops < 8, `Tab did not reach the rows: ${JSON.stringify(now)}`);
      now = await press("Tab");
    }
    for (let downs = 0; !(now.group !== null && now.count >= 2); downs++) {
      assert.ok(downs < 50, "no part number with two components");
      now = await press("Down");
    }
    xdotool("key", "Return");
    await waitFor(async () => (await selected()).length === now.count, "Enter to select the group's components");
    const { refDes } = await press("Down");
    assert.ok(refDes, "Down did not reach the group's first component");
    xdotool("key", "space");
    await expectSoon(selected, [refDes], "Space did not select the focused component alone");
    await windowScreenshot("keyboard-table-space-selects");
    const next = await press("shift+Down");
    await expectSoon(selected, [refDes, next.refDes], "Shift+Down did not extend the selection");
  });

  it("works a row's Active check box with Right and Space, the selection left as it was, and Tab leaves the table", async () => {
    const kept = await selected();
    const { refDes: row } = await focus();
    assert.equal(row, kept[1]);
    const box = await press("Right");
    assert.deepEqual([box.label, box.inGrid], [`Active ${row}`, true]);
    const before = box.checked;
    xdotool("key", "space");
    await expectSoon(async () => (await focus()).checked, before === "true" ? "false" : "true", "Space did not flip the check box");
    assert.deepEqual(await selected(), kept);
    // Put back as it was: the user's flag.
    xdotool("key", "space");
    await expectSoon(async () => (await focus()).checked, before, "Space did not flip the check box back");
    const eye = await press("Right");
    assert.match(eye.label, /^(Hide|Show) component$/);
    assert.equal((await press("Left")).label, `Active ${row}`);
    assert.equal((await press("Left")).refDes, row);
    const after = await press("Tab");
    assert.equal(after.inGrid ?? true, false, `Tab stayed in the table: ${JSON.stringify(after)}`);
    // And Shift+Tab comes back to the row the focus left.
    assert.equal((await press("shift+Tab")).refDes, row);
  });

  it("closes a menu on Escape and keeps the selection: the row's menu and the File menu", async () => {
    const kept = await selected();
    assert.equal(kept.length, 2);
    const row = await focus();
    xdotool("key", "shift+F10");
    await waitFor(
      () => browser.execute(() => document.querySelector('[data-slot="component-context-menu"]')?.contains(document.activeElement) === true),
      "the row's menu with the focus on its first item",
      5000,
    );
    xdotool("key", "Escape");
    await expectSoon(focus, row, "Escape did not give the focus back to the row");
    assert.equal(await browser.execute(() => document.querySelector('[data-slot="component-context-menu"]')), null);
    xdotool("key", "F10");
    await expectSoon(async () => (await openMenuItems(browser))?.[0] ?? null, "Home", "F10 did not open File");
    xdotool("key", "Escape");
    await expectSoon(() => openMenuItems(browser), null, "Escape did not close File");
    // A clearing Escape would act at once; a moment shows it did not.
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await selected(), kept);
  });
});
