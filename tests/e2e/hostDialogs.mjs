// The page's alert, confirm and prompt dialogs are the host's own windows:
// they are found and answered through the X server, as a user answers them.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function x(cmd, args) {
  return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }).trim();
}

function searchOnce() {
  try {
    return x("xdotool", ["search", "--onlyvisible", "--name", "Corvadel$"]).split("\n").filter(Boolean).map(Number);
  } catch {
    return []; // xdotool exits 1 when nothing matches, and also when a window vanishes while it looks
  }
}

/**
 * Ids of the shown windows whose title ends in "Corvadel": the main window ("<board> — Corvadel" once it holds
 * one) and any dialog of it.
 */
export function corvadelWindows() {
  // An empty answer is believed only when it repeats.
  for (let i = 0; i < 3; i++) {
    const ids = searchOnce();
    if (ids.length > 0) return ids;
    execFileSync("sleep", ["0.05"]);
  }
  return [];
}

/** The one main window's id; fails when there is none or more than one. */
export function mainWindow() {
  const ids = corvadelWindows();
  assert.equal(ids.length, 1, `windows titled Corvadel: ${ids}`);
  return ids[0];
}

/** Screen position of the centre of the element `selector`, scrolled into view: where real X input aims. */
export async function screenPoint(browser, selector) {
  const rect = await browser.execute((sel) => {
    const el = document.querySelector(sel);
    el.scrollIntoView({ block: "center" });
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, selector);
  const geometry = Object.fromEntries(
    x("xdotool", ["getwindowgeometry", "--shell", String(mainWindow())])
      .split("\n")
      .map((line) => line.split("=")),
  );
  return { x: Math.round(Number(geometry.X) + rect.x), y: Math.round(Number(geometry.Y) + rect.y) };
}

/**
 * Clicks the field `selector` with the real pointer, selects its text and types `text` over it with real keys,
 * as a user does.
 */
export async function typeWithKeys(browser, selector, text) {
  const { x: px, y: py } = await screenPoint(browser, selector);
  x("xdotool", ["windowactivate", "--sync", String(mainWindow())]);
  // A --sync move to where the pointer already is waits for a motion that never comes.
  const at = Object.fromEntries(
    x("xdotool", ["getmouselocation", "--shell"])
      .split("\n")
      .map((line) => line.split("=")),
  );
  if (Number(at.X) !== px || Number(at.Y) !== py) x("xdotool", ["mousemove", "--sync", String(px), String(py)]);
  x("xdotool", ["click", "1"]);
  x("xdotool", ["key", "ctrl+a"]);
  x("xdotool", ["type", "--delay", "12", "--", text]);
}

/** The window `id` is a dialog of, as a number, or null. */
export function transientFor(id) {
  const text = x("xprop", ["-id", String(id), "WM_TRANSIENT_FOR"]);
  const m = /window id # (0x[0-9a-f]+)/i.exec(text);
  return m ? Number.parseInt(m[1], 16) : null;
}

/** Waits for a shown dialog titled "Corvadel" and returns { id, parent }. */
export async function waitForHostDialog(timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    for (const id of corvadelWindows()) {
      const parent = transientFor(id);
      if (parent !== null) return { id, parent };
    }
    if (Date.now() > deadline) throw new Error("no dialog titled Corvadel appeared");
    await sleep(100);
  }
}

async function focused(id) {
  try {
    x("xdotool", ["windowactivate", "--sync", String(id)]);
  } catch {
    x("xdotool", ["windowfocus", "--sync", String(id)]);
  }
}

/** Presses `key` ("Return", "Escape") in the open dialog and waits until it is gone. */
export async function pressInHostDialog(key, timeout = 10000) {
  const { id } = await waitForHostDialog(timeout);
  await focused(id);
  x("xdotool", ["key", "--clearmodifiers", key]);
  const deadline = Date.now() + timeout;
  while (corvadelWindows().includes(id)) {
    if (Date.now() > deadline) throw new Error(`the dialog stayed open after ${key}`);
    await sleep(50);
  }
}

/** Replaces the text of the open prompt with `text`, typed key by key. */
export async function typeInHostDialog(text, timeout = 10000) {
  const { id } = await waitForHostDialog(timeout);
  await focused(id);
  x("xdotool", ["key", "--clearmodifiers", "ctrl+a", "BackSpace"]);
  if (text !== "") x("xdotool", ["type", "--clearmodifiers", "--delay", "20", text]);
}

/**
 * Makes WebDriver's own answers to a page dialog act on the host's dialog
 * (WebKit's driver can only answer the dialogs WebKit draws itself): Accept
 * presses Return, Dismiss presses Escape, Send Alert Text types. Reading the
 * text still goes through the driver.
 */
export function answerHostDialogsThroughX(browser) {
  browser.overwriteCommand("acceptAlert", async () => pressInHostDialog("Return"));
  browser.overwriteCommand("dismissAlert", async () => pressInHostDialog("Escape"));
  browser.overwriteCommand("sendAlertText", async (_driver, text) => typeInHostDialog(String(text)));
}
