import { BoxIcon, Grid2x2Icon } from "lucide-react";
import type { SideFilter, ViewMode } from "@/features/board/store";
import { Tabs, TabsList, TabsTrigger } from "@/frame/ui/tabs";

export interface ViewModeToolbarProps {
  viewMode: ViewMode;
  onViewModeChange: (mode: ViewMode) => void;
  sideFilter: SideFilter;
  onSideFilterChange: (side: SideFilter) => void;
}

const TOP_COLOR = "#4285f4";
const BOTTOM_COLOR = "#ea4335";

function Swatch({ color }: { color: string }) {
  return <span aria-hidden className="inline-block size-2" style={{ backgroundColor: color }} />;
}

export function ViewModeToolbar({ viewMode, onViewModeChange, sideFilter, onSideFilterChange }: ViewModeToolbarProps) {
  return (
    <div className="flex items-center gap-4 border-b border-border px-2 py-1" data-testid="view-mode-toolbar">
      <Tabs value={viewMode} onValueChange={(v) => onViewModeChange(v as ViewMode)}>
        <TabsList variant="line">
          <TabsTrigger value="2d">
            <Grid2x2Icon />
            2D
          </TabsTrigger>
          <TabsTrigger value="3d">
            <BoxIcon />
            3D
          </TabsTrigger>
        </TabsList>
      </Tabs>
      {viewMode === "2d" && (
        <Tabs value={sideFilter} onValueChange={(v) => onSideFilterChange(v as SideFilter)}>
          <TabsList variant="line">
            <TabsTrigger value="all">All</TabsTrigger>
            <TabsTrigger value="top" style={sideFilter === "top" ? { color: TOP_COLOR } : undefined}>
              <Swatch color={TOP_COLOR} />
              Top
            </TabsTrigger>
            <TabsTrigger value="bottom" style={sideFilter === "bottom" ? { color: BOTTOM_COLOR } : undefined}>
              <Swatch color={BOTTOM_COLOR} />
              Bottom
            </TabsTrigger>
          </TabsList>
        </Tabs>
      )}
    </div>
  );
}
