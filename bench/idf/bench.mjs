// Throughput of the IDF readers on a generated large board, against the cost
// of merely splitting the same text into trimmed lines and blank-separated
// fields. Run from the repository root:
//
//   node bench/idf/bench.mjs [--runs N]
//
// The readers are TypeScript; they are loaded through Vite's module runner so
// the measured code is the plain transpiled source, nothing instrumented.
// Results also go to bench/results/idf.json (not tracked).

import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { performance } from "node:perf_hooks";
import { createServer } from "vite";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 7;

// Full size (scale 1): 50,000 placements, 100,000 drilled holes, 2,000
// library parts, about 15 MB of text; the other scales show how time grows.
const FULL = { placements: 50_000, holes: 100_000, parts: 2_000 };
const SCALES = [0.25, 0.5, 1, 2];

// Deterministic generator so that runs compare.
function lcg(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

function partName(k) {
  // Every fifth part has a blank in its number and so is written quoted, as
  // real exports do; the rest are bare names.
  const pkg = `PKG_${k % 97}_${k}`;
  const pn = k % 5 === 0 ? `"PN ${k} REV-A"` : `PN-${k}-X`;
  return { pkg, pn };
}

function generateBoard({ placements, holes, parts }, rand) {
  const out = [];
  out.push(".HEADER", "BOARD_FILE 3.0 bench_gen 2024/01/01.00:00:00 1", "bench_board THOU", ".END_HEADER");
  out.push(".BOARD_OUTLINE ECAD", "62.0");
  for (let i = 0; i <= 64; i++) {
    const t = (i / 64) * 2 * Math.PI;
    out.push(`0 ${(5000 + 4000 * Math.cos(t)).toFixed(3)} ${(5000 + 3000 * Math.sin(t)).toFixed(3)} ${i % 8 === 0 ? "45.000" : "0.000"}`);
  }
  out.push("1 2500.0 2500.0 0.0", "1 2600.0 2500.0 360.0", ".END_BOARD_OUTLINE");
  out.push(".DRILLED_HOLES");
  for (let i = 0; i < holes; i++) {
    const owner = i % 3 === 0 ? `U${i % placements}` : "BOARD";
    const kind = owner === "BOARD" ? "VIA" : "PIN";
    out.push(`${(10 + rand() * 40).toFixed(6)} ${(rand() * 10000).toFixed(6)} ${(rand() * 10000).toFixed(6)} PTH    ${owner}    ${kind}    ECAD`);
  }
  out.push(".END_DRILLED_HOLES", ".PLACEMENT");
  for (let i = 0; i < placements; i++) {
    const { pkg, pn } = partName(i % parts);
    const side = i % 3 === 0 ? "BOTTOM" : "TOP";
    out.push(`${pkg}  ${pn}  R${i}`);
    out.push(`   ${(rand() * 10000).toFixed(2)}     ${(rand() * 10000).toFixed(2)}        0.00      ${(90 * (i % 4)).toFixed(3)}  ${side}  PLACED`);
  }
  out.push(".END_PLACEMENT", "");
  return out.join("\r\n");
}

function generateLibrary({ parts }, rand) {
  const out = [".HEADER", "LIBRARY_FILE 3.0 bench_gen 2024/01/01.00:00:00 1", ".END_HEADER"];
  for (let k = 0; k < parts; k++) {
    const { pkg, pn } = partName(k);
    out.push(".ELECTRICAL", `${pkg}  ${pn}  THOU  ${(20 + rand() * 200).toFixed(2)}`);
    const n = 40 + (k % 70);
    for (let i = 0; i < n; i++) {
      const t = (i / n) * 2 * Math.PI;
      out.push(`0 ${(100 * Math.cos(t)).toFixed(3)} ${(80 * Math.sin(t)).toFixed(3)} ${i % 6 === 5 ? "90.000" : "0.000"}`);
    }
    out.push("PROP CAPACITANCE 100.0", "PROP TOLERANCE 5.0", ".END_ELECTRICAL");
  }
  out.push("");
  return out.join("\r\n");
}

// What any reader must at least do: lines, trimmed, split into fields.
function splitBaseline(text) {
  let fields = 0;
  for (const line of text.split(/\r?\n/)) fields += line.trim().split(/\s+/).length;
  return fields;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function time(fn, text) {
  const start = performance.now();
  const result = fn(text);
  return { ms: performance.now() - start, result };
}

async function main() {
  const server = await createServer({
    root,
    configFile: false,
    logLevel: "error",
    appType: "custom",
    server: { middlewareMode: true, hmr: false, ws: false },
    resolve: { alias: { "@": resolve(root, "web") } },
  });
  try {
    const emn = await server.ssrLoadModule("/web/features/idf/emn.ts");
    const emp = await server.ssrLoadModule("/web/features/idf/emp.ts");
    const rows = [];
    for (const scale of SCALES) {
      const size = {
        placements: Math.round(FULL.placements * scale),
        holes: Math.round(FULL.holes * scale),
        parts: Math.round(FULL.parts * scale),
      };
      const board = generateBoard(size, lcg(1));
      const library = generateLibrary(size, lcg(2));
      const samples = { baseBoard: [], emn: [], baseLib: [], emp: [], geometry: [] };
      let check = null;
      for (let run = 0; run < RUNS + 2; run++) {
        // Alternate the order so that neither side always runs on a warm heap.
        const order = run % 2 === 0 ? ["base", "reader"] : ["reader", "base"];
        for (const which of order) {
          if (which === "base") {
            const b = time(splitBaseline, board);
            const l = time(splitBaseline, library);
            if (run >= 2) {
              samples.baseBoard.push(b.ms);
              samples.baseLib.push(l.ms);
            }
          } else {
            const b = time(emn.parseEmn, board);
            const l = time(emp.parseEmpDetailed, library);
            if (run >= 2) {
              samples.emn.push(b.ms);
              samples.emp.push(l.ms);
            }
            // What the import does next with each definition's outline rows.
            const g = time((defs) => defs.map((d) => emp.parseEmpPartGeometry(d.geometryLines)), l.result.components);
            if (run >= 2) samples.geometry.push(g.ms);
            check = { board: b.result, library: l.result };
          }
        }
      }
      if (check.board.components.length !== size.placements || check.board.holes.length !== size.holes) {
        throw new Error(`reader result does not match the generated board at scale ${scale}`);
      }
      if (check.library.components.length !== size.parts || check.library.diagnostics.length !== 0) {
        throw new Error(`reader result does not match the generated library at scale ${scale}`);
      }
      if (check.board.diagnostics !== undefined) throw new Error("generated board gave issues");
      const mb = (text) => Buffer.byteLength(text) / 1e6;
      rows.push({
        scale,
        ...size,
        boardMB: +mb(board).toFixed(2),
        libraryMB: +mb(library).toFixed(2),
        baselineBoardMs: +median(samples.baseBoard).toFixed(1),
        parseEmnMs: +median(samples.emn).toFixed(1),
        emnRatio: +(median(samples.emn) / median(samples.baseBoard)).toFixed(2),
        baselineLibraryMs: +median(samples.baseLib).toFixed(1),
        parseEmpDetailedMs: +median(samples.emp).toFixed(1),
        empRatio: +(median(samples.emp) / median(samples.baseLib)).toFixed(2),
        empWithGeometryRatio: +((median(samples.emp) + median(samples.geometry)) / median(samples.baseLib)).toFixed(2),
        parseEmnMsPerMB: +(median(samples.emn) / mb(board)).toFixed(1),
        parseEmpDetailedMsPerMB: +(median(samples.emp) / mb(library)).toFixed(1),
      });
    }
    console.table(rows);
    const resultsDir = resolve(root, "bench/results");
    mkdirSync(resultsDir, { recursive: true });
    writeFileSync(
      resolve(resultsDir, "idf.json"),
      JSON.stringify({ node: process.version, runs: RUNS, generatedAt: new Date().toISOString(), rows }, null, 2),
    );
  } finally {
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
