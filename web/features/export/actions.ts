// The export actions of the board page and the menu bar: check the board,
// run a writer, hand the file to the download, log and notify. Failures are
// reported here and never reach the caller.

import { useMemo } from "react";
import { toast } from "sonner";
import type { PcbProject } from "@/features/board/model";
import type { LogLevel } from "@/frame/commands";
import { buildCleanedEcxmlBytes } from "./cleanedEcxml";
import { downloadBlob, notifyDownloadStarted, notifyExportFailed } from "./download";
import { ECXML_TYPE } from "./ecxml";
import { buildCleanedIdfPackageInTurns } from "./idfPackage";
import { buildPowerListRows, exportComponentsExcel } from "./powerList";
import {
  activeComponents,
  cleanedEcxmlFileName,
  filterBySide,
  hasActiveComponentOn,
  powerListFileName,
  sideFileTag,
  thermalPadFileName,
  thermalViaFileName,
} from "./text";
import {
  buildThermalPadEcxmlBytes,
  buildThermalViaEcxmlBytes,
  type ThermalPadOptions,
  type ThermalViaOptions,
} from "./thermalEcxml";

export type AddLog = (message: string, level?: LogLevel) => void;

export interface ProjectExportInput {
  project: PcbProject | null | undefined;
  importedFileName: string | null | undefined;
  includeHoles: boolean;
  setIsProcessing: (value: boolean) => void;
  setProgress: (value: number) => void;
  addLog: AddLog;
}

export interface ProjectExportActions {
  handleExportIdf: () => Promise<void>;
  handleExportCleanedEcxml: () => Promise<void>;
  handleExportEcxml: (options?: ThermalViaOptions) => Promise<void>;
  handleExportThermalPadEcxml: (options?: ThermalPadOptions) => Promise<void>;
}

export const THERMAL_PAD_TOP_ERROR = "Top-side thermal pad export requires a valid PCB thickness.";

export const NO_COMPONENTS_REASON = "The board has no components.";
export const NO_OUTLINE_REASON = "The board has no outline: this export writes the board's outline.";

/** Why the IDF and cleaned ECXML exports cannot write the board (they need instances and an outline), or null. */
export function missingBoardDataReason(project: PcbProject | null | undefined): string | null {
  if (project === null || project === undefined) return "No board is loaded.";
  if (Object.keys(project.instances).length === 0) return NO_COMPONENTS_REASON;
  return (project.board.outlineLoops ?? []).some((loop) => loop.length > 0) ? null : NO_OUTLINE_REASON;
}

/** The board when the export can write it; else the guard's log line, the failure notification with the reason, and null. */
function boardDataOrRefuse(input: ProjectExportInput, logLine: string, title: string): PcbProject | null {
  const project = input.project;
  const reason = missingBoardDataReason(project);
  if (reason === null && project) return project;
  input.addLog(logLine, "error");
  // Without any board the other exports only log too; a board the export cannot write is told why.
  if (project) toast.error(title, { description: reason ?? "" });
  return null;
}

const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export const NOTHING_TO_EXPORT = "Nothing to export";

/**
 * Why an export would hold no component, or null when it would hold one.
 * With a side filter, active components on the other side only count as none.
 */
export function nothingToExportReason(project: PcbProject, side?: unknown): string | null {
  // Listing a large board's components takes tens of ms; the first active one answers.
  if (hasActiveComponentOn(project, sideFileTag(side))) return null;
  const active = activeComponents(project);
  if (active.length === 0) {
    const all = Object.keys(project.instances).length;
    if (all === 0) return "The board has no components";
    return (
      `No component is active: ${all} of ${all} components are inactive. ` +
      "Activate components in the table, or add their part numbers to the library."
    );
  }
  const tag = sideFileTag(side);
  if (tag !== "both" && filterBySide(active, tag).length === 0) {
    return `No active component is on the ${tag} side: all ${active.length} active components are on the ${tag === "top" ? "bottom" : "top"} side.`;
  }
  return null;
}

/** Refuses an export that would write no component: a log line and the notification. */
function refusedAsEmpty(input: ProjectExportInput, project: PcbProject, side?: unknown): boolean {
  const reason = nothingToExportReason(project, side);
  if (reason === null) return false;
  input.addLog(`${NOTHING_TO_EXPORT}: ${reason}`, "error");
  toast.error(NOTHING_TO_EXPORT, { description: reason });
  return true;
}

function failed(input: ProjectExportInput, logPrefix: string, title: string, error: unknown): void {
  console.error(error);
  input.addLog(`${logPrefix}: ${String(error)}`, "error");
  notifyExportFailed(title, error);
}

