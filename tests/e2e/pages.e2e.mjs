// The settings, workspace and help pages in the real program.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { hostCommand, navigateInPage, PROGRAM, startProgram, waitForPage } from "./harness.mjs";

const INVOKE = join(dirname(PROGRAM), "corvadel-invoke");

function invoke(home, cmd, args = {}) {
  const out = execFileSync(INVOKE, { input: JSON.stringify({ cmd, args }) + "\n", env: { ...process.env, HOME: home } });
  return JSON.parse(out.toString().trim());
}

const pageText = (browser) => browser.execute(() => document.querySelector("[data-page]")?.textContent ?? "");

async function waitForText(browser, text, timeout = 5000) {
  await browser.waitUntil(async () => (await pageText(browser)).includes(text), {
    timeout,
    timeoutMsg: `"${text}" not shown; page reads: ${(await pageText(browser)).slice(0, 400)}`,
  });
}

async function buttonNamed(browser, label, scope = "[data-page]") {
  const buttons = await browser.$$(`${scope} button`);
  for (const b of buttons) if ((await b.getText()) === label) return b;
  throw new Error(`no button ${label}`);
}

async function goTo(browser, path, page) {
  await navigateInPage(browser, path);
  await waitForPage(browser, `[data-page="${page}"]`);
}

async function setField(browser, selector, value) {
  const el = await browser.$(selector);
  await el.waitForEnabled({ timeout: 5000 });
  await el.clearValue();
  if (value !== "") await el.setValue(value);
}

async function waitForAlert(browser) {
  await browser.waitUntil(
    async () => {
      try {
        await browser.getAlertText();
        return true;
      } catch {
        return false;
      }
    },
    { timeout: 5000, timeoutMsg: "no dialog" },
  );
  return browser.getAlertText();
}

