// The solid view in the real window on generated boards of 1,000, 5,000 and
// 20,000 components (200 footprints, a tenth with arcs, both sides), and of
// 1,000 components with 1,000, 10,000 and 100,000 drilled holes (vias of 0.3
// to 1 mm, a few 3.2 mm mounting holes), imported through File > Import
// IDF... with a fake zenity on a private bus:
// - first frame: from the click on "3D" to the first drawn frame;
// - while the camera orbits (a real pointer drag, a few pixels a frame): the
//   frame time from draw start to a one-pixel readPixels, and animation frame
//   to animation frame (median and 90th percentile);
// - draw calls per frame, counted on the view's own WebGL context;
// - for the boards with holes, the first frame and the orbit's frame time
//   against the same board without holes in the same round (goal: 100,000
//   holes within 2 s of the click).
// Each board is measured in a fresh program, ROUNDS times (default 3), and the
// summary gives min and median over the rounds. The click on "3D" waits until
// the page is quiet after the import.
// Needs a display; run from the repository root after building the program:
//
//   xvfb-run -a -s "-screen 0 1600x900x24" dbus-run-session -- node bench/preview/window.mjs
//
// Results also go to bench/results/preview-window.json (not tracked).

import { mkdirSync, writeFileSync } from "node:fs";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { chooseMenuItem, startWithFakeDialogs } from "../../tests/e2e/fakeDialogs.mjs";
import { randomIdfPair } from "../lib/idfBoards.mjs";
import { lcg, median } from "../lib/numbers.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const CASES = (process.env.CASES ?? "1000:0,1000:1000,1000:10000,1000:100000,5000:0,20000:0")
  .split(",")
  .map((c) => c.split(":").map(Number))
  .map(([count, holes]) => ({ count, holes: holes ?? 0 }));
const ROUNDS = Number(process.env.ROUNDS ?? 3);

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return { median: +s[Math.floor(s.length / 2)].toFixed(1), p90: +s[Math.floor(s.length * 0.9)].toFixed(1) };
};

async function measure(browser, count, holes, work) {
  const { emn, emp } = randomIdfPair(count, lcg(count), holes);
  const name = `bench${count}_h${holes}`;
  const emnPath = join(work, `${name}.emn`);
  writeFileSync(emnPath, emn);
  writeFileSync(join(work, `${name}.emp`), emp);
  return { emnPath, name };
}

