// The page's command wrappers and the host's one table of commands name the
// same commands: a name the host does not register fails only when a user
// reaches that action, so this reads both sources and compares them.

import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const ROOT = join(import.meta.dirname, "..", "..");

// Commands the host keeps for the window-less driver; no page calls them.
const DRIVER_ONLY = new Set(["workspace_list_projects"]);

function hostCommandNames(tableSource: string): string[] {
  return [...tableSource.matchAll(/\{\s*"([a-z0-9_]+)"\s*,\s*&commands::/g)].map((m) => m[1]);
}

function pageCommandNames(wrapperSource: string): string[] {
  return [...wrapperSource.matchAll(/\binvokeCommand\s*(?:<[^()]*?>)?\(\s*"([a-z0-9_]+)"/g)].map((m) => m[1]);
}

const host = hostCommandNames(readFileSync(join(ROOT, "src/commands/command_table.cpp"), "utf8"));
const page = pageCommandNames(readFileSync(join(ROOT, "web/frame/commands.ts"), "utf8"));

describe("the command names", () => {
  it("are read from both sources", () => {
    expect(host).toContain("db_get_parts");
    expect(page).toContain("db_get_parts");
  });

  it("that the pages call are all registered by the host", () => {
    expect(page.filter((name) => !host.includes(name))).toEqual([]);
  });

  it("that the host registers are all called by a page, but the driver's own", () => {
    expect(host.filter((name) => !page.includes(name) && !DRIVER_ONLY.has(name))).toEqual([]);
  });

  it.each([
    ['invokeCommand<PartRecord[]>("db_get_parts", { q })', ["db_get_parts"]],
    ['invokeCommand(\n    "fs_open_path",\n    { path })', ["fs_open_path"]],
    ['invokeCommand<Array<string | null>>("fs_list_folder_files")', ["fs_list_folder_files"]],
    ["invokeCommand(name, args)", []],
  ])("a wrapper's name is found in %j", (source, names) => {
    expect(pageCommandNames(source)).toEqual(names);
  });
});
