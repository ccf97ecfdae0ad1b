// The IDF diagnostics report of the board file the store holds, and the menu
// bar's own Diagnostics off the board page, which saves it without a dialog.

import { toast } from "sonner";
import { downloadBlob } from "@/features/export/download";
import {
  buildIdfDiagnosticsExportPayload,
  encodingFallbackIssue,
  idfDiagnosticsFileName,
  serializeIdfDiagnosticsPayload,
  type IdfDiagnosticsPayload,
} from "../idf/diagnostics";
import { partHeightIssues } from "../board/heights";
import { buildIdfProject, type IdfBuildResult } from "../idf/buildProject";
import { fileText, wasReadAsWindows1252 } from "../idf/filePair";
import type { LogLevel } from "@/frame/commands";
import { errorMessage } from "@/frame/errorText";

/** The report of a board file and, when loaded, its library file. */
export async function buildIdfPayloadFromFiles(emnFile: File, empFile: File | null): Promise<IdfDiagnosticsPayload> {
  const empText = empFile === null ? null : await fileText(empFile);
  return buildIdfPayloadFromTexts(await fileText(emnFile), emnFile.name, empText, empFile?.name ?? null, {
    emnWindows1252: wasReadAsWindows1252(emnFile),
    empWindows1252: empFile !== null && wasReadAsWindows1252(empFile),
  });
}

export interface IdfReportExtras {
  /** The files were read as Windows-1252, not being UTF-8. */
  emnWindows1252?: boolean;
  empWindows1252?: boolean;
  /** The model built from these texts, when the caller has it; else it is built here. */
  built?: IdfBuildResult;
}

/**
 * The report of a board file's text and, when loaded, its library file's
 * text, with the heights of the parts of the model they make.
 */
export function buildIdfPayloadFromTexts(
  emnText: string,
  emnName: string,
  empText: string | null,
  empName: string | null,
  extras: IdfReportExtras = {},
): IdfDiagnosticsPayload {
  const built = extras.built ?? buildIdfProject(emnText, empText, emnName);
  const emn = built.board;
  const emp = built.library;
  const encoding = (fallback: boolean | undefined) => (fallback === true ? [encodingFallbackIssue()] : []);
  // Heights come from the library file; without one, every part lacks its height.
  const heights = partHeightIssues(built.project).map((issue) => ({ ...issue, lineNumber: 0 }));
  return buildIdfDiagnosticsExportPayload({
    emnDiagnostics: [...encoding(extras.emnWindows1252), ...(emn.diagnostics ?? []), ...(emp === null ? heights : [])],
    empDiagnostics: [...encoding(extras.empWindows1252), ...(emp?.diagnostics ?? []), ...(emp !== null ? heights : [])],
    sourceFileName: emnName,
    empSourceFileName: empText === null ? null : empName,
    emnHeaderLines: emn.sections.header,
    emnComponentCount: emn.components.length,
    empDefinitionCount: emp === null ? null : emp.components.length,
    empMechanicalDefinitionCount: emp === null ? null : emp.mechanical.length,
  });
}

export interface MenubarDiagnosticsContext {
  emnFile: File | null;
  empFile: File | null;
  addLog: (message: string, level?: LogLevel) => void;
}

/** Tool > Diagnostics on the pages without the dialog. */
export async function exportIdfDiagnosticsFromMenubar(c: MenubarDiagnosticsContext): Promise<void> {
  if (c.emnFile === null) {
    c.addLog("No diagnostics available yet. Please import an IDF/ODB file first.", "error");
    toast.error("Diagnostics unavailable", { description: "Please import an IDF file first." });
    return;
  }
  try {
    const payload = await buildIdfPayloadFromFiles(c.emnFile, c.empFile);
    const fileName = idfDiagnosticsFileName(c.emnFile.name);
    downloadBlob(new Blob([serializeIdfDiagnosticsPayload(payload)], { type: "application/json" }), fileName);
    c.addLog(`Diagnostics report exported: ${fileName}`, "success");
    toast.success("Diagnostics exported", { description: fileName });
  } catch (error) {
    console.error(error);
    c.addLog(`Diagnostics export error: ${errorMessage(error)}`, "error");
    toast.error("Diagnostics export failed", { description: errorMessage(error) });
  }
}
