// Export ODB++ after the project is reopened in a new session, when the page
// holds no archive bytes: the archive the project records is read again
// while it is the one imported, and refused once a byte of it has changed or
// it is gone. The archive is a copy of the shared fixture in a temporary
// folder, picked through the program's own file dialog (answered by the
// stand-in zenity of tests/e2e/fake-bin), so the page learns its path.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chooseMenuItem, hostCommand, startProgram, statusItems, toastTexts, waitFor, needs } from "./harness.mjs";
import { fakeDialogEnv, fakeZenity, privateBus } from "./fakes.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const FIXTURES = process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures");
const SAMPLE = join(FIXTURES, "odbpp", "sample_design.tgz");

// The user directories are read from HOME's own configuration.
delete process.env.XDG_CONFIG_HOME;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const toasts = toastTexts;
const dialogOpen = (browser) => browser.execute(() => document.querySelector('[role="dialog"]') !== null);

describe("Export ODB++ of a reopened project", { skip: needs(existsSync(SAMPLE), "shared ODB++ fixture absent") }, () => {
  let dir;
  let home;
  let downloads;
  let bus;
  let app;
  let browser;
  let archive;
  const logFile = () => join(home, ".corvadel", "corvadel.log");
  const log = () => (existsSync(logFile()) ? readFileSync(logFile(), "utf8") : "");
  const count = (text) => log().split(text).length - 1;
  const exported = () => readdirSync(downloads).filter((name) => name.startsWith("sample_design_floefd_odbpp"));
  const env = () => fakeDialogEnv(bus);

  /** A new session: the board page opens the active project by itself. */
  async function restart() {
    await app.stop();
    app = await startProgram({ home, env: env() });
    browser = app.browser;
    await waitFor(async () => (await statusItems(browser)).includes("813 components"), "the reopened project", 60000);
  }

  async function exportRefused(text) {
    const files = exported();
    const errors = count("ODB++ export error");
    await chooseMenuItem(browser, "Tool", "Export ODB++");
    await waitFor(async () => (await toasts(browser)).some((t) => t.includes("ODB++ export failed") && t.includes(text)), `the refusal: ${text}`, 30000);
    await waitFor(() => count("ODB++ export error") > errors, "the log line");
    assert.ok(log().includes(`ODB++ export error: ${text}`), log().slice(-1500));
    await sleep(500);
    assert.deepEqual(exported(), files, "a refused export downloaded something");
  }

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "corvadel-source-archive-e2e-"));
    home = join(dir, "home");
    downloads = join(home, "Downloads");
    mkdirSync(join(home, ".config"), { recursive: true });
    mkdirSync(downloads);
    writeFileSync(join(home, ".config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    mkdirSync(join(dir, "jobs"));
    archive = join(dir, "jobs", "sample_design.tgz");
    copyFileSync(SAMPLE, archive);
    bus = await privateBus(dir);
    app = await startProgram({ home, env: env() });
    browser = app.browser;
  });

  after(async () => {
    await app?.stop();
    bus?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("reads the recorded archive again while unchanged, refuses it changed by one byte or gone", async () => {
    fakeZenity(home).answer(archive);
    await chooseMenuItem(browser, "File", "Import ODB++...");
    await waitFor(() => count("[ODB] Import completed in") > 0 || count("ODB++ process error") > 0, "the import", 60000);
    assert.equal(count("ODB++ process error"), 0, log());
    await waitFor(() => dialogOpen(browser), "the diagnostics report");
    await browser.keys("Escape");

    // The autosave writes the project with the archive's record.
    const project = join(home, ".corvadel", "sample_design.cvproj");
    await waitFor(() => existsSync(project), "the autosave", 30000);
    const bytes = readFileSync(archive);
    const record = { path: archive, size: bytes.length, sha256: createHash("sha256").update(bytes).digest("hex") };
    await waitFor(() => JSON.parse(readFileSync(project, "utf8")).project.metadata.sourceArchive, "the record");
    assert.deepEqual(JSON.parse(readFileSync(project, "utf8")).project.metadata.sourceArchive, record);
    // The save names the project active after writing it; only then does a new session reopen it.
    await waitFor(async () => (await hostCommand(browser, "settings_get")).ok?.activeProjectPath === project, "the active project");

    await restart();
    await chooseMenuItem(browser, "Tool", "Export ODB++");
    await waitFor(() => exported().length === 1, "the export after the reopen", 60000);
    await waitFor(() => count("thermal injections).") > 0, "the export's log line");
    assert.equal(count("ODB++ export error"), 0, log().slice(-1500));
    const written = readFileSync(join(downloads, exported()[0]));
    assert.deepEqual([...written.subarray(0, 2)], [0x1f, 0x8b], "not a gzip archive");
    // Reopening and saving keep the record.
    assert.deepEqual(JSON.parse(readFileSync(project, "utf8")).project.metadata.sourceArchive, record);

    // One byte of the archive changes (same size): a new session refuses it.
    const changed = Buffer.from(bytes);
    changed[changed.length >> 1] ^= 0x01;
    writeFileSync(archive, changed);
    await restart();
    await exportRefused("The source archive sample_design.tgz has changed since it was imported; import it again.");

    rmSync(archive);
    await exportRefused(`The source archive sample_design.tgz is no longer at ${archive}; import it again.`);
  });
});
