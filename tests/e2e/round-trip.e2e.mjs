// The cleaned IDF package read back in the real program: exported from the
// Tool menu, unpacked and imported again through the file dialog, it gives
// the same active components with the same powers and the same Total Heat,
// also for powered mechanical bodies of the board's library file.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import {
  selectComponent,
  chooseMenuItem,
  hostCommand,
  needs,
  startProgram,
  statusItems,
  toastTexts,
  waitFor as until,
} from "./harness.mjs";
import { fakeDialogEnv, fakeZenity, privateBus } from "./fakes.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const FIXTURES = process.env.CORVADEL_FIXTURES ?? resolve(HERE, "../../../shared/fixtures");
const IDF = join(FIXTURES, "idf");
// The repository's own pair whose library file gives two transformer cores a power.
const OWN = resolve(HERE, "../../web/features/idf/__fixtures__");

// The user directories (the downloads folder) are read from HOME's own configuration.
delete process.env.XDG_CONFIG_HOME;

/** A program on a fresh home whose downloads folder is ~/Downloads, its dialogs answered by the fake zenity. */
async function launch() {
  const dir = mkdtempSync(join(tmpdir(), "corvadel-round-trip-"));
  const home = join(dir, "home");
  const downloads = join(home, "Downloads");
  mkdirSync(join(home, ".config"), { recursive: true });
  mkdirSync(downloads);
  writeFileSync(join(home, ".config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  const bus = await privateBus(dir);
  const program = await startProgram({ home, env: fakeDialogEnv(bus) });
  return {
    dir,
    home,
    downloads,
    browser: program.browser,
    dialogs: fakeZenity(home),
    stop: async () => {
      await program.stop();
      bus.stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

const totalHeat = async (browser) => (await statusItems(browser)).find((t) => t.startsWith("Total Heat:"));

/** The autosaved project of board `stem`, once it holds what `ready` wants. */
function storedProject(app, stem, ready = () => true, what = `the project of ${stem}`) {
  const file = join(app.home, ".corvadel", `${stem}.cvproj`);
  return until(() => {
    if (!existsSync(file)) return null;
    try {
      const project = JSON.parse(readFileSync(file, "utf8")).project;
      return ready(project) && project;
    } catch {
      return null; // caught between the write and the rename
    }
  }, what);
}

/** The active components' powers, by designator. */
const activePowers = (project) =>
  Object.fromEntries(
    Object.values(project.instances)
      .filter((i) => i.active)
      .map((i) => [i.refDes, i.powerDissipationW ?? null])
      .sort(([a], [b]) => a.localeCompare(b)),
  );

/** Exports the cleaned package, unpacks it and imports its board file again; the unpacked folder. */
async function exportAndReimport(app, stem) {
  const zip = join(app.downloads, `${stem}_cleaned_idf.zip`);
  await chooseMenuItem(app.browser, "Tool", "Export IDF");
  await until(
    async () => (await toastTexts(app.browser)).some((t) => t.includes(`${stem}_cleaned_idf.zip`)) && existsSync(zip),
    "the cleaned package",
  );
  const unpacked = join(app.dir, "cleaned");
  await until(() => {
    try {
      execFileSync("/usr/bin/python3", [
        "-c",
        "import sys,zipfile;zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])",
        zip,
        unpacked,
      ]);
      return true;
    } catch {
      return false; // still being written
    }
  }, "a whole package");
  app.dialogs.answer(join(unpacked, `${stem}_cleaned.emn`));
  await chooseMenuItem(app.browser, "File", "Import IDF...");
  return unpacked;
}

describe(
  "the cleaned IDF of board.emn",
  { skip: needs(existsSync(join(IDF, "board.emn")), "shared IDF fixtures absent") },
  () => {
    let app;

    before(async () => {
      app = await launch();
    });
    after(async () => app?.stop());

    async function activateWithPower(group, ref, power) {
      const { browser } = app;
      await selectComponent(app.browser, group, ref);
      const box = await browser.$('[data-slot="component-properties"] button[role="checkbox"]');
      if ((await box.getAttribute("aria-checked")) !== "true") await box.click();
      const id = await browser.execute(
        () => [...document.querySelectorAll("label")].find((l) => l.textContent === "Power Dissipation (W)")?.htmlFor,
      );
      const field = await browser.$(`[id="${id}"]`);
      await field.click();
      await browser.execute((el) => el.select(), field);
      await browser.keys([...power]);
    }

    it("re-imports with the same active components, their powers and the same Total Heat", async () => {
      const { browser } = app;
      // The library knows the DIP part: U3 and U4 come active with its 0.5 W.
      const reply = await hostCommand(browser, "db_upsert_part", { part: { partNumber: "pn-hs346-dip", power: 0.5 } });
      assert.ok(!reply.error, JSON.stringify(reply));
      app.dialogs.answer(join(IDF, "board.emn"), join(IDF, "library.emp"));
      await chooseMenuItem(browser, "File", "Import IDF...");
      await until(async () => (await statusItems(browser)).includes("11 components"), "the board");
      await until(async () => (await totalHeat(browser)) === "Total Heat: 1.000 W", "the library's powers");
      // Two the library does not know, turned on by hand with typed powers.
      await activateWithPower("pn-pal16l8-plcc", "U1", "1.2");
      await activateWithPower("pn-cap", "C1", "1");
      await until(async () => (await totalHeat(browser)) === "Total Heat: 3.200 W", "the typed powers");
      const expected = { C1: 1, U1: 1.2, U3: 0.5, U4: 0.5 };
      const saved = await storedProject(
        app,
        "board",
        (p) => JSON.stringify(activePowers(p)) === JSON.stringify(expected),
        "the autosave of the typed powers",
      );
      assert.deepEqual(activePowers(saved), expected);

      await exportAndReimport(app, "board");
      await until(async () => (await statusItems(browser)).includes("11 components"), "the re-imported board");
      await until(
        () => browser.execute(() => document.body.innerText.includes("board_cleaned.emn")),
        "the re-imported package",
      );
      await until(async () => (await totalHeat(browser)) === "Total Heat: 3.200 W", "the same Total Heat");
      const again = await storedProject(app, "board_cleaned");
      assert.deepEqual(activePowers(again), expected);
    });
  },
);

describe("a library file with powered mechanical bodies", () => {
  let app;

  before(async () => {
    app = await launch();
  });
  after(async () => app?.stop());

  it("keeps the bodies' powers and empty part number through the cleaned IDF", async () => {
    const { browser } = app;
    app.dialogs.answer(join(OWN, "powered-mechanical.emn"));
    await chooseMenuItem(browser, "File", "Import IDF...");
    // The op-amp's 0.25 W and two cores of 0.625 W, each active by its block's power.
    await until(async () => (await totalHeat(browser)) === "Total Heat: 1.500 W", "the library file's powers");
    const expected = { NOREFDES: 0.625, NOREFDES_2: 0.625, U1: 0.25 };
    assert.deepEqual(activePowers(await storedProject(app, "powered-mechanical")), expected);

    const unpacked = await exportAndReimport(app, "powered-mechanical");
    const emp = readFileSync(join(unpacked, "powered-mechanical_cleaned.emp"), "utf8");
    assert.match(
      emp,
      /\.MECHANICAL\n"TX_CORE" "" MM 2\.500000\n(0 \S+ \S+ \S+\n){5}PROP POWER_OPR 625\.0+\n\.END_MECHANICAL\n/,
    );
    await until(
      () => browser.execute(() => document.body.innerText.includes("powered-mechanical_cleaned.emn")),
      "the re-imported package",
    );
    await until(async () => (await totalHeat(browser)) === "Total Heat: 1.500 W", "the same Total Heat");
    const again = await storedProject(app, "powered-mechanical_cleaned");
    assert.deepEqual(activePowers(again), expected);
    const core = again.parts[again.instances.NOREFDES.partId];
    assert.deepEqual([core.partNumber, core.idfKind], ["", "mechanical"]);
  });
});
