// The board model: plain data only (records, lists, text, numbers, booleans),
// so it converts to and from JSON without loss. Lengths in millimetres,
// angles in degrees, power in watts, resistances in K/W, temperatures in °C.
//
// A model handed to the workspace store is never changed in place: every
// change builds a new project that shares the unchanged members, because
// consumers tell changes apart by identity.

/** A point of a board outline loop. */
export interface BoardOutlinePoint {
  x: number;
  y: number;
  /** Loop number (IDF) or running point number (ODB++). */
  id: number;
  /** Sweep of the segment that ends at this point; absent counts as 0. */
  angle?: number;
  arcCenterX?: number;
  arcCenterY?: number;
  /** True when the arc's sweep exceeds 180 degrees in magnitude. */
  largeArc?: boolean;
}

/** A point of a part's footprint outline, in part coordinates. */
export interface GeoPoint {
  x: number;
  y: number;
  /** Loop number, on points read from an IDF library file. */
  id?: number;
  angle?: number;
  arcCenterX?: number;
  arcCenterY?: number;
  largeArc?: boolean;
}

export interface BoardHole {
  x: number;
  y: number;
  dia: number;
}

export interface BoardStats {
  width: number;
  height: number;
  thickness: number;
}

export interface StackupLayer {
  id: string;
  name: string;
  /** 1-based position, top first. */
  order: number;
  type: string;
  side: string;
  thickness?: number;
  material: string;
  /** Copper cover, 0 to 100. */
  coverPercent: number;
  source: string;
  // Carried by layers read from ODB++ when the archive gives them.
  raw?: string;
  copperThickness?: number;
  dielectricThickness?: number;
  er?: number;
  lossTangent?: number;
}

export type StackupSource = "user" | "matrix" | "stackup" | "merged";

export interface PcbStackup {
  source: StackupSource;
  totalThickness?: number;
  layers: StackupLayer[];
  warnings: string[];
}

export interface PcbBoard {
  outlineLoops: BoardOutlinePoint[][];
  holes: BoardHole[];
  /** 0 means not given. */
  thicknessMm: number;
  stats: BoardStats;
  stackup?: PcbStackup;
}

export interface TimOptions {
  enabled: boolean;
  thicknessMm: number;
  materialName: string;
}

export interface ViaOptions {
  enabled: boolean;
  materialName: string;
}

export interface PartThermalOptions {
  tim: TimOptions;
  via: ViaOptions;
}

export type PartMatchStatus = "matched" | "unmatched" | "manual";
export type PartMatchSource = "partNumber" | "none" | "manual";

export interface PartMatch {
  status: PartMatchStatus;
  confidence: number;
  source: PartMatchSource;
  /** Library part number of the matched record; absent when unmatched. */
  matchedRecordId?: string;
}

/**
 * Where a value came from: the part library, or the user's own typing. An
 * absent source is the board file's own value, or a value of a project
 * written before sources were kept (matching then takes a value equal to
 * the library's as the library's).
 */
export type ValueSource = "library" | "user";

/** The part values the user can type, which a library sync then leaves alone. */
export type UserValueKey =
  | "description"
  | "defaultPowerW"
  | "materialName"
  | "heightMm"
  | "rjbKPerW"
  | "rjcKPerW"
  | "tjLimitC"
  | "tcLimitC"
  | "thermalModelPath";

export const USER_VALUE_KEYS: readonly UserValueKey[] = [
  "description",
  "defaultPowerW",
  "materialName",
  "heightMm",
  "rjbKPerW",
  "rjcKPerW",
  "tjLimitC",
  "tcLimitC",
  "thermalModelPath",
];

export interface PcbPart {
  partNumber: string;
  description?: string;
  packageType: string;
  footprint?: string;
  heightMm?: number;
  lengthMm?: number;
  widthMm?: number;
  /** Footprint outline: origin at the placement point, before rotation and mirroring. */
  geometry?: GeoPoint[][];
  /** "mechanical" when an IDF library file defined the part in a mechanical block. */
  idfKind?: "mechanical";
  materialName: string;
  thermal: PartThermalOptions;
  vendorCode?: string;
  defaultPowerW?: number;
  rjbKPerW?: number;
  rjcKPerW?: number;
  tjLimitC?: number;
  tcLimitC?: number;
  thermalModelPath?: string;
  match?: PartMatch;
  /** The values the user typed, in the order first typed. */
  userValues?: UserValueKey[];
}

export type BoardSide = "TOP" | "BOTTOM";

export interface PcbInstance {
  /** Equals the instance's key in `PcbProject.instances`. */
  refDes: string;
  partId: string;
  x: number;
  y: number;
  rotation: number;
  side: BoardSide;
  powerDissipationW?: number;
  /** Where the power came from. */
  powerSource?: ValueSource;
  active: boolean;
  /** Who set `active`: the library's matching, or the user by hand. */
  activeSource?: ValueSource;
  visible: boolean;
}

