import { pathExists, readTextFile } from "@/frame/commands";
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
}

const HOST_FILES: IdfFileAccess = {
  readTextFile: (path) => readTextFile(path),
  pathExists: (path) => pathExists(path),
};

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
  const read = (path: string) => files.readTextFile(path).catch((error: unknown) => Promise.reject(new Error(fileErrorText(path, error))));
  const emnFile = textFile(await read(emnPath), emnPath);
  for (const candidate of empPathCandidates(emnPath)) {
    if (!(await files.pathExists(candidate))) continue;
    const empFile = textFile(await read(candidate), candidate);
    return { emnFile, empFile, empPath: candidate, empFound: true };
  }
  // The warning names the lower-case name, the one the user is told to provide.
  return { emnFile, empFile: null, empPath: resolveEmpPath(emnPath), empFound: false };
}
