// The solid board view in the real window: a real IDF pair imported through
// the menu (a fake zenity, no portal on a private bus), checked by WebDriver
// screenshots of the WebGL canvas; the STL and OBJ export read back by meshio.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { hasMeshio as meshio, readMeshes } from "./meshReadback.mjs";
import { existsSync, writeFileSync } from "node:fs";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { windowScreenshot, needs } from "./harness.mjs";
import { chooseMenuItem, startWithFakeDialogs } from "./fakeDialogs.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const FIXTURES = join(process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures"), "idf");
const EMN = join(FIXTURES, "beaglebone.emn");
const present = existsSync(EMN) && existsSync(join(FIXTURES, "beaglebone.emp"));

const canvasSel = '[data-slot="board-3d-canvas"]';

/** Pixel classes of the canvas in a WebDriver screenshot (which holds the WebGL canvas). */
async function colours(browser, work, name, { full = false } = {}) {
  const rect = await browser.execute((sel) => {
    const r = document.querySelector(sel).getBoundingClientRect();
    return { x: Math.round(r.left * devicePixelRatio), y: Math.round(r.top * devicePixelRatio), w: Math.round(r.width * devicePixelRatio), h: Math.round(r.height * devicePixelRatio) };
  }, canvasSel);
  // Two frames, so the last key's camera move is drawn.
  await browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
  // Without the overlay's corner and the export panel's row, unless the whole view is asked for.
  // (The whole view a pixel short of its rounded size, so the crop never runs off the screenshot.)
  const cropW = full ? rect.w - 2 : rect.w - 260;
  const cropH = full ? rect.h - 2 : rect.h - 140;
  const png = join(work, `${name}.png`);
  writeFileSync(png, Buffer.from(await browser.takeScreenshot(), "base64"));
  const raw = execFileSync("convert", [png, "-crop", `${cropW}x${cropH}+${rect.x}+${rect.y}`, "-depth", "8", "rgb:-"], {
    maxBuffer: 1 << 28,
  });
  const count = { background: 0, green: 0, blue: 0, red: 0, hole: 0, other: 0 };
  const w = cropW;
  // Where the slab's green lies in the crop, and the crop's size: its left and right edges read
  // in the middle rows, its top and bottom in the middle columns, clear of the corners' green
  // (the axis gizmo, the export button).
  const slab = { left: Infinity, right: -Infinity, top: Infinity, bottom: -Infinity, width: w, height: cropH };
  for (let i = 0; i < raw.length; i += 3) {
    const [r, g, b] = [raw[i], raw[i + 1], raw[i + 2]];
    if (Math.abs(r - 0xdb) < 8 && Math.abs(g - 0xe0) < 8 && Math.abs(b - 0xeb) < 8) count.background++;
    else if (g > r + 30 && g > b + 10) {
      count.green++;
      const p = i / 3;
      const x = p % w;
      const y = Math.floor(p / w);
      if (y > cropH / 4 && y < (3 * cropH) / 4) {
        slab.left = Math.min(slab.left, x);
        slab.right = Math.max(slab.right, x);
      }
      if (x > w / 4 && x < (3 * w) / 4) {
        slab.top = Math.min(slab.top, y);
        slab.bottom = Math.max(slab.bottom, y);
      }
    }
    else if (b > r + 50 && b > g + 20) count.blue++;
    else if (r > g + 60 && r > b + 60) count.red++;
    else if (Math.abs(r - 0x94) < 8 && Math.abs(g - 0xa3) < 8 && Math.abs(b - 0xb8) < 8) count.hole++;
    else count.other++;
  }
  Object.defineProperty(count, "slab", { value: slab, enumerable: false });
  return count;
}

async function tab(browser, name) {
  for (const t of await browser.$$('[role="tab"]')) if ((await t.getText()) === name) return t.click();
  throw new Error(`no tab ${name}`);
}

async function clickButton(browser, label) {
  for (const b of await browser.$$(`[data-slot="board-3d-export"] button`)) if ((await b.getText()) === label) return b.click();
  throw new Error(`no button ${label}`);
}

/** The folder the export notification names, once it shows. */
async function notifiedFolder(browser, fileName) {
  let folder = null;
  await browser.waitUntil(
    async () => {
      const text = await browser.execute(() => document.body.innerText);
      const m = text.match(new RegExp(`${fileName.replace(".", "\\.")} download started\\. Path: (.+)`));
      folder = m === null ? null : m[1].trim();
      return folder !== null;
    },
    { timeout: 30000, timeoutMsg: `no notification for ${fileName}` },
  );
  return folder;
}

