import { describe, expect, it } from "vitest";
import type { ResolvedComponent } from "@/features/board/model";
import { BOTTOM_FILL, SELECTED_FILL, TOP_FILL } from "./power";
import {
  newStampCache,
  startBoardLayer,
  warmUpStamping,
  type FrameInput,
  type StampCache,
  type Surface,
} from "./render2d";
import { STAMP_MAX_ZOOM, makeMask, moveToImageBytes, stampMask, type Mask } from "./stamps2d";
import { frameInputOf, makeComponent, makePart, rect } from "./testParts";

describe("stamping a mask", () => {
  const mask: Mask = makeMask(2, 2, 1, 1, Uint8Array.from([255, 128, 0, 255]));
  const pixel = (buf: Float32Array, width: number, x: number, y: number) => {
    const out = new Uint8ClampedArray(buf.length);
    moveToImageBytes(buf.slice(), out);
    return [...out.slice((y * width + x) * 4, (y * width + x) * 4 + 4)];
  };

  it("covers, blends half cover and cuts off at the edges", () => {
    const buf = new Float32Array(3 * 3 * 4);
    stampMask(buf, 3, 3, mask, 1, 1, [1, 0, 0, 1]);
    expect(pixel(buf, 3, 0, 0)).toEqual([255, 0, 0, 255]);
    expect(pixel(buf, 3, 1, 0)).toEqual([255, 0, 0, 128]);
    expect(pixel(buf, 3, 0, 1)).toEqual([0, 0, 0, 0]);
    // Over red, half a blue: the colour mixes, the cover adds up.
    stampMask(buf, 3, 3, mask, 1, 1, [0, 0, 1, 1]);
    expect(pixel(buf, 3, 1, 0)).toEqual([85, 0, 170, 192]);
    // Placed at the corner, only the mask's last pixel lands.
    const corner = new Float32Array(3 * 3 * 4);
    stampMask(corner, 3, 3, mask, 0, 0, [0, 1, 0, 0.5]);
    expect(pixel(corner, 3, 0, 0)).toEqual([0, 255, 0, 128]);
    expect(pixel(corner, 3, 1, 0)).toEqual([0, 0, 0, 0]);
  });
});

/** A layer context and canvases whose every atlas pixel reads as covered; the stamped image is kept. */
function fakeCanvas(log: string[]) {
  const images: Uint8ClampedArray[] = [];
  // Footprints drawn into atlases: each starts its path with a move.
  const atlasMoves = { count: 0 };
  const context = (name: string) => {
    const ctx = {
      fillStyle: "#000",
      strokeStyle: "",
      lineWidth: 1,
      setTransform() {},
      clearRect() {},
      beginPath() {},
      moveTo: () => {
        if (name === "scratch") atlasMoves.count++;
      },
      lineTo() {},
      arc() {},
      rect() {},
      closePath() {},
      fill: () => log.push(`${name} fill ${ctx.fillStyle}`),
      stroke() {},
      createImageData: (w: number, h: number) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }),
      getImageData: (_x: number, _y: number, w: number, h: number) => ({
        data: new Uint8ClampedArray(w * h * 4).fill(255),
      }),
      putImageData: (image: { data: Uint8ClampedArray }) => images.push(image.data.slice()),
      drawImage: () => log.push(`${name} image`),
    };
    return ctx as unknown as CanvasRenderingContext2D;
  };
  let available = true;
  const makeSurface = (): Surface | null => {
    if (!available) return null;
    const ctx = context("scratch");
    return { width: 0, height: 0, getContext: () => ctx };
  };
  return { layer: context("layer"), makeSurface, images, atlasMoves, refuse: () => (available = false) };
}

const size = { width: 60, height: 40 };

function input(
  components: ResolvedComponent[],
  fills: string[],
  zoom: number,
  selected: string[] = [],
  holes: FrameInput["holes"] = [],
): FrameInput {
  return frameInputOf(components, size, zoom, fills, selected, holes);
}

