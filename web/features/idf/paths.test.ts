import { describe, expect, it } from "vitest";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { buildIdfProject } from "./buildProject";
import { loadIdfFilePairFromEmnPath, type IdfFileAccess } from "./filePair";
import { basename, empPathCandidates, resolveEmpPath } from "./paths";
import { fixture, missing } from "@/frame/testFixtures";

describe("basename", () => {
  it.each([
    ["/home/u/boards/board.emn", "board.emn"],
    ["C:\\Boards\\BOARD.EMN", "BOARD.EMN"],
    ["C:\\Boards/mixed\\last.emn", "last.emn"],
    ["board.emn", "board.emn"],
    ["/home/u/folder/", ""],
    ["", ""],
  ])("%j → %j", (path, name) => expect(basename(path)).toBe(name));
});

describe("resolveEmpPath", () => {
  it.each([
    ["/home/u/board.emn", "/home/u/board.emp"],
    ["/home/u/BOARD.EMN", "/home/u/BOARD.emp"],
    ["/home/u/b.Emn", "/home/u/b.emp"],
    ["board.emn", "board.emp"],
    ["/home/u/board.txt", "/home/u/board.txt.emp"],
    ["/home/u/my.board.emn", "/home/u/my.board.emp"],
    ["/home/u/board.emn.emn", "/home/u/board.emn.emp"],
    ["/home/u.emn/board", "/home/u.emn/board.emp"],
    ["C:\\Boards\\BOARD.EMN", "C:\\Boards\\BOARD.emp"],
    // A path with any backslash comes back with backslashes only.
    ["C:\\Boards/sub\\board.emn", "C:\\Boards\\sub\\board.emp"],
    ["C:/Boards/sub\\board.emn", "C:\\Boards\\sub\\board.emp"],
  ])("%j → %j", (path, emp) => expect(resolveEmpPath(path)).toBe(emp));
});

describe("empPathCandidates", () => {
  it.each([
    ["/b/board.emn", ["/b/board.emp", "/b/board.EMP"]],
    ["/b/BOARD.EMN", ["/b/BOARD.emp", "/b/BOARD.EMP"]],
    ["/b/b.Emn", ["/b/b.emp", "/b/b.Emp", "/b/b.EMP"]],
    ["/b/b.emN", ["/b/b.emp", "/b/b.emP", "/b/b.EMP"]],
    ["C:\\B\\BOARD.EMN", ["C:\\B\\BOARD.emp", "C:\\B\\BOARD.EMP"]],
    ["/b/board.txt", ["/b/board.txt.emp", "/b/board.txt.EMP"]],
  ])("%j → %j", (path, candidates) => expect(empPathCandidates(path)).toEqual(candidates));
});

/** A folder of files for the loader, as the host commands would see it. */
function folder(files: Record<string, string>, failing: Record<string, string> = {}) {
  const calls: string[] = [];
  const access: IdfFileAccess = {
    readTextFile: async (path) => {
      calls.push(`read ${path}`);
      if (path in failing) throw new Error(failing[path]);
      if (!(path in files)) throw new Error("No such file or directory (os error 2)");
      return files[path];
    },
    pathExists: async (path) => {
      calls.push(`exists ${path}`);
      return path in files || path in failing;
    },
  };
  return { access, calls };
}

