// The real window's IDF import of the generated large board: the time from
// the click on File > Import IDF... to "Processing complete!", split by the
// timestamps of the log lines; then the time until the 2D view has drawn the
// whole board, against the import's own time, and the longest pause of the
// page (animation frame to animation frame) from "Processing complete!" until
// the first autosave of the board is written (goal: none over 100 ms). Needs a
// display; run from the repository root after building the program:
//
//   xvfb-run -a node bench/idf/window.mjs
//
// BENCH_TRACE=1 lists the pauses over 100 ms and the page's JSON texts and
// bridge calls over 20 ms, by their time after "Processing complete!"; also
// the page's timer, frame and message callbacks over 15 ms, the time from
// each frame to the next task, the spans its thread was held, and any spans
// the page marks with `performance.measure` (add some while hunting a pause).
//
// The file dialog is answered by a fake zenity on a session bus without any
// portal, as in the end-to-end tests.

import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fakeDialogEnv, fakeZenity, privateBus } from "../../tests/e2e/fakes.mjs";
import { openMenuItem, startProgram } from "../../tests/e2e/harness.mjs";
import { generateBoard, generateLibrary } from "../lib/idfBoards.mjs";
import { lcg } from "../lib/numbers.mjs";

const SIZE = { placements: 50_000, holes: 100_000, parts: 2_000 };
const STEPS = [
  "Starting process...",
  "Parsing IDF files...",
  "Matching components against thermal library...",
  "Library match:",
  "IDF Parsed:",
  "Part geometry loaded from EMP",
  "Processing complete!",
];

