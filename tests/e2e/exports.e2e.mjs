// The thermal-model exports in the real program: a real IDF pair imported
// through a stand-in file dialog, every Tool export from the board page and
// from another page, the files in the XDG download folder, the notification
// and its "Open folder", a file already there kept, the dialogs' messages.
// Skipped when the shared fixture folder is absent.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { hasMeshio as meshio, readMeshes } from "./meshReadback.mjs";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { hostCommand, navigateInPage, startProgram, toastTexts, waitFor, needs } from "./harness.mjs";
import { FAKE_BIN, fakeZenity, privateBus } from "./fakes.mjs";
import { stepSolids } from "./stepText.mjs";

const HERE = dirname(fileURLToPath(import.meta.url));
// CORVADEL_FIXTURES names the shared fixture folder when it is not beside the repository.
const FIXTURES = process.env.CORVADEL_FIXTURES ?? resolve(HERE, "../../../shared/fixtures");
const IDF = join(FIXTURES, "idf");
const SCHEMA = join(FIXTURES, "ecxml", "ECXML.xsd");

// The user directories are read from HOME's own configuration.
delete process.env.XDG_CONFIG_HOME;

/**
 * A home whose download folder is ~/Fetched, and a bin folder put first on
 * PATH with an xdg-open that records what it was asked to open; the fake
 * zenity (fakes.mjs) answers the next file dialog with `answer`.
 */
