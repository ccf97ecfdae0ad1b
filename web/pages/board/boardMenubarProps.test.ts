import { describe, expect, it } from "vitest";
import { buildBoardMenubarProps, type BoardMenuConditions } from "./boardMenubarProps";

const handler = () => undefined;
const ALL = {
  onImport: handler,
  onImportOdb: handler,
  onOpenProject: handler,
  onNew: handler,
  onSaveProject: handler,
  onSaveProjectAs: handler,
  onExportIdf: handler,
  onExportCleanedEcxml: handler,
  onExportEcxml: handler,
  onExportThermalPadEcxml: handler,
  onExportOdb: handler,
  onExportStepSolid: handler,
  onExportExcel: handler,
  onDiagnostics: handler,
  onEditStackup: handler,
  onRefreshFromLibrary: handler,
};
const ALWAYS = ["onImport", "onImportOdb", "onOpenProject", "onNew", "onExportExcel", "onDiagnostics", "onEditStackup"];
const WITH_FILE = [
  "onSaveProject",
  "onSaveProjectAs",
  "onExportIdf",
  "onExportCleanedEcxml",
  "onExportEcxml",
  "onExportThermalPadEcxml",
];

describe("buildBoardMenubarProps", () => {
  it.each<[string, BoardMenuConditions, string[]]>([
    ["nothing loaded", { hasModel: false, hasFileName: false, hasOdbArchive: false }, ALWAYS],
    [
      "a model without a file name",
      { hasModel: true, hasFileName: false, hasOdbArchive: false },
      [...ALWAYS, "onExportStepSolid", "onRefreshFromLibrary"],
    ],
    [
      "an imported IDF board",
      { hasModel: true, hasFileName: true, hasOdbArchive: false },
      [...ALWAYS, ...WITH_FILE, "onExportStepSolid", "onRefreshFromLibrary"],
    ],
    ["an imported ODB++ archive", { hasModel: true, hasFileName: true, hasOdbArchive: true }, Object.keys(ALL)],
  ])("%s", (_name, conditions, passed) => {
    const props = buildBoardMenubarProps(ALL, conditions);
    expect(
      Object.keys(props)
        .filter((k) => k !== "hasLoadedProject")
        .sort(),
    ).toEqual([...passed].sort());
    expect(props.hasLoadedProject).toBe(conditions.hasModel);
  });

  it("leaves a handler the page does not have unpassed", () => {
    const props = buildBoardMenubarProps(
      { onImport: handler },
      { hasModel: true, hasFileName: true, hasOdbArchive: true },
    );
    expect(props).toEqual({ onImport: handler, hasLoadedProject: true });
  });
});
