// The page frame in the real program: menus and their enable rules, the
// title bar's window buttons, page changes through the menus, About.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startProgram, waitForPage, windowScreenshot, needs } from "./harness.mjs";

const MENUS = ["File", "Library", "Tool", "Help"];

/** True when a window manager that understands maximize requests runs on the display. */
function windowManagerRunning() {
  try {
    const out = execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" });
    return /window id/.test(out);
  } catch {
    return false;
  }
}

/** Lets the web view paint what the page just changed before the window is captured. */
async function settlePaint(browser) {
  await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  await new Promise((r) => setTimeout(r, 300));
}

async function pageName(browser) {
  return browser.execute(() => document.querySelector("[data-page]")?.dataset.page ?? null);
}

async function waitForPageName(browser, name) {
  await browser.waitUntil(async () => (await pageName(browser)) === name, {
    timeout: 5000,
    timeoutMsg: `page ${name} not shown (showing ${await pageName(browser)})`,
  });
}

async function trigger(browser, menu) {
  const triggers = await browser.$$('[data-slot="menubar-trigger"]');
  for (const t of triggers) if ((await t.getText()) === menu) return t;
  throw new Error(`no menu ${menu}`);
}

/** Opens a menu and returns its items as { label: enabled }. */
async function openMenu(browser, menu) {
  await (await trigger(browser, menu)).click();
  await browser.waitUntil(async () => browser.execute(() => document.querySelector('[role="menu"]') !== null), {
    timeout: 3000,
    timeoutMsg: `menu ${menu} did not open`,
  });
  return browser.execute(() => {
    const menuEl = document.querySelector('[role="menu"]');
    const items = {};
    for (const item of menuEl.querySelectorAll('[role="menuitem"]')) {
      items[item.textContent] = !item.hasAttribute("data-disabled");
    }
    return { items, width: menuEl.getBoundingClientRect().width };
  });
}

async function closeMenus(browser) {
  await browser.keys(["Escape"]);
  await browser.waitUntil(async () => browser.execute(() => document.querySelector('[role="menu"]') === null), {
    timeout: 3000,
  });
}

async function chooseItem(browser, menu, label) {
  await openMenu(browser, menu);
  const items = await browser.$$('[role="menu"] [role="menuitem"]');
  for (const item of items) {
    if ((await item.getText()) === label) {
      await item.click();
      return;
    }
  }
  throw new Error(`no item ${label} in ${menu}`);
}

async function goThroughMenu(browser, menu, label, pageAfter) {
  await chooseItem(browser, menu, label);
  await waitForPageName(browser, pageAfter);
}

async function middleButtonLabel(browser) {
  return browser.execute(
    () => document.querySelectorAll('[data-slot="window-button"]')[1]?.getAttribute("aria-label") ?? null,
  );
}

