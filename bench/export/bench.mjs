// Throughput of the export writers on generated boards of 1,000, 5,000 and
// 20,000 components with arc footprints, against JSON.stringify of the same
// model (ECXML and IDF writers) and against SheetJS writing the same rows
// directly (power list), in the same run. Run from the repository root:
//
//   node bench/export/bench.mjs [--runs N] [--sizes 20000] [--only cleaned,idf]
//
// Each writer's figure is "min / median" of its ratio to JSON.stringify.
//
// The writers are TypeScript, bundled as the pages are.
// Results also go to bench/results/export.json (not tracked).

import { loadPageModules, writeBenchResults } from "../lib/pageModules.mjs";
import { cpuNow, lcg, median } from "../lib/numbers.mjs";
import { exportProject } from "../lib/projects.mjs";

const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 7;
const sizesArg = process.argv.indexOf("--sizes");
const SIZES = sizesArg > 0 ? process.argv[sizesArg + 1].split(",").map(Number) : [1_000, 5_000, 20_000];
const onlyArg = process.argv.indexOf("--only");
const ONLY = onlyArg > 0 ? new Set(["json", ...process.argv[onlyArg + 1].split(",")]) : null;

// A string built by appending is stored as pieces until first read; reading
// one character makes V8 lay it out flat, so the writers pay for that here.
const flat = (text) => text.charCodeAt(text.length >> 1);

function measure(allTasks) {
  const tasks = Object.fromEntries(Object.entries(allTasks).filter(([k]) => ONLY === null || ONLY.has(k)));
  const samples = Object.fromEntries(Object.keys(tasks).map((k) => [k, []]));
  const names = Object.keys(tasks);
  for (let run = 0; run < RUNS + 2; run++) {
    // Rotate the order so that no task always runs on a warm or a cold heap.
    const order = names.map((_, i) => names[(i + run) % names.length]);
    for (const name of order) {
      const start = cpuNow();
      tasks[name]();
      const ms = cpuNow() - start;
      if (run >= 2) samples[name].push(ms);
    }
  }
  return Object.fromEntries(names.map((k) => [k, { median: median(samples[k]), min: Math.min(...samples[k]) }]));
}

async function main() {
  const [exp] = await loadPageModules("/web/features/export/index.ts");
  const xlsx = await exp.loadXlsx();
  const rows = [];
  for (const count of SIZES) {
    const project = exportProject(count, lcg(count));
    const powerRows = exp.buildPowerListRows(project);
    const t = measure({
      json: () => flat(JSON.stringify(project)),
      // The bytes of the file, as the export writes them.
      cleaned: () => exp.buildCleanedEcxmlBytes(project, "bench.emn"),
      via: () => flat(exp.buildThermalViaEcxml(project, {})),
      pad: () => flat(exp.buildThermalPadEcxml(project, { padThicknessMm: 1, pcbThicknessMm: 1.6 })),
      idf: () => exp.buildCleanedIdfPackage(project, "bench.emn", true),
      powerList: () => exp.writePowerListWorkbook(xlsx, exp.buildPowerListRows(project)),
      sheetjs: () => {
        const book = xlsx.utils.book_new();
        xlsx.utils.book_append_sheet(book, xlsx.utils.json_to_sheet(powerRows), "Active Components");
        xlsx.write(book, { type: "array", bookType: "xlsx" });
      },
    });
    const r = (v) => +v.toFixed(2);
    const x = (name) =>
      t[name] === undefined
        ? "-"
        : `${(t[name].min / t.json.min).toFixed(2)} / ${(t[name].median / t.json.median).toFixed(2)}`;
    rows.push({
      components: count,
      jsonMs: r(t.json.median),
      cleanedMs: t.cleaned ? r(t.cleaned.median) : "-",
      cleanedX: x("cleaned"),
      viaX: x("via"),
      padX: x("pad"),
      idfMs: t.idf ? r(t.idf.median) : "-",
      idfX: x("idf"),
      powerListX:
        t.powerList && t.sheetjs
          ? `${(t.powerList.min / t.sheetjs.min).toFixed(2)} / ${(t.powerList.median / t.sheetjs.median).toFixed(2)}`
          : "-",
    });
  }
  console.table(rows);
  writeBenchResults("export.json", RUNS, rows);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
