import { listFolderFiles, pathExists, pickEmpFile, readTextFile } from "@/frame/commands";
import { errorMessage, fileErrorText, plainErrorWords } from "@/frame/errorText";
import { basename, empPathCandidates, resolveEmpPath } from "./paths";

export interface IdfLibraryLookup {
  empFile: File | null;
  empPath: string;
  empFound: boolean;
}

export interface IdfFilePair extends IdfLibraryLookup {
  emnFile: File;
}

/** The host's refusal of a file that is not UTF-8 (the bridge hands it on in plain words). */
export const NOT_UTF8 = "stream did not contain valid UTF-8";

/** The host commands the loader uses; the page's wrappers unless a test gives its own. */
export interface IdfFileAccess {
  readTextFile: (path: string) => Promise<string>;
  /** The file read as Windows-1252; absent: a file that is not UTF-8 is not read. */
  readWindows1252Text?: (path: string) => Promise<string>;
  pathExists: (path: string) => Promise<boolean>;
  /** Names of the folder's files with the extension; absent: no folder is looked into. */
  listFolderFiles?: (folder: string, extension: string) => Promise<string[]>;
  /** The library file dialog, starting in the folder; null when cancelled. */
  pickEmpFile?: (folder: string) => Promise<string | null>;
}

const HOST_FILES: IdfFileAccess = {
  readTextFile: (path) => readTextFile(path),
  readWindows1252Text: (path) => readTextFile(path, "windows-1252"),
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
// Files whose bytes were not UTF-8 and were read as Windows-1252.
const readAs1252 = new WeakSet<File>();

function textFile(text: string, path: string, windows1252: boolean): File {
  const file = new File([text], basename(path), { type: "text/plain" });
  loadedTexts.set(file, text);
  if (windows1252) readAs1252.add(file);
  return file;
}

/** A file's text: kept from loading when this module made the file, else read. */
export function fileText(file: File): Promise<string> {
  const known = loadedTexts.get(file);
  return known !== undefined ? Promise.resolve(known) : file.text();
}

/** True when the loader read the file as Windows-1252, its bytes not being UTF-8. */
export function wasReadAsWindows1252(file: File): boolean {
  return readAs1252.has(file);
}

/**
 * One file through the host: as UTF-8, else (Windows ECAD tools write their
 * code page: a µ or ° in a name) as Windows-1252. Errors name the file.
 */
async function readFile(path: string, files: IdfFileAccess): Promise<File> {
  // The host's read error does not say which file it was.
  const named = (error: unknown) => Promise.reject(new Error(fileErrorText(path, error)));
  try {
    return textFile(await files.readTextFile(path), path, false);
  } catch (error) {
    const message = errorMessage(error);
    if (files.readWindows1252Text === undefined || !plainErrorWords(message).includes(plainErrorWords(NOT_UTF8)))
      return named(error);
    return textFile(await files.readWindows1252Text(path).catch(named), path, true);
  }
}

/** Reads a board file through the host; a read that fails rejects, naming the file. */
export function readIdfBoardFile(emnPath: string, files: IdfFileAccess = HOST_FILES): Promise<File> {
  return readFile(emnPath, files);
}

/**
 * Finds and reads the library file of a board file. A missing library file
 * is no failure; one that exists but cannot be read rejects the call.
 */
export async function loadIdfLibraryFor(emnPath: string, files: IdfFileAccess = HOST_FILES): Promise<IdfLibraryLookup> {
  for (const candidate of empPathCandidates(emnPath)) {
    if (!(await files.pathExists(candidate))) continue;
    return { empFile: await readFile(candidate, files), empPath: candidate, empFound: true };
  }
  const picked = await pickLibraryBeside(emnPath, files);
  if (picked !== null) return { empFile: await readFile(picked, files), empPath: picked, empFound: true };
  // The warning names the lower-case name, the one the user is told to provide.
  return { empFile: null, empPath: resolveEmpPath(emnPath), empFound: false };
}

/** Reads a board file and the library file beside it through the host. */
export async function loadIdfFilePairFromEmnPath(
  emnPath: string,
  files: IdfFileAccess = HOST_FILES,
): Promise<IdfFilePair> {
  const emnFile = await readIdfBoardFile(emnPath, files);
  return { emnFile, ...(await loadIdfLibraryFor(emnPath, files)) };
}
