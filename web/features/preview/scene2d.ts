// The 2D scene: what a component list needs for drawing, built once per list
// (a share per frame for a large board): per component its placed box, its
// turn (part, side, rotation) and, when first drawn, its part's path. Also
// what a frame is given (FrameInput), which components it draws, and how its
// work is cut into pieces.

import { placementMatrix2D } from "@/features/board/geometry";
import type { BoardHole, PcbPart, ResolvedComponent } from "@/features/board/model";
import { buildLoopShape, type LoopShape } from "./loopPaths2d";
import { footprintBox, placeCorners } from "./picking";
import type { Size2D, View2D } from "./viewMath";

/** Components whose placed box lies this far (mm) outside the view are skipped. */
export const CULL_MARGIN_MM = 10;

export interface Scene {
  components: readonly ResolvedComponent[];
  /**
   * Per component its part's path operations (`sceneShape`), made when first
   * drawn, not with the scene: the render that brings a board has enough to do.
   */
  shapes: (LoopShape | null | undefined)[];
  /** Placed footprint boxes in board mm: minX, maxX, minY, maxY per component. */
  boxes: Float64Array;
  /** Per component the index of its part, side and rotation among the scene's (what a stamp depends on besides the zoom). */
  turns: Int32Array;
  turnCount: number;
}

const shapeCache = new WeakMap<PcbPart, LoopShape | null>();

function partShape(part: PcbPart): LoopShape | null {
  const cached = shapeCache.get(part);
  if (cached !== undefined) return cached;
  const geometry = part.geometry;
  const shape = geometry === undefined || geometry.length === 0 ? null : buildLoopShape(geometry);
  shapeCache.set(part, shape);
  return shape;
}

/** The path operations of component i of the scene; null for a part without geometry (drawn as the square). */
export function sceneShape(scene: Scene, i: number): LoopShape | null {
  let shape = scene.shapes[i];
  if (shape === undefined) {
    shape = partShape(scene.components[i].part);
    scene.shapes[i] = shape;
  }
  return shape;
}

/**
 * The scene of `components`, built a share per call of `step` until it
 * answers true (then `scene` holds it): a large board's scene takes longer
 * than a frame should.
 */
export function sceneBuilder(components: readonly ResolvedComponent[]): {
  step(deadline: number, now: () => number): boolean;
  scene: Scene | null;
} {
  const n = components.length;
  const shapes = new Array<LoopShape | null | undefined>(n).fill(undefined);
  const boxes = new Float64Array(n * 4);
  const turns = new Int32Array(n);
  let turnCount = 0;
  // A board has far fewer parts, sides and rotations than components: each placement's turn and footprint box worked out once.
  const placed = new WeakMap<PcbPart, Map<string, Map<number, Turned>>>();
  let lastPart: PcbPart | null = null;
  let lastSides: Map<string, Map<number, Turned>> | null = null;
  // Made once, not a closure per component.
  const makeTurn = (component: ResolvedComponent) => newTurn(component, turnCount++);
  let i = 0;
  const builder = {
    scene: null as Scene | null,
    step(deadline: number, now: () => number): boolean {
      if (builder.scene !== null) return true;
      // The clock is read after every thousand components' worth of work; a new part costs its footprint's bounds, a walk of its points.
      let work = 0;
      for (; i < n; i++) {
        if (work >= 1000) {
          work = 0;
          if (now() >= deadline) return false;
        }
        work++;
        const component = components[i];
        const part = component.part;
        const instance = component.instance;
        let sides = lastSides;
        if (part !== lastPart) {
          sides = placed.get(part) ?? null;
          if (sides === null) {
            sides = new Map();
            placed.set(part, sides);
            work += pointCount(part) >> 2;
          }
          lastPart = part;
          lastSides = sides;
        }
        const turned = perTurn(sides!, instance, makeTurn, component);
        turns[i] = turned.index;
        const x = instance.x;
        const y = instance.y;
        const o = i * 4;
        if (!turned.boxed) {
          boxes[o] = x;
          boxes[o + 1] = x;
          boxes[o + 2] = y;
          boxes[o + 3] = y;
          continue;
        }
        // The placed corners as placeBox works them out, x + a·u + c·v, with the turn's products made once.
        const p = turned.products;
        const x0 = x + p[0];
        const x1 = x + p[1];
        const y0 = y + p[4];
        const y1 = y + p[5];
        placeCorners(boxes, o, x0 + p[2], x1 + p[2], x1 + p[3], x0 + p[3], y0 + p[6], y1 + p[6], y1 + p[7], y0 + p[7]);
      }
      builder.scene = { components, shapes, boxes, turns, turnCount };
      scenes.set(components, builder.scene);
      return true;
    },
  };
  return builder;
}

