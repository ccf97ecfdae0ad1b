import { Route, Routes, useLocation, Navigate } from "react-router";
import BoardPage from "./BoardPage";
import { BoardErrorBoundary } from "./board/BoardErrorBoundary";
import LibraryPage from "./LibraryPage";
import MaterialLibraryPage from "./MaterialLibraryPage";
import SettingsPage from "./SettingsPage";
import WorkspacePage from "./WorkspacePage";
import HelpPage from "./HelpPage";
import HelpExportEcxmlPage from "./HelpExportEcxmlPage";
import HelpPartLibraryPage from "./HelpPartLibraryPage";
import HelpMaterialLibraryPage from "./HelpMaterialLibraryPage";
import NotFoundPage from "./NotFoundPage";
import { FrameBoardProvider } from "@/frame/boardBinding";
import { BOARD_FRAME_BINDING } from "./frameBinding";

/** Page paths may arrive as "/library", "/library/" or "/library.html". */
export function canonicalPagePath(pathname: string): string {
  let p = pathname;
  if (p.length > 1 && p.endsWith("/")) p = p.slice(0, -1);
  if (p.endsWith("/index.html")) p = p.slice(0, -"/index.html".length) || "/";
  else if (p.endsWith(".html")) p = p.slice(0, -".html".length);
  return p === "" ? "/" : p;
}

const PAGE_PATHS = new Set([
  "/",
  "/library",
  "/material-library",
  "/settings",
  "/workspace",
  "/help",
  "/help/export-ecxml",
  "/help/part-library",
  "/help/material-library",
]);
const NOT_FOUND_PATHS = new Set(["/404", "/_not-found"]);

/**
 * The host answers a full load of a path it has no page for with the board
 * page, so such a load shows the board; only a client-side move to an unknown
 * route shows the not-found page.
 */
export function pathForFullLoad(pathname: string): string {
  const canonical = canonicalPagePath(pathname);
  return PAGE_PATHS.has(canonical) || NOT_FOUND_PATHS.has(canonical) ? canonical : "/";
}

export function AppRoutes() {
  const location = useLocation();
  const canonical = canonicalPagePath(location.pathname);
  if (canonical !== location.pathname) {
    return <Navigate to={{ pathname: canonical, search: location.search, hash: location.hash }} replace />;
  }
  return (
    <FrameBoardProvider binding={BOARD_FRAME_BINDING}>
      <Routes>
        <Route
          path="/"
          element={
            <BoardErrorBoundary>
              <BoardPage />
            </BoardErrorBoundary>
          }
        />
        <Route path="/library" element={<LibraryPage />} />
        <Route path="/material-library" element={<MaterialLibraryPage />} />
        <Route path="/settings" element={<SettingsPage />} />
        <Route path="/workspace" element={<WorkspacePage />} />
        <Route path="/help" element={<HelpPage />} />
        <Route path="/help/export-ecxml" element={<HelpExportEcxmlPage />} />
        <Route path="/help/part-library" element={<HelpPartLibraryPage />} />
        <Route path="/help/material-library" element={<HelpMaterialLibraryPage />} />
        <Route path="*" element={<NotFoundPage />} />
      </Routes>
    </FrameBoardProvider>
  );
}
