import { useMemo } from "react";
import { batchGetParts, upsertPart } from "@/frame/commands";
import { createBoardOperations, type BoardOperations } from "./operations";
import { useWorkspaceStore } from "./store";

/** The board page's one set of selection and edit operations, stable for the page's life. */
export function useBoardOperations(): BoardOperations {
  return useMemo(() => createBoardOperations(useWorkspaceStore, { upsertPart, batchGetParts }), []);
}
