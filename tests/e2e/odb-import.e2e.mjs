// File > Import ODB++... in the real program with the shared ODB++ archives:
// the status bar, the diagnostics dialog opening by itself, Export JSON, and
// Tool > Export ODB++ with the library's thermal values, read back by tar and
// python3 and imported again. The program's file dialog is answered by the
// stand-in zenity (tests/e2e/fake-bin) on a private bus without a portal.
// Uses the fixtures in place; skipped when they are absent.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chooseMenuItem, hostCommand, startProgram, statusItems, waitFor, needs } from "./harness.mjs";
import { fakeDialogEnv, fakeZenity, privateBus } from "./fakes.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const FIXTURES = join(process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures"), "odbpp");
const SAMPLE = join(FIXTURES, "sample_design.tgz");
const VIDEO = join(FIXTURES, "video-odb.tgz");
const haveFixtures = existsSync(SAMPLE) && existsSync(VIDEO);

// The user directories are read from HOME's own configuration.
delete process.env.XDG_CONFIG_HOME;

const LIBRARY = [
  { partNumber: "MTG188NP", rjb: 2.5, rjc: 0.75 },
  { partNumber: "P10-FSI-MATE", rjb: 12 },
  { partNumber: "footprints_R_1206_3216Metric_Pad1.30x1.75mm_HandSolder", rjc: 3.25 },
];

/** The ODB++ entries of the archive as tar lists them, and its ATT lines after each CMP record. */
function recordsOf(tgz) {
  const script = `
import json, sys, tarfile
out = {"names": [], "records": []}
with tarfile.open(sys.argv[1], "r:gz") as t:
    for m in t.getmembers():
        out["names"].append(m.name)
        if not m.isfile():
            continue
        lines = t.extractfile(m).read().decode("latin-1").splitlines()
        for i, line in enumerate(lines):
            if line.lstrip().upper().startswith("CMP "):
                atts = []
                for follow in lines[i + 1:]:
                    if not follow.lstrip().upper().startswith("ATT "):
                        break
                    atts.append(follow.strip())
                out["records"].append({"path": m.name, "line": line, "atts": atts})
print(json.dumps(out))
`;
  return JSON.parse(execFileSync("python3", ["-c", script, tgz], { encoding: "utf8", maxBuffer: 1 << 26 }));
}

