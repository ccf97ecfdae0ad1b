// Matching of board parts to library parts by part number. Pure functions;
// a new project is built for every change (the store compares by identity).

import type { PartRecord } from "@/frame/records";
import {
  getEntry,
  putEntry,
  type PartMatch,
  type PcbInstance,
  type PcbPart,
  type PcbProject,
  type UserValueKey,
} from "./model";

/** A library part as matching sees it: only the values the record has. */
export interface LibraryMatchRecord {
  partNumber: string;
  vendorCode?: string;
  description?: string;
  power?: number;
  rjb?: number;
  rjc?: number;
  tjLimit?: number;
  tcLimit?: number;
  packageType?: string;
  footprint?: string;
  height?: number;
  material?: string;
  thermalModelPath?: string;
}

export function toMatchRecord(record: PartRecord): LibraryMatchRecord {
  const out: LibraryMatchRecord = { partNumber: record.partNumber };
  const copy = <K extends keyof LibraryMatchRecord>(key: K, value: LibraryMatchRecord[K] | null) => {
    if (value !== null && value !== undefined) out[key] = value;
  };
  copy("vendorCode", record.vendorCode);
  copy("description", record.description);
  copy("power", record.power);
  copy("rjb", record.rjb);
  copy("rjc", record.rjc);
  copy("tjLimit", record.tjLimit);
  copy("tcLimit", record.tcLimit);
  copy("packageType", record.packageType);
  copy("footprint", record.footprint);
  copy("height", record.height);
  copy("material", record.materialName);
  copy("thermalModelPath", record.thermalModelPath);
  return out;
}

/** Trimmed, one surrounding quote of either kind removed at each end, lower-cased. */
export function matchKey(text: string): string {
  let key = text.trim();
  if (key.startsWith('"') || key.startsWith("'")) key = key.slice(1);
  if (key.endsWith('"') || key.endsWith("'")) key = key.slice(0, -1);
  return key.toLowerCase();
}

const UNMATCHED: PartMatch = { status: "unmatched", confidence: 0, source: "none" };

/** Library records by match key; a later record of the same key wins. */
export function libraryIndex(records: readonly LibraryMatchRecord[]): Map<string, LibraryMatchRecord> {
  const index = new Map<string, LibraryMatchRecord>();
  for (const record of records) {
    const key = matchKey(record.partNumber);
    if (key !== "") index.set(key, record);
  }
  return index;
}

/**
 * A part never matched before (a fresh import's), after matching against
 * `record`: the same part as `matchPartsToLibrary` would give it.
 */
export function firstMatch(part: PcbPart, record: LibraryMatchRecord | undefined): PcbPart {
  return record === undefined ? { ...part, match: UNMATCHED } : matchedPart(part, record);
}

const sameMatch = (a: PartMatch | undefined, b: PartMatch): boolean =>
  a !== undefined &&
  a.status === b.status &&
  a.confidence === b.confidence &&
  a.source === b.source &&
  a.matchedRecordId === b.matchedRecordId;

/**
 * Library values replace the part's where the record has one. The part
 * itself comes back when nothing would change, so matching an unchanged
 * board against an unchanged library changes nothing the store can see.
 */
