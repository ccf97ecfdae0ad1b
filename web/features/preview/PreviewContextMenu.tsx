import { useRef, type ReactNode } from "react";
import { cn } from "@/frame/ui/cn";
import { useKeptInside } from "@/frame/ui/keptInside";
import { POPUP_LAYER } from "@/frame/ui/layers";
import type { ResolvedComponent } from "@/features/board/model";

export interface ContextMenuState {
  x: number;
  y: number;
  hasSelectedTarget: boolean;
  targetComponent: ResolvedComponent | null;
}

export interface PreviewContextMenuProps {
  menu: ContextMenuState;
  onSelectSamePartNumber: () => void;
  onActivateSelected: () => void;
  onDeactivateSelected: () => void;
  onHideSelected: () => void;
  onHideOthersSelected: () => void;
  onSaveImage: () => void;
  onCopyImage: () => void;
}

const ITEM =
  "flex w-full cursor-default items-center px-2 py-1.5 text-left text-xs outline-none select-none hover:bg-accent hover:text-accent-foreground focus:bg-accent disabled:pointer-events-none disabled:opacity-50";

function Item({ enabled, onClick, children }: { enabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      role="menuitem"
      disabled={!enabled}
      aria-disabled={!enabled}
      className={ITEM}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export function PreviewContextMenu(props: PreviewContextMenuProps) {
  const { menu } = props;
  const on = menu.hasSelectedTarget;
  const ref = useRef<HTMLDivElement>(null);
  const at = useKeptInside(ref, menu.x, menu.y);
  return (
    <div
      ref={ref}
      role="menu"
      data-testid="preview-context-menu"
      className={cn(
        POPUP_LAYER,
        "fixed min-w-[190px] border border-border bg-popover p-1 text-popover-foreground shadow-md",
      )}
      style={at}
      onPointerDown={(e) => e.stopPropagation()}
      onMouseDown={(e) => e.stopPropagation()}
      onClick={(e) => e.stopPropagation()}
      onContextMenu={(e) => e.preventDefault()}
    >
      <Item enabled={on} onClick={props.onSelectSamePartNumber}>
        Select Same PN
      </Item>
      <Item enabled={on} onClick={props.onActivateSelected}>
        Activate Selected
      </Item>
      <Item enabled={on} onClick={props.onDeactivateSelected}>
        Deactivate Selected
      </Item>
      <Item enabled={on} onClick={props.onHideSelected}>
        Hide
      </Item>
      <Item enabled={on} onClick={props.onHideOthersSelected}>
        Hide others
      </Item>
      <div role="separator" className="-mx-1 my-1 h-px bg-border" />
      <Item enabled onClick={props.onSaveImage}>
        Save image as
      </Item>
      <Item enabled onClick={props.onCopyImage}>
        Copy image
      </Item>
    </div>
  );
}
