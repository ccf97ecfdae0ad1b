// A fake host for the project tests: files in a map, the bookkeeping recorded in order.
import type { DbSettings, RecentProjectEntry, WorkspaceProjectEntry } from "@/frame/commands";
import type { ProjectCommands } from "./files";

export interface FakeHost extends ProjectCommands {
  files: Map<string, string>;
  calls: string[];
  settings: DbSettings;
  pickedOpen: string | null;
  pickedSave: string | null;
  /** Command name -> failure text. */
  failing: Map<string, string>;
  writes: { path: string; content: string }[];
  /** Rewrites a file as another program would: its stamp changes. */
  changeOutside: (path: string, content: string) => void;
}

export function fakeHost(over: Partial<DbSettings> = {}): FakeHost {
  const recent: RecentProjectEntry[] = [];
  const workspace: WorkspaceProjectEntry[] = [];
  // Each write of a file gives it a stamp of its own.
  const versions = new Map<string, number>();
  const bump = (path: string) => versions.set(path, (versions.get(path) ?? 0) + 1);
  const host: FakeHost = {
    files: new Map(),
    calls: [],
    writes: [],
    pickedOpen: null,
    pickedSave: null,
    failing: new Map(),
    settings: {
      activeProjectPath: null,
      databaseFileName: "corvadel.db",
      databasePath: "/home/u/.corvadel",
      defaultDatabasePath: "/home/u/.corvadel",
      recentProjects: recent,
      workspaceProjects: workspace,
      ...over,
    },
    async getDbSettings() {
      step("settings_get");
      return { ...host.settings };
    },
    async pathExists(path) {
      step(`fs_path_exists ${path}`);
      return host.files.has(path);
    },
    async fileStamp(path) {
      step(`fs_file_stamp ${path}`);
      const text = host.files.get(path);
      return text === undefined ? null : `${text.length}:${versions.get(path) ?? 0}`;
    },
    changeOutside(path, content) {
      host.files.set(path, content);
      bump(path);
    },
    async readTextFile(path) {
      step(`fs_read_text_file ${path}`);
      const text = host.files.get(path);
      if (text === undefined) throw `Failed to read file: ${path}`;
      return text;
    },
    async writeTextFile(path, given) {
      step(`fs_write_text_file ${path}`);
      const content = given.toString();
      host.files.set(path, content);
      bump(path);
      host.writes.push({ path, content });
      return null;
    },
    async touchRecentProject(path) {
      step(`settings_touch_recent_project ${path}`);
      recent.unshift({ path, name: path, lastOpenedAt: "t" });
      return [...recent];
    },
    async touchWorkspaceProject(path, reason) {
      step(`workspace_touch_project ${path} ${reason}`);
      if (!workspace.some((e) => e.path === path)) workspace.push({ path, name: path, tags: [] });
      return [...workspace];
    },
    async updateWorkspaceProjectSourceFormat(path, sourceFormat) {
      step(`workspace_update_project_source_format ${path} ${sourceFormat}`);
      return [...workspace];
    },
    async setActiveProjectPath(path) {
      step(`settings_set_active_project_path ${path ?? null}`);
      host.settings.activeProjectPath = path ?? null;
      return path ?? null;
    },
    async pickCvprojFile() {
      step("fs_pick_cvproj_file");
      return host.pickedOpen;
    },
    async pickCvprojSavePath(name) {
      step(`fs_pick_cvproj_save_path ${name}`);
      return host.pickedSave;
    },
  };
  function step(call: string) {
    host.calls.push(call);
    const failure = host.failing.get(call.split(" ")[0]);
    if (failure !== undefined) throw failure;
  }
  return host;
}
