// The window's title: what it holds, then the product, as desktop windows
// are titled; "• " in front while the work is not saved.

export const PRODUCT_TITLE = "Corvadel";

export interface WindowTitleInput {
  /** The project file the board is saved in, or null. */
  projectPath: string | null;
  /** The board's own name (the imported file's), or null. */
  boardName: string | null;
  unsaved: boolean;
}

function fileName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
}

export function windowTitle({ projectPath, boardName, unsaved }: WindowTitleInput): string {
  const project = projectPath === null ? "" : fileName(projectPath).replace(/\.cvproj$/i, "");
  const name = project.trim() !== "" ? project : (boardName ?? "").trim();
  if (name === "") return PRODUCT_TITLE;
  return `${unsaved ? "• " : ""}${name} — ${PRODUCT_TITLE}`;
}