export function createProjectExportActions(input: ProjectExportInput): ProjectExportActions {
  const { addLog } = input;

  async function handleExportIdf(): Promise<void> {
    const project = boardDataOrRefuse(
      input,
      "No project data available for FloTHERM export.",
      "FloTHERM export failed",
    );
    if (project === null) return;
    if (refusedAsEmpty(input, project)) return;
    try {
      input.setIsProcessing(true);
      input.setProgress(10);
      addLog(`Exporting FloTHERM IDF package: ${input.importedFileName ?? "project"}`, "info");
      // Made between turns of the page: a large board's package takes long enough to hold the window.
      const pkg = await buildCleanedIdfPackageInTurns(project, input.importedFileName, input.includeHoles);
      input.setProgress(80);
      downloadBlob(pkg.blob, pkg.filename);
      input.setProgress(100);
      addLog(`FloTHERM IDF package exported and downloaded (${pkg.exportedComponentCount} components).`, "success");
      await notifyDownloadStarted("FloTHERM export complete", pkg.filename);
    } catch (error) {
      failed(input, "FloTHERM export error", "FloTHERM export failed", error);
    } finally {
      input.setIsProcessing(false);
    }
  }

  async function handleExportCleanedEcxml(): Promise<void> {
    const project = boardDataOrRefuse(
      input,
      "No project data available for cleaned ECXML export.",
      "Cleaned ECXML export failed",
    );
    if (project === null) return;
    if (refusedAsEmpty(input, project)) return;
    try {
      const bytes = buildCleanedEcxmlBytes(project, input.importedFileName);
      const fileName = cleanedEcxmlFileName(input.importedFileName);
      downloadBlob(new Blob([bytes], { type: ECXML_TYPE }), fileName);
      addLog(`Cleaned ECXML exported and downloaded: ${fileName}`, "success");
      await notifyDownloadStarted("Cleaned ECXML export complete", fileName);
    } catch (error) {
      failed(input, "Cleaned ECXML export error", "Cleaned ECXML export failed", error);
    }
  }

  async function handleExportEcxml(options: ThermalViaOptions = {}): Promise<void> {
    const project = input.project;
    if (project === null || project === undefined) {
      addLog("No project data available for ECXML export.", "error");
      return;
    }
    if (refusedAsEmpty(input, project, options.sideFilter)) return;
    try {
      const sideFilter = options.sideFilter ?? "both";
      const bytes = buildThermalViaEcxmlBytes(project, {
        sideFilter,
        includeMaterial: options.includeMaterial ?? true,
        thicknessMm: isFiniteNumber(options.thicknessMm) ? options.thicknessMm : project.board.thicknessMm,
      });
      const fileName = thermalViaFileName(input.importedFileName, sideFilter);
      downloadBlob(new Blob([bytes], { type: ECXML_TYPE }), fileName);
      addLog(`ECXML exported and downloaded: ${fileName}`, "success");
      await notifyDownloadStarted("ECXML export complete", fileName);
    } catch (error) {
      failed(input, "ECXML export error", "ECXML export failed", error);
    }
  }

  async function handleExportThermalPadEcxml(options: ThermalPadOptions = {}): Promise<void> {
    const project = input.project;
    if (project === null || project === undefined) {
      addLog("No project data available for thermal pad ECXML export.", "error");
      return;
    }
    if (refusedAsEmpty(input, project, options.sideFilter)) return;
    try {
      const sideFilter = options.sideFilter ?? "both";
      const padThicknessMm = isFiniteNumber(options.padThicknessMm) ? options.padThicknessMm : 1;
      const pcbThicknessMm = isFiniteNumber(options.pcbThicknessMm)
        ? options.pcbThicknessMm
        : Number(project.board.thicknessMm);
      if (sideFilter !== "bottom" && !(Number.isFinite(pcbThicknessMm) && pcbThicknessMm > 0)) {
        throw new Error(THERMAL_PAD_TOP_ERROR);
      }
      const bytes = buildThermalPadEcxmlBytes(project, {
        sideFilter,
        includeMaterial: options.includeMaterial ?? true,
        padThicknessMm,
        pcbThicknessMm,
      });
      const fileName = thermalPadFileName(input.importedFileName, sideFilter);
      downloadBlob(new Blob([bytes], { type: ECXML_TYPE }), fileName);
      addLog(`Thermal pad ECXML exported and downloaded: ${fileName}`, "success");
      await notifyDownloadStarted("Thermal pad ECXML export complete", fileName);
    } catch (error) {
      failed(input, "Thermal pad ECXML export error", "Thermal pad ECXML export failed", error);
    }
  }

  return { handleExportIdf, handleExportCleanedEcxml, handleExportEcxml, handleExportThermalPadEcxml };
}

/** The four export actions for the given board and store setters. */
export function useProjectExportActions(input: ProjectExportInput): ProjectExportActions {
  const { project, importedFileName, includeHoles, setIsProcessing, setProgress, addLog } = input;
  return useMemo(
    () => createProjectExportActions({ project, importedFileName, includeHoles, setIsProcessing, setProgress, addLog }),
    [project, importedFileName, includeHoles, setIsProcessing, setProgress, addLog],
  );
}

// ---------------------------------------------------------------------------

export interface PowerListExportInput {
  project: PcbProject | null | undefined;
  sourceFileName: string | null | undefined;
  addLog: AddLog;
}

/** Starts the power list export and returns at once; the returned promise settles when it is done. */
export function exportActiveComponentsExcel(input: PowerListExportInput): Promise<void> {
  const { project, sourceFileName, addLog } = input;
  const work = async () => {
    addLog("Exporting FloEFD EDA Bridge Excel...", "info");
    if (project === null || project === undefined) {
      addLog("No project data available for Excel export.", "error");
      return;
    }
    const empty = nothingToExportReason(project);
    if (empty !== null) {
      addLog("No active components available for Excel export.", "error");
      toast.error(NOTHING_TO_EXPORT, { description: empty });
      return;
    }
    try {
      const rows = buildPowerListRows(project);
      const blob = await exportComponentsExcel(rows);
      const fileName = powerListFileName(sourceFileName);
      downloadBlob(blob, fileName);
      addLog(`FloEFD Excel export complete. Exported ${rows.length} active components.`, "success");
      await notifyDownloadStarted("FloEFD Excel export complete", fileName);
    } catch (error) {
      console.error(error);
      addLog(`Excel export error: ${String(error)}`, "error");
      notifyExportFailed("Excel export failed", error);
    }
  };
  return work();
}
