// The one way pages reach the host: a named command with a JSON argument
// object. Wrappers add defaults only; callers catch failures themselves.
import type {
  DbSettings,
  ImportResult,
  Material,
  MaterialInput,
  PartRecord,
  PartRecordInput,
  RecentProjectEntry,
  WorkspaceProjectEntry,
  WorkspaceProjectTouchReason,
} from "./records";
import { logToConsole, type LogLevel, type LogLine } from "./logBatch";
import type { LongText } from "./textParts";

export type * from "./records";
export { parseExcelFile, parseExcelFileWithProblems } from "./partWorkbook";

type HostModule = typeof import("./host");
let hostModule: Promise<HostModule> | undefined;

export async function invokeCommand<T = unknown>(name: string, args?: Record<string, unknown>): Promise<T> {
  hostModule ??= import("./host");
  const host = await hostModule;
  return (await host.sendCommand(name, args)) as T;
}

/** True inside the desktop program, where the host defines its objects on every page. */
export function isDesktopHost(): boolean {
  if (typeof window === "undefined") return false;
  return window.__corvadelHost !== undefined || window.webkit?.messageHandlers?.corvadel !== undefined;
}

const orNull = <T>(value: T | null | undefined): T | null => value ?? null;

export const getParts = (q?: string | null) => invokeCommand<PartRecord[]>("db_get_parts", { q: orNull(q) });

/** `columns`: the fields written over a part already stored (the rest keep their values); all when absent. */
export const upsertPart = (part: PartRecordInput, columns?: readonly string[]) =>
  invokeCommand<PartRecord>("db_upsert_part", columns === undefined ? { part } : { part, columns });

export const deletePart = (partNumber: string) => invokeCommand<null>("db_delete_part", { partNumber });

export async function batchGetParts(partNumbers: string[]): Promise<PartRecord[]> {
  if (partNumbers.length === 0) return [];
  return invokeCommand<PartRecord[]>("db_batch_get_parts", { partNumbers });
}

/** `columns`: the fields written over parts already stored (the rest keep their values); all when absent. */
export const importPartRows = (rows: PartRecordInput[], columns?: readonly string[]) =>
  invokeCommand<ImportResult>("db_import_rows", columns === undefined ? { rows } : { rows, columns });

export const getMaterials = (q?: string | null) => invokeCommand<Material[]>("db_get_materials", { q: orNull(q) });

export const upsertMaterial = (material: MaterialInput) => invokeCommand<Material>("db_upsert_material", { material });

export const deleteMaterial = (id: number) => invokeCommand<null>("db_delete_material", { id });

export const getDbSettings = () => invokeCommand<DbSettings>("settings_get");

export const setDbPath = (path?: string | null) =>
  invokeCommand<DbSettings>("settings_set_db_path", { path: orNull(path) });

export const touchRecentProject = (path: string) =>
  invokeCommand<RecentProjectEntry[]>("settings_touch_recent_project", { path });

export const setActiveProjectPath = (path?: string | null) =>
  invokeCommand<string | null>("settings_set_active_project_path", { path: orNull(path) });

export const touchWorkspaceProject = (path: string, reason: WorkspaceProjectTouchReason) =>
  invokeCommand<WorkspaceProjectEntry[]>("workspace_touch_project", { path, reason });

export const removeWorkspaceProject = (path: string) =>
  invokeCommand<WorkspaceProjectEntry[]>("workspace_remove_project", { path });

export const updateWorkspaceProjectMetadata = (
  path: string,
  sourceFormat: string | null | undefined,
  notes: string | null | undefined,
  tags: string[],
) =>
  invokeCommand<WorkspaceProjectEntry[]>("workspace_update_project_metadata", {
    path,
    sourceFormat: orNull(sourceFormat),
    notes: orNull(notes),
    tags,
  });

export const updateWorkspaceProjectSourceFormat = (path: string, sourceFormat?: string | null) =>
  invokeCommand<WorkspaceProjectEntry[]>("workspace_update_project_source_format", {
    path,
    sourceFormat: orNull(sourceFormat),
  });

