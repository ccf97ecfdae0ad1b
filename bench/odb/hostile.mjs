// The ODB++ reader on hostile archives made by scripts/make-hostile-odb.mjs:
// how long a bomb takes to be refused and how much memory it costs, and how
// the reader's time grows with the repeated-attribute-list and unclosed-block
// archives as they double (2.00 is linear). Run from the repository root:
//
//   node --expose-gc bench/odb/hostile.mjs
//
// Goals: a 1 MB archive that expands to 1 GiB refused within 5 s; a 4 KB
// archive with a repeated attribute list read in under 1 s. Results also go
// to bench/results/odb-hostile.json.

import { performance } from "node:perf_hooks";
import { openLayerArchive, repeatedAttributeArchive, tgzBomb, zipBomb } from "../../scripts/make-hostile-odb.mjs";
import { loadPageModules, writeBenchResults } from "../lib/pageModules.mjs";


async function timed(fn) {
  globalThis.gc?.();
  const rss0 = process.memoryUsage().rss;
  let peak = rss0;
  const sampler = setInterval(() => (peak = Math.max(peak, process.memoryUsage().rss)), 5);
  const start = performance.now();
  let outcome;
  try {
    outcome = await fn();
  } catch (error) {
    outcome = error instanceof Error ? error.message : String(error);
  }
  const ms = performance.now() - start;
  clearInterval(sampler);
  peak = Math.max(peak, process.memoryUsage().rss);
  return { ms, peakMB: (peak - rss0) / 1e6, outcome };
}

async function main() {
  const [preview] = await loadPageModules("/web/features/odb/browser/preview.ts");
  const read = (bytes, name) => preview.parseOdbPreview(new File([bytes], name), { rotationMode: "raw" });
  const rows = [];

  const bombs = [
    ["1 GiB, stated honestly", "bomb.tgz", tgzBomb()],
    ["1 GiB, stated 4 KiB", "bomb.tgz", tgzBomb(1 << 30, 4096)],
    ["1 GiB, stated honestly", "bomb.zip", zipBomb()],
    ["1 GiB, stated 4 KiB", "bomb.zip", zipBomb(1 << 30, 4096)],
  ];
  for (const [what, name, bytes] of bombs) {
    const t = await timed(() => read(bytes, name));
    rows.push({
      archive: `${name} ${what}`,
      archiveMB: +(bytes.length / 1e6).toFixed(2),
      ms: Math.round(t.ms),
      peakMB: Math.round(t.peakMB),
      outcome: String(t.outcome).slice(0, 70),
    });
  }

  for (const [label, make, sizes] of [
    ["repeated attribute list, layers", repeatedAttributeArchive, [5000, 10000, 20000]],
    ["LAYER { never closed, blocks", openLayerArchive, [20000, 40000, 80000]],
  ]) {
    let previous = null;
    for (const n of sizes) {
      const bytes = make(n);
      await read(bytes, "job.tgz"); // warm-up
      const t = await timed(() => read(bytes, "job.tgz"));
      rows.push({
        archive: `${label} ${n}`,
        archiveMB: +(bytes.length / 1e6).toFixed(3),
        ms: Math.round(t.ms),
        peakMB: Math.round(t.peakMB),
        outcome: previous === null ? "" : `x${(t.ms / previous).toFixed(2)} for twice the size`,
      });
      previous = t.ms;
    }
  }
  console.table(rows);
  writeBenchResults("odb-hostile.json", 1, rows);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
