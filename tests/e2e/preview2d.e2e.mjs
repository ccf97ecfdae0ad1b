// The 2D board view in the real window: a real IDF pair imported through the
// menu, checked by the canvas's own pixels; image save through the host's
// dialog (a fake zenity, with no portal on a private bus) and copy to the
// clipboard (read back through GTK).
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { hostCommand, windowScreenshot, needs } from "./harness.mjs";
import { chooseMenuItem, startWithFakeDialogs } from "./fakeDialogs.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const FIXTURES = join(process.env.CORVADEL_FIXTURES ?? resolve(ROOT, "../shared/fixtures"), "idf");
const EMN = join(FIXTURES, "beaglebone.emn");
const EMP = join(FIXTURES, "beaglebone.emp");
const present = existsSync(EMN) && existsSync(EMP);

const TOP = [66, 133, 244];
const BOTTOM = [234, 67, 53];
const SELECTED = [251, 191, 36];
const OUTLINE = [52, 168, 83];
const THOU = 0.0254;

// side, rotation, and where B = (4, 0) and D = (0, 2) of a part at (10, 20) land.
const PLACEMENT_TABLE = [
  ["TOP", 0, [14, 20], [10, 22]],
  ["TOP", 90, [10, 24], [8, 20]],
  ["TOP", 180, [6, 20], [10, 18]],
  ["TOP", 270, [10, 16], [12, 20]],
  ["TOP", 30, [13.4641, 22], [9, 21.7321]],
  ["BOTTOM", 0, [6, 20], [10, 22]],
  ["BOTTOM", 90, [10, 24], [12, 20]],
  ["BOTTOM", 180, [14, 20], [10, 18]],
  ["BOTTOM", 270, [10, 16], [8, 20]],
  ["BOTTOM", 30, [6.5359, 22], [11, 21.7321]],
];

// ---------------------------------------------------------------------------
// What the files say, read here without the program's readers.

function sections(text, name) {
  const out = [];
  let cur = null;
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (line.startsWith(`.${name}`)) cur = [];
    else if (line.startsWith(`.END_${name}`)) {
      out.push(cur);
      cur = null;
    } else if (cur !== null && line !== "") cur.push(line);
  }
  return out;
}

function readBoard() {
  const emn = readFileSync(EMN, "utf8");
  const emp = readFileSync(EMP, "utf8");
  const [outlineRows] = sections(emn, "BOARD_OUTLINE");
  // x, y in mm and the sweep of the segment ending at the point.
  const outline = outlineRows.slice(1).map((l) => {
    const f = l.split(/\s+/);
    return [Number(f[1]) * THOU, Number(f[2]) * THOU, Number(f[3] ?? 0)];
  });
  const [placement] = sections(emn, "PLACEMENT");
  const components = [];
  for (let i = 0; i + 1 < placement.length; i += 2) {
    const names = placement[i].match(/"[^"]*"|\S+/g);
    const [x, y, , rotation, side] = placement[i + 1].split(/\s+/);
    components.push({ pkg: names[0], refDes: names[names.length - 1], x: Number(x) * THOU, y: Number(y) * THOU, rotation: Number(rotation), side });
  }
  const footprints = new Map();
  const anyShape = new Map();
  for (const block of sections(emp, "ELECTRICAL")) {
    const [pkg, , unit] = block[0].match(/"[^"]*"|\S+/g);
    const k = unit === "THOU" ? THOU : 1;
    const rows = block
      .slice(1)
      .map((l) => l.split(/\s+/))
      .filter((f) => f.length >= 3);
    if (!anyShape.has(pkg)) anyShape.set(pkg, rows.map((f) => [Number(f[1]) * k, Number(f[2]) * k]));
    // Probes stay on plain polygons: one loop, no arcs.
    if (rows.some((f) => f[0] !== "0" || Math.abs(Number(f[3] ?? 0)) >= 0.01)) continue;
    if (!footprints.has(pkg)) footprints.set(pkg, rows.map((f) => [Number(f[1]) * k, Number(f[2]) * k]));
  }
  return { outline, components, footprints, anyShape };
}