export type SourceFormat = "idf" | "odb";

/** The imported archive as found on disk: a reopened project reads it again only while it is unchanged. */
export interface SourceArchiveRecord {
  path: string;
  /** Bytes. */
  size: number;
  /** SHA-256 of the bytes, lower-case hex. */
  sha256: string;
}

export interface ProjectMetadata {
  sourceFormat?: SourceFormat;
  sourceFileName?: string;
  sourceArchive?: SourceArchiveRecord;
  /** Every raw line of the board file's drilled-holes section, in file order, as read. */
  idfRawDrilledHoles?: string[];
  /** Millimetres per unit of the numbers in `idfRawDrilledHoles`; absent means 1. */
  idfDrilledHoleScale?: number;
  /** The import's diagnostics report, so that a reopened project shows it again. */
  importDiagnostics?: StoredDiagnosticsReport;
}

/** A diagnostics report as its Export JSON writes it, with the reader it came from. */
export interface StoredDiagnosticsReport {
  format: SourceFormat;
  payload: Record<string, unknown>;
}

export interface PcbProject {
  /** Keyed by part id; insertion order. */
  parts: Record<string, PcbPart>;
  /** Keyed by reference designator; insertion order is the source file's order. */
  instances: Record<string, PcbInstance>;
  board: PcbBoard;
  metadata: ProjectMetadata;
}

export interface ResolvedComponent {
  instance: PcbInstance;
  part: PcbPart;
}

/** Body material every imported part starts with. */
export const DEFAULT_PART_MATERIAL = "Typical Plastic Package";

export function createEmptyProject(): PcbProject {
  return {
    parts: {},
    instances: {},
    board: {
      outlineLoops: [],
      holes: [],
      thicknessMm: 0,
      stats: { width: 0, height: 0, thickness: 0 },
    },
    metadata: {},
  };
}

export function defaultPartThermal(): PartThermalOptions {
  return {
    tim: { enabled: false, thicknessMm: 1, materialName: "TIM-3" },
    via: { enabled: false, materialName: "Via-3810" },
  };
}

/**
 * Own-property lookup in a model map. Keys come from outside files, so a
 * reference designator such as "constructor" must not find Object's members.
 */
export function getEntry<T>(map: Record<string, T>, key: string): T | undefined {
  return Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;
}

/**
 * The values of a model map in key order, as Object.values gives them. A
 * for-in walk: on maps of tens of thousands of keys Object.values takes
 * several times longer.
 */
export function entryValues<T>(map: Record<string, T>): T[] {
  const out: T[] = [];
  for (const key in map) out.push(map[key]);
  return out;
}

/**
 * Stores an entry under a key taken from outside data. Plain assignment would
 * treat "__proto__" as the prototype setter and silently lose the entry.
 */
export function putEntry<T>(map: Record<string, T>, key: string, value: T): void {
  // Only "__proto__" has a setter on plain objects; every other key is
  // assigned the fast way, which matters on boards of many thousand parts.
  if (key === "__proto__")
    Object.defineProperty(map, key, { value, enumerable: true, writable: true, configurable: true });
  else map[key] = value;
}

// ---------------------------------------------------------------------------
// Part ids and instance keys

const PART_ID_SEPARATOR = "::";

/**
 * IDF names may arrive with a stray pair of quotes of either kind and blanks
 * inside them; all of these spellings must give one part.
 */
export function normalizeIdfName(raw: string): string {
  let text = raw;
  if (text.startsWith('"') || text.startsWith("'")) text = text.slice(1);
  if (text.endsWith('"') || text.endsWith("'")) text = text.slice(0, -1);
  return text.trim();
}

/** Part id of an IDF part: normalised part number and package name. */
export function idfPartId(partNumber: string, packageType: string): string {
  return normalizeIdfName(partNumber) + PART_ID_SEPARATOR + normalizeIdfName(packageType);
}

/** Instance key of an IDF placement, or null when it has no reference designator. */
export function idfInstanceKey(refDes: string): string | null {
  return refDes === "" ? null : refDes;
}

/** Part id of an ODB++ component: names as read; the refdes stands in for an empty package. */
export function odbPartId(partNumber: string, packageType: string, refDes: string): string {
  return partNumber + PART_ID_SEPARATOR + (packageType === "" ? refDes : packageType);
}

/** Instance key of an ODB++ component: refdes, else part number; null when it has neither. */
export function odbInstanceKey(refDes: string, partNumber: string): string | null {
  if (refDes !== "") return refDes;
  if (partNumber !== "") return partNumber;
  return null;
}
