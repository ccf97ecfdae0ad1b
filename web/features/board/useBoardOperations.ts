import { useMemo } from "react";
import { batchGetParts, upsertPart, type PartRecordInput } from "@/frame/commands";
import { refreshLibraryCount } from "@/features/board/libraryCount";
import { createBoardOperations, type BoardOperations } from "./operations";
import { useWorkspaceStore } from "./store";

/** A library write from the board page; the status bar's count follows it. */
async function upsertAndCount(part: PartRecordInput) {
  const record = await upsertPart(part);
  void refreshLibraryCount();
  return record;
}

/** The board page's one set of selection and edit operations, stable for the page's life. */
export function useBoardOperations(): BoardOperations {
  return useMemo(() => createBoardOperations(useWorkspaceStore, { upsertPart: upsertAndCount, batchGetParts }), []);
}
