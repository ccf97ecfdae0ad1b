// Selection and edit operations of the board page. The table, the properties
// panel and the 2D and 3D views call these through their properties; none of
// them touches the store. Every edit reads the store's model at the moment it
// applies, so two updates from one action both land, and an edit made while
// a library write waits survives its copy-back.
import { entryValues, getEntry, putEntry, USER_VALUE_KEYS } from "./model";
import type {
  PartThermalOptions,
  PcbInstance,
  PcbPart,
  PcbProject,
  ResolvedComponent,
  TimOptions,
  UserValueKey,
  ViaOptions,
} from "./model";
import { selectResolvedComponents } from "./store";
import type { PartRecord, PartRecordInput } from "@/frame/records";

/**
 * A change to instances. A member that is absent keeps each instance's value;
 * `powerDissipationW` present with null or undefined clears the power.
 */
export interface InstancePatch {
  powerDissipationW?: number | null;
  active?: boolean;
  visible?: boolean;
}

export type PartPatchKey = UserValueKey;

/** A change to a part: each member carried with a value sets it, carried with null or undefined clears it. */
export type PartPatch = { [K in PartPatchKey]?: PcbPart[K] | null };

export interface PartThermalPatch {
  tim?: Partial<TimOptions>;
  via?: Partial<ViaOptions>;
}

/** One row of the component table, straight from the board model. */
export interface ComponentRow {
  refDes: string;
  partNumber: string;
  description?: string;
  packageType?: string;
  powerDissipationW?: unknown;
  active?: unknown;
  visible?: unknown;
}

const PART_PATCH_KEYS: readonly PartPatchKey[] = USER_VALUE_KEYS;

const has = (object: object, key: string) => Object.prototype.hasOwnProperty.call(object, key);

/**
 * Reads a flag that may have come from outside data as a boolean: texts
 * "true"/"1"/"yes" and "false"/"0"/"no" in any case, numbers by non-zero,
 * anything else the default.
 */
export function readFlag(value: unknown, fallback = true): boolean {
  if (typeof value === "boolean") return value;
  if (typeof value === "number") return value !== 0;
  if (typeof value === "string") {
    const text = value.trim().toLowerCase();
    if (text === "true" || text === "1" || text === "yes") return true;
    if (text === "false" || text === "0" || text === "no") return false;
  }
  return fallback;
}

// ---------------------------------------------------------------------------
// Patches: pure functions of a project; an unchanged result is the same value.

export function applyInstancePatch(
  project: PcbProject,
  refDesList: readonly string[],
  patch: InstancePatch,
): PcbProject {
  if (refDesList.length === 0) return project;
  const carriesPower = has(patch, "powerDissipationW");
  let instances: Record<string, PcbInstance> | null = null;
  for (const refDes of refDesList) {
    const current = getEntry(instances ?? project.instances, refDes);
    if (current === undefined) continue;
    const power = carriesPower ? (patch.powerDissipationW ?? undefined) : current.powerDissipationW;
    const active = typeof patch.active === "boolean" ? patch.active : current.active;
    const visible = typeof patch.visible === "boolean" ? patch.visible : current.visible;
    if (Object.is(power, current.powerDissipationW) && active === current.active && visible === current.visible)
      continue;
    const next: PcbInstance = { ...current, active, visible };
    if (power === undefined) delete next.powerDissipationW;
    else next.powerDissipationW = power;
    // What the user set by hand is theirs: a library sync leaves it alone.
    if (!Object.is(power, current.powerDissipationW)) next.powerSource = "user";
    if (active !== current.active) next.activeSource = "user";
    instances ??= { ...project.instances };
    putEntry(instances, refDes, next);
  }
  return instances === null ? project : { ...project, instances };
}

function withPart(project: PcbProject, partId: string, part: PcbPart): PcbProject {
  const parts = { ...project.parts };
  putEntry(parts, partId, part);
  return { ...project, parts };
}

