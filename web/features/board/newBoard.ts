// What a new board resets, whichever road brings it (the IDF import, the
// ODB++ import, the project open): the board and library files it came from,
// the held ODB++ archive, the ODB++ thickness and diagnostics, and the working
// stack-up. Each road then sets the model, its name, and what it knows of the
// thickness and the view itself.

import type { PcbStackup } from "./model";

export interface NewBoardSetters<Diagnostics, Metadata> {
  setEmnFile: (file: File | null) => void;
  setEmpFile: (file: File | null) => void;
  setLoadedOdbFile: (file: File | null) => void;
  setOdbExplicitThicknessMm: (value: number | null) => void;
  setLastOdbDiagnostics: (value: Diagnostics | null) => void;
  setLastOdbDiagnosticsMetadata: (value: Metadata | null) => void;
  setOdbStackup: (stackup: PcbStackup | null) => void;
}

/** What the new board brings of these; everything it leaves out is cleared. */
export interface NewBoardSources<Diagnostics, Metadata> {
  emnFile?: File | null;
  empFile?: File | null;
  loadedOdbFile?: File | null;
  odbExplicitThicknessMm?: number | null;
  diagnostics?: Diagnostics | null;
  diagnosticsMetadata?: Metadata | null;
  odbStackup?: PcbStackup | null;
}

export function resetForNewBoard<Diagnostics, Metadata>(
  setters: NewBoardSetters<Diagnostics, Metadata>,
  sources: NewBoardSources<Diagnostics, Metadata>,
): void {
  setters.setEmnFile(sources.emnFile ?? null);
  setters.setEmpFile(sources.empFile ?? null);
  setters.setLoadedOdbFile(sources.loadedOdbFile ?? null);
  setters.setOdbExplicitThicknessMm(sources.odbExplicitThicknessMm ?? null);
  setters.setLastOdbDiagnostics(sources.diagnostics ?? null);
  setters.setLastOdbDiagnosticsMetadata(sources.diagnosticsMetadata ?? null);
  setters.setOdbStackup(sources.odbStackup ?? null);
}
