// Numbers as the board model may hold them: finite and within 1e9 mm, checked
// after the unit factor (a finite 1e307 inch is no length in millimetres).
// A record holding anything else is left out, as one with an unreadable
// number is, and counted for the reader's issue.

import { lengthInRange, MAX_LENGTH_MM } from "../board/lengths";
import type { BoardOutlinePoint, GeoPoint } from "../board/model";
import type { OdbPreviewComponent } from "./components";
import type { OdbStackup, OdbStackupLayer } from "./stackup";

export { MAX_LENGTH_MM };

export function inRange(value: unknown): value is number {
  return typeof value === "number" && lengthInRange(value);
}

function pointInRange(p: GeoPoint | BoardOutlinePoint): boolean {
  return (
    inRange(p.x) &&
    inRange(p.y) &&
    (p.arcCenterX === undefined || inRange(p.arcCenterX)) &&
    (p.arcCenterY === undefined || inRange(p.arcCenterY)) &&
    (p.angle === undefined || Number.isFinite(p.angle))
  );
}

/** Counts what was left out. */
export class RangeGuard {
  refused = 0;
  private readonly geometries = new Map<GeoPoint[][], GeoPoint[][] | null>();

  /** The loops without the points that are out of range; loops left with fewer than two points go. */
  loops<P extends GeoPoint | BoardOutlinePoint>(loops: P[][]): P[][] {
    let changed = false;
    const out: P[][] = [];
    for (const loop of loops) {
      // Most loops hold no such point: they are only copied when one does.
      if (loop.every(pointInRange)) {
        out.push(loop);
        continue;
      }
      const kept = loop.filter(pointInRange);
      changed = true;
      this.refused += loop.length - kept.length;
      if (kept.length >= 2) out.push(kept);
    }
    return changed ? out : loops;
  }

  /** Components placed out of range go; a height, size or outline out of range is dropped from its component. */
  components(components: OdbPreviewComponent[]): OdbPreviewComponent[] {
    const out: OdbPreviewComponent[] = [];
    for (const c of components) {
      if (!inRange(c.x) || !inRange(c.y)) {
        this.refused++;
        continue;
      }
      let component = c;
      if (c.height !== undefined && !inRange(c.height)) {
        component = { ...component };
        delete component.height;
        this.refused++;
      }
      if ((c.sizeX !== undefined && !inRange(c.sizeX)) || (c.sizeY !== undefined && !inRange(c.sizeY))) {
        if (component === c) component = { ...component };
        delete component.sizeX;
        delete component.sizeY;
        delete component.shapeHint;
        this.refused++;
      }
      if (c.geometry !== null) {
        // Components of one package share its outline: checked once.
        let geometry = this.geometries.get(c.geometry);
        if (geometry === undefined) {
          const kept = this.loops(c.geometry);
          geometry = kept.length > 0 ? kept : null;
          this.geometries.set(c.geometry, geometry);
        }
        if (geometry !== c.geometry) component = { ...component, geometry };
      }
      out.push(component);
    }
    return out;
  }

  /** The stack-up without values out of range, its total summed again when any went. */
  stackup(stackup: OdbStackup): OdbStackup {
    const before = this.refused;
    const layers = stackup.layers.map((layer) => this.layer(layer));
    if (this.refused === before) return stackup;
    let total = 0;
    for (const layer of layers) total += layer.thickness ?? layer.dielectricThickness ?? 0;
    const out: OdbStackup = { ...stackup, layers };
    if (total > 0) out.totalThickness = total;
    else delete out.totalThickness;
    return out;
  }

  private layer(layer: OdbStackupLayer): OdbStackupLayer {
    let out = layer;
    for (const key of ["thickness", "copperThickness", "dielectricThickness", "er", "lossTangent"] as const) {
      const value = layer[key];
      if (value === undefined || inRange(value)) continue;
      if (out === layer) out = { ...layer };
      delete out[key];
      this.refused++;
    }
    return out;
  }
}

export const NUMBER_OUT_OF_RANGE = "NUMBER_OUT_OF_RANGE";

export function outOfRangeMessage(count: number): string {
  return `${count} record(s) held a number that is not finite or beyond 1e9 mm after unit scaling and were left out.`;
}