/** One board in a fresh program, so that no board finds the page's code already compiled by another. */
async function runCase(count, holes) {
  const dialogs = await startWithFakeDialogs();
  const { app, work } = dialogs;
  const browser = app.browser;
  await browser.setTimeout({ script: 300000 });
  try {
    const { emnPath, name } = await measure(browser, count, holes, work);
    for (const t of await browser.$$('[role="tab"]')) {
      if ((await t.getText()) === "2D") {
        await t.click();
        break;
      }
    }
    dialogs.answer(emnPath);
    await chooseMenuItem(browser, "File", "Import IDF...");
    await browser.waitUntil(
      async () =>
        browser.execute(
          (n, shown) =>
            document.querySelector('[data-slot="board-progress"]') === null &&
            document.body.innerText.includes(n) &&
            document.body.innerText.replace(/[,.\s\u00a0\u202f]/g, "").includes(shown),
          `${name}.emn`,
          `${count}components`,
        ),
      { timeout: 300000, interval: 250 },
    );
    // The click waits until the page is quiet after the import (the 2D view's first drawing, the
    // autosave that follows an import), as a user who looks at the board first: the figure is the 3D view's.
    const quietAfterMs = await browser.executeAsync((done) => {
      const t0 = performance.now();
      let last = t0;
      let lastPause = t0;
      const tick = (t) => {
        if (t - last > 100) lastPause = t;
        last = t;
        if (t - t0 > 2500 && t - lastPause > 1500) done(Math.round(lastPause - t0));
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    // First frame: click "3D", wait for the canvas and the first cleared-and-drawn frame.
    const firstFrameMs = await browser.executeAsync((done) => {
      const tab = [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent.trim() === "3D");
      const t0 = performance.now();
      tab.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
      tab.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
      tab.click();
      const wait = () => {
        const c = document.querySelector('[data-slot="board-3d-canvas"]');
        if (c === null) return requestAnimationFrame(wait);
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const gl = c.getContext("webgl2");
          gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
          done(performance.now() - t0);
        }));
      };
      wait();
    });
    // Instrument the view's context: draws per frame and draw-to-readPixels time.
    await browser.execute(() => {
      const gl = document.querySelector('[data-slot="board-3d-canvas"]').getContext("webgl2");
      const rec = { draws: [], render: [], frames: [], current: 0, pending: false, on: true };
      window.__bench3d = rec;
      for (const name of ["drawArrays", "drawElements", "drawArraysInstanced", "drawElementsInstanced"]) {
        const orig = gl[name].bind(gl);
        gl[name] = (...args) => {
          rec.current++;
          return orig(...args);
        };
      }
      const clear = gl.clear.bind(gl);
      gl.clear = (mask) => {
        if (!rec.pending) {
          rec.pending = true;
          const t0 = performance.now();
          queueMicrotask(() => {
            gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, new Uint8Array(4));
            rec.render.push(performance.now() - t0);
            rec.draws.push(rec.current);
            rec.current = 0;
            rec.pending = false;
          });
        }
        return clear(mask);
      };
      let last = 0;
      const tick = (t) => {
        if (last !== 0) rec.frames.push(t - last);
        last = t;
        if (rec.on) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const canvas = await browser.$('[data-slot="board-3d-canvas"]');
    const size = await canvas.getSize();
    const steps = 40;
    const drag = browser.action("pointer").move({ origin: canvas, x: 0, y: 0 }).down({ button: 0 });
    for (let i = 0; i < steps; i++) drag.move({ origin: "pointer", x: 4, y: 1, duration: 16 });
    await drag.up({ button: 0 }).perform();
    const rec = await browser.execute(() => {
      window.__bench3d.on = false;
      return window.__bench3d;
    });
    const drawn = rec.render.length;
    const overlay = await browser.execute(() => document.querySelector('[data-slot="board-3d-overlay"]').innerText.split("\n")[0]);
    const row = {
      components: count,
      holes,
      overlay,
      canvas: `${size.width}x${size.height}`,
      firstFrameMs: Math.round(firstFrameMs),
      quietAfterMs,
      renderReadPixelsMs: drawn ? stats(rec.render.slice(1)) : null,
      frameToFrameMs: rec.frames.length ? stats(rec.frames) : null,
      framesDrawn: drawn,
      drawCallsPerFrame: drawn ? stats(rec.draws).median : null,
    };
    return row;
  } finally {
    await dialogs.stop();
  }
}

async function main() {
  const rows = [];
  for (let round = 1; round <= ROUNDS; round++) {
    for (const { count, holes } of CASES) {
      const row = { round, ...(await runCase(count, holes)) };
      const baseline = rows.find((r) => r.round === round && r.components === count && r.holes === 0);
      row.firstFrameVsNoHoles = holes > 0 && baseline !== undefined ? +(row.firstFrameMs / baseline.firstFrameMs).toFixed(2) : null;
      rows.push(row);
      console.log(JSON.stringify(row));
    }
  }
  // Min and median over the rounds; each ratio is taken within its own round.
  const summary = CASES.map(({ count, holes }) => {
    const mine = rows.filter((r) => r.components === count && r.holes === holes);
    const pick = (f) => {
      const xs = mine.map(f).filter((x) => typeof x === "number");
      return xs.length ? { min: Math.min(...xs), median: median(xs) } : null;
    };
    return {
      components: count,
      holes,
      firstFrameMs: pick((r) => r.firstFrameMs),
      firstFrameVsNoHoles: pick((r) => r.firstFrameVsNoHoles),
      orbitRenderMedianMs: pick((r) => r.renderReadPixelsMs?.median),
      orbitRenderVsNoHoles: pick((r) => {
        const base = rows.find((b) => b.round === r.round && b.components === count && b.holes === 0);
        return holes > 0 && base?.renderReadPixelsMs && r.renderReadPixelsMs ? +(r.renderReadPixelsMs.median / base.renderReadPixelsMs.median).toFixed(2) : null;
      }),
    };
  });
  for (const s of summary) console.log("summary", JSON.stringify(s));
  mkdirSync(resolve(root, "bench/results"), { recursive: true });
  writeFileSync(resolve(root, "bench/results/preview-window.json"), JSON.stringify({ rows, summary }, null, 2));
}

await main();
