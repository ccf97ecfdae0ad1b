// What the Node benchmarks share: the page modules loaded through Vite as
// the tests load them, and one place and form for their figures.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { createServer } from "vite";

export const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/** A Vite server that only loads modules (no HTTP, no reloads), with the "@" alias of the pages. */
export function pageModuleServer() {
  return createServer({
    root,
    configFile: false,
    logLevel: "error",
    appType: "custom",
    server: { middlewareMode: true, hmr: false, ws: false },
    resolve: { alias: { "@": resolve(root, "web") } },
  });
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
