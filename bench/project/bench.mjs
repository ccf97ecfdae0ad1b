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
// The modules are TypeScript, bundled as the pages are.
// Results also go to bench/results/project.json (not tracked).

import { mkdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { loadPageModules, root } from "../lib/pageModules.mjs";
import { lcg, median } from "../lib/numbers.mjs";
import { importedProject } from "../lib/projects.mjs";

const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 9;
const SIZES = [1_000, 5_000, 20_000];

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
  const [format] = await loadPageModules("/web/features/project/format.ts");
  const rows = [];
  for (const size of SIZES) {
    const model = importedProject(size, lcg(7));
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
}

await main();
