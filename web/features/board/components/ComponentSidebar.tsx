import { memo } from "react";
import { ResizableHandle, ResizablePanel, ResizablePanelGroup } from "@/frame/ui/resizable";
import { ComponentPropertiesPanel, type ComponentPropertiesPanelProps } from "./ComponentPropertiesPanel";
import { ComponentTable, type ComponentTableProps } from "./ComponentTable";

/** Drawn again only when the selection or its handlers change: a new board with nothing selected keeps it. */
const PropertiesPanel = memo(ComponentPropertiesPanel);

export type ComponentSidebarProps = Omit<ComponentTableProps, "onUpdateInstances"> &
  ComponentPropertiesPanelProps & {
    onUpdateInstancesFromTable?: ComponentTableProps["onUpdateInstances"];
  };

/**
 * The board page's left pane: the component table above its properties
 * panel. Drawn again only when its props change, not on every draw of the page.
 */
export const ComponentSidebar = memo(function ComponentSidebar({
  components,
  onUpdateInstancesFromTable,
  onSelectRefDes,
  onSelectRefDesList,
  primaryRefDes,
  selectedRefDes,
  showActiveOnly,
  onShowActiveOnlyChange,
  loading,
  groupOf,
  ...panel
}: ComponentSidebarProps) {
  return (
    <ResizablePanelGroup orientation="vertical" data-slot="component-sidebar">
      <ResizablePanel defaultSize="68%" minSize="35%">
        <ComponentTable
          components={components}
          onUpdateInstances={onUpdateInstancesFromTable}
          onSelectRefDes={onSelectRefDes}
          onSelectRefDesList={onSelectRefDesList}
          primaryRefDes={primaryRefDes}
          selectedRefDes={selectedRefDes}
          showActiveOnly={showActiveOnly}
          onShowActiveOnlyChange={onShowActiveOnlyChange}
          loading={loading}
          groupOf={groupOf}
        />
      </ResizablePanel>
      <ResizableHandle withHandle />
      <ResizablePanel defaultSize="32%" minSize="20%">
        <PropertiesPanel {...panel} />
      </ResizablePanel>
    </ResizablePanelGroup>
  );
});
