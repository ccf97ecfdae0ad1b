import { Fragment, useEffect } from "react";
import { getParts } from "@/frame/commands";
import { useFrameBoard } from "./boardBinding";
import { statusBarItems } from "./statusBarItems";
import { cn } from "./ui/cn";

function ItemGroup({ items, className }: { items: string[]; className?: string }) {
  return (
    <div className={cn("flex shrink-0 items-center gap-2", className)}>
      {items.map((item, index) => (
        <Fragment key={index}>
          {index > 0 && (
            <span aria-hidden="true" className="text-muted-foreground/60">
              ·
            </span>
          )}
          <span data-slot="status-item">{item}</span>
        </Fragment>
      ))}
    </div>
  );
}

/** One-line summary of the board in the workspace store and of the library. */
export function StatusBar() {
  const board = useFrameBoard();
  const input = board.useStatusBarInput();
  const { setLibraryCount } = board;

  // Every page shows a status bar, so this re-reads the library on every page change.
  useEffect(() => {
    let mounted = true;
    getParts().then(
      (parts) => {
        if (mounted) setLibraryCount(parts.length);
      },
      () => {
        if (mounted) setLibraryCount(null);
      },
    );
    return () => {
      mounted = false;
    };
  }, [setLibraryCount]);

  const { left, right } = statusBarItems(input);

  return (
    <footer
      data-slot="status-bar"
      role="status"
      aria-live="polite"
      className="flex h-8 shrink-0 items-center gap-4 overflow-x-auto overflow-y-hidden border-t border-border bg-muted px-3 text-xs whitespace-nowrap text-muted-foreground"
    >
      <ItemGroup items={left} />
      <ItemGroup items={right} className="ml-auto" />
    </footer>
  );
}
