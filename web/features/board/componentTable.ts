// The component table's display list and its mouse rules, as plain functions
// of the rows and the table's view state.
import { readFlag, type ComponentRow } from "./operations";

export type SortKey = "partNumber" | "power";
export type SortDirection = "asc" | "desc";
export type TriState = boolean | "indeterminate";

export interface GroupItem {
  type: "group";
  partNumber: string;
  count: number;
  activeState: TriState;
  isExpanded: boolean;
  refDesList: string[];
  totalPower: number;
  visibleState: TriState;
}

export interface ComponentItem {
  type: "component";
  data: ComponentRow;
  /** Key of the group the row is listed under. */
  groupKey: string;
}

export type DisplayItem = GroupItem | ComponentItem;

export interface DisplayOptions {
  search: string;
  activeOnly: boolean;
  expanded: ReadonlySet<string>;
  sortKey: SortKey;
  sortDirection: SortDirection;
}

export interface DisplayList {
  items: DisplayItem[];
  /** Every row that passes the search, expanded or not, in row order. */
  filtered: ComponentRow[];
  /** Display index of each displayed component row. */
  indexOf: Map<string, number>;
}

export const UNKNOWN_GROUP = "Unknown";

export function groupKeyOf(row: ComponentRow): string {
  return row.partNumber === "" ? UNKNOWN_GROUP : row.partNumber;
}

export function effectiveVisible(row: ComponentRow, activeOnly: boolean): boolean {
  return readFlag(row.visible) && (!activeOnly || readFlag(row.active));
}

export function powerOf(row: ComponentRow): number {
  const power = row.powerDissipationW;
  return typeof power === "number" && Number.isFinite(power) ? power : 0;
}

// What a search and a sort read of a row, worked out once per row list.
interface Prepared {
  haystack: string[];
  power: Float64Array;
  active: Uint8Array;
}

const SEPARATOR = "\u0000";
const prepared = new WeakMap<readonly ComponentRow[], Prepared>();

function prepare(rows: readonly ComponentRow[]): Prepared {
  let entry = prepared.get(rows);
  if (entry !== undefined) return entry;
  const haystack = new Array<string>(rows.length);
  const power = new Float64Array(rows.length);
  const active = new Uint8Array(rows.length);
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    haystack[i] = [row.refDes, row.partNumber, row.description ?? "", row.packageType ?? ""].join(SEPARATOR).toLowerCase();
    power[i] = powerOf(row);
    active[i] = readFlag(row.active) ? 1 : 0;
  }
  entry = { haystack, power, active };
  prepared.set(rows, entry);
  return entry;
}

function matches(row: ComponentRow, haystack: string, needle: string): boolean {
  // A needle holding the separator could match across fields; compare field by field then.
  if (!needle.includes(SEPARATOR)) return haystack.includes(needle);
  return [row.refDes, row.partNumber, row.description ?? "", row.packageType ?? ""].some((f) => f.toLowerCase().includes(needle));
}

const collator = new Intl.Collator();
const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

interface Group {
  key: string;
  lowerKey: string;
  members: number[];
  activeCount: number;
  visibleCount: number;
  totalPower: number;
}

const tri = (count: number, total: number): TriState => (count === total ? true : count === 0 ? false : "indeterminate");

export function buildDisplayList(rows: readonly ComponentRow[], options: DisplayOptions): DisplayList {
  const { haystack, power, active } = prepare(rows);
  const needle = options.search.toLowerCase();
  const { activeOnly } = options;
  const desc = options.sortDirection === "desc" ? -1 : 1;

  const groups = new Map<string, Group>();
  const filtered: ComponentRow[] = [];
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    if (needle !== "" && !matches(row, haystack[i], needle)) continue;
    filtered.push(row);
    const key = groupKeyOf(row);
    let group = groups.get(key);
    if (group === undefined) {
      group = { key, lowerKey: key.toLowerCase(), members: [], activeCount: 0, visibleCount: 0, totalPower: 0 };
      groups.set(key, group);
    }
    group.members.push(i);
    group.activeCount += active[i];
    if (readFlag(row.visible) && (!activeOnly || active[i] === 1)) group.visibleCount++;
    group.totalPower += power[i];
  }

  const rank = (g: Group) => (g.activeCount === g.members.length ? 2 : g.activeCount > 0 ? 1 : 0);
  const keyOrder =
    options.sortKey === "power"
      ? (a: Group, b: Group) => a.totalPower - b.totalPower
      : (a: Group, b: Group) => collator.compare(a.lowerKey, b.lowerKey);
  const ordered = [...groups.values()].sort(
    (a, b) => (activeOnly ? rank(b) - rank(a) : 0) || desc * keyOrder(a, b) || desc * byText(a.key, b.key),
  );

  const memberOrder =
    options.sortKey === "power"
      ? (a: number, b: number) => power[a] - power[b]
      : (a: number, b: number) => byText(rows[a].refDes, rows[b].refDes);
  const compareMembers = (a: number, b: number) =>
    (activeOnly ? active[b] - active[a] : 0) || desc * memberOrder(a, b) || desc * byText(rows[a].refDes, rows[b].refDes);

  const items: DisplayItem[] = [];
  const indexOf = new Map<string, number>();
  for (const group of ordered) {
    const isExpanded = needle !== "" || options.expanded.has(group.key);
    items.push({
      type: "group",
      partNumber: group.key,
      count: group.members.length,
      activeState: tri(group.activeCount, group.members.length),
      isExpanded,
      refDesList: group.members.map((i) => rows[i].refDes),
      totalPower: group.totalPower,
      visibleState: tri(group.visibleCount, group.members.length),
    });
    if (!isExpanded) continue;
    for (const i of [...group.members].sort(compareMembers)) {
      indexOf.set(rows[i].refDes, items.length);
      items.push({ type: "component", data: rows[i], groupKey: group.key });
    }
  }
  return { items, filtered, indexOf };
}

