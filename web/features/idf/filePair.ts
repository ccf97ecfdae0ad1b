import { pathExists, readTextFile } from "@/frame/commands";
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

const HOST_FILES: IdfFileAccess = { readTextFile, pathExists };

function textFile(text: string, path: string): File {
  return new File([text], basename(path), { type: "text/plain" });
}

/**
 * Reads a board file and the library file beside it through the host. A
 * missing library file is no failure; a read that fails rejects the call.
 */
export async function loadIdfFilePairFromEmnPath(
  emnPath: string,
  files: IdfFileAccess = HOST_FILES,
): Promise<IdfFilePair> {
  const emnFile = textFile(await files.readTextFile(emnPath), emnPath);
  for (const candidate of empPathCandidates(emnPath)) {
    if (!(await files.pathExists(candidate))) continue;
    const empFile = textFile(await files.readTextFile(candidate), candidate);
    return { emnFile, empFile, empPath: candidate, empFound: true };
  }
  // The warning names the lower-case name, the one the user is told to provide.
  return { emnFile, empFile: null, empPath: resolveEmpPath(emnPath), empFound: false };
}
