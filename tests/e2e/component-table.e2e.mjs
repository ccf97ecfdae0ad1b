// The board page's left pane and stack-up editor in the real program: an IDF
// board imported through File > Import IDF... (the host's dialog answered by a
// fake zenity first on PATH, a private session bus without any portal), then
// the component table, the properties panel, the library write seen by
// corvadel-invoke on the same HOME, and the stack-up editor. Uses the shared
// IDF fixtures in place; skipped when they are absent.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chooseMenuItem, hostCommand, startProgram, statusItems, toastTexts, needs } from "./harness.mjs";
import { fakeDialogEnv, fakeZenity, privateBus } from "./fakes.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const FIXTURES = process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures");
const BOARD = join(FIXTURES, "idf", "beaglebone.emn");
const INVOKE = process.env.CORVADEL_E2E_INVOKE ?? join(ROOT, "build", "corvadel-invoke");
const haveFixtures = existsSync(BOARD);

/** What the table shows: its row count and every drawn row. */
function readTable(browser) {
  return browser.execute(() => {
    const grid = document.querySelector('[role="treegrid"]');
    if (grid === null) return null;
    const rows = [...grid.querySelectorAll('[role="row"]')].map((row) => ({
      index: Number(row.getAttribute("aria-rowindex")),
      level: Number(row.getAttribute("aria-level")),
      expanded: row.getAttribute("aria-expanded"),
      selected: row.getAttribute("aria-selected"),
      cells: [...row.querySelectorAll('[role="gridcell"]')].map((c) => c.textContent),
      refDes: row.getAttribute("data-refdes"),
      group: row.getAttribute("data-group"),
    }));
    rows.sort((a, b) => a.index - b.index);
    return { rowCount: Number(grid.getAttribute("aria-rowcount")), rows };
  });
}

const byLabel = (browser, label) =>
  browser.execute((text) => {
    const l = [...document.querySelectorAll("label")].find((e) => e.textContent === text);
    const c = l && document.getElementById(l.htmlFor);
    return c ? (c.value ?? c.textContent) : null;
  }, label);

async function fieldFor(browser, label) {
  const id = await browser.execute((text) => [...document.querySelectorAll("label")].find((e) => e.textContent === text)?.htmlFor ?? null, label);
  assert.ok(id, `no field labelled ${label}`);
  return browser.$(`[id="${id}"]`);
}

// One key action per character: WebKit's driver drops every space but the
// first when a run of characters goes in one action sequence.
async function typeInto(browser, element, text) {
  await element.click();
  await browser.execute((el) => el.select(), element);
  await browser.keys(["Backspace"]);
  for (const ch of text) await browser.keys([ch]);
}


function invoke(home, cmd, args) {
  const out = execFileSync(INVOKE, [], { input: `${JSON.stringify({ cmd, args })}\n`, env: { ...process.env, HOME: home }, encoding: "utf8" });
  return JSON.parse(out.trim().split("\n")[0]);
}

