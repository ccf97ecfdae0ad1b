import { describe, expect, it } from "vitest";
import { CVPROJ_SCHEMA, UNSUPPORTED_VERSION, contentHash } from "./format";
import { openCvprojProject, resolveDefaultCvprojPath, saveCvprojProject, stripLastExtension } from "./files";
import { fakeHost } from "./fakeCommands";
import { boardProject } from "./testProject";

const NOW = () => new Date(Date.UTC(2024, 4, 1, 8, 30, 0, 123));

describe("file name stems", () => {
  it.each([
    ["board.emn", "board"],
    ["archive.tar.gz", "archive.tar"],
    ["noext", "noext"],
    ["ends.", "ends."],
    ["", ""],
    [".cvproj", ""],
  ])("%j gives %j", (name, stem) => expect(stripLastExtension(name)).toBe(stem));
});

describe("default project path", () => {
  it.each([
    ["/home/u/.corvadel", [], "/home/u/.corvadel/board.cvproj"],
    ["/home/u/.corvadel//", [], "/home/u/.corvadel/board.cvproj"],
    ["/home/u/.corvadel", ["/home/u/.corvadel/board.cvproj"], "/home/u/.corvadel/board_20240501_083000.cvproj"],
    ["C:\\Data\\Corvadel\\", [], "C:\\Data\\Corvadel\\board.cvproj"],
  ])("in %j with %j present", async (folder, present, expected) => {
    const host = fakeHost({ databasePath: ` ${folder} ` });
    for (const p of present) host.files.set(p, "{}");
    expect(await resolveDefaultCvprojPath("board", host, NOW)).toBe(expected);
  });

  it("falls back to the default folder, and is null without either or on a failure", async () => {
    expect(await resolveDefaultCvprojPath("b", fakeHost({ databasePath: "  ", defaultDatabasePath: "/d" }), NOW)).toBe(
      "/d/b.cvproj",
    );
    expect(
      await resolveDefaultCvprojPath("b", fakeHost({ databasePath: "", defaultDatabasePath: " " }), NOW),
    ).toBeNull();
    const failing = fakeHost();
    failing.failing.set("fs_path_exists", "boom");
    expect(await resolveDefaultCvprojPath("b", failing, NOW)).toBeNull();
  });
});

describe("saving", () => {
  const input = (sourceFileName?: string) => {
    const project = boardProject();
    if (sourceFileName === undefined) delete project.metadata.sourceFileName;
    else project.metadata.sourceFileName = sourceFileName;
    return { project };
  };

  it("writes a first save to the database folder and records it in order", async () => {
    const host = fakeHost();
    const result = await saveCvprojProject(
      { snapshotInput: input("board.emn"), forcePickPath: false, activeProjectPath: null },
      host,
      NOW,
    );
    const path = "/home/u/.corvadel/board.cvproj";
    expect(host.calls).toEqual([
      "settings_get",
      `fs_path_exists ${path}`,
      `fs_write_text_file ${path}`,
      `fs_file_stamp ${path}`,
      `settings_touch_recent_project ${path}`,
      `workspace_touch_project ${path} saved`,
      `workspace_update_project_source_format ${path} idf`,
      `settings_set_active_project_path ${path}`,
    ]);
    expect(result).toMatchObject({ targetPath: path, bookkeeping: { activeProjectPath: path } });
    expect(result!.contentHash).toBe(contentHash(host.files.get(path)!));
    const written = JSON.parse(host.files.get(path)!);
    expect(written).toMatchObject({ schema: CVPROJ_SCHEMA, version: 4, savedAt: "2024-05-01T08:30:00.123Z" });
  });

  it.each([
    [undefined, "project.cvproj"],
    ["", ".cvproj"],
    ["pcb.tar.gz", "pcb.tar.cvproj"],
  ])("Save As proposes the stem of %j: %j", async (name, proposed) => {
    const host = fakeHost();
    const result = await saveCvprojProject(
      { snapshotInput: input(name), forcePickPath: true, activeProjectPath: "/a.cvproj" },
      host,
      NOW,
    );
    expect(host.calls).toEqual([`fs_pick_cvproj_save_path ${proposed}`]);
    expect(result).toBeNull();
    expect(host.writes).toEqual([]);
  });

  it("saves to the active project without asking, and asks when there is no folder", async () => {
    const host = fakeHost();
    await saveCvprojProject(
      { snapshotInput: input("b.emn"), forcePickPath: false, activeProjectPath: "/p/x.cvproj" },
      host,
      NOW,
    );
    expect(host.writes.map((w) => w.path)).toEqual(["/p/x.cvproj"]);
    const noFolder = fakeHost({ databasePath: "", defaultDatabasePath: "" });
    noFolder.pickedSave = "/chosen.cvproj";
    await saveCvprojProject(
      { snapshotInput: input("b.emn"), forcePickPath: false, activeProjectPath: null },
      noFolder,
      NOW,
    );
    expect(noFolder.calls).toContain("fs_pick_cvproj_save_path b.cvproj");
    expect(noFolder.writes.map((w) => w.path)).toEqual(["/chosen.cvproj"]);
  });

  it("stops at the first failing step; a written file stays written", async () => {
    const host = fakeHost();
    host.failing.set("workspace_touch_project", "index locked");
    await expect(
      saveCvprojProject(
        { snapshotInput: input("b.emn"), forcePickPath: false, activeProjectPath: "/p/x.cvproj" },
        host,
        NOW,
      ),
    ).rejects.toBe("index locked");
    expect(host.files.has("/p/x.cvproj")).toBe(true);
    expect(host.calls.some((c) => c.startsWith("settings_set_active_project_path"))).toBe(false);
  });
});

describe("opening", () => {
  it("reads, checks, then records, with the index list B when it is not empty", async () => {
    const host = fakeHost();
    const project = boardProject();
    host.files.set("/p/a.cvproj", JSON.stringify({ schema: CVPROJ_SCHEMA, version: 4, project }));
    const opened = await openCvprojProject("/p/a.cvproj", host);
    expect(host.calls).toEqual([
      "fs_file_stamp /p/a.cvproj",
      "fs_read_text_file /p/a.cvproj",
      "settings_touch_recent_project /p/a.cvproj",
      "workspace_touch_project /p/a.cvproj opened",
      "workspace_update_project_source_format /p/a.cvproj idf",
      "settings_set_active_project_path /p/a.cvproj",
    ]);
    expect(opened.snapshot.project).toEqual(project);
    expect(opened.contentHash).toBe(contentHash(host.files.get("/p/a.cvproj")!));
    expect(opened.workspaceProjects.map((e) => e.path)).toEqual(["/p/a.cvproj"]);
  });

  it.each([
    ["not JSON", "{", "Invalid .cvproj JSON: "],
    ["version 2", JSON.stringify({ schema: CVPROJ_SCHEMA, version: 2, project: boardProject() }), UNSUPPORTED_VERSION],
    [
      "no board",
      JSON.stringify({ schema: CVPROJ_SCHEMA, version: 4, project: { parts: {}, instances: {} } }),
      "Invalid .cvproj file structure",
    ],
  ])("a file that is %s records nothing", async (_name, text, message) => {
    const host = fakeHost();
    host.files.set("/p/bad.cvproj", text);
    await expect(openCvprojProject("/p/bad.cvproj", host)).rejects.toThrowError(message);
    expect(host.calls).toEqual(["fs_file_stamp /p/bad.cvproj", "fs_read_text_file /p/bad.cvproj"]);
    expect(host.writes).toEqual([]);
  });
});