/** `byUser`: the user typed the patch, so a library sync keeps its values. */
export function applyPartPatch(project: PcbProject, partId: string, patch: PartPatch, byUser = true): PcbProject {
  const current = getEntry(project.parts, partId);
  if (current === undefined) return project;
  const next: PcbPart = { ...current };
  const writable = next as unknown as Record<string, unknown>;
  let typed = current.userValues;
  for (const key of PART_PATCH_KEYS) {
    if (!has(patch, key)) continue;
    const value = patch[key];
    if (value === null || value === undefined) delete writable[key];
    else writable[key] = value;
    if (byUser && !(typed ?? []).includes(key)) typed = [...(typed ?? []), key];
  }
  if (typed !== undefined) next.userValues = typed;
  next.partNumber = current.partNumber;
  return withPart(project, partId, next);
}

export function applyPartThermalPatch(project: PcbProject, partId: string, patch: PartThermalPatch): PcbProject {
  const current = getEntry(project.parts, partId);
  if (current === undefined) return project;
  const thermal: PartThermalOptions = {
    tim: patch.tim === undefined ? current.thermal.tim : { ...current.thermal.tim, ...patch.tim },
    via: patch.via === undefined ? current.thermal.via : { ...current.thermal.via, ...patch.via },
  };
  return withPart(project, partId, { ...current, thermal });
}

// ---------------------------------------------------------------------------
// Values the page derives for the sidebar and the views.

/** Table rows depend on the model alone, so a selection change does not rebuild them. */
export function componentRows(project: PcbProject | null): ComponentRow[] {
  if (project === null) return [];
  return entryValues(project.instances).map((instance) =>
    componentRow(instance, getEntry(project.parts, instance.partId)),
  );
}

/** The table's row of one placement. */
export function componentRow(instance: PcbInstance, part: PcbPart | undefined): ComponentRow {
  return {
    refDes: instance.refDes,
    partNumber: part?.partNumber ?? "",
    description: part?.description,
    packageType: part?.packageType,
    powerDissipationW: instance.powerDissipationW,
    active: instance.active,
    visible: instance.visible,
  };
}

export function visibleComponents(resolved: ResolvedComponent[], showActiveOnly: boolean): ResolvedComponent[] {
  return showActiveOnly ? resolved.filter((c) => readFlag(c.instance.active)) : resolved;
}

export interface SelectionDetails {
  selectedResolved: ResolvedComponent[];
  selectedInstances: PcbInstance[];
  primaryInstance: PcbInstance | null;
  selectedPart: PcbPart | null;
  hasMultipleParts: boolean;
}

// Shared, so that an empty selection of a new board leaves the properties panel as drawn.
const NO_INSTANCES: PcbInstance[] = [];
const NO_RESOLVED: ResolvedComponent[] = [];

export function selectionDetails(
  project: PcbProject | null,
  resolved: ResolvedComponent[],
  selectedRefDes: readonly string[],
  primaryRefDes: string | null,
): SelectionDetails {
  const wanted = new Set(selectedRefDes);
  // Nothing selected needs no walk over every instance.
  const selectedInstances =
    project === null || wanted.size === 0
      ? NO_INSTANCES
      : entryValues(project.instances).filter((i) => wanted.has(i.refDes));
  const primaryInstance =
    project === null || primaryRefDes === null ? null : (getEntry(project.instances, primaryRefDes) ?? null);
  const selectedPart =
    project === null || primaryInstance === null ? null : (getEntry(project.parts, primaryInstance.partId) ?? null);
  return {
    selectedResolved: wanted.size === 0 ? NO_RESOLVED : resolved.filter((c) => wanted.has(c.instance.refDes)),
    selectedInstances,
    primaryInstance,
    selectedPart,
    hasMultipleParts: new Set(selectedInstances.map((i) => i.partId)).size > 1,
  };
}

const partNumberKey = (partNumber: string) => (partNumber === "" ? "Unknown" : partNumber);

/** Designators of every component sharing a part number with a seed, and the primary to keep. */
export function samePartNumberSelection(
  resolved: ResolvedComponent[],
  seeds: ResolvedComponent[],
  primaryRefDes: string | null,
): { selection: string[]; primary: string | null } | null {
  if (seeds.length === 0) return null;
  const keys = new Set(seeds.map((c) => partNumberKey(c.part.partNumber)));
  const selection = resolved.filter((c) => keys.has(partNumberKey(c.part.partNumber))).map((c) => c.instance.refDes);
  const primary = primaryRefDes !== null && selection.includes(primaryRefDes) ? primaryRefDes : (selection[0] ?? null);
  return { selection, primary };
}

// ---------------------------------------------------------------------------
// Library write