function matchedPart(part: PcbPart, record: LibraryMatchRecord): PcbPart {
  const next: PcbPart = { ...part };
  // What the user typed stays theirs.
  const typed = part.userValues;
  const take = (key: UserValueKey) => typed === undefined || !typed.includes(key);
  if (record.vendorCode !== undefined) next.vendorCode = record.vendorCode;
  if (record.description !== undefined && take("description")) next.description = record.description;
  if (record.packageType !== undefined) next.packageType = record.packageType;
  if (record.footprint !== undefined) next.footprint = record.footprint;
  if (record.power !== undefined && take("defaultPowerW")) next.defaultPowerW = record.power;
  if (record.height !== undefined && take("heightMm")) next.heightMm = record.height;
  if (record.material !== undefined && take("materialName")) next.materialName = record.material;
  if (record.rjb !== undefined && take("rjbKPerW")) next.rjbKPerW = record.rjb;
  if (record.rjc !== undefined && take("rjcKPerW")) next.rjcKPerW = record.rjc;
  if (record.tjLimit !== undefined && take("tjLimitC")) next.tjLimitC = record.tjLimit;
  if (record.tcLimit !== undefined && take("tcLimitC")) next.tcLimitC = record.tcLimit;
  if (record.thermalModelPath !== undefined && take("thermalModelPath"))
    next.thermalModelPath = record.thermalModelPath;
  // A part updated by hand stays so: the library then holds its values, which follow the library as others do.
  const match: PartMatch =
    part.match?.source === "manual"
      ? part.match
      : { status: "matched", confidence: 100, source: "partNumber", matchedRecordId: record.partNumber };
  const changed = COPIED_KEYS.some((key) => !Object.is(next[key], part[key])) || !sameMatch(part.match, match);
  if (!changed) return part;
  next.match = match;
  return next;
}

const COPIED_KEYS = [
  "vendorCode",
  "description",
  "packageType",
  "footprint",
  "defaultPowerW",
  "heightMm",
  "materialName",
  "rjbKPerW",
  "rjcKPerW",
  "tjLimitC",
  "tcLimitC",
  "thermalModelPath",
] as const satisfies readonly (keyof PcbPart)[];

/**
 * The power an instance without one takes: the library record's, or a
 * hand-updated part's own; `previous`, the library's powers before this
 * sync (as last read, and as the part kept it).
 */
type PowerSource = { power?: number; previous: readonly (number | undefined)[] };

/**
 * The library's power as the stored part kept it: a matched part takes the
 * library's power at every sync unless the user typed one, so its own is the
 * library's as it was when the project was last synced, also after a reopen.
 */
function keptLibraryPower(part: PcbPart): number | undefined {
  const status = part.match?.status;
  if (status !== "matched" && status !== "manual") return undefined;
  if (part.userValues?.includes("defaultPowerW")) return undefined;
  return part.defaultPowerW;
}

/**
 * An instance after a sync with the library's power: a power the library
 * gave (or none at all) becomes the library's current one; the user's own
 * stays, and so does the board file's. A power of a project that kept no
 * sources is the library's when it equals the library's, now or before this
 * sync (it then follows the library's change); one equal to the current
 * power is left unmarked, so opening a project changes nothing in it.
 */
function withLibraryPower(
  instance: PcbInstance,
  { power, previous }: { power: number; previous: readonly (number | undefined)[] },
): PcbInstance {
  const source = instance.powerSource;
  if (source === "user") return instance;
  const own = instance.powerDissipationW;
  if (own === power) return instance;
  if (own == null || source === "library" || (source === undefined && previous.includes(own))) {
    return { ...instance, powerDissipationW: power, powerSource: "library" };
  }
  return instance;
}

/**
 * Copies library data into every part an instance uses (but the values the
 * user typed) and puts the library's power into instances whose power it
 * gave. A part updated by hand takes the library's values likewise while
 * the library holds it; without its record it keeps its values and lends
 * its own power to its instances that have none. `previous`: the library as
 * last read, for the powers of projects that kept no sources. The project
 * itself comes back when nothing changed.
 */
