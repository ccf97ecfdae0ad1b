// Records exchanged with the host, as the host serialises them (camelCase, null for absent values).

export interface PartRecord {
  id: number;
  partNumber: string;
  vendorCode: string | null;
  description: string | null;
  power: number | null;
  rja: number | null;
  rjb: number | null;
  rjc: number | null;
  tjLimit: number | null;
  tcLimit: number | null;
  packageType: string | null;
  footprint: string | null;
  height: number | null;
  thermalModelPath: string | null;
  materialName: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface PartRecordInput {
  partNumber: string;
  vendorCode?: string | null;
  description?: string | null;
  power?: number | null;
  rja?: number | null;
  rjb?: number | null;
  rjc?: number | null;
  tjLimit?: number | null;
  tcLimit?: number | null;
  packageType?: string | null;
  footprint?: string | null;
  height?: number | null;
  thermalModelPath?: string | null;
  materialName?: string | null;
}

export interface ImportResult {
  imported: number;
  message: string;
}

export interface Material {
  id: number;
  name: string;
  thermalConductivity: number;
  thermalConductivityHorizontal: number | null;
  thermalConductivityVertical: number | null;
  density: number;
  specificHeat: number;
  emissivity: number;
  notes: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface MaterialInput {
  id?: number | null;
  name: string;
  thermalConductivity: number;
  thermalConductivityHorizontal?: number | null;
  thermalConductivityVertical?: number | null;
  density: number;
  specificHeat: number;
  emissivity: number;
  notes?: string | null;
}

export interface RecentProjectEntry {
  path: string;
  name: string;
  lastOpenedAt: string;
}

export interface WorkspaceProjectEntry {
  path: string;
  name: string;
  lastOpenedAt?: string | null;
  lastSavedAt?: string | null;
  sourceFormat?: string | null;
  notes?: string | null;
  tags: string[];
}

export type WorkspaceProjectTouchReason = "opened" | "saved";

export interface DbSettings {
  activeProjectPath: string | null;
  databaseFileName: string;
  databasePath: string;
  defaultDatabasePath: string;
  recentProjects: RecentProjectEntry[];
  workspaceProjects: WorkspaceProjectEntry[];
  /** Only while an index that could not be read is kept aside under this path: the list started anew. */
  workspaceIndexKeptAs?: string;
  message?: string;
}
