// What the user types reaches the project file and the exports, in the real
// program under X with real keys (xdotool): a power typed just before the
// window closes, the number fields' reading and refusals. Uses the shared
// fixtures in place; skipped when they are absent (failing under
// CORVADEL_REQUIRE_FIXTURES=1).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import {
  selectComponent,
  chooseMenuItem,
  hostCommand,
  needs,
  startProgram,
  statusItems as statusTexts,
  toastTexts as notificationTexts,
  waitFor as until,
} from "./harness.mjs";
import { privateBus } from "./fakes.mjs";
import { corvadelWindows, mainWindow, screenPoint, typeWithKeys as typeKeysInto } from "./hostDialogs.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
const FIXTURES = process.env.CORVADEL_FIXTURES ?? resolve(HERE, "../../../shared/fixtures");
const BOARD = join(FIXTURES, "idf", "board.emn");
const ESP = join(FIXTURES, "idf", "esp.emn");

// The user directories (the downloads folder) are read from HOME's own configuration.
delete process.env.XDG_CONFIG_HOME;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync("xdotool", args.map(String), { encoding: "utf8" }).trim();

function start(home, bus) {
  return startProgram({
    home,
    env: { PATH: `${join(HERE, "fake-bin")}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
}

const answerDialogs = (home, ...paths) =>
  writeFileSync(join(home, "zenity-answers"), paths.map((p) => `${p}\n`).join(""));
const logOf = (home) => {
  const file = join(home, ".corvadel", "corvadel.log");
  return existsSync(file) ? readFileSync(file, "utf8") : "";
};

const totalHeat = async (browser) => (await statusTexts(browser)).find((t) => t.startsWith("Total Heat:"));

describe("typed values on board.emn", { skip: needs(existsSync(BOARD), "shared IDF fixtures absent") }, () => {
  let dir;
  let home;
  let bus;
  let program;
  let browser;
  let projectFile;

  async function launch() {
    program = await start(home, bus);
    browser = program.browser;
  }

  /** Opens U4 in the properties panel; the id of its power field. */
  async function openU4() {
    await until(async () => (await statusTexts(browser)).includes("11 components"), "the board");
    const groupRow = await browser.$('[role="row"][data-group="pn-hs346-dip"]');
    await groupRow.waitForExist({ timeout: 10000 });
    if ((await groupRow.getAttribute("aria-expanded")) === "false") await groupRow.click();
    const row = await browser.$('[role="row"][data-refdes="U4"]');
    await row.waitForExist({ timeout: 10000 });
    await row.click();
    await until(
      async () =>
        (await browser.execute(() => document.querySelector('[data-slot="component-properties"] h2')?.textContent)) ===
        "Component Properties - U4",
      "the properties panel",
    );
    return browser.execute(
      () => [...document.querySelectorAll("label")].find((l) => l.textContent === "Power Dissipation (W)")?.htmlFor,
    );
  }

  const typeWithKeys = (id, text) => typeKeysInto(browser, `[id="${id}"]`, text);

  async function windowGone(timeout = 15000) {
    await until(() => corvadelWindows().length === 0, "the window to close", timeout);
    await program.stop();
    program = null;
  }

  const storedU4 = () => JSON.parse(readFileSync(projectFile, "utf8")).project.instances.U4;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-typed-"));
    home = mkdtempSync(join(tmpdir(), "corvadel-typed-home-"));
    bus = await privateBus(dir);
    projectFile = join(home, ".corvadel", "board.cvproj");
    await launch();
    answerDialogs(home, BOARD);
    await chooseMenuItem(browser, "File", "Import IDF...");
    await until(() => logOf(home).includes("Processing complete!"), "the import", 60000);
    await until(() => existsSync(projectFile), "the board's project file");
    await sleep(1500);
  });

  after(async () => {
    await program?.stop();
    bus?.stop();
    for (const d of [dir, home]) if (d) rmSync(d, { recursive: true, force: true });
  });

  const roads = [
    [
      "Ctrl+Q",
      "0.125",
      async () => {
        xdotool("windowactivate", "--sync", mainWindow());
        xdotool("key", "ctrl+q");
      },
    ],
    [
      "the title bar's close button",
      "2.75",
      async () => {
        const { x, y } = await screenPoint(browser, 'button[aria-label="Close"]');
        xdotool("mousemove", "--sync", x, y);
        xdotool("click", 1);
      },
    ],
  ];
  for (const [road, power, close] of roads) {
    it(`a power typed with real keys and closed by ${road} 0.1 s later is in the project after a restart`, async () => {
      if (!program) await launch();
      const id = await openU4();
      await typeWithKeys(id, power);
      await sleep(100);
      await close().catch(() => undefined); // the driver may lose the window while it answers
      await windowGone();
      assert.equal(storedU4().powerDissipationW, Number(power));
      assert.equal(storedU4().powerSource, "user");
      assert.doesNotMatch(logOf(home), /Closing without the page's last saves/);

      await launch();
      const again = await openU4();
      assert.equal(await (await browser.$(`[id="${again}"]`)).getValue(), power);
    });
  }

  it("reads a decimal comma and the unit, and refuses nonsense and negatives at the field, keeping the power", async () => {
    if (!program) await launch();
    const id = await openU4();
    const field = () => browser.$(`[id="${id}"]`);
    const fieldState = () =>
      browser.execute((i) => {
        const input = document.getElementById(i);
        // Not "error": the driver would take the answer for a failure.
        return {
          invalid: input.getAttribute("aria-invalid"),
          message: input.parentElement.querySelector('[data-slot="field-error"]')?.textContent ?? null,
        };
      }, id);
    const u4Row = () =>
      browser.execute(() => document.querySelector('[role="row"][data-refdes="U4"]')?.textContent ?? "");
    // The library knows no part of this board: U4 counts in Total Heat once the user turns it on.
    const active = await browser.$('[data-slot="component-properties"] button[role="checkbox"]');
    if ((await active.getAttribute("aria-checked")) !== "true") await active.click();
    for (const text of ["1,5", "1.5 W"]) {
      await typeWithKeys(id, text);
      await until(async () => (await totalHeat(browser)) === "Total Heat: 1.500 W", `${text} read as 1.5`);
      assert.deepEqual(await fieldState(), { invalid: null, message: null });
    }
    for (const [text, error] of [
      ["abc", "Enter a number, such as 1.5 or 1.5 W."],
      ["-1", "Must not be negative."],
      // Typed key by key, "200000" reads on the way: the refusal puts 1.5 back.
      ["2000000", "Must be at most 1000000 W."],
    ]) {
      await typeWithKeys(id, text);
      await until(async () => (await fieldState()).message === error, `${text} refused`);
      assert.deepEqual(await fieldState(), { invalid: "true", message: error });
      assert.equal(await (await field()).getValue(), text);
      assert.equal(await totalHeat(browser), "Total Heat: 1.500 W");
      assert.match(await u4Row(), /1\.5/);
    }
    // The project keeps 1.5 too.
    await until(() => storedU4().powerDissipationW === 1.5, "the autosave of 1.5");
  });
});

describe(
  "library values and the user's own on esp.emn",
  { skip: needs(existsSync(ESP), "shared IDF fixtures absent") },
  () => {
    let dir;
    let home;
    let downloads;
    let bus;
    let program;
    let browser;

    const heat = () => totalHeat(browser);

    const fieldId = (label) =>
      browser.execute((l) => [...document.querySelectorAll("label")].find((e) => e.textContent === l)?.htmlFor, label);
    async function typeInto(label, text) {
      const field = await browser.$(`[id="${await fieldId(label)}"]`);
      await field.click();
      await browser.execute((el) => el.select(), field);
      await browser.keys([...text]);
    }
    async function tickActive() {
      const box = await browser.$('[data-slot="component-properties"] button[role="checkbox"]');
      if ((await box.getAttribute("aria-checked")) !== "true") await box.click();
    }
    async function tab(name) {
      for (const t of await browser.$$('[data-slot="component-properties"] [role="tab"]')) {
        if ((await t.getText()) === name) return t.click();
      }
      throw new Error(`no tab ${name}`);
    }
    const toastTexts = () => notificationTexts(browser);
    const rowText = (ref) =>
      browser.execute((r) => document.querySelector(`[role="row"][data-refdes="${r}"]`)?.textContent ?? "", ref);

    before(async () => {
      dir = mkdtempSync(join(tmpdir(), "corvadel-esp-"));
      home = join(dir, "home");
      downloads = join(home, "Downloads");
      mkdirSync(join(home, ".config"), { recursive: true });
      mkdirSync(downloads);
      writeFileSync(join(home, ".config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
      bus = await privateBus(dir);
      program = await start(home, bus);
      browser = program.browser;
      const reply = await hostCommand(browser, "db_upsert_part", {
        part: { partNumber: "TUBE_NIXIE_IN12A", power: 0.25 },
      });
      assert.ok(!reply.error, JSON.stringify(reply));
      answerDialogs(home, ESP);
      await chooseMenuItem(browser, "File", "Import IDF...");
      await until(() => logOf(home).includes("Processing complete!"), "the import", 60000);
      await until(async () => (await statusTexts(browser)).includes("218 components"), "the board");
    });

    after(async () => {
      await program?.stop();
      bus?.stop();
      if (dir) rmSync(dir, { recursive: true, force: true });
    });

    it("keeps hand-activated components and typed powers through Refresh From Library, which brings the library's new power", async () => {
      // The library's four tubes at 0.25 W each.
      await until(async () => (await heat()) === "Total Heat: 1.000 W", "the library's powers");
      for (const ref of ["U3", "U4"]) {
        await selectComponent(browser, "LOGIC_74HC595", ref);
        await tickActive();
        await typeInto("Power Dissipation (W)", "3.5");
      }
      await selectComponent(browser, "TUBE_NIXIE_IN12A", "TUB5");
      await typeInto("Power Dissipation (W)", "0.5");
      await until(async () => (await heat()) === "Total Heat: 8.250 W", "the typed powers");

      // The library's power of the tubes changes (as the library page's dialog stores it).
      const reply = await hostCommand(browser, "db_upsert_part", {
        part: { partNumber: "TUBE_NIXIE_IN12A", power: 0.3 },
      });
      assert.ok(!reply.error, JSON.stringify(reply));
      await chooseMenuItem(browser, "Library", "Refresh From Library");
      await until(
        async () => (await toastTexts()).some((t) => t.includes("0 components activated, 0 deactivated.")),
        "the refresh's counts",
      );
      // U3 and U4 stay on with 3.5 W, TUB5 keeps 0.5 W, the other tubes take 0.3 W.
      await until(async () => (await heat()) === "Total Heat: 8.400 W", "the library's new power");
      assert.match(await rowText("TUB7"), /0\.3/);
      assert.match(await rowText("TUB5"), /0\.5/);
    });

    it("a Part tab power with Update Part Library reaches Total Heat at once and the power list exported right after", async () => {
      const before = await heat();
      await selectComponent(browser, "MOS_NMOS_3LN01S_SC75", "D1");
      await tickActive();
      await tab("Part");
      await typeInto("Power (W)", "0.75");
      for (const b of await browser.$$('[data-slot="component-properties"] button')) {
        if ((await b.getText()) === "Update Part Library") {
          await b.click();
          break;
        }
      }
      await until(
        async () => (await toastTexts()).some((t) => t.includes("Updated part MOS_NMOS_3LN01S_SC75 in library.")),
        "the library update",
      );
      const expected = `Total Heat: ${(Number(/([\d.]+) W/.exec(before)[1]) + 0.75).toFixed(3)} W`;
      assert.equal(await heat(), expected);

      await chooseMenuItem(browser, "Tool", "Export FloEFD EDA Bridge (Excel)");
      const book = await until(
        () => readdirSync(downloads).includes("esp_floefd.xlsx") && join(downloads, "esp_floefd.xlsx"),
        "the power list",
      );
      await sleep(500);
      const rows = JSON.parse(
        execFileSync(
          "/usr/bin/python3",
          [
            "-c",
            "import json,sys,openpyxl;ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0];print(json.dumps([[c for c in r] for r in ws.iter_rows(values_only=True)]))",
            book,
          ],
          { encoding: "utf8" },
        ),
      );
      const header = rows.find((r) => r.includes("Reference Designator"));
      const power = header.indexOf("Power");
      const byRef = Object.fromEntries(
        rows.filter((r) => ["D1", "U3", "TUB5", "TUB7"].includes(r[0])).map((r) => [r[0], r[power]]),
      );
      assert.deepEqual(byRef, { D1: 0.75, U3: 3.5, TUB5: 0.5, TUB7: 0.3 });
    });

    it("a power changed in the library page's Edit Part dialog reaches the library-given components on Refresh From Library, a typed one stays", async () => {
      const before = Number(/([\d.]+) W/.exec(await heat())[1]);
      await chooseMenuItem(browser, "Library", "Components Library");
      await until(() => browser.execute(() => !!document.querySelector('[data-page="library"]')), "the library page");
      // The tubes (library-given but TUB5) and the part updated by hand on the Part tab (D1 took its power).
      for (const [partNumber, power] of [
        ["TUBE_NIXIE_IN12A", "0.35"],
        ["MOS_NMOS_3LN01S_SC75", "1"],
      ]) {
        const search = await browser.$('[data-page="library"] input[placeholder^="Search part number"]');
        await search.setValue(partNumber);
        await browser.keys("Enter");
        const edit = await browser.$(`tr[data-part="${partNumber}"] button[title="Edit"]`);
        await edit.waitForExist({ timeout: 10000 });
        await edit.click();
        await until(
          () =>
            browser.execute(() => document.querySelector('[data-slot="dialog-title"]')?.textContent === "Edit Part"),
          `the Edit Part dialog of ${partNumber}`,
        );
        const field = await browser.$("#part-power");
        await field.click();
        await browser.execute((el) => el.select(), field);
        await browser.keys([...power]);
        for (const b of await browser.$$('[data-slot="dialog-content"] button')) {
          if ((await b.getText()) === "Save") {
            await b.click();
            break;
          }
        }
        await until(
          () => browser.execute(() => document.querySelector('[data-slot="dialog-content"]') === null),
          `the dialog of ${partNumber} saved`,
        );
        const stored = await hostCommand(browser, "db_batch_get_parts", { partNumbers: [partNumber] });
        assert.equal(stored.ok?.[0]?.power, Number(power), JSON.stringify(stored));
      }

      await chooseMenuItem(browser, "File", "Home");
      await until(async () => (await statusTexts(browser)).includes("218 components"), "the board page again");
      await chooseMenuItem(browser, "Library", "Refresh From Library");
      await until(
        async () => (await toastTexts()).some((t) => t.includes("0 components activated, 0 deactivated.")),
        "the refresh's counts",
      );
      // Three tubes 0.3 -> 0.35 W, D1 0.75 -> 1 W; TUB5's typed 0.5 W and U3's and U4's 3.5 W stay.
      const expected = `Total Heat: ${(before + 3 * 0.05 + 0.25).toFixed(3)} W`;
      await until(async () => (await heat()) === expected, `${expected} after the library's change`);
      // The project file holds each power with where it came from.
      const projectFile = join(home, ".corvadel", "esp.cvproj");
      const expectedPowers = {
        TUB7: [0.35, "library"],
        TUB5: [0.5, "user"],
        D1: [1, "library"],
        U3: [3.5, "user"],
      };
      const storedPowers = () => {
        try {
          const { instances } = JSON.parse(readFileSync(projectFile, "utf8")).project;
          return Object.fromEntries(
            Object.keys(expectedPowers).map((r) => [r, [instances[r].powerDissipationW, instances[r].powerSource]]),
          );
        } catch {
          return null; // caught between the write and the rename
        }
      };
      await until(
        () => JSON.stringify(storedPowers()) === JSON.stringify(expectedPowers),
        "the autosave of the library's new powers",
      ).catch(() => assert.deepEqual(storedPowers(), expectedPowers));
    });
  },
);
