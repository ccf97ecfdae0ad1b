// ODB++ import in the real window: from the chosen file to the model in the
// store, split into the worker's part (request to result) and the page's
// (model, matching, store), with the longest pause of the page's main thread
// before the request, while the worker reads (from the request posted to its
// answer taken) and after it, seen by a 10 ms timer on the page, beside the
// longest pause of the same timer on the idle page and of a 10 ms timer in
// Node over the same span (the load's own share). Imports follow one another,
// each replacing the board of the one before: first each once that board is
// drawn (the 2D view no longer marks its canvas as drawing; a user picking
// the next archive in the dialog takes longer than that), then back to back,
// as soon as the one before has ended, when the 2D view is still drawing the
// board being replaced and its autosave is due. Runs on sample_design.tgz
// (skipped when absent) and on a generated job of 20,000 components. Needs a
// display and a session bus:
//
//   xvfb-run -a dbus-run-session -- node bench/odb/window.mjs [--runs N]
//
// The same reader in Node on the same archive gives the baseline of the
// worker's time (goal: within 2x); the program's first read, in a fresh
// worker, is set beside Node's first. First, 1 GiB bombs of about 1 MB: time
// to their refusal and the web process's peak memory (goals: within 5 s,
// under 1 GB). Results also go to bench/results/odb-window.json.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { readdirSync } from "node:fs";
import { startProgram } from "../../tests/e2e/harness.mjs";
import { tgzBomb, zipBomb } from "../../scripts/make-hostile-odb.mjs";
import { loadPageModules } from "../lib/pageModules.mjs";
import { median } from "../lib/numbers.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 3;
const FIXTURES = process.env.CORVADEL_FIXTURES ?? resolve(root, "../shared/fixtures");
const SAMPLE = resolve(FIXTURES, "odbpp/sample_design.tgz");

/** A job of `n` components on two sides with 300 packages, packed with tar. */
function generatedJob(dir, n) {
  const job = join(dir, "gen");
  const files = {
    "misc/info": "UNITS=MM\nSAVE_APP=bench\n",
    "misc/attrlist": "UNITS=MM\n.board_thickness = 1.6\n",
    "matrix/matrix": "LAYER {\nROW=1\nCONTEXT=BOARD\nTYPE=SIGNAL\nNAME=top\n}\n",
    "steps/pcb/profile": "UNITS=MM\nS P 0\nOB 0 0 I\nOS 300 0\nOS 300 200\nOS 0 200\nOE\nSE\n",
  };
  const eda = ["UNITS=MM", "HDR bench"];
  for (let p = 0; p < 300; p++) eda.push(`# PKG ${p}`, `PKG PKG_${p} 1.0 -2 -1 2 1;;ID=${p}`, "RC -2 -1 4 2");
  files["steps/pcb/eda/data"] = eda.join("\n") + "\n";
  const sides = { top: ["UNITS=MM"], bot: ["UNITS=MM"] };
  for (let i = 0; i < n; i++) {
    const side = i % 3 === 0 ? "bot" : "top";
    const x = ((i * 37) % 3000) / 10;
    const y = ((i * 53) % 2000) / 10;
    sides[side].push(`CMP ${i % 300} ${x} ${y} ${90 * (i % 4)} ${side === "bot" ? "M" : "N"} U${i} PN-${i % 700} ;0=1`);
    sides[side].push(`PRP PART_NUMBER 'PN-${i % 700}'`);
  }
  files["steps/pcb/layers/comp_+_top/components"] = sides.top.join("\n") + "\n";
  files["steps/pcb/layers/comp_+_bot/components"] = sides.bot.join("\n") + "\n";
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(job, path)), { recursive: true });
    writeFileSync(join(job, path), text);
  }
  const out = join(dir, `generated_${n}.tgz`);
  execFileSync("tar", ["-czf", out, "-C", dir, "gen"]);
  return out;
}

/** The reader's time in Node on the same file, as the worker runs it: the first read, and the median of the `runs` after it. */
async function nodeReaderMs(path, runs) {
  const [preview] = await loadPageModules("/web/features/odb/browser/preview.ts");
  const bytes = readFileSync(path);
  const times = [];
  let first = 0;
  for (let r = 0; r < runs + 1; r++) {
    const start = performance.now();
    await preview.parseOdbPreview(new File([bytes], "job.tgz"), { rotationMode: "raw" });
    if (r > 0) times.push(performance.now() - start);
    else first = performance.now() - start;
  }
  return { first: Math.round(first), median: Math.round(median(times)) };
}

/**
 * Waits until the 2D view has drawn the board of the import that ended last:
 * its canvas no longer marked as drawing, once the mark was seen, or a second
 * after the import's end for a board drawn in one frame.
 */
async function boardDrawn(browser) {
  await browser.executeAsync((done) => {
    const probe = window.__odbBench;
    const drawing = () => document.querySelector("canvas[data-drawing]") !== null;
    const check = () => {
      if (drawing()) probe.drawingSeen = true;
      else if (probe.drawingSeen || performance.now() - probe.ended > 1000) return done();
      setTimeout(check, 10);
    };
    check();
  });
}

