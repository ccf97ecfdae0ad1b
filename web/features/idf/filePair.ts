import { listFolderFiles, pathExists, pickEmpFile, readTextFile } from "@/frame/commands";
import { fileErrorText } from "@/frame/errorText";
import { basename, empPathCandidates, resolveEmpPath } from "./paths";

export interface IdfFilePair {
  emnFile: File;
  empFile: File | null;
  empPath: string;
  empFound: boolean;
}

/** The host commands the loader uses; the page's wrappers unless a test gives its own. */
export interface IdfFileAccess {
  readTextFile: (path: string) => Promise<string>;
  pathExists: (path: string) => Promise<boolean>;
  /** Names of the folder's files with the extension; absent: no folder is looked into. */
  listFolderFiles?: (folder: string, extension: string) => Promise<string[]>;
  /** The library file dialog, starting in the folder; null when cancelled. */
  pickEmpFile?: (folder: string) => Promise<string | null>;
}

const HOST_FILES: IdfFileAccess = {
  readTextFile: (path) => readTextFile(path),
  pathExists: (path) => pathExists(path),
  listFolderFiles: (folder, extension) => listFolderFiles(folder, extension),
  pickEmpFile: (folder) => pickEmpFile(folder),
};

/**
 * When the board's own library file is missing but its folder holds other
 * library files (a pair such as board.emn with library.emp), the user picks
 * one in that folder. Null when there is none or the dialog is cancelled.
 */
async function pickLibraryBeside(emnPath: string, files: IdfFileAccess): Promise<string | null> {
  if (files.listFolderFiles === undefined || files.pickEmpFile === undefined) return null;
  const cut = emnPath.lastIndexOf("/");
  if (cut < 0) return null;
  const folder = cut === 0 ? "/" : emnPath.slice(0, cut);
  const others = await files.listFolderFiles(folder, "emp").catch(() => [] as string[]);
  if (others.length === 0) return null;
  return files.pickEmpFile(folder);
}

// The text each loaded file was made from. Reading a large file back out of
// the web view's blob store takes seconds, and the import needs the text
// three times (panel test, processing, thickness pre-read).
const loadedTexts = new WeakMap<File, string>();

function textFile(text: string, path: string): File {
  const file = new File([text], basename(path), { type: "text/plain" });
  loadedTexts.set(file, text);
  return file;
}

/** A file's text: kept from loading when this module made the file, else read. */
export function fileText(file: File): Promise<string> {
  const known = loadedTexts.get(file);
  return known !== undefined ? Promise.resolve(known) : file.text();
}

/**
 * Reads a board file and the library file beside it through the host. A
 * missing library file is no failure; a read that fails rejects the call.
 */
export async function loadIdfFilePairFromEmnPath(
  emnPath: string,
  files: IdfFileAccess = HOST_FILES,
): Promise<IdfFilePair> {
  // The host's read error does not say which file it was.
  const read = (path: string) =>
    files.readTextFile(path).catch((error: unknown) => Promise.reject(new Error(fileErrorText(path, error))));
  const emnFile = textFile(await read(emnPath), emnPath);
  for (const candidate of empPathCandidates(emnPath)) {
    if (!(await files.pathExists(candidate))) continue;
    const empFile = textFile(await read(candidate), candidate);
    return { emnFile, empFile, empPath: candidate, empFound: true };
  }
  const picked = await pickLibraryBeside(emnPath, files);
  if (picked !== null) {
    const empFile = textFile(await read(picked), picked);
    return { emnFile, empFile, empPath: picked, empFound: true };
  }
  // The warning names the lower-case name, the one the user is told to provide.
  return { emnFile, empFile: null, empPath: resolveEmpPath(emnPath), empFound: false };
}
