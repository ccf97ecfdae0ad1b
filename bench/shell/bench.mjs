// Start-up to first paint and bridge round trips of the real program: small
// commands, 1, 5 and 20 MB texts on the script message road against the
// request body road in the same run (to a command that does not exist, so the
// transport alone; then written to a file and read back), and db_get_parts of
// 10,000 parts in the page against the plain SELECT on the same file. Body-road
// answers also show the median time to their headers: the host's own work, the
// rest being the transfer and the page's reading. Texts of 8 Mi units and more
// go as the page sends them, in parts ahead of the command.
// Run: xvfb-run -a dbus-run-session -- node bench/shell/bench.mjs
// RUNS=n sets the start-ups and the rounds per figure (default 5).
import { execFileSync } from "node:child_process";
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { hostCommand, startProgram } from "../../tests/e2e/harness.mjs";
import { BODY_ROAD_SCRIPT } from "../lib/bodyRoad.mjs";
import { median } from "../lib/numbers.mjs";

const RUNS = Number(process.env.RUNS ?? 5);
const SIZES_MB = [1, 5, 20];

// The two roads as the page's command layer (web/frame/host.ts) uses them,
// installed in the page: the bench times them there, without WebDriver.
const ROADS = `
window.__benchRoads = {
  message(cmd, args) {
    const host = window.__corvadelHost;
    return window.webkit.messageHandlers.corvadel
      .postMessage(JSON.stringify({ cmd, args, token: host.token }))
      .then((r) => JSON.parse(r));
  },
  async body(cmd, args, rawKey) {
    const host = window.__corvadelHost;
    let body;
    if (rawKey == null) body = JSON.stringify({ cmd, args, token: host.token });
    else {
      const { [rawKey]: value, ...rest } = args;
      // As the page sends a text of 8 Mi units and more: its bytes in parts of 4 MiB ahead of the command.
      if (value.length >= 8 * 1024 * 1024) return window.__benchBodyRoad(cmd, rest, { key: rawKey, kind: "text" }, new TextEncoder().encode(value));
      const line = JSON.stringify({ cmd, args: rest, token: host.token, raw: { key: rawKey, kind: "text" } }) + "\\n";
      body = line + value;
    }
    const t = performance.now();
    const r = await fetch(host.origin + "/.command", { method: "POST", body });
    // The answer's headers come once the host has built it; the rest is its transfer.
    const headersMs = performance.now() - t;
    const text = await r.text();
    const reply = (r.headers.get("Content-Type") || "").startsWith("text/plain") ? { ok: text } : JSON.parse(text);
    return { ...reply, headersMs };
  },
  // A project-like text of about mb megabytes: indented lines, quotes and some non-ASCII.
  text(mb) {
    const line = '      "refDes": "U12345", "partId": "Ω-REG::SOT-23", "x": 12.5,\\n';
    return line.repeat(Math.ceil((mb * 1e6) / line.length));
  },
};`;

// Times `rounds` calls of one road inside the page; one WebDriver call each,
// so no script runs long enough to meet the session's script limit.
async function timeRoad(browser, road, cmd, args, { rawKey, textMb, textKey, rounds = RUNS, check } = {}) {
  const times = [];
  const headers = [];
  for (let i = 0; i < rounds; i++) {
    const { r } = await browser.executeAsync(
      (road, cmd, args, rawKey, textMb, textKey, done) => {
        const roads = window.__benchRoads;
        const a = textMb ? { ...args, [textKey]: roads.text(textMb) } : args;
        const t = performance.now();
        roads[road](cmd, a, rawKey).then(
          (reply) => {
            const ms = performance.now() - t;
            const ok = reply.ok;
            // Wrapped: the WebDriver client reads a bare {error} value as its own failure.
            done({ r: { ms, headersMs: reply.headersMs, error: reply.error, length: typeof ok === "string" || Array.isArray(ok) ? ok.length : null } });
          },
          (e) => done({ r: { ms: -1, error: String(e) } }),
        );
      },
      road, cmd, args, rawKey ?? null, textMb ?? 0, textKey ?? null,
    );
    if (check) check(r);
    times.push(r.ms);
    if (r.headersMs != null) headers.push(r.headersMs);
  }
  lastHeadersMs = headers.length ? median(headers) : null;
  return median(times);
}

// The body road's median time to the answer's headers in the last timeRoad.
let lastHeadersMs = null;
const headersNote = () => (lastHeadersMs == null ? "" : `  (headers at ${lastHeadersMs.toFixed(1)} ms)`);

function ratioLine(label, oldMs, newMs) {
  return `${label.padEnd(44)} message ${oldMs.toFixed(1).padStart(8)} ms  body ${newMs.toFixed(1).padStart(8)} ms  body/message ${(newMs / oldMs).toFixed(3)}`;
}

function plainSelectMs(dbFile, count) {
  // The list's own SELECT with every value read, as bench/db/run.py measures it.
  const script = `
import sqlite3, sys, time, statistics
c = sqlite3.connect(sys.argv[1]); ts = []
for _ in range(${RUNS}):
    t = time.perf_counter(); rows = c.execute("SELECT id, part_number, vendor_code, description, power, rja, rjb, rjc, tj_limit, tc_limit, package_type, footprint, height, thermal_model_path, material_name, created_at, updated_at FROM parts ORDER BY part_number ASC").fetchall(); ts.append(time.perf_counter() - t)
assert len(rows) == ${count}, len(rows)
print(statistics.median(ts) * 1000)`;
  return Number(execFileSync("python3", ["-c", script, dbFile], { encoding: "utf8" }));
}

