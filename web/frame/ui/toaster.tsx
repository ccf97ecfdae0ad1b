import { createContext, useContext, useEffect, type CSSProperties } from "react";
import { Toaster as Sonner, type ToasterProps } from "sonner";
import { CircleCheckIcon, InfoIcon, Loader2Icon, OctagonXIcon, TriangleAlertIcon } from "lucide-react";

/**
 * Where a page wants its notifications: a corner its own controls keep free.
 * "top-right" stands just below the menu bar row (the views' buttons sit at
 * the bottom); "bottom-left" stands just above the status bar, for pages whose
 * rows end in buttons at the right and whose first column is text.
 */
export type NotificationPlacement = "top-right" | "bottom-left";

export const DEFAULT_NOTIFICATION_PLACEMENT: NotificationPlacement = "top-right";

// The menu bar row is 2.25rem high and the status bar 2rem.
const PLACEMENTS: Record<NotificationPlacement, Pick<ToasterProps, "position" | "offset">> = {
  "top-right": { position: "top-right", offset: { top: "calc(2.25rem + 0.5rem)", right: "0.75rem" } },
  "bottom-left": { position: "bottom-left", offset: { bottom: "calc(2rem + 0.5rem)", left: "0.75rem" } },
};

export { ABOVE_NOTIFICATIONS } from "./layers";

/** The key that moves focus to the notifications: Alt+N, a letter no menu uses. */
export const NOTIFICATIONS_HOTKEY = ["altKey", "KeyN"];

const PlacementSetter = createContext<(placement: NotificationPlacement) => void>(() => undefined);

/** Hands the pages the one way to move the notification host. */
export const NotificationPlacementProvider = PlacementSetter.Provider;

/** Puts the notifications at `placement` while the calling page is shown. */
export function useNotificationPlacement(placement: NotificationPlacement): void {
  const set = useContext(PlacementSetter);
  useEffect(() => {
    set(placement);
    // A page without a frame (not found) must not inherit the last page's corner.
    return () => set(DEFAULT_NOTIFICATION_PLACEMENT);
  }, [set, placement]);
}

/**
 * The one notification host of the program. It follows the desktop's light
 * or dark preference, unlike the pages, and keeps the theme's rounded corners.
 */
export function Toaster({
  placement = DEFAULT_NOTIFICATION_PLACEMENT,
  ...props
}: ToasterProps & { placement?: NotificationPlacement }) {
  const { position, offset } = PLACEMENTS[placement];
  return (
    <Sonner
      theme="system"
      position={position}
      offset={offset}
      mobileOffset={offset}
      className="toaster group"
      // The library's own Alt+T would take the Tool menu's letter.
      hotkey={NOTIFICATIONS_HOTKEY}
      icons={{
        success: <CircleCheckIcon className="size-4" />,
        info: <InfoIcon className="size-4" />,
        warning: <TriangleAlertIcon className="size-4" />,
        error: <OctagonXIcon className="size-4" />,
        loading: <Loader2Icon className="size-4 animate-spin" />,
      }}
      style={
        {
          "--normal-bg": "var(--popover)",
          "--normal-text": "var(--popover-foreground)",
          "--normal-border": "var(--border)",
          "--border-radius": "var(--radius)",
        } as CSSProperties
      }
      toastOptions={{ classNames: { toast: "cn-toast" } }}
      {...props}
    />
  );
}
