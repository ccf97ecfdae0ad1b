// The part and material library pages in the real program: the library seen
// through corvadel-invoke on the same HOME, workbooks made by LibreOffice and
// read back by openpyxl, the save dialog answered by a fake zenity (private
// session bus, no portal) and the desktop's opener by a fake xdg-open.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import {
  hostCommand,
  navigateInPage,
  startProgram,
  statusItems as harnessStatusItems,
  toastTexts,
  waitForPage,
  windowScreenshot,
  needs,
} from "./harness.mjs";
import { readdirSync } from "node:fs";
import { FAKE_BIN, fakeZenity, privateBus } from "./fakes.mjs";
import { workbookCases } from "../../scripts/make-hostile-workbooks.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const INVOKE = process.env.CORVADEL_E2E_INVOKE ?? join(ROOT, "build", "corvadel-invoke");
const TEMPLATE = join(ROOT, "web", "static", "uploads", "Library Template.xlsx");
const haveSoffice = spawnSync("soffice", ["--version"], { stdio: "ignore" }).status === 0;
// Debian's own interpreter, where python3-openpyxl installs, even when another one comes first on PATH.
const PYTHON = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
const haveOpenpyxl = spawnSync(PYTHON, ["-c", "import openpyxl"], { stdio: "ignore" }).status === 0;

/** A fake xdg-open that logs what it was asked to open. */
function fakeTools(dir) {
  const bin = join(dir, "bin");
  mkdirSync(bin);
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${dir}/opened'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  return {
    bin,
    opened: () => (existsSync(join(dir, "opened")) ? readFileSync(join(dir, "opened"), "utf8").split("\n").filter(Boolean) : []),
  };
}

/** A CSV turned into a workbook by LibreOffice, as a user's own spreadsheet would be. */
function sofficeWorkbook(dir, name, csv, format = "xlsx") {
  const work = mkdtempSync(join(dir, "soffice-"));
  writeFileSync(join(work, `${name}.csv`), csv);
  execFileSync("soffice", [`-env:UserInstallation=file://${work}/profile`, "--headless", "--convert-to", format, "--outdir", work, join(work, `${name}.csv`)], {
    stdio: "ignore",
    timeout: 120000,
  });
  return join(work, `${name}.${format}`);
}

/** Sheet names and every row's values as openpyxl reads them. */
function readWorkbook(path) {
  const script = `
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
rows = [[c.value for c in r] for r in ws.iter_rows()]
bordered = [bool(c.border and c.border.top and c.border.top.style) for c in ws[1]]
widths = {k: v.width for k, v in ws.column_dimensions.items()}
print(json.dumps({"sheets": wb.sheetnames, "rows": rows, "bordered": bordered, "widths": widths}))
`;
  return JSON.parse(execFileSync(PYTHON, ["-c", script, path], { encoding: "utf8", maxBuffer: 64 << 20 }));
}

/** A workbook of `rows` (the first the headers) written by openpyxl, as another program writes one. */
function openpyxlWorkbook(path, rows) {
  const script = `
import json, sys, openpyxl
wb = openpyxl.Workbook()
for row in json.loads(sys.argv[2]):
    wb.active.append(row)
wb.save(sys.argv[1])
`;
  execFileSync(PYTHON, ["-c", script, path, JSON.stringify(rows)]);
  return path;
}

