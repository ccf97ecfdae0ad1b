// Colour modes of the 2D view: by side, by power, by power density.

import { computeLoopBounds, hasBounds, isTopSide } from "@/features/board/geometry";
import type { PcbPart, ResolvedComponent } from "@/features/board/model";
import type { SideFilter } from "@/features/board/store";
import { isShown } from "./viewMath";

export type ColorMode = "side" | "power" | "powerDensity";

export const TOP_FILL = "rgba(66, 133, 244, 1)";
export const BOTTOM_FILL = "rgba(234, 67, 53, 1)";
export const SELECTED_FILL = "#fbbf24";
export const SELECTED_STROKE = "#000";
export const NO_VALUE_FILL = "rgba(148, 163, 184, 0.9)";

export interface PowerStats {
  powerByRefDes: Map<string, number>;
  densityByRefDes: Map<string, number>;
  powerCount: number;
  densityCount: number;
  powerMin: number;
  powerMax: number;
  densityMin: number;
  densityMax: number;
}

export interface ValueRange {
  min: number | null;
  max: number | null;
}

export const UNSET_RANGE: ValueRange = Object.freeze({ min: null, max: null });

/** Length and width of a part: its own sizes, else the extents of its geometry where those are missing. */
export function resolveFootprintSize(part: Pick<PcbPart, "lengthMm" | "widthMm" | "geometry">): {
  length: number | undefined;
  width: number | undefined;
} {
  let length = part.lengthMm;
  let width = part.widthMm;
  const finite = (v: number | undefined): v is number => typeof v === "number" && Number.isFinite(v);
  if (finite(length) && finite(width)) return { length, width };
  if (part.geometry !== undefined) {
    const b = computeLoopBounds(part.geometry);
    if (hasBounds(b) && Number.isFinite(b.maxX - b.minX) && Number.isFinite(b.maxY - b.minY)) {
      if (!finite(length)) length = b.maxX - b.minX;
      if (!finite(width)) width = b.maxY - b.minY;
    }
  }
  return { length, width };
}

export function computePowerStats(components: readonly ResolvedComponent[], sideFilter: SideFilter): PowerStats {
  const powerByRefDes = new Map<string, number>();
  const densityByRefDes = new Map<string, number>();
  let powerMin = Infinity;
  let powerMax = -Infinity;
  let densityMin = Infinity;
  let densityMax = -Infinity;
  const areaByPart = new Map<PcbPart, number>();
  for (const { instance, part } of components) {
    if (!isShown(instance, sideFilter)) continue;
    const power = instance.powerDissipationW;
    if (typeof power !== "number" || !Number.isFinite(power)) continue;
    powerByRefDes.set(instance.refDes, power);
    powerMin = Math.min(powerMin, power);
    powerMax = Math.max(powerMax, power);
    // Thousands of components share a few hundred parts, and a part's size may take a walk of its outline.
    let area = areaByPart.get(part);
    if (area === undefined) {
      const { length, width } = resolveFootprintSize(part);
      area =
        length === undefined || width === undefined || !Number.isFinite(length) || !Number.isFinite(width)
          ? Number.NaN
          : length * width;
      areaByPart.set(part, area);
    }
    if (!(area > 1e-9)) continue;
    const density = power / area;
    densityByRefDes.set(instance.refDes, density);
    densityMin = Math.min(densityMin, density);
    densityMax = Math.max(densityMax, density);
  }
  const powerCount = powerByRefDes.size;
  const densityCount = densityByRefDes.size;
  return {
    powerByRefDes,
    densityByRefDes,
    powerCount,
    densityCount,
    powerMin: powerCount > 0 ? powerMin : 0,
    powerMax: powerCount > 0 ? powerMax : 0,
    densityMin: densityCount > 0 ? densityMin : 0,
    densityMax: densityCount > 0 ? densityMax : 0,
  };
}

/** Blue at the bottom of the range, red at its top, hue 88 for an empty range. */
export function powerRampColor(value: number | undefined, min: number, max: number): string {
  if (typeof value !== "number" || !Number.isFinite(value)) return NO_VALUE_FILL;
  const r = max > min ? Math.min(1, Math.max(0, (value - min) / (max - min))) : 0.6;
  const hue = 220 - 220 * r;
  return `hsla(${hue}, 90%, 55%, 0.95)`;
}

export function effectiveRange(range: ValueRange, autoMin: number, autoMax: number): { min: number; max: number } {
  return { min: range.min ?? autoMin, max: range.max ?? autoMax };
}

/** Fill of an unselected component in the given mode. */
export function componentFill(
  component: ResolvedComponent,
  mode: ColorMode,
  stats: PowerStats,
  powerRange: { min: number; max: number },
  densityRange: { min: number; max: number },
): string {
  if (mode === "power") {
    return powerRampColor(stats.powerByRefDes.get(component.instance.refDes), powerRange.min, powerRange.max);
  }
  if (mode === "powerDensity") {
    return powerRampColor(stats.densityByRefDes.get(component.instance.refDes), densityRange.min, densityRange.max);
  }
  // The sides as the readers write them need no upper-case copy each.
  const side = component.instance.side;
  return side === "TOP" || (side !== "BOTTOM" && isTopSide(side)) ? TOP_FILL : BOTTOM_FILL;
}

/** Fills of unselected `components` in the given mode, in their order. */
export function componentFills(
  components: readonly ResolvedComponent[],
  mode: ColorMode,
  stats: PowerStats,
  powerRange: { min: number; max: number },
  densityRange: { min: number; max: number },
): string[] {
  const fills = new Array<string>(components.length);
  for (let i = 0; i < components.length; i++)
    fills[i] = componentFill(components[i], mode, stats, powerRange, densityRange);
  return fills;
}
