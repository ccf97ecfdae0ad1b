import { describe, expect, it } from "vitest";
import { AT_ONCE_LIMIT } from "@/features/board/shownBoard";
import type { ResolvedComponent } from "@/features/board/model";
import {
  BETWEEN_FRAMES_MS,
  BoardPainter,
  CHEAP_LAYER_MS,
  FRAME_BUDGET_MS,
  MIN_FRAME_BUDGET_MS,
  OVERLAY_SELECTION_LIMIT,
  PROGRESS_MS,
  SETTLE_MS,
  layerTransform,
  type Surface,
} from "./painter2d";
import { BOTTOM_FILL, SELECTED_FILL, TOP_FILL } from "./power";
import { LAYER_COMPONENTS_PER_STEP, buildLoopShape, buildScene, shownFlags, type FrameInput } from "./render2d";
import { makeComponent } from "./testParts";
import { isShown, toPixel, type View2D } from "./viewMath";

/** A clock that the drawing itself moves: every fill costs `fillMs`. */
function clock(fillMs: number) {
  const c = { t: 0, fillMs, now: () => c.t };
  return c;
}

/** A 2D context that records fills, strokes, image copies (with the transform in force) and labels. */
function recorder(name: string, time: ReturnType<typeof clock>, log: string[]) {
  let transform = [1, 0, 0, 1, 0, 0];
  const ctx = {
    fillStyle: "",
    strokeStyle: "",
    lineWidth: 1,
    font: "",
    textAlign: "",
    textBaseline: "",
    setTransform: (...m: number[]) => (transform = m),
    clearRect() {},
    beginPath() {},
    moveTo() {},
    lineTo() {},
    arc() {},
    rect() {},
    closePath() {},
    stroke: () => log.push(`${name} stroke ${ctx.strokeStyle}`),
    fill: () => {
      time.t += time.fillMs;
      log.push(`${name} fill ${ctx.fillStyle}`);
    },
    fillText: (text: string) => log.push(`${name} text ${text}`),
    drawImage: (src: { name: string }) =>
      log.push(`${name} image ${src.name} ${transform.map((v) => +v.toFixed(6)).join(",")}`),
  };
  return ctx as unknown as CanvasRenderingContext2D;
}

function setup(fillMs: number) {
  const time = clock(fillMs);
  const log: string[] = [];
  let made = 0;
  const painter = new BoardPainter(() => {
    const name = `layer${made++}`;
    const surface: Surface & { name: string } = { name, width: 0, height: 0, getContext: () => null };
    const ctx = recorder(name, time, log);
    surface.getContext = () => ctx;
    return surface;
  }, time.now);
  const screen = recorder("screen", time, log);
  return { time, log, painter, screen, made: () => made };
}

const size = { width: 400, height: 200 };

function input(components: ResolvedComponent[], view: View2D, selected: string[] = [], fills?: string[]): FrameInput {
  const { shown, count } = shownFlags(components, (c) => isShown(c.instance, "all"));
  return {
    view,
    size,
    scene: buildScene(components),
    shown,
    shownCount: count,
    fills: fills ?? components.map(() => TOP_FILL),
    selected: new Set(selected),
    outline: buildLoopShape([]),
    holes: [],
  };
}

const VIEW = { cx: 0, cy: 0, zoom: 2 };
// Components 0.5 mm apart, 200 to a row: 30,000 of them fit in the view.
const row = (n: number) =>
  Array.from({ length: n }, (_, i) =>
    makeComponent(`U${i}`, { x: (i % 200) * 0.5 - 50, y: Math.floor(i / 200) * 0.5 - 40 }),
  );

/** Runs frames until the painter has nothing more to draw; the clock moves on by `gap` ms between frames. */
function settleFrames(p: ReturnType<typeof setup>, frame: FrameInput, gap = 16): number {
  let frames = 0;
  for (;;) {
    frames++;
    const again = p.painter.frame(p.screen, frame);
    if (again === null) return frames;
    p.time.t += Math.max(gap, again);
    if (frames > 1000) throw new Error("the painter never rests");
  }
}