async function importOnce(browser, logFile, path, { afterDrawn = false } = {}) {
  const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
  const before = log().length;
  if (afterDrawn) await boardDrawn(browser);
  await browser.execute(() => {
    const input = document.querySelector('input[data-input="odb-file"]');
    const probe = { origin: performance.timeOrigin, start: 0, posted: 0, answered: 0, ended: 0, drawingSeen: false, gaps: [], last: performance.now() };
    window.__odbBench = probe;
    // The worker's read, as the page sees it: from the request posted to its
    // answer arriving, before the import's own listener runs on it.
    if (!window.__odbBenchPatched) {
      window.__odbBenchPatched = true;
      const post = Worker.prototype.postMessage;
      Worker.prototype.postMessage = function (message, ...rest) {
        if (message?.type === "PARSE_ODB_PREVIEW") window.__odbBench.posted = performance.now();
        return post.call(this, message, ...rest);
      };
      const listen = Worker.prototype.addEventListener;
      Worker.prototype.addEventListener = function (type, listener, ...rest) {
        if (type !== "message" || typeof listener !== "function") return listen.call(this, type, listener, ...rest);
        const wrapped = (listener.__odbBenchWrapped ??= function (event) {
          const kind = event.data?.type;
          if (kind === "ODB_PREVIEW_DONE" || kind === "ODB_PREVIEW_ERROR") {
            window.__odbBench.answered ||= performance.now();
            // Only a drawing seen from now on can be the new board's.
            window.__odbBench.drawingSeen = false;
          }
          return listener.call(this, event);
        });
        return listen.call(this, type, wrapped, ...rest);
      };
      const unlisten = Worker.prototype.removeEventListener;
      Worker.prototype.removeEventListener = function (type, listener, ...rest) {
        return unlisten.call(this, type, listener?.__odbBenchWrapped ?? listener, ...rest);
      };
      // The 2D view marks its canvas while a board is still to be drawn in full: seen here even when it lasts one frame.
      new MutationObserver(() => {
        if (document.querySelector("canvas[data-drawing]") !== null) window.__odbBench.drawingSeen = true;
      }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["data-drawing"] });
    }
    clearInterval(window.__odbBenchTimer);
    window.__odbBenchTimer = setInterval(() => {
      const now = performance.now();
      probe.gaps.push([now, now - probe.last]);
      probe.last = now;
    }, 10);
    input.addEventListener("change", () => (probe.start = performance.now()), { capture: true, once: true });
  });
  const input = await browser.$('input[data-input="odb-file"]');
  await input.addValue(path);
  let tail = "";
  for (let i = 0; i < 6000 && !/\[ODB\] Import completed in (\d+) ms/.test(tail); i++) {
    if (/ODB\+\+ process error/.test(tail)) throw new Error(tail);
    await new Promise((r) => setTimeout(r, 50));
    tail = log().slice(before);
  }
  const workerMs = Number(/\[ODB\] Preview parsing finished in (\d+) ms/.exec(tail)[1]);
  const totalMs = Number(/\[ODB\] Import completed in (\d+) ms/.exec(tail)[1]);
  const probe = await browser.execute(() => {
    clearInterval(window.__odbBenchTimer);
    window.__odbBench.ended = performance.now();
    return window.__odbBench;
  });
  // Each pause counts with its part inside the span: one that ends just after
  // the request was posted belongs mostly before the read.
  const longest = (from, to) =>
    Math.round(Math.max(0, ...probe.gaps.map(([t, g]) => Math.min(t, to) - Math.max(t - g, from))));
  if (process.env.BENCH_GAPS) {
    const at = (t) => Math.round(t - probe.start);
    // The start in milliseconds since 1970, to match other traces (JSC_logGC=1, perf -k realtime).
    console.log(`${afterDrawn ? "after drawn" : "back to back"}, start ${Math.round(probe.origin + probe.start)}: read ${at(probe.posted)}..${at(probe.answered)} ms`, JSON.stringify(probe.gaps.filter(([, g]) => g > 30).map(([t, g]) => [at(t), Math.round(g)])));
  }
  return {
    workerMs,
    pageMs: totalMs - workerMs,
    totalMs,
    readMs: Math.round(probe.answered - probe.posted),
    beforeReadMs: Math.round(probe.posted - probe.start),
    longestPauseBeforeReadMs: longest(probe.start, probe.posted),
    longestPauseWhileWorkerReadsMs: longest(probe.posted, probe.answered),
    longestPauseAfterMs: longest(probe.answered, Infinity),
  };
}

/**
 * The longest pause of the same 10 ms timer over `ms` with nothing running,
 * and of a 10 ms timer in Node over the same span: what the machine's load
 * alone costs (no page timer runs on the idle board page).
 */
