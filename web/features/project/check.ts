// The fields of a stored project the board page reads, checked before the
// project reaches the store: a file that passes the envelope checks but
// holds, say, a numeric side or a null width would otherwise open and leave
// the page blank. What can be completed without guessing is completed
// (board stats from the outline, missing thermal options, optional values
// written as null); anything else refuses the file with the place it failed.

import { boardStatsFromLoops, segmentKind, type LoopPoint } from "@/features/board/geometry";
import {
  defaultPartThermal,
  DEFAULT_PART_MATERIAL,
  USER_VALUE_KEYS as USER_VALUE_KEY_LIST,
  type PcbProject,
} from "@/features/board/model";
import { MAX_POWER_W } from "@/frame/numberField";

export class ProjectFieldError extends Error {}

type Obj = Record<string, unknown>;

const isObj = (value: unknown): value is Obj => typeof value === "object" && value !== null && !Array.isArray(value);
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function fail(where: string, what: string): never {
  throw new ProjectFieldError(`${where}: ${what}`);
}

function requireNumber(obj: Obj, key: string, where: string): void {
  if (!finite(obj[key])) fail(where, `${key} is not a finite number`);
}

/**
 * Optional numbers: absent, or finite. A null (how JSON carries a number that
 * was not finite, or a cleared value) is dropped from the copy; the caller
 * replaces the object only when something was dropped.
 */
function optionalNumbers(obj: Obj, keys: readonly string[], where: string): Obj {
  let out = obj;
  for (const key of keys) {
    const value = obj[key];
    if (value === undefined || finite(value)) continue;
    if (value !== null) fail(where, `${key} is not a finite number`);
    if (out === obj) out = { ...obj };
    delete out[key];
  }
  return out;
}

/** Powers and resistances: never negative; a power at most MAX_POWER_W. */
function checkThermalRange(obj: Obj, powers: readonly string[], resistances: readonly string[], where: string): void {
  for (const key of [...powers, ...resistances]) {
    const v = obj[key];
    if (typeof v !== "number") continue;
    if (v < 0) fail(where, `${key} ${v} is negative`);
    if (powers.includes(key) && v > MAX_POWER_W) fail(where, `${key} ${v} is more than ${MAX_POWER_W} W`);
  }
}

function optionalTexts(obj: Obj, keys: readonly string[], where: string): Obj {
  let out = obj;
  for (const key of keys) {
    const value = obj[key];
    if (value === undefined || typeof value === "string") continue;
    if (value !== null) fail(where, `${key} is not a text`);
    if (out === obj) out = { ...obj };
    delete out[key];
  }
  return out;
}

const POINT_NUMBERS = ["angle", "arcCenterX", "arcCenterY"] as const;

function checkLoops(value: unknown, where: string, needsId: boolean): void {
  if (!Array.isArray(value)) fail(where, "is not a list of loops");
  value.forEach((loop, i) => {
    if (!Array.isArray(loop)) fail(`${where} ${i + 1}`, "is not a list of points");
    for (const point of loop as unknown[]) {
      if (!isObj(point)) fail(`${where} ${i + 1}`, "holds a point that is not an object");
      requireNumber(point, "x", `${where} ${i + 1}`);
      requireNumber(point, "y", `${where} ${i + 1}`);
      if (needsId && !finite(point.id)) fail(`${where} ${i + 1}`, "holds a point without a numeric id");
      for (const key of POINT_NUMBERS) {
        const v = point[key];
        if (v !== undefined && !finite(v)) fail(`${where} ${i + 1}`, `${key} is not a finite number`);
      }
      if (point.largeArc !== undefined && typeof point.largeArc !== "boolean") {
        fail(`${where} ${i + 1}`, "largeArc is not true or false");
      }
    }
  });
}

const PART_NUMBERS = [
  "heightMm",
  "lengthMm",
  "widthMm",
  "defaultPowerW",
  "rjbKPerW",
  "rjcKPerW",
  "tjLimitC",
  "tcLimitC",
];
const PART_TEXTS = ["description", "footprint", "vendorCode", "thermalModelPath"];
const MATCH_STATUSES = new Set(["matched", "unmatched", "manual"]);

