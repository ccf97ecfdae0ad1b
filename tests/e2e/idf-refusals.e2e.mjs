// File > Import IDF... over a loaded board in the real program: files that are
// not boards and panels are refused naming the file, before any library
// dialog, with every file of the database and settings folders unchanged; a
// board read with errors, one not in UTF-8 and a round one are told as they
// are. The shared IDF fixtures are read in place (damaged copies are made in
// a temporary folder); skipped when they are absent.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { fakeDialogEnv, fakeZenity, privateBus } from "./fakes.mjs";
import {
  chooseMenuItem,
  hostCommand,
  needs,
  startProgram,
  statusItems,
  toastTexts,
  waitFor,
  waitForPage,
} from "./harness.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const FIXTURES = join(process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures"), "idf");
const haveFixtures = existsSync(join(FIXTURES, "esp.emn"));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Every file below the folders with its bytes, the log (which the refusals write to) left out. */
function filesOf(...folders) {
  const out = {};
  const walk = (root, folder) => {
    for (const name of readdirSync(folder).sort()) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) walk(root, path);
      else if (name !== "corvadel.log") out[`${root}/${relative(root, path)}`] = readFileSync(path).toString("base64");
    }
  };
  for (const folder of [...new Set(folders)]) if (existsSync(folder)) walk(folder, folder);
  return out;
}

