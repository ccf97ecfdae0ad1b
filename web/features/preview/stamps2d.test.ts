import { describe, expect, it } from "vitest";
import type { ResolvedComponent } from "@/features/board/model";
import { BOTTOM_FILL, SELECTED_FILL, TOP_FILL } from "./power";
import { buildLoopShape, buildScene, newStampCache, shownFlags, startBoardLayer, type FrameInput, type Surface } from "./render2d";
import { STAMP_MAX_ZOOM, makeMask, moveToImageBytes, stampMask, type Mask } from "./stamps2d";
import { makeComponent } from "./testParts";
import { isShown } from "./viewMath";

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
  const context = (name: string) => {
    const ctx = {
      fillStyle: "#000",
      strokeStyle: "",
      lineWidth: 1,
      setTransform() {},
      clearRect() {},
      beginPath() {},
      moveTo() {},
      lineTo() {},
      arc() {},
      rect() {},
      closePath() {},
      fill: () => log.push(`${name} fill ${ctx.fillStyle}`),
      stroke() {},
      createImageData: (w: number, h: number) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) }),
      getImageData: (_x: number, _y: number, w: number, h: number) => ({ data: new Uint8ClampedArray(w * h * 4).fill(255) }),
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
  return { layer: context("layer"), makeSurface, images, refuse: () => (available = false) };
}

const size = { width: 60, height: 40 };

function input(components: ResolvedComponent[], fills: string[], zoom: number, selected: string[] = [], holes: FrameInput["holes"] = []): FrameInput {
  const { shown, count } = shownFlags(components, (c) => isShown(c.instance, "all"));
  return {
    view: { cx: 0, cy: 0, zoom },
    size,
    scene: buildScene(components),
    shown,
    shownCount: count,
    fills,
    selected: new Set(selected),
    outline: buildLoopShape([]),
    holes,
  };
}

function draw(frame: FrameInput, setup?: (canvas: ReturnType<typeof fakeCanvas>) => void) {
  const log: string[] = [];
  const canvas = fakeCanvas(log);
  setup?.(canvas);
  const job = startBoardLayer(canvas.layer, frame, true, { makeSurface: canvas.makeSurface, cache: newStampCache() });
  while (!job.step(0, () => 1));
  const image = canvas.images.at(-1);
  const at = (x: number, y: number) => (image === undefined ? null : [...image.slice((y * size.width + x) * 4, (y * size.width + x) * 4 + 3)]);
  return { log, at, images: canvas.images };
}

describe("footprints at a small scale are stamped", () => {
  // Three parts 2 mm wide at 2 px/mm, 1 mm apart: each one's stamp reaches over its neighbours.
  const parts = [makeComponent("A", { x: -1 }), makeComponent("B", { x: 0, side: "BOTTOM" }), makeComponent("C", { x: 1 })];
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
    const holes = [{ x: -5, y: 0, dia: 0.3 }, { x: 5, y: 0, dia: 1 }, { x: 0, y: 5, dia: 10 }];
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
