import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { RootLayout } from "./frame/RootLayout";
import { AppRoutes, pathForFullLoad } from "./pages/routes";

const loaded = pathForFullLoad(window.location.pathname);
if (loaded !== window.location.pathname) {
  window.history.replaceState(window.history.state, "", loaded + window.location.search + window.location.hash);
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BrowserRouter>
      <RootLayout>
        <AppRoutes />
      </RootLayout>
    </BrowserRouter>
  </StrictMode>,
);
