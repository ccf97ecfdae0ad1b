// The preview components of an import: a record's package, part number,
// placement and outline (the package's own, a box from its size or name, or a
// box around its pins).

import type { GeoPoint } from "../board/model";
import { unplacePoint } from "../board/geometry";
import type { OdbComponentRecord, OdbPreviewComponent, ShapeHint } from "./componentTypes";
import { estimateFootprintSize } from "./footprintNames";

function rectangle(w: number, h: number): GeoPoint[] {
  return [
    { x: -w / 2, y: -h / 2, id: 1 },
    { x: w / 2, y: -h / 2, id: 2 },
    { x: w / 2, y: h / 2, id: 3 },
    { x: -w / 2, y: h / 2, id: 4 },
  ];
}

/** A box around the toeprint pins, in part coordinates (the pins turned back through the placement). */
function pinBox(record: OdbComponentRecord): GeoPoint[] | null {
  const pins = record.topPinXY;
  if (pins === undefined || pins.length < 4) return null;
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  for (let k = 0; k + 1 < pins.length; k += 2) {
    const p = unplacePoint(record, pins[k], pins[k + 1]);
    minX = Math.min(minX, p.x);
    maxX = Math.max(maxX, p.x);
    minY = Math.min(minY, p.y);
    maxY = Math.max(maxY, p.y);
  }
  const w = Math.max(maxX - minX, 0.2);
  const h = Math.max(maxY - minY, 0.2);
  const margin = Math.max(Math.min(0.2 * Math.max(w, h), 1.5), 0.1);
  return rectangle(w + 2 * margin, h + 2 * margin);
}

const given = (v: string | undefined): v is string => v !== undefined && v !== "";

/** The first of six texts that is given, else "". Six parameters, not a rest array: it runs twice per component. */
function firstText(
  a: string | undefined,
  b: string | undefined,
  c: string | undefined,
  d: string | undefined,
  e: string | undefined,
  f: string | undefined,
): string {
  if (given(a)) return a;
  if (given(b)) return b;
  if (given(c)) return c;
  if (given(d)) return d;
  if (given(e)) return e;
  return given(f) ? f : "";
}

export function buildPreviewComponents(records: Iterable<OdbComponentRecord>): OdbPreviewComponent[] {
  const out: OdbPreviewComponent[] = [];
  for (const record of records) {
    // The size as three values, not an object per component.
    let sized = false;
    let sizeX = 0;
    let sizeY = 0;
    let shapeHint: ShapeHint = "rect";
    if ((record.sizeX ?? 0) > 0 && (record.sizeY ?? 0) > 0) {
      sized = true;
      sizeX = record.sizeX!;
      sizeY = record.sizeY!;
      shapeHint = record.shapeHint ?? "rect";
    } else {
      const estimate = estimateFootprintSize(record.footprintHint);
      if (estimate !== null) {
        sized = true;
        ({ sizeX, sizeY, shapeHint } = estimate);
      }
    }
    let geometry: GeoPoint[][] | null = null;
    if (record.pkgGeometry !== undefined) geometry = record.pkgGeometry;
    else if (sized) geometry = [rectangle(sizeX, sizeY)];
    else {
      const box = pinBox(record);
      if (box !== null) geometry = [box];
    }
    const packageType = firstText(
      record.packageNameHint,
      record.cellNameHint,
      record.cellClrTypeHint,
      record.footprintHint,
      record.pkg,
      record.refDes,
    );
    const partNumber = firstText(
      record.partNumberHint,
      record.manufacturerPartNumber,
      record.partNo,
      record.componentDeviceType,
      record.pkg,
      record.refDes,
    );
    const refDes = record.refDes ?? "";
    const footprint = record.footprintHint ?? null;
    const { x, y, rotation, side, height, description } = record;
    let component: OdbPreviewComponent;
    if (height !== undefined && description !== undefined && sized) {
      // The usual component has every field: one literal makes it whole,
      // where adding fields one by one grows its property store three times.
      component = {
        packageType,
        partNumber,
        refDes,
        x,
        y,
        rotation,
        side,
        height,
        footprint,
        description,
        geometry,
        sizeX,
        sizeY,
        shapeHint,
        active: true,
        visible: true,
      };
    } else {
      // Field by field in the order of the type, without a spread object
      // per optional field: every component then takes the same few shapes.
      component = { packageType, partNumber, refDes, x, y, rotation, side } as OdbPreviewComponent;
      if (height !== undefined) component.height = height;
      component.footprint = footprint;
      if (description !== undefined) component.description = description;
      component.geometry = geometry;
      if (sized) {
        component.sizeX = sizeX;
        component.sizeY = sizeY;
        component.shapeHint = shapeHint;
      }
      component.active = true;
      component.visible = true;
    }
    out.push(component);
  }
  return out;
}
