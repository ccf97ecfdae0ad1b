import { describe, expect, it } from "vitest";
import {
  buildDisplayList,
  clickComponent,
  clickGroup,
  contextTargets,
  effectiveVisible,
  menuPosition,
  nextSort,
  selectSamePartNumberFromTable,
  type DisplayItem,
  type DisplayOptions,
  type GroupItem,
} from "./componentTable";
import type { ComponentRow } from "./operations";

const row = (
  refDes: string,
  partNumber: string,
  power?: unknown,
  active: unknown = true,
  visible: unknown = true,
  extra: Partial<ComponentRow> = {},
): ComponentRow => ({
  refDes,
  partNumber,
  powerDissipationW: power,
  active,
  visible,
  ...extra,
});

// Group "b": R1 (1 W, inactive), R3 (0.5 W). Group "A": C2 (2 W). Group Unknown: X1 (no power).
const rows: ComponentRow[] = [
  row("R3", "b", 0.5),
  row("C2", "A", 2, true, true, { description: "Ceramic cap", packageType: "0603" }),
  row("R1", "b", 1, false),
  row("X1", "", Number.NaN, "yes", "no"),
];

const base: DisplayOptions = {
  search: "",
  activeOnly: false,
  expanded: new Set(),
  sortKey: "partNumber",
  sortDirection: "asc",
};

function shape(items: DisplayItem[]): string[] {
  return items.map((item) =>
    item.type === "group" ? `${item.partNumber}(${item.count})${item.isExpanded ? "v" : ">"}` : item.data.refDes,
  );
}

describe("display list", () => {
  it.each([false, true])(
    "counts a list without a search as a search matching every row counts it (active only %s)",
    (activeOnly) => {
      // Every designator holds "x"; flags and powers of every kind, groups of mixed state.
      const many = Array.from({ length: 60 }, (_, i) =>
        row(
          `x${i}`,
          ["P", "Q", "", "R"][i % 4],
          i % 7 === 0 ? undefined : i / 8,
          i % 3 === 0 ? false : i % 5 === 0 ? "no" : true,
          i % 4 === 1 ? "0" : true,
        ),
      );
      const groups = (list: ReturnType<typeof buildDisplayList>) => ({
        groups: list.items
          .filter((item): item is GroupItem => item.type === "group")
          .map((g) => [g.partNumber, g.count, g.activeState, g.visibleState, g.totalPower]),
        totals: [list.filteredCount, list.filteredActive, list.filteredVisible],
      });
      const expanded = new Set(["P", "Q", "R", "Unknown"]);
      const all = buildDisplayList(many, { ...base, activeOnly, expanded });
      const searched = buildDisplayList(many, { ...base, activeOnly, search: "x" });
      expect(groups(all)).toEqual(groups(searched));
      expect(shape(all.items)).toEqual(shape(searched.items));
    },
  );

  it.each<[string, Partial<DisplayOptions>, string[]]>([
    ["collapsed groups by part number, locale order", {}, ["A(1)>", "b(2)>", "Unknown(1)>"]],
    ["descending", { sortDirection: "desc" }, ["Unknown(1)>", "b(2)>", "A(1)>"]],
    [
      "expanded group lists members by designator",
      { expanded: new Set(["b"]) },
      ["A(1)>", "b(2)v", "R1", "R3", "Unknown(1)>"],
    ],
    [
      "power: group sums, ascending",
      { sortKey: "power", expanded: new Set(["b"]) },
      ["Unknown(1)>", "b(2)v", "R3", "R1", "A(1)>"],
    ],
    [
      "power descending",
      { sortKey: "power", sortDirection: "desc", expanded: new Set(["b"]) },
      ["A(1)>", "b(2)v", "R1", "R3", "Unknown(1)>"],
    ],
    [
      "active-only: fully active groups first, inactive rows last, either direction",
      { activeOnly: true, expanded: new Set(["b"]), sortDirection: "desc" },
      ["Unknown(1)>", "A(1)>", "b(2)v", "R3", "R1"],
    ],
    [
      "active-only ascending",
      { activeOnly: true, expanded: new Set(["b"]) },
      ["A(1)>", "Unknown(1)>", "b(2)v", "R3", "R1"],
    ],
    ["search shows matching groups expanded, any field, any case", { search: "CERAMIC" }, ["A(1)v", "C2"]],
    ["search on package", { search: "060" }, ["A(1)v", "C2"]],
    ["search is not trimmed", { search: " r" }, []],
    ["search narrows group members", { search: "r1" }, ["b(1)v", "R1"]],
    ["missing part number falls into Unknown", { search: "x" }, ["Unknown(1)v", "X1"]],
  ])("%s", (_name, options, expected) => {
    expect(shape(buildDisplayList(rows, { ...base, ...options }).items)).toEqual(expected);
  });

  it("group values: states, power sum with non-finite as 0, members in row order", () => {
    const list = buildDisplayList(rows, { ...base, activeOnly: true });
    const groups = Object.fromEntries(
      list.items.filter((i): i is GroupItem => i.type === "group").map((g) => [g.partNumber, g]),
    );
    expect(groups.b).toMatchObject({
      activeState: "indeterminate",
      visibleState: "indeterminate",
      totalPower: 1.5,
      refDesList: ["R3", "R1"],
    });
    expect(groups.Unknown).toMatchObject({ activeState: true, visibleState: false, totalPower: 0 });
    expect(groups.A).toMatchObject({ activeState: true, visibleState: true });
  });

  it("search keeps the expanded set: clearing it restores the earlier expansion", () => {
    const expanded = new Set(["A"]);
    expect(shape(buildDisplayList(rows, { ...base, expanded, search: "b" }).items)).toEqual(["b(2)v", "R1", "R3"]);
    expect(shape(buildDisplayList(rows, { ...base, expanded }).items)).toEqual(["A(1)v", "C2", "b(2)>", "Unknown(1)>"]);
  });

  it("filtered rows cover collapsed groups; the index maps displayed rows only", () => {
    const list = buildDisplayList(rows, { ...base, expanded: new Set(["A"]) });
    expect(list.filtered().map((r) => r.refDes)).toEqual(["R3", "C2", "R1", "X1"]);
    expect([list.filteredCount, list.filteredActive, list.filteredVisible]).toEqual([4, 3, 3]);
    expect([list.indexOf("C2"), list.indexOf("R3"), list.indexOf("A")]).toEqual([1, undefined, undefined]);
  });

  it("ties in power fall back to the key and the designator", () => {
    const tied = [row("U2", "P", 1), row("U1", "P", 1), row("V1", "Q", 2)];
    expect(shape(buildDisplayList(tied, { ...base, sortKey: "power", expanded: new Set(["P"]) }).items)).toEqual([
      "P(2)v",
      "U1",
      "U2",
      "Q(1)>",
    ]);
  });

  it.each<[unknown, unknown, boolean, boolean]>([
    [true, true, false, true],
    ["false", true, false, false],
    [true, false, true, false],
    [true, 1, true, true],
  ])("effectiveVisible(visible %j, active %j, active-only %j) is %j", (visible, active, activeOnly, expected) => {
    expect(effectiveVisible(row("R", "P", 0, active, visible), activeOnly)).toBe(expected);
  });
});

