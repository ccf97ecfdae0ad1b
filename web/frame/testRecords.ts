// Test support: a library part record with every column empty but the ones given.
import type { PartRecord } from "./records";

export function partRecord(partNumber: string, values: Partial<PartRecord> = {}): PartRecord {
  return {
    id: 1,
    partNumber,
    vendorCode: null,
    description: null,
    power: null,
    rja: null,
    rjb: null,
    rjc: null,
    tjLimit: null,
    tcLimit: null,
    packageType: null,
    footprint: null,
    height: null,
    thermalModelPath: null,
    materialName: null,
    createdAt: "",
    updatedAt: "",
    ...values,
  };
}
