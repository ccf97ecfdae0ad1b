// Opening and saving a 20,000-component project in the real program, and the
// cost of a cursor move over the 2D view of that board against a
// 10-component one. Needs a display and a session bus:
//
//   xvfb-run -a dbus-run-session -- node bench/project/window.mjs
//
// Open: from the page load to "Project loaded", and the part of it after the
// board page is shown. Save: from Ctrl+S until the file on disk holds the new
// text (checked to be a project of the same components). Cursor: 200 pointer
// moves over the 2D view's canvas, each waited out to the next painted frame.
//
// Every wait is a poll of short scripts from here, so a loaded machine only
// makes the figures larger: no script runs into the session's script limit.
import { readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ORIGIN, hostCommand, startProgram } from "../../tests/e2e/harness.mjs";
import { gridProject, projectFileText } from "../lib/projects.mjs";
import { untilInPage } from "../lib/window.mjs";

const WAIT_MS = Number(process.env.WAIT_MS ?? 300000);
const until = (browser, fn, arg, what) => untilInPage(browser, fn, arg, what, WAIT_MS);

const hasText = (n) => document.body.innerText.includes(n);
const hasElement = (sel) => document.querySelector(sel) !== null;

async function openTimed(browser, path) {
  await hostCommand(browser, "settings_set_active_project_path", { path });
  const start = Date.now();
  await browser.url(`${ORIGIN}/`);
  await until(browser, hasElement, '[data-page="board"]', "board page");
  const pageMs = Date.now() - start;
  await until(browser, hasText, "Project loaded", '"Project loaded"');
  return { pageMs, openMs: Date.now() - start };
}

// Runs in the page on its own; polled from here until it has its figure.
async function cursorCost(browser) {
  const started = await browser.execute(() => {
    const canvas = document.querySelector('[data-page="board"] canvas');
    if (!canvas) return false;
    window.__benchCursor = undefined;
    const box = canvas.getBoundingClientRect();
    let i = 0;
    const start = performance.now();
    const step = () => {
      if (i === 200) {
        window.__benchCursor = (performance.now() - start) / 200;
        return;
      }
      const x = box.left + box.width * (0.2 + 0.6 * ((i * 37) % 100) / 100);
      const y = box.top + box.height * (0.2 + 0.6 * ((i * 53) % 100) / 100);
      canvas.dispatchEvent(new PointerEvent("pointermove", { clientX: x, clientY: y, bubbles: true }));
      canvas.dispatchEvent(new MouseEvent("mousemove", { clientX: x, clientY: y, bubbles: true }));
      i++;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
    return true;
  });
  if (!started) return null;
  await until(browser, () => window.__benchCursor !== undefined, null, "cursor figure");
  return browser.execute(() => window.__benchCursor);
}

const app = await startProgram();
try {
  const { browser } = app;
  await until(browser, hasElement, '[data-page="board"]', "board page");
  const db = (await hostCommand(browser, "settings_get")).ok.databasePath;
  const rows = [];
  for (const count of [10, 20000]) {
    const path = join(db, `bench${count}.cvproj`);
    writeFileSync(path, projectFileText(gridProject(count), 2));
    const { pageMs, openMs } = await openTimed(browser, path);
    await new Promise((r) => setTimeout(r, 1500));
    const before = readFileSync(path, "utf8");
    const mtime = statSync(path).mtimeMs;
    const start = Date.now();
    await browser.execute(() =>
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true, cancelable: true })),
    );
    while (statSync(path).mtimeMs === mtime || readFileSync(path, "utf8") === before) await new Promise((r) => setTimeout(r, 5));
    const saveMs = Date.now() - start;
    const saved = JSON.parse(readFileSync(path, "utf8"));
    if (Object.keys(saved.project?.instances ?? {}).length !== count) throw new Error("the saved file lost components");
    const cursorMs = await cursorCost(browser);
    rows.push({ count, pageMs, openMs, saveMs, cursorMs, bytes: statSync(path).size });
  }
  console.log("components  file MB  open ms  beyond page ms  save ms  cursor move ms (per frame)");
  for (const r of rows) {
    const cursor = r.cursorMs === null ? "no 2D view" : r.cursorMs.toFixed(2);
    console.log(
      `${String(r.count).padStart(10)} ${(r.bytes / 1e6).toFixed(1).padStart(8)} ${String(r.openMs).padStart(8)} ${String(r.openMs - r.pageMs).padStart(15)} ${String(r.saveMs).padStart(8)}  ${cursor}`,
    );
  }
  const [small, large] = rows;
  console.log(
    `20,000 against 10 components: open beyond the page ${((large.openMs - large.pageMs) / Math.max(1, small.openMs - small.pageMs)).toFixed(2)}x, save ${(large.saveMs / Math.max(1, small.saveMs)).toFixed(2)}x`,
  );
} finally {
  await app.stop();
}
