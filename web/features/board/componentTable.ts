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
  /** Every row that passes the search, expanded or not, in row order; built on first use. */
  filtered: () => ComponentRow[];
  /** How many filtered rows there are, and how many of them read active and visible. */
  filteredCount: number;
  filteredActive: number;
  filteredVisible: number;
  /** Display index of a displayed component row. */
  indexOf: (refDes: string) => number | undefined;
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

// What searches and sorts read of a row list, worked out once per list: the
// list is rebuilt only when the board changes, while the search text and the
// sort change at every keystroke and click.
interface Prepared {
  /** Lower-cased search text of each row; made at the first search, not with the list. */
  haystack: string[] | null;
  power: Float64Array;
  active: Uint8Array;
  visible: Uint8Array;
  group: Int32Array;
  groupKeys: string[];
  groupLowerKeys: string[];
  /** Members of each group in row order. */
  groupMembers: number[][];
  items: ComponentItem[];
  /** Members of each group in display order, per sort. */
  memberOrders: Map<string, (Int32Array | undefined)[]>;
  /** Locale order of the lower-cased group keys; keys the locale finds equal share a rank. */
  keyRank: Int32Array | null;
  /** Per group, and in all, what a list without a search counts: no walk of every row then. */
  sums: GroupSums;
}

interface GroupSums {
  count: number[];
  activeCount: number[];
  visibleCount: number[];
  /** Visible and active: the visible count while only active rows are shown. */
  visibleActiveCount: number[];
  totalPower: number[];
  active: number;
  visible: number;
}

const SEPARATOR = "\u0000";
const prepared = new WeakMap<readonly ComponentRow[], Prepared>();

function prepare(rows: readonly ComponentRow[]): Prepared {
  const known = prepared.get(rows);
  if (known !== undefined) return known;
  prepareInSteps(rows)(Infinity, () => 0);
  return prepared.get(rows)!;
}

/**
 * Works out what searches and sorts read of a row list in steps, for a list
 * too long to take in one turn: each call works until `now()` reaches the
 * deadline and answers true once `buildDisplayList` finds the list ready.
 */
export function prepareInSteps(rows: readonly ComponentRow[]): (deadline: number, now: () => number) => boolean {
  const n = rows.length;
  const power = new Float64Array(n);
  const active = new Uint8Array(n);
  const visible = new Uint8Array(n);
  const group = new Int32Array(n);
  const groupIds = new Map<string, number>();
  const groupKeys: string[] = [];
  const groupMembers: number[][] = [];
  const items = new Array<ComponentItem>(n);
  const sums: GroupSums = {
    count: [],
    activeCount: [],
    visibleCount: [],
    visibleActiveCount: [],
    totalPower: [],
    active: 0,
    visible: 0,
  };
  let i = 0;
  return (deadline, now) => {
    if (prepared.has(rows)) return true;
    for (; i < n; i++) {
      if ((i & 255) === 0 && i > 0 && now() >= deadline) return false;
      const row = rows[i];
      const rowPower = powerOf(row);
      const isActive = readFlag(row.active) ? 1 : 0;
      const isVisible = readFlag(row.visible) ? 1 : 0;
      power[i] = rowPower;
      active[i] = isActive;
      visible[i] = isVisible;
      const key = groupKeyOf(row);
      let id = groupIds.get(key);
      if (id === undefined) {
        id = groupKeys.length;
        groupIds.set(key, id);
        groupKeys.push(key);
        groupMembers.push([]);
        sums.count.push(0);
        sums.activeCount.push(0);
        sums.visibleCount.push(0);
        sums.visibleActiveCount.push(0);
        sums.totalPower.push(0);
      }
      group[i] = id;
      groupMembers[id].push(i);
      sums.count[id]++;
      sums.activeCount[id] += isActive;
      sums.visibleCount[id] += isVisible;
      sums.visibleActiveCount[id] += isVisible & isActive;
      sums.totalPower[id] += rowPower;
      sums.active += isActive;
      sums.visible += isVisible;
      items[i] = { type: "component", data: row, groupKey: key };
    }
    // The ranking below takes a while of its own: it starts a step afresh.
    if (now() >= deadline) return false;
    const entry: Prepared = {
      haystack: null,
      power,
      active,
      visible,
      group,
      groupKeys,
      groupLowerKeys: groupKeys.map((k) => k.toLowerCase()),
      groupMembers,
      items,
      memberOrders: new Map(),
      keyRank: null,
      sums,
    };
    // The default sort ranks the group keys; ranked here, the first list after a long preparation is quick.
    if (n > 0) keyRank(entry);
    prepared.set(rows, entry);
    return true;
  };
}

