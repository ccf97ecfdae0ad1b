import { create } from "zustand";
import { entryValues, getEntry } from "./model";
import type { LibraryMatchRecord } from "./matching";
import type {
  BoardHole,
  BoardOutlinePoint,
  BoardStats,
  PcbInstance,
  PcbPart,
  PcbProject,
  PcbStackup,
  ResolvedComponent,
} from "./model";

export type ViewMode = "2d" | "3d";
export type SideFilter = "all" | "top" | "bottom";

export interface ViewerCoords {
  x: number;
  y: number;
}

/**
 * Project bookkeeping nobody draws: the queue every project write waits in
 * (so two writes of one file never cross, whichever page asked), a count of
 * opens and resets (a save asked for before one of them must not mark the
 * new board saved), and the hash of the content last read or written.
 */
export interface ProjectSession {
  queue: Promise<void>;
  epoch: number;
  savedContentHash: string | null;
  /** The board (epoch and revision) of the last autosave queued, until it has run. */
  queuedSave: { epoch: number; revision: number } | null;
  /**
   * The active project file as the board shown last read or wrote it: a new
   * box for each board, so a save asked for before keeps its own board's.
   */
  fileTrack: { file: { path: string; stamp: string; hash?: string } | null };
}

export function newProjectSession(): ProjectSession {
  return { queue: Promise.resolve(), epoch: 0, savedContentHash: null, queuedSave: null, fileTrack: { file: null } };
}

export interface WorkspaceValues {
  emnFile: File | null;
  empFile: File | null;
  isProcessing: boolean;
  /** Percent, 0 to 100. */
  progress: number;
  includeHoles: boolean;
  /** The thickness field as typed; empty when unset. */
  thickness: string;
  userThicknessMm: number | null;
  pcbProject: PcbProject | null;
  viewMode: ViewMode;
  selectedRefDes: string[];
  primaryRefDes: string | null;
  viewerCoords: ViewerCoords | null;
  currentSide: SideFilter | null;
  importedFileName: string | null;
  libraryCount: number | null;
  /** The part library as last read for matching, so a sync tells a power it gave from one the user typed. */
  lastLibraryRecords: readonly LibraryMatchRecord[] | null;
  /** The working stack-up: the imports', the stack-up editor's or the opened project's. */
  odbStackup: PcbStackup | null;
  /** The imported ODB++ archive, its bytes held for the session (Export ODB++ writes from them). */
  loadedOdbFile: File | null;
  /**
   * Counts every change of what a project file holds (model, thickness
   * field, working stack-up, file name); compared with `savedRevision`
   * instead of comparing project texts.
   */
  contentRevision: number;
  /** `contentRevision` as last opened or saved; null while the board is in no file. */
  savedRevision: number | null;
  /** The project file the board belongs to, as the host last answered. */
  activeProjectPath: string | null;
  /** The file last opened into the store; an address naming it again opens nothing. */
  lastOpenedProjectPath: string | null;
  /**
   * The board's project file was deleted: the board is in no file, and the
   * autosave writes nothing until the user saves it ("Not saved").
   */
  saveHeld: boolean;
  projectSession: ProjectSession;
}

export interface WorkspaceSetters {
  setEmnFile: (file: File | null) => void;
  setEmpFile: (file: File | null) => void;
  setIsProcessing: (value: boolean) => void;
  setProgress: (value: number) => void;
  setIncludeHoles: (value: boolean) => void;
  setThickness: (value: string) => void;
  setUserThicknessMm: (value: number | null) => void;
  setPcbProject: (project: PcbProject | null) => void;
  setViewMode: (mode: ViewMode) => void;
  setSelectedRefDes: (refDes: string[]) => void;
  setPrimaryRefDes: (refDes: string | null) => void;
  setViewerCoords: (coords: ViewerCoords | null) => void;
  setCurrentSide: (side: SideFilter | null) => void;
  setImportedFileName: (name: string | null) => void;
  setLibraryCount: (count: number | null) => void;
  setLastLibraryRecords: (records: readonly LibraryMatchRecord[] | null) => void;
  setOdbStackup: (stackup: PcbStackup | null) => void;
  setLoadedOdbFile: (file: File | null) => void;
}

export type WorkspaceState = WorkspaceValues & WorkspaceSetters;

/** The store without the progress of running work, which only the board page's progress row reads. */
export type PageWorkspace = Omit<WorkspaceState, "isProcessing" | "progress">;

/**
 * The store but the progress, for a hook of the board page read with
 * `useShallow`: a progress step then redraws the progress row, not the page.
 */
export const withoutProgress = ({ progress: _progress, ...rest }: WorkspaceState): Omit<WorkspaceState, "progress"> =>
  rest;

/** The store as the board page reads it with `useShallow`: all but what its progress row reads. */
export const pageWorkspace = ({
  isProcessing: _isProcessing,
  progress: _progress,
  ...rest
}: WorkspaceState): PageWorkspace => rest;

export function initialWorkspaceValues(): WorkspaceValues {
  return {
    emnFile: null,
    empFile: null,
    isProcessing: false,
    progress: 0,
    includeHoles: true,
    thickness: "",
    userThicknessMm: null,
    pcbProject: null,
    viewMode: "2d",
    selectedRefDes: [],
    primaryRefDes: null,
    viewerCoords: null,
    currentSide: null,
    importedFileName: null,
    libraryCount: null,
    lastLibraryRecords: null,
    odbStackup: null,
    loadedOdbFile: null,
    contentRevision: 0,
    savedRevision: null,
    activeProjectPath: null,
    lastOpenedProjectPath: null,
    saveHeld: false,
    projectSession: newProjectSession(),
  };
}

