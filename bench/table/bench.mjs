// The component table's display list on generated boards, against a plain
// filter (four fields lower-cased, `includes`) and a plain sort of the same
// row array, measured in the same run. Run from the repository root:
//
//   node bench/table/bench.mjs [--runs N]
//
// The module is TypeScript, bundled as the pages are, so the measured code is
// what the program runs. Results also go to
// bench/results/table.json (not tracked).

import { fileURLToPath } from "node:url";
import { performance } from "node:perf_hooks";
import { loadPageModules, writeBenchResults } from "../lib/pageModules.mjs";
import { lcg, median } from "../lib/numbers.mjs";

const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 9;
const SIZES = [5_000, 20_000, 50_000];
const PART_NUMBERS = 2_000;
const TYPED = "pn-1234-x";

export function generateRows(count, rand = lcg(1)) {
  const rows = [];
  for (let i = 0; i < count; i++) {
    const k = Math.floor(rand() * PART_NUMBERS);
    rows.push({
      refDes: `${"RCUL"[k % 4]}${i + 1}`,
      partNumber: k % 50 === 0 ? "" : `PN-${k}-X`,
      description: `Part ${k} description`,
      packageType: `PKG_${k % 97}`,
      powerDissipationW: rand() < 0.1 ? undefined : Math.round(rand() * 1000) / 1000,
      active: rand() > 0.05,
      visible: true,
    });
  }
  return rows;
}

function plainFilter(rows, text) {
  const needle = text.toLowerCase();
  return rows.filter(
    (r) =>
      r.refDes.toLowerCase().includes(needle) ||
      r.partNumber.toLowerCase().includes(needle) ||
      (r.description ?? "").toLowerCase().includes(needle) ||
      (r.packageType ?? "").toLowerCase().includes(needle),
  );
}

function plainSort(rows, key, direction) {
  const sign = direction === "desc" ? -1 : 1;
  const compare =
    key === "power"
      ? (a, b) => ((a.powerDissipationW ?? 0) - (b.powerDissipationW ?? 0)) * sign
      : (a, b) => (a.partNumber < b.partNumber ? -1 : a.partNumber > b.partNumber ? 1 : 0) * sign;
  return [...rows].sort(compare);
}

function time(fn) {
  const start = performance.now();
  fn();
  return performance.now() - start;
}

/** Median over runs of the summed time of a sequence of calls. */
function measure(steps) {
  // Warm-up runs let the compiler settle and fill the per-sort member orders,
  // as the page's earlier keystrokes would.
  for (let run = 0; run < 3; run++) steps.forEach((step) => step());
  const samples = [];
  for (let run = 0; run < RUNS; run++) samples.push(time(() => steps.forEach((step) => step())));
  return median(samples) / steps.length;
}

async function main() {
  const [{ buildDisplayList }] = await loadPageModules("/web/features/board/componentTable.ts");
  const table = [];
  // The first size measured would also pay for compiling the code: run a
  // small board once, unrecorded, before the real ones.
  for (const [size, record] of [[2_000, false], ...SIZES.map((n) => [n, true])]) {
    const rows = generateRows(size);
    const base = { search: "", activeOnly: false, expanded: new Set(), sortKey: "partNumber", sortDirection: "asc" };
    // The first list of a row array also prepares its search text once.
    const firstMs = time(() => buildDisplayList(rows, base));
    const prefixes = [...TYPED].map((_, i) => TYPED.slice(0, i + 1));
    const sorts = [
      ["power", "desc"],
      ["power", "asc"],
      ["partNumber", "asc"],
      ["partNumber", "desc"],
    ];
    const cases = [
      {
        case: "typing (each prefix)",
        list: prefixes.map((text) => () => buildDisplayList(rows, { ...base, search: text })),
        plain: prefixes.map((text) => () => plainFilter(rows, text)),
        shown: buildDisplayList(rows, { ...base, search: TYPED }).items.length,
      },
      {
        case: "one letter ('p')",
        list: [() => buildDisplayList(rows, { ...base, search: "p" })],
        plain: [() => plainFilter(rows, "p")],
        shown: buildDisplayList(rows, { ...base, search: "p" }).items.length,
      },
      {
        case: "sort switches, collapsed",
        list: sorts.map(([sortKey, sortDirection]) => () => buildDisplayList(rows, { ...base, sortKey, sortDirection })),
        plain: sorts.map(([key, direction]) => () => plainSort(rows, key, direction)),
        shown: buildDisplayList(rows, base).items.length,
      },
      {
        case: "sort switches, all shown ('p')",
        list: sorts.map(([sortKey, sortDirection]) => () => buildDisplayList(rows, { ...base, search: "p", sortKey, sortDirection })),
        plain: sorts.map(([key, direction]) => () => plainSort(plainFilter(rows, "p"), key, direction)),
        shown: buildDisplayList(rows, { ...base, search: "p" }).items.length,
      },
    ];
    for (const c of cases) {
      if (!record) {
        measure(c.list);
        continue;
      }
      const listMs = measure(c.list);
      const plainMs = measure(c.plain);
      table.push({
        rows: size,
        case: c.case,
        items: c.shown,
        listMs: +listMs.toFixed(2),
        plainMs: +plainMs.toFixed(2),
        ratio: +(listMs / plainMs).toFixed(2),
        firstListMs: +firstMs.toFixed(1),
      });
    }
  }
  console.table(table);
  writeBenchResults("table.json", RUNS, table);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((error) => {
    console.error(error);
    process.exitCode = 1;
  });
}
