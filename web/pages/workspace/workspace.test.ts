import { describe, expect, it } from "vitest";
import type { WorkspaceProjectEntry } from "@/frame/records";
import {
  deleteProject,
  deleteSelectedProjects,
  duplicateProject,
  findMissingFiles,
  loadWorkspace,
  renameProject,
  type WorkspaceCommands,
  type WorkspaceDeps,
  type WorkspacePatch,
} from "./actions";
import {
  duplicateProposal,
  ensureCvprojExtension,
  fileNameOfPath,
  pruneSelection,
  replaceFileName,
  samePath,
  splitTags,
} from "./paths";

describe("path helpers", () => {
  it.each([
    ["/home/u/board.cvproj", "board.cvproj"],
    ["C:\\work\\pcb\\board.cvproj", "board.cvproj"],
    ["board.cvproj", "board.cvproj"],
    ["/home/u/", ""],
  ])("fileNameOfPath(%s) is %s", (path, name) => expect(fileNameOfPath(path)).toBe(name));

  it.each([
    ["", ""],
    ["copy2", "copy2.cvproj"],
    ["x.CVPROJ", "x.CVPROJ"],
    ["x.cvproj.bak", "x.cvproj.bak.cvproj"],
  ])("ensureCvprojExtension(%s) is %s", (name, out) => expect(ensureCvprojExtension(name)).toBe(out));

  it.each([
    ["/home/u/board.cvproj", "copy2.cvproj", "/home/u/copy2.cvproj"],
    ["C:\\work\\board.cvproj", "copy2.cvproj", "C:\\work\\copy2.cvproj"],
    ["board.cvproj", "copy2.cvproj", "copy2.cvproj"],
  ])("replaceFileName(%s, %s) is %s", (path, name, out) => expect(replaceFileName(path, name)).toBe(out));

  it.each([
    ["/p/board.cvproj", "board_copy.cvproj"],
    ["/p/BOARD.CVPROJ", "BOARD_copy.cvproj"],
    ["/p/notes", "notes_copy.cvproj"],
  ])("duplicate of %s proposes %s", (path, out) => expect(duplicateProposal(path)).toBe(out));

  it.each([
    ["a, , b", ["a", "b"]],
    ["", []],
    [" critical ,power", ["critical", "power"]],
  ])("tags %j split to %j", (text, tags) => expect(splitTags(text)).toEqual(tags));

  it("keeps only selections still listed, comparing paths exactly", () => {
    // work/Board.cvproj and work/board.cvproj are two files where the file system keeps case.
    expect(pruneSelection(["/A.cvproj", "/b.cvproj", "/gone.cvproj"], ["/a.cvproj", "/b.cvproj"])).toEqual([
      "/b.cvproj",
    ]);
    expect(samePath("work/Board.cvproj", "work/board.cvproj")).toBe(false);
    expect(samePath("work/board.cvproj", "work/board.cvproj")).toBe(true);
  });
});

const entry = (path: string, extra: Partial<WorkspaceProjectEntry> = {}): WorkspaceProjectEntry => ({
  path,
  name: fileNameOfPath(path).replace(/\.cvproj$/i, ""),
  tags: [],
  ...extra,
});

/** A host of files and an index, recording every call. */
function fakeHost(
  files: string[],
  index: WorkspaceProjectEntry[],
  answers: { confirm?: boolean[]; prompt?: (string | null)[] } = {},
  folders: string[] = [],
) {
  const disk = new Set(files);
  const dirs = new Set(folders);
  let list = [...index];
  const calls: string[] = [];
  const commands: WorkspaceCommands = {
    getDbSettings: async () => {
      throw new Error("unused");
    },
    pathExists: async (p) => disk.has(p) || dirs.has(p),
    deleteFile: async (p) => {
      calls.push(`delete ${p}`);
      if (dirs.has(p)) throw new Error("Path points to a directory, expected file");
      if (!disk.delete(p)) throw new Error("File does not exist");
      return null;
    },
    copyFile: async (a, b) => {
      calls.push(`copy ${a} ${b}`);
      disk.add(b);
      return null;
    },
    moveFile: async (a, b) => {
      calls.push(`move ${a} ${b}`);
      disk.delete(a);
      disk.add(b);
      return null;
    },
    removeWorkspaceProject: async (p) => {
      calls.push(`remove ${p}`);
      list = list.filter((e) => e.path !== p);
      return list;
    },
    touchWorkspaceProject: async (p, reason) => {
      calls.push(`touch ${p} ${reason}`);
      list = [...list.filter((e) => e.path !== p), entry(p, { lastSavedAt: "1" })];
      return list;
    },
    setActiveProjectPath: async (p) => {
      calls.push(`active ${p}`);
      return p;
    },
    updateWorkspaceProjectMetadata: async (p, sourceFormat, notes, tags) => {
      calls.push(`meta ${p} ${sourceFormat} ${notes} ${tags.join("|")}`);
      list = list.map((e) => (e.path === p ? { ...e, sourceFormat, notes, tags } : e));
      return list;
    },
  };
  const confirms = [...(answers.confirm ?? [])];
  const prompts = [...(answers.prompt ?? [])];
  const asked: string[] = [];
  const deps: WorkspaceDeps = {
    commands,
    dialogs: {
      confirm: (m) => (asked.push(m), confirms.shift() ?? false),
      prompt: (m, d) => (asked.push(`${m} [${d}]`), prompts.shift() ?? null),
    },
  };
  const deleted: string[] = [];
  deps.onFileDeleted = (p) => deleted.push(p);
  const patches: WorkspacePatch[] = [];
  return {
    deps,
    calls,
    asked,
    deleted,
    disk,
    patches,
    apply: (p: WorkspacePatch) => patches.push(p),
    list: () => list,
  };
}