/** Keeps the primary designator when still selected, else promotes the first entry. */
function primaryWithin(selection: string[], primary: string | null): string | null {
  if (primary !== null && selection.includes(primary)) return primary;
  return selection.length > 0 ? selection[0] : null;
}

function withoutRepeats(list: string[]): string[] {
  return [...new Set(list)];
}

// One store per window: created when the page scripts load and kept across
// client-side page changes, so the board survives a visit to another page.
export const useWorkspaceStore = create<WorkspaceState>()((set) => ({
  ...initialWorkspaceValues(),
  setEmnFile: (emnFile) => set({ emnFile }),
  setEmpFile: (empFile) => set({ empFile }),
  setIsProcessing: (isProcessing) => set({ isProcessing }),
  setProgress: (progress) => set({ progress }),
  setIncludeHoles: (includeHoles) => set({ includeHoles }),
  setThickness: (thickness) =>
    set((state) =>
      thickness === state.thickness ? { thickness } : { thickness, contentRevision: state.contentRevision + 1 },
    ),
  setUserThicknessMm: (userThicknessMm) => set({ userThicknessMm }),
  setPcbProject: (pcbProject) =>
    set((state) => {
      const instances = pcbProject?.instances;
      const selectedRefDes =
        instances === undefined
          ? []
          : state.selectedRefDes.filter((refDes) => getEntry(instances, refDes) !== undefined);
      return {
        pcbProject,
        contentRevision: pcbProject === state.pcbProject ? state.contentRevision : state.contentRevision + 1,
        userThicknessMm: null,
        selectedRefDes,
        primaryRefDes: primaryWithin(selectedRefDes, state.primaryRefDes),
      };
    }),
  setViewMode: (viewMode) => set({ viewMode }),
  setSelectedRefDes: (refDes) =>
    set((state) => {
      const selectedRefDes = withoutRepeats(refDes);
      return { selectedRefDes, primaryRefDes: primaryWithin(selectedRefDes, state.primaryRefDes) };
    }),
  setPrimaryRefDes: (primaryRefDes) => set({ primaryRefDes }),
  setViewerCoords: (viewerCoords) => set({ viewerCoords }),
  setCurrentSide: (currentSide) => set({ currentSide }),
  setImportedFileName: (importedFileName) =>
    set((state) =>
      importedFileName === state.importedFileName
        ? { importedFileName }
        : { importedFileName, contentRevision: state.contentRevision + 1 },
    ),
  setLibraryCount: (libraryCount) => set({ libraryCount }),
  setLastLibraryRecords: (lastLibraryRecords) => set({ lastLibraryRecords }),
  setOdbStackup: (odbStackup) =>
    set((state) =>
      odbStackup === state.odbStackup ? { odbStackup } : { odbStackup, contentRevision: state.contentRevision + 1 },
    ),
  setLoadedOdbFile: (loadedOdbFile) => set({ loadedOdbFile }),
}));

// ---------------------------------------------------------------------------
// Selectors: pure functions of a project (null allowed).

const NO_LOOPS: readonly BoardOutlinePoint[][] = Object.freeze([]) as readonly BoardOutlinePoint[][];
const NO_HOLES: readonly BoardHole[] = Object.freeze([]) as readonly BoardHole[];

// The shared empty lists keep the result's identity stable for subscribers
// while no board is loaded.
export function selectBoardOutline(project: PcbProject | null): BoardOutlinePoint[][] {
  return project?.board.outlineLoops ?? (NO_LOOPS as BoardOutlinePoint[][]);
}

export function selectDrillHoles(project: PcbProject | null): BoardHole[] {
  return project?.board.holes ?? (NO_HOLES as BoardHole[]);
}

export function selectPcbStats(project: PcbProject | null): BoardStats | null {
  return project?.board.stats ?? null;
}

export function selectPartForInstance(project: PcbProject | null, instance: PcbInstance | null): PcbPart | null {
  if (project === null || instance === null) return null;
  return getEntry(project.parts, instance.partId) ?? null;
}

export function selectPrimaryInstance(project: PcbProject | null, refDes: string | null): PcbInstance | null {
  if (project === null || refDes === null) return null;
  return getEntry(project.instances, refDes) ?? null;
}

// The board page and its side bar both ask for the list of a model; models
// are never changed in place, so one list per model serves both.
const resolvedOf = new WeakMap<PcbProject, ResolvedComponent[]>();

/** Every instance with its part, in instance order; one list per model, not to be changed. */
export function selectResolvedComponents(project: PcbProject | null): ResolvedComponent[] {
  if (project === null) return [];
  const known = resolvedOf.get(project);
  if (known !== undefined) return known;
  const resolved: ResolvedComponent[] = [];
  const { instances, parts } = project;
  for (const key in instances) {
    const instance = instances[key];
    const part = getEntry(parts, instance.partId);
    if (part !== undefined) resolved.push({ instance, part });
  }
  resolvedOf.set(project, resolved);
  return resolved;
}

/** Takes a list worked out elsewhere (in slices, for a large board) as the model's list. */
export function rememberResolvedComponents(project: PcbProject, resolved: ResolvedComponent[]): void {
  resolvedOf.set(project, resolved);
}

export function selectSelectedInstances(project: PcbProject | null, refDes: string[]): PcbInstance[] {
  if (project === null || refDes.length === 0) return [];
  const wanted = new Set(refDes);
  return entryValues(project.instances).filter((instance) => wanted.has(instance.refDes));
}
