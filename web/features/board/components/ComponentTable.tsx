import {
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent,
  type ReactNode,
} from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import {
  ChevronDownIcon,
  ChevronRightIcon,
  EyeIcon,
  EyeOffIcon,
  FlameIcon,
  FunnelIcon,
  SearchIcon,
  TagIcon,
  XIcon,
} from "lucide-react";
import { Button } from "@/frame/ui/button";
import { Checkbox } from "@/frame/ui/checkbox";
import { Input } from "@/frame/ui/input";
import { cn } from "@/frame/ui/cn";
import { POPUP_LAYER } from "@/frame/ui/layers";
import {
  buildDisplayList,
  clickComponent,
  clickGroup,
  contextTargets,
  effectiveVisible,
  groupKeyOf,
  menuPosition,
  nextSort,
  selectSamePartNumberFromTable,
  type ComponentItem,
  type GroupItem,
  type RuleResult,
  type SortDirection,
  type SortKey,
} from "../componentTable";
import { readFlag, type ComponentRow, type InstancePatch } from "../operations";

export interface ComponentTableProps {
  components: ComponentRow[];
  onUpdateInstances?: (refDesList: string[], patch: InstancePatch) => void;
  onSelectRefDes?: (refDes: string | null) => void;
  onSelectRefDesList?: (refDesList: string[], primary: string | null) => void;
  primaryRefDes?: string | null;
  selectedRefDes?: string[];
  showActiveOnly?: boolean;
  onShowActiveOnlyChange?: (value: boolean) => void;
  /** True while a board's rows are still being worked out: the table then lists nothing. */
  loading?: boolean;
  /**
   * The group of a listed designator, undefined when it is not listed; the
   * board page answers from its model, so no index of the rows is built.
   */
  groupOf?: (refDes: string) => string | undefined;
}

const ROW_HEIGHT = 28;
const GRID = "grid grid-cols-[44px_minmax(80px,1fr)_104px_40px] items-center";
const NO_SELECTION: string[] = [];

/** Groups of the rows, indexed on first use. */
function rowGroups(rows: readonly ComponentRow[]): (refDes: string) => string | undefined {
  let index: Map<string, string> | null = null;
  return (refDes) => {
    index ??= new Map(rows.map((row) => [row.refDes, groupKeyOf(row)]));
    return index.get(refDes);
  };
}

interface ContextMenuState {
  x: number;
  y: number;
  targetKeys: string[];
}

const formatPower = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value.toFixed(3) : "-");

function IconButton(props: {
  label: string;
  onClick: () => void;
  active?: boolean;
  disabled?: boolean;
  tabIndex?: number;
  children: ReactNode;
}) {
  return (
    <Button
      variant="ghost"
      size="icon-xs"
      tabIndex={props.tabIndex}
      aria-label={props.label}
      title={props.label}
      disabled={props.disabled}
      className={cn(props.active && "bg-accent text-primary")}
      onClick={(event) => {
        event.stopPropagation();
        props.onClick();
      }}
    >
      {props.children}
    </Button>
  );
}

