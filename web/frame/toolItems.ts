import type { AppMenubarProps, MenuActionHandler } from "./menuTypes";

/** Tool items that follow the handler / built-in / go-home rule ("Option" is a plain link). */
export type ToolItemKey =
  | "editStackup"
  | "exportIdf"
  | "exportOdb"
  | "exportCleanedEcxml"
  | "exportEcxml"
  | "exportThermalPadEcxml"
  | "exportStepSolid"
  | "exportExcel"
  | "diagnostics";

/** Tool items that have a built-in action run on the store's board when the page gives none. */
export type BuiltInToolKey = Exclude<ToolItemKey, "editStackup" | "exportOdb">;

/** The menu bar properties that hold a Library or Tool handler. */
export type ActionHandlerProp = {
  [K in keyof AppMenubarProps]-?: NonNullable<AppMenubarProps[K]> extends MenuActionHandler ? K : never;
}[keyof AppMenubarProps];

export interface ToolItemSpec {
  key: ToolItemKey;
  label: string;
  prop: ActionHandlerProp;
  /** Without a handler, off the board page, the item leads to the board page. */
  fallsBackHome: boolean;
}

export const TOOL_ITEMS_BEFORE_OPTION: readonly ToolItemSpec[] = [
  { key: "editStackup", label: "PCB Stackup Editor...", prop: "onEditStackup", fallsBackHome: true },
];

export const TOOL_ITEMS_AFTER_SEPARATOR: readonly ToolItemSpec[] = [
  { key: "exportIdf", label: "Export IDF", prop: "onExportIdf", fallsBackHome: true },
  { key: "exportOdb", label: "Export ODB++", prop: "onExportOdb", fallsBackHome: false },
  { key: "exportCleanedEcxml", label: "Export ECXML", prop: "onExportCleanedEcxml", fallsBackHome: true },
  { key: "exportEcxml", label: "Export thermal via ECXML", prop: "onExportEcxml", fallsBackHome: true },
  {
    key: "exportThermalPadEcxml",
    label: "Export thermal pad ECXML",
    prop: "onExportThermalPadEcxml",
    fallsBackHome: true,
  },
  { key: "exportStepSolid", label: "Export STEP Solid", prop: "onExportStepSolid", fallsBackHome: true },
  { key: "exportExcel", label: "Export FloEFD EDA Bridge (Excel)", prop: "onExportExcel", fallsBackHome: true },
  { key: "diagnostics", label: "Diagnostics", prop: "onDiagnostics", fallsBackHome: true },
];

export type ToolItemAction = { kind: "call"; handler: MenuActionHandler } | { kind: "go-home" } | { kind: "nothing" };

export interface ResolvedToolItem {
  enabled: boolean;
  action: ToolItemAction;
}

/**
 * The page's handler wins, else the built-in action. Without either the item
 * is enabled only off the board page, where it takes the user to "/".
 */
export function resolveToolItem(
  pagePath: string,
  pageHandler: MenuActionHandler | undefined,
  builtIn: MenuActionHandler | undefined,
  fallsBackHome: boolean,
): ResolvedToolItem {
  const handler = pageHandler ?? builtIn;
  if (handler !== undefined) return { enabled: true, action: { kind: "call", handler } };
  if (fallsBackHome && pagePath !== "/") return { enabled: true, action: { kind: "go-home" } };
  return { enabled: false, action: { kind: "nothing" } };
}

/**
 * Calls a menu handler right away (so it still runs inside the user's
 * gesture) and writes a failure, thrown or rejected, to the console.
 */
export function runReported(handler: MenuActionHandler, failurePrefix: string): void {
  try {
    Promise.resolve(handler()).catch((error: unknown) => console.error(failurePrefix, error));
  } catch (error) {
    console.error(failurePrefix, error);
  }
}