describe("layerTransform", () => {
  it.each([
    { what: "a pan", from: { cx: 10, cy: 5, zoom: 4 }, to: { cx: 12, cy: 4, zoom: 4 } },
    { what: "a wheel step in", from: { cx: 10, cy: 5, zoom: 4 }, to: { cx: 11, cy: 5.5, zoom: 4.4 } },
    { what: "a wheel step out", from: { cx: 0, cy: 0, zoom: 0.5 }, to: { cx: -3, cy: 8, zoom: 0.5 / 1.1 } },
  ])("puts every board point of the layer where the new view has it: $what", ({ from, to }) => {
    const [a, , , d, e, f] = layerTransform(from, size, to, size);
    for (const [x, y] of [
      [0, 0],
      [10, 5],
      [-30, 17],
    ]) {
      const was = toPixel(from, size, x, y);
      const now = toPixel(to, size, x, y);
      expect(a * was.x + e).toBeCloseTo(now.x, 9);
      expect(d * was.y + f).toBeCloseTo(now.y, 9);
    }
  });
});

describe("BoardPainter on a small board", () => {
  it("draws the layer anew with every view, at once, and copies it unshifted", () => {
    const p = setup(0.1);
    const parts = row(10);
    const frame = input(parts, VIEW);
    expect(p.painter.frame(p.screen, frame)).toBeNull();
    expect(p.log).toContain(`layer0 fill ${TOP_FILL}`);
    expect(p.log).toContain("screen image layer0 1,0,0,1,0,0");
    p.log.length = 0;
    // Panning: the next frame draws the board at the new view at once, into the other layer.
    p.time.t += 16;
    expect(p.painter.frame(p.screen, { ...frame, view: { ...VIEW, cx: 3 } })).toBeNull();
    expect(p.log).toContain(`layer1 fill ${TOP_FILL}`);
    expect(p.log.filter((l) => l.startsWith("screen image"))).toEqual(["screen image layer1 1,0,0,1,0,0"]);
    expect(p.made()).toBe(2);
  });

  it("draws nothing anew for a frame of the same view and content", () => {
    const p = setup(0.1);
    const frame = input(row(10), VIEW);
    p.painter.frame(p.screen, frame);
    p.log.length = 0;
    expect(p.painter.frame(p.screen, { ...frame, view: { ...VIEW } })).toBeNull();
    expect(p.log.filter((l) => l.startsWith("layer"))).toEqual([]);
    expect(p.log).toContain("screen image layer0 1,0,0,1,0,0");
  });
});

