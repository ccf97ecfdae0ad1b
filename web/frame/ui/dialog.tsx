import { useRef, useState, type ComponentProps } from "react";
import { Dialog as DialogPrimitive } from "radix-ui";
import { XIcon } from "lucide-react";
import { Button } from "./button";
import { cn } from "./cn";
import { DIALOG_LAYER } from "./layers";

export function Dialog(props: ComponentProps<typeof DialogPrimitive.Root>) {
  return <DialogPrimitive.Root data-slot="dialog" {...props} />;
}

export function DialogTrigger(props: ComponentProps<typeof DialogPrimitive.Trigger>) {
  return <DialogPrimitive.Trigger data-slot="dialog-trigger" {...props} />;
}

export function DialogPortal(props: ComponentProps<typeof DialogPrimitive.Portal>) {
  return <DialogPrimitive.Portal data-slot="dialog-portal" {...props} />;
}

export function DialogClose(props: ComponentProps<typeof DialogPrimitive.Close>) {
  return <DialogPrimitive.Close data-slot="dialog-close" {...props} />;
}

// Dimmed only, not blurred: where the web engine paints with the CPU, a
// blurred backdrop over the whole board page held the window's first frame
// with a dialog for several hundred milliseconds.
export function DialogOverlay({ className, ...props }: ComponentProps<typeof DialogPrimitive.Overlay>) {
  return (
    <DialogPrimitive.Overlay
      data-slot="dialog-overlay"
      className={cn("fixed inset-0", DIALOG_LAYER, "bg-black/10", className)}
      {...props}
    />
  );
}

export type DialogContentProps = ComponentProps<typeof DialogPrimitive.Content> & {
  /** The cross in the top-right corner; on unless turned off. */
  showCloseButton?: boolean;
};

/**
 * The control a dialog gives focus back to: the one focused as it opened,
 * or, when that was an item of a menu (gone once the menu closed), the
 * menu's trigger.
 */
export function dialogOpener(focused: Element | null): { element: HTMLElement | null; fallback: HTMLElement | null } {
  const element = focused instanceof HTMLElement && focused !== document.body ? focused : null;
  const menu = element?.closest<HTMLElement>('[role="menu"]');
  const fallback = menu?.id
    ? document.querySelector<HTMLElement>(`[aria-controls="${menu.id.replace(/["\\]/g, "\\$&")}"]`)
    : null;
  return { element, fallback };
}

type Opener = ReturnType<typeof dialogOpener>;

/** Rendered only while the dialog is open: notes the opener as the content first renders. */
function OpenerProbe({ into }: { into: { current: Opener | null } }) {
  // Before the menu that opened the dialog closes and before the dialog moves focus inside.
  useState(() => {
    into.current = dialogOpener(document.activeElement);
    return null;
  });
  return null;
}

function focusBack(opener: Opener | null, event: Event) {
  const target = opener?.element?.isConnected ? opener.element : opener?.fallback?.isConnected ? opener.fallback : null;
  if (target === null) return;
  event.preventDefault();
  target.focus();
}

export function DialogContent({
  className,
  children,
  showCloseButton = true,
  onCloseAutoFocus,
  ...props
}: DialogContentProps) {
  const opener = useRef<Opener | null>(null);
  return (
    <DialogPortal>
      <DialogOverlay />
      <DialogPrimitive.Content
        data-slot="dialog-content"
        className={cn(
          DIALOG_LAYER,
          "fixed top-1/2 left-1/2 grid w-full max-w-[calc(100%-2rem)] -translate-x-1/2 -translate-y-1/2 gap-4 rounded-none border border-border bg-background p-4 text-xs text-foreground shadow-lg outline-none sm:max-w-lg",
          className,
        )}
        onCloseAutoFocus={(event) => {
          onCloseAutoFocus?.(event);
          if (!event.defaultPrevented) focusBack(opener.current, event);
        }}
        {...props}
      >
        <OpenerProbe into={opener} />
        {children}
        {showCloseButton && (
          <DialogPrimitive.Close
            data-slot="dialog-close"
            className="absolute top-3 right-3 inline-flex size-6 cursor-pointer items-center justify-center rounded-none text-muted-foreground opacity-70 transition-opacity outline-none hover:opacity-100 focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:pointer-events-none [&_svg]:size-4"
          >
            <XIcon aria-hidden="true" />
            <span className="sr-only">Close</span>
          </DialogPrimitive.Close>
        )}
      </DialogPrimitive.Content>
    </DialogPortal>
  );
}

export function DialogHeader({ className, ...props }: ComponentProps<"div">) {
  return (
    <div
      data-slot="dialog-header"
      className={cn("flex flex-col gap-1.5 text-center sm:text-left", className)}
      {...props}
    />
  );
}

export type DialogFooterProps = ComponentProps<"div"> & {
  /** An outline "Close" button of the footer's own; off unless asked for. */
  showCloseButton?: boolean;
};

export function DialogFooter({ className, showCloseButton = false, children, ...props }: DialogFooterProps) {
  return (
    <div
      data-slot="dialog-footer"
      className={cn("flex flex-col-reverse gap-2 sm:flex-row sm:justify-end", className)}
      {...props}
    >
      {children}
      {showCloseButton && (
        <DialogPrimitive.Close asChild>
          <Button variant="outline">Close</Button>
        </DialogPrimitive.Close>
      )}
    </div>
  );
}

export function DialogTitle({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  return (
    <DialogPrimitive.Title
      data-slot="dialog-title"
      className={cn("text-sm leading-none font-medium", className)}
      {...props}
    />
  );
}

export function DialogDescription({ className, ...props }: ComponentProps<typeof DialogPrimitive.Description>) {
  return (
    <DialogPrimitive.Description
      data-slot="dialog-description"
      className={cn("text-xs text-muted-foreground", className)}
      {...props}
    />
  );
}
