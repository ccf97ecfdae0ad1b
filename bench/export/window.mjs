// Tool > Export IDF in the real window on a project of 20,000 components,
// each with a power of its own (one library block each): the longest frame
// gap from the click until the package is downloaded, beside the idle
// window's over as long a span. Goal: no gap over 100 ms. Needs a display
// and a session bus:
//
//   xvfb-run -a dbus-run-session -- node bench/export/window.mjs [--runs N] [--count N]
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ORIGIN, hostCommand, openMenuItem, startProgram, waitFor } from "../../tests/e2e/harness.mjs";
import { median } from "../lib/numbers.mjs";
import { gridProject, projectFileText } from "../lib/projects.mjs";
import { untilInPage as until } from "../lib/window.mjs";

const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const RUNS = arg("--runs", 3);
const COUNT = arg("--count", 20000);

function longestGap(frames, from, until) {
  let longest = 0;
  for (let i = 1; i < frames.length; i++) {
    if (frames[i] < from || frames[i - 1] > until) continue;
    longest = Math.max(longest, frames[i] - Math.max(frames[i - 1], from));
  }
  return longest;
}

const results = { export: [], idle: [], ms: [] };
for (let run = 0; run < RUNS; run++) {
  const app = await startProgram();
  try {
    const { browser } = app;
    const logFile = join(app.home, ".corvadel", "corvadel.log");
    const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
    await until(browser, (s) => document.querySelector(s) !== null, '[data-page="board"]', "board page");
    const db = (await hostCommand(browser, "settings_get")).ok.databasePath;
    const path = join(db, `bench${COUNT}.cvproj`);
    writeFileSync(path, projectFileText(gridProject(COUNT, { powerW: (i) => 0.001 * (i + 1), arcCorner: true })));
    await hostCommand(browser, "settings_set_active_project_path", { path });
    await browser.url(`${ORIGIN}/`);
    await until(browser, (s) => document.querySelector(s) !== null, '[data-page="board"]', "board page");
    await until(browser, (t) => document.body.innerText.includes(t), "Project loaded", '"Project loaded"');
    await new Promise((r) => setTimeout(r, 4000));
    await browser.execute(() => {
      window.__frames = [];
      const tick = () => {
        window.__frames.push(performance.now());
        if (window.__frames.length < 200000) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const idleFrom = await browser.execute(() => performance.now());
    await new Promise((r) => setTimeout(r, 2500));
    const idleTo = await browser.execute(() => performance.now());
    const done = () => log().split("FloTHERM IDF package exported and downloaded").length - 1;
    const before = done();
    const item = await openMenuItem(browser, "Tool", "Export IDF");
    const from = await browser.execute(() => performance.now());
    await item.click();
    await waitFor(() => done() !== before, "the export", 300_000, 20);
    await new Promise((r) => setTimeout(r, 500));
    const to = await browser.execute(() => performance.now());
    const frames = await browser.execute(() => window.__frames);
    const gap = longestGap(frames, from, to);
    const idle = longestGap(frames, idleFrom, idleTo);
    console.log(
      `run ${run + 1}: export ${(to - from - 500).toFixed(0)} ms, longest gap ${gap.toFixed(0)} ms, idle ${idle.toFixed(0)} ms`,
    );
    results.export.push(gap);
    results.idle.push(idle);
    results.ms.push(to - from - 500);
  } finally {
    await app.stop();
  }
}
const fmt = (v) => `${Math.min(...v).toFixed(0)} / ${median(v).toFixed(0)}`;
console.log(
  `Export IDF of ${COUNT} components with a power each: longest gap ${fmt(results.export)} ms (min / median; goal at most 100), idle ${fmt(results.idle)} ms, export ${fmt(results.ms)} ms`,
);