describe("ODB++ import", { skip: needs(haveFixtures, "shared ODB++ fixtures absent") }, () => {
  let dir;
  let home;
  let downloads;
  let app;
  let bus;
  let browser;
  let logFile;

  const log = () => (existsSync(logFile) ? readFileSync(logFile, "utf8") : "");
  const count = (text) => log().split(text).length - 1;

  async function importArchive(path) {
    const done = count("[ODB] Import completed in");
    fakeZenity(home).answer(path);
    await chooseMenuItem(browser, "File", "Import ODB++...");
    await waitFor(() => count("[ODB] Import completed in") > done || count("ODB++ process error") > 0, "the import", 60000);
    assert.equal(count("ODB++ process error"), 0, log());
  }

  const dialogText = () =>
    browser.execute(() => document.querySelector('[data-dialog="diagnostics"]')?.textContent ?? null);
  const rows = () =>
    browser.execute(() => [...document.querySelectorAll('[data-slot="diagnostics-row"]')].map((e) => e.textContent));

  async function closeDialog() {
    await browser.keys("Escape");
    await waitFor(async () => (await dialogText()) === null, "the dialog to close");
  }

  async function download(name) {
    return waitFor(() => readdirSync(downloads).includes(name) && join(downloads, name), `download ${name}`);
  }

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-odb-e2e-"));
    home = join(dir, "home");
    downloads = join(home, "Downloads");
    mkdirSync(join(home, ".config"), { recursive: true });
    mkdirSync(downloads);
    writeFileSync(join(home, ".config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    bus = await privateBus(dir);
    app = await startProgram({ home, env: fakeDialogEnv(bus) });
    browser = app.browser;
    logFile = join(home, ".corvadel", "corvadel.log");
    for (const part of LIBRARY) {
      const reply = await hostCommand(browser, "db_upsert_part", { part });
      assert.ok(!reply.error, JSON.stringify(reply));
    }
  });

  after(async () => {
    await app?.stop();
    bus?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("imports sample_design.tgz, opens its report and exports it as JSON", async () => {
    await importArchive(SAMPLE);
    const items = await waitFor(async () => {
      const s = await statusItems(browser);
      return s.includes("813 components") && s;
    }, "the status bar");
    assert.ok(items.includes("sample_design.tgz"), items.join(" | "));
    assert.ok(items.includes("W: 167.00 mm H: 134.11 mm T: 2.29 mm"), items.join(" | "));

    const text = await waitFor(dialogText, "the dialog opening by itself");
    assert.match(text, /ODB Diagnostics/);
    const shown = await rows();
    for (const row of [
      "Components:813 components",
      "ODB Unit:INCH",
      "Board Size:167.005 x 134.112 mm",
      "Board Thickness:2.286 mm",
      "Stackup Layers:19",
    ]) {
      assert.ok(shown.includes(row), `${row} not in ${shown.join(" | ")}`);
    }

    await (await browser.$('[data-action="diagnostics-export"]')).click();
    const saved = JSON.parse(readFileSync(await download("sample_design_diagnostics.json"), "utf8"));
    assert.equal(saved.schemaVersion, "1.1");
    assert.equal(saved.sourceFileName, "sample_design.tgz");
    assert.equal(saved.odb.componentCount, 813);
    assert.equal(saved.odb.detectedUnit, "INCH");
    assert.equal(saved.odb.stackupLayerCount, 19);
    assert.equal(saved.odb.boardWidth.toFixed(3), "167.005");
    assert.equal(saved.odb.boardThickness.toFixed(3), "2.286");
    await waitFor(() => count("Diagnostics report exported: sample_design_diagnostics.json") > 0, "the log line");
    await closeDialog();
  });

  it("exports the thermal archive, which tar reads and the import reads again", async () => {
    await chooseMenuItem(browser, "Tool", "Export ODB++");
    const tgz = await download("sample_design_floefd_odbpp.tgz");
    await waitFor(() => count("thermal injections).") > 0, "the export's log line");
    const injected = Number(/ODB\+\+ exported and downloaded \((\d+) thermal injections\)\./.exec(log())[1]);

    // Folders come first as members of their own (0755), so an extractor makes nothing else.
    const listed = execFileSync("tar", ["-tzf", tgz], { encoding: "utf8" })
      .trim()
      .split("\n")
      .filter((name) => !name.endsWith("/"));
    assert.ok(listed.length > 0);
    for (const name of listed) assert.match(name, /(?:^|\/)(?:matrix|misc|steps)(?:\/|$)/i, name);
    assert.ok(!listed.some((n) => /(?:^|\/)(?:symbols|fonts)(?:\/|$)/i.test(n)));

    const { records } = recordsOf(tgz);
    let withLibraryPart = 0;
    for (const r of records) {
      const part = LIBRARY.find((p) => r.line.split(/\s+/).includes(p.partNumber));
      const expected = part
        ? [part.rjb !== undefined && `ATT rjb=${part.rjb}`, part.rjc !== undefined && `ATT rjc=${part.rjc}`].filter(Boolean)
        : [];
      if (part) withLibraryPart++;
      assert.deepEqual(r.atts.filter((a) => /^ATT (rjb|rjc|r_ja)=/i.test(a)), expected, r.line);
    }
    assert.ok(withLibraryPart > 0);
    assert.equal(injected, withLibraryPart);

    await importArchive(tgz);
    await waitFor(async () => (await statusItems(browser)).includes("sample_design_floefd_odbpp.tgz"), "the file name");
    const items = await statusItems(browser);
    assert.ok(items.includes("813 components"), items.join(" | "));
    assert.ok(items.includes("W: 167.00 mm H: 134.11 mm T: 2.29 mm"), items.join(" | "));
    await waitFor(dialogText, "the report of the second import");
    await closeDialog();
  });

  it("shows video-odb.tgz at its outline's size without a thickness", async () => {
    await importArchive(VIDEO);
    const items = await waitFor(async () => {
      const s = await statusItems(browser);
      return s.includes("video-odb.tgz") && s.includes("189 components") && s;
    }, "the status bar");
    // The thickness the views and exports take, not the last archive's.
    assert.ok(items.includes("W: 312.04 mm H: 106.68 mm T: 1.60 mm (assumed)"), items.join(" | "));
    const text = await waitFor(dialogText, "the dialog");
    assert.match(text, /THICKNESS_MISSING/);
    await closeDialog();
  });

  it("takes the ZIP road both ways", async () => {
    const zip = join(dir, "sample_zip.zip");
    execFileSync("python3", [
      "-c",
      `import sys, tarfile, zipfile
with tarfile.open(sys.argv[1], "r:gz") as t, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_STORED) as z:
    for m in t.getmembers():
        if m.isfile():
            z.writestr(m.name, t.extractfile(m).read())`,
      SAMPLE,
      zip,
    ]);
    await importArchive(zip);
    await waitFor(async () => (await statusItems(browser)).includes("sample_zip.zip"), "the ZIP's name");
    assert.ok((await statusItems(browser)).includes("813 components"));
    await closeDialog();
    await chooseMenuItem(browser, "Tool", "Export ODB++");
    const out = await download("sample_zip_floefd_odbpp.zip");
    await waitFor(() => {
      const size = readFileSync(out).length;
      return size > 0 && size;
    }, "the ZIP to be written");
    const types = execFileSync(
      "python3",
      ["-c", "import sys, zipfile; print(sorted({i.compress_type for i in zipfile.ZipFile(sys.argv[1]).infolist()}))", out],
      { encoding: "utf8" },
    ).trim();
    assert.equal(types, "[0]");
  });

  it("writes a typed Rjc, finds a part by U20's package type and matches a part number in another letter case", async () => {
    for (const part of [
      // Neither part number is on the board: found by the package U20's record names by its index.
      { partNumber: "BY-PACKAGE-48", packageType: "TSSOP48_0196_01A", rjb: 4.5, rjc: 1.25 },
      { partNumber: "g8312001-104", rjb: 6.5 },
    ]) {
      const reply = await hostCommand(browser, "db_upsert_part", { part });
      assert.ok(!reply.error, JSON.stringify(reply));
    }
    rmSync(join(downloads, "sample_design_floefd_odbpp.tgz"), { force: true });
    await importArchive(SAMPLE);
    await waitFor(async () => (await statusItems(browser)).includes("sample_design.tgz"), "the archive's name");
    await closeDialog();

    // Rjc typed for U20 on the Part tab; the search brings its row into the table.
    const search = await browser.$('input[aria-label="Search components"]');
    await search.setValue("U20");
    const row = await browser.$('[role="row"][data-refdes="U20"]');
    await row.waitForExist({ timeout: 10000 });
    await row.click();
    for (const t of await browser.$$('[data-slot="component-properties"] [role="tab"]')) if ((await t.getText()) === "Part") await t.click();
    const id = await browser.execute(() => [...document.querySelectorAll("label")].find((e) => e.textContent === "Rjc (K/W)")?.htmlFor);
    const field = await browser.$(`[id="${id}"]`);
    await field.click();
    await browser.execute((el) => el.select(), field);
    await browser.keys([..."9.9"]);

    await chooseMenuItem(browser, "Tool", "Export ODB++");
    const tgz = await download("sample_design_floefd_odbpp.tgz");
    await waitFor(() => {
      try {
        return recordsOf(tgz).records.length > 0;
      } catch {
        return false;
      }
    }, "the archive to be written");
    const { records } = recordsOf(tgz);
    const thermal = (r) => r.atts.filter((a) => /^ATT (rjb|rjc)=/i.test(a));
    const u20 = records.find((r) => r.line.split(/\s+/)[6] === "U20");
    // The board has no Rjb of its own for U20: the package type's part gives it; the typed Rjc wins.
    assert.deepEqual(thermal(u20), ["ATT rjb=4.5", "ATT rjc=9.9"]);
    const upper = records.filter((r) => r.line.split(/\s+/)[7] === "G8312001-104");
    assert.equal(upper.length, 80);
    for (const r of upper) assert.deepEqual(thermal(r), ["ATT rjb=6.5"], r.line);
  });
});
