import { useEffect, type ReactNode } from "react";
import { useFrameBoard } from "./boardBinding";
import { windowTitle } from "./windowTitle";
import { AppMenubar } from "./AppMenubar";
import type { AppMenubarProps } from "./menuTypes";
import { StatusBar } from "./StatusBar";
import { cn } from "./ui/cn";
import { DEFAULT_NOTIFICATION_PLACEMENT, useNotificationPlacement, type NotificationPlacement } from "./ui/toaster";

export interface AppShellProps {
  children?: ReactNode;
  /** Handed unchanged to the menu bar. */
  menubarProps?: AppMenubarProps;
  /** Extra classes for the content area; it scrolls only when these ask for it. */
  contentClassName?: string;
  rootClassName?: string;
  /** The corner of the window where no control of this page lies. */
  notificationPlacement?: NotificationPlacement;
}

/** Titles the document, which the host shows as the window's title. */
function useWindowTitle(): void {
  const title = windowTitle(useFrameBoard().useWindowTitleInput());
  useEffect(() => {
    document.title = title;
  }, [title]);
}

/** The frame of every page: menu bar (and title bar), the page's content, status bar. */
export function AppShell({
  children,
  menubarProps,
  contentClassName,
  rootClassName,
  notificationPlacement = DEFAULT_NOTIFICATION_PLACEMENT,
}: AppShellProps) {
  useNotificationPlacement(notificationPlacement);
  useWindowTitle();
  return (
    <div data-slot="app-shell" className={cn("flex h-dvh flex-col overflow-hidden bg-background", rootClassName)}>
      <AppMenubar {...menubarProps} />
      <main data-slot="app-content" className={cn("min-h-0 flex-1 overflow-hidden", contentClassName)}>
        {children}
      </main>
      <StatusBar />
    </div>
  );
}
