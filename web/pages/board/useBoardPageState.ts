import { useState } from "react";
import { useWorkspaceStore, type SideFilter } from "@/features/board/store";
import type { DiagnosticsDialogData } from "@/features/diagnostics/data";
import type { OdbDiagnosticsSummary, OdbRotationMode } from "@/features/odb/domain/diagnostics";
import type { OdbDiagnosticsMetadata } from "@/features/odb/importProject";
import { ODB_ROTATION_STORAGE_KEY } from "../settings/rotation";

export type StepExportMode = "all" | "canvas";

function storedRotationMode(): OdbRotationMode {
  try {
    const value = window.localStorage.getItem(ODB_ROTATION_STORAGE_KEY);
    if (value === "auto" || value === "raw" || value === "cw") return value;
  } catch {
    // Storage may be unavailable; the default serves.
  }
  return "auto";
}

/**
 * The state only the board page needs, fresh each time the page is shown
 * (the workspace store keeps the board itself). Kept in one object so the
 * roads plugged into the page take what they need from it.
 */
export function useBoardPageState() {
  const [showActiveOnly, setShowActiveOnly] = useState(false);
  const [odbRotationMode, setOdbRotationMode] = useState<OdbRotationMode>(storedRotationMode);
  // The held archive and the working stack-up belong to the board, so the store keeps them across pages.
  const loadedOdbFile = useWorkspaceStore((s) => s.loadedOdbFile);
  const setLoadedOdbFile = useWorkspaceStore((s) => s.setLoadedOdbFile);
  const [lastOdbDiagnostics, setLastOdbDiagnostics] = useState<OdbDiagnosticsSummary | null>(null);
  const [lastOdbDiagnosticsMetadata, setLastOdbDiagnosticsMetadata] = useState<OdbDiagnosticsMetadata | null>(null);
  const odbStackup = useWorkspaceStore((s) => s.odbStackup);
  const setOdbStackup = useWorkspaceStore((s) => s.setOdbStackup);
  const [odbExplicitThicknessMm, setOdbExplicitThicknessMm] = useState<number | null>(null);
  const [sideFilter, setSideFilter] = useState<SideFilter>("all");
  const [diagnosticsOpen, setDiagnosticsOpen] = useState(false);
  const [diagnosticsData, setDiagnosticsData] = useState<DiagnosticsDialogData | null>(null);
  const [stackupEditorOpen, setStackupEditorOpen] = useState(false);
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
    diagnosticsOpen,
    setDiagnosticsOpen,
    diagnosticsData,
    setDiagnosticsData,
    stackupEditorOpen,
    setStackupEditorOpen,
    stepDialogOpen,
    setStepDialogOpen,
    stepExportMode,
    setStepExportMode,
  };
}

export type BoardPageState = ReturnType<typeof useBoardPageState>;
