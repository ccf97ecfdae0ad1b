// Start-up to first paint and bridge round trips of the real program.
// Run: xvfb-run -a dbus-run-session -- node bench/shell/bench.mjs
import { startProgram } from "../../tests/e2e/harness.mjs";

const RUNS = Number(process.env.RUNS ?? 5);

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

process.on("unhandledRejection", (e) => { console.log("FULL", JSON.stringify(e?.response ?? e?.message ?? e).slice(0, 800)); process.exit(1); });
const startups = [];
for (let i = 0; i < RUNS; i++) {
  const t0 = Date.now();
  const app = await startProgram();
  // startProgram returns once the page has rendered its first element.
  const firstPaint = Date.now();
  startups.push(firstPaint - t0);
  if (i < RUNS - 1) await app.stop();
  else {
    await app.browser.setTimeout({ script: 300000 });
    // Round trips measured inside the page, so WebDriver's own overhead is not counted.
    const timeRuns = (cmd, args, pad, count) =>
      app.browser.executeAsync(
        (c, a, pad, n, done) => {
          const host = window.__corvadelHost;
          // Large arguments are made in the page: WebDriver itself would be the bottleneck.
          const args = pad > 0 ? { ...a, message: "x".repeat(pad) } : a;
          const text = JSON.stringify({ token: host.token, cmd: c, args });
          const times = [];
          const step = () => {
            if (times.length === n) return done(times);
            const t = performance.now();
            window.webkit.messageHandlers.corvadel.postMessage(text).then(() => {
              times.push(performance.now() - t);
              step();
            });
          };
          step();
        },
        cmd,
        args,
        pad,
        count,
      );
    const result = {
      small: await timeRuns("bench_nope", { level: "info", message: "x" }, 0, 500),
      big: await timeRuns("bench_nope", { level: "info" }, 5 * 1024 * 1024, 10),
    };
    await app.stop();
    console.log(`start-up to first paint: median ${median(startups)} ms over ${RUNS} runs (${startups.join(", ")})`);
    const mean = result.small.reduce((a, b) => a + b, 0) / result.small.length;
    // WebKit rounds performance.now() coarsely, so the mean of the run says more than the median.
    console.log(`small command round trip: median ${median(result.small).toFixed(3)} ms, mean ${mean.toFixed(3)} ms over 500`);
    console.log(`5 MB argument round trip: median ${median(result.big).toFixed(1)} ms over 10`);
  }
}
