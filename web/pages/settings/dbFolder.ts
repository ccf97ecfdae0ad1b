// What the database folder field accepts before it goes to the host.

export const RELATIVE_FOLDER = "Choose an absolute folder path";

/**
 * Why the folder text cannot be saved, or null. A relative folder would land
 * wherever the program happens to run; "~" and "~/..." are the home folder
 * (the host expands them); an empty field means the default folder.
 */
export function dbFolderError(text: string): string | null {
  if (text.trim() === "") return null;
  if (text.startsWith("/") || text === "~" || text.startsWith("~/")) return null;
  return RELATIVE_FOLDER;
}