describe("BoardPainter on a large board", () => {
  // Every fill of a piece costs 5 ms: a piece of 1,500 parts in one colour is one fill.
  const parts = row(20 * LAYER_COMPONENTS_PER_STEP);
  const fillMs = 5;

  it("draws the layer in pieces that keep each frame within its budget, and shows it when complete", () => {
    const p = setup(fillMs);
    const frame = input(parts, VIEW);
    let frames = 0;
    for (;;) {
      const before = p.time.t;
      const again = p.painter.frame(p.screen, frame);
      frames++;
      // One piece may start just before the deadline.
      expect(p.time.t - before).toBeLessThanOrEqual(FRAME_BUDGET_MS + fillMs);
      if (again === null) break;
      expect(again).toBe(0);
      p.time.t += 16;
    }
    expect(frames).toBeGreaterThanOrEqual(Math.ceil((20 * fillMs) / (FRAME_BUDGET_MS + fillMs)));
    expect(frames).toBeGreaterThan(1);
    expect(p.log.filter((l) => l === `layer0 fill ${TOP_FILL}`)).toHaveLength(20);
    // The canvas showed the layer as far as it was drawn now and then (16 ms frames), and whole at the end.
    const shown = p.log.filter((l) => l.startsWith("screen image layer0")).length;
    expect(shown).toBeGreaterThanOrEqual(1);
    expect(shown).toBeLessThanOrEqual(1 + Math.ceil((frames * (16 + FRAME_BUDGET_MS + fillMs)) / PROGRESS_MS));
    expect(p.log.at(-1)).toBe("screen image layer0 1,0,0,1,0,0");
  });

  it("starts a large board's new content with a short share, and a view's move with the whole budget", () => {
    expect(parts.length).toBeGreaterThan(AT_ONCE_LIMIT);
    const p = setup(fillMs);
    const frame = input(parts, VIEW);
    expect(p.painter.frame(p.screen, frame)).toBe(0);
    expect(p.time.t).toBeLessThanOrEqual(MIN_FRAME_BUDGET_MS + fillMs);
    p.time.t += 16;
    const before = p.time.t;
    p.painter.frame(p.screen, frame);
    expect(p.time.t - before).toBeGreaterThan(FRAME_BUDGET_MS - fillMs);
    settleFrames(p, frame);
    // The same content at another view, at rest: drawn anew with the whole budget from the first frame.
    p.time.t += SETTLE_MS;
    const moved = p.time.t;
    p.painter.settle();
    p.painter.frame(p.screen, { ...frame, view: { ...VIEW, cx: 5 } });
    expect(p.time.t - moved).toBeGreaterThan(FRAME_BUDGET_MS - fillMs);
  });

  it("starts a first board's layer with a short share, and new content after a cheap layer with the whole budget", () => {
    const mid = row(10 * LAYER_COMPONENTS_PER_STEP);
    expect(mid.length).toBeLessThanOrEqual(AT_ONCE_LIMIT);
    const first = setup(fillMs);
    expect(first.painter.frame(first.screen, input(mid, VIEW))).toBe(0);
    expect(first.time.t).toBeLessThanOrEqual(MIN_FRAME_BUDGET_MS + fillMs);

    const p = setup(0.1);
    settleFrames(p, input(row(30), VIEW));
    p.time.fillMs = fillMs;
    p.time.t += 16;
    const before = p.time.t;
    expect(p.painter.frame(p.screen, input(mid, VIEW))).toBe(0);
    expect(p.time.t - before).toBeGreaterThan(FRAME_BUDGET_MS - fillMs);
  });

  it("draws the first layer on the canvas its warm-up made at the view's size", () => {
    const p = setup(fillMs);
    while (p.painter.warmUp(size));
    const made = p.made();
    expect(made).toBeGreaterThan(0);
    p.painter.frame(p.screen, input(parts, VIEW));
    expect(p.made()).toBe(made);
    expect(p.log.some((l) => l.startsWith(`layer${made - 1} fill`))).toBe(true);
  });

  it("goes on with the layer between frames, a short share at a time, drawing nothing on the canvas", () => {
    const p = setup(fillMs);
    const frame = input(parts, VIEW);
    expect(p.painter.frame(p.screen, frame)).toBe(0);
    const screenBefore = p.log.filter((l) => l.startsWith("screen")).length;
    let tasks = 0;
    for (;;) {
      const before = p.time.t;
      const more = p.painter.work();
      tasks++;
      expect(p.time.t - before).toBeLessThanOrEqual(BETWEEN_FRAMES_MS + fillMs);
      if (!more) break;
    }
    expect(tasks).toBeGreaterThan(1);
    expect(p.log.filter((l) => l.startsWith("screen"))).toHaveLength(screenBefore);
    expect(p.log.filter((l) => l === `layer0 fill ${TOP_FILL}`)).toHaveLength(20);
    // The next frame shows it whole, and nothing is left to draw.
    expect(p.painter.frame(p.screen, frame)).toBeNull();
    expect(p.log.at(-1)).toBe("screen image layer0 1,0,0,1,0,0");
    expect(p.painter.work()).toBe(false);
  });

  it("does no work between frames on a layer the frames have left alone (while the view moves)", () => {
    const p = setup(fillMs);
    const frame = input(parts, VIEW);
    settleFrames(p, frame);
    p.time.t += 16;
    // A pan frame: the layer is copied, not drawn anew.
    expect(p.painter.frame(p.screen, { ...frame, view: { ...VIEW, cx: 1 } })).toBeGreaterThan(0);
    p.log.length = 0;
    expect(p.painter.work()).toBe(false);
    expect(p.log).toEqual([]);
  });

  it("while the view moves, copies the layer shifted and scaled and draws it anew once the view rests", () => {
    const p = setup(fillMs);
    const frame = input(parts, VIEW);
    settleFrames(p, frame);
    expect(CHEAP_LAYER_MS).toBeLessThan(20 * fillMs);
    p.log.length = 0;
    // Three pan frames and a wheel step, 16 ms apart.
    const views = [
      { ...VIEW, cx: 1 },
      { ...VIEW, cx: 2 },
      { ...VIEW, cx: 3 },
      { cx: 3, cy: 0, zoom: 2.2 },
    ];
    for (const view of views) {
      p.time.t += 16;
      const again = p.painter.frame(p.screen, { ...frame, view });
      expect(again).toBeGreaterThan(0);
      expect(again).toBeLessThanOrEqual(SETTLE_MS);
    }
    expect(p.log.filter((l) => l.startsWith("layer"))).toEqual([]);
    const copies = p.log.filter((l) => l.startsWith("screen image"));
    expect(copies).toEqual(
      views.map(
        (view) =>
          `screen image layer0 ${layerTransform(VIEW, size, view, size)
            .map((v) => +v.toFixed(6))
            .join(",")}`,
      ),
    );
    // At rest: the layer is drawn anew at the last view, in pieces, and then copied unshifted.
    p.time.t += SETTLE_MS;
    p.log.length = 0;
    settleFrames(p, { ...frame, view: views[3] });
    expect(p.log.filter((l) => l === `layer1 fill ${TOP_FILL}`)).toHaveLength(20);
    expect(p.log.at(-1)).toBe("screen image layer1 1,0,0,1,0,0");
  });

  it.each([
    { what: "the end of a pan", jump: { ...VIEW, cx: 4 } },
    { what: "a jump to a new view (fit, focus, the zoom buttons)", jump: { cx: 20, cy: 3, zoom: 6 } },
  ])("draws anew at once after settle ($what), without waiting for rest", ({ jump }) => {
    const p = setup(fillMs);
    const frame = input(parts, VIEW);
    settleFrames(p, frame);
    p.time.t += 16;
    expect(p.painter.frame(p.screen, { ...frame, view: { ...VIEW, cx: 4 } })).toBeGreaterThan(0);
    p.painter.settle();
    p.log.length = 0;
    // Drawn at once: done, or more pieces at the next frame, but no wait for rest.
    expect(p.painter.frame(p.screen, { ...frame, view: jump }) ?? 0).toBe(0);
    expect(p.log.some((l) => l.startsWith("layer1 fill"))).toBe(true);
  });
});

