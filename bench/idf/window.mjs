// The real window's IDF import of the generated large board: the time from
// the click on File > Import IDF... to "Processing complete!", split by the
// timestamps of the log lines. Needs a display; run from the repository root
// after building the program:
//
//   xvfb-run -a node bench/idf/window.mjs
//
// The file dialog is answered by a fake zenity on a session bus without any
// portal, as in the end-to-end tests.

import { mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fakeZenity, privateBus } from "../../tests/e2e/fakes.mjs";
import { startProgram } from "../../tests/e2e/harness.mjs";
import { generateBoard, generateLibrary, lcg } from "./generate.mjs";

const SIZE = { placements: 50_000, holes: 100_000, parts: 2_000 };
const STEPS = [
  "Starting process...",
  "Parsing IDF files...",
  "Matching components against thermal library...",
  "Library match:",
  "IDF Parsed:",
  "Part geometry loaded from EMP",
  "Processing complete!",
];

async function chooseItem(browser, menu, label) {
  for (const t of await browser.$$('[data-slot="menubar-trigger"]')) {
    if ((await t.getText()) === menu) await t.click();
  }
  await browser.waitUntil(async () => browser.execute(() => document.querySelector('[role="menu"]') !== null));
  for (const item of await browser.$$('[role="menu"] [role="menuitem"]')) {
    if ((await item.getText()) === label) return item;
  }
  throw new Error(`no item ${label}`);
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), "corvadel-idf-window-"));
  const zenity = fakeZenity(dir);
  const bus = await privateBus(dir);
  writeFileSync(join(dir, "bench.emn"), generateBoard(SIZE, lcg(1)));
  writeFileSync(join(dir, "bench.emp"), generateLibrary(SIZE, lcg(2)));
  const program = await startProgram({
    env: { PATH: `${zenity.bin}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
  const { browser } = program;
  const logFile = join(program.home, ".corvadel", "corvadel.log");
  const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
  try {
    zenity.pick(join(dir, "bench.emn"));
    const item = await chooseItem(browser, "File", "Import IDF...");
    const clicked = Date.now();
    await item.click();
    await browser.waitUntil(async () => log().includes("Processing complete!"), { timeout: 300_000, interval: 100 });
    await browser.waitUntil(
      async () =>
        browser.execute(() =>
          [...document.querySelectorAll('[data-slot="status-item"]')].some((e) => /^50\D?000 components$/.test(e.textContent)),
        ),
      { timeout: 60_000, interval: 50 },
    );
    const shown = Date.now();
    const lines = log()
      .split("\n")
      .map((line) => /^\[(\d+)\] \[\w+\] (.*)$/.exec(line))
      .filter((m) => m !== null)
      .map((m) => ({ at: Number(m[1]), message: m[2] }));
    const rows = [];
    let previous = clicked;
    for (const step of STEPS) {
      const line = lines.find((l) => l.message.startsWith(step) && l.at >= clicked - 1000);
      if (line === undefined) throw new Error(`no log line "${step}"`);
      rows.push({ until: line.message.slice(0, 60), ms: line.at - previous, sinceClickMs: line.at - clicked });
      previous = line.at;
    }
    rows.push({ until: "status bar shows 50,000 components", ms: shown - previous, sinceClickMs: shown - clicked });
    console.table(rows);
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