describe("page frame", () => {
  let app;
  before(async () => {
    app = await startProgram();
  });
  after(async () => app?.stop());

  it("shows the logo, the four menus, the three window buttons and the status bar on the board page", async () => {
    const { browser } = app;
    await waitForPage(browser, '[data-page="board"]');
    const frame = await browser.execute(() => ({
      logo: (() => {
        const img = document.querySelector('[data-slot="app-menubar"] img');
        return img && { alt: img.alt, src: img.getAttribute("src"), w: img.width, h: img.height, loaded: img.naturalWidth > 0 };
      })(),
      menus: [...document.querySelectorAll('[data-slot="menubar-trigger"]')].map((t) => t.textContent),
      buttons: [...document.querySelectorAll('[data-slot="window-button"]')].map((b) => b.getAttribute("aria-label")),
      dragRegion: document.querySelector('[data-slot="title-bar-drag-region"]') !== null,
      status: [...document.querySelectorAll('[data-slot="status-bar"] [data-slot="status-item"]')].map((e) => e.textContent),
      statusRole: document.querySelector('[data-slot="status-bar"]')?.getAttribute("role"),
      font: getComputedStyle(document.body).fontFamily,
      analyticsFrames: document.querySelectorAll("iframe").length,
    }));
    assert.deepEqual(frame.logo, { alt: "Corvadel logo", src: "/logo.svg", w: 20, h: 20, loaded: true });
    assert.deepEqual(frame.menus, MENUS);
    assert.deepEqual(frame.buttons, ["Minimize", "Maximize", "Close"]);
    assert.equal(frame.dragRegion, true);
    assert.equal(frame.status[0], "No project loaded");
    assert.equal(frame.statusRole, "status");
    assert.match(frame.font, /Inter Variable/);
    assert.equal(frame.analyticsFrames, 0, "no analytics tag without a measurement identifier");
    const fontReady = await browser.executeAsync((done) => {
      document.fonts.ready.then(() => done(document.fonts.check('12px "Inter Variable"')));
    });
    assert.equal(fontReady, true);
    const { file, deviation } = await windowScreenshot("frame-board");
    assert.ok(deviation > 0.01, `screenshot ${file} looks blank`);
  });

  it("shows the library count read from the host", async () => {
    const { browser } = app;
    await browser.waitUntil(
      async () =>
        browser.execute(() =>
          [...document.querySelectorAll('[data-slot="status-item"]')].some((e) => /^Library(: [\d,.\s]+ parts| empty)$/.test(e.textContent)),
        ),
      { timeout: 5000, timeoutMsg: "no library item in the status bar" },
    );
  });

  // Enable rules that do not depend on the board page's own handlers.
  const everywhere = {
    Home: true,
    Workspace: true,
    Clear: true,
    "Components Library": true,
    "Material Library": true,
    Option: true,
    "Export ODB++": false,
    "Export IDF": true,
    "Export ECXML": true,
    "Export thermal via ECXML": true,
    "Export thermal pad ECXML": true,
    "Export STEP Solid": true,
    "Export FloEFD EDA Bridge (Excel)": true,
    Diagnostics: true,
    "User Guide": true,
    About: true,
  };
  const offBoardPage = {
    "Import IDF...": false,
    "Import ODB++...": false,
    "Open Project...": false,
    "Save Project...": false,
    "Save Project As...": false,
    "Refresh From Library": false,
    "PCB Stackup Editor...": true,
  };
  for (const [path, page, menuPath] of [
    ["/", "board", null],
    ["/library", "library", ["Library", "Components Library"]],
    ["/settings", "settings", ["Tool", "Option"]],
    ["/help", "help", ["Help", "User Guide"]],
  ]) {
    it(`opens every menu on ${path} with its enable rules`, async () => {
      const { browser } = app;
      if (menuPath) await goThroughMenu(browser, ...menuPath, page);
      else await goThroughMenu(browser, "File", "Home", page);
      const seen = {};
      for (const menu of MENUS) {
        const { items, width } = await openMenu(browser, menu);
        assert.equal(Math.round(width), 180, `${menu} menu width`);
        Object.assign(seen, items);
        await closeMenus(browser);
      }
      const expected = path === "/" ? everywhere : { ...everywhere, ...offBoardPage };
      for (const [label, enabled] of Object.entries(expected)) {
        assert.equal(seen[label], enabled, `${label} on ${path} should be ${enabled ? "enabled" : "disabled"}`);
      }
    });
  }

  it("on /help, File > Clear is enabled and does nothing", async () => {
    const { browser } = app;
    await goThroughMenu(browser, "Help", "User Guide", "help");
    await browser.execute(() => {
      window.__frameMarker = "kept";
    });
    await chooseItem(browser, "File", "Clear");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await pageName(browser), "help");
    assert.equal(await browser.execute(() => window.__frameMarker), "kept");
  });

  it("on /settings, PCB Stackup Editor... takes the user to the board page", async () => {
    const { browser } = app;
    await goThroughMenu(browser, "Tool", "Option", "settings");
    await goThroughMenu(browser, "Tool", "PCB Stackup Editor...", "board");
    assert.equal(new URL(await browser.getUrl()).pathname, "/");
  });

  it("moves between the pages through the menus in one document, so the workspace store survives", async () => {
    const { browser } = app;
    await goThroughMenu(browser, "File", "Home", "board");
    // The store lives as long as the document: a value on the window shows that no page change reloads it.
    await browser.execute(() => {
      window.__storeMarker = Math.random();
    });
    const marker = await browser.execute(() => window.__storeMarker);
    for (const [menu, item, page] of [
      ["Library", "Components Library", "library"],
      ["Library", "Material Library", "material-library"],
      ["Tool", "Option", "settings"],
      ["File", "Workspace", "workspace"],
      ["Help", "User Guide", "help"],
      ["File", "Home", "board"],
    ]) {
      await goThroughMenu(browser, menu, item, page);
      assert.equal(await browser.execute(() => window.__storeMarker), marker, `reloaded on the way to ${page}`);
    }
  });

  it("About shows the version and, without a manifest address, offers no check", async () => {
    const { browser } = app;
    await chooseItem(browser, "Help", "About");
    await browser.waitUntil(
      async () => browser.execute(() => document.querySelector('[data-testid="about-version"]') !== null),
      { timeout: 5000, timeoutMsg: "About did not open" },
    );
    assert.deepEqual(
      await browser.execute(() => ({
        status: document.querySelector('[data-testid="about-status"]') !== null,
        check: [...document.querySelectorAll('[data-slot="dialog-content"] button')].some((b) => b.textContent === "Check for updates"),
      })),
      { status: false, check: false },
    );
    const about = await browser.execute(() => ({
      title: document.querySelector('[data-slot="dialog-title"]')?.textContent,
      version: document.querySelector('[data-testid="about-version"]')?.textContent,
      latest: document.querySelector('[data-slot="dialog-content"]')?.textContent.includes("Latest:"),
    }));
    assert.deepEqual(about, { title: "About Corvadel", version: "v0.1.0", latest: false });
    await settlePaint(app.browser);
    const shot = await windowScreenshot("frame-about");
    assert.ok(shot.deviation > 0.01, `screenshot ${shot.file} looks blank`);
    await browser.keys(["Escape"]);
    await browser.waitUntil(async () => browser.execute(() => document.querySelector('[role="dialog"]') === null));
  });

  it("runs the analytics tag's frame without any way to the host's commands", async () => {
    const { browser } = app;
    const marker = `tag-frame-${Date.now()}`;
    const result = await browser.executeAsync((mark, done) => {
      window.addEventListener("message", (e) => done(e.data), { once: true });
      // Built as the analytics tag builds its frame: scripts only, opaque origin, no referrer.
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "allow-scripts");
      frame.setAttribute("referrerpolicy", "no-referrer");
      frame.srcdoc = `<script>
        const out = { token: [], sent: [] };
        for (const [name, read] of [["self", () => window.__corvadelHost], ["parent", () => parent.__corvadelHost], ["top", () => top.__corvadelHost]]) {
          try { out.token.push(name + ":" + (read() ? "readable" : "absent")); } catch (e) { out.token.push(name + ":" + e.name); }
        }
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvadel;
        const send = (token) => h
          ? h.postMessage(JSON.stringify({ token, cmd: "fs_append_log", args: { level: "info", message: ${JSON.stringify(mark)} } }))
              .then(r => out.sent.push(r), e => out.sent.push("rejected: " + e))
          : Promise.resolve(out.sent.push("no handler"));
        send(null).then(() => send("")).then(() => parent.postMessage(out, "*"));
      </script>`;
      document.body.appendChild(frame);
    }, marker);
    assert.deepEqual(result.token, ["self:absent", "parent:SecurityError", "top:SecurityError"]);
    for (const reply of result.sent) assert.match(reply, /no handler|refused|rejected/);
    let log = "";
    try {
      log = readFileSync(join(app.home, ".corvadel", "corvadel.log"), "utf8");
    } catch {
      /* no log yet: nothing was written */
    }
    assert.doesNotMatch(log, new RegExp(marker));
  });

  it("maximizes and restores the window from the title bar", async (t) => {
    const noWindowManager = needs(windowManagerRunning(), "no window manager on this display: maximize requests go unanswered");
    if (noWindowManager) return t.skip(noWindowManager);
    const { browser } = app;
    await goThroughMenu(browser, "File", "Home", "board");
    const waitLabel = (label) =>
      browser.waitUntil(async () => (await middleButtonLabel(browser)) === label, {
        timeout: 5000,
        timeoutMsg: `middle button never became ${label}`,
      });
    assert.equal(await middleButtonLabel(browser), "Maximize");
    await (await browser.$('[data-slot="window-button"][aria-label="Maximize"]')).click();
    await waitLabel("Restore");
    await settlePaint(browser);
    await windowScreenshot("frame-maximized");
    await (await browser.$('[data-slot="window-button"][aria-label="Restore"]')).click();
    await waitLabel("Maximize");
    const drag = await browser.$('[data-slot="title-bar-drag-region"]');
    await drag.doubleClick();
    await waitLabel("Restore");
    await drag.doubleClick();
    await waitLabel("Maximize");
  });
});
