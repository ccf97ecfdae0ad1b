// Path helpers of the IDF road: pure text functions over paths as the host
// gives them, with either separator.

/** The last component of a path: the text after its last "/" or "\". */
export function basename(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(cut + 1);
}

function splitFolder(path: string): { folder: string; name: string } {
  const cut = path.lastIndexOf("/");
  return cut < 0 ? { folder: "", name: path } : { folder: path.slice(0, cut + 1), name: path.slice(cut + 1) };
}

/** The library file beside a board file: the board's base name with ".emp". */
export function resolveEmpPath(emnPath: string): string {
  const windows = emnPath.includes("\\");
  const { folder, name } = splitFolder(emnPath.replaceAll("\\", "/"));
  const base = name.toLowerCase().endsWith(".emn") ? name.slice(0, -4) : name;
  const joined = folder + base + ".emp";
  return windows ? joined.replaceAll("/", "\\") : joined;
}

/**
 * Where the library file may be, in the order tried: the lower-case name,
 * then the board's own letter case (BOARD.EMN gives BOARD.EMP, b.Emn b.Emp),
 * then ".EMP". Tools on Windows write upper-case names, which a
 * case-sensitive file system does not find under ".emp".
 */
export function empPathCandidates(emnPath: string): string[] {
  const lower = resolveEmpPath(emnPath);
  const candidates = [lower];
  const add = (path: string) => {
    if (!candidates.includes(path)) candidates.push(path);
  };
  const extension = emnPath.slice(-4);
  if (extension.toLowerCase() === ".emn") {
    const n = extension[3];
    const p = n === "N" ? "P" : "p";
    add(lower.slice(0, -4) + extension.slice(0, 3) + p);
  }
  add(lower.slice(0, -4) + ".EMP");
  return candidates;
}