export interface LibraryAccess {
  upsertPart: (part: PartRecordInput) => Promise<PartRecord>;
  batchGetParts: (partNumbers: string[]) => Promise<PartRecord[]>;
}

export interface ModelAccess {
  getProject: () => PcbProject | null;
  setProject: (project: PcbProject) => void;
}

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** Power the library gets: the part's own, else the first instance's finite power. */
function libraryPower(project: PcbProject, partId: string, part: PcbPart): number | null {
  if (part.defaultPowerW !== undefined && part.defaultPowerW !== null) return part.defaultPowerW;
  for (const instance of Object.values(project.instances)) {
    if (instance.partId === partId && finite(instance.powerDissipationW)) return instance.powerDissipationW;
  }
  return null;
}

/**
 * Stores a board part in the library, copies the stored record back and marks
 * the part matched by hand. Rejects with the host's error text; the model is
 * then left as it was.
 */
export async function writePartToLibrary(model: ModelAccess, library: LibraryAccess, partId: string): Promise<void> {
  const project = model.getProject();
  if (project === null || partId === "") return;
  const part = getEntry(project.parts, partId);
  if (part === undefined) return;

  // The library replaces the whole record and the board part carries no
  // junction-to-ambient value, so the stored one is read first and sent back.
  const stored = await library.batchGetParts([part.partNumber]);
  const rja = stored.find((record) => record.partNumber === part.partNumber)?.rja ?? null;

  const record = await library.upsertPart({
    partNumber: part.partNumber,
    vendorCode: part.vendorCode ?? null,
    description: part.description ?? null,
    power: libraryPower(project, partId, part),
    rja,
    rjb: part.rjbKPerW ?? null,
    rjc: part.rjcKPerW ?? null,
    tjLimit: part.tjLimitC ?? null,
    tcLimit: part.tcLimitC ?? null,
    packageType: part.packageType ?? null,
    footprint: part.footprint ?? null,
    height: part.heightMm ?? null,
    thermalModelPath: part.thermalModelPath ?? null,
    materialName: part.materialName ?? null,
  });

  // Applied to the model as it is now: edits made during the wait stay.
  const latest = model.getProject();
  if (latest === null) return;
  const current = getEntry(latest.parts, partId);
  if (current === undefined) return;
  const copied = applyPartPatch(
    latest,
    partId,
    {
      defaultPowerW: record.power,
      materialName: record.materialName,
      rjbKPerW: record.rjb,
      rjcKPerW: record.rjc,
      tjLimitC: record.tjLimit,
      tcLimitC: record.tcLimit,
      heightMm: record.height,
      description: record.description,
      thermalModelPath: record.thermalModelPath,
    },
    false,
  );
  // The library now holds the part's values: none is the user's alone any more.
  const { userValues: _typed, ...copiedPart } = getEntry(copied.parts, partId) as PcbPart;
  const withManual = withPart(copied, partId, {
    ...copiedPart,
    match: { status: "manual", confidence: 100, source: "manual", matchedRecordId: current.partNumber },
  });
  model.setProject(withPartPower(withManual, partId, record.power));
}

/**
 * The part's components without a power of their own take the library's
 * new power at once; those the user typed, or the board file gave, keep theirs.
 */
export function withPartPower(project: PcbProject, partId: string, power: number | null): PcbProject {
  if (!finite(power)) return project;
  let instances: Record<string, PcbInstance> | null = null;
  for (const refDes in project.instances) {
    const instance = project.instances[refDes];
    if (instance.partId !== partId || instance.powerSource === "user") continue;
    const fromLibrary = instance.powerSource === "library" || instance.powerDissipationW == null;
    if (!fromLibrary || (instance.powerDissipationW === power && instance.powerSource === "library")) continue;
    instances ??= { ...project.instances };
    putEntry(instances, refDes, { ...instance, powerDissipationW: power, powerSource: "library" });
  }
  return instances === null ? project : { ...project, instances };
}

// ---------------------------------------------------------------------------
// The page's operations, bound to a workspace store.

export interface WorkspaceAccess {
  getState: () => {
    pcbProject: PcbProject | null;
    selectedRefDes: string[];
    primaryRefDes: string | null;
    setPcbProject: (project: PcbProject | null) => void;
    setSelectedRefDes: (refDes: string[]) => void;
    setPrimaryRefDes: (refDes: string | null) => void;
  };
}