describe("what draws the layer anew", () => {
  const parts = row(30);
  const base = input(parts, VIEW, ["U3"]);

  it.each([
    { what: "a new component list (the model changed)", change: () => input(row(30), VIEW, ["U3"]), anew: true },
    {
      what: "new fills (the colour mode changed)",
      change: () => ({ ...base, fills: parts.map((_, i) => (i === 0 ? BOTTOM_FILL : TOP_FILL)) }),
      anew: true,
    },
    {
      what: "new shown flags (the side filter changed)",
      change: () => ({ ...base, shown: new Uint8Array(parts.length).fill(1, 0, 10) }),
      anew: true,
    },
    { what: "new holes", change: () => ({ ...base, holes: [{ x: 0, y: 0, dia: 1 }] }), anew: true },
    { what: "a new size", change: () => ({ ...base, size: { width: 300, height: 200 } }), anew: true },
    { what: "a new selection", change: () => ({ ...base, selected: new Set(["U4", "U5"]) }), anew: false },
    {
      what: "the same content in new objects of the page's render",
      change: () => ({ ...base, view: { ...VIEW } }),
      anew: false,
    },
  ])("$what: anew $anew", ({ change, anew }) => {
    const p = setup(0.1);
    p.painter.frame(p.screen, base);
    p.log.length = 0;
    p.painter.frame(p.screen, change());
    expect(p.log.some((l) => l.startsWith("layer1 fill"))).toBe(anew);
  });

  it("a selection is drawn over the layer, exactly, at the frame's view; the layer keeps the parts' own colours", () => {
    const p = setup(0.1);
    p.painter.frame(p.screen, base);
    expect(p.log.filter((l) => l.startsWith("layer0 fill"))).toEqual([`layer0 fill ${TOP_FILL}`]);
    const image = p.log.indexOf("screen image layer0 1,0,0,1,0,0");
    expect(p.log.slice(image + 1)).toEqual([`screen fill ${SELECTED_FILL}`, "screen stroke #000"]);
    p.log.length = 0;
    // Cleared: the overlay has nothing left to draw, the layer stays.
    p.painter.frame(p.screen, { ...base, selected: new Set() });
    expect(p.log.filter((l) => l.includes(SELECTED_FILL) || l.startsWith("layer"))).toEqual([]);
  });

  it(`a selection of more than ${OVERLAY_SELECTION_LIMIT} parts goes into the layer, and a change of it draws the layer anew`, () => {
    const many = row(OVERLAY_SELECTION_LIMIT + 2);
    const refs = many.map((c) => c.instance.refDes);
    const p = setup(0.001);
    const frame = input(many, VIEW, refs);
    settleFrames(p, frame);
    expect(p.log.filter((l) => l.includes(SELECTED_FILL))).toEqual([`layer0 fill ${SELECTED_FILL}`]);
    p.log.length = 0;
    settleFrames(p, { ...frame, selected: new Set(refs.slice(1)) });
    expect(p.log.filter((l) => l.includes(SELECTED_FILL))).toEqual([`layer1 fill ${SELECTED_FILL}`]);
  });
});