describe("library pages", () => {
  let dir;
  let tools;
  let zenity;
  let bus;
  let program;
  let browser;
  let missing = new Set();

  const invoke = (cmd, args = {}) => {
    const out = execFileSync(INVOKE, [], {
      input: `${JSON.stringify({ cmd, args })}\n`,
      env: { ...process.env, HOME: program.home },
      encoding: "utf8",
      maxBuffer: 256 << 20,
    });
    const reply = JSON.parse(out.trim().split("\n").pop());
    if ("error" in reply) throw new Error(reply.error);
    return reply.ok;
  };
  const parts = (q = null) => invoke("db_get_parts", { q });
  const part = (n) => parts().find((p) => p.partNumber === n);
  const stable = ({ updatedAt: _u, ...rest }) => rest;

  const text = (sel) => browser.execute((s) => document.querySelector(s)?.textContent ?? null, sel);
  const until = (fn, msg, timeout = 15000) => browser.waitUntil(fn, { timeout, interval: 100, timeoutMsg: msg });
  async function button(label, scope = "body") {
    const found = await browser.execute(
      (s, l) => {
        for (const e of document.querySelectorAll("[data-e2e-target]")) e.removeAttribute("data-e2e-target");
        const b = [...document.querySelectorAll(`${s} button`)].find((x) => x.textContent.trim() === l);
        b?.setAttribute("data-e2e-target", "");
        return b !== undefined;
      },
      scope,
      label,
    );
    assert.ok(found, `no button "${label}"`);
    return browser.$("[data-e2e-target]");
  }
  async function alertText(timeout = 30000) {
    let t;
    await until(async () => {
      try {
        t = await browser.getAlertText();
        return true;
      } catch {
        return false;
      }
    }, "no alert", timeout);
    return t;
  }
  const toasts = () => toastTexts(browser);
  const waitForToast = (t, timeout) =>
    until(async () => (await toasts()).some((x) => x.includes(t)), `no notification "${t}"`, timeout);
  // Writing out a library of some 20,000 parts takes seconds, more on a loaded machine.
  const EXPORT_WAIT_MS = 60000;
  // A command the pages rely on that the host lacks is a failure, not a reason to skip.
  const requireCommands = (...cmds) => {
    const gone = cmds.filter((c) => missing.has(c));
    assert.deepEqual(gone, [], `host lacks ${gone.join(", ")} (answers "Command ... not found")`);
  };
  async function search(q) {
    if (q === "") {
      const clear = await browser.$('button[aria-label="Clear search"]');
      if (await clear.isExisting()) await clear.click();
      return;
    }
    const input = await browser.$('[data-page="library"] input[placeholder^="Search part number"]');
    await input.setValue(q);
    await browser.keys("Enter");
  }
  async function chooseFile(slot, path) {
    const input = await browser.$(`input[data-slot="${slot}"]`);
    await input.addValue(path);
  }

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-library-e2e-"));
    tools = fakeTools(dir);
    bus = await privateBus(dir);
    program = await startProgram({ env: { PATH: `${tools.bin}:${FAKE_BIN}:${process.env.PATH}`, DBUS_SESSION_BUS_ADDRESS: bus.address } });
    zenity = fakeZenity(program.home);
    browser = program.browser;
    for (const cmd of ["fs_save_thermal_model", "fs_pick_excel_save_path", "fs_open_path", "fs_write_binary_file"]) {
      const reply = await hostCommand(browser, cmd, {});
      if (reply.error === `Command ${cmd} not found`) missing.add(cmd);
    }
    await navigateInPage(browser, "/library");
    await waitForPage(browser, '[data-page="library"]');
  });

  after(async () => {
    await program?.stop();
    bus?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("lists the seed library a page at a time", async () => {
    await until(async () => (await text('[data-slot="library-range"]')) === "Showing 1-25 of 58", "no range line");
    const rows = await browser.execute(() => document.querySelectorAll('[data-page="library"] tbody tr').length);
    assert.equal(rows, 25);
  });

  it("adds a part in the dialog, its title following the part number", async () => {
    await (await button("Add New Part")).click();
    await until(async () => (await text('[data-slot="dialog-title"]')) === "Add Part", "no Add Part dialog");
    await (await browser.$("#part-number")).setValue("  E2E-ADD  ");
    assert.equal(await text('[data-slot="dialog-title"]'), "Edit Part");
    await (await browser.$("#part-vendor")).setValue("VC-9");
    await (await browser.$("#part-description")).setValue("added in the window");
    await (await browser.$("#part-power")).setValue("1.25");
    await (await browser.$("#part-tj")).setValue("125");
    await (await button("Save", '[data-slot="dialog-content"]')).click();
    await until(async () => part("E2E-ADD") !== undefined, "part not stored");
    const p = part("E2E-ADD");
    assert.deepEqual(
      [p.vendorCode, p.description, p.power, p.tjLimit, p.rjb, p.rja, p.footprint],
      ["VC-9", "added in the window", 1.25, 125, null, null, null],
    );
  });

  it("an edit keeps rja and footprint", async () => {
    invoke("db_upsert_part", { part: { partNumber: "E2E-EDIT", rja: 7.5, footprint: "SOT-23-5", tjLimit: 0, power: 2 } });
    await search("E2E-EDIT");
    await until(async () => (await browser.execute(() => !!document.querySelector('tr[data-part="E2E-EDIT"]'))), "row not shown");
    await (await browser.$('tr[data-part="E2E-EDIT"] button[title="Edit"]')).click();
    const tj = await browser.$("#part-tj");
    assert.equal(await tj.getValue(), "");
    await (await browser.$("#part-description")).setValue("edited");
    await (await button("Save", '[data-slot="dialog-content"]')).click();
    await until(async () => part("E2E-EDIT").description === "edited", "edit not stored");
    const p = part("E2E-EDIT");
    assert.deepEqual([p.rja, p.footprint, p.tjLimit, p.power], [7.5, "SOT-23-5", 0, 2]);
  });

  it("deletes only after the confirmation is accepted", async () => {
    await (await browser.$('tr[data-part="E2E-EDIT"] button[title="Delete"]')).click();
    assert.equal(await alertText(), "Are you sure you want to delete component E2E-EDIT?");
    await browser.dismissAlert();
    await new Promise((r) => setTimeout(r, 300));
    assert.ok(part("E2E-EDIT"));
    await (await browser.$('tr[data-part="E2E-EDIT"] button[title="Delete"]')).click();
    await alertText();
    await browser.acceptAlert();
    await until(async () => part("E2E-EDIT") === undefined, "part not deleted");
    await search("");
  });

  const full = (partNumber, n) => ({
    partNumber, vendorCode: `V-${n}`, description: `part ${n}`, power: n, rja: n + 0.5, rjb: n + 1, rjc: n + 2, tjLimit: 125,
    tcLimit: 100, packageType: `PKG-${n}`, footprint: `FP-${n}`, height: 1.5, materialName: "Typical Plastic Package",
    thermalModelPath: `/uploads/thermal-models/${n}.zip`,
  });

  it("Edit Part renaming KEEP-B to KEEP-A asks, and No keeps both parts byte for byte", async () => {
    invoke("db_upsert_part", { part: full("KEEP-A", 1) });
    invoke("db_upsert_part", { part: full("KEEP-B", 2) });
    const before = [part("KEEP-A"), part("KEEP-B")];
    await search("KEEP-");
    await until(async () => browser.execute(() => !!document.querySelector('tr[data-part="KEEP-B"]')), "row not shown");
    await (await browser.$('tr[data-part="KEEP-B"] button[title="Edit"]')).click();
    const number = await browser.$("#part-number");
    await number.setValue("KEEP-A");
    await (await button("Save", '[data-slot="dialog-content"]')).click();
    assert.equal(await alertText(), "Part KEEP-A already exists. Replace it?");
    await browser.dismissAlert();
    // The dialog stays open with what was typed; nothing was written.
    assert.equal(await number.getValue(), "KEEP-A");
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual([part("KEEP-A"), part("KEEP-B")], before);
    await (await button("Cancel", '[data-slot="dialog-content"]')).click();
  });

  it("a replace from Add New Part writes the fields filled in and keeps the package and footprint", async () => {
    const before = part("KEEP-A");
    await (await button("Add New Part")).click();
    await (await browser.$("#part-number")).setValue("KEEP-A");
    await (await browser.$("#part-power")).setValue("3.5");
    await (await button("Save", '[data-slot="dialog-content"]')).click();
    assert.equal(await alertText(), "Part KEEP-A already exists. Replace it?");
    await browser.acceptAlert();
    await until(async () => part("KEEP-A").power === 3.5, "replace not stored");
    assert.deepEqual(stable(part("KEEP-A")), { ...stable(before), power: 3.5 });
  });

  it("a workbook of Part Number and Power changes only the powers and says so", { skip: needs(haveOpenpyxl, "python3-openpyxl absent") }, async () => {
    const before = [part("KEEP-A"), part("KEEP-B")];
    const file = openpyxlWorkbook(join(dir, "powers.xlsx"), [["Part Number", "Power"], ["KEEP-A", 9.9], ["KEEP-B", 0.25]]);
    await chooseFile("import-input", file);
    assert.equal(await alertText(60000), "Imported 2 parts\n2 existing parts were replaced\nUpdated columns: Power");
    await browser.acceptAlert();
    assert.deepEqual(stable(part("KEEP-A")), { ...stable(before[0]), power: 9.9 });
    assert.deepEqual(stable(part("KEEP-B")), { ...stable(before[1]), power: 0.25 });
    await search("");
  });

  it("imports a workbook from another program and reports what it could not use", { skip: needs(haveSoffice, "soffice absent") }, async () => {
    const lines = ["Part Number,Vendor Code,Description,Power"];
    for (let i = 1; i <= 1000; i++) {
      const n = String(i).padStart(4, "0");
      lines.push(`GEN-${n},V${n},generated ${i},${i === 700 ? '"1,5"' : (i / 100).toString()}`);
      if (i === 500) lines.push(",VX,no part number,1");
    }
    const file = sofficeWorkbook(dir, "generated", `${lines.join("\n")}\n`);
    const before = parts().length;
    await chooseFile("import-input", file);
    const message = await alertText(60000);
    await browser.acceptAlert();
    assert.equal(
      message,
      "Imported 1000 parts\nRow 502: no part number, skipped\nRow 702: Power '1,5' is not a number, left empty",
    );
    assert.equal(parts().length, before + 1000);
    assert.equal(part("GEN-0700").power, null);
    assert.equal(part("GEN-0042").power, 0.42);
    assert.equal(await browser.execute(() => document.querySelector('input[data-slot="import-input"]').value), "");
  });

  it("refuses workbook bombs and a million rows, answering meanwhile, and reads a far cell and thousands of sheets", async () => {
    const before = parts().length;
    for (const c of workbookCases()) {
      const file = join(dir, c.name);
      writeFileSync(file, c.make());
      const started = Date.now();
      await chooseFile("import-input", file);
      // The reading runs in a worker: the page answers a script while it goes on.
      const answered = await browser.execute(
        () => document.querySelector('[data-slot="import-progress"]')?.textContent ?? "done",
      );
      const message = await alertText(120000);
      console.log(`${c.name}: ${Date.now() - started} ms to the alert (${answered})`);
      await browser.acceptAlert();
      if (c.refused) assert.match(message, c.refused, c.name);
      else assert.match(message, new RegExp(`^Imported ${c.parts} parts`), `${c.name}: ${message}`);
      if (c.otherSheets)
        assert.match(message, /Sheets after the first were not read: Sheet2, .*Sheet10 \.\.\. and 4,990 more$/);
    }
    assert.equal(parts().length, before + 20000);
  });

  it("exports the library and imports it back unchanged", async (t) => {
    requireCommands("fs_pick_excel_save_path", "fs_write_binary_file");
    if (needs(haveOpenpyxl, "python3-openpyxl absent")) return t.skip("python3-openpyxl absent");
    invoke("db_upsert_part", { part: { partNumber: "E2E-RJA", rja: 3.25, thermalModelPath: "/uploads/thermal-models/x.zip", power: 0, height: 1.5 } });
    const target = join(dir, "Part Library.xlsx");
    zenity.answer(target);
    await (await button("Export Library")).click();
    await waitForToast("Part library exported", EXPORT_WAIT_MS);
    assert.ok(zenity.calls().includes("Part Library.xlsx"));
    const book = readWorkbook(target);
    assert.deepEqual(book.sheets, ["Part Library"]);
    assert.deepEqual(book.rows[0], [
      "Part Number", "Vendor Code", "Description", "Power", "Rjb", "Rjc", "Tj Limit", "Tc Limit", "Package Type",
      "Footprint", "Height", "Material", "Thermal Model Path", "Rja",
    ]);
    const stored = parts();
    const keys = ["partNumber", "vendorCode", "description", "power", "rjb", "rjc", "tjLimit", "tcLimit", "packageType",
      "footprint", "height", "materialName", "thermalModelPath", "rja"];
    assert.equal(book.rows.length - 1, stored.length);
    stored.forEach((p, i) => {
      // A missing value is written as an empty text cell.
      const row = book.rows[i + 1].map((v) => (v === "" ? null : v));
      assert.deepEqual(row, keys.map((k) => (p[k] === "" ? null : p[k])), `row ${i + 2}`);
    });

    const beforeImport = stored.map(stable);
    await chooseFile("import-input", target);
    assert.equal(
      await alertText(60000),
      `Imported ${stored.length} parts\n${stored.length} existing parts were replaced\n` +
        "Updated columns: Vendor Code, Description, Power, Rja, Rjb, Rjc, Tj Limit, Tc Limit, Package Type, Footprint, " +
        "Height, Material, Thermal Model Path",
    );
    await browser.acceptAlert();
    assert.deepEqual(parts().map(stable), beforeImport);
  });

  it("saves the template and imports it", async (t) => {
    requireCommands("fs_pick_excel_save_path", "fs_write_binary_file");
    const target = join(dir, "Library Template.xlsx");
    zenity.answer(target);
    await (await button("Save Template")).click();
    await waitForToast("Template downloaded");
    assert.deepEqual(readFileSync(target), readFileSync(TEMPLATE));
    if (haveOpenpyxl) {
      const book = readWorkbook(target);
      assert.deepEqual(book.sheets, ["Sheet1"]);
      assert.deepEqual(book.rows[0], ["Part Number", "Vendor Code", "Description", "Power", "Rjb", "Rjc", "Tj Limit", "Tc Limit"]);
      assert.deepEqual(book.rows[1].slice(3), [10.55, 3.9, 0.66, 110, null]);
      assert.deepEqual(book.bordered, Array(8).fill(true));
    }
    await chooseFile("import-input", target);
    assert.equal(await alertText(), "Imported 1 parts");
    await browser.acceptAlert();
  });

  /** The page's controls a shown notification lies over, or whose middle a click would find a notification at. */
  const coveredControls = () =>
    browser.execute(() => {
      const toasts = [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.getBoundingClientRect());
      const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      const controls = [...document.querySelectorAll('button, input, select, textarea, a[href], [role="combobox"], [role="checkbox"]')].filter(
        (el) => el.closest("[data-sonner-toaster]") === null && el.getClientRects().length > 0,
      );
      const covered = [];
      for (const el of controls) {
        const r = el.getBoundingClientRect();
        const name = el.getAttribute("aria-label") || el.getAttribute("title") || el.textContent.trim() || el.outerHTML.slice(0, 60);
        if (toasts.some((t) => overlaps(t, r))) covered.push(`${name} under a notification`);
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        if (hit?.closest("[data-sonner-toaster]")) covered.push(`${name} clicks a notification`);
      }
      return { toasts: toasts.length, covered, rects: toasts.map((t) => [t.left, t.top, t.width, t.height].map(Math.round)) };
    });
  /**
   * The open dialog's controls whose middle shows a notification. The modal dialog makes the rest of the
   * window ignore the pointer, notifications too, so they are hit-tested here as they are painted.
   */
  const coveredInDialog = () =>
    browser.execute(() => {
      const lists = [...document.querySelectorAll("[data-sonner-toaster], [data-sonner-toast]")];
      for (const l of lists) l.style.pointerEvents = "auto";
      const controls = [...document.querySelectorAll('[data-slot="dialog-content"] :is(button, input, a[href], [role="combobox"])')].filter(
        (el) => el.getClientRects().length > 0,
      );
      const covered = controls
        .filter((el) => {
          const r = el.getBoundingClientRect();
          return document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)?.closest("[data-sonner-toaster]") != null;
        })
        .map((el) => el.id || el.getAttribute("aria-label") || el.textContent.trim());
      for (const l of lists) l.style.pointerEvents = "";
      return { shown: document.querySelectorAll("[data-sonner-toast]").length, covered };
    });
  /** Waits until the notifications have slid into place: their boxes stop moving. */
  async function settledToasts() {
    const boxes = () =>
      browser.execute(() => JSON.stringify([...document.querySelectorAll("[data-sonner-toast]")].map((t) => Object.values(t.getBoundingClientRect().toJSON()))));
    let last = await boxes();
    await until(async () => {
      await new Promise((r) => setTimeout(r, 250));
      const now = await boxes();
      const still = now === last;
      last = now;
      return still;
    }, "the notifications never came to rest");
  }
  async function assertNothingCovered(what) {
    await settledToasts();
    const { toasts: shown, covered, rects } = await coveredControls();
    assert.ok(shown > 0, `${what}: the notifications went away too soon to check`);
    assert.deepEqual(covered, [], `${what}: ${JSON.stringify(rects)}`);
  }
  /** Two notifications with their buttons, as the workbook actions leave them. */
  async function showNotifications() {
    zenity.answer(join(dir, "covered.xlsx"));
    await (await button("Export Library")).click();
    await waitForToast("Part library exported", EXPORT_WAIT_MS);
    zenity.answer(join(dir, "covered-template.xlsx"));
    await (await button("Save Template")).click();
    await waitForToast("Template downloaded");
  }
  const scrollPage = (top) => browser.execute((y) => void (document.querySelector('[data-page="library"]').scrollTop = y), top);

  it("notifications cover no control of the page, stacked or spread, at the top or the end of the list, nor of its dialog", async (t) => {
    requireCommands("fs_pick_excel_save_path", "fs_write_binary_file");
    const ids = execFileSync("xdotool", ["search", "--name", "^Corvadel$"], { encoding: "utf8" }).trim().split("\n");
    const win = ids[ids.length - 1];
    try {
      for (const [width, height] of [
        [1366, 768],
        [1024, 640],
      ]) {
        execFileSync("xdotool", ["windowsize", win, String(width), String(height)]);
        await until(async () => (await browser.execute(() => window.innerWidth)) === width, `window not at ${width} px`);
        await scrollPage(0);
        await showNotifications();
        await assertNothingCovered(`${width} x ${height}, stacked`);
        // The pointer on them spreads them out and holds them on screen.
        await (await browser.$("[data-sonner-toast]")).moveTo();
        await until(async () => browser.execute(() => document.querySelector('[data-sonner-toast][data-expanded="true"]') !== null), "the notifications did not spread");
        await assertNothingCovered(`${width} x ${height}, spread`);
        await scrollPage(1e6);
        await assertNothingCovered(`${width} x ${height}, spread, at the end of the list`);
        await windowScreenshot(`library-notifications-${width}`);
        // A row's Edit at once, while they show; the dialog stands above them, also above one that comes while it is open.
        await (await browser.$('[data-page="library"] tbody tr:last-child button[title="Edit"]')).click();
        await until(async () => (await text('[data-slot="dialog-title"]')) === "Edit Part", "no Edit Part dialog");
        await browser.execute(() =>
          window.dispatchEvent(new CustomEvent("corvadel:download-failed", { detail: { fileName: "covered.xlsx", reason: "No space left on device" } })),
        );
        await waitForToast("Download failed");
        for (const top of [0, 1e6]) {
          await browser.execute((y) => void (document.querySelector('[data-slot="dialog-content"]').scrollTop = y), top);
          await settledToasts();
          const { shown, covered } = await coveredInDialog();
          assert.ok(shown > 0, `${width} x ${height}, dialog: the notifications went away too soon to check`);
          assert.deepEqual(covered, [], `${width} x ${height}, dialog scrolled to ${top}`);
        }
        await windowScreenshot(`library-notifications-dialog-${width}`);
        await (await button("Cancel", '[data-slot="dialog-content"]')).click();
        await browser.execute(() => {
          for (const b of document.querySelectorAll("[data-sonner-toast] [data-close-button]")) b.click();
        });
        await (await button("Add New Part")).moveTo();
        await until(async () => (await toasts()).length === 0, "the notifications did not go");
      }
    } finally {
      execFileSync("xdotool", ["windowsize", win, "1280", "800"]);
      await scrollPage(0);
    }
  });

  it("uploads a model and hands its path to the desktop's opener", async (t) => {
    requireCommands("fs_save_thermal_model", "fs_open_path");
    invoke("db_upsert_part", { part: { partNumber: "E2E-MODEL" } });
    await search("E2E-MODEL");
    await until(async () => browser.execute(() => !!document.querySelector('tr[data-part="E2E-MODEL"]')), "row not shown");
    await (await browser.$('tr[data-part="E2E-MODEL"] button[title="Edit"]')).click();
    const model = join(dir, "my model (rev B).zip");
    // Past the size that crosses to the program in parts, every byte value in it.
    const bytes = Buffer.alloc(9 * 1024 * 1024 + 3);
    for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 131 + (i >> 13)) & 255;
    bytes.write("PK model bytes");
    writeFileSync(model, bytes);
    await chooseFile("model-input", model);
    await until(async () => (await text('[data-slot="model-name"]')) === "my_model__rev_B_.zip", "model name not shown");
    await (await button("Save", '[data-slot="dialog-content"]')).click();
    const stored = join(program.home, ".corvadel", "thermal-models", "my_model__rev_B_.zip");
    await until(async () => part("E2E-MODEL").thermalModelPath === stored, "model path not stored");
    assert.ok(readFileSync(stored).equals(bytes), "the stored model differs from the file");
    await until(async () => browser.execute(() => !!document.querySelector('tr[data-part="E2E-MODEL"] a[title="Download Model"]')), "no link");
    await (await browser.$('tr[data-part="E2E-MODEL"] a[title="Download Model"]')).click();
    await until(async () => tools.opened().includes(stored), "opener not called");
    assert.equal(await browser.execute(() => window.location.pathname), "/library");
    assert.ok(await browser.execute(() => !!document.querySelector('[data-page="library"]')));
    await search("");
  });

  async function openEdit(partNumber) {
    await search(partNumber);
    const sel = `tr[data-part="${partNumber}"]`;
    await until(async () => browser.execute((s) => !!document.querySelector(s), sel), `row ${partNumber} not shown`);
    await (await browser.$(`${sel} button[title="Edit"]`)).click();
  }
  const statusItems = () => harnessStatusItems(browser);
  const statusCount = async () => {
    const item = (await statusItems()).find((t) => /^Library(: .* parts| empty)$/.test(t));
    if (item === undefined) return null;
    return item === "Library empty" ? 0 : Number(item.replace(/[^\d]/g, ""));
  };

  it("two models with one name on two parts stay two files, each link opening its own", async (t) => {
    requireCommands("fs_save_thermal_model", "fs_open_path");
    const store = join(program.home, ".corvadel", "thermal-models");
    const cases = [
      ["E2E-MA", "vendor-a", "bytes of vendor A's model", "model.zip"],
      ["E2E-MB", "vendor-b", "bytes of vendor B's model", "model (1).zip"],
    ];
    for (const [pn, folder, bytes, stored] of cases) {
      invoke("db_upsert_part", { part: { partNumber: pn } });
      mkdirSync(join(dir, folder));
      writeFileSync(join(dir, folder, "model.zip"), bytes);
      await openEdit(pn);
      await chooseFile("model-input", join(dir, folder, "model.zip"));
      await until(async () => (await text('[data-slot="model-name"]')) === stored, `${pn}: model name not shown`);
      await (await button("Save", '[data-slot="dialog-content"]')).click();
      await until(async () => part(pn).thermalModelPath === join(store, stored), `${pn}: model path not stored`);
    }
    for (const [pn, , bytes, stored] of cases) {
      assert.equal(readFileSync(join(store, stored), "utf8"), bytes);
      await search(pn);
      const link = `tr[data-part="${pn}"] a[title="Download Model"]`;
      await until(async () => browser.execute((s) => !!document.querySelector(s), link), `${pn}: no link`);
      await (await browser.$(link)).click();
      await until(async () => tools.opened().at(-1) === join(store, stored), `${pn}: its own model not opened`);
    }
    await search("");
  });

  it("a model path from outside the store asks before the opener gets it", async (t) => {
    requireCommands("fs_open_path");
    const outside = join(dir, "vendor", "outside.step");
    mkdirSync(join(dir, "vendor"), { recursive: true });
    writeFileSync(outside, "not stored by the program");
    invoke("db_upsert_part", { part: { partNumber: "E2E-OUTSIDE", thermalModelPath: outside } });
    await search("E2E-OUTSIDE");
    const link = 'tr[data-part="E2E-OUTSIDE"] a[title="Download Model"]';
    await until(async () => browser.execute((s) => !!document.querySelector(s), link), "no link");
    const before = tools.opened().length;
    await (await browser.$(link)).click();
    assert.equal(await alertText(), `Open ${outside}?`);
    await browser.dismissAlert();
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(tools.opened().length, before);
    await (await browser.$(link)).click();
    await alertText();
    await browser.acceptAlert();
    await until(async () => tools.opened().at(-1) === outside, "opener not called after Yes");
    await search("");
  });

  it("Add New Part over a stored number asks first: No keeps the record byte for byte, Yes replaces it", async () => {
    invoke("db_upsert_part", {
      part: { partNumber: "ADC1624", vendorCode: "VC-ADC", description: "16-bit converter", packageType: "QFN-24", footprint: "QFN-24-F", power: 0.2 },
    });
    const stored = part("ADC1624");
    await (await button("Add New Part")).click();
    await (await browser.$("#part-number")).setValue(" ADC1624 ");
    await (await browser.$("#part-power")).setValue("0.5");
    await (await button("Save", '[data-slot="dialog-content"]')).click();
    assert.equal(await alertText(), "Part ADC1624 already exists. Replace it?");
    await browser.dismissAlert();
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(part("ADC1624"), stored);
    // The dialog stays open with what was typed.
    assert.equal(await (await browser.$("#part-power")).getValue(), "0.5");

    await (await button("Save", '[data-slot="dialog-content"]')).click();
    assert.equal(await alertText(), "Part ADC1624 already exists. Replace it?");
    await browser.acceptAlert();
    await until(async () => part("ADC1624").power === 0.5, "part not replaced");
    const replaced = part("ADC1624");
    // The fields left empty in the new form keep their stored values.
    assert.deepEqual(
      [replaced.id, replaced.description, replaced.packageType, replaced.footprint],
      [stored.id, "16-bit converter", "QFN-24", "QFN-24-F"],
    );
  });

  it("a part number of blanks cannot be saved", async () => {
    const before = parts().length;
    await (await button("Add New Part")).click();
    await (await browser.$("#part-number")).setValue("   ");
    await until(async () => (await text('[data-slot="field-error"]')) === "Part number cannot be empty", "no inline error");
    const save = await button("Save", '[data-slot="dialog-content"]');
    assert.equal(await save.isEnabled(), false);
    await browser.keys("Enter");
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(parts().length, before);
    assert.ok(parts().every((p) => p.partNumber.trim() !== ""));
    await (await button("Cancel", '[data-slot="dialog-content"]')).click();
  });

  it("an odd workbook's alert tells every row's fate, and the status bar counts the library", async (t) => {
    if (needs(haveOpenpyxl, "python3-openpyxl absent")) return t.skip("python3-openpyxl absent");
    const file = join(dir, "odd.xlsx");
    execFileSync(PYTHON, ["-c", `
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Parts"
for row in [
    ["Part Number", "Power", "Rjb", "Description"],
    ["ODD-1", 1.5, 2, "first"],
    ["ODD-2", "1,5", None, "comma decimal"],
    ["ODD-1", 3, None, "again"],
    ["ODD-3", "n/a", "abc", "words"],
    ["ADC1624", 0.7, None, "already stored"],
    ["ODD-4", "=1/0", None, "formula without a value"],
    ["ODD-5", "0x10", None, "hexadecimal"],
    ["ODD-6", "#DIV/0!", "1 mm", "error cell"],
]:
    ws.append(row)
wb.create_sheet("Notes").append(["not read"])
wb.save(sys.argv[1])
`, file]);
    await chooseFile("import-input", file);
    const message = await alertText(60000);
    await browser.acceptAlert();
    assert.deepEqual(message.split("\n"), [
      "Imported 7 parts",
      "Row 3: Power '1,5' is not a number, left empty",
      "Row 4: part number ODD-1 repeats row 2; the later row is kept",
      "Row 5: Power 'n/a' is not a number, left empty",
      "Row 5: Rjb 'abc' is not a number, left empty",
      "Row 7: Power '=1/0' is not a number, left empty",
      "Row 8: Power '0x10' is not a number, left empty",
      "Row 9: Power '#DIV/0!' is not a number, left empty",
      "Row 9: Rjb '1 mm' is not a number, left empty",
      "1 existing parts were replaced",
      "Updated columns: Description, Power, Rjb",
      "Sheets after the first were not read: Notes",
    ]);
    assert.deepEqual([part("ODD-1").power, part("ODD-1").description, part("ODD-5").power], [3, "again", null]);
    const count = parts().length;
    await until(async () => (await statusCount()) === count, `status bar does not show ${count} parts`);

    const fake = join(dir, "notes.xlsx");
    writeFileSync(fake, "Part Number,Power\nTXT-1,1\n");
    await chooseFile("import-input", fake);
    assert.equal(await alertText(), "Failed to import Excel: notes.xlsx is not an Excel workbook");
    await browser.acceptAlert();
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(parts().length, count);
    assert.equal(part("TXT-1"), undefined);
  });

  it("the sample part's model lands in the download folder", async () => {
    await search("SOC8801");
    const link = 'tr[data-part="SOC8801"] a[title="Download Model"]';
    await until(async () => browser.execute((s) => !!document.querySelector(s), link), "no model link on the sample part");
    await (await browser.$(link)).click();
    const downloads = join(program.home, "Downloads");
    const name = "SOC8801_two_resistor_model.zip";
    await until(async () => existsSync(join(downloads, name)), "the model did not land in the download folder");
    await new Promise((r) => setTimeout(r, 300));
    const asset = readFileSync(join(ROOT, "web", "static", "uploads", "thermal-models", name));
    assert.deepEqual(readFileSync(join(downloads, name)), asset);
    assert.deepEqual(readdirSync(downloads), [name]);
    await waitForToast(`${name} download started.`);
    await search("");
  });

  it("long texts are cut and every row's Edit and Delete stay on screen at 1024 x 640", async () => {
    const pn = `0LONG-${"P".repeat(294)}`;
    invoke("db_upsert_part", { part: { partNumber: pn, description: "long description ".repeat(300).slice(0, 5000), vendorCode: "V".repeat(400) } });
    await search("");
    // Stored behind the page's back: a fresh visit lists it.
    await navigateInPage(browser, "/material-library");
    await waitForPage(browser, '[data-page="material-library"]');
    await navigateInPage(browser, "/library");
    await waitForPage(browser, '[data-page="library"]');
    const ids = execFileSync("xdotool", ["search", "--name", "^Corvadel$"], { encoding: "utf8" }).trim().split("\n");
    const win = ids[ids.length - 1];
    execFileSync("xdotool", ["windowsize", win, "1024", "640"]);
    try {
      await until(async () => (await browser.execute(() => window.innerWidth)) <= 1024, "window not at 1024 px");
      await until(async () => browser.execute((n) => !!document.querySelector(`tr[data-part="${n}"]`), pn), "long row not shown");
      const layout = await browser.execute((n) => {
        const rows = [...document.querySelectorAll('[data-page="library"] tbody tr[data-part]')];
        const off = rows.flatMap((r) =>
          [...r.querySelectorAll('button[title="Edit"], button[title="Delete"]')].filter((b) => {
            const box = b.getBoundingClientRect();
            return box.left < 0 || box.right > window.innerWidth || box.width === 0;
          }).map(() => r.dataset.part),
        );
        const cell = document.querySelector(`tr[data-part="${n}"] td:nth-child(3)`);
        const container = document.querySelector('[data-page="library"] [data-slot="table-container"]');
        return {
          rows: rows.length,
          off,
          title: cell.getAttribute("title").length,
          cut: cell.scrollWidth > cell.clientWidth,
          overflow: container.scrollWidth - container.clientWidth,
        };
      }, pn);
      assert.equal(layout.rows, 25);
      assert.deepEqual(layout.off, []);
      assert.equal(layout.title, 5000);
      assert.equal(layout.cut, true);
      assert.ok(layout.overflow <= 1, `the table is ${layout.overflow} px wider than its place`);
    } finally {
      execFileSync("xdotool", ["windowsize", win, "1280", "800"]);
    }
    invoke("db_delete_part", { partNumber: pn });
  });

  it("the material page: defaults, a bidirectional material, delete after asking", async () => {
    await navigateInPage(browser, "/material-library");
    await waitForPage(browser, '[data-page="material-library"]');
    await until(async () => (await browser.execute(() => document.querySelectorAll("tr[data-material]").length)) === 10, "not ten materials");
    assert.equal(await text('tr[data-material="Via-3810"] [data-slot="material-k"]'), "38/10");

    await (await button("Add Material")).click();
    await (await browser.$("#material-name")).setValue("E2E Via");
    await (await button("Bidirectional", '[data-slot="dialog-content"]')).click();
    await (await browser.$("#material-thermalConductivityHorizontal")).setValue("38");
    await (await browser.$("#material-thermalConductivityVertical")).setValue("10");
    await (await browser.$("#material-density")).setValue("8900");
    await (await button("Save", '[data-slot="dialog-content"]')).click();
    const stored = () => invoke("db_get_materials", { q: null }).find((m) => m.name === "E2E Via");
    await until(async () => stored() !== undefined, "material not stored");
    const m = stored();
    assert.deepEqual(
      [m.thermalConductivity, m.thermalConductivityHorizontal, m.thermalConductivityVertical, m.density, m.specificHeat, m.emissivity],
      [38, 38, 10, 8900, 0, 0],
    );
    await until(async () => (await text('tr[data-material="E2E Via"] [data-slot="material-k"]')) === "38/10", "row not shown");

    await (await browser.$('tr[data-material="E2E Via"] button[title="Delete"]')).click();
    assert.equal(await alertText(), "Delete material E2E Via?");
    await browser.acceptAlert();
    await until(async () => stored() === undefined, "material not deleted");
  });
  it("a relative database folder is refused; another folder's library shows at once", async () => {
    await navigateInPage(browser, "/settings");
    await waitForPage(browser, '[data-page="settings"]');
    const field = await browser.$("#dbPath");
    await until(async () => (await field.getValue()) !== "" && (await field.isEnabled()), "settings not loaded");
    const folderBefore = await field.getValue();
    await field.setValue("relative/dir");
    await (await button("Save", '[data-page="settings"]')).click();
    await until(async () => (await text('[data-page="settings"] [role="alert"]')) === "Choose an absolute folder path", "no refusal");
    assert.equal(existsSync(join(ROOT, "relative")), false);
    assert.equal(existsSync(join(program.home, "relative")), false);
    assert.equal(invoke("settings_get").databasePath, folderBefore);

    await field.setValue("~/tilde-lib");
    await (await button("Save", '[data-page="settings"]')).click();
    const created = join(program.home, "tilde-lib");
    await until(
      async () => (await text('[data-page="settings"] [role="status"]')) === `Database path updated successfully. A new, empty library was created in ${created}.`,
      "no new-library message",
    );
    assert.ok(existsSync(join(created, "corvadel.db")));
    assert.equal(existsSync(join(ROOT, "~")), false);
    await until(async () => (await statusCount()) === 0, "status bar still counts the old library");
    await navigateInPage(browser, "/library");
    await waitForPage(browser, '[data-page="library"]');
    await until(async () => (await text('[data-page="library"] tbody'))?.includes("No parts found.") ?? false, "library page shows the old library");

    await navigateInPage(browser, "/settings");
    await waitForPage(browser, '[data-page="settings"]');
    await (await button("Reset to Default", '[data-page="settings"]')).click();
    await until(async () => (await statusCount()) === parts().length && parts().length > 0, "status bar does not count the default library");
  });
});