function pointCount(part: PcbPart): number {
  let count = 0;
  for (const loop of part.geometry ?? []) count += loop.length;
  return count;
}

function newTurn(component: ResolvedComponent, index: number): Turned {
  const [a, b, c, d] = placementMatrix2D(component.instance);
  const box = footprintBox(component);
  if (box === null) return { boxed: false, products: new Float64Array(8), index };
  const { minX, maxX, minY, maxY } = box;
  return {
    boxed: true,
    products: Float64Array.of(a * minX, a * maxX, c * minY, c * maxY, b * minX, b * maxX, d * minY, d * maxY),
    index,
  };
}

/** Scenes by component list: one built ahead of a view (`sceneBuilder`) is the one the view finds. */
const scenes = new WeakMap<readonly ResolvedComponent[], Scene>();

/** The scene of `components`, built now unless it already was. */
export function buildScene(components: readonly ResolvedComponent[]): Scene {
  const built = scenes.get(components);
  if (built !== undefined) return built;
  const builder = sceneBuilder(components);
  builder.step(Infinity, () => 0);
  return builder.scene!;
}

/** The value kept for a placement's side and rotation in `bySide`, made by `make(arg)` the first time. */
export function perTurn<T, A>(
  bySide: Map<string, Map<number, T>>,
  instance: { side: string; rotation: number },
  make: (arg: A) => T,
  arg: A,
): T {
  let turns = bySide.get(instance.side);
  if (turns === undefined) {
    turns = new Map();
    bySide.set(instance.side, turns);
  }
  let value = turns.get(instance.rotation);
  if (value === undefined) {
    value = make(arg);
    turns.set(instance.rotation, value);
  }
  return value;
}

/**
 * A placement's turn: whether its footprint has a box, and the products of
 * the box's sides with the linear part of the placement (a·minX, a·maxX,
 * c·minY, c·maxY, b·minX, b·maxX, d·minY, d·maxY).
 */
interface Turned {
  boxed: boolean;
  products: Float64Array;
  index: number;
}

export interface FrameInput {
  view: View2D;
  size: Size2D;
  scene: Scene;
  /** Per component: shown by visibility and side filter. */
  shown: Uint8Array;
  shownCount: number;
  /** Per component: its fill when not selected. */
  fills: readonly string[];
  selected: ReadonlySet<string>;
  outline: LoopShape;
  holes: readonly BoardHole[];
}

/** Which components a frame draws: shown and with the placed box inside the grown view. */
export function visibleIndices(input: Pick<FrameInput, "view" | "size" | "scene" | "shown">): number[] {
  const { view, size, scene, shown } = input;
  const halfW = size.width / 2 / view.zoom + CULL_MARGIN_MM;
  const halfH = size.height / 2 / view.zoom + CULL_MARGIN_MM;
  const left = view.cx - halfW;
  const right = view.cx + halfW;
  const bottom = view.cy - halfH;
  const top = view.cy + halfH;
  const out: number[] = [];
  const boxes = scene.boxes;
  for (let i = 0; i < scene.components.length; i++) {
    if (shown[i] === 0) continue;
    const o = i * 4;
    if (boxes[o + 1] < left || boxes[o] > right || boxes[o + 3] < bottom || boxes[o + 2] > top) continue;
    out.push(i);
  }
  return out;
}

/** Components per piece of a board layer, and holes per piece. */
export const LAYER_COMPONENTS_PER_STEP = 500;
export const LAYER_HOLES_PER_STEP = 5000;

/** Per-component shown flags and their count. */
export function shownFlags(
  components: readonly ResolvedComponent[],
  isShownFn: (c: ResolvedComponent) => boolean,
): { shown: Uint8Array; count: number } {
  const shown = new Uint8Array(components.length);
  let count = 0;
  for (let i = 0; i < components.length; i++) {
    if (isShownFn(components[i])) {
      shown[i] = 1;
      count++;
    }
  }
  return { shown, count };
}