async function idlePauseMs(browser, ms) {
  let last = performance.now();
  let node = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    node = Math.max(node, now - last);
    last = now;
  }, 10);
  const page = await browser.executeAsync((span, done) => {
    let last = performance.now();
    const end = last + span;
    let longest = 0;
    const timer = setInterval(() => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (now >= end) {
        clearInterval(timer);
        done(Math.round(longest));
      }
    }, 10);
  }, ms);
  clearInterval(timer);
  return { page, node: Math.round(node) };
}

/** Resident memory in MB of the program's web processes (those whose HOME is the run's). */
function webProcessRssMB(home) {
  let total = 0;
  for (const pid of readdirSync("/proc").filter((d) => /^\d+$/.test(d))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces")) continue;
      if (!readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`HOME=${home}`)) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (rss) total += Number(rss[1]) / 1024;
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

/** A bomb imported in the window: time to its refusal and the web process's peak memory. */
async function refuseOnce(app, logFile, path) {
  const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
  const before = log().length;
  const base = webProcessRssMB(app.home);
  let peak = base;
  const input = await app.browser.$('input[data-input="odb-file"]');
  const start = performance.now();
  await input.addValue(path);
  let tail = "";
  while (!/ODB\+\+ process error: (.*)/.test(tail) && performance.now() - start < 120000) {
    peak = Math.max(peak, webProcessRssMB(app.home));
    await new Promise((r) => setTimeout(r, 20));
    tail = log().slice(before);
  }
  return {
    refusedMs: Math.round(performance.now() - start),
    webProcessMB: Math.round(base),
    peakWebProcessMB: Math.round(peak),
    reason: /ODB\+\+ process error: (.*)/.exec(tail)?.[1] ?? "not refused",
  };
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), "corvadel-odb-bench-"));
  const inputs = [];
  if (existsSync(SAMPLE)) inputs.push(["sample_design.tgz", SAMPLE]);
  else console.log("sample_design.tgz absent: skipped");
  inputs.push(["generated 20,000 components", generatedJob(dir, 20000)]);
  const app = await startProgram();
  const logFile = join(app.home, ".corvadel", "corvadel.log");
  const results = {};
  try {
    // Bombs of 1 GiB in about 1 MB that state a small size: only the count while inflating stops them.
    for (const [name, bytes] of [
      ["bomb.tgz", tgzBomb(1 << 30, 4096)],
      ["bomb.zip", zipBomb(1 << 30, 4096)],
    ]) {
      const path = join(dir, name);
      writeFileSync(path, bytes);
      const r = await refuseOnce(app, logFile, path);
      results[`${name} (1 GiB in ${(bytes.length / 1e6).toFixed(2)} MB)`] = r;
      console.log(name, JSON.stringify(r));
    }
    for (const [name, path] of inputs) {
      // The first import warms the worker and the page up; its read is the fresh worker's.
      const first = await importOnce(app.browser, logFile, path);
      const drawn = [];
      const backToBack = [];
      for (let r = 0; r < RUNS; r++) drawn.push(await importOnce(app.browser, logFile, path, { afterDrawn: true }));
      for (let r = 0; r < RUNS; r++) backToBack.push(await importOnce(app.browser, logFile, path));
      const summary = { firstReadMs: first.readMs };
      for (const key of Object.keys(drawn[0])) summary[key] = median(drawn.map((x) => x[key]));
      // The pauses of each run, for min / median / max.
      summary.pausesWhileWorkerReadsMs = drawn.map((x) => x.longestPauseWhileWorkerReadsMs);
      summary.backToBack = {};
      for (const key of ["beforeReadMs", "readMs", "longestPauseBeforeReadMs", "longestPauseWhileWorkerReadsMs", "longestPauseAfterMs"]) {
        summary.backToBack[key] = median(backToBack.map((x) => x[key]));
      }
      summary.backToBack.pausesWhileWorkerReadsMs = backToBack.map((x) => x.longestPauseWhileWorkerReadsMs);
      // The same page holding the same board, doing nothing for as long as a read takes.
      await boardDrawn(app.browser);
      const idle = [];
      for (let r = 0; r < RUNS; r++) idle.push(await idlePauseMs(app.browser, Math.max(1000, summary.readMs)));
      summary.longestPauseIdleMs = median(idle.map((x) => x.page));
      summary.longestPauseNodeTimerMs = median(idle.map((x) => x.node));
      const node = await nodeReaderMs(path, RUNS);
      summary.nodeReaderMs = node.median;
      summary.nodeFirstReaderMs = node.first;
      summary.workerToNode = +(summary.workerMs / summary.nodeReaderMs).toFixed(2);
      summary.readToNode = +(summary.readMs / summary.nodeReaderMs).toFixed(2);
      summary.firstReadToNodeFirst = +(summary.firstReadMs / summary.nodeFirstReaderMs).toFixed(2);
      results[name] = summary;
      console.log(name, JSON.stringify(summary));
    }
  } finally {
    await app.stop();
    rmSync(dir, { recursive: true, force: true });
  }
  mkdirSync(join(root, "bench/results"), { recursive: true });
  writeFileSync(join(root, "bench/results/odb-window.json"), JSON.stringify({ runs: RUNS, results }, null, 2) + "\n");
}

await main();