export function matchPartsToLibrary(
  project: PcbProject,
  records: readonly LibraryMatchRecord[],
  previous: readonly LibraryMatchRecord[] | null = null,
): PcbProject {
  const index = libraryIndex(records);
  const previousIndex = previous === null ? null : libraryIndex(previous);
  let parts: Record<string, PcbPart> | null = null;
  let instances: Record<string, PcbInstance> | null = null;
  // A part shared by several instances matches the same record each time,
  // so the outcome is worked out once per part.
  const outcome = new Map<string, PowerSource | undefined>();
  // for-in: boards carry tens of thousands of instances, and entry pairs cost.
  for (const refDes in project.instances) {
    const instance = project.instances[refDes];
    let source: PowerSource | undefined;
    if (outcome.has(instance.partId)) {
      source = outcome.get(instance.partId);
    } else {
      const part = getEntry(project.parts, instance.partId);
      if (part === undefined) continue;
      const key = matchKey(part.partNumber);
      const record = key === "" ? undefined : index.get(key);
      const manual = part.match?.source === "manual";
      if (manual && record === undefined) {
        const own = part.defaultPowerW;
        source = typeof own === "number" && Number.isFinite(own) ? { power: own, previous: [] } : undefined;
      } else {
        const next =
          record === undefined
            ? sameMatch(part.match, UNMATCHED)
              ? part
              : { ...part, match: UNMATCHED }
            : matchedPart(part, record);
        if (next !== part) {
          parts ??= { ...project.parts };
          putEntry(parts, instance.partId, next);
        }
        const previous = [previousIndex?.get(key)?.power, keptLibraryPower(part)];
        // A part updated by hand whose record has no power still lends its own.
        const power = record?.power ?? (manual ? next.defaultPowerW : undefined);
        source = record === undefined ? undefined : { power, previous };
      }
      outcome.set(instance.partId, source);
    }
    const next =
      source?.power === undefined
        ? instance
        : withLibraryPower(instance, { power: source.power, previous: source.previous });
    if (next !== instance) {
      instances ??= { ...project.instances };
      putEntry(instances, refDes, next);
    }
  }
  if (parts === null && instances === null) return project;
  return { ...project, parts: parts ?? project.parts, instances: instances ?? project.instances };
}

function recordKeys(records: readonly LibraryMatchRecord[]): Set<string> {
  const keys = new Set<string>();
  for (const record of records) {
    const key = matchKey(record.partNumber);
    if (key !== "") keys.add(key);
  }
  return keys;
}

/**
 * Sets every instance's `active` to whether its part number is in the
 * library, as a fresh import does; the ones it turns on are the library's.
 */
export function activateByLibraryPartNumbers(project: PcbProject, records: readonly LibraryMatchRecord[]): PcbProject {
  const keys = recordKeys(records);
  let instances: Record<string, PcbInstance> | null = null;
  const known = new Map<string, boolean>();
  for (const refDes in project.instances) {
    const instance = project.instances[refDes];
    let active = known.get(instance.partId);
    if (active === undefined) {
      const part = getEntry(project.parts, instance.partId);
      active = part !== undefined && keys.has(matchKey(part.partNumber));
      known.set(instance.partId, active);
    }
    if (active === instance.active && (!active || instance.activeSource === "library")) continue;
    instances ??= { ...project.instances };
    putEntry(instances, refDes, active ? { ...instance, active, activeSource: "library" } : { ...instance, active });
  }
  return instances === null ? project : { ...project, instances };
}

const isMatched = (part: PcbPart | undefined) => part?.match?.status === "matched" || part?.match?.status === "manual";

/**
 * Refresh From Library's activation: `matched` is `before` matched against
 * `records`. Components whose part the library now knows for the first time
 * are turned on; those the library turned on whose part has left it are
 * turned off; what the user set by hand stays. Components of a project that
 * kept no sources count as turned on by the library when their part was
 * matched.
 */
export function refreshActivation(
  before: PcbProject,
  matched: PcbProject,
  records: readonly LibraryMatchRecord[],
): PcbProject {
  const keys = recordKeys(records);
  let instances: Record<string, PcbInstance> | null = null;
  for (const refDes in matched.instances) {
    const instance = matched.instances[refDes];
    if (instance.activeSource === "user") continue;
    const part = getEntry(matched.parts, instance.partId);
    const known = part !== undefined && keys.has(matchKey(part.partNumber));
    const wasMatched = isMatched(getEntry(before.parts, instance.partId));
    let active = instance.active;
    if (!active && known && !wasMatched) active = true;
    else if (
      active &&
      !known &&
      (instance.activeSource === "library" || (instance.activeSource === undefined && wasMatched))
    )
      active = false;
    if (active === instance.active) continue;
    instances ??= { ...matched.instances };
    putEntry(instances, refDes, { ...instance, active, activeSource: "library" });
  }
  return instances === null ? matched : { ...matched, instances };
}