/** Where a part point lands: rotation counter-clockwise, bottom mirrored left–right. */
function place(c, px, py) {
  const r = (c.rotation * Math.PI) / 180;
  const rx = px * Math.cos(r) - py * Math.sin(r);
  const ry = px * Math.sin(r) + py * Math.cos(r);
  return [c.side === "TOP" ? c.x + rx : c.x - rx, c.y + ry];
}

function inside(poly, x, y) {
  let hit = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [xi, yi] = poly[i];
    const [xj, yj] = poly[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) hit = !hit;
  }
  return hit;
}

function fitOf(board, width, height) {
  const xs = [...board.outline.map((p) => p[0]), ...board.components.map((c) => c.x)];
  const ys = [...board.outline.map((p) => p[1]), ...board.components.map((c) => c.y)];
  const [x0, x1, y0, y1] = [Math.min(...xs), Math.max(...xs), Math.min(...ys), Math.max(...ys)];
  const m = Math.max(0.1 * (x1 - x0), 5);
  const zoom = Math.min(width / (x1 - x0 + 2 * m), height / (y1 - y0 + 2 * m));
  return { cx: (x0 + x1) / 2, cy: (y0 + y1) / 2, zoom };
}

const toPixel = (v, size, x, y) => [size.width / 2 + (x - v.cx) * v.zoom, size.height / 2 - (y - v.cy) * v.zoom];

/**
 * A point well inside the component's footprint that no other footprint
 * reaches, so its pixel shows this component's colour alone.
 */
function probeOf(board, c) {
  const own = board.footprints.get(c.pkg);
  if (own === undefined || own.length < 3) return null;
  const placed = (d) => (board.footprints.get(d.pkg) ?? []).map(([px, py]) => place(d, px, py));
  const poly = placed(c);
  const xs = poly.map((p) => p[0]);
  const ys = poly.map((p) => p[1]);
  const [mx, my] = [(Math.min(...xs) + Math.max(...xs)) / 2, (Math.min(...ys) + Math.max(...ys)) / 2];
  const near = (x, y) => [-0.4, 0, 0.4].every((dx) => [-0.4, 0, 0.4].every((dy) => inside(poly, x + dx, y + dy)));
  if (!near(mx, my)) return null;
  // Any other part's placed points, grown by 1 mm for arcs, must stay clear.
  for (const d of board.components) {
    if (d === c) continue;
    const pts = (board.anyShape.get(d.pkg) ?? [[0, 0]]).map(([px, py]) => place(d, px, py));
    const ox = pts.map((q) => q[0]);
    const oy = pts.map((q) => q[1]);
    if (mx > Math.min(...ox) - 1.5 && mx < Math.max(...ox) + 1.5 && my > Math.min(...oy) - 1.5 && my < Math.max(...oy) + 1.5) return null;
  }
  return [mx, my];
}

/** Points on the straight outline edges, 5 mm apart, that no part lies over. */
function freeOutlinePoints(board) {
  const out = [];
  for (let i = 1; i < board.outline.length; i++) {
    const [a, b] = [board.outline[i - 1], board.outline[i]];
    if (Math.abs(b[2]) >= 0.01) continue; // arcs: their chords are not drawn
    const length = Math.hypot(b[0] - a[0], b[1] - a[1]);
    for (let t = 5; t < length - 5; t += 5) {
      const [x, y] = [a[0] + ((b[0] - a[0]) * t) / length, a[1] + ((b[1] - a[1]) * t) / length];
      if (!coveredByPart(board, x, y)) out.push([x, y]);
    }
  }
  return out;
}

function coveredByPart(board, x, y, grow = 1.5) {
  return board.components.some((d) => {
    const pts = (board.anyShape.get(d.pkg) ?? [[0, 0]]).map(([px, py]) => place(d, px, py));
    const xs = pts.map((q) => q[0]);
    const ys = pts.map((q) => q[1]);
    return x > Math.min(...xs) - grow && x < Math.max(...xs) + grow && y > Math.min(...ys) - grow && y < Math.max(...ys) + grow;
  });
}

