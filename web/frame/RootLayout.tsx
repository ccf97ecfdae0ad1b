import { useEffect, useState, type ReactNode } from "react";
import "@fontsource-variable/inter";
import "@fontsource-variable/geist";
import "@fontsource-variable/geist-mono";
import "./globals.css";
import { AnalyticsTag } from "./analytics";
import { showDownloadFailures } from "./downloadFailures";
import { answerFileInputs } from "./filePicker";
import { PRODUCT_DISPLAY_NAME } from "./config";
import {
  DEFAULT_NOTIFICATION_PLACEMENT,
  NotificationPlacementProvider,
  Toaster,
  type NotificationPlacement,
} from "./ui/toaster";
import { TooltipProvider } from "./ui/tooltip";

/**
 * Wraps every page: tooltip timing, the analytics tag, the page and the one
 * notification host, which also shows the downloads the host could not save
 * and stands where the shown page asks (`AppShell`'s `notificationPlacement`).
 * Language, description, icon and viewport sit in the page's HTML head.
 */
export function RootLayout({ children }: { children?: ReactNode }) {
  useEffect(() => showDownloadFailures(), []);
  useEffect(() => answerFileInputs(), []);
  const [placement, setPlacement] = useState<NotificationPlacement>(DEFAULT_NOTIFICATION_PLACEMENT);
  return (
    <TooltipProvider>
      <AnalyticsTag />
      <NotificationPlacementProvider value={setPlacement}>{children}</NotificationPlacementProvider>
      <Toaster placement={placement} />
    </TooltipProvider>
  );
}

/** Page title of the program; the not-found page sets its own while shown. */
export const DOCUMENT_TITLE = PRODUCT_DISPLAY_NAME;
