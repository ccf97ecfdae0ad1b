// The host's layers call only downwards: a source file includes headers of
// its own folder or of a lower layer, never of a higher one or a sibling.
// Run: node scripts/lint/host-layers.mjs [root]; exits 1 and lists each
// upward include.

import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";

// Lowest first; folders of one rank may not include each other.
export const LAYERS = [
  ["core"],
  ["settings"],
  ["db"],
  ["step_export"],
  ["dispatch"],
  ["dialogs"],
  ["commands"],
  ["shell", "tools"],
];

const rankOf = new Map(LAYERS.flatMap((folders, rank) => folders.map((folder) => [folder, rank])));

const INCLUDE = /^\s*#\s*include\s*"([a-z_]+)\/[^"]+"/gm;

/** The upward includes of one file's text, as "<folder>/..." names. */
export function upwardIncludes(folder, text) {
  const own = rankOf.get(folder);
  if (own === undefined) return [];
  return [...text.matchAll(INCLUDE)]
    .filter(([, target]) => target !== folder && rankOf.has(target) && rankOf.get(target) >= own)
    .map(([line]) => line.trim());
}

function sources(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(cpp|h)$/.test(name) ? [path] : [];
  });
}

/** Every upward include under `<root>/src`, as "path: #include ..." lines. */
export function findUpwardIncludes(root) {
  const src = join(root, "src");
  return sources(src).flatMap((path) => {
    const folder = relative(src, path).split(sep)[0];
    return upwardIncludes(folder, readFileSync(path, "utf8")).map((line) => `${relative(root, path)}: ${line}`);
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const root = process.argv[2] ?? join(fileURLToPath(import.meta.url), "..", "..", "..");
  const found = findUpwardIncludes(root);
  for (const line of found) console.error(`upward include: ${line}`);
  if (found.length > 0) {
    console.error(`The host's layers, lowest first: ${LAYERS.map((f) => f.join(" | ")).join(", ")}.`);
    process.exit(1);
  }
}