// ---------------------------------------------------------------------------
// The window

const canvasSel = '[data-testid="pcb-preview-2d"] canvas';

async function canvasInfo(browser) {
  return browser.execute((sel) => {
    const c = document.querySelector(sel);
    const r = c.getBoundingClientRect();
    return { width: c.width, height: c.height, left: r.left, top: r.top };
  }, canvasSel);
}

/** The canvas pixel at (x, y), after the pending frame is drawn. */
async function pixel(browser, x, y) {
  return browser.executeAsync(
    (sel, px, py, done) =>
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          const c = document.querySelector(sel);
          done([...c.getContext("2d").getImageData(Math.round(px), Math.round(py), 1, 1).data].slice(0, 3));
        }),
      ),
    canvasSel,
    x,
    y,
  );
}

const close = (a, b, tol = 40) => a.every((v, i) => Math.abs(v - b[i]) <= tol);

/** Whether some pixel within `r` of (x, y) has colour `want`. */
async function colourNear(browser, x, y, want, r = 2) {
  const found = await browser.executeAsync(
    (sel, px, py, radius, w, done) =>
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          const c = document.querySelector(sel);
          const d = c.getContext("2d").getImageData(Math.round(px) - radius, Math.round(py) - radius, 2 * radius + 1, 2 * radius + 1).data;
          for (let i = 0; i < d.length; i += 4) if (w.every((v, k) => Math.abs(d[i + k] - v) <= 40)) return done(true);
          done(false);
        }),
      ),
    canvasSel,
    x,
    y,
    r,
    want,
  );
  return found;
}

/**
 * Waits for an import to end: the progress bar above the view goes away,
 * which moves and resizes the view, so the test fits again afterwards.
 */
async function settle(browser, fileName) {
  await browser.waitUntil(
    async () =>
      browser.execute(
        (sel, name) =>
          document.querySelector(sel) !== null &&
          document.querySelector('[data-slot="board-progress"]') === null &&
          document.body.innerText.includes(name),
        canvasSel,
        fileName,
      ),
    { timeout: 30000, timeoutMsg: `the import of ${fileName} never ended` },
  );
  await browser.keys(["f"]);
}

async function clickAt(browser, info, x, y) {
  await browser
    .action("pointer")
    .move({ x: Math.round(info.left + x), y: Math.round(info.top + y), origin: "viewport" })
    .down({ button: 0 })
    .up({ button: 0 })
    .perform();
}

/** Opens the view's own menu at a canvas point (WebDriver's right click also sends a left click). */
async function openContextMenu(browser, info, x, y) {
  await browser.execute(
    (sel, cx, cy) => {
      const c = document.querySelector(sel);
      c.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: cx, clientY: cy }));
    },
    canvasSel,
    info.left + x,
    info.top + y,
  );
  return browser.execute(() =>
    [...document.querySelectorAll('[data-testid="preview-context-menu"] [role="menuitem"]')].map((b) => [b.textContent, !b.disabled]),
  );
}

async function menuButton(browser, label) {
  for (const item of await browser.$$('[data-testid="preview-context-menu"] [role="menuitem"]')) {
    if ((await item.getText()) === label) return item;
  }
  throw new Error(`no menu item ${label}`);
}

async function closeContextMenu(browser) {
  await browser.execute((sel) => document.querySelector(sel).dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 2 })), canvasSel);
}

function clipboardTargets() {
  const script = `
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
cb = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
data = cb.wait_for_contents(Gdk.Atom.intern("image/png", False))
print(len(data.get_data()) if data is not None else 0)
print(data.get_data()[:8].hex() if data is not None else "")
`;
  const out = execFileSync("/usr/bin/python3", ["-c", script], { encoding: "utf8", timeout: 20000 });
  const [length, head] = out.trim().split("\n");
  return { length: Number(length), head: head ?? "" };
}

