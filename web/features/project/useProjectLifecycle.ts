// The board page's project life cycle: opening (File menu, "/?project=", the
// active project at start), saving (Save, Save As, Ctrl+S, the autosave),
// Clear, and forgetting the project when a new board is imported.
import { useCallback, useEffect, useRef, useState } from "react";
import type { PcbProject } from "@/features/board/model";
import { resetForNewBoard, type NewBoardSetters } from "@/features/board/newBoard";
import { useWorkspaceStore, type ProjectSession, type ViewMode, type WorkspaceState } from "@/features/board/store";
import type { LogLevel, RecentProjectEntry, WorkspaceProjectEntry } from "@/frame/commands";
import type { CvprojSnapshotInput } from "./format";
import { basename, hostProjectCommands, openCvprojProject, saveCvprojProject, type ProjectCommands } from "./files";
import { showNotification, type Notify } from "./notify";
import { errorWithKind, fileErrorText } from "@/frame/errorText";
import { onCloseRequest } from "@/frame/closeRequest";

export const AUTOSAVE_DELAY_MS = 1200;

export interface ProjectLifecycleParams extends NewBoardSetters<never, never> {
  isProcessing: boolean;
  setIsProjectDirty: (dirty: boolean) => void;
  addLog: (message: string, level?: LogLevel) => void;
  confirmDiscardUnsavedChanges: (reason: string) => boolean | Promise<boolean>;
  buildCvprojSnapshotInput: () => CvprojSnapshotInput | null;
  setPcbProject: (project: PcbProject) => void;
  setThickness: (text: string) => void;
  setImportedFileName: (name: string | null) => void;
  setViewMode: (mode: ViewMode) => void;
  setSelectedRefDes: (refDes: string[]) => void;
  setPrimaryRefDes: (refDes: string | null) => void;
  /** The part library as a matcher for an opened model; without it the model enters the store as stored. */
  readLibraryMatcher?: () => Promise<(project: PcbProject) => PcbProject>;
  commands?: ProjectCommands;
  notify?: Notify;
  reloadWindow?: () => void;
  /** The web view's confirm dialog unless given. */
  confirm?: (message: string) => boolean;
}

export interface ProjectLifecycle {
  handleOpenProject: () => Promise<void>;
  handleSaveProject: () => Promise<void>;
  handleSaveProjectAs: () => Promise<void>;
  handleClearWorkspace: () => Promise<void>;
  resetProjectLifecycleState: () => Promise<void>;
  openProjectFromPath: (path: string) => Promise<void>;
  /** Writes what is not saved yet and waits for every queued project write. */
  flushPending: () => Promise<void>;
  recentProjects: RecentProjectEntry[];
  workspaceProjects: WorkspaceProjectEntry[];
  setWorkspaceProjects: (list: WorkspaceProjectEntry[]) => void;
  activeProjectPath: string | null;
}

/** The question asked before a save writes over a file changed by someone else. */
export function changedOutsideQuestion(path: string): string {
  return `${basename(path)} was changed outside this window. Overwrite it, or keep the file and reopen it?`;
}

/**
 * The board's project file was deleted (on the workspace page): the board is
 * then in no file, and the autosave writes nothing until the user saves.
 */
export function projectFileDeleted(path: string, samePath: (a: string, b: string) => boolean): void {
  const state = store.getState();
  if (state.pcbProject === null || state.activeProjectPath === null || !samePath(state.activeProjectPath, path)) return;
  const s = state.projectSession;
  // A save asked for before the delete must not mark this board saved; it
  // still knows the file as it was, so it finds it gone and writes nothing.
  s.epoch += 1;
  s.savedContentHash = null;
  s.fileTrack = { file: null };
  store.setState({ savedRevision: null, activeProjectPath: null, saveHeld: true });
}

/** Whether the store holds a board its project file does not hold yet. */
export function isBoardUnsaved(state: WorkspaceState = useWorkspaceStore.getState()): boolean {
  return state.pcbProject !== null && state.savedRevision !== state.contentRevision;
}

function readUrlProject(): string | null {
  if (typeof window === "undefined") return null;
  const value = new URLSearchParams(window.location.search).get("project");
  return value === null || value === "" ? null : value;
}

