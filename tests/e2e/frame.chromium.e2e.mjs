// The page build in a plain browser (headless Chromium, served on loopback):
// no desktop host, so no title bar and no window command.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { needs } from "./harness.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const OUT = join(ROOT, "out");
const CHROMIUM = "/usr/bin/chromium";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".svg": "image/svg+xml",
  ".ico": "image/x-icon",
  ".txt": "text/plain",
  ".json": "application/json",
};

/** Serves out/ with the host's page rules: a name, then name.html, then name/index.html, else the board page. */
function servePages() {
  const file = (rel) => {
    const full = normalize(join(OUT, rel));
    return full.startsWith(OUT) && existsSync(full) && statSync(full).isFile() ? full : null;
  };
  const server = createServer((req, res) => {
    let path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (path.length > 1 && path.endsWith("/")) path = path.slice(0, -1);
    const rel = path === "/" ? "index.html" : path.slice(1);
    const hit = file(rel) ?? file(`${rel}.html`) ?? file(`${rel}/index.html`) ?? file("index.html");
    res.writeHead(200, { "content-type": TYPES[extname(hit)] ?? "application/octet-stream" });
    res.end(readFileSync(hit));
  });
  return new Promise((resolveServer) => {
    server.listen(0, "127.0.0.1", () => resolveServer({ server, origin: `http://127.0.0.1:${server.address().port}` }));
  });
}

const haveBuild = existsSync(join(OUT, "index.html"));
const haveChromium = existsSync(CHROMIUM);