describe("2D board view", { skip: needs(present, "IDF fixtures not present") }, () => {
  let dialogs;
  let app;
  let work;
  let board;
  let info;
  let fit;

  before(async () => {
    dialogs = await startWithFakeDialogs();
    ({ app, work } = dialogs);
    await app.browser.setTimeout({ script: 60000 });
    board = readBoard();
    assert.ok(
      await app.browser.execute(() => document.querySelector('[data-testid="pcb-preview-2d"]') !== null),
      "the board page does not show the 2D view",
    );

    dialogs.answer(EMN);
    await chooseMenuItem(app.browser, "File", "Import IDF...");
    await settle(app.browser, "beaglebone.emn");
    info = await canvasInfo(app.browser);
    fit = fitOf(board, info.width, info.height);
    // The board is drawn once its parts show at the fitted view.
    await app.browser.waitUntil(
      async () => {
        const [x, y] = toPixel(fit, info, ...freeOutlinePoints(board)[0]);
        return colourNear(app.browser, x, y, OUTLINE);
      },
      { timeout: 30000, timeoutMsg: "the outline never appeared where the fitted view puts it" },
    );
  });

  after(async () => {
    await dialogs?.stop();
  });

  const probes = () => {
    const top = board.components.filter((c) => c.side === "TOP").map((c) => [c, probeOf(board, c)]).find(([, p]) => p !== null);
    const bottom = board.components.filter((c) => c.side === "BOTTOM").map((c) => [c, probeOf(board, c)]).find(([, p]) => p !== null);
    return { top, bottom };
  };

  it("draws the outline where the fit puts it and each side in its colour", async (t) => {
    const points = freeOutlinePoints(board);
    assert.ok(points.length >= 4, "too few free stretches of outline to look at");
    for (const [mx, my] of points) {
      const [x, y] = toPixel(fit, info, mx, my);
      assert.ok(await colourNear(app.browser, x, y, OUTLINE), `outline missing at (${x}, ${y})`);
    }
    const { top, bottom } = probes();
    assert.ok(top && bottom, "no free spot on a top and a bottom part");
    for (const [[c, p], colour] of [[top, TOP], [bottom, BOTTOM]]) {
      const [x, y] = toPixel(fit, info, p[0], p[1]);
      assert.ok(close(await pixel(app.browser, x, y), colour), `${c.refDes} (${c.side}) not in its side colour`);
    }
    await windowScreenshot("preview2d-beaglebone");
  });

  it("shows one side only under the side filter", async (t) => {
    const { top, bottom } = probes();
    const at = ([, p]) => toPixel(fit, info, p[0], p[1]);
    const tab = async (name) => {
      for (const t of await app.browser.$$('[role="tab"]')) if ((await t.getText()) === name) return t.click();
    };
    await tab("Top");
    assert.ok(close(await pixel(app.browser, ...at(top)), TOP));
    assert.ok(!close(await pixel(app.browser, ...at(bottom)), BOTTOM), "a bottom part is drawn under Top");
    await tab("Bottom");
    assert.ok(!close(await pixel(app.browser, ...at(top)), TOP), "a top part is drawn under Bottom");
    assert.ok(close(await pixel(app.browser, ...at(bottom)), BOTTOM));
    await windowScreenshot("preview2d-beaglebone-bottom");
    await tab("All");
  });

  it("selects on a click, focuses on v, clears on Escape and fits on f", async (t) => {
    const { top } = probes();
    const [c, p] = top;
    const [x, y] = toPixel(fit, info, p[0], p[1]);
    let items = await openContextMenu(app.browser, info, x, y);
    assert.deepEqual(items, [
      ["Select Same PN", false],
      ["Activate Selected", false],
      ["Deactivate Selected", false],
      ["Hide", false],
      ["Hide others", false],
      ["Save image as", true],
      ["Copy image", true],
    ]);
    await closeContextMenu(app.browser);

    await clickAt(app.browser, info, x, y);
    await app.browser.waitUntil(async () => close(await pixel(app.browser, x, y), SELECTED), { timeout: 5000, timeoutMsg: `${c.refDes} not drawn selected` });
    items = await openContextMenu(app.browser, info, x, y);
    assert.ok(items.every(([, on]) => on), "the selection items stay disabled with a selection");
    await closeContextMenu(app.browser);

    await app.browser.keys(["v"]);
    // Focused: centred on the part's origin, zoomed by its footprint's size.
    const fp = board.footprints.get(c.pkg);
    const extent = Math.max(
      Math.max(...fp.map((q) => q[0])) - Math.min(...fp.map((q) => q[0])),
      Math.max(...fp.map((q) => q[1])) - Math.min(...fp.map((q) => q[1])),
      1,
    );
    const focus = { cx: c.x, cy: c.y, zoom: Math.min(100, Math.max(5, (0.3 * Math.min(info.width, info.height)) / extent)) };
    const [fx, fy] = toPixel(focus, info, p[0], p[1]);
    await app.browser.waitUntil(async () => close(await pixel(app.browser, fx, fy), SELECTED), { timeout: 5000, timeoutMsg: "v did not focus the part" });
    await app.browser.keys(["Escape"]);
    await app.browser.waitUntil(async () => close(await pixel(app.browser, fx, fy), TOP), { timeout: 5000, timeoutMsg: "Escape did not clear" });
    await app.browser.keys(["f"]);
    await app.browser.waitUntil(async () => close(await pixel(app.browser, x, y), TOP), { timeout: 5000, timeoutMsg: "f did not fit" });
  });

  it("saves the canvas as a PNG of its size on white through the host's dialog", async (t) => {
    const probe = await hostCommand(app.browser, "fs_write_binary_file", {});
    assert.doesNotMatch(probe.error ?? "", /not found/, "the host has no fs_write_binary_file");
    const out = join(work, "shots", "board.png");
    dialogs.answer(out);
    await openContextMenu(app.browser, info, 5, 5);
    await (await menuButton(app.browser, "Save image as")).click();
    await app.browser.waitUntil(async () => existsSync(out), { timeout: 10000, timeoutMsg: "no image written" });
    const size = execFileSync("identify", ["-format", "%w %h", out], { encoding: "utf8" });
    assert.equal(size, `${info.width} ${info.height}`);
    const at = (x, y) => execFileSync("convert", [`${out}[1x1+${x}+${y}]`, "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]", "info:"], { encoding: "utf8" }).split(",").map(Number);
    assert.ok(close(at(1, 1), [255, 255, 255], 12), "no white ground in the corner");
    const { top } = probes();
    const [tx, ty] = toPixel(fit, info, top[1][0], top[1][1]);
    assert.ok(close(at(Math.round(tx), Math.round(ty)), TOP), "the board is not in the image");
    assert.match(dialogs.dialogLog(), /--title=Save Preview Image/);
    const remembered = await app.browser.execute(() => window.localStorage.getItem("corvadel.preview.lastSaveDir"));
    assert.equal(remembered, join(work, "shots"));
    assert.equal(await app.browser.execute(() => document.querySelector('[data-testid="preview-context-menu"]')), null);
  });

  it("keeps its menu inside the window when opened at the bottom right corner", async () => {
    await openContextMenu(app.browser, info, info.width - 3, info.height - 3);
    const placed = await app.browser.execute(() => {
      const r = document.querySelector('[data-testid="preview-context-menu"]').getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: window.innerWidth, height: window.innerHeight };
    });
    assert.ok(placed.left >= 0 && placed.top >= 0 && placed.right <= placed.width && placed.bottom <= placed.height, JSON.stringify(placed));
    await windowScreenshot("preview2d-menu-bottom-right");
    await closeContextMenu(app.browser);
    await app.browser.waitUntil(async () => app.browser.execute(() => document.querySelector('[data-testid="preview-context-menu"]') === null), { timeout: 10000 });
  });

  it("copies the canvas to the clipboard as image/png", async (t) => {
    await openContextMenu(app.browser, info, 5, 5);
    await (await menuButton(app.browser, "Copy image")).click();
    await app.browser.waitUntil(async () => app.browser.execute(() => document.querySelector('[data-testid="preview-context-menu"]') === null), { timeout: 10000 });
    const clip = clipboardTargets();
    assert.ok(clip.length > 1000, "no image/png on the clipboard");
    assert.equal(clip.head, "89504e470d0a1a0a");
  });
  it("places an L-shaped part on both sides at 0, 90, 180, 270 and 30 degrees as the placement rule says", async (t) => {
    // The 4 × 2 mm box from its corner A = (0, 0), minus the notch x 1..4, y 1..2.
    const rows = PLACEMENT_TABLE.map(([side, m], i) => ({ side, m, X: 10 + 14 * (i % 5), Y: 20 + 14 * Math.floor(i / 5) }));
    const emn = [
      ".HEADER", "BOARD_FILE 3.0 test 2026/01/01.00:00:00 1", "ltest.brd MM", ".END_HEADER",
      ".BOARD_OUTLINE ECAD", "1.6", "0 0 0 0", "0 76 0 0", "0 76 40 0", "0 0 40 0", "0 0 0 0", ".END_BOARD_OUTLINE",
      ".PLACEMENT",
      ...rows.flatMap((r, i) => [`LSHAPE LPART L${i}`, `${r.X} ${r.Y} 0 ${r.m} ${r.side} PLACED`]),
      ".END_PLACEMENT",
    ];
    const emp = [
      ".HEADER", "LIBRARY_FILE 3.0 test 2026/01/01.00:00:00 1", ".END_HEADER",
      ".ELECTRICAL", "LSHAPE LPART MM 1.0", "0 0 0 0", "0 4 0 0", "0 4 1 0", "0 1 1 0", "0 1 2 0", "0 0 2 0", "0 0 0 0", ".END_ELECTRICAL",
    ];
    const file = join(work, "ltest.emn");
    writeFileSync(file, emn.join("\n") + "\n");
    writeFileSync(join(work, "ltest.emp"), emp.join("\n") + "\n");
    dialogs.answer(file);
    await chooseMenuItem(app.browser, "File", "Import IDF...");
    await settle(app.browser, "ltest.emn");
    assert.deepEqual(await canvasInfo(app.browser), info, "the view moved");
    const lfit = fitOf({ outline: [[0, 0], [76, 40]], components: rows.map((r) => ({ x: r.X, y: r.Y })) }, info.width, info.height);
    // Each table row gives B and D for an instance at (10, 20); the placement is affine, so
    // any part point follows from A, B and D.
    const at = (i, px, py) => {
      const [, , b, d] = PLACEMENT_TABLE[i];
      const { X, Y } = rows[i];
      const wx = X + (px / 4) * (b[0] - 10) + (py / 2) * (d[0] - 10);
      const wy = Y + (px / 4) * (b[1] - 20) + (py / 2) * (d[1] - 20);
      return toPixel(lfit, info, wx, wy);
    };
    await app.browser.waitUntil(async () => (await colourNear(app.browser, ...toPixel(lfit, info, 38, 40), OUTLINE)) && (await colourNear(app.browser, ...toPixel(lfit, info, 76, 20), OUTLINE)), {
      timeout: 20000,
      timeoutMsg: "the L board was not drawn",
    });
    for (let i = 0; i < rows.length; i++) {
      const colour = rows[i].side === "TOP" ? TOP : BOTTOM;
      const where = `${rows[i].side} ${rows[i].m}°`;
      assert.ok(close(await pixel(app.browser, ...at(i, 3.6, 0.4)), colour), `${where}: the long arm is not towards B`);
      assert.ok(close(await pixel(app.browser, ...at(i, 0.4, 1.6)), colour), `${where}: the short arm is not towards D`);
      assert.ok(!close(await pixel(app.browser, ...at(i, 3, 1.6)), colour), `${where}: the notch is filled (${await pixel(app.browser, ...at(i, 3, 1.6))})`);
    }
    await windowScreenshot("preview2d-placement-L");
  });
});
