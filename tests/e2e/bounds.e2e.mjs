// Numbers and archives beyond what can be real, over a loaded board in the
// real program: the shared sample archive without its last two bytes is told
// as damaged, not as a bomb; an IDF library point and height at 1e300 mm are
// issues in Tool > Diagnostics and reach no STEP body; a 1e308 W power typed
// with real keys is refused at the field. The IDF pair is written here, the cut
// archive comes from the checked-in maker script (both in a temporary folder).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fakeDialogEnv, fakeZenity, privateBus } from "./fakes.mjs";
import { chooseMenuItem, needs, startProgram, statusItems, toastTexts, waitFor } from "./harness.mjs";
import { typeWithKeys } from "./hostDialogs.mjs";
import { stepSolids } from "./stepText.mjs";
import { SAMPLE_ARCHIVE, refusedArchives } from "../../scripts/make-hostile-odb.mjs";

// The user directories are read from HOME's own configuration.
delete process.env.XDG_CONFIG_HOME;

const CUT = "sample_design without its last 2 bytes.tgz";

// U1's footprint has one corner at 1e300 mm, U2's height is 1e300 mm; each gives 0.1 W.
const BOARD = `.HEADER
BOARD_FILE 3.0 "test" 2024/01/01.00:00:00 1
"bounds" MM
.END_HEADER
.BOARD_OUTLINE ECAD
1.6
0 0.0 0.0 0
0 40.0 0.0 0
0 40.0 30.0 0
0 0.0 30.0 0
0 0.0 0.0 0
.END_BOARD_OUTLINE
.PLACEMENT
"FAR" "FAR-PN" "U1"
10.0 15.0 0.0 0.0 TOP PLACED
"TALL" "TALL-PN" "U2"
30.0 15.0 0.0 0.0 TOP PLACED
.END_PLACEMENT
`;
const LIBRARY = `.HEADER
LIBRARY_FILE 3.0 "test" 2024/01/01.00:00:00 1
.END_HEADER
.ELECTRICAL
"FAR" "FAR-PN" MM 1.0
0 -2.0 -1.0 0
0 2.0 -1.0 0
0 1e300 1.0 0
0 -2.0 1.0 0
0 -2.0 -1.0 0
PROP POWER_OPR 100.0
.END_ELECTRICAL
.ELECTRICAL
"TALL" "TALL-PN" MM 1e300
0 -1.0 -1.0 0
0 1.0 -1.0 0
0 1.0 1.0 0
0 -1.0 1.0 0
0 -1.0 -1.0 0
PROP POWER_OPR 100.0
.END_ELECTRICAL
`;

