// Small board fixtures for the view's tests.
import type { GeoPoint, PcbInstance, PcbPart, ResolvedComponent } from "@/features/board/model";
import { buildLoopShape, buildScene, shownFlags, type FrameInput } from "./render2d";
import { isShown, type Size2D } from "./viewMath";

export function makePart(geometry?: GeoPoint[][], extra: Partial<PcbPart> = {}): PcbPart {
  return {
    partNumber: "P",
    packageType: "PKG",
    geometry,
    materialName: "",
    thermal: { tim: { enabled: false, thicknessMm: 1, materialName: "" }, via: { enabled: false, materialName: "" } },
    ...extra,
  };
}

export function rect(x0: number, y0: number, x1: number, y1: number): GeoPoint[] {
  return [
    { x: x0, y: y0 },
    { x: x1, y: y0 },
    { x: x1, y: y1 },
    { x: x0, y: y1 },
  ];
}

export function makeComponent(
  refDes: string,
  at: Partial<PcbInstance>,
  part: PcbPart = makePart([rect(-1, -1, 1, 1)]),
): ResolvedComponent {
  return {
    instance: {
      refDes,
      partId: part.partNumber,
      x: 0,
      y: 0,
      rotation: 0,
      side: "TOP",
      active: true,
      visible: true,
      ...at,
    },
    part,
  };
}

/** A 2D frame of every component around the board origin, without an outline. */
export function frameInputOf(
  components: ResolvedComponent[],
  size: Size2D,
  zoom: number,
  fills: string[],
  selected: string[] = [],
  holes: FrameInput["holes"] = [],
): FrameInput {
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