function checkThermal(value: unknown, where: string): Obj {
  if (value === undefined || value === null) return defaultPartThermal() as unknown as Obj;
  if (!isObj(value) || !isObj(value.tim) || !isObj(value.via)) fail(where, "thermal options are not objects");
  const { tim, via } = value as { tim: Obj; via: Obj };
  if (typeof tim.enabled !== "boolean" || typeof via.enabled !== "boolean")
    fail(where, "thermal options lack their switches");
  requireNumber(tim, "thicknessMm", `${where} TIM`);
  if (typeof tim.materialName !== "string" || typeof via.materialName !== "string") {
    fail(where, "thermal options lack their materials");
  }
  return value;
}

function checkPart(value: unknown, id: string): unknown {
  const where = `part ${id}`;
  if (!isObj(value)) fail(where, "is not an object");
  if (typeof value.partNumber !== "string") fail(where, "partNumber is not a text");
  if (typeof value.packageType !== "string") fail(where, "packageType is not a text");
  let part = optionalTexts(optionalNumbers(value, PART_NUMBERS, where), PART_TEXTS, where);
  checkThermalRange(part, ["defaultPowerW"], ["rjbKPerW", "rjcKPerW"], where);
  if (part.materialName === undefined || part.materialName === null)
    part = { ...part, materialName: DEFAULT_PART_MATERIAL };
  else if (typeof part.materialName !== "string") fail(where, "materialName is not a text");
  const thermal = checkThermal(part.thermal, where);
  if (thermal !== part.thermal) part = { ...part, thermal };
  if (part.geometry !== undefined) checkLoops(part.geometry, `${where} outline`, false);
  const match = part.match;
  if (match !== undefined && (!isObj(match) || !MATCH_STATUSES.has(match.status as string))) {
    fail(where, "match is not a known match state");
  }
  return knownUserValues(part);
}

function checkInstance(value: unknown, key: string): unknown {
  const where = `component ${key}`;
  if (!isObj(value)) fail(where, "is not an object");
  if (typeof value.refDes !== "string") fail(where, "refDes is not a text");
  if (typeof value.partId !== "string") fail(where, "partId is not a text");
  for (const k of ["x", "y", "rotation"]) requireNumber(value, k, where);
  if (value.side !== "TOP" && value.side !== "BOTTOM") fail(where, "side is neither TOP nor BOTTOM");
  if (typeof value.active !== "boolean") fail(where, "active is not true or false");
  if (typeof value.visible !== "boolean") fail(where, "visible is not true or false");
  const checked = optionalNumbers(value, ["powerDissipationW"], where);
  checkThermalRange(checked, ["powerDissipationW"], [], where);
  return knownSources(checked);
}

const VALUE_SOURCES = new Set(["library", "user"]);
const USER_VALUE_KEYS = new Set<string>(USER_VALUE_KEY_LIST);

/** A source this program does not know is dropped: the value then counts as one of a project without sources. */
function knownSources(value: Obj): Obj {
  let out = value;
  for (const key of ["powerSource", "activeSource"]) {
    if (out[key] !== undefined && !VALUE_SOURCES.has(out[key] as string)) {
      out = { ...out };
      delete out[key];
    }
  }
  return out;
}

function knownUserValues(part: Obj): Obj {
  const typed = part.userValues;
  if (typed === undefined) return part;
  if (Array.isArray(typed) && typed.every((k) => USER_VALUE_KEYS.has(k as string))) return part;
  const out = { ...part };
  if (Array.isArray(typed)) out.userValues = typed.filter((k) => USER_VALUE_KEYS.has(k as string));
  else delete out.userValues;
  return out;
}

function checkStackup(value: unknown): void {
  if (value === undefined) return;
  const where = "board stack-up";
  if (!isObj(value) || !Array.isArray(value.layers)) fail(where, "has no list of layers");
  if (!Array.isArray(value.warnings)) fail(where, "has no list of warnings");
  if (value.totalThickness !== undefined && !finite(value.totalThickness))
    fail(where, "totalThickness is not a finite number");
  value.layers.forEach((layer: unknown, i: number) => {
    const at = `${where} layer ${i + 1}`;
    if (!isObj(layer)) fail(at, "is not an object");
    for (const k of ["id", "name", "type", "side", "material", "source"]) {
      if (typeof layer[k] !== "string") fail(at, `${k} is not a text`);
    }
    requireNumber(layer, "order", at);
    requireNumber(layer, "coverPercent", at);
    for (const k of ["thickness", "copperThickness", "dielectricThickness", "er", "lossTangent"]) {
      if (layer[k] !== undefined && !finite(layer[k])) fail(at, `${k} is not a finite number`);
    }
  });
}

