// Tool > Export IDF in the real window on a project of 20,000 components,
// each with a power of its own (one library block each): the longest frame
// gap from the click until the package is downloaded, beside the idle
// window's over as long a span. Goal: no gap over 100 ms. Needs a display
// and a session bus:
//
//   xvfb-run -a dbus-run-session -- node bench/export/window.mjs [--runs N] [--count N]
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ORIGIN, hostCommand, startProgram } from "../../tests/e2e/harness.mjs";
import { median } from "../lib/numbers.mjs";

const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const RUNS = arg("--runs", 3);
const COUNT = arg("--count", 20000);

function project(count) {
  const instances = {};
  for (let i = 0; i < count; i++) {
    const refDes = `U${i + 1}`;
    instances[refDes] = {
      refDes,
      partId: `P${i % 500}::PKG`,
      x: 2 + (i % 200) * 1.5,
      y: 2 + Math.floor(i / 200) * 1.5,
      rotation: (i * 90) % 360,
      side: i % 3 ? "TOP" : "BOTTOM",
      powerDissipationW: 0.001 * (i + 1),
      active: true,
      visible: true,
    };
  }
  const parts = {};
  for (let k = 0; k < Math.min(500, count); k++) {
    parts[`P${k}::PKG`] = {
      partNumber: `P${k}`,
      packageType: "PKG",
      heightMm: 1,
      geometry: [
        [
          { x: 0, y: 0 },
          { x: 1, y: 0 },
          { x: 1, y: 0.6, angle: 90 },
          { x: 0, y: 0.6 },
        ],
      ],
      materialName: "Typical Plastic Package",
      thermal: {
        tim: { enabled: false, thicknessMm: 1, materialName: "TIM-3" },
        via: { enabled: false, materialName: "Via-3810" },
      },
    };
  }
  const w = 304;
  const h = 4 + Math.ceil(count / 200) * 1.5;
  return {
    parts,
    instances,
    board: {
      outlineLoops: [
        [
          { x: 0, y: 0, id: 0 },
          { x: w, y: 0, id: 0 },
          { x: w, y: h, id: 0 },
          { x: 0, y: h, id: 0 },
        ],
      ],
      holes: [],
      thicknessMm: 1.6,
      stats: { width: w, height: h, thickness: 1.6 },
    },
    metadata: { sourceFormat: "idf", sourceFileName: `bench${count}.emn` },
  };
}

async function until(browser, fn, arg, what, ms = 300_000) {
  const deadline = Date.now() + ms;
  while (!(await browser.execute(fn, arg))) {
    if (Date.now() > deadline) throw new Error(`no ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function menuItem(browser, menu, label) {
  for (const t of await browser.$$('[data-slot="menubar-trigger"]')) {
    if ((await t.getText()) === menu) await t.click();
  }
  await until(browser, () => document.querySelector('[role="menu"]') !== null, null, "menu", 5000);
  for (const item of await browser.$$('[role="menu"] [role="menuitem"]')) {
    if ((await item.getText()) === label) return item;
  }
  throw new Error(`no item ${label} in ${menu}`);
}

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
    writeFileSync(
      path,
      JSON.stringify({
        schema: "corvadel.cvproj",
        version: 4,
        savedAt: new Date().toISOString(),
        project: project(COUNT),
      }),
    );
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
    const item = await menuItem(browser, "Tool", "Export IDF");
    const from = await browser.execute(() => performance.now());
    await item.click();
    const deadline = Date.now() + 300_000;
    while (done() === before) {
      if (Date.now() > deadline) throw new Error("no export");
      await new Promise((r) => setTimeout(r, 20));
    }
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
