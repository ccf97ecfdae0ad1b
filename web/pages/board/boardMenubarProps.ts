import type { AppMenubarProps } from "@/frame/menuTypes";

/** Every handler the board page may give the menu bar. */
export type BoardMenuHandlers = Omit<AppMenubarProps, "hasLoadedProject">;

export interface BoardMenuConditions {
  /** The store holds a board model. */
  hasModel: boolean;
  /** An import or an open has set the store's file name. */
  hasFileName: boolean;
  /** An imported ODB++ archive is held by the page. */
  hasOdbArchive: boolean;
}

type Rule = "always" | "fileName" | "model" | "odbArchive";

// When each item gets the page's handler; without it the menu bar falls back
// to its own behaviour (a disabled item, or a built-in action).
const RULES: Record<keyof BoardMenuHandlers, Rule> = {
  onImport: "always",
  onImportOdb: "always",
  onOpenProject: "always",
  onNew: "always",
  onSaveProject: "fileName",
  onSaveProjectAs: "fileName",
  onExportIdf: "fileName",
  onExportCleanedEcxml: "fileName",
  onExportEcxml: "fileName",
  onExportThermalPadEcxml: "fileName",
  onExportOdb: "odbArchive",
  onExportStepSolid: "model",
  onExportExcel: "always",
  onDiagnostics: "always",
  onEditStackup: "always",
  onRefreshFromLibrary: "model",
};

function applies(rule: Rule, conditions: BoardMenuConditions): boolean {
  if (rule === "fileName") return conditions.hasFileName;
  if (rule === "model") return conditions.hasModel;
  if (rule === "odbArchive") return conditions.hasOdbArchive;
  return true;
}

/** The menu bar's properties: each given handler, passed while its rule holds. */
export function buildBoardMenubarProps(handlers: BoardMenuHandlers, conditions: BoardMenuConditions): AppMenubarProps {
  const props: Record<string, unknown> = { hasLoadedProject: conditions.hasModel };
  for (const [key, handler] of Object.entries(handlers)) {
    const rule = RULES[key as keyof BoardMenuHandlers];
    if (handler !== undefined && rule !== undefined && applies(rule, conditions)) props[key] = handler;
  }
  return props as AppMenubarProps;
}
