// Throughput of the export writers on generated boards of 1,000, 5,000 and
// 20,000 components with arc footprints, against JSON.stringify of the same
// model (ECXML and IDF writers) and against SheetJS writing the same rows
// directly (power list), in the same run. Run from the repository root:
//
//   node bench/export/bench.mjs [--runs N] [--sizes 20000] [--only cleaned,idf]
//
// Each writer's figure is "min / median" of its ratio to JSON.stringify.
//
// The writers are TypeScript, loaded through Vite's module runner.
// Results also go to bench/results/export.json (not tracked).

import { pageModuleServer, writeBenchResults } from "../lib/pageModules.mjs";
import { cpuNow, lcg, median } from "../lib/numbers.mjs";

const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 7;
const sizesArg = process.argv.indexOf("--sizes");
const SIZES = sizesArg > 0 ? process.argv[sizesArg + 1].split(",").map(Number) : [1_000, 5_000, 20_000];
const onlyArg = process.argv.indexOf("--only");
const ONLY = onlyArg > 0 ? new Set(["json", ...process.argv[onlyArg + 1].split(",")]) : null;

// A rounded rectangle: four straight sides and four quarter arcs.
function roundedRect(w, h, r) {
  const p = (x, y, angle = 0) => ({ x, y, angle, id: 0 });
  return [
    p(-w / 2 + r, -h / 2),
    p(w / 2 - r, -h / 2),
    p(w / 2, -h / 2 + r, 90),
    p(w / 2, h / 2 - r),
    p(w / 2 - r, h / 2, 90),
    p(-w / 2 + r, h / 2),
    p(-w / 2, h / 2 - r, 90),
    p(-w / 2, -h / 2 + r),
    p(-w / 2 + r, -h / 2, 90),
  ];
}

function generateProject(count, rand) {
  const parts = {};
  const partCount = Math.max(50, Math.round(count / 20));
  for (let k = 0; k < partCount; k++) {
    const geometry =
      k % 10 === 0
        ? [
            [
              { x: 0, y: 0, id: 0 },
              { x: 1 + (k % 5), y: 0, angle: 360, id: 0 },
            ],
          ]
        : [roundedRect(2 + (k % 17), 1 + (k % 11), 0.3)];
    parts[`P${k}`] = {
      partNumber: `PN-${k}`,
      packageType: `PKG_${k}`,
      materialName: "Typical Plastic Package",
      thermal: {
        tim: { enabled: false, thicknessMm: 1, materialName: "TIM-3" },
        via: { enabled: false, materialName: "Via-3810" },
      },
      geometry,
      heightMm: 0.5 + (k % 7),
      rjbKPerW: k % 3 === 0 ? 12 : undefined,
      rjcKPerW: k % 3 === 0 ? 4 : undefined,
      tjLimitC: 125,
      thermalModelPath: k % 4 === 0 ? `/models/PN-${k}.zip` : undefined,
    };
  }
  const instances = {};
  for (let i = 0; i < count; i++) {
    const refDes = `U${i}`;
    instances[refDes] = {
      refDes,
      partId: `P${i % partCount}`,
      x: rand() * 300,
      y: rand() * 200,
      rotation: [0, 90, 180, 270, 30, 45][i % 6],
      side: i % 3 === 0 ? "BOTTOM" : "TOP",
      powerDissipationW: rand(),
      active: i % 10 !== 9,
      visible: true,
    };
  }
  const outline = [
    [
      { x: 0, y: 0, id: 0 },
      { x: 300, y: 0, id: 0 },
      { x: 300, y: 200, angle: 180, id: 0 },
      { x: 0, y: 200, id: 0 },
      { x: 0, y: 0, id: 0 },
    ],
  ];
  return {
    parts,
    instances,
    board: { outlineLoops: outline, holes: [], thicknessMm: 1.6, stats: { width: 400, height: 200, thickness: 1.6 } },
    metadata: { sourceFormat: "idf", sourceFileName: "bench.emn" },
  };
}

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
  const server = await pageModuleServer();
  try {
    const exp = await server.ssrLoadModule("/web/features/export/index.ts");
    const xlsx = await exp.loadXlsx();
    const rows = [];
    for (const count of SIZES) {
      const project = generateProject(count, lcg(count));
      const powerRows = exp.buildPowerListRows(project);
      const t = measure({
        json: () => flat(JSON.stringify(project)),
        cleaned: () => flat(exp.buildCleanedEcxml(project, "bench.emn")),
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
  } finally {
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