function libraryRows(count) {
  const kinds = ["Microcontroller", "Power MOSFET", "Resistor", "Capacitor"];
  return Array.from({ length: count }, (_, i) => ({
    partNumber: `BP${String(i).padStart(5, "0")}`,
    vendorCode: i % 3 === 0 ? `VC-${i * 7}` : null,
    description: `${kinds[i % kinds.length]}, sample ${i}`,
    power: Math.round((i % 97) * 137) / 1000,
    packageType: "QFN-48",
    footprint: "QFN-48",
  }));
}

process.on("unhandledRejection", (e) => {
  console.log("FULL", JSON.stringify(e?.response ?? e?.message ?? e).slice(0, 800));
  process.exit(1);
});
const startups = [];
for (let i = 0; i < RUNS; i++) {
  const t0 = Date.now();
  const app = await startProgram();
  // startProgram returns once the page has rendered its first element.
  startups.push(Date.now() - t0);
  if (i < RUNS - 1) {
    await app.stop();
    continue;
  }
  const { browser } = app;
  const lines = [];
  try {
    await browser.setTimeout({ script: 120000 });
    await browser.execute(ROADS + BODY_ROAD_SCRIPT);
    const small = await browser.executeAsync((n, done) => {
      const times = [];
      const step = () => {
        if (times.length === n) return done(times);
        const t = performance.now();
        window.__benchRoads.message("bench_nope", { level: "info", message: "x" }).then(() => {
          times.push(performance.now() - t);
          step();
        });
      };
      step();
    }, 500);
    const smallBody = await timeRoad(browser, "body", "bench_nope", { level: "info", message: "x" }, { rounds: 50 });
    const mean = small.reduce((a, b) => a + b, 0) / small.length;
    // WebKit rounds performance.now() coarsely, so the mean of the run says more than the median.
    lines.push(`small command round trip: message median ${median(small).toFixed(3)} ms, mean ${mean.toFixed(3)} ms over 500; body median ${smallBody.toFixed(2)} ms over 50`);

    const notFound = (r) => {
      if (r.error !== "Command bench_nope not found") throw new Error(`unexpected reply: ${r.error}`);
    };
    const db = (await hostCommand(browser, "settings_get")).ok.databasePath;
    const path = join(db, "bench-bridge.txt");
    for (const mb of SIZES_MB) {
      const rounds = mb >= 20 ? Math.min(RUNS, 3) : RUNS;
      const args = { level: "info" };
      const opts = { textMb: mb, textKey: "message", rounds, check: notFound };
      const oldMs = await timeRoad(browser, "message", "bench_nope", args, opts);
      const newMs = await timeRoad(browser, "body", "bench_nope", args, { ...opts, rawKey: "message" });
      lines.push(ratioLine(`${mb} MB argument (transport)`, oldMs, newMs) + headersNote());
      const wrote = (r) => {
        if (r.error != null) throw new Error(`write failed: ${r.error}`);
      };
      const wOpts = { textMb: mb, textKey: "content", rounds, check: wrote };
      const oldWrite = await timeRoad(browser, "message", "fs_write_text_file", { path }, wOpts);
      const newWrite = await timeRoad(browser, "body", "fs_write_text_file", { path }, { ...wOpts, rawKey: "content" });
      lines.push(ratioLine(`${mb} MB text written (fs_write_text_file)`, oldWrite, newWrite));
      const size = statSync(path).size;
      const read = (r) => {
        if (r.error != null || r.length === null || r.length < size * 0.9) throw new Error(`read failed: ${r.error}`);
      };
      const oldRead = await timeRoad(browser, "message", "fs_read_text_file", { path }, { rounds, check: read });
      const newRead = await timeRoad(browser, "body", "fs_read_text_file", { path }, { rounds, check: read });
      lines.push(ratioLine(`${mb} MB text read (fs_read_text_file)`, oldRead, newRead) + headersNote());
    }

    const imported = await hostCommand(browser, "db_import_rows", { rows: libraryRows(10000) });
    if (imported.error) throw new Error(imported.error);
    const count = (await hostCommand(browser, "db_get_parts", { q: null })).ok.length;
    const listed = (r) => {
      if (r.length !== count) throw new Error(`db_get_parts answered ${r.length} parts, not ${count}: ${r.error}`);
    };
    const oldList = await timeRoad(browser, "message", "db_get_parts", { q: null }, { check: listed });
    const newList = await timeRoad(browser, "body", "db_get_parts", { q: null }, { check: listed });
    const listHeaders = headersNote();
    const dbFile = readdirSync(db).map((n) => join(db, n)).find((f) => f.endsWith(".db"));
    const select = plainSelectMs(dbFile, count);
    lines.push(ratioLine(`db_get_parts, ${count} parts, in the page`, oldList, newList) + listHeaders);
    lines.push(`  the plain SELECT of the same ${count} parts (sqlite3, every value read): ${select.toFixed(1)} ms; body road / SELECT ${(newList / select).toFixed(2)}x (goal <= 2x), message road / SELECT ${(oldList / select).toFixed(2)}x`);
  } finally {
    await app.stop();
  }
  console.log(`start-up to first paint: median ${median(startups)} ms over ${RUNS} runs (${startups.join(", ")})`);
  for (const l of lines) console.log(l);
}
