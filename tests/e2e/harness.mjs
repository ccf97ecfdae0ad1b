// Starts the real program under WebKit's WebDriver and hands back a client.
// Run inside a display and a session bus (see run.sh).
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, existsSync, mkdirSync, readdirSync, readFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { remote } from "webdriverio";
import { answerHostDialogsThroughX } from "./hostDialogs.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const PROGRAM = process.env.CORVADEL_E2E_PROGRAM ?? join(ROOT, "build", "corvadel");
export const ORIGIN = "corvadel://app";
export const SHOTS_DIR = join(ROOT, "build", "e2e-shots");

// CI has every fixture and tool (CORVADEL_REQUIRE_FIXTURES=1): there a test
// that would skip for want of one fails instead.
const REQUIRED = process.env.CORVADEL_REQUIRE_FIXTURES === "1";

/**
 * A test's skip reason when something it needs is not there (`false` when it
 * is): the `skip` option of `describe`/`it`, or `if (needs(...)) return t.skip(...)`.
 * With CORVADEL_REQUIRE_FIXTURES=1 it throws instead.
 */
export function needs(present, reason) {
  if (present) return false;
  if (REQUIRED) throw new Error(`${reason} (CORVADEL_REQUIRE_FIXTURES=1)`);
  return reason;
}

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
    server.on("error", reject);
  });
}

function childPids(parent) {
  const kids = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The command name is in parentheses and may hold spaces; the parent id follows it.
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === parent) kids.push(Number(name));
    } catch {
      /* gone meanwhile */
    }
  }
  return kids;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function waitForDriver(port, child) {
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      /* not listening yet */
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

/**
 * Starts corvadel with HOME in a fresh folder (or `home`) and returns
 * { browser, home, stop }. `stop` ends the session and removes the folder.
 * `env` adds to or replaces variables of the program's environment.
 */
export async function startProgram({ home, env = {} } = {}) {
  if (!existsSync(PROGRAM)) throw new Error(`program not built: ${PROGRAM}`);
  const ownHome = !home;
  const homeDir = home ?? mkdtempSync(join(tmpdir(), "corvadel-e2e-"));
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, ...env, HOME: homeDir },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let driverLog = "";
  driver.stderr.on("data", (d) => (driverLog += d));
  await waitForDriver(port, driver);
  let browser;
  try {
    browser = await remote({
      hostname: "127.0.0.1",
      port,
      path: "/",
      logLevel: "silent",
      connectionRetryCount: 0,
      capabilities: {
        "webkitgtk:browserOptions": { binary: PROGRAM, args: [] },
      },
    });
  } catch (err) {
    driver.kill();
    throw new Error(`could not start a session: ${err.message}\n${driverLog}`);
  }
  answerHostDialogsThroughX(browser);
  await waitForPage(browser);
  const stop = async () => {
    const programs = childPids(driver.pid);
    try {
      await browser.deleteSession();
    } catch {
      /* the window may already be closed */
    }
    // A program the driver failed to close would outlive it, holding the driver's stderr pipe and
    // with it this test file's process.
    for (let i = 0; i < 50 && programs.some(alive); i++) await new Promise((r) => setTimeout(r, 100));
    for (const pid of programs.filter(alive)) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        /* gone meanwhile */
      }
    }
    driver.kill();
    driver.stderr.destroy();
    if (ownHome) rmSync(homeDir, { recursive: true, force: true });
  };
  return { browser, home: homeDir, stop };
}

/** Waits until the page's React root has rendered something. */
export async function waitForPage(browser, selector = "[data-page]") {
  await browser.waitUntil(
    async () => browser.execute((sel) => document.querySelector(sel) !== null, selector),
    { timeout: 15000, interval: 100, timeoutMsg: `no ${selector} on the page` },
  );
}

/** Sends a named command through the real bridge, as the page's own top frame. */
export async function hostCommand(browser, cmd, args = {}) {
  // Wrapped: the WebDriver client reads a bare {error} value as its own failure.
  const { reply } = await browser.executeAsync(
    (name, a, done) => {
      const host = window.__corvadelHost;
      window.webkit.messageHandlers.corvadel
        .postMessage(JSON.stringify({ token: host.token, cmd: name, args: a }))
        .then((r) => done({ reply: JSON.parse(r) }), (err) => done({ reply: { error: String(err) } }));
    },
    cmd,
    args,
  );
  return reply;
}

/** Client-side navigation, as the menus do it: no reload. */
export async function navigateInPage(browser, path) {
  await browser.execute((p) => {
    window.history.pushState({}, "", p);
    window.dispatchEvent(new PopStateEvent("popstate", { state: {} }));
  }, path);
}

