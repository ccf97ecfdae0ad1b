// Project paths as the workspace page handles them: Windows-style paths keep
// their backslashes. Paths compare exactly: the host keeps one entry per file,
// folding letter case only where the file system does, so two texts that
// differ in case are two projects here.

/** The text after the last separator, backslashes read as "/". */
export function fileNameOfPath(path: string): string {
  const normalized = path.replace(/\\/g, "/");
  return normalized.slice(normalized.lastIndexOf("/") + 1);
}

export function ensureCvprojExtension(name: string): string {
  if (name === "") return "";
  return name.toLowerCase().endsWith(".cvproj") ? name : `${name}.cvproj`;
}

/** The path with its file name replaced, in the path's own separator. */
export function replaceFileName(path: string, newName: string): string {
  const backslash = path.includes("\\");
  const normalized = path.replace(/\\/g, "/");
  const cut = normalized.lastIndexOf("/");
  const joined = cut < 0 ? newName : `${normalized.slice(0, cut)}/${newName}`;
  return backslash ? joined.replace(/\//g, "\\") : joined;
}

export const samePath = (a: string, b: string) => a === b;

/** "board.cvproj" proposes "board_copy.cvproj". */
export function duplicateProposal(path: string): string {
  const name = fileNameOfPath(path);
  const stem = name.toLowerCase().endsWith(".cvproj") ? name.slice(0, -".cvproj".length) : name;
  return ensureCvprojExtension(`${stem}_copy.cvproj`);
}

/** Comma-separated tags, trimmed, empty pieces dropped. */
export function splitTags(text: string): string[] {
  return text
    .split(",")
    .map((t) => t.trim())
    .filter((t) => t !== "");
}

/** Keeps the selected paths that still name a listed project. */
export function pruneSelection(selection: readonly string[], projectPaths: readonly string[]): string[] {
  return selection.filter((s) => projectPaths.some((p) => samePath(p, s)));
}