describe("workspace actions", () => {
  it("duplicates beside the original and lists the copy", async () => {
    const host = fakeHost(["/p/board.cvproj"], [entry("/p/board.cvproj")], { prompt: ["copy2"] });
    await duplicateProject(host.deps, "/p/board.cvproj", host.apply);
    expect(host.asked).toEqual(["Duplicate as [board_copy.cvproj]"]);
    expect(host.calls).toEqual(["copy /p/board.cvproj /p/copy2.cvproj", "touch /p/copy2.cvproj saved"]);
  });

  it.each([
    ["declined", [false], []],
    ["accepted", [true], ["copy /p/board.cvproj /p/copy2.cvproj", "touch /p/copy2.cvproj saved"]],
  ])("asks before replacing an existing file (%s)", async (_name, confirm, calls) => {
    const host = fakeHost(["/p/board.cvproj", "/p/copy2.cvproj"], [entry("/p/board.cvproj")], {
      prompt: ["copy2"],
      confirm,
    });
    await duplicateProject(host.deps, "/p/board.cvproj", host.apply);
    expect(host.asked[1]).toBe("copy2.cvproj already exists. Replace it?");
    expect(host.calls).toEqual(calls);
  });

  it.each([[null], [""], ["board"], ["  board.cvproj "]])("rename answered %j does nothing", async (answer) => {
    const host = fakeHost(["/p/board.cvproj"], [entry("/p/board.cvproj")], { prompt: [answer] });
    await renameProject(host.deps, entry("/p/board.cvproj"), null, host.apply);
    expect(host.calls).toEqual([]);
  });

  it("rename keeps the notes and tags and moves the active path", async () => {
    const old = entry("/p/board.cvproj", { sourceFormat: "idf", notes: "rev B", tags: ["a", "b"] });
    const host = fakeHost(["/p/board.cvproj"], [old], { prompt: ["new"] });
    await renameProject(host.deps, old, "/p/board.cvproj", host.apply);
    expect(host.calls).toEqual([
      "move /p/board.cvproj /p/new.cvproj",
      "remove /p/board.cvproj",
      "touch /p/new.cvproj saved",
      "meta /p/new.cvproj idf rev B a|b",
      "active /p/new.cvproj",
    ]);
    expect(host.list()).toEqual([expect.objectContaining({ path: "/p/new.cvproj", notes: "rev B", tags: ["a", "b"] })]);
    expect(host.patches.at(-1)).toEqual({ activePath: "/p/new.cvproj" });
  });

  it.each([
    ["present", ["/p/a.cvproj"], [], ["delete /p/a.cvproj", "remove /p/a.cvproj"], 0, null],
    // Nothing to delete on disk: the listing still goes.
    ["gone", [], [], ["delete /p/a.cvproj", "remove /p/a.cvproj"], 0, null],
    [
      "a folder",
      [],
      ["/p/a.cvproj"],
      ["delete /p/a.cvproj"],
      1,
      "Failed to delete project file: Path points to a directory, expected file",
    ],
  ] as const)("delete of a %s file", async (_kind, files, folders, calls, rows, error) => {
    const host = fakeHost([...files], [entry("/p/a.cvproj")], { confirm: [true] }, [...folders]);
    const run = deleteProject(host.deps, "/p/a.cvproj", null, host.apply);
    if (error === null) await run;
    else await expect(run).rejects.toThrow(error);
    expect(host.asked).toEqual(["Delete project file?\n/p/a.cvproj"]);
    expect(host.calls).toEqual(calls);
    expect(host.list()).toHaveLength(rows);
  });

  it("delete selected removes the rows of missing files and goes on past a failure", async () => {
    const paths = ["/p/a.cvproj", "/p/missing.cvproj", "/p/folder.cvproj", "/p/c.cvproj"];
    const host = fakeHost(
      ["/p/a.cvproj", "/p/c.cvproj"],
      paths.map((p) => entry(p)),
      { confirm: [true] },
      ["/p/folder.cvproj"],
    );
    const failed = await deleteSelectedProjects(host.deps, paths, "/p/folder.cvproj", host.apply);
    expect(failed).toBe(1);
    expect(host.asked[0]).toBe(
      "Delete 4 selected project files and remove them from workspace index?\nThis cannot be undone.",
    );
    expect(host.list().map((e) => e.path)).toEqual(["/p/folder.cvproj"]);
    expect(host.calls).not.toContain("active null");
  });

  it.each([
    ["/p/a.cvproj", true],
    ["/p/A.cvproj", false],
  ])("delete selected clears the active path %s only when it is the deleted one", async (active, cleared) => {
    const host = fakeHost(["/p/a.cvproj"], [entry("/p/a.cvproj")], { confirm: [true] });
    await deleteSelectedProjects(host.deps, ["/p/a.cvproj"], active, host.apply);
    expect(host.calls.includes("active null")).toBe(cleared);
  });

  it("marks listed projects whose file is gone", async () => {
    const host = fakeHost(["/p/a.cvproj"], []);
    const gone = await findMissingFiles(host.deps, [entry("/p/a.cvproj"), entry("/p/b.cvproj")]);
    expect([...gone]).toEqual(["/p/b.cvproj"]);
  });

  it.each([
    ["one", (host: ReturnType<typeof fakeHost>) => deleteProject(host.deps, "/p/a.cvproj", null, host.apply)],
    [
      "the selected",
      (host: ReturnType<typeof fakeHost>) => deleteSelectedProjects(host.deps, ["/p/a.cvproj"], null, host.apply),
    ],
  ])(
    "a delete of %s waits for the project writes asked for before it, and is told inside that turn",
    async (_k, run) => {
      const host = fakeHost(["/p/a.cvproj"], [entry("/p/a.cvproj")], { confirm: [true] });
      let openWrites: () => void = () => undefined;
      let queue: Promise<unknown> = new Promise<void>((ok) => (openWrites = ok));
      const told: string[] = [];
      host.deps.afterProjectWrites = <T>(task: () => Promise<T>) => {
        const next = queue.then(task);
        queue = next.then(() => told.push(`after ${host.deleted.join(" ")}`));
        return next;
      };
      const done = run(host);
      await Promise.resolve();
      expect(host.calls).toEqual([]);
      openWrites();
      await done;
      await queue;
      expect(host.calls[0]).toBe("delete /p/a.cvproj");
      expect(told).toEqual(["after /p/a.cvproj"]);
    },
  );

  it("tells of each file it deleted, also one already gone, and of none it could not delete", async () => {
    const paths = ["/p/a.cvproj", "/p/missing.cvproj", "/p/folder.cvproj"];
    const host = fakeHost(
      ["/p/a.cvproj"],
      paths.map((p) => entry(p)),
      { confirm: [true, true] },
      ["/p/folder.cvproj"],
    );
    await deleteSelectedProjects(host.deps, paths, null, host.apply);
    expect(host.deleted).toEqual(["/p/a.cvproj", "/p/missing.cvproj"]);
    await expect(deleteProject(host.deps, "/p/folder.cvproj", null, host.apply)).rejects.toThrow();
    expect(host.deleted).toHaveLength(2);
  });
});

describe("the workspace notice", () => {
  const kept = "/home/u/.corvadel/workspace.projects.json.unreadable-1765900000000";
  it.each([
    [undefined, ""],
    ["", ""],
    [kept, `The workspace list could not be read and was started anew; the old file is kept as ${kept}`],
  ])("an index kept as %j says %j", async (keptAs, notice) => {
    const host = fakeHost([], []);
    host.deps.commands.getDbSettings = async () => ({
      activeProjectPath: null,
      databaseFileName: "corvadel.db",
      databasePath: "/d",
      defaultDatabasePath: "/d",
      recentProjects: [],
      workspaceProjects: [entry("/p/last.cvproj")],
      ...(keptAs === undefined ? {} : { workspaceIndexKeptAs: keptAs }),
    });
    const loaded = await loadWorkspace(host.deps);
    expect(loaded.notice).toBe(notice);
    expect(loaded.projects).toHaveLength(1);
  });
});