/**
 * A screenshot of the program's X window, saved under build/e2e-shots. A
 * capture before the first paint is blank, so it retries until the window
 * shows something or `timeoutMs` passes.
 */
/**
 * The X id of the program's main window: titled "Corvadel", or "<board> —
 * Corvadel" once it holds one, and no dialog of another window.
 */
export function mainWindowId() {
  let ids = [];
  try {
    ids = execFileSync("xdotool", ["search", "--name", "Corvadel$"], { encoding: "utf8" }).trim().split("\n");
  } catch {
    /* nothing matches yet */
  }
  const mains = ids.filter((id) => {
    try {
      return !/window id #/.test(execFileSync("xprop", ["-id", id, "WM_TRANSIENT_FOR"], { encoding: "utf8" }));
    } catch {
      return false; // gone meanwhile
    }
  });
  if (mains.length === 0) throw new Error("no main window titled Corvadel");
  return mains[mains.length - 1];
}

export async function windowScreenshot(name, { timeoutMs = 10000 } = {}) {
  mkdirSync(SHOTS_DIR, { recursive: true });
  const file = join(SHOTS_DIR, `${name}.png`);
  const deadline = Date.now() + timeoutMs;
  let deviation = 0;
  for (;;) {
    execFileSync("import", ["-window", mainWindowId(), file]);
    deviation = Number(execFileSync("identify", ["-format", "%[fx:standard_deviation]", file], { encoding: "utf8" }));
    if (deviation > 0.01 || Date.now() > deadline) return { file, deviation };
    await new Promise((r) => setTimeout(r, 200));
  }
}

/**
 * Opens a menu of the menu bar and returns its item of that label, not yet
 * clicked: a benchmark starts its clock between the two.
 */
export async function openMenuItem(browser, menu, label, timeout = 5000) {
  for (const t of await browser.$$('[data-slot="menubar-trigger"]')) {
    if ((await t.getText()) === menu) {
      await t.click();
      break;
    }
  }
  await browser.waitUntil(async () => browser.execute(() => document.querySelector('[role="menu"]') !== null), {
    timeout,
    timeoutMsg: `menu ${menu} did not open`,
  });
  for (const item of await browser.$$('[role="menu"] [role="menuitem"]')) {
    if ((await item.getText()) === label) return item;
  }
  throw new Error(`no item ${label} in ${menu}`);
}

/** Chooses a menu bar item, as a user does. */
export async function chooseMenuItem(browser, menu, label) {
  await (await openMenuItem(browser, menu, label, 3000)).click();
}

/**
 * Polls `check` (sync or async) every `interval` ms until it returns something
 * truthy, and returns that.
 */
export async function waitFor(check, what, timeout = 30000, interval = 100) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, interval));
  }
}

/** Selects `ref` (of part `group`) in the component table, opening its group, and waits for its properties panel. */
export async function selectComponent(browser, group, ref) {
  const groupRow = await browser.$(`[role="row"][data-group="${group}"]`);
  await groupRow.waitForExist({ timeout: 10000 });
  if ((await groupRow.getAttribute("aria-expanded")) === "false") await groupRow.click();
  const row = await browser.$(`[role="row"][data-refdes="${ref}"]`);
  await row.waitForExist({ timeout: 10000 });
  await row.click();
  await waitFor(
    async () =>
      (await browser.execute(() => document.querySelector('[data-slot="component-properties"] h2')?.textContent)) ===
      `Component Properties - ${ref}`,
    `the panel of ${ref}`,
  );
}

/** The status bar's texts, in order. */
export const statusItems = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-slot="status-item"]')].map((e) => e.textContent));

/** The notifications' texts, in order. */
export const toastTexts = (browser) =>
  browser.execute(() => [...document.querySelectorAll("[data-sonner-toast]")].map((e) => e.textContent ?? ""));

/**
 * Opens Tool > PCB Stackup Editor... and answers how many layer rows it shows
 * once all are drawn: a long stack-up draws its last rows in the frames after
 * the editor opens. The editor is left open.
 */
export async function stackupEditorRows(browser) {
  await chooseMenuItem(browser, "Tool", "PCB Stackup Editor...");
  return waitFor(
    () =>
      browser.execute(() => {
        const drawn = document.querySelectorAll("[data-layer-row]").length;
        const all = Number(document.querySelector("[data-layers]")?.getAttribute("data-layers"));
        return drawn > 0 && drawn === all && drawn;
      }),
    "the stack-up editor",
  );
}
