import type { CSSProperties } from "react";
import { Toaster as Sonner, type ToasterProps } from "sonner";
import { CircleCheckIcon, InfoIcon, Loader2Icon, OctagonXIcon, TriangleAlertIcon } from "lucide-react";

/**
 * Where notifications stand: top right, just below the menu bar row, a place
 * the pages keep free of controls (the views' buttons sit at the bottom).
 */
export const TOAST_POSITION = "top-right";
export const TOAST_OFFSET = { top: "calc(2.25rem + 0.5rem)", right: "0.75rem" };

/**
 * The one notification host of the program. It follows the desktop's light
 * or dark preference, unlike the pages, and keeps the theme's rounded corners.
 */
export function Toaster(props: ToasterProps) {
  return (
    <Sonner
      theme="system"
      position={TOAST_POSITION}
      offset={TOAST_OFFSET}
      mobileOffset={TOAST_OFFSET}
      className="toaster group"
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
