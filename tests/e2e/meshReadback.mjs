// Reads exported STL and OBJ files back with meshio, a reader independent of the program's writers.
import { execFileSync } from "node:child_process";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const READ_BACK = join(resolve(dirname(fileURLToPath(import.meta.url)), "../.."), "tests", "support", "mesh_readback.py");

export const hasMeshio = (() => {
  try {
    execFileSync("/usr/bin/python3", ["-c", "import meshio"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
})();

/** The read-back summary of an STL and an OBJ export (see mesh_readback.py). */
export function readMeshes(stl, obj) {
  return JSON.parse(execFileSync("/usr/bin/python3", [READ_BACK, stl, obj], { encoding: "utf8", maxBuffer: 1 << 26 }));
}
