// The part library page in the real program: workbook import (input change to
// the alert) against the import command alone, first rows of /library against
// the listing command alone, a page flip, and the export of 10,000 parts.
// Run: xvfb-run -a node bench/library/bench.mjs [row counts...]
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fakeDialogEnv, fakeZenity, privateBus } from "../../tests/e2e/fakes.mjs";
import { hostCommand, navigateInPage, startProgram, waitForPage } from "../../tests/e2e/harness.mjs";

const SIZES = process.argv.slice(2).map(Number).filter(Boolean);
const sizes = SIZES.length ? SIZES : [1000, 10000, 50000];
const dir = mkdtempSync(join(tmpdir(), "corvadel-library-bench-"));

const row = (prefix, i) => ({
  partNumber: `${prefix}-${String(i).padStart(6, "0")}`,
  vendorCode: `V${i}`,
  description: `generated part ${i}`,
  power: (i % 1000) / 100,
  rjb: 1.5,
  rjc: 0.5,
  tjLimit: 125,
  packageType: "QFN",
});

/** The rows as a workbook written by LibreOffice, so not by our own writer. */
function workbook(prefix, n) {
  const work = mkdtempSync(join(dir, "wb-"));
  const lines = ["Part Number,Vendor Code,Description,Power,Rjb,Rjc,Tj Limit,Package Type"];
  for (let i = 0; i < n; i++) {
    const r = row(prefix, i);
    lines.push([r.partNumber, r.vendorCode, r.description, r.power, r.rjb, r.rjc, r.tjLimit, r.packageType].join(","));
  }
  writeFileSync(join(work, "parts.csv"), `${lines.join("\n")}\n`);
  execFileSync("soffice", [`-env:UserInstallation=file://${work}/profile`, "--headless", "--convert-to", "xlsx", "--outdir", work, join(work, "parts.csv")], { stdio: "ignore" });
  return join(work, "parts.xlsx");
}

/** A command's round trip timed inside the page. */
async function timedCommand(browser, cmd, args) {
  return browser.executeAsync(
    (name, a, done) => {
      const host = window.__corvadelHost;
      const t0 = performance.now();
      window.webkit.messageHandlers.corvadel
        .postMessage(JSON.stringify({ token: host.token, cmd: name, args: a }))
        .then((r) => done({ ms: performance.now() - t0, error: JSON.parse(r).error }));
    },
    cmd,
    args,
  );
}

// A session bus of its own with no services, so the save dialog is the fake zenity, not a portal.
const bus = await privateBus(dir);
const program = await startProgram({ env: fakeDialogEnv(bus) });
const { browser } = program;
const out = [];
try {
  await browser.setTimeout({ script: 600000 });
  // A library of 10,000 parts first, for the page's own figures.
  const lib = Array.from({ length: 10000 }, (_, i) => row("LIB", i));
  await hostCommand(browser, "db_import_rows", { rows: lib.slice(0, 9942) });
  const listed = await timedCommand(browser, "db_get_parts", { q: null });
  const count = (await hostCommand(browser, "db_get_parts", { q: null })).ok.length;
  await navigateInPage(browser, "/workspace");
  await waitForPage(browser, '[data-page="workspace"]');
  const first = await browser.executeAsync((done) => {
    const t0 = performance.now();
    const check = () => {
      if (document.querySelector('[data-page="library"] tr[data-part]')) done(performance.now() - t0);
      else requestAnimationFrame(check);
    };
    window.history.pushState({}, "", "/library");
    window.dispatchEvent(new PopStateEvent("popstate", { state: {} }));
    requestAnimationFrame(check);
  });
  out.push(`/library with ${count} parts: first rows ${(first - 300).toFixed(0)} ms after the 300 ms wait; db_get_parts alone ${listed.ms.toFixed(0)} ms`);
  const flips = [];
  for (let i = 0; i < 5; i++) {
    flips.push(
      await browser.executeAsync((done) => {
        const next = document.querySelector('button[aria-label="Go to next page"]');
        const t0 = performance.now();
        next.click();
        const drawn = performance.now() - t0;
        requestAnimationFrame(() => setTimeout(() => done([drawn, performance.now() - t0]), 0));
      }),
    );
  }
  out.push(`page flip, rows replaced / next painted frame: ${flips.map(([d, f]) => `${d.toFixed(1)}/${f.toFixed(1)}`).join(", ")} ms`);

  fakeZenity(program.home).answer(join(dir, "export.xlsx"));
  const exported = await browser.executeAsync((done) => {
    const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Export Library");
    const t0 = performance.now();
    const check = () => {
      const toast = [...document.querySelectorAll("[data-sonner-toast]")].find((t) => /exported|failed/.test(t.textContent));
      if (toast) done({ ms: performance.now() - t0, text: toast.textContent });
      else requestAnimationFrame(check);
    };
    button.click();
    requestAnimationFrame(check);
  });
  out.push(`export of ${count} parts, click to toast: ${exported.ms.toFixed(0)} ms (${exported.text.slice(0, 40)})`);

  for (const n of sizes) {
    const file = workbook(`W${n}`, n);
    // The alert would block the page; record when it is raised instead.
    await browser.execute(() => {
      window.__benchAlert = undefined;
      window.alert = (m) => (window.__benchAlert = { t: performance.now(), m });
      const input = document.querySelector('input[data-slot="import-input"]');
      input.addEventListener("change", () => (window.__benchChange = performance.now()), { capture: true, once: true });
      window.__benchRead = undefined;
      const seen = new MutationObserver(() => {
        const p = document.querySelector('[data-slot="import-progress"]');
        if (p?.textContent.startsWith("Importing") && window.__benchRead === undefined) window.__benchRead = performance.now();
      });
      seen.observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await (await browser.$('input[data-slot="import-input"]')).addValue(file);
    await browser.waitUntil(async () => browser.execute(() => window.__benchAlert !== undefined), { timeout: 600000, interval: 50 });
    const { ms, read, m } = await browser.execute(() => ({
      ms: window.__benchAlert.t - window.__benchChange,
      read: window.__benchRead - window.__benchChange,
      m: window.__benchAlert.m,
    }));
    const rows = Array.from({ length: n }, (_, i) => row(`C${n}`, i));
    const alone = await timedCommand(browser, "db_import_rows", { rows });
    out.push(`import of ${n} rows: page ${ms.toFixed(0)} ms (reading ${read.toFixed(0)} ms; ${m.split("\n")[0]}), importPartRows alone ${alone.ms.toFixed(0)} ms, ratio ${(ms / alone.ms).toFixed(2)}`);
  }
} finally {
  await program.stop();
  bus.stop();
  rmSync(dir, { recursive: true, force: true });
}
for (const line of out) console.log(line);
