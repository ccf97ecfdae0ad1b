// Frame gaps of the real window around an ODB++ import and dialog openings:
// File > Import ODB++... of sample_design.tgz (from the click until 3 s after
// the board is shown, the diagnostics dialog opening by itself within), then
// Tool > Diagnostics... and Tool > PCB Stackup Editor... opened and closed
// again, each beside the idle window's longest gap over the same span. The
// goal for each: no gap over 100 ms, or over 1.5x the idle gap when that is
// larger. Needs a display and a session bus:
//
//   xvfb-run -a dbus-run-session -- node bench/dialogs/window.mjs [--runs N]
//
// With BENCH_TRACE=1 every gap over 50 ms is listed with the spans in which
// the page's thread was held (no task ran: layout, style and paint of the
// page, or script) and the spans the page marked with performance.measure.
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { openMenuItem, startProgram } from "../../tests/e2e/harness.mjs";
import { fakeDialogEnv, fakeZenity, privateBus } from "../../tests/e2e/fakes.mjs";
import { median } from "../lib/numbers.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 3;
const FIXTURES = process.env.CORVADEL_FIXTURES ?? resolve(root, "../shared/fixtures");
const SAMPLE = resolve(FIXTURES, "odbpp/sample_design.tgz");
const TRACE = process.env.BENCH_TRACE === "1";

