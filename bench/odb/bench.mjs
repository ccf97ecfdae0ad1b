// The ODB++ reader against the cost of merely unpacking the same archive and
// splitting every member into lines, on a real archive and on generated jobs
// of two sizes. Run from the repository root:
//
//   node bench/odb/bench.mjs [--runs N] [--large-only]
//
// Times are the process's CPU time; ratios are min / median.
// The real archive is read from ../shared/fixtures/odbpp (CORVADEL_FIXTURES
// points elsewhere) and skipped when absent. The reader is TypeScript,
// bundled as the pages are. Results also go to bench/results/odb.json.

import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { loadPageModules, root, writeBenchResults } from "../lib/pageModules.mjs";
import { cpuNow, lcg, median } from "../lib/numbers.mjs";

const runsArg = process.argv.indexOf("--runs");
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 7;
const FIXTURES = process.env.CORVADEL_FIXTURES ?? resolve(root, "../shared/fixtures");
const SAMPLE = resolve(FIXTURES, "odbpp/sample_design.tgz");

const f = (v) => v.toFixed(4);

/** A job of `components` placed parts and about `contours` contour records. */
function generateJob(components, contours) {
  const rand = lcg(components);
  const packages = 500;
  const perPackage = Math.floor((contours * 0.8) / packages);
  const profileRecords = contours - perPackage * packages;
  const eda = ["UNITS=MM", "HDR bench"];
  for (let p = 0; p < packages; p++) {
    eda.push(`# PKG ${p}`, `PKG PKG_${p}_QFN 1.0 -2 -1 2 1;;ID=${p}`, "OB -2 -1 I");
    for (let k = 1; k < perPackage - 1; k++) {
      const t = (k / perPackage) * 2 * Math.PI;
      eda.push(
        k % 10 === 0
          ? `OC ${f(2 * Math.cos(t))} ${f(Math.sin(t))} 0 0 N`
          : `OS ${f(2 * Math.cos(t))} ${f(Math.sin(t))}`,
      );
    }
    eda.push("OE");
    for (let n = 0; n < 4; n++) eda.push(`PIN ${n + 1} S ${n - 1.5} 0 0 U U ID=${n}`, `RC ${n - 1.7} -0.2 0.4 0.4`);
  }
  const profile = ["UNITS=MM", "S P 0", "OB 0 0 I"];
  for (let k = 1; k < profileRecords - 1; k++) {
    const t = (k / profileRecords) * 2 * Math.PI;
    profile.push(`OS ${f(150 + 150 * Math.cos(t))} ${f(100 + 100 * Math.sin(t))}`);
  }
  profile.push("OE");
  const files = { top: ["UNITS=MM", "@0 .comp_height", ""], bot: ["UNITS=MM", "@0 .comp_height", ""] };
  for (let i = 0; i < components; i++) {
    const side = i % 3 === 0 ? "bot" : "top";
    const x = rand() * 300;
    const y = rand() * 200;
    const r = 90 * (i % 4);
    const out = files[side];
    out.push(
      `# CMP ${i}`,
      `CMP ${i % packages} ${f(x)} ${f(y)} ${r} ${side === "bot" ? "M" : "N"} U${i} PN-${i % 700}-X ;0=${f(0.5 + rand())}`,
    );
    out.push(`PRP PART_NUMBER 'PN-${i % 700}-X'`, `PRP DESCRIPTION 'generated part ${i}'`);
    for (let n = 0; n < 4; n++) out.push(`TOP ${n} ${f(x + n)} ${f(y)} ${r} N 0 0 ${n}`);
  }
  return {
    "job/misc/info": "UNITS=MM\nSAVE_APP=bench\n",
    "job/matrix/matrix":
      "LAYER {\nROW=1\nCONTEXT=BOARD\nTYPE=SIGNAL\nNAME=top\n}\nLAYER {\nROW=2\nCONTEXT=BOARD\nTYPE=SIGNAL\nNAME=bottom\n}\n",
    "job/misc/attrlist": "UNITS=MM\n.board_thickness = 1.6\n",
    "job/steps/pcb/profile": profile.join("\n"),
    "job/steps/pcb/eda/data": eda.join("\n"),
    "job/steps/pcb/layers/comp_+_top/components": files.top.join("\n"),
    "job/steps/pcb/layers/comp_+_bot/components": files.bot.join("\n"),
  };
}

async function measure(archive, preview, bytes, name) {
  const file = () => new File([bytes], name);
  // What any reader must at least do: unpack, decode and split every member into lines.
  const baseline = async () => {
    let lines = 0;
    for (const entry of await archive.readArchive(file())) lines += archive.splitLines(archive.entryText(entry)).length;
    return lines;
  };
  const reader = () => preview.parseOdbPreview(file(), { rotationMode: "raw" });
  const base = [];
  const read = [];
  let result = null;
  let lines = 0;
  for (let run = 0; run < RUNS + 2; run++) {
    const order = run % 2 === 0 ? ["base", "reader"] : ["reader", "base"];
    for (const which of order) {
      const start = cpuNow();
      if (which === "base") lines = await baseline();
      else result = await reader();
      const ms = cpuNow() - start;
      if (run >= 2) (which === "base" ? base : read).push(ms);
    }
  }
  const ratio = `${(Math.min(...read) / Math.min(...base)).toFixed(2)} / ${(median(read) / median(base)).toFixed(2)}`;
  return { baselineMs: median(base), readerMs: median(read), ratio, lines, result };
}

async function main() {
  const [archive, preview] = await loadPageModules("/web/features/odb/archive.ts", "/web/features/odb/browser/preview.ts");
  const rows = [];
  if (existsSync(SAMPLE)) {
    const bytes = readFileSync(SAMPLE);
    const m = await measure(archive, preview, bytes, "sample_design.tgz");
    if (m.result.count !== 813) throw new Error(`sample_design gave ${m.result.count} components`);
    rows.push({
      job: "sample_design.tgz",
      archiveMB: +(bytes.length / 1e6).toFixed(2),
      lines: m.lines,
      baselineMs: +m.baselineMs.toFixed(1),
      readerMs: +m.readerMs.toFixed(1),
      ratio: m.ratio,
    });
  } else {
    console.log(`skipping the real archive: ${SAMPLE} not found`);
  }
  const jobs = process.argv.includes("--large-only")
    ? [[20_000, 100_000]]
    : [
        [10_000, 50_000],
        [20_000, 100_000],
      ];
  for (const [components, contours] of jobs) {
    const job = generateJob(components, contours);
    const entries = Object.entries(job).map(([path, text]) => ({ path, data: archive.encodeText(text) }));
    const bytes = await archive.writeArchive(entries, "job.tgz");
    const m = await measure(archive, preview, bytes, "job.tgz");
    if (m.result.count !== components)
      throw new Error(`generated job gave ${m.result.count} of ${components} components`);
    rows.push({
      job: `${components} components, ${contours} contour records`,
      archiveMB: +(bytes.length / 1e6).toFixed(2),
      lines: m.lines,
      baselineMs: +m.baselineMs.toFixed(1),
      readerMs: +m.readerMs.toFixed(1),
      ratio: m.ratio,
    });
  }
  console.table(rows);
  const generated = rows.filter((r) => r.job !== "sample_design.tgz");
  if (generated.length === 2) {
    console.log(
      `full size / half size reader time: ${(generated[1].readerMs / generated[0].readerMs).toFixed(2)} (2.00 is linear)`,
    );
  }
  writeBenchResults("odb.json", RUNS, rows);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
