// fs_save_thermal_model of 1, 10 and 50 MB in the real window: the bytes as
// the page sends them (unchanged after the request's JSON line, on the body
// road; from 8 MiB on in parts of 4 MiB ahead of the command) against base64
// text on the script message road, in the same run.
// Printed per size and road: the page's time from the model's bytes to the
// answer, and the program's peak resident memory above its size before the
// call, per model byte.
//
// Goal: 10 MB stored in under 0.5 s with a peak under 3x the file.
//
//   xvfb-run -a dbus-run-session -- node bench/thermal_model/window.mjs
// SIZES=1,10,50 picks the sizes in MB; RUNS=n the rounds per figure (default 3).
import { execFileSync } from "node:child_process";
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { startProgram } from "../../tests/e2e/harness.mjs";
import { BODY_ROAD_SCRIPT } from "../lib/bodyRoad.mjs";
import { median } from "../lib/numbers.mjs";

const SIZES = (process.env.SIZES ?? "1,10,50").split(",").map(Number);
const RUNS = Number(process.env.RUNS ?? 3);

// The program this run started: a child of WebKit's driver, which is ours.
function programPid() {
  const children = (pid, name) =>
    execFileSync("pgrep", ["-P", String(pid), "-x", name], { encoding: "utf8" }).trim().split("\n").filter(Boolean);
  const [driver] = children(process.pid, "WebKitWebDriver");
  const [program] = children(driver, "corvadel");
  if (!program) throw new Error("the program's process was not found");
  return Number(program);
}

function status(pid, field) {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith(`${field}:`));
  return Number(line.split(/\s+/)[1]) * 1024;
}

const app = await startProgram();
try {
  const { browser } = app;
  await browser.execute(BODY_ROAD_SCRIPT);
  await browser.setTimeout({ script: 120000 });
  const pid = programPid();
  const rows = [];
  for (const mb of SIZES) {
    const size = mb * 1_000_000;
    for (const road of ["body", "message"]) {
      const times = [];
      let peak = 0;
      for (let i = 0; i < RUNS; i++) {
        // Made in the page first, as the file input would hand them over.
        await browser.execute((n) => {
          const bytes = new Uint8Array(n);
          for (let at = 0; at < n; at += 65536) crypto.getRandomValues(bytes.subarray(at, Math.min(n, at + 65536)));
          window.__benchModel = bytes;
        }, size);
        const before = status(pid, "VmRSS");
        // Resets the peak to the present size.
        writeFileSync(`/proc/${pid}/clear_refs`, "5");
        const r = await browser.executeAsync(
          (road, name, done) => {
            const host = window.__corvadelHost;
            const bytes = window.__benchModel;
            const t = performance.now();
            let sent;
            if (road === "body") {
              // As the page sends them: from 8 MiB on, in parts of 4 MiB ahead of the command.
              sent = window.__benchBodyRoad("fs_save_thermal_model", { fileName: name }, { key: "data", kind: "bytes" }, bytes);
            } else {
              const parts = [];
              for (let i = 0; i < bytes.length; i += 0x8000) parts.push(String.fromCharCode(...bytes.subarray(i, i + 0x8000)));
              const data = btoa(parts.join(""));
              sent = window.webkit.messageHandlers.corvadel
                .postMessage(JSON.stringify({ cmd: "fs_save_thermal_model", args: { fileName: name, data }, token: host.token }))
                .then((text) => JSON.parse(text));
            }
            sent.then(
              (reply) => done({ ms: performance.now() - t, reply }),
              (e) => done({ ms: -1, reply: { error: String(e) } }),
            );
          },
          road,
          `model ${mb} MB ${road} ${i}.step`,
        );
        if (r.reply.error !== undefined || statSync(r.reply.ok).size !== size)
          throw new Error(`${road} ${mb} MB: unexpected answer ${JSON.stringify(r.reply).slice(0, 200)}`);
        times.push(r.ms);
        peak = Math.max(peak, status(pid, "VmHWM") - before);
      }
      rows.push({ mb, road, ms: median(times), peak, size });
    }
  }
  console.log("    MB  road     time ms  peak above MB  peak above per byte");
  for (const r of rows)
    console.log(
      `${String(r.mb).padStart(6)}  ${r.road.padEnd(7)} ${r.ms.toFixed(1).padStart(8)} ${(r.peak / 1e6).toFixed(1).padStart(14)} ${(r.peak / r.size).toFixed(2).padStart(20)}`,
    );
  for (const mb of SIZES) {
    const [body, message] = ["body", "message"].map((road) => rows.find((r) => r.mb === mb && r.road === road));
    console.log(`${mb} MB: body road takes ${(body.ms / message.ms).toFixed(3)}x the base64 message road's time, ${(body.peak / Math.max(1, message.peak)).toFixed(2)}x its peak`);
  }
} finally {
  await app.stop();
}