function prepareHome(answer) {
  const home = mkdtempSync(join(tmpdir(), "corvadel-e2e-export-"));
  mkdirSync(join(home, ".config"));
  writeFileSync(join(home, ".config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Fetched"\n');
  mkdirSync(join(home, "Fetched"));
  const bin = join(home, "bin");
  mkdirSync(bin);
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$#:$1" >> "${home}/opened"\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  if (answer !== "") fakeZenity(home).answer(answer);
  return { home, bin, folder: join(home, "Fetched") };
}

/** The part numbers placed by a board file (names without blanks, as in the sample used here). */
function placedPartNumbers(emnPath) {
  const lines = readFileSync(emnPath, "utf8").split(/\r?\n/);
  const start = lines.findIndex((l) => l.trim().startsWith(".PLACEMENT"));
  const numbers = new Set();
  for (let i = start + 1; i + 1 < lines.length && !lines[i].trim().startsWith(".END_PLACEMENT"); i += 2) {
    numbers.add(lines[i].trim().split(/\s+/)[1]);
  }
  return [...numbers];
}

/** Starts the program on the prepared home, with the board's parts in the library so they are active. */
async function startWithBoard(env, bus, emnPath, components) {
  const app = await startProgram({
    home: env.home,
    env: { PATH: `${env.bin}:${FAKE_BIN}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
  const rows = placedPartNumbers(emnPath).map((partNumber) => ({ partNumber, power: 0.5, height: 2 }));
  const reply = await hostCommand(app.browser, "db_import_rows", { rows });
  assert.ok(!("error" in reply), reply.error);
  await menuItem(app.browser, "File", "Import IDF...");
  await waitFor(
    () => app.browser.execute((n) => document.querySelector('[data-slot="status-bar"]')?.textContent?.includes(n), `${components} components`),
    "the imported board in the status bar",
    30000,
  );
  return app;
}

async function menuItem(browser, menu, label) {
  const triggers = await browser.$$('[data-slot="menubar-trigger"]');
  let opened = false;
  for (const t of triggers) {
    if ((await t.getText()) === menu) {
      await t.click();
      opened = true;
      break;
    }
  }
  assert.ok(opened, `no menu ${menu}`);
  await waitFor(() => browser.execute(() => document.querySelector('[role="menu"]') !== null), `menu ${menu}`);
  const clicked = await browser.execute((text) => {
    for (const item of document.querySelectorAll('[role="menu"] [role="menuitem"]')) {
      if (item.textContent === text && !item.hasAttribute("data-disabled")) {
        item.click();
        return true;
      }
    }
    return false;
  }, label);
  assert.ok(clicked, `no enabled item ${label} in ${menu}`);
}


async function waitForToast(browser, text) {
  return waitFor(async () => (await toastTexts(browser)).find((t) => t.includes(text)), `a notification with ${text}`);
}

async function dismissToasts(browser) {
  await browser.execute(() => {
    for (const b of document.querySelectorAll("[data-sonner-toast] [data-close-button]")) b.click();
  });
}

const settledFiles = async (folder, expected) => {
  await waitFor(() => expected.every((f) => existsSync(join(folder, f))), `${expected.join(", ")} in the download folder`);
  // Let anything half-done show up before looking at the whole folder.
  await new Promise((r) => setTimeout(r, 500));
  return readdirSync(folder).sort();
};

const xmllint = (file) => execFileSync("xmllint", ["--noout", "--schema", SCHEMA, file], { stdio: "pipe" });

describe("thermal-model exports of a real board", { skip: needs(existsSync(IDF), "no shared fixtures") }, () => {
  let app;
  let env;
  let bus;
  before(async () => {
    env = prepareHome(join(IDF, "esp.emn"));
    writeFileSync(join(env.folder, "esp_cleaned.ecxml"), "kept");
    bus = await privateBus(env.home);
    app = await startWithBoard(env, bus, join(IDF, "esp.emn"), 218);
  });
  after(async () => {
    await app?.stop();
    bus?.stop();
    if (env) rmSync(env.home, { recursive: true, force: true });
  });

  it("Export IDF and Export ECXML land in the download folder, an existing file kept", async () => {
    const { browser } = app;
    await menuItem(browser, "Tool", "Export IDF");
    const idfToast = await waitForToast(browser, "esp_cleaned_idf.zip download started.");
    assert.ok(idfToast.includes(`Path: ${env.folder}`), idfToast);
    await menuItem(browser, "Tool", "Export ECXML");
    // The notification names the file as it was saved beside the one already there.
    const ecxmlToast = await waitForToast(browser, "esp_cleaned (1).ecxml download started.");
    assert.ok(!ecxmlToast.includes("esp_cleaned.ecxml download"), ecxmlToast);
    const files = await settledFiles(env.folder, ["esp_cleaned_idf.zip", "esp_cleaned (1).ecxml"]);
    assert.deepEqual(files, ["esp_cleaned (1).ecxml", "esp_cleaned.ecxml", "esp_cleaned_idf.zip"]);
    assert.equal(readFileSync(join(env.folder, "esp_cleaned.ecxml"), "utf8"), "kept");
    xmllint(join(env.folder, "esp_cleaned (1).ecxml"));
    const zip = JSON.parse(
      execFileSync(
        "/usr/bin/python3",
        ["-c", "import json,sys,zipfile;z=zipfile.ZipFile(sys.argv[1]);print(json.dumps(z.namelist()))", join(env.folder, "esp_cleaned_idf.zip")],
        { encoding: "utf8" },
      ),
    );
    assert.deepEqual(zip, ["esp_cleaned.emn", "esp_cleaned.emp"]);
  });

  it("Open folder opens the download folder", async () => {
    const { browser } = app;
    await dismissToasts(browser);
    await menuItem(browser, "Tool", "Export ECXML");
    await waitForToast(browser, "esp_cleaned (2).ecxml download started.");
    const clicked = await browser.execute(() => {
      for (const b of document.querySelectorAll("[data-sonner-toast] button")) {
        if (b.textContent === "Open folder") {
          b.click();
          return true;
        }
      }
      return false;
    });
    assert.ok(clicked, "no Open folder button");
    const opened = await waitFor(() => existsSync(join(env.home, "opened")) && readFileSync(join(env.home, "opened"), "utf8"), "xdg-open");
    assert.equal(opened.trim().split("\n").pop(), `1:${env.folder}`);
  });

  it("the via and pad dialogs check their fields, then export", async () => {
    const { browser } = app;
    const field = (dialog, name) => `[data-dialog="${dialog}"] [data-field="${name}"]`;
    const button = async (dialog, label) =>
      browser.execute(
        (d, l) => {
          for (const b of document.querySelectorAll(`[data-dialog="${d}"] button`)) if (b.textContent === l) b.click();
        },
        dialog,
        label,
      );

    // Typed as the user types: through the input's own value setter and an input event.
    const type = (selector, value) =>
      browser.execute(
        (sel, v) => {
          const input = document.querySelector(sel);
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, v);
          input.dispatchEvent(new Event("input", { bubbles: true }));
        },
        selector,
        value,
      );

    await menuItem(browser, "Tool", "Export thermal via ECXML");
    await waitFor(() => browser.execute((s) => document.querySelector(s) !== null, field("thermal-via", "pcb-thickness")), "the via dialog");
    assert.ok((await browser.execute(() => document.body.innerText)).includes("Default from imported PCB: 1.6 mm"));
    await type(field("thermal-via", "pcb-thickness"), "0");
    await button("thermal-via", "Export");
    await waitForToast(browser, "Invalid thickness");
    assert.ok(await browser.execute((s) => document.querySelector(s) !== null, field("thermal-via", "pcb-thickness")));
    await type(field("thermal-via", "pcb-thickness"), "1.6");
    await button("thermal-via", "Export");
    await waitForToast(browser, "esp_thermal_via_both.ecxml download started.");

    await menuItem(browser, "Tool", "Export thermal pad ECXML");
    await waitFor(() => browser.execute((s) => document.querySelector(s) !== null, field("thermal-pad", "pad-thickness")), "the pad dialog");
    await type(field("thermal-pad", "pad-thickness"), "0");
    await button("thermal-pad", "Export");
    await waitForToast(browser, "Invalid pad thickness");
    await type(field("thermal-pad", "pad-thickness"), "1");
    await button("thermal-pad", "Export");
    await waitForToast(browser, "esp_thermal_pad_both.ecxml download started.");

    await menuItem(browser, "Tool", "Export FloEFD EDA Bridge (Excel)");
    await waitForToast(browser, "esp_floefd.xlsx download started.");
    await settledFiles(env.folder, ["esp_thermal_via_both.ecxml", "esp_thermal_pad_both.ecxml", "esp_floefd.xlsx"]);
    xmllint(join(env.folder, "esp_thermal_via_both.ecxml"));
    xmllint(join(env.folder, "esp_thermal_pad_both.ecxml"));
    const rows = JSON.parse(
      execFileSync(
        "/usr/bin/python3",
        ["-c", "import json,sys,openpyxl;ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0];print(json.dumps(ws.max_row))", join(env.folder, "esp_floefd.xlsx")],
        { encoding: "utf8" },
      ),
    );
    assert.ok(rows >= 3, `workbook rows: ${rows}`);
  });

  it("every Tool export also runs from the part library page", async () => {
    const { browser } = app;
    await navigateInPage(browser, "/library");
    await waitFor(() => browser.execute(() => document.querySelector('[data-page="library"]') !== null), "the library page");
    const before = new Set(readdirSync(env.folder));
    // Every name is taken by the board page's exports: each lands as "(n)" and is named so.
    for (const [label, file] of [
      ["Export IDF", "esp_cleaned_idf (1).zip"],
      ["Export ECXML", "esp_cleaned (3).ecxml"],
      ["Export thermal via ECXML", "esp_thermal_via_both (1).ecxml"],
      ["Export thermal pad ECXML", "esp_thermal_pad_both (1).ecxml"],
      ["Export FloEFD EDA Bridge (Excel)", "esp_floefd (1).xlsx"],
    ]) {
      await dismissToasts(browser);
      await menuItem(browser, "Tool", label);
      await waitForToast(browser, `${file} download started. Path: ${env.folder}`);
    }
    await waitFor(() => readdirSync(env.folder).length === before.size + 5, "five more files");
    await new Promise((r) => setTimeout(r, 500));
    const added = readdirSync(env.folder).filter((f) => !before.has(f));
    assert.equal(added.length, 5, added.join(", "));
    // Whole files only: nothing half-written is left beside them.
    for (const f of readdirSync(env.folder)) assert.match(f, /^esp_(cleaned|thermal|floefd)/);
    for (const f of added.filter((n) => n.endsWith(".ecxml"))) xmllint(join(env.folder, f));
  });
});

describe("a THOU board's cleaned package", { skip: needs(existsSync(IDF), "no shared fixtures") }, () => {
  it("has every hole in millimetres inside the board", async () => {
    const env = prepareHome(join(IDF, "beaglebone.emn"));
    const bus = await privateBus(env.home);
    const app = await startWithBoard(env, bus, join(IDF, "beaglebone.emn"), 447);
    try {
      await menuItem(app.browser, "Tool", "Export IDF");
      await settledFiles(env.folder, ["beaglebone_cleaned_idf.zip"]);
      const script = [
        "import json, sys, zipfile",
        "z = zipfile.ZipFile(sys.argv[1])",
        "text = z.read('beaglebone_cleaned.emn').decode()",
        "sec = lambda a, b: text.split(a + '\\n')[1].split(b)[0].strip().split('\\n')",
        "outline = [list(map(float, l.split()[1:3])) for l in sec('.BOARD_OUTLINE UNOWNED', '.END_BOARD_OUTLINE')[1:]]",
        "holes = [list(map(float, l.split()[:3])) for l in sec('.DRILLED_HOLES', '.END_DRILLED_HOLES')]",
        "print(json.dumps({'outline': outline, 'holes': holes}))",
      ].join("\n");
      const { outline, holes } = JSON.parse(
        execFileSync("/usr/bin/python3", ["-c", script, join(env.folder, "beaglebone_cleaned_idf.zip")], { encoding: "utf8" }),
      );
      const xs = outline.map((p) => p[0]);
      const ys = outline.map((p) => p[1]);
      assert.equal(holes.length, 961);
      for (const [dia, x, y] of holes) {
        assert.ok(dia > 0 && dia < 10, `diameter ${dia} mm`);
        assert.ok(x >= Math.min(...xs) && x <= Math.max(...xs) && y >= Math.min(...ys) && y <= Math.max(...ys), `hole at ${x}, ${y}`);
      }
    } finally {
      await app.stop();
      bus.stop();
      rmSync(env.home, { recursive: true, force: true });
    }
  });
});

const statusTexts = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-slot="status-bar"] *')].map((e) => e.textContent ?? ""));

/** Points the stand-in file dialog at another file. */
function answerDialogWith(env, path) {
  fakeZenity(env.home).answer(path);
}

describe("a board whose library knows none of its parts", { skip: needs(existsSync(IDF), "no shared fixtures") }, () => {
  let app;
  let env;
  let bus;
  before(async () => {
    env = prepareHome(join(IDF, "beaglebone.emn"));
    bus = await privateBus(env.home);
    app = await startProgram({
      home: env.home,
      env: { PATH: `${env.bin}:${FAKE_BIN}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: bus.address },
    });
    await menuItem(app.browser, "File", "Import IDF...");
    await waitFor(
      () => app.browser.execute(() => document.querySelector('[data-slot="status-bar"]')?.textContent?.includes("447 components")),
      "the imported board",
      30000,
    );
  });
  after(async () => {
    await app?.stop();
    bus?.stop();
    if (env) rmSync(env.home, { recursive: true, force: true });
  });

  it("refuses every export with the reason and writes nothing", async () => {
    const { browser } = app;
    const reason = "No component is active: 447 of 447 components are inactive. Activate components in the table, or add their part numbers to the library.";
    const refused = async () => {
      const text = await waitForToast(browser, "Nothing to export");
      assert.ok(text.includes(reason), text);
      await dismissToasts(browser);
      await waitFor(async () => (await toastTexts(browser)).length === 0, "the notification gone");
    };
    for (const label of ["Export IDF", "Export ECXML", "Export FloEFD EDA Bridge (Excel)"]) {
      await menuItem(browser, "Tool", label);
      await refused();
    }
    for (const [label, dialog] of [
      ["Export thermal via ECXML", "thermal-via"],
      ["Export thermal pad ECXML", "thermal-pad"],
    ]) {
      await menuItem(browser, "Tool", label);
      await waitFor(() => browser.execute((d) => document.querySelector(`[data-dialog="${d}"]`) !== null, dialog), label);
      await browser.execute((d) => {
        for (const b of document.querySelectorAll(`[data-dialog="${d}"] button`)) if (b.textContent === "Export") b.click();
      }, dialog);
      await refused();
    }
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(readdirSync(env.folder), []);
    assert.ok(!(await toastTexts(browser)).some((t) => t.includes("complete")));
  });
});

