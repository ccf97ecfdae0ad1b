import { describe, expect, it } from "vitest";
import { windowTitle } from "./windowTitle";

describe("windowTitle", () => {
  it.each([
    ["nothing loaded", null, null, false, "Corvadel"],
    ["an imported board", null, "sample_design.tgz", true, "• sample_design.tgz — Corvadel"],
    ["a saved project", "/home/u/boards/Amp rev B.cvproj", "amp.emn", false, "Amp rev B — Corvadel"],
    ["a project with changes", "/home/u/boards/amp.cvproj", "amp.emn", true, "• amp — Corvadel"],
    ["a project file of another ending", "/home/u/amp.json", null, false, "amp.json — Corvadel"],
    ["a blank board name", null, "  ", true, "Corvadel"],
  ])("%s", (_name, projectPath, boardName, unsaved, title) => {
    expect(windowTitle({ projectPath, boardName, unsaved })).toBe(title);
  });
});