async function main() {
  const dir = mkdtempSync(join(tmpdir(), "corvadel-idf-window-"));
  const bus = await privateBus(dir);
  writeFileSync(join(dir, "bench.emn"), generateBoard(SIZE, lcg(1)));
  writeFileSync(join(dir, "bench.emp"), generateLibrary(SIZE, lcg(2)));
  const program = await startProgram({ env: fakeDialogEnv(bus) });
  const zenity = fakeZenity(program.home);
  const { browser } = program;
  const logFile = join(program.home, ".corvadel", "corvadel.log");
  const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
  try {
    zenity.answer(join(dir, "bench.emn"));
    // The gap probe: every animation frame's wall-clock time, to set against the log's times.
    await browser.execute((trace) => {
      window.__calls = [];
      if (trace) {
        // The page's bridge calls and JSON texts over 20 ms, to tell the pauses apart.
        const note = (what, start, size) => {
          const ms = performance.now() - start;
          if (ms > 20 || what.includes("log")) window.__calls.push({ what, at: Date.now(), ms: Math.round(ms), size });
        };
        const stringify = JSON.stringify;
        JSON.stringify = function (...args) {
          const start = performance.now();
          const text = stringify.apply(this, args);
          note("JSON.stringify", start, text?.length);
          return text;
        };
        const handler = window.webkit?.messageHandlers?.corvadel;
        if (handler !== undefined) {
          const post = handler.postMessage.bind(handler);
          handler.postMessage = (message) => {
            const start = performance.now();
            const reply = post(message);
            note(`postMessage ${String(message).slice(0, 90)}`, start, String(message).length);
            return reply;
          };
        }
        const fetchFn = window.fetch;
        window.fetch = (...args) => {
          const start = performance.now();
          const reply = fetchFn(...args);
          note(`fetch ${String(args[0]).slice(-20)}`, start, typeof args[1]?.body === "string" ? args[1].body.length : undefined);
          return reply;
        };
      }
      if (trace) {
        // Timer, frame and message callbacks over 15 ms, by their source text.
        window.__tasks = [];
        const wrap = (kind, fn) =>
          function (...args) {
            const start = performance.now();
            try {
              return fn.apply(this, args);
            } finally {
              const ms = performance.now() - start;
              if (ms > 15) {
                window.__tasks.push({ kind, at: Math.round(performance.timeOrigin + start), ms: Math.round(ms), fn: String(fn.name || fn).slice(0, 80) });
              }
            }
          };
        const setTimer = window.setTimeout;
        window.setTimeout = (fn, ...rest) => setTimer(typeof fn === "function" ? wrap("timeout", fn) : fn, ...rest);
        const onFrame = window.requestAnimationFrame;
        window.requestAnimationFrame = (fn) => onFrame(wrap("frame", fn));
        const onMessage = Object.getOwnPropertyDescriptor(MessagePort.prototype, "onmessage");
        Object.defineProperty(MessagePort.prototype, "onmessage", {
          configurable: true,
          get() {
            return onMessage.get.call(this);
          },
          set(fn) {
            onMessage.set.call(this, typeof fn === "function" ? wrap("message", fn) : fn);
          },
        });
      }
      window.__frames = [];
      // While tracing: from each probe frame to the next task, that is the
      // later frame callbacks and the browser's own rendering of the frame.
      window.__rendering = [];
      const probe = new MessageChannel();
      let frameAt = 0;
      let noted = -1;
      probe.port2.onmessage = () => {
        const ms = Date.now() - frameAt;
        if (ms > 15 && frameAt !== noted) window.__rendering.push({ at: frameAt, ms });
        noted = frameAt;
      };
      // While tracing: spans over 20 ms in which no task of the page's ran. A
      // pause with none is the window late with its frame, not the page.
      window.__held = [];
      if (trace) {
        const bounce = new MessageChannel();
        let last = Date.now();
        bounce.port2.onmessage = () => {
          const t = Date.now();
          if (t - last > 20) window.__held.push({ at: last, ms: t - last });
          last = t;
          if (window.__held.length < 5000) bounce.port1.postMessage(0);
        };
        bounce.port1.postMessage(0);
      }
      const tick = () => {
        window.__frames.push(Date.now());
        if (trace) {
          frameAt = Date.now();
          probe.port1.postMessage(0);
        }
        if (window.__frames.length < 100000) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    }, process.env.BENCH_TRACE === "1");
    const item = await openMenuItem(browser, "File", "Import IDF...");
    const clicked = Date.now();
    await item.click();
    await browser.waitUntil(async () => log().includes("Processing complete!"), { timeout: 300_000, interval: 100 });
    await browser.waitUntil(
      async () =>
        browser.execute(() =>
          [...document.querySelectorAll('[data-slot="status-item"]')].some((e) => /^50\D?000 components$/.test(e.textContent)),
        ),
      { timeout: 60_000, interval: 50 },
    );
    const shown = Date.now();
    // The views get a large board a frame after the table (builds without
    // the attribute hand it over with the table); once the 2D view holds it
    // and has had two frames to start on it, it draws the board in pieces,
    // and is complete when the canvas no longer says it is drawing.
    await browser.waitUntil(
      async () =>
        browser.execute(() => {
          const held = document.querySelector('[data-slot="board-view"]')?.getAttribute("data-components");
          return held === null || held === "50000";
        }),
      { timeout: 60_000, interval: 20 },
    );
    await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    await browser.waitUntil(
      async () =>
        browser.execute(() => {
          const c = document.querySelector('[data-testid="pcb-preview-2d"] canvas');
          return c !== null && c.width > 0 && c.dataset.drawing === undefined;
        }),
      { timeout: 120_000, interval: 50 },
    );
    const drawn = Date.now();
    await browser.pause(3000);
    // The first autosave of the new board falls within the span measured: its project text is the largest thing the page sends.
    const saved = join(program.home, ".corvadel", "bench.cvproj");
    await browser.waitUntil(async () => existsSync(saved), { timeout: 120_000, interval: 50 });
    const savedAt = Date.now();
    await browser.pause(1000);
    const frames = await browser.execute(() => window.__frames);
    const lines = log()
      .split("\n")
      .map((line) => /^\[(\d+)\] \[\w+\] (.*)$/.exec(line))
      .filter((m) => m !== null)
      .map((m) => ({ at: Number(m[1]), message: m[2] }));
    const rows = [];
    let previous = clicked;
    for (const step of STEPS) {
      const line = lines.find((l) => l.message.startsWith(step) && l.at >= clicked - 1000);
      if (line === undefined) throw new Error(`no log line "${step}"`);
      rows.push({ until: line.message.slice(0, 60), ms: line.at - previous, sinceClickMs: line.at - clicked });
      previous = line.at;
    }
    rows.push({ until: "status bar shows 50,000 components", ms: shown - previous, sinceClickMs: shown - clicked });
    rows.push({ until: "2D view has drawn the whole board", ms: drawn - shown, sinceClickMs: drawn - clicked });
    console.table(rows);
    const lineAt = (step) => lines.find((l) => l.message.startsWith(step) && l.at >= clicked - 1000).at;
    const complete = lineAt("Processing complete!");
    // The longest frame-to-frame pause from a moment on, counted from that moment.
    const longestFrom = (from, until = Infinity) => {
      let longest = 0;
      let at = from;
      const gaps = [];
      for (let i = 1; i < frames.length; i++) {
        if (frames[i] < from || frames[i - 1] > until) continue;
        const gap = frames[i] - Math.max(frames[i - 1], from);
        if (gap > 100) gaps.push({ endsMsAfterComplete: frames[i] - complete, ms: gap });
        if (gap > longest) {
          longest = gap;
          at = frames[i];
        }
      }
      return { longest, at, gaps };
    };
    const { longest, at, gaps } = longestFrom(complete);
    // The board goes to the store right after the library match line; a build
    // whose later lines left a turn late logged them after bringing it in.
    const handOver = longestFrom(lineAt("Library match:"));
    // Bringing the board in and drawing it, apart from the autosave that follows.
    const drawing = longestFrom(complete, drawn);
    if (process.env.BENCH_TRACE === "1") {
      console.table(gaps);
      const calls = await browser.execute(() => window.__calls);
      console.table(calls.filter((c) => c.at >= complete - 5000).map((c) => ({ ...c, at: c.at - complete })));
      const rendering = await browser.execute(() => window.__rendering);
      console.log("From a frame to the next task (later frame callbacks, the browser's rendering), over 15 ms:");
      console.table(rendering.filter((c) => c.at >= complete - 500).map((c) => ({ ...c, at: c.at - complete })));
      const held = await browser.execute(() => window.__held);
      console.log("Spans the page's thread was held (no task ran), over 20 ms:");
      console.table(held.filter((c) => c.at >= complete - 500 && c.at < complete + 1500).map((c) => ({ ...c, at: c.at - complete })));
      console.log("Timer, frame and message callbacks over 15 ms:");
      const tasks = await browser.execute(() => window.__tasks);
      console.table(tasks.filter((c) => c.at >= complete - 5000).map((c) => ({ ...c, at: c.at - complete })));
      // Spans the page itself measured (performance.measure), while tracing where a pause goes.
      const measures = await browser.execute(() =>
        performance.getEntriesByType("measure").map((m) => ({ name: m.name, at: Math.round(performance.timeOrigin + m.startTime), ms: Math.round(m.duration) })),
      );
      console.table(measures.filter((m) => m.at >= complete - 5000).map((m) => ({ ...m, at: m.at - complete })));
    }
    const importMs = complete - clicked;
    console.log(
      `import ${importMs} ms to "Processing complete!"; board drawn ${drawn - clicked} ms after the click ` +
        `(${((drawn - clicked) / importMs).toFixed(2)}x the import); status bar shows the board ${shown - clicked} ms after the click (${((shown - clicked) / importMs).toFixed(2)}x the import; goal 1.5x); ` +
        `autosave written ${savedAt - complete} ms after "Processing complete!"; ` +
        `longest page pause after "Processing complete!": ${longest} ms, ${at - complete} ms after it (goal: at most 100 ms); ` +
        `until the board is drawn: ${drawing.longest} ms; ` +
        `from the board's hand-over ("Library match:"): ${handOver.longest} ms, ${handOver.at - complete} ms after "Processing complete!"`,
    );
  } finally {
    await program.stop();
    bus.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