describe("3D board view", { skip: needs(present, "IDF fixtures not present") }, () => {
  let dialogs;
  let app;
  let work;

  before(async () => {
    dialogs = await startWithFakeDialogs();
    ({ app, work } = dialogs);
    await app.browser.setTimeout({ script: 60000 });
    dialogs.answer(EMN);
    await chooseMenuItem(app.browser, "File", "Import IDF...");
    await app.browser.waitUntil(
      async () =>
        app.browser.execute(
          () => document.querySelector('[data-slot="board-progress"]') === null && document.body.innerText.includes("beaglebone.emn"),
        ),
      { timeout: 60000, timeoutMsg: "the import never ended" },
    );
    await tab(app.browser, "3D");
    await app.browser.waitUntil(async () => app.browser.execute((sel) => document.querySelector(sel) !== null, canvasSel), {
      timeout: 20000,
      timeoutMsg: "the 3D view never mounted",
    });
  });

  after(async () => {
    await dialogs?.stop();
  });

  it("shows the background, the green slab and the blue bodies; from below the red ones; the drilled holes from both sides", async () => {
    const overlay = await app.browser.execute(() => document.querySelector('[data-slot="board-3d-overlay"]').innerText);
    assert.match(overlay, /Components: 447\b/);
    // The first view is fitted: the whole slab inside, filling the view's width or height.
    const s = (await colours(app.browser, work, "first", { full: true })).slab;
    await windowScreenshot("preview3d-beaglebone-first");
    assert.ok(s.left > 2 && s.top > 2 && s.right < s.width - 3 && s.bottom < s.height - 3, `slab cut: ${JSON.stringify(s)}`);
    assert.ok(s.right - s.left > 0.6 * s.width || s.bottom - s.top > 0.6 * s.height, `slab small: ${JSON.stringify(s)}`);
    const above = await colours(app.browser, work, "above");
    assert.ok(above.background > 1000, `background: ${JSON.stringify(above)}`);
    assert.ok(above.green > 1000, `slab: ${JSON.stringify(above)}`);
    assert.ok(above.blue > 200, `top bodies: ${JSON.stringify(above)}`);
    await windowScreenshot("preview3d-beaglebone-above");
    await app.browser.keys(["Shift", "z", "Shift"]);
    const below = await colours(app.browser, work, "below");
    // Seen from the top side the blue bodies lead; from below the red ones, the blue hidden behind the slab.
    assert.ok(above.blue > above.red, `top side: ${JSON.stringify(above)}`);
    assert.ok(below.red > 200 && below.red > 10 * below.blue, `bottom side: ${JSON.stringify(below)}`);
    await windowScreenshot("preview3d-beaglebone-below");
    // The vias (a pixel or two at this zoom) are discs on the face turned to the camera; drawn on the far
    // face, the slab would tint them green.
    await app.browser.keys(["z"]);
    const top = await colours(app.browser, work, "top");
    assert.ok(top.hole > 20 && below.hole > 20, `drilled holes: ${JSON.stringify({ top, below })}`);
  });

  it('opens with the whole board in view, and "f" brings it back after a zoom out', async () => {
    // What the view showed first, before any key: the board fitted, as "f" puts it.
    await app.browser.execute((sel) => {
      const canvas = document.querySelector(sel);
      const r = canvas.getBoundingClientRect();
      for (let i = 0; i < 6; i++)
        canvas.dispatchEvent(new WheelEvent("wheel", { deltaY: 120, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true }));
    }, canvasSel);
    const before = await colours(app.browser, work, "zoomed-out");
    await app.browser.keys(["f"]);
    const fitted = await colours(app.browser, work, "fitted");
    assert.ok(fitted.background < before.background * 0.8, JSON.stringify({ before, fitted }));
    await windowScreenshot("preview3d-beaglebone-fitted");
  });

  it("Export STL and Export OBJ land in the notified folder and read back closed", { skip: needs(meshio, "python3-meshio absent") }, async () => {
    await clickButton(app.browser, "Export STL");
    const folder = await notifiedFolder(app.browser, "pcb_model.stl");
    await clickButton(app.browser, "Export OBJ");
    assert.equal(await notifiedFolder(app.browser, "pcb_model.obj"), folder);
    const stl = join(folder, "pcb_model.stl");
    const obj = join(folder, "pcb_model.obj");
    const deadline = Date.now() + 60000;
    while (!(existsSync(stl) && existsSync(obj)) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 250));
    await new Promise((r) => setTimeout(r, 1000)); // the web view finishes writing
    const r = readMeshes(stl, obj);
    assert.equal(r.objects.length, 1 + 447);
    assert.equal(r.stl_triangles, r.obj_triangles);
    assert.deepEqual(r.objects.filter((o) => !o.closed || !(o.volume > 0)).length, 0);
    const slab = r.objects[0];
    assert.ok(Math.abs(slab.max[0] - slab.min[0] - 86.36) < 1e-3 && Math.abs(slab.min[0] + slab.max[0]) < 1e-3, JSON.stringify(slab));
    assert.ok(Math.abs(slab.max[1] - slab.min[1] - 54.61) < 1e-3 && Math.abs(slab.min[1] + slab.max[1]) < 1e-3, JSON.stringify(slab));
  });
});
