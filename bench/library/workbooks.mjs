// Reading hostile and large part workbooks (scripts/make-hostile-workbooks.mjs):
// the time each read takes to its rows or its refusal, and the process's peak
// memory above what it held before, each case in a fresh Node process so one
// case's garbage does not count for the next. Run from the repository root:
//
//   node bench/library/workbooks.mjs [case name ...]
//
// The page's reader is the same module (web/frame/partWorkbook.ts), bundled as the pages are.

import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import { performance } from "node:perf_hooks";
import { loadPageModules, writeBenchResults } from "../lib/pageModules.mjs";
import { workbookCases } from "../../scripts/make-hostile-workbooks.mjs";

const self = fileURLToPath(import.meta.url);

async function runOne(name) {
  const c = workbookCases().find((k) => k.name === name);
  const bytes = c.make();
  const [wb] = await loadPageModules("/web/frame/partWorkbook.ts");
  await wb.loadSheetLib();
  global.gc?.();
  const before = process.memoryUsage().rss;
  let peak = before;
  const sampler = setInterval(() => (peak = Math.max(peak, process.memoryUsage().rss)), 5);
  const start = performance.now();
  let outcome;
  try {
    const read = await wb.parseExcelFileWithProblems(new File([bytes], c.name));
    outcome = `${read.rows.length} parts${read.cutRows ? `, cut from ${read.cutRows} rows` : ""}${read.otherSheets.length ? `, ${read.otherSheets.length} sheets unread` : ""}`;
  } catch (error) {
    outcome = `refused: ${error.message}`;
  }
  const ms = performance.now() - start;
  clearInterval(sampler);
  peak = Math.max(peak, process.memoryUsage().rss);
  return { name, fileBytes: bytes.length, ms: Math.round(ms), peakMiB: Math.round((peak - before) / 2 ** 20), outcome };
}

if (process.argv[2] === "--one") {
  process.stdout.write(JSON.stringify(await runOne(process.argv[3])));
} else {
  const wanted = process.argv.slice(2);
  const rows = [];
  for (const c of workbookCases()) {
    if (wanted.length > 0 && !wanted.includes(c.name)) continue;
    const out = execFileSync(process.execPath, ["--expose-gc", self, "--one", c.name], { maxBuffer: 1 << 20 });
    const row = JSON.parse(out.toString());
    rows.push(row);
    console.log(`${row.name.padEnd(32)} ${String(row.ms).padStart(7)} ms ${String(row.peakMiB).padStart(6)} MiB  ${row.outcome}`);
  }
  writeBenchResults("workbooks.json", 1, rows);
}