function haystackOf(rows: readonly ComponentRow[], p: Prepared): string[] {
  p.haystack ??= rows.map((row) =>
    [row.refDes, row.partNumber, row.description ?? "", row.packageType ?? ""].join(SEPARATOR).toLowerCase(),
  );
  return p.haystack;
}

function matches(row: ComponentRow, haystack: string, needle: string): boolean {
  // A needle holding the separator could match across fields; compare field by field then.
  if (!needle.includes(SEPARATOR)) return haystack.includes(needle);
  return [row.refDes, row.partNumber, row.description ?? "", row.packageType ?? ""].some((f) =>
    f.toLowerCase().includes(needle),
  );
}

const collator = new Intl.Collator();
const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// Locale comparison is slow enough to dominate a sort of a few thousand
// groups, so the keys are ranked once per row list.
function keyRank(p: Prepared): Int32Array {
  if (p.keyRank !== null) return p.keyRank;
  const lower = p.groupLowerKeys;
  const order = lower.map((_, g) => g).sort((a, b) => collator.compare(lower[a], lower[b]));
  const rank = new Int32Array(lower.length);
  for (let k = 1; k < order.length; k++) {
    rank[order[k]] = rank[order[k - 1]] + (collator.compare(lower[order[k - 1]], lower[order[k]]) === 0 ? 0 : 1);
  }
  p.keyRank = rank;
  return rank;
}

// Group items are made for every group on every keystroke; a class keeps their
// shape fixed, and lists the members only when a click asks for them.
class Group implements GroupItem {
  readonly type = "group";
  private members: string[] | null = null;
  constructor(
    readonly partNumber: string,
    readonly count: number,
    readonly activeState: TriState,
    readonly isExpanded: boolean,
    readonly totalPower: number,
    readonly visibleState: TriState,
    private readonly listMembers: () => string[],
  ) {}
  get refDesList(): string[] {
    this.members ??= this.listMembers();
    return this.members;
  }
}

const tri = (count: number, total: number): TriState =>
  count === total ? true : count === 0 ? false : "indeterminate";

/** Each group's members in display order for one sort; a group is sorted on first use and kept for the row list. */
function memberOrdersFor(p: Prepared, options: DisplayOptions): (Int32Array | undefined)[] {
  const cacheKey = `${options.sortKey}|${options.sortDirection}|${options.activeOnly}`;
  let orders = p.memberOrders.get(cacheKey);
  if (orders === undefined) {
    orders = new Array(p.groupKeys.length);
    p.memberOrders.set(cacheKey, orders);
  }
  return orders;
}

function sortedMembers(
  rows: readonly ComponentRow[],
  p: Prepared,
  orders: (Int32Array | undefined)[],
  g: number,
  options: DisplayOptions,
): Int32Array {
  let order = orders[g];
  if (order === undefined) {
    const { power, active } = p;
    const desc = options.sortDirection === "desc" ? -1 : 1;
    const activeOnly = options.activeOnly;
    const memberOrder =
      options.sortKey === "power"
        ? (a: number, b: number) => power[a] - power[b]
        : (a: number, b: number) => byText(rows[a].refDes, rows[b].refDes);
    order = Int32Array.from(p.groupMembers[g]).sort(
      (a, b) =>
        (activeOnly ? active[b] - active[a] : 0) ||
        desc * memberOrder(a, b) ||
        desc * byText(rows[a].refDes, rows[b].refDes),
    );
    orders[g] = order;
  }
  return order;
}