describe("loadIdfFilePairFromEmnPath", () => {
  it("reads the board and the library beside it as text files named by their base names", async () => {
    const { access } = folder({ "/b/board.emn": "EMN", "/b/board.emp": "EMP" });
    const pair = await loadIdfFilePairFromEmnPath("/b/board.emn", access);
    expect(pair.emnFile.name).toBe("board.emn");
    expect(pair.emnFile.type).toBe("text/plain");
    expect(await pair.emnFile.text()).toBe("EMN");
    expect(pair.empFile?.name).toBe("board.emp");
    expect(await pair.empFile?.text()).toBe("EMP");
    expect(pair).toMatchObject({ empPath: "/b/board.emp", empFound: true });
  });

  it("finds an upper-case library beside an upper-case board, and reports the lower-case name when none is there", async () => {
    const upper = folder({ "/b/BOARD.EMN": "EMN", "/b/BOARD.EMP": "EMP" });
    const found = await loadIdfFilePairFromEmnPath("/b/BOARD.EMN", upper.access);
    expect(found).toMatchObject({ empPath: "/b/BOARD.EMP", empFound: true });
    expect(found.empFile?.name).toBe("BOARD.EMP");
    // The lower-case name is tried first.
    expect(upper.calls).toEqual([
      "read /b/BOARD.EMN",
      "exists /b/BOARD.emp",
      "exists /b/BOARD.EMP",
      "read /b/BOARD.EMP",
    ]);

    const mixed = folder({ "/b/b.Emn": "EMN", "/b/b.Emp": "EMP", "/b/b.EMP": "other" });
    expect(await (await loadIdfFilePairFromEmnPath("/b/b.Emn", mixed.access)).empFile?.text()).toBe("EMP");

    const alone = folder({ "/b/BOARD.EMN": "EMN" });
    const missing = await loadIdfFilePairFromEmnPath("/b/BOARD.EMN", alone.access);
    expect(missing).toMatchObject({ empFile: null, empPath: "/b/BOARD.emp", empFound: false });
  });

  it("rejects, naming the file, when the board or an existing library cannot be read", async () => {
    const noBoard = folder({});
    await expect(loadIdfFilePairFromEmnPath("/b/board.emn", noBoard.access)).rejects.toThrow(
      "/b/board.emn: No such file",
    );
    const badLibrary = folder({ "/b/board.emn": "EMN" }, { "/b/board.emp": "stream did not contain valid UTF-8" });
    await expect(loadIdfFilePairFromEmnPath("/b/board.emn", badLibrary.access)).rejects.toThrow(
      "/b/board.emp: not UTF-8 text",
    );
  });
});

describe("a library file of another name beside the board", () => {
  // The format's own sample pair: board.emn with library.emp. Read in place; skipped when absent.
  const IDF = fixture("idf");
  const realFolder = (answer: (folder: string) => string | null) => {
    const asked: string[] = [];
    const access: IdfFileAccess = {
      readTextFile: async (path) => readFileSync(path, "utf8"),
      pathExists: async (path) => existsSync(path),
      listFolderFiles: async (folder, extension) =>
        readdirSync(folder)
          .filter((n) => n.toLowerCase().endsWith(`.${extension}`))
          .sort(),
      pickEmpFile: async (folder) => {
        asked.push(folder);
        return answer(folder);
      },
    };
    return { access, asked };
  };

  it.skipIf(missing(join(IDF, "board.emn")))(
    "opens the library dialog in the board's folder and reads the one chosen",
    async () => {
      const { access, asked } = realFolder((folder) => join(folder, "library.emp"));
      const pair = await loadIdfFilePairFromEmnPath(join(IDF, "board.emn"), access);
      expect(asked).toEqual([IDF]);
      expect(pair).toMatchObject({ empPath: join(IDF, "library.emp"), empFound: true });
      expect(pair.empFile?.name).toBe("library.emp");
      const built = buildIdfProject(await pair.emnFile.text(), await pair.empFile!.text(), pair.emnFile.name);
      expect(built.geometryCount).toBe(5);
    },
  );

  it.skipIf(missing(join(IDF, "board.emn")))("goes on without a library when the dialog is cancelled", async () => {
    const { access, asked } = realFolder(() => null);
    const pair = await loadIdfFilePairFromEmnPath(join(IDF, "board.emn"), access);
    expect(asked).toHaveLength(1);
    expect(pair).toMatchObject({ empFile: null, empPath: join(IDF, "board.emp"), empFound: false });
  });

  it.each([
    ["no library file in the folder", [], 0],
    ["a folder that cannot be listed", null, 0],
    ["another library file", ["other.EMP"], 1],
  ] as const)("%s", async (_name, names, dialogs) => {
    const { access } = folder({ "/b/board.emn": "EMN", "/b/other.EMP": "EMP" });
    const asked: string[] = [];
    access.listFolderFiles = async () => {
      if (names === null) throw new Error("Permission denied");
      return [...names];
    };
    access.pickEmpFile = async (dir) => {
      asked.push(dir);
      return "/b/other.EMP";
    };
    const pair = await loadIdfFilePairFromEmnPath("/b/board.emn", access);
    expect(asked).toEqual(dialogs === 0 ? [] : ["/b"]);
    expect(pair.empFound).toBe(dialogs === 1);
  });
});