describe("a part whose components dissipate different powers", { skip: needs(existsSync(IDF), "no shared fixtures") }, () => {
  it("keeps each component's power through the cleaned package and back", async () => {
    const env = prepareHome("");
    const bus = await privateBus(env.home);
    const square = (x0, y0, x1, y1) => [
      { x: x0, y: y0, id: 0 },
      { x: x1, y: y0, id: 0 },
      { x: x1, y: y1, id: 0 },
      { x: x0, y: y1, id: 0 },
      { x: x0, y: y0, id: 0 },
    ];
    const instance = (refDes, x, power) => ({ refDes, partId: "CONN-3P::HDR3", x, y: 20, rotation: 0, side: "TOP", powerDissipationW: power, active: true, visible: true });
    const project = {
      parts: {
        "CONN-3P::HDR3": {
          partNumber: "CONN-3P",
          packageType: "HDR3",
          heightMm: 8.5,
          lengthMm: 7.5,
          widthMm: 2.5,
          geometry: [square(-3.75, -1.25, 3.75, 1.25)],
          materialName: "Typical Plastic Package",
          thermal: { tim: { enabled: false, thicknessMm: 1, materialName: "TIM-3" }, via: { enabled: false, materialName: "Via-3810" } },
        },
      },
      instances: { J1: instance("J1", 10, 0.5), J2: instance("J2", 25, 0.75), J3: instance("J3", 40, 1.0) },
      board: { outlineLoops: [square(0, 0, 50, 40)], holes: [], thicknessMm: 1.6, stats: { width: 50, height: 40, thickness: 1.6 } },
      metadata: { sourceFormat: "idf", sourceFileName: "connectors.emn" },
    };
    const projectPath = join(env.home, "connectors.cvproj");
    writeFileSync(projectPath, JSON.stringify({ schema: "corvadel.cvproj", version: 4, savedAt: "2026-01-01T00:00:00.000Z", project }, null, 2));
    answerDialogWith(env, projectPath);
    const app = await startProgram({
      home: env.home,
      env: { PATH: `${env.bin}:${FAKE_BIN}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: bus.address },
    });
    try {
      const { browser } = app;
      // In the library, so the components stay active; the library gives no power of its own.
      const reply = await hostCommand(browser, "db_import_rows", { rows: [{ partNumber: "CONN-3P", height: 8.5 }] });
      assert.ok(!("error" in reply), reply.error);
      await menuItem(browser, "File", "Open Project...");
      await waitFor(async () => (await statusTexts(browser)).some((t) => t === "Total Heat: 2.250 W"), "the project's total heat");

      await menuItem(browser, "Tool", "Export IDF");
      const [zip] = (await settledFiles(env.folder, ["connectors_cleaned_idf.zip"])).filter((f) => f.endsWith(".zip"));
      const unpacked = join(env.home, "cleaned");
      execFileSync("/usr/bin/python3", ["-c", "import sys,zipfile;zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", join(env.folder, zip), unpacked]);
      const emp = readFileSync(join(unpacked, "connectors_cleaned.emp"), "utf8");
      assert.deepEqual(emp.match(/PROP POWER_OPR \S+/g), ["PROP POWER_OPR 500.000000", "PROP POWER_OPR 750.000000", "PROP POWER_OPR 1000.000000"]);

      await dismissToasts(browser);
      answerDialogWith(env, join(unpacked, "connectors_cleaned.emn"));
      await menuItem(browser, "File", "Import IDF...");
      await waitFor(
        () => browser.execute(() => document.body.innerText.includes("connectors_cleaned.emn")),
        "the re-imported package",
        30000,
      );
      await waitFor(async () => (await statusTexts(browser)).some((t) => t === "Total Heat: 2.250 W"), "the same total heat after re-import");
      const log = readFileSync(join(env.home, ".corvadel", "corvadel.log"), "utf8");
      assert.match(log, /Library match: 3\/3 matched; active by PN: 3/);
    } finally {
      await app.stop();
      bus.stop();
      rmSync(env.home, { recursive: true, force: true });
    }
  });
});

/** The solid view's STL and OBJ exports read back (null without meshio), the 3D tab opened for them. */
async function solidViewMeshes(browser, env) {
  await dismissToasts(browser);
  for (const t of await browser.$$('[role="tab"]')) {
    if ((await t.getText()) === "3D") {
      await t.click();
      break;
    }
  }
  await waitFor(() => browser.execute(() => document.querySelector('[data-slot="board-3d-export"]') !== null), "the 3D view");
  for (const label of ["Export STL", "Export OBJ"]) {
    for (const b of await browser.$$('[data-slot="board-3d-export"] button')) {
      if ((await b.getText()) === label) {
        await b.click();
        break;
      }
    }
  }
  await waitForToast(browser, "pcb_model.obj download started.");
  await settledFiles(env.folder, ["pcb_model.stl", "pcb_model.obj"]);
  return meshio ? readMeshes(join(env.folder, "pcb_model.stl"), join(env.folder, "pcb_model.obj")) : null;
}

/** Tool > Export STEP Solid into the home's `name`, read back: the board's solid first, then the bodies. */
async function exportedStepSolids(browser, env, name) {
  const stepPath = join(env.home, name);
  answerDialogWith(env, stepPath);
  await menuItem(browser, "Tool", "Export STEP Solid");
  await waitFor(() => browser.execute(() => document.querySelector('[data-dialog="step-export"]') !== null), "the STEP dialog");
  await browser.execute(() => {
    for (const b of document.querySelectorAll('[data-dialog="step-export"] button')) if (b.textContent === "Export") b.click();
  });
  await waitForToast(browser, "STEP export complete");
  return stepSolids(readFileSync(stepPath, "utf8"));
}

/** The size of a component's block in a cleaned ECXML text, mm. */
function ecxmlSizeMm(ecxml, name) {
  const block = new RegExp(`<name>${name}</name>[\\s\\S]*?<size>\\s*<x>([^<]*)</x>\\s*<y>([^<]*)</y>\\s*<z>([^<]*)</z>`).exec(ecxml);
  assert.ok(block, `no block ${name}`);
  return block.slice(1).map((v) => Math.round(Number(v) * 1e5) / 100);
}

/** The cleaned package's library file. */
const packedEmp = (zip, member) =>
  execFileSync("/usr/bin/python3", ["-c", "import sys,zipfile;sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())", zip, member], {
    encoding: "utf8",
  });

// Each body as box and place: [x, y] of its centre on the board, its x, y and z extents.
const round = (v) => Math.round(v * 1000) / 1000;
const placed = ({ min, max }, origin) => [
  ...[0, 1].map((k) => round((min[k] + max[k]) / 2 - origin[k])),
  ...[0, 1, 2].map((k) => round(max[k] - min[k])),
];

describe("a library file with mechanical bodies", () => {
  it("gives them their footprint and height in the model, the ECXML, the solid view's STL and OBJ and STEP, and keeps them in the cleaned package", async () => {
    // The repository's own small pair, read in place: an op-amp and two transformer cores.
    const pair = resolve(HERE, "../../web/features/idf/__fixtures__");
    const env = prepareHome(join(pair, "mechanical.emn"));
    const bus = await privateBus(env.home);
    const app = await startProgram({
      home: env.home,
      env: { PATH: `${env.bin}:${FAKE_BIN}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: bus.address },
    });
    try {
      const { browser } = app;
      await menuItem(browser, "File", "Import IDF...");
      const autosave = join(env.home, ".corvadel", "mechanical.cvproj");
      await waitFor(() => existsSync(autosave), "the autosaved project", 30000);
      const log = () => readFileSync(join(env.home, ".corvadel", "corvadel.log"), "utf8");
      await waitFor(() => log().includes("Part geometry loaded from EMP for 2 parts"), "the geometry log line");
      const saved = JSON.parse(readFileSync(autosave, "utf8")).project;
      const core = saved.parts["::TX_CORE"];
      assert.equal(core.idfKind, "mechanical");
      assert.equal(core.heightMm, 2.5);
      assert.ok(Math.abs(core.lengthMm - 16.3) < 1e-9 && Math.abs(core.widthMm - 22.6) < 1e-9, `${core.lengthMm} x ${core.widthMm}`);

      // The cores have no part number, so no library makes them active: the user does, in the table.
      const toggle = await browser.$('[aria-label="Toggle filtered active"]');
      await toggle.click();
      await waitFor(() => browser.execute(() => document.body.innerText.includes("Total Heat: 0.250 W")), "every component active");

      await menuItem(browser, "Tool", "Export IDF");
      await menuItem(browser, "Tool", "Export ECXML");
      await settledFiles(env.folder, ["mechanical_cleaned_idf.zip", "mechanical_cleaned.ecxml"]);
      const emp = packedEmp(join(env.folder, "mechanical_cleaned_idf.zip"), "mechanical_cleaned.emp");
      assert.match(emp, /\.MECHANICAL\n"TX_CORE" "" MM 2\.500000\n(0 \S+ \S+ \S+\n){5}\.END_MECHANICAL\n/);
      assert.match(emp, /\.ELECTRICAL\n"SOIC8" "LM358" MM 1\.750000\n/);
      const ecxml = readFileSync(join(env.folder, "mechanical_cleaned.ecxml"), "utf8");
      assert.deepEqual(ecxmlSizeMm(ecxml, "CMP_NOREFDES"), [16.3, 22.6, 2.5]);
      assert.deepEqual(ecxmlSizeMm(ecxml, "CMP_NOREFDES_2"), [22.6, 16.3, 2.5]);

      const bodies = [
        [10, 10, 5, 4, 1.75],
        [30, 20, 16.3, 22.6, 2.5],
        [48, 20, 22.6, 16.3, 2.5],
      ];

      // The solid view draws what its STL and OBJ export hold: every placement baked into the bodies.
      const mesh = await solidViewMeshes(browser, env);
      if (mesh) {
        const [slab, ...rest] = mesh.objects;
        assert.deepEqual(placed(slab, slab.min), [30, 20, 60, 40, 1.6]);
        assert.deepEqual(
          rest.map((o) => placed(o, slab.min)).sort((a, b) => a[0] - b[0]),
          bodies,
        );
        // On the top face of the slab.
        for (const o of rest) assert.equal(round(o.min[2]), round(slab.max[2]));
        assert.equal(mesh.stl_triangles, mesh.obj_triangles);
      }

      // STEP: the same bodies, in board coordinates on the board's top face.
      const [board, ...solids] = await exportedStepSolids(browser, env, "mechanical.step");
      assert.deepEqual(placed(board, [0, 0]), [30, 20, 60, 40, 1.6]);
      assert.deepEqual(
        solids.map((o) => [o.name, ...placed(o, [0, 0])]).sort((a, b) => a[1] - b[1]),
        bodies.map((b, i) => [["U1", "NOREFDES", "NOREFDES_2"][i], ...b]),
      );
      for (const o of solids) assert.equal(round(o.min[2]), 1.6, o.name);
    } finally {
      await app.stop();
      bus.stop();
      rmSync(env.home, { recursive: true, force: true });
    }
  });
});