describe("settings, workspace and help pages", () => {
  let app;
  before(async () => {
    app = await startProgram();
  });
  after(async () => app?.stop());

  it("settings: folder save, failure, reset and the rotation choice", async () => {
    const { browser, home } = app;
    const settingsDir = join(home, ".corvadel");
    await goTo(browser, "/settings", "settings");
    await waitForText(browser, `leave empty to use default folder: ${settingsDir}`);
    assert.equal(await (await browser.$("#dbPath")).getValue(), settingsDir);

    const other = join(home, "otherdb");
    mkdirSync(other);
    await setField(browser, "#dbPath", other);
    await (await buttonNamed(browser, "Save")).click();
    await waitForText(browser, "Database path updated successfully");
    assert.equal(await (await browser.$("#dbPath")).getValue(), other);
    const added = await hostCommand(browser, "db_upsert_part", { part: { partNumber: "E2E-SETTINGS-1", power: 1.5 } });
    assert.ok(added.ok, JSON.stringify(added));
    await hostCommand(browser, "fs_append_log", { level: "info", message: "e2e settings log line" });
    const rows = execFileSync("sqlite3", [join(other, "corvadel.db"), "SELECT part_number FROM parts WHERE part_number LIKE 'E2E-%'"])
      .toString()
      .trim();
    assert.equal(rows, "E2E-SETTINGS-1");
    assert.match(readFileSync(join(other, "corvadel.log"), "utf8"), /e2e settings log line/);
    const oldRows = execFileSync("sqlite3", [join(settingsDir, "corvadel.db"), "SELECT count(*) FROM parts WHERE part_number LIKE 'E2E-%'"]);
    assert.equal(oldRows.toString().trim(), "0");

    // A plain file where the folder should be cannot hold the database.
    const blocked = join(home, "blocked");
    writeFileSync(blocked, "not a folder");
    await setField(browser, "#dbPath", blocked);
    await (await buttonNamed(browser, "Save")).click();
    await waitForText(browser, "Save failed: Not a directory");
    assert.doesNotMatch(await pageText(browser), /os error/);

    await (await buttonNamed(browser, "Reset to Default")).click();
    await browser.waitUntil(async () => (await (await browser.$("#dbPath")).getValue()) === settingsDir, {
      timeout: 5000,
    });

    await (await browser.$("#odbRotationMode")).click();
    const option = await browser.$('[role="option"]=Original (ODB angle)');
    await option.click();
    await (await buttonNamed(browser, "Save Rotation Setting")).click();
    await waitForText(browser, "ODB rotation mode preference saved.");
    assert.equal(await browser.execute(() => localStorage.getItem("odbRotationModePreference")), "raw");
    await browser.refresh();
    await waitForPage(browser, '[data-page="settings"]');
    await browser.waitUntil(
      async () => (await browser.execute(() => document.getElementById("odbRotationMode")?.textContent)) === "Original (ODB angle)",
      { timeout: 5000, timeoutMsg: "the stored rotation choice is not shown after a reload" },
    );
  });

  it("workspace: listing, missing files, metadata, duplicate, rename, delete, open", async () => {
    const { browser, home } = app;
    const dir = join(home, "projects");
    mkdirSync(dir);
    const a = join(dir, "alpha.cvproj");
    const b = join(dir, "beta.cvproj");
    const gone = join(dir, "gone.cvproj");
    // Another file on a file system that keeps letter case: its own entry.
    const upper = join(dir, "Alpha.cvproj");
    writeFileSync(a, "{}");
    writeFileSync(b, "{}");
    writeFileSync(upper, "{}");
    for (const p of [a, b, gone, upper])
      assert.ok("ok" in invoke(home, "workspace_touch_project", { path: p, reason: "saved" }));
    assert.equal(invoke(home, "workspace_list_projects").ok.length, 4);
    invoke(home, "workspace_update_project_metadata", { path: b, sourceFormat: "idf", notes: "rev B", tags: ["x", "y"] });

    await goTo(browser, "/workspace", "workspace");
    await waitForText(browser, "Source: idf | Tags: x, y");
    await waitForText(browser, `${gone}File not found`);
    await waitForText(browser, upper);

    const rowButton = async (path, label) => {
      const rows = await browser.$$('[data-slot="workspace-row"]');
      for (const row of rows) {
        if ((await row.getText()).includes(path)) {
          for (const btn of await row.$$("button")) if ((await btn.getText()) === label) return btn;
        }
      }
      throw new Error(`no ${label} for ${path}`);
    };

    // The row of a file that is gone is deleted: there is nothing to delete on disk.
    await (await rowButton(gone, "Delete")).click();
    assert.equal(await waitForAlert(browser), `Delete project file?\n${gone}`);
    await browser.acceptAlert();
    await browser.waitUntil(async () => !(await pageText(browser)).includes(gone), {
      timeout: 5000,
      timeoutMsg: "the missing project's row stays",
    });
    assert.ok(!(await pageText(browser)).includes("Failed to delete"));
    assert.ok(!invoke(home, "workspace_list_projects").ok.some((e) => e.path === gone));

    // Metadata with an empty tag piece.
    await (await rowButton(a, "Metadata")).click();
    await setField(browser, "#workspaceTags", "a, , b");
    // The metadata form is a dialog, drawn outside the page's own element.
    await (await buttonNamed(browser, "Save Metadata", '[data-slot="workspace-metadata-editor"]')).click();
    await waitForText(browser, "Tags: a, b");
    const listed = invoke(home, "workspace_list_projects").ok;
    assert.deepEqual(listed.find((e) => e.path === a).tags, ["a", "b"]);

    // Duplicate answered "copy2".
    await (await rowButton(a, "Duplicate")).click();
    await waitForAlert(browser);
    await browser.sendAlertText("copy2");
    await browser.acceptAlert();
    await waitForText(browser, join(dir, "copy2.cvproj"));
    assert.ok(existsSync(join(dir, "copy2.cvproj")));

    // Rename keeps notes and tags.
    await (await rowButton(b, "Rename")).click();
    await waitForAlert(browser);
    await browser.sendAlertText("gamma");
    await browser.acceptAlert();
    const renamed = join(dir, "gamma.cvproj");
    await waitForText(browser, renamed);
    assert.ok(existsSync(renamed) && !existsSync(b));
    const entry = invoke(home, "workspace_list_projects").ok.find((e) => e.path === renamed);
    assert.equal(entry.notes, "rev B");
    assert.deepEqual(entry.tags, ["x", "y"]);

    // Delete: dismissed keeps the file, accepted removes file and entry.
    const copy2 = join(dir, "copy2.cvproj");
    await (await rowButton(copy2, "Delete")).click();
    await waitForAlert(browser);
    await browser.dismissAlert();
    assert.ok(existsSync(copy2));
    await (await rowButton(copy2, "Delete")).click();
    await waitForAlert(browser);
    await browser.acceptAlert();
    await browser.waitUntil(async () => !(await pageText(browser)).includes(copy2), { timeout: 5000 });
    assert.ok(!existsSync(copy2));

    await (await rowButton(a, "Open")).click();
    await browser.waitUntil(
      async () => (await browser.execute(() => location.pathname + location.search)) === `/?project=${encodeURIComponent(a)}`,
      { timeout: 5000 },
    );
  });

  it("help: navigation, text links without reload, nothing from outside", async () => {
    const { browser } = app;
    await goTo(browser, "/help", "help");
    await browser.execute(() => {
      window.__helpMarker = "kept";
    });
    const pages = [
      ["/help", "General Workflow", "Corvadel User Guide", ["1. Introduction", "2. Getting Started", "3. Controls & Shortcuts", "4. Troubleshooting"]],
      ["/help/export-ecxml", "Export Thermal Via", "Export Thermal Via Guide", ["1. What This Tool Does", "5. Troubleshooting"]],
      ["/help/part-library", "Part Library", "Part Library Guide", ["1. What You Can Do", "5. Troubleshooting"]],
      ["/help/material-library", "Material Library", "Material Library Guide", ["1. What You Can Do", "5. Troubleshooting"]],
    ];
    for (const [path, label, heading, sections] of pages) {
      await (await buttonNamed(browser, label, '[data-slot="help-nav"]')).click();
      // The address changes before the new page has rendered; wait for its heading too.
      await browser.waitUntil(
        async () => (await browser.execute(() => [location.pathname, document.querySelector("h1")?.textContent])).join("|") === `${path}|${heading}`,
        { timeout: 5000 },
      );
      const facts = await browser.execute(() => ({
        h1: document.querySelector("h1")?.textContent,
        h2: [...document.querySelectorAll("article h2")].map((h) => h.textContent),
        current: [...document.querySelectorAll('[data-slot="help-nav-item"][aria-current="page"]')].map((b) => b.textContent),
        marker: window.__helpMarker,
      }));
      assert.equal(facts.h1, heading);
      for (const s of sections) assert.ok(facts.h2.includes(s), `${path} lacks ${s}`);
      assert.deepEqual(facts.current, [label]);
      assert.equal(facts.marker, "kept");
    }
    const link = await browser.$('article a[href="/help/part-library"]');
    // The link ends a long page inside its own scrolling box, which the driver does not scroll.
    await browser.execute((el) => el.scrollIntoView({ block: "center" }), link);
    await link.click();
    await browser.waitUntil(async () => (await browser.execute(() => location.pathname)) === "/help/part-library", {
      timeout: 5000,
    });
    assert.equal(await browser.execute(() => window.__helpMarker), "kept");
    const outside = await browser.execute(() =>
      performance
        .getEntriesByType("resource")
        .map((e) => e.name)
        .filter((n) => !n.startsWith(location.origin)),
    );
    assert.deepEqual(outside, []);
  });
});