/** A save whose content and target were fixed when it was asked for. */
interface SaveJob {
  input: CvprojSnapshotInput;
  /** The store's revision `input` was built from. */
  revision: number;
  activePath: string | null;
  forcePick: boolean;
  silent: boolean;
  /** Results of a save asked for before an open or reset do not touch the page's state. */
  epoch: number;
  /** The file as known to the board this job saves, also once another board is open. */
  track: ProjectSession["fileTrack"];
}

const store = useWorkspaceStore;
const session = () => store.getState().projectSession;

/** Project writes run one after another, whichever page asked, so two writes of one file never cross. */
function enqueue<T>(task: () => Promise<T>): Promise<T> {
  const s = session();
  const next = s.queue.then(task);
  s.queue = next.then(
    () => undefined,
    () => undefined,
  );
  return next;
}

/** Runs a change of project files (a delete) after the project writes asked for before it, so none crosses it. */
export function afterProjectWrites<T>(task: () => Promise<T>): Promise<T> {
  return enqueue(task);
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
  const [urlProject] = useState(readUrlProject);
  const activeProjectPath = useWorkspaceStore((s) => s.activeProjectPath);
  const hasBoardModel = useWorkspaceStore((s) => s.pcbProject !== null);
  const unsaved = useWorkspaceStore(isBoardUnsaved);
  const contentRevision = useWorkspaceStore((s) => s.contentRevision);
  const timerRef = useRef<ReturnType<typeof setTimeout> | null>(null);

  const setActive = useCallback((path: string | null) => store.setState({ activeProjectPath: path }), []);

  const runSave = async (job: SaveJob): Promise<void> => {
    const { addLog } = p.current;
    try {
      const sameEpoch = () => job.epoch === session().epoch;
      // A save before this one kept the file on disk: the board's autosave waits for the user.
      if (job.silent && sameEpoch() && store.getState().saveHeld) return;
      const result = await saveCvprojProject(
        {
          snapshotInput: job.input,
          forcePickPath: job.forcePick,
          activeProjectPath: job.activePath,
          // Only the autosave may find the file up to date and skip the write.
          savedContentHash: job.silent && sameEpoch() ? session().savedContentHash : null,
          knownFile: job.track.file,
          // A file gone from disk is written anew only when the user saves;
          // one changed outside only when the user says so.
          writeOverDiskChange: (change, target) =>
            change === "gone" ? !job.silent : (p.current.confirm ?? window.confirm)(changedOutsideQuestion(target)),
        },
        cmdsRef.current,
      );
      if (result === null) return;
      if (result.stoppedBy !== null) {
        if (sameEpoch()) keepFileOnDisk(result.stoppedBy, result.targetPath);
        return;
      }
      const { bookkeeping } = result;
      // Written: later saves of this board check the file as written now.
      if (bookkeeping !== null) job.track.file = result.file;
      if (sameEpoch()) {
        if (bookkeeping !== null) {
          setRecentProjects(bookkeeping.recentProjects);
          setWorkspaceProjects(bookkeeping.workspaceProjects);
        }
        session().savedContentHash = result.contentHash;
        store.setState({
          savedRevision: job.revision,
          activeProjectPath: bookkeeping === null ? result.targetPath : bookkeeping.activeProjectPath,
          saveHeld: false,
        });
      }
      if (!job.silent) {
        addLog(`Project saved: ${result.targetPath}`, "success");
        notify({ kind: "success", title: "Project saved", description: basename(result.targetPath) });
      }
    } catch (error) {
      console.error(error);
      addLog(`Save project failed: ${errorWithKind(error)}`, "error");
      notify({ kind: "error", title: "Save project failed", description: errorWithKind(error) });
    }
  };

  /**
   * A save found its file not as this window left it and did not write.
   * Gone: the board is in no file and waits for the user's save. Changed and
   * kept: the file is opened again, in place of the board; the autosave
   * waits meanwhile, and if the file does not open, the board stays unsaved
   * until the user saves it.
   */
  const keepFileOnDisk = (change: "changed" | "gone", path: string) => {
    if (change === "gone") {
      // The stamp stays known: a save of this board asked for before finds the file gone too.
      session().savedContentHash = null;
      store.setState({ savedRevision: null, saveHeld: true });
      return;
    }
    store.setState({ saveHeld: true });
    openProjectFromPath(path).catch((error: unknown) => reportOpenFailure(error, path));
  };

  /**
   * The board in the store, if its file does not hold it, as a save job fixed
   * at this moment; none when an autosave of this same board is queued or
   * running already (a second one would write the same text again, and a new
   * board, which has no file yet, to a second file).
   */
  const captureUnsaved = (): SaveJob | null => {
    const state = store.getState();
    if (!isBoardUnsaved(state) || state.saveHeld) return null;
    const queued = session().queuedSave;
    if (queued !== null && queued.epoch === session().epoch && queued.revision === state.contentRevision) return null;
    const input = p.current.buildCvprojSnapshotInput();
    if (input === null) return null;
    return {
      input,
      revision: state.contentRevision,
      activePath: state.activeProjectPath,
      forcePick: false,
      silent: true,
      epoch: session().epoch,
      track: session().fileTrack,
    };
  };

  /** Queues an autosave job; while it is queued or running, it covers its board. */
  const enqueueSave = (job: SaveJob): Promise<void> => {
    const covered = { epoch: job.epoch, revision: job.revision };
    session().queuedSave = covered;
    return enqueue(async () => {
      try {
        await runSave(job);
      } finally {
        if (session().queuedSave === covered) session().queuedSave = null;
      }
    });
  };

  const cancelTimer = () => {
    if (timerRef.current !== null) clearTimeout(timerRef.current);
    timerRef.current = null;
  };

  const flushPending = useCallback((): Promise<void> => {
    cancelTimer();
    const job = captureUnsaved();
    return job === null ? session().queue : enqueueSave(job);
  }, []);

  const openProjectFromPath = useCallback((path: string): Promise<void> => {
    // Queued behind the saves, so the old board reaches its file and the new
    // file's bookkeeping comes last.
    void flushPending();
    return enqueue(async () => {
      // Read beside the file: the model then reaches the page matched, and a
      // large board is laid out once instead of again when the sync changes it.
      const matcher = p.current.readLibraryMatcher?.().catch((error: unknown) => {
        console.error(error);
        return null;
      });
      const opened = await openCvprojProject(path, cmdsRef.current);
      const match = (await matcher) ?? null;
      session().epoch += 1;
      session().fileTrack = { file: opened.file };
      const project = opened.snapshot.project;
      const matched = match === null ? project : match(project);
      const page = p.current;
      // The ODB++ thickness of a board imported before would otherwise stay the stack-up editor's hint.
      resetForNewBoard(page, { odbStackup: project.board.stackup ?? null });
      page.setPcbProject(project);
      const thickness = project.board.thicknessMm;
      page.setThickness(thickness ? String(thickness) : "");
      page.setImportedFileName(project.metadata.sourceFileName ?? basename(path));
      page.setViewMode("2d");
      page.setSelectedRefDes([]);
      page.setPrimaryRefDes(null);
      setRecentProjects(opened.recentProjects);
      setWorkspaceProjects(opened.workspaceProjects);
      // What was just opened is what its file holds: nothing to write.
      session().savedContentHash = opened.contentHash;
      store.setState((s) => ({
        savedRevision: s.contentRevision,
        activeProjectPath: opened.activeProjectPath,
        lastOpenedProjectPath: path,
        saveHeld: false,
      }));
      // What the library brought is not in the file yet: a change the autosave writes.
      if (matched !== project) page.setPcbProject(matched);
      page.addLog(`Project opened: ${path}`, "success");
      notify({ kind: "success", title: "Project loaded", description: basename(path) });
    });
  }, []);

  /** The failure, naming the file (when one was chosen) once. */
  const reportOpenFailure = (error: unknown, path: string | null) => {
    console.error(error);
    const text = path === null ? errorWithKind(error) : fileErrorText(path, error);
    p.current.addLog(`Open project failed: ${text}`, "error");
    notify({ kind: "error", title: "Open project failed", description: text });
  };

  const save = (forcePick: boolean, silent: boolean): Promise<void> => {
    const input = p.current.buildCvprojSnapshotInput();
    if (input === null) {
      if (!silent) {
        notify({ kind: "error", title: "No project to save", description: "Please import IDF or ODB++ data first." });
      }
      return Promise.resolve();
    }
    const state = store.getState();
    const job: SaveJob = {
      input,
      revision: state.contentRevision,
      activePath: state.activeProjectPath,
      forcePick,
      silent,
      epoch: session().epoch,
      track: session().fileTrack,
    };
    return silent ? enqueue(() => runSave(job)) : runSave(job);
  };

  // Start: the stored lists and the active project (another page may have
  // moved, removed or deleted it meanwhile).
  useEffect(() => {
    let live = true;
    const epoch = session().epoch;
    cmdsRef.current.getDbSettings().then(
      (settings) => {
        if (!live) return;
        setRecentProjects(settings.recentProjects ?? []);
        setWorkspaceProjects(settings.workspaceProjects ?? []);
        if (epoch === session().epoch) setActive(settings.activeProjectPath ?? null);
      },
      (error: unknown) => console.error("Failed to load recent projects", error),
    );
    return () => {
      live = false;
    };
  }, [setActive]);

  // The address names a project: open it, unless it is the one the store
  // already holds. Else open the active project, but only into an empty
  // page: the store keeps a newer board across page changes.
  // The address is read once per showing of the page: an import or a save
  // later on must not bring its project back over the new board.
  const addressTaken = useRef(false);
  useEffect(() => {
    const { lastOpenedProjectPath } = store.getState();
    let path: string | null = null;
    let fromAddress = false;
    if (urlProject !== null) {
      if (addressTaken.current) return;
      addressTaken.current = true;
      if (urlProject !== lastOpenedProjectPath) path = urlProject;
      fromAddress = true;
    } else if (activeProjectPath !== null && activeProjectPath !== lastOpenedProjectPath && !hasBoardModel) {
      path = activeProjectPath;
    }
    if (path === null) return;
    const opening = path;
    store.setState({ lastOpenedProjectPath: opening });
    openProjectFromPath(opening).catch((error: unknown) => {
      reportOpenFailure(error, opening);
      // The store still holds what it held before, so the same address may be tried again.
      if (store.getState().lastOpenedProjectPath === opening)
        store.setState({ lastOpenedProjectPath: lastOpenedProjectPath });
      // An active project that does not open is not opened again at every start.
      if (!fromAddress && store.getState().activeProjectPath === opening) {
        setActive(null);
        cmdsRef.current.setActiveProjectPath(null).catch((e: unknown) => console.error(e));
      }
    });
  }, [urlProject, activeProjectPath, hasBoardModel, openProjectFromPath, setActive]);

  // Dirty flag.
  useEffect(() => {
    params.setIsProjectDirty(unsaved);
  }, [unsaved]);

  // Autosave 1.2 s after the last change.
  useEffect(() => {
    cancelTimer();
    if (!unsaved || params.isProcessing) return;
    timerRef.current = setTimeout(() => {
      timerRef.current = null;
      const job = captureUnsaved();
      if (job !== null) void enqueueSave(job);
    }, AUTOSAVE_DELAY_MS);
  }, [unsaved, contentRevision, params.isProcessing]);

  // Leaving the page writes a pending autosave at once instead of dropping it.
  useEffect(() => {
    return () => {
      void flushPending();
    };
  }, [flushPending]);

  // Closing the window waits for the pending autosave and the save queue.
  useEffect(() => onCloseRequest(flushPending), [flushPending]);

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
    let path: string | null = null;
    try {
      if (!(await p.current.confirmDiscardUnsavedChanges("open another project"))) return;
      path = await cmdsRef.current.pickCvprojFile();
      if (path === null) return;
      await openProjectFromPath(path);
    } catch (error) {
      reportOpenFailure(error, path);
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
  }, [setActive, flushPending]);

  const resetProjectLifecycleState = useCallback((): Promise<void> => {
    // The board being replaced still goes to its own file first.
    const job = captureUnsaved();
    cancelTimer();
    session().epoch += 1;
    session().savedContentHash = null;
    session().fileTrack = { file: null };
    store.setState({ lastOpenedProjectPath: null, savedRevision: null, activeProjectPath: null, saveHeld: false });
    if (job !== null) void enqueueSave(job);
    return enqueue(async () => {
      try {
        await cmdsRef.current.setActiveProjectPath(null);
      } catch (error) {
        console.error(error);
      }
    });
  }, []);

  return {
    handleOpenProject,
    handleSaveProject,
    handleSaveProjectAs,
    handleClearWorkspace,
    resetProjectLifecycleState,
    openProjectFromPath,
    flushPending,
    recentProjects,
    workspaceProjects,
    setWorkspaceProjects,
    activeProjectPath,
  };
}
