// STL and OBJ export of the solid view on generated boards of 1,000, 5,000
// and 20,000 components (200 footprints, a tenth with arcs, both sides):
// collecting the export model plus the exporter's text, against formatting
// the same triangles as ASCII STL in a plain loop, in the same run.
// Run from the repository root:
//
//   node --expose-gc bench/preview/export.mjs [--runs N]
//
// Results also go to bench/results/preview-export.json (not tracked).

import { mkdirSync, writeFileSync } from "node:fs";
import { resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { loadPageModules, root } from "../lib/pageModules.mjs";
import { lcg, median } from "../lib/numbers.mjs";
import { sceneBoard } from "../lib/projects.mjs";

const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 3;
const SIZES = [1_000, 5_000, 20_000];

// The baseline: the same triangles, already in scene coordinates, as STL text.
function plainStl(triangles) {
  let out = "solid exported\n";
  const n = triangles.length / 9;
  for (let t = 0; t < n; t++) {
    const o = t * 9;
    const ax = triangles[o + 3] - triangles[o], ay = triangles[o + 4] - triangles[o + 1], az = triangles[o + 5] - triangles[o + 2];
    const bx = triangles[o + 6] - triangles[o], by = triangles[o + 7] - triangles[o + 1], bz = triangles[o + 8] - triangles[o + 2];
    let nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const l = Math.hypot(nx, ny, nz) || 1;
    nx /= l; ny /= l; nz /= l;
    out += `\tfacet normal ${nx} ${ny} ${nz}\n\t\touter loop\n`;
    for (let k = 0; k < 3; k++) out += `\t\t\tvertex ${triangles[o + 3 * k]} ${triangles[o + 3 * k + 1]} ${triangles[o + 3 * k + 2]}\n`;
    out += "\t\tendloop\n\tendfacet\n";
  }
  return out + "endsolid exported\n";
}

function trianglesOf(model) {
  const parts = [];
  let total = 0;
  for (const mesh of model.children) {
    const g = mesh.geometry;
    const pos = g.getAttribute("position");
    const index = g.getIndex();
    const count = index ? index.count : pos.count;
    const out = new Float64Array(count * 3);
    for (let i = 0; i < count; i++) {
      const v = index ? index.getX(i) : i;
      out[3 * i] = pos.getX(v); out[3 * i + 1] = pos.getY(v); out[3 * i + 2] = pos.getZ(v);
    }
    parts.push(out);
    total += out.length;
  }
  const all = new Float64Array(total);
  let at = 0;
  for (const p of parts) { all.set(p, at); at += p.length; }
  return all;
}

const mb = (bytes) => Math.round(bytes / 1e6);

async function main() {
  const [scene, exp] = await loadPageModules("/web/features/preview/scene3d.ts", "/web/features/preview/exportMeshes.ts");
  const rows = [];
  for (const count of SIZES) {
    const { outline, components } = sceneBoard(count, lcg(count));
    const { fitRoot } = scene.buildFitRoot(outline, [], components);
    const samples = { stl: [], obj: [], plain: [] };
    let bytes = 0;
    let peak = 0;
    for (let r = 0; r < RUNS; r++) {
      for (const [name, toText] of [["stl", exp.stlText], ["obj", exp.objText]]) {
        globalThis.gc?.();
        const before = process.memoryUsage().rss;
        const t0 = performance.now();
        const model = exp.collectExportMeshes(fitRoot);
        const text = toText(model);
        samples[name].push(performance.now() - t0);
        peak = Math.max(peak, process.memoryUsage().rss - before);
        if (name === "stl") bytes = text.length;
        exp.releaseExportMeshes(model);
      }
      const model = exp.collectExportMeshes(fitRoot);
      const triangles = trianglesOf(model);
      exp.releaseExportMeshes(model);
      const t0 = performance.now();
      plainStl(triangles);
      samples.plain.push(performance.now() - t0);
    }
    const row = {
      components: count,
      stlMs: Math.round(median(samples.stl)),
      objMs: Math.round(median(samples.obj)),
      plainStlMs: Math.round(median(samples.plain)),
      stlRatio: +(median(samples.stl) / median(samples.plain)).toFixed(2),
      objRatio: +(median(samples.obj) / median(samples.plain)).toFixed(2),
      stlMB: mb(bytes),
      peakRssGrowthMB: mb(peak),
      maxRssMB: Math.round(process.resourceUsage().maxRSS / 1024),
    };
    rows.push(row);
    console.log(JSON.stringify(row));
  }
  mkdirSync(resolve(root, "bench/results"), { recursive: true });
  writeFileSync(resolve(root, "bench/results/preview-export.json"), JSON.stringify(rows, null, 2));
}

await main();
