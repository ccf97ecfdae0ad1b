// The shapes of an ODB++ job's placed components: the package map's entries,
// the record a placement file's lines build up, and the preview component the
// import hands on.

import type { BoardSide, GeoPoint } from "../board/model";

export interface OdbPackageBox {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export interface OdbPackageEntry {
  name: string;
  bbox?: OdbPackageBox;
  geometry?: GeoPoint[][];
}

/** Package index (digits) to package entry. */
export type OdbPackageMap = Map<string, OdbPackageEntry>;

export type ShapeHint = "rect" | "circle";

export interface OdbComponentRecord {
  refDes?: string;
  pkg?: string;
  partNumberHint?: string;
  cmpPkgIndex?: string;
  x: number;
  y: number;
  /** Model rotation: degrees counter-clockwise, after the conversion of the file's angle. */
  rotation: number;
  side: BoardSide;
  /** The package is stored mirrored (flag M on a bottom record): its outline is mirrored back in y. */
  mirroredPackage?: boolean;
  height?: number;
  /** Where the height came from: record attributes beat properties. */
  heightSource?: "attribute" | "property";
  packageNameHint?: string;
  cellNameHint?: string;
  cellClrTypeHint?: string;
  footprintHint?: string;
  description?: string;
  manufacturerPartNumber?: string;
  partNo?: string;
  componentDeviceType?: string;
  /**
   * The toeprint pins' x and y in turn (x0, y0, x1, y1, ...): one array of
   * numbers, not an object per pin, since a board has several per component.
   */
  topPinXY?: number[];
  pkgGeometry?: GeoPoint[][];
  sizeX?: number;
  sizeY?: number;
  shapeHint?: ShapeHint;
}

export interface OdbPreviewComponent {
  packageType: string;
  partNumber: string;
  refDes: string;
  x: number;
  y: number;
  rotation: number;
  side: BoardSide;
  height?: number;
  footprint: string | null;
  description?: string;
  geometry: GeoPoint[][] | null;
  sizeX?: number;
  sizeY?: number;
  shapeHint?: ShapeHint;
  active: boolean;
  visible: boolean;
}

export interface ComponentReadOptions {
  /** The job's unit word, for files without a unit line. */
  jobUnit?: string;
}