export interface BoardOperations {
  onSelectRefDes: (refDes: string | null) => void;
  onComponentSelect: (component: ResolvedComponent | null) => void;
  onSelectRefDesList: (refDesList: string[], primary: string | null) => void;
  onSelectComponents: (components: ResolvedComponent[], primary: ResolvedComponent | null) => void;
  onSelectSamePartNumber: (component?: ResolvedComponent | null) => void;
  onUpdateInstances: (refDesList: string[], patch: InstancePatch) => void;
  onActivateSelected: () => void;
  onDeactivateSelected: () => void;
  onHideSelected: () => void;
  onHideOthersSelected: () => void;
  onUpdatePart: (partId: string, patch: PartPatch) => void;
  onUpdatePartThermal: (partId: string, patch: PartThermalPatch) => void;
  onUpdatePartLibrary: (partId: string) => Promise<void>;
}

export function createBoardOperations(store: WorkspaceAccess, library: LibraryAccess): BoardOperations {
  const select = (list: string[], primary: string | null) => {
    const state = store.getState();
    state.setSelectedRefDes(list);
    store.getState().setPrimaryRefDes(primary);
  };
  const selectList = (list: string[], primary: string | null) => {
    const unique = [...new Set(list)];
    select(unique, primary ?? unique[0] ?? null);
  };
  const updateInstances = (refDesList: string[], patch: InstancePatch) => {
    const state = store.getState();
    if (state.pcbProject === null) return;
    state.setPcbProject(applyInstancePatch(state.pcbProject, refDesList, patch));
  };
  const updateSelection = (patch: InstancePatch) => {
    const { selectedRefDes } = store.getState();
    if (selectedRefDes.length > 0) updateInstances([...selectedRefDes], patch);
  };
  const editPart = (partId: string, edit: (project: PcbProject) => PcbProject) => {
    const state = store.getState();
    if (state.pcbProject === null || partId === "") return;
    state.setPcbProject(edit(state.pcbProject));
  };
  const model: ModelAccess = {
    getProject: () => store.getState().pcbProject,
    setProject: (project) => store.getState().setPcbProject(project),
  };

  return {
    onSelectRefDes: (refDes) => select(refDes === null ? [] : [refDes], refDes),
    onComponentSelect: (component) => {
      const refDes = component?.instance.refDes ?? null;
      select(refDes === null ? [] : [refDes], refDes);
    },
    onSelectRefDesList: selectList,
    onSelectComponents: (components, primary) => {
      const list = components.map((c) => c.instance.refDes);
      select(list, primary?.instance.refDes ?? list[0] ?? null);
    },
    onSelectSamePartNumber: (component) => {
      const state = store.getState();
      const resolved = selectResolvedComponents(state.pcbProject);
      const wanted = new Set(state.selectedRefDes);
      const seeds = component ? [component] : resolved.filter((c) => wanted.has(c.instance.refDes));
      const result = samePartNumberSelection(resolved, seeds, state.primaryRefDes);
      if (result !== null) select(result.selection, result.primary);
    },
    onUpdateInstances: updateInstances,
    onActivateSelected: () => updateSelection({ active: true }),
    onDeactivateSelected: () => updateSelection({ active: false }),
    onHideSelected: () => updateSelection({ visible: false }),
    onHideOthersSelected: () => {
      const state = store.getState();
      if (state.selectedRefDes.length === 0) return;
      const wanted = new Set(state.selectedRefDes);
      const selected: string[] = [];
      const others: string[] = [];
      for (const c of selectResolvedComponents(state.pcbProject)) {
        (wanted.has(c.instance.refDes) ? selected : others).push(c.instance.refDes);
      }
      if (selected.length > 0) updateInstances(selected, { visible: true });
      if (others.length > 0) updateInstances(others, { visible: false });
    },
    onUpdatePart: (partId, patch) => editPart(partId, (p) => applyPartPatch(p, partId, patch)),
    onUpdatePartThermal: (partId, patch) => editPart(partId, (p) => applyPartThermalPatch(p, partId, patch)),
    onUpdatePartLibrary: async (partId) => {
      if (store.getState().pcbProject === null || partId === "") return;
      await writePartToLibrary(model, library, partId);
    },
  };
}