/** Starts the probes: every animation frame's time, and the spans no task of the page ran in. */
async function probe(browser) {
  await browser.execute(() => {
    window.__frames = [];
    window.__held = [];
    const tick = () => {
      window.__frames.push(performance.now());
      if (window.__frames.length < 200000) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    const bounce = new MessageChannel();
    let last = performance.now();
    bounce.port2.onmessage = () => {
      const t = performance.now();
      if (t - last > 30 && window.__held.length < 20000) window.__held.push({ at: last, ms: t - last });
      last = t;
      setTimeout(() => bounce.port1.postMessage(0), 4);
    };
    bounce.port1.postMessage(0);
  });
}

/**
 * While tracing: splits the next click's work into the script up to the
 * dialog's insertion (pointer down to the mutation), the style and layout it
 * forces at once, and the rest until the next frame (paint, compositing).
 */
async function splitOpening(browser) {
  await browser.execute(() => {
    const o = (window.__opening = { down: 0, inserted: 0, laidOut: 0, frame: 0 });
    // Time spent in the calls that force style and layout, and in focusing.
    for (const [owner, name] of [
      [HTMLElement.prototype, "focus"],
      [Element.prototype, "getBoundingClientRect"],
      [window, "getComputedStyle"],
      [Element.prototype, "scrollIntoView"],
    ]) {
      const fn = owner[name];
      if (fn.__wrapped) continue;
      const wrapped = function (...args) {
        const start = performance.now();
        try {
          return fn.apply(this, args);
        } finally {
          const ms = performance.now() - start;
          if (ms > 5) performance.measure(`${name} ${ms.toFixed(0)} ms`, { start, end: performance.now() });
        }
      };
      wrapped.__wrapped = true;
      owner[name] = wrapped;
    }
    const down = () => {
      o.down = performance.now();
      document.removeEventListener("pointerdown", down, true);
    };
    document.addEventListener("pointerdown", down, true);
    document.addEventListener(
      "click",
      () => {
        if (o.down === 0) o.down = performance.now();
      },
      { capture: true, once: true },
    );
    const seen = new MutationObserver(() => {
      if (document.querySelector('[role="dialog"]') === null) return;
      seen.disconnect();
      o.inserted = performance.now();
      void document.body.offsetHeight;
      o.laidOut = performance.now();
      requestAnimationFrame(() => {
        o.frame = performance.now();
        o.scriptMs = Math.round(o.inserted - o.down);
        o.layoutMs = Math.round(o.laidOut - o.inserted);
        o.toFrameMs = Math.round(o.frame - o.laidOut);
      });
    });
    seen.observe(document.body, { childList: true, subtree: true });
  });
}

const now = (browser) => browser.execute(() => performance.now());

/** The longest frame gap within [from, until] (page clock), with the gaps over 50 ms and the held spans in them. */
async function gapsBetween(browser, from, until) {
  const { frames, held, measures } = await browser.execute(
    (a, b) => ({
      frames: window.__frames.filter((t) => t >= a - 1000 && t <= b + 1000),
      held: window.__held.filter((h) => h.at + h.ms >= a && h.at <= b),
      measures: performance
        .getEntriesByType("measure")
        .filter((m) => m.startTime + m.duration >= a && m.startTime <= b)
        .map((m) => ({ name: m.name, at: Math.round(m.startTime - a), ms: Math.round(m.duration) })),
    }),
    from,
    until,
  );
  let longest = 0;
  const gaps = [];
  for (let i = 1; i < frames.length; i++) {
    if (frames[i] < from || frames[i - 1] > until) continue;
    const gap = frames[i] - Math.max(frames[i - 1], from);
    if (gap > 50) gaps.push({ at: Math.round(frames[i - 1] - from), ms: Math.round(gap) });
    longest = Math.max(longest, gap);
  }
  return { longest, gaps, held: held.map((h) => ({ at: Math.round(h.at - from), ms: Math.round(h.ms) })), measures };
}

async function idleGap(browser, ms) {
  const from = await now(browser);
  await browser.pause(ms);
  return (await gapsBetween(browser, from, await now(browser))).longest;
}

const dialogOpen = (browser, slot) =>
  browser.execute(
    (s) => document.querySelector(`[data-dialog="${s}"], [role="dialog"][aria-label="${s}"]`) !== null,
    slot,
  );

async function closeDialogs(browser) {
  for (let i = 0; i < 5; i++) {
    const open = await browser.execute(() => document.querySelector('[role="dialog"]') !== null);
    if (!open) return;
    await browser.keys("Escape");
    await browser.pause(300);
  }
}

function report(name, g, idle) {
  const limit = Math.max(100, 1.5 * idle);
  console.log(
    `${name}: longest gap ${g.longest.toFixed(0)} ms, idle ${idle.toFixed(0)} ms (limit ${limit.toFixed(0)} ms): ${g.longest <= limit ? "met" : "NOT met"}`,
  );
  if (TRACE) {
    if (g.gaps.length > 0) console.table(g.gaps);
    if (g.held.length > 0) console.table(g.held);
    if (g.measures.length > 0) console.table(g.measures);
  }
}

async function main() {
  if (!existsSync(SAMPLE)) {
    console.log(`skipped: ${SAMPLE} not found`);
    return;
  }
  const results = {
    import: [],
    importIdle: [],
    diagnostics: [],
    diagnosticsAgain: [],
    stackup: [],
    stackupAgain: [],
    dialogIdle: [],
  };
  for (let run = 0; run < RUNS; run++) {
    const dir = mkdtempSync(join(tmpdir(), "corvadel-dialogs-"));
    const bus = await privateBus(dir);
    const program = await startProgram({ env: fakeDialogEnv(bus) });
    const zenity = fakeZenity(program.home);
    const { browser } = program;
    const logFile = join(program.home, ".corvadel", "corvadel.log");
    const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
    try {
      await probe(browser);
      await browser.pause(1500);
      const importIdle = await idleGap(browser, 4000);
      zenity.answer(SAMPLE);
      const item = await openMenuItem(browser, "File", "Import ODB++...");
      const clicked = await now(browser);
      await item.click();
      await browser.waitUntil(async () => log().includes("[ODB] Import completed in"), {
        timeout: 300_000,
        interval: 100,
      });
      await browser.waitUntil(
        async () =>
          browser.execute(() =>
            [...document.querySelectorAll('[data-slot="status-item"]')].some((e) =>
              /^\d+\D?\d* components$/.test(e.textContent),
            ),
          ),
        { timeout: 60_000, interval: 50 },
      );
      const shown = await now(browser);
      await browser.pause(3000);
      const imported = await gapsBetween(browser, clicked, shown + 3000);
      report(`run ${run + 1}, import of sample_design.tgz`, imported, importIdle);
      results.import.push(imported.longest);
      results.importIdle.push(importIdle);
      await closeDialogs(browser);
      await browser.pause(1500);
      for (const [key, label, slot] of [
        ["diagnostics", "Diagnostics", "diagnostics"],
        ["stackup", "PCB Stackup Editor...", "PCB Stackup Editor"],
      ]) {
        for (let time = 0; time < 2; time++) {
          const idle = await idleGap(browser, 2500);
          results.dialogIdle.push(idle);
          const open = await openMenuItem(browser, "Tool", label);
          if (TRACE) await splitOpening(browser);
          const at = await now(browser);
          await open.click();
          await browser.waitUntil(
            async () => browser.execute(() => document.querySelector('[role="dialog"]') !== null),
            {
              timeout: 30_000,
              interval: 50,
            },
          );
          await browser.pause(2000);
          const g = await gapsBetween(browser, at, at + 2000);
          report(`run ${run + 1}, opening ${label}${time === 0 ? "" : " again"}`, g, idle);
          if (TRACE) console.table(await browser.execute(() => window.__opening));
          (time === 0 ? results[key] : results[`${key}Again`]).push(g.longest);
          await closeDialogs(browser);
          await browser.pause(1000);
        }
      }
    } finally {
      await program.stop();
      bus.stop?.();
      rmSync(dir, { recursive: true, force: true });
    }
  }
  const row = (name, values, idle) => ({
    what: name,
    minMs: Math.round(Math.min(...values)),
    medianMs: Math.round(median(values)),
    idleMedianMs: Math.round(median(idle)),
  });
  console.table([
    row("import of sample_design.tgz (to 3 s after shown)", results.import, results.importIdle),
    row("opening Tool > Diagnostics", results.diagnostics, results.dialogIdle),
    row("opening Tool > Diagnostics again", results.diagnosticsAgain, results.dialogIdle),
    row("opening Tool > PCB Stackup Editor...", results.stackup, results.dialogIdle),
    row("opening Tool > PCB Stackup Editor... again", results.stackupAgain, results.dialogIdle),
  ]);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
