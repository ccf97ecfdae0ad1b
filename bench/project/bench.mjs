// Project file cost on generated boards of 1,000, 5,000 and 20,000
// components: the snapshot text, the hash a save takes of it and
// opening with the checks, each against plain JSON.stringify / JSON.parse of
// the same model in the same run. Edits only count a change; the text and its
// hash are built when a save runs. Run from the repository root:
//
//   node --expose-gc bench/project/bench.mjs [--runs N]
//
// With --expose-gc a collection runs before each sample, so one sample does
// not pay for the garbage of the one before it.
// The modules are TypeScript, loaded through Vite's module runner.
// Results also go to bench/results/project.json (not tracked).

import { mkdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { pageModuleServer, root } from "../lib/pageModules.mjs";
import { lcg, median } from "../lib/numbers.mjs";

const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 9;
const SIZES = [1_000, 5_000, 20_000];

/** A board as an import leaves it: a part per ten components with outlines, thermal data, match state. */
function generateProject(count, rand) {
  const parts = {};
  const partIds = [];
  for (let k = 0; k < Math.max(1, Math.floor(count / 10)); k++) {
    const id = `PN-${k}::PKG_${k % 97}`;
    const w = 0.5 + rand() * 10;
    const h = 0.3 + rand() * 8;
    const loop = [];
    for (let i = 0; i <= 12; i++) loop.push({ x: (w * Math.cos(i / 2)) / 2, y: (h * Math.sin(i / 2)) / 2, id: 0, angle: i % 4 === 0 ? 90 : 0 });
    parts[id] = {
      partNumber: `PN-${k}`,
      packageType: `PKG_${k % 97}`,
      heightMm: Math.round(rand() * 500) / 100,
      geometry: [loop],
      materialName: "Typical Plastic Package",
      thermal: { tim: { enabled: false, thicknessMm: 1, materialName: "TIM-3" }, via: { enabled: false, materialName: "Via-3810" } },
      defaultPowerW: k % 3 === 0 ? 0.25 : undefined,
      match: k % 2 === 0 ? { status: "matched", confidence: 1, source: "partNumber", matchedRecordId: `PN-${k}` } : { status: "unmatched", confidence: 0, source: "none" },
    };
    partIds.push(id);
  }
  const instances = {};
  for (let i = 0; i < count; i++) {
    const refDes = `${["R", "C", "U", "L"][i % 4]}${i + 1}`;
    instances[refDes] = {
      refDes,
      partId: partIds[Math.floor(rand() * partIds.length)],
      x: Math.round(rand() * 300_000) / 1000,
      y: Math.round(rand() * 200_000) / 1000,
      rotation: [0, 90, 180, 270, 45][i % 5],
      side: i % 3 === 0 ? "BOTTOM" : "TOP",
      powerDissipationW: i % 4 === 0 ? Math.round(rand() * 1000) / 1000 : undefined,
      active: i % 11 !== 0,
      visible: true,
    };
  }
  const outline = [];
  for (let i = 0; i < 64; i++) outline.push({ x: 150 + 150 * Math.cos(i / 10), y: 100 + 100 * Math.sin(i / 10), id: 0 });
  const holes = [];
  for (let i = 0; i < count / 2; i++) holes.push({ x: rand() * 300, y: rand() * 200, dia: 0.3 });
  return {
    parts,
    instances,
    board: { outlineLoops: [outline], holes, thicknessMm: 1.6, stats: { width: 300, height: 200, thickness: 1.6 } },
    metadata: { sourceFormat: "idf", sourceFileName: "bench.emn" },
  };
}

// V8 may hand back a long JSON text as a tree of pieces and join them on its
// first read; every use of these texts (the bridge, a comparison) reads them,
// so each measured text is read once, the baseline's too.
function touch(text) {
  return text.charCodeAt(text.length >> 1);
}

function time(fn) {
  globalThis.gc?.();
  const start = performance.now();
  const result = fn();
  return { ms: performance.now() - start, result };
}

async function main() {
  const server = await pageModuleServer();
  try {
    const format = await server.ssrLoadModule("/web/features/project/format.ts");
    const rows = [];
    for (const size of SIZES) {
      const model = generateProject(size, lcg(7));
      const sources = { pcbProject: model, thickness: "1.6", odbStackup: null, importedFileName: "bench.emn" };
      const samples = { stringify: [], snapshot: [], signature: [], parse: [], open: [] };
      let text = "";
      for (let run = 0; run < RUNS; run++) {
        samples.stringify.push(time(() => touch(JSON.stringify(model, null, 2))).ms);
        const snap = time(() => {
          const out = format.serializeCvprojSnapshot(format.buildCvprojSnapshot(format.buildCvprojSnapshotInput(sources)));
          touch(out);
          return out;
        });
        samples.snapshot.push(snap.ms);
        text = snap.result;
        // A save hashes the text it writes to tell an unchanged file; an edit costs nothing until then.
        samples.signature.push(time(() => format.contentHash(text)).ms);
        samples.parse.push(time(() => JSON.parse(text)).ms);
        samples.open.push(time(() => format.parseCvprojText(text)).ms);
      }
      const m = Object.fromEntries(Object.entries(samples).map(([k, v]) => [k, median(v)]));
      rows.push({
        components: size,
        megabytes: Number((Buffer.byteLength(text) / 1e6).toFixed(2)),
        stringifyMs: m.stringify,
        snapshotTextMs: m.snapshot,
        signatureMs: m.signature,
        parseMs: m.parse,
        openWithChecksMs: m.open,
        snapshotRatio: m.snapshot / m.stringify,
        signatureRatio: m.signature / m.stringify,
        openRatio: m.open / m.parse,
      });
    }
    console.log(`project files, median of ${RUNS} runs (ms; ratio to JSON.stringify / JSON.parse of the same model)`);
    console.log("components    MB  stringify  snapshot  ratio  save hash  ratio   parse  open+checks  ratio");
    for (const r of rows) {
      console.log(
        [
          String(r.components).padStart(10),
          r.megabytes.toFixed(2).padStart(5),
          r.stringifyMs.toFixed(1).padStart(10),
          r.snapshotTextMs.toFixed(1).padStart(9),
          r.snapshotRatio.toFixed(2).padStart(6),
          r.signatureMs.toFixed(1).padStart(10),
          r.signatureRatio.toFixed(2).padStart(6),
          r.parseMs.toFixed(1).padStart(7),
          r.openWithChecksMs.toFixed(1).padStart(12),
          r.openRatio.toFixed(2).padStart(6),
        ].join(" "),
      );
    }
    mkdirSync(resolve(root, "bench/results"), { recursive: true });
    writeFileSync(resolve(root, "bench/results/project.json"), JSON.stringify({ runs: RUNS, rows }, null, 2));
  } finally {
    await server.close();
  }
}

await main();
