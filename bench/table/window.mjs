// The component table in the real window: a generated IDF pair of 50,000
// components on 2,000 part numbers imported through File > Import IDF...,
// then WebDriver types into "Search components..." and presses the sort
// buttons. The page times each event to the next painted frame, and in the
// same page a plain filter (four fields lower-cased, `includes`) and a plain
// sort of an equal array. Needs a build (build/corvadel) and a display:
//
//   xvfb-run -a dbus-run-session -- node bench/table/window.mjs [--components N]

import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fakeDialogEnv, fakeZenity, privateBus } from "../../tests/e2e/fakes.mjs";
import { startProgram } from "../../tests/e2e/harness.mjs";
import { median } from "../lib/numbers.mjs";

const countArg = process.argv.indexOf("--components");
const COMPONENTS = countArg > 0 ? Number(process.argv[countArg + 1]) : 50_000;
const PARTS = 2_000;
const TYPED = "PN-1234-X";

function writePair(dir) {
  const emn = [".HEADER", "BOARD_FILE 3.0 bench 2026/01/01.00:00:00 1", "bench MM", ".END_HEADER", ".BOARD_OUTLINE ECAD", "1.6"];
  emn.push("0 0 0 0", "0 500 0 0", "0 500 400 0", "0 0 400 0", "0 0 0 0", ".END_BOARD_OUTLINE", ".PLACEMENT");
  for (let i = 0; i < COMPONENTS; i++) {
    const k = (i * 7919) % PARTS;
    emn.push(`PKG_${k % 97} PN-${k}-X ${"RCUL"[k % 4]}${i + 1}`, `${(i % 500).toFixed(2)} ${(Math.floor(i / 500) % 400).toFixed(2)} 0 0 TOP PLACED`);
  }
  emn.push(".END_PLACEMENT");
  const emp = [".HEADER", "LIBRARY_FILE 3.0 bench 2026/01/01.00:00:00 1", ".END_HEADER"];
  for (let k = 0; k < PARTS; k++) {
    emp.push(".ELECTRICAL", `PKG_${k % 97} PN-${k}-X MM 1.0`, "0 -0.5 -0.5 0", "0 0.5 -0.5 0", "0 0.5 0.5 0", "0 -0.5 0.5 0", "0 -0.5 -0.5 0", ".END_ELECTRICAL");
  }
  writeFileSync(join(dir, "bench.emn"), emn.join("\n") + "\n");
  writeFileSync(join(dir, "bench.emp"), emp.join("\n") + "\n");
  return join(dir, "bench.emn");
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), "corvadel-table-bench-"));
  const board = writePair(dir);
  const bus = await privateBus(dir);
  const program = await startProgram({ env: fakeDialogEnv(bus) });
  fakeZenity(program.home).answer(board);
  const { browser } = program;
  const logFile = join(program.home, ".corvadel", "corvadel.log");
  try {
    for (const t of await browser.$$('[data-slot="menubar-trigger"]')) {
      if ((await t.getText()) === "File") {
        await t.click();
        break;
      }
    }
    for (const item of await browser.$$('[role="menu"] [role="menuitem"]')) {
      if ((await item.getText()) === "Import IDF...") {
        await item.click();
        break;
      }
    }
    await browser.waitUntil(() => existsSync(logFile) && readFileSync(logFile, "utf8").includes("Processing complete!"), { timeout: 300_000, interval: 500 });
    await browser.waitUntil(async () => browser.execute(() => Number(document.querySelector('[role="treegrid"]')?.getAttribute("aria-rowcount") ?? 0) > 0), { timeout: 60_000 });

    // Each input and click is timed from the moment it reaches the page to the
    // frame after the one React's update lands in.
    await browser.execute(() => {
      window.__tableBench = [];
      const time = (event) => {
        const start = performance.now();
        const kind = event.type === "input" ? "type" : "sort";
        requestAnimationFrame(() => setTimeout(() => window.__tableBench.push({ kind, ms: performance.now() - start }), 0));
      };
      document.addEventListener("input", time, true);
      document.addEventListener(
        "click",
        (e) => {
          if (e.target.closest?.('[aria-label^="Sort by"]')) time(e);
        },
        true,
      );
    });
    const search = await browser.$('input[placeholder="Search components..."]');
    for (let round = 0; round < 3; round++) {
      await search.click();
      for (const ch of TYPED) {
        await browser.keys([ch]);
        await new Promise((r) => setTimeout(r, 150));
      }
      for (let i = 0; i < TYPED.length; i++) {
        await browser.keys(["Backspace"]);
        await new Promise((r) => setTimeout(r, 150));
      }
    }
    for (let i = 0; i < 8; i++) {
      await (await browser.$(`button[aria-label="${i % 2 === 0 ? "Sort by power" : "Sort by part number"}"]`)).click();
      await new Promise((r) => setTimeout(r, 300));
    }
    const samples = await browser.execute(() => window.__tableBench);

    const baseline = await browser.execute(
      (count, parts, typed) => {
        const rows = [];
        for (let i = 0; i < count; i++) {
          const k = (i * 7919) % parts;
          rows.push({ refDes: `${"RCUL"[k % 4]}${i + 1}`, partNumber: `PN-${k}-X`, description: "", packageType: `PKG_${k % 97}`, powerDissipationW: undefined });
        }
        const filter = (text) => {
          const needle = text.toLowerCase();
          return rows.filter((r) => r.refDes.toLowerCase().includes(needle) || r.partNumber.toLowerCase().includes(needle) || r.description.toLowerCase().includes(needle) || r.packageType.toLowerCase().includes(needle));
        };
        const filterMs = [];
        const sortMs = [];
        for (let round = 0; round < 3; round++) {
          for (let i = 1; i <= typed.length; i++) {
            const start = performance.now();
            filter(typed.slice(0, i));
            filterMs.push(performance.now() - start);
          }
          for (const byPower of [true, false]) {
            const start = performance.now();
            [...rows].sort(byPower ? (a, b) => (a.powerDissipationW ?? 0) - (b.powerDissipationW ?? 0) : (a, b) => (a.partNumber < b.partNumber ? -1 : a.partNumber > b.partNumber ? 1 : 0));
            sortMs.push(performance.now() - start);
          }
        }
        return { filterMs, sortMs };
      },
      COMPONENTS,
      PARTS,
      TYPED,
    );

    const typeMs = samples.filter((s) => s.kind === "type").map((s) => s.ms);
    const sortMs = samples.filter((s) => s.kind === "sort").map((s) => s.ms);
    console.table([
      { event: "keystroke in search", samples: typeMs.length, medianMs: +median(typeMs).toFixed(1), maxMs: +Math.max(...typeMs).toFixed(1), plainMs: +median(baseline.filterMs).toFixed(1), ratio: +(median(typeMs) / median(baseline.filterMs)).toFixed(2) },
      { event: "sort button", samples: sortMs.length, medianMs: +median(sortMs).toFixed(1), maxMs: +Math.max(...sortMs).toFixed(1), plainMs: +median(baseline.sortMs).toFixed(1), ratio: +(median(sortMs) / median(baseline.sortMs)).toFixed(2) },
    ]);
  } finally {
    await program.stop();
    bus.stop();
    rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