/** One layer drawn; layers that share a cache share their canvases too, as the painter's do. */
function draw(
  frame: FrameInput,
  setup?: (canvas: ReturnType<typeof fakeCanvas>) => void,
  shared?: { cache: StampCache; canvas: ReturnType<typeof fakeCanvas>; log: string[] },
) {
  const log = shared?.log ?? [];
  const canvas = shared?.canvas ?? fakeCanvas(log);
  const cache = shared?.cache ?? newStampCache();
  const movesBefore = canvas.atlasMoves.count;
  setup?.(canvas);
  const job = startBoardLayer(canvas.layer, frame, true, { makeSurface: canvas.makeSurface, cache });
  while (!job.step(0, () => 1));
  const image = canvas.images.at(-1);
  const at = (x: number, y: number) =>
    image === undefined ? null : [...image.slice((y * size.width + x) * 4, (y * size.width + x) * 4 + 3)];
  return { log, at, images: canvas.images, atlasMoves: canvas.atlasMoves.count - movesBefore };
}

function sharedCanvas() {
  const log: string[] = [];
  return { cache: newStampCache(), canvas: fakeCanvas(log), log };
}

describe("footprints at a small scale are stamped", () => {
  // Three parts 2 mm wide at 2 px/mm, 1 mm apart: each one's stamp reaches over its neighbours.
  const parts = [
    makeComponent("A", { x: -1 }),
    makeComponent("B", { x: 0, side: "BOTTOM" }),
    makeComponent("C", { x: 1 }),
  ];
  const fills = [TOP_FILL, BOTTOM_FILL, TOP_FILL];
  const top = [66, 133, 244];
  const bottom = [234, 67, 53];

  it("in one image, stacked as the paths are: each colour over the colours before it", () => {
    const { log, at } = draw(input(parts, fills, 2));
    expect(log.filter((l) => l.startsWith("layer"))).toEqual(["layer image"]);
    // The placement points: A at pixel 28, B at 30, C at 32 of row 20. The paths fill A and C, then B.
    expect(at(30, 20)).toEqual(bottom);
    expect(at(32, 20)).toEqual(bottom);
    expect(at(34, 20)).toEqual(top);
    expect(at(45, 20)).toEqual([0, 0, 0]);
  });

  it("leaves the selection to the paths drawn over it", () => {
    const { log, at } = draw(input(parts, fills, 2, ["B"]));
    expect(log.filter((l) => l.startsWith("layer"))).toEqual(["layer image", `layer fill ${SELECTED_FILL}`]);
    expect(at(30, 20)).toEqual(top);
  });

  it.each([
    ["above the stamping zoom", STAMP_MAX_ZOOM * 1.01, undefined],
    ["without a canvas for the atlas", 2, (canvas: ReturnType<typeof fakeCanvas>) => canvas.refuse()],
  ])("draws paths %s", (_name, zoom, setup) => {
    const { log } = draw(input(parts, fills, zoom), setup);
    expect(log.filter((l) => l.startsWith("layer"))).toEqual([`layer fill ${TOP_FILL}`, `layer fill ${BOTTOM_FILL}`]);
  });
});

describe("small holes are stamped", () => {
  it("in one image under the footprints; a hole of EXACT_ARC_PX and more stays a path over it", () => {
    // At 2 px/mm: vias of 0.3 and 1 mm are dots and rings, the 10 mm hole is a circle of 10 px.
    const holes = [
      { x: -5, y: 0, dia: 0.3 },
      { x: 5, y: 0, dia: 1 },
      { x: 0, y: 5, dia: 10 },
    ];
    const { log, images } = draw(input([makeComponent("A", {})], [TOP_FILL], 2, [], holes));
    expect(log.filter((l) => l.startsWith("layer"))).toEqual([
      "layer image",
      "layer fill rgba(0,0,0,0.1)",
      "layer image",
    ]);
    // The holes' image: the dot at pixel (20, 20) in the stroke's colour.
    expect([...images[0].slice((20 * size.width + 20) * 4, (20 * size.width + 20) * 4 + 3)]).toEqual([148, 163, 184]);
  });
});

