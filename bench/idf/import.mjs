// The whole IDF import (reading, building the model, matching it against the
// library) against the two readers alone, on the generated large board, in
// the same run. Run from the repository root:
//
//   node --expose-gc bench/idf/import.mjs [--runs N] [--scales 0.5,1]
//
// Times are the process's CPU time: on a shared, loaded machine the wall
// clock mostly measures the other processes.
//
// Full size: 50,000 placements, 100,000 drilled holes, a 2,000-part THOU
// library, and 2,000 library records of which half name a board part. The
// other scales show how time grows. Results also go to
// bench/results/idf-import.json (not tracked).

import { loadPageModules, writeBenchResults } from "../lib/pageModules.mjs";
import { generateBoard, generateLibrary, partName, FULL_BOARD, boardAtScale } from "../lib/idfBoards.mjs";
import { cpuNow, lcg, median } from "../lib/numbers.mjs";

const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 7;
const FULL = { ...FULL_BOARD, records: 2_000 };
const scalesArg = process.argv.indexOf("--scales");
const SCALES = scalesArg > 0 ? process.argv[scalesArg + 1].split(",").map(Number) : [0.25, 0.5, 1, 2];

/** Library rows as the host answers them: half name board parts, half do not. */
function libraryRecords(parts, count) {
  const records = [];
  for (let k = 0; k < count; k++) {
    const matching = k % 2 === 0 && k / 2 < parts;
    const partNumber = matching ? partName(k / 2).pn.replaceAll('"', "") : `LIB-ONLY-${k}`;
    records.push({
      id: k + 1,
      partNumber,
      vendorCode: null,
      description: `Part ${k}`,
      power: k % 3 === 0 ? null : 0.01 * (k % 50),
      rja: null,
      rjb: 12.5,
      rjc: 4,
      tjLimit: 125,
      tcLimit: null,
      packageType: null,
      footprint: null,
      height: k % 4 === 0 ? null : 1.2,
      thermalModelPath: null,
      materialName: "Silicon",
      createdAt: "2026-01-01 00:00:00",
      updatedAt: "2026-01-01 00:00:00",
    });
  }
  // The host answers in part-number order.
  return records.sort((a, b) => (a.partNumber < b.partNumber ? -1 : a.partNumber > b.partNumber ? 1 : 0));
}

function time(fn) {
  // With --expose-gc every measurement starts on a collected heap, so one
  // side does not pay for the other's garbage.
  globalThis.gc?.();
  const start = cpuNow();
  const result = fn();
  return { ms: cpuNow() - start, result };
}

async function main() {
  const [emn, emp, build, matching] = await loadPageModules("/web/features/idf/emn.ts", "/web/features/idf/emp.ts", "/web/features/idf/buildProject.ts", "/web/features/board/matching.ts");

  const readers = (board, library) => {
    emn.parseEmn(board);
    emp.parseEmp(library);
  };
  // As the page does it: the library rows first, matched and activated while the model is built.
  const wholeImport = (board, library, rows) => {
    const records = rows.map(matching.toMatchRecord);
    return build.buildIdfProject(board, library, "bench.emn", records).project;
  };

  const rows = [];
  for (const scale of SCALES) {
    const size = boardAtScale(scale);
    const records = Math.round(FULL.records * scale);
    const board = generateBoard(size, lcg(1));
    const library = generateLibrary(size, lcg(2));
    const libraryRows = libraryRecords(size.parts, records);
    const samples = { readers: [], whole: [] };
    let project = null;
    for (let run = 0; run < RUNS + 2; run++) {
      // Alternate the order so that neither side always runs on a warm heap.
      const order = run % 2 === 0 ? ["readers", "whole"] : ["whole", "readers"];
      for (const which of order) {
        if (which === "readers") {
          const r = time(() => readers(board, library));
          if (run >= 2) samples.readers.push(r.ms);
        } else {
          const w = time(() => wholeImport(board, library, libraryRows));
          if (run >= 2) samples.whole.push(w.ms);
          project = w.result;
        }
      }
    }
    const instances = Object.values(project.instances);
    const matched = instances.filter((i) => project.parts[i.partId].match?.status === "matched").length;
    if (instances.length !== size.placements) throw new Error(`expected ${size.placements} instances`);
    if (Object.values(project.parts).filter((p) => p.match?.status === "matched").length !== records / 2) {
      throw new Error(`expected ${records / 2} matched parts at scale ${scale}`);
    }
    if (!(project.board.stats.width > 100 && project.board.stats.width < 500)) throw new Error("board not in mm");
    const readersMs = median(samples.readers);
    const wholeMs = median(samples.whole);
    rows.push({
      scale,
      ...size,
      records,
      matchedInstances: matched,
      readersMs: +readersMs.toFixed(1),
      importMs: +wholeMs.toFixed(1),
      ratio: +(wholeMs / readersMs).toFixed(2),
      minRatio: +(Math.min(...samples.whole) / Math.min(...samples.readers)).toFixed(2),
      importMsPer10kPlacements: +((wholeMs / size.placements) * 10_000).toFixed(1),
    });
  }
  console.table(rows);
  const full = rows.find((r) => r.scale === 1);
  const perUnit = rows.map((r) => r.importMs / r.scale);
  console.log(
    `whole import at full size: ${full?.minRatio} / ${full?.ratio}× (min / median) the two readers (goal: at most 2×); ` +
      `time per unit of size from 0.25× to 2×: ${perUnit.map((v) => v.toFixed(0)).join(", ")} ms ` +
      `(spread ${(Math.max(...perUnit) / Math.min(...perUnit)).toFixed(2)}×)`,
  );
  writeBenchResults("idf-import.json", RUNS, rows);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
