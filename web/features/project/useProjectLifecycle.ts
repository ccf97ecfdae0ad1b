// The board page's project life cycle: opening (File menu, "/?project=", the
// active project at start), saving (Save, Save As, Ctrl+S, the autosave),
// Clear, and forgetting the project when a new board is imported.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { PcbProject, PcbStackup } from "@/features/board/model";
import type { ViewMode } from "@/features/board/store";
import type { LogLevel, RecentProjectEntry, WorkspaceProjectEntry } from "@/frame/commands";
import { buildCvprojSnapshotInput, contentSignature, type CvprojSnapshotInput, type SnapshotSources } from "./format";
import { basename, hostProjectCommands, openCvprojProject, saveCvprojProject, type ProjectCommands } from "./files";
import { errorText, showNotification, type Notify } from "./notify";
import { onCloseRequest } from "@/frame/closeRequest";

export const AUTOSAVE_DELAY_MS = 1200;

export interface ProjectLifecycleParams {
  isProcessing: boolean;
  /** Whether the store holds a board model: the active project is opened only into an empty page. */
  hasBoardModel: boolean;
  setIsProjectDirty: (dirty: boolean) => void;
  addLog: (message: string, level?: LogLevel) => void;
  confirmDiscardUnsavedChanges: (reason: string) => boolean | Promise<boolean>;
  currentSnapshotSignature: string | null;
  buildCvprojSnapshotInput: () => CvprojSnapshotInput | null;
  setEmnFile: (file: null) => void;
  setEmpFile: (file: null) => void;
  setPcbProject: (project: PcbProject) => void;
  setThickness: (text: string) => void;
  setImportedFileName: (name: string | null) => void;
  setViewMode: (mode: ViewMode) => void;
  setSelectedRefDes: (refDes: string[]) => void;
  setPrimaryRefDes: (refDes: string | null) => void;
  setOdbStackup: (stackup: PcbStackup | null) => void;
  setLoadedOdbFile: (file: null) => void;
  setLastOdbDiagnostics: (value: null) => void;
  setLastOdbDiagnosticsMetadata: (value: null) => void;
  commands?: ProjectCommands;
  notify?: Notify;
  reloadWindow?: () => void;
}

export interface ProjectLifecycle {
  handleOpenProject: () => Promise<void>;
  handleSaveProject: () => Promise<void>;
  handleSaveProjectAs: () => Promise<void>;
  handleClearWorkspace: () => Promise<void>;
  resetProjectLifecycleState: () => Promise<void>;
  openProjectFromPath: (path: string) => Promise<void>;
  recentProjects: RecentProjectEntry[];
  workspaceProjects: WorkspaceProjectEntry[];
  setWorkspaceProjects: (list: WorkspaceProjectEntry[]) => void;
  activeProjectPath: string | null;
}

/** The page's content signature, rebuilt only when one of its sources is replaced. */
export function useCurrentSnapshotSignature(sources: SnapshotSources): string | null {
  const { pcbProject, thickness, odbStackup, importedFileName } = sources;
  return useMemo(() => {
    const input = buildCvprojSnapshotInput({ pcbProject, thickness, odbStackup, importedFileName });
    return input === null ? null : contentSignature(input);
  }, [pcbProject, thickness, odbStackup, importedFileName]);
}

function readUrlProject(): string | null {
  if (typeof window === "undefined") return null;
  const value = new URLSearchParams(window.location.search).get("project");
  return value === null || value === "" ? null : value;
}

/** A save whose content and target were fixed when it was asked for. */
interface SaveJob {
  input: CvprojSnapshotInput;
  activePath: string | null;
  forcePick: boolean;
  silent: boolean;
  /** The page's signature of `input`, when both were taken from one render. */
  signature?: string;
  /** Results of a save asked for before an open or reset do not touch the page's state. */
  epoch: number;
}

