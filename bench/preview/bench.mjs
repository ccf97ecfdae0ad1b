// The 2D board view in the real window: first draw after import and frame
// times at fit zoom, while panning and while wheel-zooming, for generated
// boards of 5,000, 20,000 and 50,000 components, and of 20,000 components
// with 1,000, 10,000 and 100,000 drilled holes; against a baseline of plain
// filled rectangles at the same positions (parts and holes) on a canvas of
// the same size. Also the redraw once a pan ends: its time to the whole board
// and its longest frame.
// Run: xvfb-run -a -s "-screen 0 1600x900x24" dbus-run-session -- node bench/preview/bench.mjs
// CASES=parts:holes,... picks the boards (SIZES=5000,... boards without holes).
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startWithFakeDialogs } from "../../tests/e2e/fakeDialogs.mjs";
import { importBoard } from "./load.mjs";
import { generateIdf } from "../lib/idfGrid.mjs";

const CASES = (process.env.CASES ?? (process.env.SIZES ?? "5000,20000,50000,20000:1000,20000:10000,20000:100000"))
  .split(",")
  .map((c) => c.split(":").map(Number))
  .map(([parts, holes]) => ({ parts, holes: holes ?? 0 }));
const FRAMES = Number(process.env.FRAMES ?? 30);
const dir = join(tmpdir(), "corvadel-bench-idf");

let b;

// Runs in the page: frame intervals (animation frame to animation frame)
// while `step(k)` is called once per frame.
async function frames(kind) {
  return b.executeAsync(
    (kind, count, done) => {
      const canvas = document.querySelector('[data-testid="pcb-preview-2d"] canvas');
      const rect = canvas.getBoundingClientRect();
      const cx = rect.left + rect.width / 2;
      const cy = rect.top + rect.height / 2;
      const fire = (type, init) => canvas.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: cx, clientY: cy, ...init }));
      let step = () => {};
      let end = () => {};
      if (kind === "pan") {
        fire("mousedown", { button: 1, buttons: 4 });
        let x = cx;
        step = (k) => {
          x += k % 20 < 10 ? 7 : -7;
          fire("mousemove", { clientX: x, buttons: 4 });
        };
        end = () => fire("mouseup", { button: 1 });
      } else if (kind === "zoom") {
        step = (k) =>
          canvas.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, clientX: cx + 50, clientY: cy - 30, deltaY: k % 8 < 4 ? -100 : 100 }));
      } else if (kind === "settle") {
        // One pan step, released: the frames until the board is drawn in full again.
        fire("mousedown", { button: 1, buttons: 4 });
        fire("mousemove", { clientX: cx + 40, buttons: 4 });
        fire("mouseup", { button: 1 });
        const times = [];
        let last = null;
        const t0 = performance.now();
        const tick = (t) => {
          if (last !== null) times.push(t - last);
          last = t;
          if (canvas.dataset.drawing === undefined && times.length > 1) {
            done({ totalMs: performance.now() - t0, longestMs: Math.max(...times), frames: times.length });
            return;
          }
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
        return;
      } else if (kind === "fit") {
        step = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "f" }));
      } else if (kind === "rects") {
        // The baseline: the same number of filled rectangles where the parts are, on a canvas of the same size.
        const base = document.createElement("canvas");
        base.width = canvas.width;
        base.height = canvas.height;
        base.style.cssText = `position:fixed;left:${rect.left}px;top:${rect.top}px;z-index:99`;
        document.body.appendChild(base);
        const ctx = base.getContext("2d");
        const boxes = window.__benchBoxes;
        step = (k) => {
          ctx.clearRect(0, 0, base.width, base.height);
          const dx = k % 20 < 10 ? k % 10 : 10 - (k % 10);
          for (let i = 0; i < boxes.length; i += 4) {
            ctx.fillStyle = i % 12 === 0 ? "rgba(234, 67, 53, 1)" : "rgba(66, 133, 244, 1)";
            ctx.fillRect(boxes[i] + dx, boxes[i + 1], boxes[i + 2], boxes[i + 3]);
          }
        };
        end = () => base.remove();
      }
      const times = [];
      let last = null;
      let k = 0;
      const tick = (t) => {
        if (last !== null) times.push(t - last);
        last = t;
        if (times.length >= count) {
          end();
          done(times);
          return;
        }
        step(k++);
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    },
    kind,
    FRAMES,
  );
}

const stat = (xs) => {
  const s = [...xs].sort((p, q) => p - q);
  return { median: s[Math.floor(s.length / 2)], p90: s[Math.min(s.length - 1, Math.floor(s.length * 0.9))] };
};
const fmt = ({ median, p90 }) => `median ${median.toFixed(0)} ms, p90 ${p90.toFixed(0)} ms`;

const rows = [];
for (const { parts: n, holes } of CASES) {
  const files = generateIdf(n, dir, holes);
  // A fresh program for each board, so nothing of the last one is on screen.
  const dialogs = await startWithFakeDialogs();
  b = dialogs.app.browser;
  await b.setTimeout({ script: 600000 });
  const first = await importBoard(dialogs, files, n);
  const firstDraw = first.fromModel;
  // Screen boxes of the parts at fit zoom, for the rectangle baseline (fillRect takes x, y, w, h).
  const [cw, ch] = await b.execute(() => {
    const c = document.querySelector('[data-testid="pcb-preview-2d"] canvas');
    return [c.width, c.height];
  });
  const margin = Math.max(0.1 * files.width, 5);
  const z = Math.min(cw / (files.width + 2 * margin), ch / (files.height + 2 * margin));
  const pixels = [];
  const all = [...files.boxes, ...files.holeBoxes];
  for (let i = 0; i < all.length; i += 4) {
    const [x, y, hw, hh] = all.slice(i, i + 4);
    pixels.push(cw / 2 + (x - hw - files.width / 2) * z, ch / 2 - (y + hh - files.height / 2) * z, 2 * hw * z, 2 * hh * z);
  }
  await b.execute((boxes) => {
    window.__benchBoxes = boxes;
  }, pixels);
  const fit = stat(await frames("fit"));
  const pan = stat(await frames("pan"));
  const zoom = stat(await frames("zoom"));
  await b.execute(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "f" })));
  await b.pause(500);
  const settle = await frames("settle");
  await b.execute(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "f" })));
  const rects = stat(await frames("rects"));
  await dialogs.stop();
  rows.push({ n, holes, firstDraw, fit, pan, zoom, rects, settle });
  console.log(
    `${n} components, ${holes} holes: import to first frame ${first.fromClick.toFixed(0)} ms, model to first frame ${firstDraw.toFixed(0)} ms; fit ${fmt(fit)}; pan ${fmt(pan)}; wheel zoom ${fmt(zoom)}; ` +
      `rectangles ${fmt(rects)}; pan/rect ${(pan.median / rects.median).toFixed(2)}, zoom/rect ${(zoom.median / rects.median).toFixed(2)}, ` +
      `first/rect ${(firstDraw / rects.median).toFixed(2)}; after a pan the whole board in ${settle.totalMs.toFixed(0)} ms, longest frame ${settle.longestMs.toFixed(0)} ms`,
  );
}
