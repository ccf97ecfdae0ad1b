import { useState } from "react";
import { useWorkspaceStore, type SideFilter } from "@/features/board/store";
import type { DiagnosticsDialogData } from "@/features/diagnostics/data";
import type { OdbDiagnosticsSummary, OdbRotationMode } from "@/features/odb/domain/diagnostics";
import type { OdbDiagnosticsMetadata } from "@/features/odb/importProject";
import { readOdbRotationPreference } from "@/features/odb/rotationPreference";
import { createDialogSlot, type DialogSlot } from "./dialogSlot";

export type StepExportMode = "all" | "canvas";

/** The diagnostics dialog's flag and report, set together so the dialog draws once. */
export interface DiagnosticsDialogState {
  open: boolean;
  data: DiagnosticsDialogData | null;
}

interface PageDialogs {
  diagnostics: DialogSlot<DiagnosticsDialogState>;
  stackupEditor: DialogSlot<boolean>;
}

function createPageDialogs(): PageDialogs {
  return {
    diagnostics: createDialogSlot<DiagnosticsDialogState>({ open: false, data: null }),
    stackupEditor: createDialogSlot(false),
  };
}

/**
 * The state only the board page needs, fresh each time the page is shown
 * (the workspace store keeps the board itself). Kept in one object so the
 * roads plugged into the page take what they need from it.
 */
export function useBoardPageState() {
  const [showActiveOnly, setShowActiveOnly] = useState(false);
  const [odbRotationMode, setOdbRotationMode] = useState<OdbRotationMode>(() => readOdbRotationPreference());
  // The held archive and the working stack-up belong to the board, so the store keeps them across pages.
  const loadedOdbFile = useWorkspaceStore((s) => s.loadedOdbFile);
  const setLoadedOdbFile = useWorkspaceStore((s) => s.setLoadedOdbFile);
  const [lastOdbDiagnostics, setLastOdbDiagnostics] = useState<OdbDiagnosticsSummary | null>(null);
  const [lastOdbDiagnosticsMetadata, setLastOdbDiagnosticsMetadata] = useState<OdbDiagnosticsMetadata | null>(null);
  const odbStackup = useWorkspaceStore((s) => s.odbStackup);
  const setOdbStackup = useWorkspaceStore((s) => s.setOdbStackup);
  const [odbExplicitThicknessMm, setOdbExplicitThicknessMm] = useState<number | null>(null);
  const [sideFilter, setSideFilter] = useState<SideFilter>("all");
  // Outside the page's state: see dialogSlot.ts.
  const [dialogs] = useState(createPageDialogs);
  const [stepDialogOpen, setStepDialogOpen] = useState(false);
  const [stepExportMode, setStepExportMode] = useState<StepExportMode>("all");
  return {
    showActiveOnly,
    setShowActiveOnly,
    odbRotationMode,
    setOdbRotationMode,
    loadedOdbFile,
    setLoadedOdbFile,
    lastOdbDiagnostics,
    setLastOdbDiagnostics,
    lastOdbDiagnosticsMetadata,
    setLastOdbDiagnosticsMetadata,
    odbStackup,
    setOdbStackup,
    odbExplicitThicknessMm,
    setOdbExplicitThicknessMm,
    sideFilter,
    setSideFilter,
    diagnosticsDialog: dialogs.diagnostics,
    stackupEditorDialog: dialogs.stackupEditor,
    stepDialogOpen,
    setStepDialogOpen,
    stepExportMode,
    setStepExportMode,
  };
}

export type BoardPageState = ReturnType<typeof useBoardPageState>;
