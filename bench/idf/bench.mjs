// Throughput of the IDF readers on a generated large board, against the cost
// of merely splitting the same text into trimmed lines and blank-separated
// fields, and against a floor in C++ (bench/idf/floor.cpp, compiled here with
// the system's c++: fields split and every number converted with
// std::from_chars). The first read of the full-size board in this process
// (cold code) is shown beside the warm ones. Run from the repository root:
//
//   node bench/idf/bench.mjs [--runs N] [--scales 0.5,1]
//
// The readers are TypeScript, bundled as the pages are (bench/lib/pageModules.mjs),
// so the measured code is what the program runs, nothing instrumented.
// Results also go to bench/results/idf.json (not tracked).

import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { loadPageModules, root, writeBenchResults } from "../lib/pageModules.mjs";
import { generateBoard, generateLibrary, FULL_BOARD, boardAtScale } from "../lib/idfBoards.mjs";
import { cpuNow, lcg, median } from "../lib/numbers.mjs";

const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 7;

// Full size (scale 1): 50,000 placements, 100,000 drilled holes, 2,000
// library parts, about 15 MB of text; the other scales show how time grows.
const scalesArg = process.argv.indexOf("--scales");
const SCALES = scalesArg > 0 ? process.argv[scalesArg + 1].split(",").map(Number) : [0.25, 0.5, 1, 2];

// What any reader must at least do: lines, trimmed, split into fields.
function splitBaseline(text) {
  let fields = 0;
  for (const line of text.split(/\r?\n/)) fields += line.trim().split(/\s+/).length;
  return fields;
}

function minimum(values) {
  return Math.min(...values);
}

/** Compiles the C++ floor into `dir`; its path. */
function buildFloor(dir) {
  const exe = join(dir, "floor");
  execFileSync("c++", ["-O2", "-std=c++20", "-o", exe, resolve(root, "bench/idf/floor.cpp")], { stdio: "inherit" });
  return exe;
}

/** The floor's milliseconds for each of `runs` reads of both texts. */
function runFloor(exe, dir, board, library, runs) {
  writeFileSync(join(dir, "board.emn"), board);
  writeFileSync(join(dir, "library.emp"), library);
  const out = execFileSync(exe, [join(dir, "board.emn"), join(dir, "library.emp"), String(runs)], { encoding: "utf8" });
  return out
    .trim()
    .split("\n")
    .map((line) => Number(line.split(" ")[0]));
}

function time(fn, text) {
  const start = cpuNow();
  const result = fn(text);
  return { ms: cpuNow() - start, result };
}

async function main() {
  const [emn, emp] = await loadPageModules("/web/features/idf/emn.ts", "/web/features/idf/emp.ts");
  const dir = mkdtempSync(join(tmpdir(), "corvadel-idf-bench-"));
  const floorExe = buildFloor(dir);
  // The first read in this process, before any other: the readers' code is cold.
  const coldBoard = generateBoard(FULL_BOARD, lcg(1));
  const coldLibrary = generateLibrary(FULL_BOARD, lcg(2));
  const coldStart = cpuNow();
  emn.parseEmn(coldBoard);
  emp.parseEmpDetailed(coldLibrary);
  const coldMs = cpuNow() - coldStart;
  const rows = [];
  for (const scale of SCALES) {
    const size = boardAtScale(scale);
    const board = generateBoard(size, lcg(1));
    const library = generateLibrary(size, lcg(2));
    const samples = { baseBoard: [], emn: [], baseLib: [], emp: [], geometry: [], readers: [], withGeometry: [] };
    const floor = runFloor(floorExe, dir, board, library, RUNS + 2).slice(2);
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
          if (run >= 2) {
            samples.geometry.push(g.ms);
            samples.readers.push(b.ms + l.ms);
            samples.withGeometry.push(b.ms + l.ms + g.ms);
          }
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
      floorMs: +median(floor).toFixed(1),
      // Both readers against the floor, min / median.
      floorRatio: `${(minimum(samples.readers) / minimum(floor)).toFixed(2)} / ${(median(samples.readers) / median(floor)).toFixed(2)}`,
      withGeometryFloorRatio: `${(minimum(samples.withGeometry) / minimum(floor)).toFixed(2)} / ${(median(samples.withGeometry) / median(floor)).toFixed(2)}`,
      ...(scale === 1
        ? { coldMs: +coldMs.toFixed(1), coldRatio: +(coldMs / median(samples.readers)).toFixed(2) }
        : {}),
      parseEmnMsPerMB: +(median(samples.emn) / mb(board)).toFixed(1),
      parseEmpDetailedMsPerMB: +(median(samples.emp) / mb(library)).toFixed(1),
    });
  }
  console.table(rows);
  writeBenchResults("idf.json", RUNS, rows);
  rmSync(dir, { recursive: true, force: true });
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