describe("click rules", () => {
  const list = buildDisplayList([row("R1", "R"), row("R2", "R"), row("R3", "R"), row("C1", "C"), row("C2", "C")], {
    ...base,
    expanded: new Set(["R", "C"]),
  });
  // Display: C(2), C1, C2, R(3), R1, R2, R3
  const none = { selected: [], primary: null, anchor: null };
  const plain = { shift: false, toggle: false };
  const shift = { shift: true, toggle: false };
  const ctrl = { shift: false, toggle: true };
  const both = { shift: true, toggle: true };

  it.each([
    [
      "plain click selects the row alone",
      "R2",
      plain,
      { selected: ["C1", "R1"], primary: "R1", anchor: "R1" },
      ["R2"],
      "R2",
      "R2",
    ],
    ["shift without an anchor acts as a plain click", "R2", shift, none, ["R2"], "R2", "R2"],
    [
      "shift selects the display range; the anchor stays",
      "R1",
      shift,
      { selected: ["C1"], primary: "C1", anchor: "C1" },
      ["C1", "C2", "R1"],
      "R1",
      "C1",
    ],
    ["shift upwards", "C2", shift, { selected: ["R2"], primary: "R2", anchor: "R2" }, ["C2", "R1", "R2"], "C2", "R2"],
    [
      "shift+ctrl adds the range to the selection",
      "R2",
      both,
      { selected: ["R3", "C2"], primary: "R3", anchor: "C2" },
      ["R3", "C2", "R1", "R2"],
      "R2",
      "C2",
    ],
    [
      "shift with an anchor not displayed goes on to the plain rule",
      "R2",
      shift,
      { selected: ["Q1"], primary: "Q1", anchor: "Q1" },
      ["R2"],
      "R2",
      "R2",
    ],
    [
      "ctrl appends an unselected row, primary and anchor",
      "R3",
      ctrl,
      { selected: ["R1"], primary: "R1", anchor: "R1" },
      ["R1", "R3"],
      "R3",
      "R3",
    ],
    [
      "ctrl removes a selected row; primary stays",
      "R1",
      ctrl,
      { selected: ["R1", "R2", "R3"], primary: "R2", anchor: "R2" },
      ["R2", "R3"],
      "R2",
      "R2",
    ],
    [
      "ctrl removing the primary promotes the last",
      "R1",
      ctrl,
      { selected: ["R2", "R1", "C1"], primary: "R1", anchor: "R2" },
      ["R2", "C1"],
      "C1",
      "R2",
    ],
    [
      "ctrl on the only selected row leaves no primary",
      "R1",
      ctrl,
      { selected: ["R1"], primary: "R1", anchor: "R1" },
      [],
      null,
      "R1",
    ],
  ])("%s", (_name, refDes, modifiers, state, selected, primary, anchor) => {
    const result = clickComponent(refDes, modifiers, state, list);
    expect(result).toEqual({ selection: { list: selected, primary }, anchor });
  });

  const group = list.items.find((i): i is GroupItem => i.type === "group" && i.partNumber === "R")!;

  it.each([
    [
      "expands and selects the members",
      new Set<string>(),
      { selected: ["C1"], primary: "C1", anchor: null },
      ["R1", "R2", "R3"],
      "R1",
      true,
    ],
    [
      "keeps a primary that is a member",
      new Set<string>(),
      { selected: ["R2"], primary: "R2", anchor: null },
      ["R1", "R2", "R3"],
      "R2",
      true,
    ],
    [
      "an expanded group with only some members selected selects all",
      new Set(["R"]),
      { selected: ["R2"], primary: "R2", anchor: null },
      ["R1", "R2", "R3"],
      "R2",
      true,
    ],
    [
      "an expanded, fully selected group leaves the selection and collapses",
      new Set(["R"]),
      { selected: ["C1", "R1", "R2", "R3", "C2"], primary: "R2", anchor: null },
      ["C1", "C2"],
      "C1",
      false,
    ],
    [
      "leaving an empty selection leaves no primary",
      new Set(["R"]),
      { selected: ["R1", "R2", "R3"], primary: "R1", anchor: "R1" },
      [],
      null,
      false,
    ],
  ])("group click %s", (_name, expanded, state, selected, primary, stillExpanded) => {
    const result = clickGroup(group, state, expanded);
    expect(result.selection).toEqual({ list: selected, primary });
    expect(result.anchor).toBe(primary);
    expect(result.expanded.has("R")).toBe(stillExpanded);
  });

  it("context menu: selected row targets the selection; an unselected row replaces it", () => {
    expect(contextTargets("R2", { selected: ["R1", "R2"], primary: "R1", anchor: "R1" })).toEqual({
      targets: ["R1", "R2"],
      change: null,
    });
    expect(contextTargets("R3", { selected: ["R1", "R2"], primary: "R1", anchor: "R1" })).toEqual({
      targets: ["R3"],
      change: { selection: { list: ["R3"], primary: "R3" }, anchor: "R3" },
    });
  });

  it("select same PN: targets then displayed rows of their groups; primary kept or first", () => {
    const all = [row("R1", "R"), row("R2", "R"), row("R3", "R"), row("C1", "C"), row("C2", "C")];
    const collapsedC = buildDisplayList(all, { ...base, expanded: new Set(["R"]) });
    expect(selectSamePartNumberFromTable(["R3", "C1"], all, collapsedC, "C1")).toEqual({
      selection: { list: ["R3", "C1", "R1", "R2"], primary: "C1" },
      anchor: "C1",
    });
    expect(selectSamePartNumberFromTable(["R3"], all, collapsedC, "Q")).toEqual({
      selection: { list: ["R3", "R1", "R2"], primary: "R3" },
      anchor: "R3",
    });
  });

  it.each([
    [100, 100, 1000, 800, 100, 100],
    [950, 700, 1000, 800, 810, 590],
    [150, 100, 100, 100, 8, 8],
  ])("menu at (%d, %d) in %dx%d opens at (%d, %d)", (x, y, w, h, ex, ey) => {
    expect(menuPosition(x, y, w, h)).toEqual({ x: ex, y: ey });
  });

  it.each([
    ["partNumber", "asc", "partNumber", "partNumber", "desc"],
    ["partNumber", "asc", "power", "power", "desc"],
    ["power", "desc", "power", "power", "asc"],
    ["power", "asc", "partNumber", "partNumber", "asc"],
  ] as const)("sort %s %s, press %s: %s %s", (key, dir, pressed, nextKey, nextDir) => {
    expect(nextSort(key, dir, pressed)).toEqual({ key: nextKey, direction: nextDir });
  });
});