export function useProjectLifecycle(params: ProjectLifecycleParams): ProjectLifecycle {
  const p = useRef(params);
  p.current = params;
  const cmds = params.commands ?? hostProjectCommands;
  const cmdsRef = useRef(cmds);
  cmdsRef.current = cmds;
  const notify = (n: Parameters<Notify>[0]) => (p.current.notify ?? showNotification)(n);

  const [recentProjects, setRecentProjects] = useState<RecentProjectEntry[]>([]);
  const [workspaceProjects, setWorkspaceProjects] = useState<WorkspaceProjectEntry[]>([]);
  const [activeProjectPath, setActiveState] = useState<string | null>(null);
  const [urlProject] = useState(readUrlProject);

  const activeRef = useRef<string | null>(null);
  const lastOpenedRef = useRef<string | null>(null);
  const savedSignatureRef = useRef<string | null>(null);
  const signatureRef = useRef<string | null>(params.currentSnapshotSignature);
  signatureRef.current = params.currentSnapshotSignature;
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null);
  const chainRef = useRef<Promise<void>>(Promise.resolve());
  const epochRef = useRef(0);

  const setActive = useCallback((path: string | null) => {
    activeRef.current = path;
    setActiveState(path);
  }, []);

  const applyBookkeeping = (result: {
    recentProjects: RecentProjectEntry[];
    workspaceProjects: WorkspaceProjectEntry[];
    activeProjectPath: string | null;
    savedSignature: string;
  }) => {
    setRecentProjects(result.recentProjects);
    setWorkspaceProjects(result.workspaceProjects);
    setActive(result.activeProjectPath);
    savedSignatureRef.current = result.savedSignature;
    p.current.setIsProjectDirty(signatureRef.current !== null && signatureRef.current !== result.savedSignature);
  };

  const runSave = async (job: SaveJob): Promise<void> => {
    const { addLog } = p.current;
    try {
      const result = await saveCvprojProject(
        { snapshotInput: job.input, forcePickPath: job.forcePick, activeProjectPath: job.activePath, signature: job.signature },
        cmdsRef.current,
      );
      if (result === null) return;
      if (job.epoch === epochRef.current) applyBookkeeping(result);
      if (!job.silent) {
        addLog(`Project saved: ${result.targetPath}`, "success");
        notify({ kind: "success", title: "Project saved", description: basename(result.targetPath) });
      }
    } catch (error) {
      console.error(error);
      addLog(`Save project failed: ${errorText(error)}`, "error");
      notify({ kind: "error", title: "Save project failed", description: errorText(error) });
    }
  };

  /** Saves run one after another, so two writes of one file never cross. */
  const enqueue = (task: () => Promise<void>): Promise<void> => {
    const next = chainRef.current.then(task);
    chainRef.current = next.catch(() => undefined);
    return next;
  };

  /** The content now on the page, if it differs from the file, as a save job fixed at this moment. */
  const captureDirty = (): SaveJob | null => {
    const signature = signatureRef.current;
    if (signature === null || signature === savedSignatureRef.current) return null;
    const input = p.current.buildCvprojSnapshotInput();
    if (input === null) return null;
    return { input, signature, activePath: activeRef.current, forcePick: false, silent: true, epoch: epochRef.current };
  };

  const cancelTimer = () => {
    if (timerRef.current !== null) clearTimeout(timerRef.current);
    timerRef.current = null;
  };

  /** Writes what the page holds before it is replaced or left, then waits for every queued save. */
  const flushPending = (): Promise<void> => {
    cancelTimer();
    const job = captureDirty();
    return job === null ? chainRef.current : enqueue(() => runSave(job));
  };

  const openProjectFromPath = useCallback((path: string): Promise<void> => {
    // Queued behind the saves, so the old board reaches its file and the new
    // file's bookkeeping comes last.
    void flushPending();
    return enqueue(async () => {
      const opened = await openCvprojProject(path, cmdsRef.current);
      epochRef.current += 1;
      const project = opened.snapshot.project;
      const page = p.current;
      page.setEmnFile(null);
      page.setEmpFile(null);
      page.setPcbProject(project);
      const thickness = project.board.thicknessMm;
      page.setThickness(thickness ? String(thickness) : "");
      page.setImportedFileName(project.metadata.sourceFileName ?? basename(path));
      page.setViewMode("2d");
      page.setOdbStackup(project.board.stackup ?? null);
      page.setLoadedOdbFile(null);
      page.setLastOdbDiagnostics(null);
      page.setLastOdbDiagnosticsMetadata(null);
      page.setSelectedRefDes([]);
      page.setPrimaryRefDes(null);
      // The page's next signature is compared with this one.
      signatureRef.current = opened.savedSignature;
      setRecentProjects(opened.recentProjects);
      setWorkspaceProjects(opened.workspaceProjects);
      setActive(opened.activeProjectPath);
      savedSignatureRef.current = opened.savedSignature;
      page.setIsProjectDirty(false);
      page.addLog(`Project opened: ${path}`, "success");
      notify({ kind: "success", title: "Project loaded", description: basename(path) });
    });
  }, []);

  const reportOpenFailure = (error: unknown) => {
    console.error(error);
    p.current.addLog(`Open project failed: ${errorText(error)}`, "error");
    notify({ kind: "error", title: "Open project failed", description: errorText(error) });
  };

  const save = (forcePick: boolean, silent: boolean): Promise<void> => {
    const input = p.current.buildCvprojSnapshotInput();
    if (input === null) {
      if (!silent) {
        notify({ kind: "error", title: "No project to save", description: "Please import IDF or ODB++ data first." });
      }
      return Promise.resolve();
    }
    const job: SaveJob = { input, activePath: activeRef.current, forcePick, silent, epoch: epochRef.current };
    return silent ? enqueue(() => runSave(job)) : runSave(job);
  };

  // Start: the stored lists and the active project.
  useEffect(() => {
    let live = true;
    cmdsRef.current.getDbSettings().then(
      (settings) => {
        if (!live) return;
        setRecentProjects(settings.recentProjects ?? []);
        setWorkspaceProjects(settings.workspaceProjects ?? []);
        setActive(settings.activeProjectPath ?? null);
      },
      (error: unknown) => console.error("Failed to load recent projects", error),
    );
    return () => {
      live = false;
    };
  }, [setActive]);

  // The address names a project: open it. Else open the active project, but
  // only into an empty page: the store keeps a newer board across page changes.
  useEffect(() => {
    let path: string | null = null;
    if (urlProject !== null) {
      if (urlProject !== lastOpenedRef.current) path = urlProject;
    } else if (activeProjectPath !== null && activeProjectPath !== lastOpenedRef.current && !p.current.hasBoardModel) {
      path = activeProjectPath;
    }
    if (path === null) return;
    lastOpenedRef.current = path;
    openProjectFromPath(path).catch(reportOpenFailure);
  }, [urlProject, activeProjectPath, openProjectFromPath]);

  // Dirty flag.
  useEffect(() => {
    const signature = params.currentSnapshotSignature;
    params.setIsProjectDirty(signature !== null && signature !== savedSignatureRef.current);
  }, [params.currentSnapshotSignature]);

  // Autosave 1.2 s after the last change.
  useEffect(() => {
    cancelTimer();
    const signature = params.currentSnapshotSignature;
    if (signature === null || params.isProcessing || signature === savedSignatureRef.current) return;
    timerRef.current = setTimeout(() => {
      timerRef.current = null;
      const job = captureDirty();
      if (job !== null) void enqueue(() => runSave(job));
    }, AUTOSAVE_DELAY_MS);
  }, [params.currentSnapshotSignature, params.isProcessing]);

  // Leaving the page writes a pending autosave at once instead of dropping it.
  useEffect(() => {
    return () => {
      void flushPending();
    };
  }, []);

  // Closing the window waits for the pending autosave and the save queue.
  useEffect(() => onCloseRequest(flushPending), []);

  const handleSaveProject = useCallback(() => save(false, false), []);
  const handleSaveProjectAs = useCallback(() => save(true, false), []);

  // Ctrl+S and Ctrl+Shift+S.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== "s") return;
      event.preventDefault();
      if (p.current.isProcessing) return;
      void save(event.shiftKey, false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const handleOpenProject = useCallback(async () => {
    try {
      if (!(await p.current.confirmDiscardUnsavedChanges("open another project"))) return;
      const path = await cmdsRef.current.pickCvprojFile();
      if (path === null) return;
      await openProjectFromPath(path);
    } catch (error) {
      reportOpenFailure(error);
    }
  }, [openProjectFromPath]);

  const handleClearWorkspace = useCallback(async () => {
    if (!(await p.current.confirmDiscardUnsavedChanges("clear workspace"))) return;
    await flushPending();
    try {
      await cmdsRef.current.setActiveProjectPath(null);
      setActive(null);
    } catch (error) {
      console.error(error);
    }
    (p.current.reloadWindow ?? (() => window.location.reload()))();
  }, [setActive]);

  const resetProjectLifecycleState = useCallback((): Promise<void> => {
    // The board being replaced still goes to its own file first.
    const job = captureDirty();
    cancelTimer();
    epochRef.current += 1;
    lastOpenedRef.current = null;
    savedSignatureRef.current = null;
    setActive(null);
    if (job !== null) void enqueue(() => runSave(job));
    return enqueue(async () => {
      try {
        await cmdsRef.current.setActiveProjectPath(null);
      } catch (error) {
        console.error(error);
      }
    });
  }, [setActive]);

  return {
    handleOpenProject,
    handleSaveProject,
    handleSaveProjectAs,
    handleClearWorkspace,
    resetProjectLifecycleState,
    openProjectFromPath,
    recentProjects,
    workspaceProjects,
    setWorkspaceProjects,
    activeProjectPath,
  };
}
