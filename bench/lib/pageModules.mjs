// What the Node benchmarks share: the page modules bundled as the program
// ships them, and one place and form for their figures.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { rolldown } from "rolldown";

export const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

// Packages stay outside the bundle and load from node_modules, as in the tests.
const isPackage = (id) => !id.startsWith(".") && !id.startsWith("/") && !id.startsWith("@/") && !id.startsWith("\0");

/**
 * The page modules at `paths` (from the repository root, e.g.
 * "/web/features/idf/emn.ts"), bundled together as the program's pages are
 * built: calls between modules are plain calls, not the getters a module
 * runner puts between them, so the figures are those of the shipped code.
 */
export async function loadPageModules(...paths) {
  const bundleRoot = resolve(root, "bench/results");
  mkdirSync(bundleRoot, { recursive: true });
  const dir = mkdtempSync(join(bundleRoot, ".bundle-"));
  process.on("exit", () => rmSync(dir, { recursive: true, force: true }));
  const bundle = await rolldown({
    input: Object.fromEntries(paths.map((path, i) => [`entry${i}`, resolve(root, `.${path}`)])),
    platform: "node",
    logLevel: "silent",
    resolve: { alias: { "@": resolve(root, "web") } },
    external: isPackage,
    transform: { define: { "import.meta.env": JSON.stringify({ MODE: "production", DEV: false, PROD: true }) } },
  });
  await bundle.write({ dir, format: "esm", entryFileNames: "[name].mjs", chunkFileNames: "[name]-[hash].mjs" });
  await bundle.close();
  return Promise.all(paths.map((_, i) => import(pathToFileURL(join(dir, `entry${i}.mjs`)).href)));
}

/** Writes the rows to bench/results/<name>.json with the run's facts. */
export function writeBenchResults(name, runs, rows) {
  const resultsDir = resolve(root, "bench/results");
  mkdirSync(resultsDir, { recursive: true });
  writeFileSync(
    resolve(resultsDir, name),
    JSON.stringify({ node: process.version, runs, generatedAt: new Date().toISOString(), rows }, null, 2),
  );
}