describe("component table, properties panel and stack-up editor", { skip: needs(haveFixtures, "shared IDF fixtures absent") }, () => {
  let dir;
  let bus;
  let program;
  let browser;
  let logFile;
  let firstGroup;

  const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
  const until = (check, message, timeout = 10000) => browser.waitUntil(check, { timeout, interval: 100, timeoutMsg: message });

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-table-e2e-"));
    bus = await privateBus(dir);
    program = await startProgram({ env: fakeDialogEnv(bus) });
    const zenity = fakeZenity(program.home);
    browser = program.browser;
    logFile = join(program.home, ".corvadel", "corvadel.log");
    zenity.answer(BOARD);
    await chooseMenuItem(browser, "File", "Import IDF...");
    await until(async () => log().includes("Processing complete!"), "import did not complete", 20000);
    await until(async () => ((await readTable(browser))?.rowCount ?? 0) > 0, "table stayed empty");
  });

  after(async () => {
    await program?.stop();
    bus?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("lists one collapsed group per part number, drawing only the rows in view", async () => {
    const table = await readTable(browser);
    assert.ok(table.rows.length < table.rowCount, `${table.rows.length} rows drawn of ${table.rowCount}`);
    for (const row of table.rows) {
      assert.equal(row.level, 1);
      assert.equal(row.expanded, "false");
      assert.match(row.cells[1], /^.+ \(\d+\)$/);
      assert.equal(row.cells.length, 4);
    }
    firstGroup = table.rows[0].group;
  });

  it("narrows to matching groups, expanded, and Clear search restores", async () => {
    const before = await readTable(browser);
    const search = await browser.$('input[placeholder="Search components..."]');
    await search.setValue("RES_33");
    await until(async () => (await readTable(browser)).rowCount < before.rowCount, "search did not narrow");
    const narrowed = await readTable(browser);
    const groups = narrowed.rows.filter((r) => r.level === 1);
    assert.ok(groups.length > 0);
    for (const g of groups) {
      assert.equal(g.expanded, "true");
      assert.ok(g.group.toLowerCase().includes("res_33"), g.group);
    }
    assert.ok(narrowed.rows.some((r) => r.level === 2));
    await (await browser.$('button[aria-label="Clear search"]')).click();
    await until(async () => (await readTable(browser)).rowCount === before.rowCount, "clearing did not restore");
  });

  it("fills the panel on a click, shows a Ctrl selection and sets power on both rows", async () => {
    const group = (await readTable(browser)).rows.find((r) => r.level === 1 && Number(/\((\d+)\)$/.exec(r.cells[1])[1]) >= 2);
    firstGroup = group.group;
    await (await browser.$(`[role="row"][data-group="${group.group}"]`)).click();
    await until(async () => (await readTable(browser)).rows.some((r) => r.level === 2), "group did not expand");
    const members = (await readTable(browser)).rows.filter((r) => r.level === 2);
    const [first, second] = [members[0].refDes, members[1].refDes];
    await (await browser.$(`[role="row"][data-refdes="${first}"]`)).click();
    const header = () => browser.execute(() => document.querySelector('[data-slot="component-properties"] h2')?.textContent);
    await until(async () => (await header()) === `Component Properties - ${first}`, "panel header");
    // To a tenth of a micrometre, the trailing zeros cut.
    assert.match(await byLabel(browser, "X (mm)"), /^-?\d+(\.\d{0,3}[1-9])?$/);
    assert.match(await byLabel(browser, "Y (mm)"), /^-?\d+(\.\d{0,3}[1-9])?$/);
    assert.match(await byLabel(browser, "Rotation (deg)"), /^-?\d+\.\d{3}$/);
    assert.match(await byLabel(browser, "Side"), /^(TOP|BOTTOM)$/);

    await browser.execute((ref) => {
      const row = document.querySelector(`[role="row"][data-refdes="${ref}"]`);
      row.dispatchEvent(new MouseEvent("click", { bubbles: true, ctrlKey: true }));
    }, second);
    await until(async () => (await header()) === `2 Components Selected - ${second}`, "two selected");

    await typeInto(browser, await fieldFor(browser, "Power Dissipation (W)"), "2.5");
    await until(async () => {
      const rows = (await readTable(browser)).rows.filter((r) => r.refDes === first || r.refDes === second);
      return rows.length === 2 && rows.every((r) => r.cells[2] === "2.500");
    }, "power not shown in both rows");
  });

  it("Sort by power puts the largest total first", async () => {
    await (await browser.$('button[aria-label="Sort by power"]')).click();
    await until(async () => Number((await readTable(browser)).rows[0].cells[2]) >= 2.5, "powered group not first");
    await (await browser.$('button[aria-label="Sort by part number"]')).click();
  });

  it("Select Same PN selects the whole group", async () => {
    const table = await readTable(browser);
    const row = table.rows.find((r) => r.level === 2 && r.refDes);
    const group = [...table.rows].reverse().find((r) => r.level === 1 && r.index < row.index);
    const count = Number(/\((\d+)\)$/.exec(group.cells[1])[1]);
    await browser.execute((ref) => {
      const el = document.querySelector(`[role="row"][data-refdes="${ref}"]`);
      el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 100, clientY: 200 }));
    }, row.refDes);
    await until(async () => browser.execute(() => document.querySelector('[data-slot="component-context-menu"]') !== null), "menu did not open");
    await (await browser.$('//button[@role="menuitem"][text()="Select Same PN"]')).click();
    await until(async () => (await browser.execute(() => document.querySelector('[data-slot="component-properties"] h2')?.textContent ?? "")).startsWith(count > 1 ? `${count} Components Selected` : "Component Properties"), "group not selected");
  });

  it("writes Part tab edits with Update Part Library, keeping the library's Rja", async () => {
    const table = await readTable(browser);
    const ref = table.rows.find((r) => r.level === 2).refDes;
    await (await browser.$(`[role="row"][data-refdes="${ref}"]`)).click();
    const partNumber = await byLabel(browser, "Part Number");
    // The library holds this part with a junction-to-ambient value the board cannot carry.
    const seeded = await hostCommand(browser, "db_upsert_part", { part: { partNumber, rja: 42.5, description: "seeded" } });
    assert.ok(seeded.ok, JSON.stringify(seeded));

    await (await browser.$('//button[@role="tab"][text()="Part"]')).click();
    await typeInto(browser, await fieldFor(browser, "Description"), "Edited in e2e");
    await typeInto(browser, await fieldFor(browser, "Rjb (K/W)"), "7.25");
    await (await browser.$('//button[normalize-space()="Update Part Library"]')).click();
    await until(async () => (await toastTexts(browser)).some((t) => t.includes("Library Updated") && t.includes(`Updated part ${partNumber} in library.`)), "no Library Updated");
    await until(async () => browser.execute(() => document.querySelector('[data-slot="component-properties"] [data-slot="badge"]')?.textContent === "Manual"), "badge not Manual");

    const answer = invoke(program.home, "db_get_parts", { q: partNumber });
    const record = answer.ok.find((r) => r.partNumber === partNumber);
    assert.equal(record.description, "Edited in e2e");
    assert.equal(record.rjb, 7.25);
    assert.equal(record.rja, 42.5);
  });

  it("Upload stores the chosen file in the model store and sets the path", async (t) => {
    const probe = await hostCommand(browser, "fs_save_thermal_model", { fileName: "probe.bin", data: [1] });
    assert.notEqual(probe.error, "Command fs_save_thermal_model not found");
    const model = join(dir, "Gehäuse model.zip");
    writeFileSync(model, "PK fake model");
    const chooser = await browser.$('input[type="file"][data-testid="thermal-model-input"]');
    // The driver sets files only on a shown input; the page keeps it hidden behind "Upload".
    await browser.execute((el) => el.classList.remove("hidden"), chooser);
    await chooser.setValue(model);
    const stored = join(program.home, ".corvadel", "thermal-models");
    await until(async () => ((await byLabel(browser, "Thermal Model")) ?? "").startsWith(stored), "path not set");
    const path = await byLabel(browser, "Thermal Model");
    assert.equal(readFileSync(path, "utf8"), "PK fake model");
    assert.equal(await chooser.getValue(), "");
  });

  it("edits the stack-up: defaults for the imported thickness, mil, inline errors, Apply", async () => {
    await chooseMenuItem(browser, "Tool", "PCB Stackup Editor...");
    await until(async () => browser.execute(() => document.querySelector('[role="dialog"]')?.textContent.includes("PCB Stackup Editor") ?? false), "editor did not open");
    // The board file's thickness (81.2 thou) is the hint; the default layers follow it.
    const board = Number(await byLabel(browser, "PCB Thickness"));
    assert.ok(Math.abs(board - 2.0625) < 1e-4, String(board));
    const dielectric = Number(await browser.execute(() => document.querySelector('[aria-label="Thickness of layer 2"]').value));
    assert.ok(Math.abs(dielectric - (board - 0.07)) < 1e-4, String(dielectric));

    await (await fieldFor(browser, "Layer Thickness Unit")).click();
    await (await browser.$('//*[@role="option"][normalize-space()="mil"]')).click();
    await until(async () => (await browser.execute(() => document.querySelector('[aria-label="Thickness of layer 1"]').value)) === "1.3780", "mil not shown");

    const layer1 = await browser.$('[aria-label="Thickness of layer 1"]');
    await typeInto(browser, layer1, "abc");
    assert.equal(await layer1.getAttribute("aria-invalid"), "true");
    assert.equal(await (await browser.$('//button[text()="Apply"]')).isEnabled(), false);
    await typeInto(browser, await fieldFor(browser, "PCB Thickness"), "63");
    assert.equal(await layer1.getAttribute("aria-invalid"), "false");
    assert.equal(await browser.execute(() => document.querySelector('[aria-label="Thickness of layer 1"]').value), "1.3780");

    await (await browser.$('//button[text()="Apply"]')).click();
    await until(async () => /\[Stackup\] Manual stackup saved \(3 layers, PCB=1\.6002 mm, Calc=2\.06\d\d mm\)\./.test(log()), "no stack-up log line");
    await until(async () => (await statusItems(browser)).some((t) => t.includes("T: 1.60")), "status bar thickness");
  });
});