describe(
  "IDF files that are not boards, and boards read with errors",
  { skip: needs(haveFixtures, "shared IDF fixtures absent") },
  () => {
    let dir;
    let zenity;
    let bus;
    let program;
    let browser;
    let db;
    let settings;
    let logFile;
    const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
    /** The dialogs shown after the first `from`, a line of arguments each. */
    const callsSince = (from) => zenity.calls().split("\n").filter(Boolean).slice(from);

    async function chooseBoard(path) {
      const before = callsSince(0).length;
      zenity.answer(path);
      await chooseMenuItem(browser, "File", "Import IDF...");
      return before;
    }

    // An import ends with one of these lines: complete, or read with errors.
    const ends = () => log().match(/Processing complete!|\] Imported with \d+ errors?: /g)?.length ?? 0;
    async function importBoard(path) {
      const before = ends();
      await chooseBoard(path);
      await waitFor(() => ends() > before, `the import of ${path}`, 30000);
    }

    const waitForToast = (...parts) =>
      waitFor(
        async () => (await toastTexts(browser)).find((t) => parts.every((p) => t.includes(p))),
        `a notification "${parts.join(" … ")}"`,
      );

    before(async () => {
      dir = mkdtempSync(join(tmpdir(), "corvadel-idf-refusals-e2e-"));
      bus = await privateBus(dir);
      program = await startProgram({ env: fakeDialogEnv(bus) });
      browser = program.browser;
      zenity = fakeZenity(program.home);
      await waitForPage(browser, '[data-page="board"]');
      const reply = await hostCommand(browser, "settings_get");
      db = reply.ok.databasePath;
      settings = join(program.home, ".corvadel");
      logFile = join(db, "corvadel.log");

      // Files that are no boards, a panel beside other library files, and damaged boards.
      mkdirSync(join(dir, "stray"));
      writeFileSync(join(dir, "stray", "empty.emn"), "");
      writeFileSync(
        join(dir, "stray", "readme.emn"),
        "# Board exports\n\nThe .emn files hold the BOARD_FILE records.\n",
      );
      writeFileSync(join(dir, "stray", "readme.emp"), "not read\n");
      mkdirSync(join(dir, "panel"));
      const board = readFileSync(join(FIXTURES, "board.emn"), "utf8");
      writeFileSync(join(dir, "panel", "panel.emn"), board.replace("BOARD_FILE", "PANEL_FILE"));
      copyFileSync(join(FIXTURES, "library.emp"), join(dir, "panel", "library.emp"));
      copyFileSync(join(FIXTURES, "esp.emp"), join(dir, "panel", "esp.emp"));
      mkdirSync(join(dir, "damaged"));
      writeFileSync(
        join(dir, "damaged", "cut.emn"),
        readFileSync(join(FIXTURES, "beaglebone.emn")).subarray(0, 80_000),
      );
      copyFileSync(join(FIXTURES, "beaglebone.emp"), join(dir, "damaged", "cut.emp"));
      const esp = readFileSync(join(FIXTURES, "esp.emn"));
      const at = esp.indexOf("esp_4l");
      // A µ in the board's name, as a Windows tool writes it (0xB5).
      writeFileSync(
        join(dir, "damaged", "micro.emn"),
        Buffer.concat([esp.subarray(0, at), Buffer.from([0x65, 0xb5]), esp.subarray(at + 6)]),
      );
      copyFileSync(join(FIXTURES, "esp.emp"), join(dir, "damaged", "micro.emp"));
      writeFileSync(
        join(dir, "damaged", "round.emn"),
        [
          ".HEADER",
          'BOARD_FILE 3.0 "Test" 2024/01/01.00:00:00 1',
          "round MM",
          ".END_HEADER",
          ".BOARD_OUTLINE ECAD",
          "1.6",
          "0 50 50 0",
          "0 75 50 360",
          ".END_BOARD_OUTLINE",
          "",
        ].join("\n"),
      );

      await importBoard(join(FIXTURES, "esp.emn"));
      await waitFor(async () => (await statusItems(browser)).includes("218 components"), "esp on the status bar");
      await waitFor(() => existsSync(join(db, "esp.cvproj")), "the autosave of esp", 20000);
      // Past the autosave and the settings writes that follow an import.
      await sleep(2500);
    });

    after(async () => {
      await program?.stop();
      bus?.stop();
      if (dir) rmSync(dir, { recursive: true, force: true });
    });

    it("refuses an empty file, a README and a panel over the loaded board, naming each, changing no file", async () => {
      const figures = await statusItems(browser);
      const files = filesOf(db, settings);
      for (const name of ["/esp.cvproj", "/settings.json", "/workspace.projects.json", "/corvadel.db"]) {
        assert.ok(
          Object.keys(files).some((path) => path.endsWith(name)),
          `${name} not among ${Object.keys(files)}`,
        );
      }
      const active = (await hostCommand(browser, "settings_get")).ok.activeProjectPath;
      assert.ok(active.endsWith("esp.cvproj"), active);
      for (const [path, reason] of [
        [join(dir, "stray", "empty.emn"), "not an IDF board file (no BOARD_FILE header)"],
        [join(dir, "stray", "readme.emn"), "not an IDF board file (no BOARD_FILE header)"],
        [join(dir, "panel", "panel.emn"), "This is an IDF panel file, not a board file."],
      ]) {
        const name = path.slice(path.lastIndexOf("/") + 1);
        const calls = await chooseBoard(path);
        await waitForToast("Import failed", `${name}: ${reason}`);
        await waitFor(() => log().includes(`[error] Import failed: ${name}: ${reason}`), `the log line for ${name}`);
        // Only the board file's dialog was shown: no library dialog before the refusal.
        const shown = callsSince(calls);
        assert.equal(shown.length, 1, `${name}: ${shown.join(" | ")}`);
        assert.ok(shown[0].includes("--title=Select Board File (EMN)"), shown[0]);
        await sleep(1500);
        assert.deepEqual(await statusItems(browser), figures, name);
        assert.deepEqual(filesOf(db, settings), files, `${name} changed a file`);
        assert.equal((await hostCommand(browser, "settings_get")).ok.activeProjectPath, active);
      }
      assert.ok(!log().includes("empty.cvproj") && !existsSync(join(db, "empty.cvproj")));
    });

    it("reads a board that is not UTF-8 as Windows-1252 and says so", async () => {
      await importBoard(join(dir, "damaged", "micro.emn"));
      await waitFor(async () => (await statusItems(browser)).includes("micro.emn"), "micro.emn on the status bar");
      assert.ok((await statusItems(browser)).includes("218 components"));
      assert.ok(log().includes("[warning] micro.emn: Read as Windows-1252: the file is not valid UTF-8"));
    });

    it("shows the encoding and the height warnings in Tool > Diagnostics", async () => {
      const issues = () =>
        browser.execute(() =>
          [...document.querySelectorAll('[data-dialog="diagnostics"] [data-slot="diagnostics-issue"]')].map(
            (e) => e.textContent ?? "",
          ),
        );
      const report = async (path, wanted) => {
        await importBoard(path);
        await chooseMenuItem(browser, "Tool", "Diagnostics");
        const shown = await waitFor(async () => {
          const list = await issues();
          return wanted.every((w) => list.some((t) => t.includes(w))) && list;
        }, `the diagnostics of ${path}`);
        await browser.keys("Escape");
        await waitFor(async () => (await issues()).length === 0, "the dialog to close");
        return shown;
      };
      const micro = await report(join(dir, "damaged", "micro.emn"), ["ENCODING_FALLBACK"]);
      assert.ok(
        micro.some((t) => t.includes("Read as Windows-1252: the file is not valid UTF-8")),
        micro.join(" | "),
      );
      const beagle = await report(join(FIXTURES, "beaglebone.emn"), ["PART_HEIGHT_MISSING", "PART_HEIGHT_OVER_25MM"]);
      assert.ok(
        beagle.some((t) => t.includes("1 part (14 placements) without a height, assumed 1.5 mm: TESTPT1")),
        beagle.join(" | "),
      );
      assert.ok(
        beagle.some((t) => /74 parts \(399 placements\) taller than 25 mm: .*\(50\.8 mm\)/.test(t)),
        beagle.join(" | "),
      );
    });

    it("measures a round 50 mm board at its true size", async () => {
      await importBoard(join(dir, "damaged", "round.emn"));
      await waitFor(
        async () => (await statusItems(browser)).some((t) => /W: 50\.00\b.*H: 50\.00\b/.test(t)),
        "W: 50.00 H: 50.00",
      );
    });

    it("ends a board read with errors with a warning naming the count", async () => {
      const from = log().length;
      await importBoard(join(dir, "damaged", "cut.emn"));
      await waitForToast("Imported with 2 errors", "cut.emn: see Tool > Diagnostics");
      await waitFor(async () => (await statusItems(browser)).includes("178 components"), "178 components");
      // The import's log says so, and does not also call it complete.
      const logged = log().slice(from);
      assert.ok(logged.includes("[warning] Imported with 2 errors: cut.emn: see Tool > Diagnostics"), logged);
      assert.ok(!logged.includes("Processing complete!"), logged);
    });
  },
);