describe("a part whose library block gives no height", () => {
  it("is 1.5 mm in the solid view's STL and OBJ, the STEP file, the cleaned ECXML and the cleaned package", async () => {
    // The repository's own pair: one test point, 4 x 2 mm, whose height is 0.
    const env = prepareHome(resolve(HERE, "../../web/features/idf/__fixtures__/unsized.emn"));
    const bus = await privateBus(env.home);
    const app = await startProgram({
      home: env.home,
      env: { PATH: `${env.bin}:${FAKE_BIN}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: bus.address },
    });
    try {
      const { browser } = app;
      await menuItem(browser, "File", "Import IDF...");
      // Its own power makes the test point active.
      await waitFor(() => browser.execute(() => document.body.innerText.includes("Total Heat: 0.100 W")), "the imported test point", 30000);
      const body = [20, 15, 4, 2, 1.5];

      const mesh = await solidViewMeshes(browser, env);
      if (mesh) {
        const [slab, ...rest] = mesh.objects;
        assert.deepEqual(placed(slab, slab.min), [20, 15, 40, 30, 1.6]);
        assert.deepEqual(
          rest.map((o) => placed(o, slab.min)),
          [body],
        );
      }

      const [board, ...solids] = await exportedStepSolids(browser, env, "unsized.step");
      assert.deepEqual(placed(board, [0, 0]), [20, 15, 40, 30, 1.6]);
      assert.deepEqual(
        solids.map((o) => [o.name, ...placed(o, [0, 0])]),
        [["TP1", ...body]],
      );

      await menuItem(browser, "Tool", "Export ECXML");
      await menuItem(browser, "Tool", "Export IDF");
      await settledFiles(env.folder, ["unsized_cleaned.ecxml", "unsized_cleaned_idf.zip"]);
      assert.deepEqual(ecxmlSizeMm(readFileSync(join(env.folder, "unsized_cleaned.ecxml"), "utf8"), "CMP_TP1"), [4, 2, 1.5]);
      // Written at the height assumed, so that a re-import reads it so.
      assert.match(packedEmp(join(env.folder, "unsized_cleaned_idf.zip"), "unsized_cleaned.emp"), /\.ELECTRICAL\n"TP60C_SMD" "TESTPT1" MM 1\.500000\n/);
    } finally {
      await app.stop();
      bus.stop();
      rmSync(env.home, { recursive: true, force: true });
    }
  });
});

describe("the format's sample pair, board.emn beside library.emp", { skip: needs(existsSync(join(IDF, "board.emn")), "no shared fixtures") }, () => {
  it("offers the library file dialog in the board's folder and imports the chosen library", async () => {
    const env = prepareHome("");
    // The board dialog answers the sample board, the library dialog its library; both record their arguments.
    fakeZenity(env.home).answer(join(IDF, "board.emn"), join(IDF, "library.emp"));
    const bus = await privateBus(env.home);
    const app = await startProgram({
      home: env.home,
      env: { PATH: `${env.bin}:${FAKE_BIN}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: bus.address },
    });
    try {
      const { browser } = app;
      await menuItem(browser, "File", "Import IDF...");
      const logFile = join(env.home, ".corvadel", "corvadel.log");
      const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
      await waitFor(() => log().includes("Processing complete!"), "the import", 30000);
      assert.match(log(), /Part geometry loaded from EMP for 5 parts/);
      const dialogs = fakeZenity(env.home).calls().trim().split("\n");
      assert.equal(dialogs.length, 2, dialogs.join("\n"));
      assert.ok(dialogs[1].includes("Select Library File (EMP)"), dialogs[1]);
      assert.ok(dialogs[1].includes(`--filename=${IDF}/`), dialogs[1]);
      assert.ok(!(await toastTexts(browser)).some((t) => t.includes("EMP file not found")));
    } finally {
      await app.stop();
      bus.stop();
      rmSync(env.home, { recursive: true, force: true });
    }
  });
});