describe(
  "bounds on numbers and archives in the window",
  { skip: needs(existsSync(SAMPLE_ARCHIVE), "shared ODB++ sample absent") },
  () => {
    let dir;
    let bus;
    let app;
    let browser;
    let zenity;
    let logFile;
    const files = {};
    const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
    const count = (text) => log().split(text).length - 1;
    const totalHeat = async () => (await statusItems(browser)).find((t) => t.startsWith("Total Heat:"));
    const dialogOpen = (name) => browser.execute((n) => document.querySelector(`[data-dialog="${n}"]`) !== null, name);
    const waitForToast = (...parts) =>
      waitFor(
        async () => (await toastTexts(browser)).find((t) => parts.every((p) => t.includes(p))),
        `a notification "${parts.join(" … ")}"`,
      );

    before(async () => {
      dir = mkdtempSync(join(tmpdir(), "corvadel-bounds-e2e-"));
      const home = join(dir, "home");
      mkdirSync(home);
      for (const [name, text] of [
        ["bounds.emn", BOARD],
        ["bounds.emp", LIBRARY],
      ]) {
        files[name] = join(dir, name);
        writeFileSync(files[name], text);
      }
      const cut = refusedArchives({ bombs: false }).find((c) => c.name === CUT);
      files.cut = join(dir, CUT);
      writeFileSync(files.cut, cut.bytes);

      bus = await privateBus(dir);
      app = await startProgram({ home, env: fakeDialogEnv(bus) });
      browser = app.browser;
      zenity = fakeZenity(home);
      logFile = join(home, ".corvadel", "corvadel.log");

      // An import ends complete, or read with errors.
      const ends = () => log().match(/Processing complete!|\] Imported with \d+ errors?: /g)?.length ?? 0;
      zenity.answer(files["bounds.emn"]);
      await chooseMenuItem(browser, "File", "Import IDF...");
      await waitFor(() => ends() > 0, "the IDF import", 60000);
      await waitFor(async () => (await statusItems(browser)).includes("2 components"), "the board in the status bar");
      await waitFor(async () => (await totalHeat()) === "Total Heat: 0.200 W", "both parts' own powers");
    });

    after(async () => {
      await app?.stop();
      bus?.stop();
      if (dir) rmSync(dir, { recursive: true, force: true });
    });

    it("tells a cut archive as damaged, not as a bomb, and the loaded board stays", async () => {
      const figures = await statusItems(browser);
      const failures = count("ODB++ process error: ");
      await (await browser.$('input[data-input="odb-file"]')).addValue(files.cut);
      await waitFor(() => count("ODB++ process error: ") > failures, "the refusal", 60000);
      const line = log()
        .split("\n")
        .filter((l) => l.includes("ODB++ process error: "))
        .pop();
      assert.ok(line.endsWith("ODB++ process error: The archive is damaged: the gzip stream is cut short"), line);
      await waitForToast("Import failed", `${CUT}: The archive is damaged: the gzip stream is cut short`);
      assert.ok(!(await toastTexts(browser)).some((t) => t.includes("expands to more than")));
      await waitFor(async () => !(await browser.$('[data-slot="board-progress"]').isExisting()), "the progress to end");
      assert.deepEqual(await statusItems(browser), figures);
    });

    it("gives a library point and a height at 1e300 mm an issue each, and no STEP body reaches them", async () => {
      await chooseMenuItem(browser, "Tool", "Diagnostics");
      const issues = await waitFor(async () => {
        const list = await browser.execute(() =>
          [...document.querySelectorAll('[data-dialog="diagnostics"] [data-slot="diagnostics-issue"]')].map(
            (e) => e.textContent ?? "",
          ),
        );
        return list.length > 0 && list;
      }, "the diagnostics");
      for (const wanted of [
        "Invalid .ELECTRICAL outline coordinates (beyond 1e9 mm); the point is left out.",
        "Invalid .ELECTRICAL height (beyond 1e9 mm); the part has no height.",
      ]) {
        assert.ok(
          issues.some((t) => t.includes(wanted)),
          `${wanted} not among ${issues.join(" | ")}`,
        );
      }
      await browser.keys("Escape");
      await waitFor(async () => !(await dialogOpen("diagnostics")), "the report to close");

      const stepPath = join(dir, "bounds.step");
      zenity.answer(stepPath);
      await chooseMenuItem(browser, "Tool", "Export STEP Solid");
      await waitFor(() => dialogOpen("step-export"), "the STEP dialog");
      await browser.execute(() => {
        for (const b of document.querySelectorAll('[data-dialog="step-export"] button'))
          if (b.textContent === "Export") b.click();
      });
      await waitForToast("STEP export complete");
      const [board, ...solids] = stepSolids(readFileSync(stepPath, "utf8"));
      const box = ({ min, max }) => [...min, ...max].map((v) => Math.round(v * 1000) / 1000);
      assert.deepEqual(box(board), [0, 0, 0, 40, 30, 1.6]);
      // U1 of its three finite corners, U2 at the height assumed for a part without one.
      assert.deepEqual(solids.map((s) => [s.name, ...box(s)]).sort(), [
        ["U1", 8, 14, 1.6, 12, 16, 2.6],
        ["U2", 29, 14, 1.6, 31, 16, 3.1],
      ]);
    });

    it("refuses a 1e308 W power typed with real keys at the field, and Total Heat stays finite", async () => {
      const group = await browser.$('[role="row"][data-group="FAR-PN"]');
      await group.waitForExist({ timeout: 10000 });
      if ((await group.getAttribute("aria-expanded")) === "false") await group.click();
      const row = await browser.$('[role="row"][data-refdes="U1"]');
      await row.waitForExist({ timeout: 10000 });
      await row.click();
      const id = await waitFor(
        () =>
          browser.execute(() =>
            document.querySelector('[data-slot="component-properties"] h2')?.textContent === "Component Properties - U1"
              ? [...document.querySelectorAll("label")].find((l) => l.textContent === "Power Dissipation (W)")?.htmlFor
              : null,
          ),
        "U1's properties",
      );
      const fieldState = () =>
        browser.execute((i) => {
          const input = document.getElementById(i);
          return {
            text: input.value,
            invalid: input.getAttribute("aria-invalid"),
            message: input.parentElement.querySelector('[data-slot="field-error"]')?.textContent ?? null,
          };
        }, id);
      for (const [text, message] of [
        ["1e308", "Must be at most 1000000 W."],
        ["1e309", "Enter a number, such as 1.5 or 1.5 W."],
        ["1000001 W", "Must be at most 1000000 W."],
      ]) {
        await typeWithKeys(browser, `[id="${id}"]`, text);
        const state = await waitFor(async () => {
          const s = await fieldState();
          return s.message !== null && s.text === text && s;
        }, `${text} refused`);
        assert.deepEqual(state, { text, invalid: "true", message }, text);
        // Each key applies what reads so far ("1e3" on the way to "1e308"): the sum stays within the bound.
        const watts = Number(/^Total Heat: (\S+) W$/.exec(await totalHeat())?.[1]);
        assert.ok(Number.isFinite(watts) && watts <= 1e6 + 0.1, `${text}: ${await totalHeat()}`);
      }
    });
  },
);
