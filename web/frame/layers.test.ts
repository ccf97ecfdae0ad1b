// The frame stands below the features: it takes the board's facts and the
// built-in actions from the pages, never from a feature module.

import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const FRAME = join(import.meta.dirname, ".");
const SOURCE = /\.(ts|tsx)$/;
const TEST = /\.test\.(ts|tsx)$|^test[A-Z].*\.ts$/;

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return SOURCE.test(name) && !TEST.test(name) ? [path] : [];
  });
}

// Every form a module is named in: static and dynamic imports, re-exports.
const MODULE_NAME = /(?:\bfrom\s*|\bimport\s*\(\s*|\bimport\s+)["']([^"']+)["']/g;

const UPWARD = /^(?:@\/|(?:\.\.\/)+)(?:features|pages)\b/;

function upwardImports(text: string): string[] {
  return [...text.matchAll(MODULE_NAME)].map((m) => m[1]).filter((name) => UPWARD.test(name));
}

describe("the frame's imports", () => {
  it("name no feature and no page module", () => {
    const files = sources(FRAME);
    expect(files).toContain(join(FRAME, "AppMenubar.tsx"));
    const offenders = files.flatMap((path) =>
      upwardImports(readFileSync(path, "utf8")).map((name) => `${relative(FRAME, path)}: ${name}`),
    );
    expect(offenders).toEqual([]);
  });

  it.each([
    ['import { x } from "@/features/board/store";', true],
    ['import type { PcbProject } from "@/features/board/model";', true],
    ['export { y } from "../features/export/actions";', true],
    ['const m = await import("@/pages/frameBinding");', true],
    ['import "@/features/odb/previewWorker";', true],
    ['import { cn } from "./ui/cn";', false],
    ['import { addLog } from "@/frame/commands";', false],
  ])("%s is caught: %s", (line, caught) => {
    expect(upwardImports(line).length > 0).toBe(caught);
  });
});