describe("pages in a plain browser", { skip: needs(haveBuild, "no page build in out/") || needs(haveChromium, "no chromium") }, () => {
  let browser, site, profile;
  before(async () => {
    site = await servePages();
    // A new, empty profile folder for this run (Chromium's --user-data-dir).
    profile = mkdtempSync(join(tmpdir(), "corvadel-chromium-"));
    browser = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
  });
  after(async () => {
    await browser?.close();
    site?.server.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
  });

  /** A fresh page that records console lines and every request that leaves loopback. */
  async function openPage(initScript) {
    const page = await browser.newPage();
    if (initScript) await page.addInitScript(initScript);
    const context = { close: () => page.close() };
    const consoleLines = [];
    const offLoopback = [];
    page.on("console", (msg) => consoleLines.push(msg.text()));
    page.on("request", (req) => {
      const url = new URL(req.url());
      if (!["127.0.0.1", ""].includes(url.hostname) && url.protocol !== "data:" && url.protocol !== "about:") {
        offLoopback.push(req.url());
      }
    });
    return { page, context, consoleLines, offLoopback };
  }

  it("shows the frame without a title bar and sends no window command", async () => {
    const { page, context, consoleLines, offLoopback } = await openPage();
    await page.goto(`${site.origin}/`);
    await page.waitForSelector('[data-page="board"]');
    await page.waitForSelector('[data-slot="status-bar"]');
    const frame = await page.evaluate(() => ({
      menus: [...document.querySelectorAll('[data-slot="menubar-trigger"]')].map((t) => t.textContent),
      dragRegion: document.querySelectorAll('[data-slot="title-bar-drag-region"]').length,
      windowButtons: document.querySelectorAll('[data-slot="window-button"]').length,
      // The desktop host's test looks for exactly these globals.
      hostGlobals: typeof window.__corvadelHost !== "undefined" || typeof window.webkit !== "undefined",
      status: [...document.querySelectorAll('[data-slot="status-item"]')].map((e) => e.textContent),
    }));
    assert.deepEqual(frame, {
      menus: ["File", "Library", "Tool", "Help"],
      dragRegion: 0,
      windowButtons: 0,
      hostGlobals: false,
      // The library cannot be read outside the host, so its item is absent.
      status: ["No project loaded"],
    });
    for (const name of ["Minimize", "Maximize", "Restore", "Close"]) {
      assert.equal(await page.getByRole("button", { name, exact: true }).count(), 0, `${name} button shown`);
    }
    // Pressing and double-clicking the free part of the menu bar does nothing.
    const bar = await page.locator('[data-slot="app-menubar"]').boundingBox();
    await page.mouse.dblclick(bar.x + bar.width - 200, bar.y + bar.height / 2);
    await page.waitForTimeout(200);
    assert.deepEqual(consoleLines.filter((l) => /^Window /.test(l)), []);
    assert.deepEqual(offLoopback, [], "fonts and pages come from the build; no analytics tag");
    const fontLoaded = await page.evaluate(async () => {
      await document.fonts.ready;
      return document.fonts.check('12px "Inter Variable"');
    });
    assert.equal(fontLoaded, true);
    assert.equal(await page.title(), "Corvadel");
    await context.close();
  });

  it("moves to the not-found page, without the frame, on an unknown client-side route", async () => {
    const { page, context } = await openPage();
    await page.goto(`${site.origin}/`);
    await page.waitForSelector('[data-page="board"]');
    await page.evaluate(() => {
      window.history.pushState({}, "", "/no-such-page");
      window.dispatchEvent(new PopStateEvent("popstate", { state: {} }));
    });
    await page.waitForSelector('[data-page="not-found"]');
    assert.equal(await page.locator("h1").textContent(), "404: This page could not be found.");
    assert.equal(await page.title(), "404: This page could not be found.");
    assert.equal(await page.locator('[data-slot="app-menubar"]').count(), 0);
    await context.close();
  });

  it("About offers no version check without a manifest address", async () => {
    const { page, context } = await openPage();
    await page.goto(`${site.origin}/library`);
    await page.waitForSelector('[data-page="library"]');
    await page.getByRole("menuitem", { name: "Help" }).click();
    await page.getByRole("menuitem", { name: "About" }).click();
    const dialog = page.getByRole("dialog");
    assert.equal(await dialog.locator('[data-testid="about-version"]').textContent(), "v0.1.0");
    assert.equal(await dialog.getByRole("button", { name: "Check for updates" }).count(), 0);
    await context.close();
  });

  it("keeps a sandboxed tag frame away from the page's bridge", async () => {
    // A stand-in bridge in the top frame only, recording every message it is given.
    const { page, context } = await openPage(() => {
      if (window !== window.top) return;
      window.__bridgeCalls = [];
      Object.defineProperty(window, "__corvadelHost", { value: Object.freeze({ token: "secret-token" }) });
      window.webkit = {
        messageHandlers: {
          corvadel: { postMessage: (m) => (window.__bridgeCalls.push(m), Promise.resolve('{"ok":null}')) },
          corvadelWindow: { postMessage: () => Promise.resolve('{"ok":false}') },
        },
      };
    });
    await page.goto(`${site.origin}/help`);
    await page.waitForSelector('[data-page="help"]');
    const calls = () => page.evaluate(() => window.__bridgeCalls.length);
    await page.waitForTimeout(300);
    const before = await calls();
    const result = await page.evaluate(
      () =>
        new Promise((done) => {
          window.addEventListener("message", (e) => done(e.data), { once: true });
          const frame = document.createElement("iframe");
          frame.setAttribute("sandbox", "allow-scripts");
          frame.setAttribute("referrerpolicy", "no-referrer");
          frame.srcdoc = `<script>
            const out = [];
            for (const [name, reach] of [
              ["own webkit", () => window.webkit.messageHandlers.corvadel.postMessage("{}")],
              ["parent token", () => parent.__corvadelHost.token],
              ["parent webkit", () => parent.webkit.messageHandlers.corvadel.postMessage("{}")],
              ["top webkit", () => top.webkit.messageHandlers.corvadel.postMessage("{}")],
              ["parent storage", () => parent.localStorage.length],
              ["own storage", () => window.localStorage.length],
            ]) {
              try { reach(); out.push(name + ": reached"); } catch (e) { out.push(name + ": " + e.name); }
            }
            parent.postMessage(out, "*");
          </script>`;
          document.body.appendChild(frame);
        }),
    );
    assert.deepEqual(result, [
      "own webkit: TypeError",
      "parent token: SecurityError",
      "parent webkit: SecurityError",
      "top webkit: SecurityError",
      "parent storage: SecurityError",
      "own storage: SecurityError",
    ]);
    assert.equal(await calls(), before, "the frame's script reached the bridge");
    await context.close();
  });
});
