import { useCallback, useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { CopyIcon, MinusIcon, SquareIcon, XIcon } from "lucide-react";
import {
  closeWindow,
  isWindowMaximized,
  minimizeWindow,
  onWindowResized,
  startWindowDrag,
  toggleMaximizeWindow,
} from "./window";
import { Tooltip, TooltipContent, TooltipTrigger } from "./ui/tooltip";
import { cn } from "./ui/cn";

function reportFailure(prefix: string) {
  return (error: unknown) => console.error(prefix, error);
}

/** The window's maximized state, read at first show, after every resize and on request. */
function useWindowMaximized(): [boolean, () => void] {
  const [maximized, setMaximized] = useState(false);
  const refresh = useCallback(() => {
    isWindowMaximized().then(setMaximized, () => undefined);
  }, []);
  useEffect(() => {
    refresh();
    return onWindowResized(refresh);
  }, [refresh]);
  return [maximized, refresh];
}

function WindowButton({
  label,
  onClick,
  className,
  children,
}: {
  label: string;
  onClick: () => void;
  className?: string;
  children: ReactNode;
}) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <button
          type="button"
          data-slot="window-button"
          aria-label={label}
          // A click leaves the focus where it was: a key typed just before it may
          // reach the page after the click, and must still land in its field.
          onMouseDown={(event) => event.preventDefault()}
          onClick={onClick}
          className={cn(
            "inline-flex h-full w-11 cursor-default items-center justify-center text-foreground outline-none hover:bg-accent focus-visible:bg-accent [&_svg]:size-3.5",
            className,
          )}
        >
          {children}
        </button>
      </TooltipTrigger>
      <TooltipContent side="bottom">{label}</TooltipContent>
    </Tooltip>
  );
}

/** How far the pointer moves with the button held before a press becomes a window move (the desktop's own). */
const DRAG_THRESHOLD_PX = 3;

/** Width of the three window buttons; the menu bar row keeps it free for them. */
export const WINDOW_BUTTONS_WIDTH_CLASS = "pr-[8.25rem]";

/**
 * The desktop window's own title bar: the drag region (the free rest of the
 * menu bar row) and the three window buttons. Shown only inside the desktop
 * host, so no window command is ever sent from a plain browser. The buttons
 * sit at the end of the document, drawn over the row's right end, so that
 * Tab reaches them after the page, as in any desktop window.
 */
export function TitleBar() {
  const [maximized, refreshMaximized] = useWindowMaximized();

  const toggleMaximized = useCallback(() => {
    toggleMaximizeWindow().then(refreshMaximized, reportFailure("Window maximize/restore failed:"));
  }, [refreshMaximized]);

  // A press only arms the move; it starts once the pointer moves. A move
  // started at the press would take the pointer and swallow a double
  // click's second press, whose toggle then never came.
  const disarm = useRef<(() => void) | null>(null);
  useEffect(() => () => disarm.current?.(), []);
  const onDragRegionMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    disarm.current?.();
    if (event.detail === 2) {
      toggleMaximized();
      return;
    }
    const from = { x: event.screenX, y: event.screenY };
    const onMove = (move: globalThis.MouseEvent) => {
      if ((move.buttons & 1) === 0) return stop();
      if (Math.hypot(move.screenX - from.x, move.screenY - from.y) < DRAG_THRESHOLD_PX) return;
      stop();
      startWindowDrag().catch(reportFailure("Window drag failed:"));
    };
    const stop = () => {
      window.removeEventListener("mousemove", onMove, true);
      window.removeEventListener("mouseup", stop, true);
      disarm.current = null;
    };
    window.addEventListener("mousemove", onMove, true);
    window.addEventListener("mouseup", stop, true);
    disarm.current = stop;
  };

  const maximizeLabel = maximized ? "Restore" : "Maximize";
  return (
    <>
      <div
        data-slot="title-bar-drag-region"
        aria-hidden="true"
        className="h-full min-w-4 flex-1 self-stretch"
        onMouseDown={onDragRegionMouseDown}
      />
      {createPortal(
        <div
          data-slot="window-buttons"
          className="fixed top-px right-0 z-40 flex h-[calc(2.25rem-2px)] w-[8.25rem] items-stretch"
        >
          <WindowButton
            label="Minimize"
            onClick={() => {
              minimizeWindow().catch(reportFailure("Window minimize failed:"));
            }}
          >
            <MinusIcon aria-hidden="true" />
          </WindowButton>
          <WindowButton label={maximizeLabel} onClick={toggleMaximized}>
            {maximized ? (
              <CopyIcon aria-hidden="true" data-icon="restore" />
            ) : (
              <SquareIcon aria-hidden="true" data-icon="maximize" />
            )}
          </WindowButton>
          <WindowButton
            label="Close"
            className="hover:bg-destructive hover:text-white"
            onClick={() => {
              closeWindow().catch(reportFailure("Window close failed:"));
            }}
          >
            <XIcon aria-hidden="true" />
          </WindowButton>
        </div>,
        document.body,
      )}
    </>
  );
}