export async function saveThermalModel(file: File): Promise<string> {
  // The bytes travel unchanged after the request's JSON line: a list of one
  // number per byte costs the host seconds and hundreds of megabytes for a 10 MB model.
  const data = new Uint8Array(await file.arrayBuffer());
  return invokeCommand<string>("fs_save_thermal_model", { fileName: file.name, data });
}

export const getDownloadsDirectory = () => invokeCommand<string>("fs_get_downloads_dir");

export const openFolder = (path: string) => invokeCommand<null>("fs_open_folder", { path });

export const appendLog = (level: string, message: string) => invokeCommand<null>("fs_append_log", { level, message });

/** Several log lines in one append, in order. */
export const appendLogLines = (lines: LogLine[]) => invokeCommand<null>("fs_append_log_lines", { lines });

export const pathExists = (path: string) => invokeCommand<boolean>("fs_path_exists", { path });
/** What the file is on disk now, as a text that changes with every write of it; null when there is none. */
export const fileStamp = (path: string) => invokeCommand<string | null>("fs_file_stamp", { path });
/** Names of the folder's regular files with the extension (any letter case), sorted. */
export const listFolderFiles = (path: string, extension: string) =>
  invokeCommand<string[]>("fs_list_folder_files", { path, extension });

/** The file's text: UTF-8, else refused; or, when asked, its bytes read as Windows-1252. */
export const readTextFile = (path: string, encoding?: "windows-1252") =>
  invokeCommand<string>("fs_read_text_file", encoding === undefined ? { path } : { path, encoding });

export const writeTextFile = (path: string, content: LongText) =>
  invokeCommand<null>("fs_write_text_file", { path, content });

export const copyFile = (sourcePath: string, destPath: string) =>
  invokeCommand<null>("fs_copy_file", { sourcePath, destPath });

export const moveFile = (sourcePath: string, destPath: string) =>
  invokeCommand<null>("fs_move_file", { sourcePath, destPath });

export const deleteFile = (path: string) => invokeCommand<null>("fs_delete_file", { path });

export const pickEmnFile = () => invokeCommand<string | null>("fs_pick_emn_file");
export const pickEmpFile = (initialDir?: string | null) =>
  invokeCommand<string | null>("fs_pick_emp_file", { initialDir: initialDir ?? null });

export const pickCvprojFile = () => invokeCommand<string | null>("fs_pick_cvproj_file");

export const pickCvprojSavePath = (defaultFileName: string) =>
  invokeCommand<string | null>("fs_pick_cvproj_save_path", { defaultFileName });

export const pickPngSavePath = (defaultFileName: string, initialDir?: string | null) =>
  invokeCommand<string | null>("fs_pick_png_save_path", { defaultFileName, initialDir: orNull(initialDir) });

export const pickExcelSavePath = (defaultFileName: string) =>
  invokeCommand<string | null>("fs_pick_excel_save_path", { defaultFileName });

export const pickStepSavePath = (defaultFileName: string) =>
  invokeCommand<string | null>("fs_pick_step_save_path", { defaultFileName });

export const exportStepSolidFromProject = (project: unknown, outputPath: string) =>
  invokeCommand<null>("export_step_solid_from_project", { project, outputPath });

export const openPath = (path: string) => invokeCommand<null>("fs_open_path", { path });

/** Whether a part's model path lies in the thermal model store; one from elsewhere is opened only when the user agrees. */
export const isInThermalModelStore = (path: string) => invokeCommand<boolean>("fs_is_in_thermal_model_store", { path });

export const writeBinaryFile = (path: string, data: number[]) =>
  invokeCommand<null>("fs_write_binary_file", { path, data });

export type { LogLevel, LogLine } from "./logBatch";

/** Writes to the console and appends to the host's log file without waiting for it. */
export function addLog(message: string, level: LogLevel = "info"): void {
  logToConsole(message, level);
  appendLog(level, message).catch(() => undefined);
}

/** The release manifest at `url` (https:// only), fetched by the host: its HTTP status and body. */
export const fetchReleaseManifest = (url: string) =>
  invokeCommand<{ status: number; body: string }>("update_fetch_manifest", { url });
