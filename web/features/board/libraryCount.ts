// The status bar's library count, read afresh after anything that may have
// changed the library (an edit, an import, another database folder).
import { getParts } from "@/frame/commands";
import { useWorkspaceStore } from "./store";

export async function refreshLibraryCount(): Promise<void> {
  const { setLibraryCount } = useWorkspaceStore.getState();
  try {
    setLibraryCount((await getParts()).length);
  } catch {
    setLibraryCount(null);
  }
}
