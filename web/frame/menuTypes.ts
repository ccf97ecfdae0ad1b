/** A File item's handler: called with the select event; its result is not looked at. */
export type FileMenuHandler = (event: Event) => unknown;
/** A Library or Tool item's handler: called without arguments; a failed pending result is reported. */
export type MenuActionHandler = () => unknown;

/** The handlers a page hands the menu bar; every one is optional. */
export interface AppMenubarProps {
  onNew?: FileMenuHandler;
  onImport?: FileMenuHandler;
  onImportOdb?: FileMenuHandler;
  onOpenProject?: FileMenuHandler;
  onSaveProject?: FileMenuHandler;
  onSaveProjectAs?: FileMenuHandler;
  onRefreshFromLibrary?: MenuActionHandler;
  onEditStackup?: MenuActionHandler;
  onExportIdf?: MenuActionHandler;
  onExportOdb?: MenuActionHandler;
  onExportCleanedEcxml?: MenuActionHandler;
  onExportEcxml?: MenuActionHandler;
  onExportThermalPadEcxml?: MenuActionHandler;
  onExportStepSolid?: MenuActionHandler;
  onExportExcel?: MenuActionHandler;
  onDiagnostics?: MenuActionHandler;
  /** Passed by the board page; the menu bar does not use it. */
  hasLoadedProject?: boolean;
}
