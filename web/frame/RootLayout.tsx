import { useEffect, type ReactNode } from "react";
import "@fontsource-variable/inter";
import "@fontsource-variable/geist";
import "@fontsource-variable/geist-mono";
import "./globals.css";
import { AnalyticsTag } from "./analytics";
import { showDownloadFailures } from "./downloadFailures";
import { answerFileInputs } from "./filePicker";
import { PRODUCT_DISPLAY_NAME } from "./config";
import { Toaster } from "./ui/toaster";
import { TooltipProvider } from "./ui/tooltip";

/**
 * Wraps every page: tooltip timing, the analytics tag, the page and the one
 * notification host, which also shows the downloads the host could not save.
 * Language, description, icon and viewport sit in the page's HTML head.
 */
export function RootLayout({ children }: { children?: ReactNode }) {
  useEffect(() => showDownloadFailures(), []);
  useEffect(() => answerFileInputs(), []);
  return (
    <TooltipProvider>
      <AnalyticsTag />
      {children}
      <Toaster />
    </TooltipProvider>
  );
}

/** Page title of the program; the not-found page sets its own while shown. */
export const DOCUMENT_TITLE = PRODUCT_DISPLAY_NAME;