export function buildDisplayList(rows: readonly ComponentRow[], options: DisplayOptions): DisplayList {
  const p = prepare(rows);
  const { power, active, visible, group } = p;
  const needle = options.search.toLowerCase();
  const haystack = needle === "" ? null : haystackOf(rows, p);
  const { activeOnly } = options;
  const desc = options.sortDirection === "desc" ? -1 : 1;
  const groupCount = p.groupKeys.length;

  let count: ArrayLike<number>;
  let activeCount: ArrayLike<number>;
  let visibleCount: ArrayLike<number>;
  let totalPower: ArrayLike<number>;
  const matched = needle === "" ? null : new Uint8Array(rows.length);
  let filteredCount = 0;
  let filteredActive = 0;
  let filteredVisible = 0;
  if (matched === null) {
    const s = p.sums;
    ({ count, activeCount, totalPower } = s);
    visibleCount = activeOnly ? s.visibleActiveCount : s.visibleCount;
    filteredCount = rows.length;
    filteredActive = s.active;
    filteredVisible = s.visible;
  } else {
    const counts = new Int32Array(groupCount);
    const actives = new Int32Array(groupCount);
    const visibles = new Int32Array(groupCount);
    const powers = new Float64Array(groupCount);
    for (let i = 0; i < rows.length; i++) {
      if (!matches(rows[i], haystack![i], needle)) continue;
      matched[i] = 1;
      const g = group[i];
      filteredCount++;
      filteredActive += active[i];
      filteredVisible += visible[i];
      counts[g]++;
      actives[g] += active[i];
      if (visible[i] === 1 && (!activeOnly || active[i] === 1)) visibles[g]++;
      powers[g] += power[i];
    }
    [count, activeCount, visibleCount, totalPower] = [counts, actives, visibles, powers];
  }
  const passes = (i: number) => matched === null || matched[i] === 1;

  const present: number[] = [];
  for (let g = 0; g < groupCount; g++) if (count[g] > 0) present.push(g);
  const rank = (g: number) => (activeCount[g] === count[g] ? 2 : activeCount[g] > 0 ? 1 : 0);
  const keys = p.groupKeys;
  const ranks = options.sortKey === "power" ? null : keyRank(p);
  const keyOrder =
    ranks === null
      ? (a: number, b: number) => totalPower[a] - totalPower[b]
      : (a: number, b: number) => ranks[a] - ranks[b];
  present.sort(
    (a, b) => (activeOnly ? rank(b) - rank(a) : 0) || desc * keyOrder(a, b) || desc * byText(keys[a], keys[b]),
  );

  const items: DisplayItem[] = [];
  const orders = memberOrdersFor(p, options);
  for (const g of present) {
    const isExpanded = needle !== "" || options.expanded.has(keys[g]);
    items.push(
      new Group(
        keys[g],
        count[g],
        tri(activeCount[g], count[g]),
        isExpanded,
        totalPower[g],
        tri(visibleCount[g], count[g]),
        () => p.groupMembers[g].filter(passes).map((i) => rows[i].refDes),
      ),
    );
    if (!isExpanded) continue;
    const order = sortedMembers(rows, p, orders, g, options);
    for (let k = 0; k < order.length; k++) {
      const i = order[k];
      if (matched === null || matched[i] === 1) items.push(p.items[i]);
    }
  }

  // Only clicks and scrolling look rows up, so the index is built on first use.
  let index: Map<string, number> | null = null;
  const indexOf = (refDes: string) => {
    if (index === null) {
      index = new Map();
      for (let k = 0; k < items.length; k++) {
        const item = items[k];
        if (item.type === "component") index.set(item.data.refDes, k);
      }
    }
    return index.get(refDes);
  };
  let filtered: ComponentRow[] | null = null;
  const filteredRows = () => {
    filtered ??= matched === null ? [...rows] : rows.filter((_, i) => matched[i] === 1);
    return filtered;
  };
  return { items, filtered: filteredRows, filteredCount, filteredActive, filteredVisible, indexOf };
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
  const anchorIndex = state.anchor === null ? undefined : list.indexOf(state.anchor);
  const clickedIndex = list.indexOf(refDes);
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
      const primary =
        state.primary !== null && next.includes(state.primary) ? state.primary : (next[next.length - 1] ?? null);
      return { selection: { list: next, primary }, anchor: state.anchor };
    }
    return { selection: { list: [...state.selected, refDes], primary: refDes }, anchor: refDes };
  }
  return { selection: { list: [refDes], primary: refDes }, anchor: refDes };
}

/** Targets of a context menu opened on a row; a selection change when the row was not selected. */
export function contextTargets(
  refDes: string,
  state: SelectionState,
): { targets: string[]; change: RuleResult | null } {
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
export function nextSort(
  current: SortKey,
  direction: SortDirection,
  pressed: SortKey,
): { key: SortKey; direction: SortDirection } {
  if (pressed === current) return { key: current, direction: direction === "asc" ? "desc" : "asc" };
  return { key: pressed, direction: pressed === "power" ? "desc" : "asc" };
}