describe("masks are kept between layers", () => {
  const square = makePart([rect(-1, -1, 1, 1)]);
  const board = [
    makeComponent("A", { x: -6 }, square),
    makeComponent("B", { x: -2, rotation: 90 }, square),
    makeComponent("C", { x: 2, side: "BOTTOM" }, square),
    makeComponent("D", { x: 6 }, square),
  ];
  const sides = board.map((c) => (c.instance.side === "TOP" ? TOP_FILL : BOTTOM_FILL));
  const changeD = (at: Partial<ResolvedComponent["instance"]>, part = square) =>
    board.map((c) => (c.instance.refDes === "D" ? makeComponent("D", { ...c.instance, ...at }, part) : c));
  const view = (frame: FrameInput, change: Partial<FrameInput["view"]>) => ({
    ...frame,
    view: { ...frame.view, ...change },
  });
  // A and D share their footprint, B and C differ from it by rotation and by side: three masks.
  const first = input(board, sides, 2);

  it.each([
    ["the same board and view", 0, first],
    ["the view moved", 0, view(first, { cx: 3, cy: -1 })],
    [
      "the other colour mode",
      0,
      input(
        board,
        board.map(() => "rgba(148, 163, 184, 0.9)"),
        2,
      ),
    ],
    [
      "the same parts in a new list",
      0,
      input(
        board.map((c) => ({ ...c, instance: { ...c.instance } })),
        sides,
        2,
      ),
    ],
    ["a part moved", 0, input(changeD({ x: 7 }), sides, 2)],
    ["another zoom", 3, view(first, { zoom: 2.5 })],
    ["a part turned", 1, input(changeD({ rotation: 30 }), sides, 2)],
    ["a part turned to a rotation another part has", 0, input(changeD({ rotation: 90 }), sides, 2)],
    ["a part on the other side", 0, input(changeD({ side: "BOTTOM" }), [...sides.slice(0, 3), BOTTOM_FILL], 2)],
    ["a part of another footprint", 1, input(changeD({}, makePart([rect(-1, -1, 2, 1)])), sides, 2)],
    ["a part whose footprint is equal but its own", 1, input(changeD({}, makePart([rect(-1, -1, 1, 1)])), sides, 2)],
  ])("%s: %i footprints drawn anew", (_name, drawnAnew, second) => {
    const shared = sharedCanvas();
    expect(draw(first, undefined, shared).atlasMoves).toBe(3);
    expect(draw(second, undefined, shared).atlasMoves).toBe(drawnAnew);
  });

  it("stamps a kept mask in the colours of the layer that uses it", () => {
    const shared = sharedCanvas();
    draw(first, undefined, shared);
    const grey = draw(
      input(
        board,
        board.map(() => "rgb(10, 20, 30)"),
        2,
      ),
      undefined,
      shared,
    );
    // D at (6, 0): pixel 42 of row 20.
    expect(grey.at(42, 20)).toEqual([10, 20, 30]);
  });

  it("a layer left off midway leaves nothing of itself in the next one", () => {
    const shared = sharedCanvas();
    const { cache, canvas } = shared;
    const kit = { makeSurface: canvas.makeSurface, cache };
    // Up to and through the stamping, not the image: a piece a step.
    const job = startBoardLayer(canvas.layer, first, true, kit);
    let steps = 0;
    while (cache.dirty.from >= cache.dirty.to) job.step(0, () => ++steps);
    const { at } = draw(input([board[3]], [TOP_FILL], 2), undefined, shared);
    expect(at(42, 20)).toEqual([66, 133, 244]);
    expect(at(18, 20)).toEqual([0, 0, 0]);
  });
});

describe("warming up", () => {
  const parts = [makeComponent("A", { x: -1 }), makeComponent("B", { x: 2, side: "BOTTOM" })];
  const frame = input(parts, [TOP_FILL, BOTTOM_FILL], 2);

  it.each([
    ["before any layer", Infinity],
    ["cut short by a layer", 3],
  ])("%s, leaves the layer's image as it is without", (_name, stepsBefore) => {
    const plain = draw(frame);
    const shared = sharedCanvas();
    const warm = warmUpStamping({ makeSurface: shared.canvas.makeSurface, cache: shared.cache }, size);
    for (let k = 0; k < stepsBefore && warm(); k++);
    const warmed = draw(frame, undefined, shared);
    // A layer has its own buffer by now: the rest of the warm-up leaves it alone.
    while (warm());
    const again = draw(frame, undefined, shared);
    for (const [x, y] of [
      [28, 20],
      [34, 20],
      [45, 20],
      [10, 5],
    ]) {
      expect(warmed.at(x, y)).toEqual(plain.at(x, y));
      expect(again.at(x, y)).toEqual(plain.at(x, y));
    }
  });
});