// ---------------------------------------------------------------------------
// Mouse rules. Each returns the new selection (designators and primary), the
// new anchor and, for group clicks, the new expanded set.

export interface Selection {
  list: string[];
  primary: string | null;
}

export interface SelectionState {
  selected: readonly string[];
  primary: string | null;
  anchor: string | null;
}

export interface RuleResult {
  selection: Selection;
  anchor: string | null;
}

export function clickGroup(
  group: GroupItem,
  state: SelectionState,
  expanded: ReadonlySet<string>,
): RuleResult & { expanded: Set<string> } {
  const next = new Set(expanded);
  const selected = new Set(state.selected);
  if (expanded.has(group.partNumber) && group.refDesList.every((r) => selected.has(r))) {
    const leaving = new Set(group.refDesList);
    const list = state.selected.filter((r) => !leaving.has(r));
    const primary = list[0] ?? null;
    next.delete(group.partNumber);
    return { selection: { list, primary }, anchor: primary, expanded: next };
  }
  next.add(group.partNumber);
  const list = [...group.refDesList];
  const primary = state.primary !== null && list.includes(state.primary) ? state.primary : (list[0] ?? null);
  return { selection: { list, primary }, anchor: primary, expanded: next };
}

export interface ClickModifiers {
  shift: boolean;
  /** Ctrl or Cmd. */
  toggle: boolean;
}

export function clickComponent(
  refDes: string,
  modifiers: ClickModifiers,
  state: SelectionState,
  list: DisplayList,
): RuleResult {
  const anchorIndex = state.anchor === null ? undefined : list.indexOf.get(state.anchor);
  const clickedIndex = list.indexOf.get(refDes);
  if (modifiers.shift && anchorIndex !== undefined && clickedIndex !== undefined) {
    const range: string[] = [];
    const from = Math.min(anchorIndex, clickedIndex);
    const to = Math.max(anchorIndex, clickedIndex);
    for (let i = from; i <= to; i++) {
      const item = list.items[i];
      if (item.type === "component") range.push(item.data.refDes);
    }
    let next = range;
    if (modifiers.toggle) {
      const have = new Set(state.selected);
      next = [...state.selected, ...range.filter((r) => !have.has(r))];
    }
    return { selection: { list: next, primary: refDes }, anchor: state.anchor };
  }
  if (modifiers.toggle) {
    if (state.selected.includes(refDes)) {
      const next = state.selected.filter((r) => r !== refDes);
      const primary = state.primary !== null && next.includes(state.primary) ? state.primary : (next[next.length - 1] ?? null);
      return { selection: { list: next, primary }, anchor: state.anchor };
    }
    return { selection: { list: [...state.selected, refDes], primary: refDes }, anchor: refDes };
  }
  return { selection: { list: [refDes], primary: refDes }, anchor: refDes };
}

/** Targets of a context menu opened on a row; a selection change when the row was not selected. */
export function contextTargets(refDes: string, state: SelectionState): { targets: string[]; change: RuleResult | null } {
  if (state.selected.length > 0 && state.selected.includes(refDes)) {
    return { targets: [...new Set(state.selected)], change: null };
  }
  return { targets: [refDes], change: { selection: { list: [refDes], primary: refDes }, anchor: refDes } };
}

export function selectSamePartNumberFromTable(
  targets: readonly string[],
  rows: readonly ComponentRow[],
  list: DisplayList,
  primary: string | null,
): RuleResult {
  const wanted = new Set(targets);
  const keys = new Set(rows.filter((r) => wanted.has(r.refDes)).map(groupKeyOf));
  const members: string[] = [...targets];
  for (const item of list.items) {
    if (item.type === "component" && keys.has(item.groupKey)) members.push(item.data.refDes);
  }
  const unique = [...new Set(members)];
  const nextPrimary = primary !== null && unique.includes(primary) ? primary : (unique[0] ?? null);
  return { selection: { list: unique, primary: nextPrimary }, anchor: nextPrimary };
}

/** Where the context menu opens: at the pointer, kept inside the window. */
export function menuPosition(x: number, y: number, width: number, height: number): { x: number; y: number } {
  return { x: Math.min(x, Math.max(8, width - 190)), y: Math.min(y, Math.max(8, height - 210)) };
}

/** Next sort after pressing a sort button. */
export function nextSort(current: SortKey, direction: SortDirection, pressed: SortKey): { key: SortKey; direction: SortDirection } {
  if (pressed === current) return { key: current, direction: direction === "asc" ? "desc" : "asc" };
  return { key: pressed, direction: pressed === "power" ? "desc" : "asc" };
}
