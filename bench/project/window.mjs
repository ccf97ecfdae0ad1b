// Opening and saving a 20,000-component project in the real program, and the
// cost of a cursor move over the 2D view of that board against a
// 10-component one. Needs a display and a session bus:
//
//   xvfb-run -a dbus-run-session -- node bench/project/window.mjs
//
// Open: from the page load to "Project loaded". Save: from Ctrl+S until the
// file on disk holds the new text. Cursor: 200 pointer moves over the 2D
// view's canvas, each waited out to the next painted frame.
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ORIGIN, hostCommand, startProgram, waitForPage } from "../../tests/e2e/harness.mjs";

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
      powerDissipationW: 0.05,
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
      geometry: [[{ x: 0, y: 0 }, { x: 1, y: 0 }, { x: 1, y: 0.6 }, { x: 0, y: 0.6 }]],
      materialName: "Typical Plastic Package",
      thermal: { tim: { enabled: false, thicknessMm: 1, materialName: "TIM-3" }, via: { enabled: false, materialName: "Via-3810" } },
    };
  }
  const w = 304;
  const h = 4 + Math.ceil(count / 200) * 1.5;
  return {
    parts,
    instances,
    board: {
      outlineLoops: [[{ x: 0, y: 0, id: 0 }, { x: w, y: 0, id: 0 }, { x: w, y: h, id: 0 }, { x: 0, y: h, id: 0 }]],
      holes: [],
      thicknessMm: 1.6,
      stats: { width: w, height: h, thickness: 1.6 },
    },
    metadata: { sourceFormat: "idf", sourceFileName: `bench${count}.emn` },
  };
}

const text = (p) => JSON.stringify({ schema: "corvadel.cvproj", version: 4, savedAt: new Date().toISOString(), project: p }, null, 2);

async function untilText(browser, needle, timeout = 60000) {
  await browser.waitUntil(async () => browser.execute((n) => document.body.innerText.includes(n), needle), { timeout, interval: 10 });
}

async function openTimed(browser, path) {
  await hostCommand(browser, "settings_set_active_project_path", { path });
  const start = Date.now();
  await browser.url(`${ORIGIN}/`);
  await waitForPage(browser, '[data-page="board"]');
  await untilText(browser, "Project loaded");
  return Date.now() - start;
}

async function cursorCost(browser) {
  return browser.executeAsync((done) => {
    const canvas = document.querySelector('[data-page="board"] canvas');
    if (!canvas) return done(null);
    const box = canvas.getBoundingClientRect();
    let i = 0;
    const start = performance.now();
    const step = () => {
      if (i === 200) return done((performance.now() - start) / 200);
      const x = box.left + box.width * (0.2 + 0.6 * ((i * 37) % 100) / 100);
      const y = box.top + box.height * (0.2 + 0.6 * ((i * 53) % 100) / 100);
      canvas.dispatchEvent(new PointerEvent("pointermove", { clientX: x, clientY: y, bubbles: true }));
      canvas.dispatchEvent(new MouseEvent("mousemove", { clientX: x, clientY: y, bubbles: true }));
      i++;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
}

const app = await startProgram();
try {
  const { browser } = app;
  await waitForPage(browser, '[data-page="board"]');
  const db = (await hostCommand(browser, "settings_get")).ok.databasePath;
  const rows = [];
  for (const count of [10, 20000]) {
    const path = join(db, `bench${count}.cvproj`);
    writeFileSync(path, text(project(count)));
    const openMs = await openTimed(browser, path);
    await new Promise((r) => setTimeout(r, 1500));
    const before = readFileSync(path, "utf8");
    const mtime = statSync(path).mtimeMs;
    const start = Date.now();
    await browser.execute(() =>
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true, cancelable: true })),
    );
    while (statSync(path).mtimeMs === mtime || readFileSync(path, "utf8") === before) await new Promise((r) => setTimeout(r, 5));
    const saveMs = Date.now() - start;
    const cursorMs = await cursorCost(browser);
    rows.push({ count, openMs, saveMs, cursorMs });
  }
  console.log("components  open ms  save ms  cursor move ms (per frame)");
  for (const r of rows) {
    const cursor = r.cursorMs === null ? "no 2D view" : r.cursorMs.toFixed(2);
    console.log(`${String(r.count).padStart(10)} ${String(r.openMs).padStart(8)} ${String(r.saveMs).padStart(8)}  ${cursor}`);
  }
} finally {
  await app.stop();
}
