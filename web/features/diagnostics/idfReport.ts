// The IDF diagnostics report of the board file the store holds, and the menu
// bar's own Diagnostics off the board page, which saves it without a dialog.

import { toast } from "sonner";
import { downloadBlob } from "@/features/export/download";
import {
  buildIdfDiagnosticsExportPayload,
  idfDiagnosticsFileName,
  serializeIdfDiagnosticsPayload,
  type IdfDiagnosticsPayload,
} from "../idf/diagnostics";
import { parseEmn } from "../idf/emn";
import { parseEmpDetailed } from "../idf/emp";
import type { LogLevel } from "@/frame/commands";
import { errorMessage } from "@/frame/errorText";

/** The report of a board file and, when loaded, its library file. */
export async function buildIdfPayloadFromFiles(emnFile: File, empFile: File | null): Promise<IdfDiagnosticsPayload> {
  const empText = empFile === null ? null : await empFile.text();
  return buildIdfPayloadFromTexts(await emnFile.text(), emnFile.name, empText, empFile?.name ?? null);
}

/** The report of a board file's text and, when loaded, its library file's text. */
export function buildIdfPayloadFromTexts(
  emnText: string,
  emnName: string,
  empText: string | null,
  empName: string | null,
): IdfDiagnosticsPayload {
  const emn = parseEmn(emnText);
  const emp = empText === null ? null : parseEmpDetailed(empText);
  return buildIdfDiagnosticsExportPayload({
    emnDiagnostics: emn.diagnostics ?? [],
    empDiagnostics: emp?.diagnostics ?? [],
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