export function ComponentTable({
  components,
  onUpdateInstances,
  onSelectRefDes,
  onSelectRefDesList,
  primaryRefDes = null,
  selectedRefDes = NO_SELECTION,
  showActiveOnly,
  onShowActiveOnlyChange,
  loading = false,
  groupOf,
}: ComponentTableProps) {
  const [search, setSearch] = useState("");
  const [localActiveOnly, setLocalActiveOnly] = useState(false);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(() => new Set());
  const [anchor, setAnchor] = useState<string | null>(null);
  const [sortKey, setSortKey] = useState<SortKey>("partNumber");
  const [sortDirection, setSortDirection] = useState<SortDirection>("asc");
  const [menu, setMenu] = useState<ContextMenuState | null>(null);
  const activeOnly = showActiveOnly ?? localActiveOnly;

  const list = useMemo(
    () => buildDisplayList(components, { search, activeOnly, expanded, sortKey, sortDirection }),
    [components, search, activeOnly, expanded, sortKey, sortDirection],
  );
  const groupOfRow = useMemo(() => groupOf ?? rowGroups(components), [groupOf, components]);
  const selectedSet = useMemo(() => new Set(selectedRefDes), [selectedRefDes]);
  const selectionState = { selected: selectedRefDes, primary: primaryRefDes, anchor };

  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: list.items.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
  });

  const selectList = (refDesList: string[], primary: string | null) => {
    if (onSelectRefDesList) onSelectRefDesList(refDesList, primary ?? refDesList[0] ?? null);
    else onSelectRefDes?.(primary ?? null);
  };
  const apply = (result: RuleResult) => {
    selectList(result.selection.list, result.selection.primary);
    setAnchor(result.anchor);
  };

  // Following the primary: bring its row into view, opening its group when
  // the primary moved in from another group.
  const resolvedPrimary = primaryRefDes !== null && groupOfRow(primaryRefDes) !== undefined ? primaryRefDes : null;
  const previousPrimary = useRef<string | null>(null);
  const pendingScroll = useRef<string | null>(null);
  useEffect(() => {
    const previous = previousPrimary.current;
    previousPrimary.current = resolvedPrimary;
    if (resolvedPrimary === previous || resolvedPrimary === null) return;
    setAnchor(resolvedPrimary);
    const group = groupOfRow(resolvedPrimary)!;
    const previousGroup = previous === null ? null : (groupOfRow(previous) ?? null);
    if (group !== previousGroup && search === "" && !expanded.has(group)) {
      pendingScroll.current = resolvedPrimary;
      setExpanded((current) => new Set(current).add(group));
      return;
    }
    const index = list.indexOf(resolvedPrimary);
    if (index !== undefined) virtualizer.scrollToIndex(index, { align: "center", behavior: "smooth" });
    // Only a change of the primary moves the list.
  }, [resolvedPrimary]);
  useEffect(() => {
    const wanted = pendingScroll.current;
    if (wanted === null) return;
    pendingScroll.current = null;
    const index = list.indexOf(wanted);
    if (index !== undefined) virtualizer.scrollToIndex(index, { align: "center", behavior: "smooth" });
  }, [list, virtualizer]);

  // The context menu closes on any press outside it and on Escape.
  const menuRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (menu === null) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) setMenu(null);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      // Closing the menu is all this Escape does: the selection stays.
      event.preventDefault();
      setMenu(null);
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("pointerdown", onPointerDown, true);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [menu]);

  const update = (refDesList: string[], patch: InstancePatch) => {
    if (refDesList.length > 0) onUpdateInstances?.(refDesList, patch);
  };

  const allActive = list.filteredCount > 0 && list.filteredActive === list.filteredCount;
  const visibleCount = list.filteredVisible;
  const allVisible = list.filteredCount > 0 && visibleCount === list.filteredCount;
  const headerEnabled = list.filteredCount > 0 && onUpdateInstances !== undefined;
  const filteredRefDes = () => list.filtered().map((r) => r.refDes);

  const pressSort = (pressed: SortKey) => {
    const next = nextSort(sortKey, sortDirection, pressed);
    setSortKey(next.key);
    setSortDirection(next.direction);
  };

  const onRowClick = (event: MouseEvent, refDes: string) => {
    apply(
      clickComponent(refDes, { shift: event.shiftKey, toggle: event.ctrlKey || event.metaKey }, selectionState, list),
    );
  };

  const onRowContextMenu = (event: MouseEvent, refDes: string) => {
    event.preventDefault();
    const { targets, change } = contextTargets(refDes, selectionState);
    if (change !== null) apply(change);
    const at = menuPosition(event.clientX, event.clientY, window.innerWidth, window.innerHeight);
    setMenu({ ...at, targetKeys: targets });
  };

  const menuAction = (action: (targets: string[]) => void) => () => {
    const targets = menu?.targetKeys ?? [];
    setMenu(null);
    action(targets);
  };

  // Roving focus: one row of the grid takes Tab, the arrows move it, Space or
  // Enter selects (Shift extends, Ctrl toggles), Shift+F10 or the Menu key
  // opens the row's menu. The row's own controls take no Tab stop of their
  // own (Tab would otherwise walk every drawn row); Right and Left reach them.
  const [focusIndex, setFocusIndex] = useState(0);
  const focusWanted = useRef<number | null>(null);
  const rovingIndex = Math.min(focusIndex, Math.max(0, list.items.length - 1));
  const focusRow = (index: number) => {
    const target = Math.max(0, Math.min(index, list.items.length - 1));
    setFocusIndex(target);
    focusWanted.current = target;
    virtualizer.scrollToIndex(target, { align: "auto" });
  };
  useEffect(() => {
    const wanted = focusWanted.current;
    if (wanted === null) return;
    // The row is drawn once the list has scrolled to it.
    const frame = requestAnimationFrame(() => {
      const row = scrollRef.current?.querySelector<HTMLElement>(`[role="row"][aria-rowindex="${wanted + 1}"]`);
      if (row === null || row === undefined) return;
      focusWanted.current = null;
      row.focus({ preventScroll: true });
    });
    return () => cancelAnimationFrame(frame);
  });
  const openMenuAtRow = (row: HTMLElement, refDes: string) => {
    const { targets, change } = contextTargets(refDes, selectionState);
    if (change !== null) apply(change);
    const box = row.getBoundingClientRect();
    const at = menuPosition(box.left + 24, box.bottom, window.innerWidth, window.innerHeight);
    menuOpener.current = row;
    setMenu({ ...at, targetKeys: targets });
  };
  const menuOpener = useRef<HTMLElement | null>(null);
  const onRowKeyDown = (event: ReactKeyboardEvent, index: number) => {
    const item = list.items[index];
    const rowElement = event.currentTarget as HTMLElement;
    // Space and Enter on the row's check box or eye button are theirs.
    const onRow = event.target === rowElement;
    if (event.key === "ArrowRight" || event.key === "ArrowLeft") {
      const controls = [...rowElement.querySelectorAll<HTMLElement>("button:not(:disabled)")];
      const at = onRow ? -1 : controls.indexOf(event.target as HTMLElement);
      const next = at + (event.key === "ArrowRight" ? 1 : -1);
      event.preventDefault();
      if (next < 0) rowElement.focus({ preventScroll: true });
      else if (next < controls.length) controls[next].focus({ preventScroll: true });
      return;
    }
    const step = { ArrowDown: 1, ArrowUp: -1, PageDown: 10, PageUp: -10 }[event.key];
    if (step !== undefined || event.key === "Home" || event.key === "End") {
      event.preventDefault();
      const next = event.key === "Home" ? 0 : event.key === "End" ? list.items.length - 1 : index + (step ?? 0);
      focusRow(next);
      const landed = list.items[Math.max(0, Math.min(next, list.items.length - 1))];
      if (event.shiftKey && landed?.type === "component")
        apply(clickComponent(landed.data.refDes, { shift: true, toggle: false }, selectionState, list));
      return;
    }
    if (item === undefined) return;
    if ((event.key === " " || event.key === "Enter") && onRow) {
      event.preventDefault();
      if (item.type === "component") {
        apply(
          clickComponent(
            item.data.refDes,
            { shift: event.shiftKey, toggle: event.ctrlKey || event.metaKey },
            selectionState,
            list,
          ),
        );
      } else {
        const result = clickGroup(item, selectionState, expanded);
        selectList(result.selection.list, result.selection.primary);
        setAnchor(result.anchor);
        setExpanded(result.expanded);
      }
      return;
    }
    if ((event.key === "F10" && event.shiftKey) || event.key === "ContextMenu") {
      if (item.type !== "component") return;
      event.preventDefault();
      openMenuAtRow(rowElement, item.data.refDes);
    }
  };
  // A menu opened from the keyboard starts on its first item; closed, focus goes back to its row.
  useEffect(() => {
    if (menu === null) {
      const opener = menuOpener.current;
      menuOpener.current = null;
      if (opener?.isConnected) opener.focus({ preventScroll: true });
      return;
    }
    if (menuOpener.current === null) return;
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]:not(:disabled)')?.focus();
  }, [menu]);

  const renderGroup = (item: GroupItem) => (
    <>
      <div role="gridcell" className="flex justify-center" onClick={(e) => e.stopPropagation()}>
        <Checkbox
          tabIndex={-1}
          aria-label={`Active ${item.partNumber}`}
          checked={item.activeState}
          onCheckedChange={() => update(item.refDesList, { active: item.activeState !== true })}
        />
      </div>
      <div role="gridcell" className="flex min-w-0 items-center gap-1 font-medium">
        {item.isExpanded ? (
          <ChevronDownIcon className="size-3.5 shrink-0" aria-hidden="true" />
        ) : (
          <ChevronRightIcon className="size-3.5 shrink-0" aria-hidden="true" />
        )}
        <span className="truncate" title={item.partNumber}>
          {item.partNumber}
        </span>{" "}
        <span className="shrink-0 text-muted-foreground">({item.count})</span>
      </div>
      <div role="gridcell" className="pr-2 text-right tabular-nums">
        {item.totalPower === 0 ? "" : item.totalPower.toFixed(3)}
      </div>
      <div role="gridcell" className="flex justify-center">
        <IconButton
          tabIndex={-1}
          label={item.visibleState === true ? "Hide group" : "Show group"}
          onClick={() => update(item.refDesList, { visible: item.visibleState !== true })}
        >
          {item.visibleState === false ? <EyeOffIcon /> : <EyeIcon />}
        </IconButton>
      </div>
    </>
  );

  const renderComponent = (item: ComponentItem) => {
    const row = item.data;
    const active = readFlag(row.active);
    const shown = effectiveVisible(row, activeOnly);
    const selected = selectedSet.has(row.refDes);
    const power = row.powerDissipationW;
    const hasPower = typeof power === "number" && Number.isFinite(power) && power !== 0;
    const visibilityLabel =
      activeOnly && !active ? "Hidden by active-only filter" : shown ? "Hide component" : "Show component";
    return (
      <>
        <div role="gridcell" className="flex justify-center" onClick={(e) => e.stopPropagation()}>
          <Checkbox
            tabIndex={-1}
            aria-label={`Active ${row.refDes}`}
            checked={active}
            onCheckedChange={() => update([row.refDes], { active: !active })}
          />
        </div>
        <div role="gridcell" className="truncate pl-5" title={row.refDes}>
          {row.refDes}
        </div>
        <div
          role="gridcell"
          className={cn("pr-2 text-right tabular-nums", selected && hasPower && "font-semibold text-primary")}
        >
          {formatPower(power)}
        </div>
        <div role="gridcell" className="flex justify-center">
          <IconButton tabIndex={-1} label={visibilityLabel} onClick={() => update([row.refDes], { visible: !shown })}>
            {shown ? <EyeIcon /> : <EyeOffIcon />}
          </IconButton>
        </div>
      </>
    );
  };

  const targets = menu?.targetKeys ?? [];
  const noTargets = targets.length === 0;

  return (
    <div data-slot="component-table" className="flex h-full min-h-0 flex-col text-xs">
      <div className="flex items-center gap-1 border-b border-border p-1.5">
        <div className="relative flex-1">
          <SearchIcon
            className="pointer-events-none absolute top-1/2 left-2 size-3.5 -translate-y-1/2 text-muted-foreground"
            aria-hidden="true"
          />
          <Input
            aria-label="Search components"
            placeholder="Search components..."
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            className="pr-7 pl-7"
          />
          {search !== "" && (
            <button
              type="button"
              aria-label="Clear search"
              title="Clear search"
              className="absolute top-1/2 right-1.5 inline-flex size-5 -translate-y-1/2 cursor-pointer items-center justify-center text-muted-foreground hover:text-foreground"
              onClick={() => setSearch("")}
            >
              <XIcon className="size-3.5" aria-hidden="true" />
            </button>
          )}
        </div>
        <IconButton
          label={activeOnly ? "Show all components" : "Show active only"}
          active={activeOnly}
          onClick={() =>
            onShowActiveOnlyChange ? onShowActiveOnlyChange(!activeOnly) : setLocalActiveOnly(!activeOnly)
          }
        >
          <FunnelIcon />
        </IconButton>
      </div>

      <div className={cn(GRID, "h-8 border-b border-border bg-muted/40 font-medium")}>
        <div className="flex justify-center">
          <Checkbox
            aria-label="Toggle filtered active"
            title={allActive ? "Deactivate filtered" : "Activate filtered"}
            checked={allActive}
            disabled={!headerEnabled}
            className={cn(allActive && "ring-1 ring-primary")}
            onCheckedChange={() => headerEnabled && update(filteredRefDes(), { active: !allActive })}
          />
        </div>
        <div className="flex items-center gap-0.5">
          <IconButton
            label="Sort by part number"
            active={sortKey === "partNumber"}
            onClick={() => pressSort("partNumber")}
          >
            <TagIcon />
          </IconButton>
          <span className="text-muted-foreground">
            {sortKey === "partNumber" ? (sortDirection === "asc" ? "A-Z" : "Z-A") : ""}
          </span>
        </div>
        <div className="flex items-center justify-end gap-0.5 pr-2">
          <span className="text-muted-foreground">
            {sortKey === "power" ? (sortDirection === "desc" ? "High" : "Low") : ""}
          </span>
          <IconButton label="Sort by power" active={sortKey === "power"} onClick={() => pressSort("power")}>
            <FlameIcon />
          </IconButton>
        </div>
        <div className="flex justify-center">
          <Button
            variant="ghost"
            size="icon-xs"
            aria-label="Toggle all visibility"
            title={allVisible ? "Hide filtered" : "Show filtered"}
            disabled={!headerEnabled}
            onClick={() => update(filteredRefDes(), { visible: !allVisible })}
          >
            {visibleCount > 0 ? <EyeIcon /> : <EyeOffIcon />}
          </Button>
        </div>
      </div>

      <div
        ref={scrollRef}
        role="treegrid"
        aria-label="Components"
        aria-multiselectable="true"
        aria-rowcount={list.items.length}
        className="relative min-h-0 flex-1 overflow-auto"
      >
        {list.items.length === 0 ? (
          <div className="p-4 text-center text-muted-foreground">
            {loading ? "Loading components..." : "No components found."}
          </div>
        ) : (
          <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
            {virtualizer.getVirtualItems().map((virtual) => {
              const item = list.items[virtual.index];
              const style = {
                position: "absolute" as const,
                top: 0,
                left: 0,
                right: 0,
                height: ROW_HEIGHT,
                transform: `translateY(${virtual.start}px)`,
              };
              if (item.type === "group") {
                return (
                  <div
                    key={`g:${item.partNumber}`}
                    role="row"
                    aria-rowindex={virtual.index + 1}
                    aria-level={1}
                    aria-expanded={item.isExpanded}
                    data-group={item.partNumber}
                    tabIndex={virtual.index === rovingIndex ? 0 : -1}
                    onFocus={() => setFocusIndex(virtual.index)}
                    onKeyDown={(event) => onRowKeyDown(event, virtual.index)}
                    style={style}
                    className={cn(
                      GRID,
                      "cursor-pointer border-b border-border/60 bg-muted/20 outline-none select-none hover:bg-accent/60 focus-visible:ring-2 focus-visible:ring-ring/60 focus-visible:ring-inset",
                    )}
                    onClick={() => {
                      const result = clickGroup(item, selectionState, expanded);
                      selectList(result.selection.list, result.selection.primary);
                      setAnchor(result.anchor);
                      setExpanded(result.expanded);
                    }}
                  >
                    {renderGroup(item)}
                  </div>
                );
              }
              const row = item.data;
              const selected = selectedSet.has(row.refDes);
              return (
                <div
                  key={`c:${row.refDes}`}
                  role="row"
                  aria-rowindex={virtual.index + 1}
                  aria-level={2}
                  aria-selected={selected}
                  data-refdes={row.refDes}
                  tabIndex={virtual.index === rovingIndex ? 0 : -1}
                  onFocus={() => setFocusIndex(virtual.index)}
                  onKeyDown={(event) => onRowKeyDown(event, virtual.index)}
                  style={style}
                  className={cn(
                    GRID,
                    "cursor-pointer border-b border-border/30 outline-none select-none hover:bg-accent/60 focus-visible:ring-2 focus-visible:ring-ring/60 focus-visible:ring-inset",
                    selected && "bg-primary/10 hover:bg-primary/15",
                    !effectiveVisible(row, activeOnly) && "text-muted-foreground",
                    activeOnly && !readFlag(row.active) && "opacity-50",
                  )}
                  onMouseDown={(event) => {
                    if (event.shiftKey) event.preventDefault();
                  }}
                  onClick={(event) => onRowClick(event, row.refDes)}
                  onContextMenu={(event) => onRowContextMenu(event, row.refDes)}
                >
                  {renderComponent(item)}
                </div>
              );
            })}
          </div>
        )}
      </div>

      {menu !== null && (
        <div
          ref={menuRef}
          role="menu"
          aria-label="Component actions"
          data-slot="component-context-menu"
          className={cn(
            POPUP_LAYER,
            "fixed min-w-[11rem] border border-border bg-popover p-1 text-popover-foreground shadow-md",
          )}
          style={{ left: menu.x, top: menu.y }}
        >
          <MenuItem
            disabled={noTargets}
            onSelect={menuAction((keys) => apply(selectSamePartNumberFromTable(keys, components, list, primaryRefDes)))}
          >
            Select Same PN
          </MenuItem>
          <MenuItem
            disabled={noTargets || !onUpdateInstances}
            onSelect={menuAction((keys) => update(keys, { active: true }))}
          >
            Activate Selected
          </MenuItem>
          <MenuItem
            disabled={noTargets || !onUpdateInstances}
            onSelect={menuAction((keys) => update(keys, { active: false }))}
          >
            Deactivate Selected
          </MenuItem>
          <div role="separator" className="-mx-1 my-1 h-px bg-border" />
          <MenuItem disabled={noTargets} onSelect={menuAction((keys) => update(keys, { visible: false }))}>
            Hide
          </MenuItem>
          <MenuItem
            disabled={noTargets}
            onSelect={menuAction((keys) => {
              const wanted = new Set(keys);
              update(keys, { visible: true });
              update(
                components.filter((r) => !wanted.has(r.refDes)).map((r) => r.refDes),
                { visible: false },
              );
            })}
          >
            Hide others
          </MenuItem>
        </div>
      )}
    </div>
  );
}

function MenuItem({ disabled, onSelect, children }: { disabled: boolean; onSelect: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      role="menuitem"
      disabled={disabled}
      className="flex w-full cursor-pointer items-center px-2 py-1.5 text-left text-xs outline-none hover:bg-accent focus-visible:bg-accent disabled:pointer-events-none disabled:opacity-50"
      onClick={onSelect}
    >
      {children}
    </button>
  );
}