function checkBoard(value: unknown): Obj {
  if (!isObj(value)) fail("board", "is not an object");
  checkLoops(value.outlineLoops, "board outline loop", true);
  if (!Array.isArray(value.holes)) fail("board", "holes is not a list");
  value.holes.forEach((hole: unknown, i: number) => {
    if (!isObj(hole)) fail(`board hole ${i + 1}`, "is not an object");
    for (const k of ["x", "y", "dia"]) requireNumber(hole, k, `board hole ${i + 1}`);
  });
  requireNumber(value, "thicknessMm", "board");
  checkStackup(value.stackup);
  const stats = value.stats;
  const loops = value.outlineLoops as LoopPoint[][];
  if (isObj(stats) && finite(stats.width) && finite(stats.height) && finite(stats.thickness)) {
    // Older builds measured an outline's arcs by their end points (a round board read 25 x 0):
    // such an outline is measured again, in memory; straight ones keep what the file says.
    if (!loops.some((loop) => loop.some((p) => segmentKind(p.angle) !== "line"))) return value;
    const measured = boardStatsFromLoops(loops, stats.thickness);
    if (measured.width === stats.width && measured.height === stats.height) return value;
    return { ...value, stats: measured };
  }
  // Older or damaged files: the stats follow from the outline and the thickness.
  return { ...value, stats: boardStatsFromLoops(loops, value.thicknessMm as number) };
}

/** Replaces entries of a map only where the check gave another object; the map is shared otherwise. */
function checkMap(value: unknown, name: string, check: (entry: unknown, key: string) => unknown): Obj {
  if (!isObj(value)) fail(name, "is not an object");
  let out: Obj | null = null;
  for (const key in value) {
    if (!Object.prototype.hasOwnProperty.call(value, key)) continue;
    const entry = value[key];
    const checked = check(entry, key);
    if (checked !== entry) {
      out ??= { ...value };
      Object.defineProperty(out, key, { value: checked, enumerable: true, writable: true, configurable: true });
    }
  }
  return out ?? value;
}

const SOURCE_FORMATS = new Set(["idf", "odb"]);

function checkMetadata(value: unknown): Obj {
  if (value === undefined || value === null) return {};
  if (!isObj(value)) fail("metadata", "is not an object");
  const metadata = optionalTexts(value, ["sourceFileName"], "metadata");
  const format = metadata.sourceFormat;
  if (format !== undefined && !SOURCE_FORMATS.has(format as string))
    fail("metadata", "sourceFormat is neither idf nor odb");
  const holes = metadata.idfRawDrilledHoles;
  if (holes !== undefined && (!Array.isArray(holes) || !holes.every((line) => typeof line === "string"))) {
    fail("metadata", "idfRawDrilledHoles is not a list of texts");
  }
  const scale = metadata.idfDrilledHoleScale;
  // The hole rows' numbers are multiplied by it on export: only a real scale will do.
  if (scale !== undefined && !(typeof scale === "number" && Number.isFinite(scale) && scale > 0)) {
    fail("metadata", "idfDrilledHoleScale is not a positive number");
  }
  return metadata;
}

/**
 * The project as the page may show it, or a `ProjectFieldError` naming the
 * first field it cannot read. Unchanged members are shared with the input.
 */
export function checkProjectFields(project: Obj): PcbProject {
  const parts = checkMap(project.parts, "parts", checkPart);
  const instances = checkMap(project.instances, "instances", checkInstance);
  const board = checkBoard(project.board);
  const metadata = checkMetadata(project.metadata);
  const same =
    parts === project.parts &&
    instances === project.instances &&
    board === project.board &&
    metadata === project.metadata;
  return (same ? project : { ...project, parts, instances, board, metadata }) as unknown as PcbProject;
}
