// Matching of board parts to library parts by part number. Pure functions;
// a new project is built for every change (the store compares by identity).

import type { PartRecord } from "@/frame/records";
import { getEntry, putEntry, type PartMatch, type PcbInstance, type PcbPart, type PcbProject } from "./model";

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

/** Library values replace the part's where the record has one. */
function matchedPart(part: PcbPart, record: LibraryMatchRecord): PcbPart {
  const next: PcbPart = { ...part };
  if (record.vendorCode !== undefined) next.vendorCode = record.vendorCode;
  if (record.description !== undefined) next.description = record.description;
  if (record.packageType !== undefined) next.packageType = record.packageType;
  if (record.footprint !== undefined) next.footprint = record.footprint;
  if (record.power !== undefined) next.defaultPowerW = record.power;
  if (record.height !== undefined) next.heightMm = record.height;
  if (record.material !== undefined) next.materialName = record.material;
  if (record.rjb !== undefined) next.rjbKPerW = record.rjb;
  if (record.rjc !== undefined) next.rjcKPerW = record.rjc;
  if (record.tjLimit !== undefined) next.tjLimitC = record.tjLimit;
  if (record.tcLimit !== undefined) next.tcLimitC = record.tcLimit;
  if (record.thermalModelPath !== undefined) next.thermalModelPath = record.thermalModelPath;
  next.match = { status: "matched", confidence: 100, source: "partNumber", matchedRecordId: record.partNumber };
  return next;
}

/** Copies library data into every part an instance uses and fills missing instance powers. */
export function matchPartsToLibrary(project: PcbProject, records: readonly LibraryMatchRecord[]): PcbProject {
  const index = new Map<string, LibraryMatchRecord>();
  for (const record of records) {
    const key = matchKey(record.partNumber);
    if (key !== "") index.set(key, record);
  }
  const parts: Record<string, PcbPart> = { ...project.parts };
  let instances: Record<string, PcbInstance> | null = null;
  // A part shared by several instances matches the same record each time,
  // so the outcome is worked out once per part.
  const outcome = new Map<string, LibraryMatchRecord | undefined>();
  // for-in: boards carry tens of thousands of instances, and entry pairs cost.
  for (const refDes in project.instances) {
    const instance = project.instances[refDes];
    let record: LibraryMatchRecord | undefined;
    if (outcome.has(instance.partId)) {
      record = outcome.get(instance.partId);
    } else {
      const part = getEntry(parts, instance.partId);
      if (part === undefined || part.match?.source === "manual") continue;
      const key = matchKey(part.partNumber);
      record = key === "" ? undefined : index.get(key);
      putEntry(parts, instance.partId, record === undefined ? { ...part, match: UNMATCHED } : matchedPart(part, record));
      outcome.set(instance.partId, record);
    }
    if (record?.power !== undefined && instance.powerDissipationW == null) {
      instances ??= { ...project.instances };
      putEntry(instances, refDes, { ...instance, powerDissipationW: record.power });
    }
  }
  return { ...project, parts, instances: instances ?? project.instances };
}

/** Sets every instance's `active` to whether its part number is in the library. */
export function activateByLibraryPartNumbers(project: PcbProject, records: readonly LibraryMatchRecord[]): PcbProject {
  const keys = new Set<string>();
  for (const record of records) {
    const key = matchKey(record.partNumber);
    if (key !== "") keys.add(key);
  }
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
    if (active === instance.active) continue;
    instances ??= { ...project.instances };
    putEntry(instances, refDes, { ...instance, active });
  }
  return instances === null ? project : { ...project, instances };
}
