// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import type { ComponentRow, InstancePatch } from "../operations";
import { ComponentTable } from "./ComponentTable";

beforeAll(() => {
  // jsdom lays nothing out; give the list a viewport so the virtualiser draws rows.
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.getAttribute("role") === "treegrid" ? 280 : 0;
    },
  });
  Object.defineProperty(HTMLElement.prototype, "clientWidth", {
    configurable: true,
    get(this: HTMLElement) {
      return this.getAttribute("role") === "treegrid" ? 300 : 0;
    },
  });
  Element.prototype.scrollTo ??= () => undefined;
});
afterEach(cleanup);

const row = (refDes: string, partNumber: string, power?: number, extra: Partial<ComponentRow> = {}): ComponentRow => ({
  refDes,
  partNumber,
  powerDissipationW: power,
  active: true,
  visible: true,
  ...extra,
});

const rows = [
  row("R1", "RES", 0.1),
  row("R2", "RES", 0.2),
  row("U1", "MCU", 1.5, { description: "Controller" }),
  row("X1", ""),
];

function Harness(props: {
  rows: ComponentRow[];
  onUpdate?: (list: string[], patch: InstancePatch) => void;
  onSelect?: (list: string[], primary: string | null) => void;
}) {
  const [selected, setSelected] = useState<string[]>([]);
  const [primary, setPrimary] = useState<string | null>(null);
  return (
    <ComponentTable
      components={props.rows}
      selectedRefDes={selected}
      primaryRefDes={primary}
      onUpdateInstances={props.onUpdate}
      onSelectRefDesList={(list, p) => {
        props.onSelect?.(list, p);
        setSelected([...new Set(list)]);
        setPrimary(p);
      }}
    />
  );
}

const grid = () => screen.getByRole("treegrid");
const drawnRows = () => within(grid()).queryAllByRole("row");
const rowNamed = (name: string) => drawnRows().find((r) => within(r).getAllByRole("gridcell")[1].textContent === name)!;
const names = () => drawnRows().map((r) => within(r).getAllByRole("gridcell")[1].textContent);

describe("ComponentTable", () => {
  it("starts with one collapsed group row per part number, as a treegrid", () => {
    render(<Harness rows={rows} />);
    expect(grid().getAttribute("aria-rowcount")).toBe("3");
    expect(names()).toEqual(["MCU (1)", "RES (2)", "Unknown (1)"]);
    const first = drawnRows()[0];
    expect([
      first.getAttribute("aria-rowindex"),
      first.getAttribute("aria-level"),
      first.getAttribute("aria-expanded"),
    ]).toEqual(["1", "1", "false"]);
    expect(
      within(first)
        .getAllByRole("gridcell")
        .map((c) => c.textContent),
    ).toEqual(["", "MCU (1)", "1.500", ""]);
  });

  it("draws only the rows in view", () => {
    const many = Array.from({ length: 500 }, (_, i) => row(`R${i}`, `P${String(i).padStart(3, "0")}`));
    render(<Harness rows={many} />);
    expect(grid().getAttribute("aria-rowcount")).toBe("500");
    expect(drawnRows().length).toBeGreaterThan(5);
    expect(drawnRows().length).toBeLessThan(50);
  });

  it.each([
    [true, "Loading components..."],
    [false, "No components found."],
  ])("with no rows and loading %s says %s", (loading, text) => {
    render(<ComponentTable components={[]} loading={loading} />);
    expect(within(grid()).getByText(text)).toBeTruthy();
    expect(drawnRows()).toEqual([]);
  });

  it("search narrows to matching groups, expanded; Clear search restores", () => {
    render(<Harness rows={rows} />);
    fireEvent.change(screen.getByPlaceholderText("Search components..."), { target: { value: "control" } });
    expect(names()).toEqual(["MCU (1)", "U1"]);
    expect(drawnRows()[1].getAttribute("aria-level")).toBe("2");
    fireEvent.change(screen.getByPlaceholderText("Search components..."), { target: { value: "zzz" } });
    expect(screen.getByText("No components found.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clear search" }));
    expect(names()).toEqual(["MCU (1)", "RES (2)", "Unknown (1)"]);
    expect(screen.queryByRole("button", { name: "Clear search" })).toBeNull();
  });

  it("Sort by power puts the largest total first; pressing again flips", () => {
    render(<Harness rows={rows} />);
    fireEvent.click(screen.getByRole("button", { name: "Sort by power" }));
    expect(names()).toEqual(["MCU (1)", "RES (2)", "Unknown (1)"]);
    fireEvent.click(screen.getByRole("button", { name: "Sort by power" }));
    expect(names()).toEqual(["Unknown (1)", "RES (2)", "MCU (1)"]);
  });

  it("group click expands and selects; rows show selection; ctrl-click adds", () => {
    const onSelect = vi.fn();
    render(<Harness rows={rows} onSelect={onSelect} />);
    fireEvent.click(rowNamed("RES (2)"));
    expect(onSelect).toHaveBeenLastCalledWith(["R1", "R2"], "R1");
    expect(rowNamed("RES (2)").getAttribute("aria-expanded")).toBe("true");
    expect(rowNamed("R1").getAttribute("aria-selected")).toBe("true");
    fireEvent.click(rowNamed("R2"));
    expect(onSelect).toHaveBeenLastCalledWith(["R2"], "R2");
    expect(rowNamed("R1").getAttribute("aria-selected")).toBe("false");
    fireEvent.click(rowNamed("R1"), { ctrlKey: true });
    expect(onSelect).toHaveBeenLastCalledWith(["R2", "R1"], "R1");
    fireEvent.click(rowNamed("R2"), { metaKey: true });
    expect(onSelect).toHaveBeenLastCalledWith(["R1"], "R1");
  });

  it("check boxes and eye buttons update without selecting", () => {
    const onSelect = vi.fn();
    const onUpdate = vi.fn();
    render(<Harness rows={rows} onSelect={onSelect} onUpdate={onUpdate} />);
    fireEvent.click(within(rowNamed("RES (2)")).getByRole("checkbox"));
    expect(onUpdate).toHaveBeenLastCalledWith(["R1", "R2"], { active: false });
    fireEvent.click(within(rowNamed("RES (2)")).getByRole("button", { name: "Hide group" }));
    expect(onUpdate).toHaveBeenLastCalledWith(["R1", "R2"], { visible: false });
    expect(onSelect).not.toHaveBeenCalled();
  });

  it("header buttons act on every row that passes the search", () => {
    const onUpdate = vi.fn();
    render(<Harness rows={[...rows.slice(0, 3), row("X1", "", undefined, { visible: false })]} onUpdate={onUpdate} />);
    const visibility = screen.getByRole("button", { name: "Toggle all visibility" });
    expect(visibility.getAttribute("title")).toBe("Show filtered");
    fireEvent.click(visibility);
    expect(onUpdate).toHaveBeenLastCalledWith(["R1", "R2", "U1", "X1"], { visible: true });
    fireEvent.change(screen.getByPlaceholderText("Search components..."), { target: { value: "r" } });
    const active = screen.getByRole("checkbox", { name: "Toggle filtered active" });
    expect(active.getAttribute("title")).toBe("Deactivate filtered");
    fireEvent.click(active);
    expect(onUpdate).toHaveBeenLastCalledWith(["R1", "R2", "U1"], { active: false });
  });

  it("context menu: an unselected row becomes the selection; Escape closes; Select Same PN", () => {
    const onSelect = vi.fn();
    const onUpdate = vi.fn();
    render(<Harness rows={rows} onSelect={onSelect} onUpdate={onUpdate} />);
    fireEvent.click(rowNamed("RES (2)"));
    fireEvent.click(rowNamed("R1"));
    fireEvent.contextMenu(rowNamed("R2"), { clientX: 20, clientY: 30 });
    expect(onSelect).toHaveBeenLastCalledWith(["R2"], "R2");
    const menu = screen.getByRole("menu");
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((m) => m.textContent),
    ).toEqual(["Select Same PN", "Activate Selected", "Deactivate Selected", "Hide", "Hide others"]);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.contextMenu(rowNamed("R2"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Select Same PN" }));
    expect(onSelect).toHaveBeenLastCalledWith(["R2", "R1"], "R2");
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.contextMenu(rowNamed("R1"));
    fireEvent.click(screen.getByRole("menuitem", { name: "Hide others" }));
    expect(onUpdate.mock.calls).toEqual([
      [["R2", "R1"], { visible: true }],
      [["U1", "X1"], { visible: false }],
    ]);
  });

  it("a press outside the menu closes it", () => {
    render(<Harness rows={rows} />);
    fireEvent.click(rowNamed("RES (2)"));
    fireEvent.contextMenu(rowNamed("R1"));
    fireEvent.pointerDown(document.body);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("filter button flips the page's flag, or its own without a setter", () => {
    const onChange = vi.fn();
    const { rerender } = render(
      <ComponentTable components={rows} showActiveOnly={false} onShowActiveOnlyChange={onChange} />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Show active only" }));
    expect(onChange).toHaveBeenCalledWith(true);
    rerender(<ComponentTable components={rows} />);
    fireEvent.click(screen.getByRole("button", { name: "Show active only" }));
    expect(screen.getByRole("button", { name: "Show all components" })).toBeTruthy();
  });
});

describe("ComponentTable from the keyboard", () => {
  const frame = () => act(() => new Promise((r) => requestAnimationFrame(() => r(null))));
  const focused = () =>
    (document.activeElement as HTMLElement | null)?.querySelectorAll('[role="gridcell"]')[1]?.textContent;
  const key = (k: string, extra: Partial<KeyboardEventInit> = {}) =>
    act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: k, ...extra });
    });

  it("moves one focused row with the arrows, selects with Space, extends with Shift, and its menu keeps the selection on Escape", async () => {
    const onSelect = vi.fn();
    render(<Harness rows={rows} onSelect={onSelect} />);
    // One row takes Tab: the first.
    expect(drawnRows().map((r) => r.tabIndex)).toEqual([0, -1, -1]);
    drawnRows()[0].focus();
    await key("ArrowDown");
    await frame();
    expect(focused()).toBe("RES (2)");
    await key("Enter");
    await frame();
    expect(names()).toEqual(["MCU (1)", "RES (2)", "R1", "R2", "Unknown (1)"]);
    await key("ArrowDown");
    await frame();
    expect(focused()).toBe("R1");
    await key(" ");
    expect(onSelect).toHaveBeenLastCalledWith(["R1"], "R1");
    await key("ArrowDown", { shiftKey: true });
    await frame();
    expect(focused()).toBe("R2");
    expect(onSelect.mock.lastCall?.[0]).toEqual(["R1", "R2"]);
    const calls = onSelect.mock.calls.length;

    await key("F10", { shiftKey: true });
    await frame();
    const menu = screen.getByRole("menu", { name: "Component actions" });
    expect(menu.contains(document.activeElement)).toBe(true);
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(onSelect.mock.calls.length).toBe(calls);
    expect(rowNamed("R1").getAttribute("aria-selected")).toBe("true");
    expect(rowNamed("R2").getAttribute("aria-selected")).toBe("true");
    expect(focused()).toBe("R2");
  });

  it("leaves Space and Enter on a row's check box and eye button to them; Right and Left reach them, Tab does not", async () => {
    const onSelect = vi.fn();
    const onUpdate = vi.fn();
    render(<Harness rows={rows} onSelect={onSelect} onUpdate={onUpdate} />);
    fireEvent.click(rowNamed("RES (2)"));
    onSelect.mockClear();
    const r1 = rowNamed("R1");
    // Only the roving row is a Tab stop: none of the drawn rows' controls are.
    expect(
      within(grid())
        .getAllByRole("checkbox")
        .map((c) => c.tabIndex),
    ).toEqual([-1, -1, -1, -1, -1]);
    expect(
      within(grid())
        .getAllByRole("button")
        .every((b) => b.tabIndex === -1),
    ).toBe(true);

    r1.focus();
    await key("ArrowRight");
    const checkbox = within(r1).getByRole("checkbox", { name: "Active R1" });
    expect(document.activeElement).toBe(checkbox);
    await key("ArrowRight");
    const eye = within(r1).getByRole("button", { name: "Hide component" });
    expect(document.activeElement).toBe(eye);
    await key("ArrowRight");
    expect(document.activeElement).toBe(eye);

    // A prevented key-down would cancel the control's own press.
    for (const [control, k] of [
      [eye, " "],
      [eye, "Enter"],
      [checkbox, " "],
    ] as const) {
      control.focus();
      expect(fireEvent.keyDown(control, { key: k }), `${k} on ${control.getAttribute("aria-label")}`).toBe(true);
    }
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.click(checkbox);
    expect(onUpdate).toHaveBeenLastCalledWith(["R1"], { active: false });
    expect(onSelect).not.toHaveBeenCalled();

    await key("ArrowLeft");
    expect(document.activeElement).toBe(r1);
    await key(" ");
    expect(onSelect).toHaveBeenLastCalledWith(["R1"], "R1");
    // From a control the arrows still walk the rows.
    await key("ArrowRight");
    await key("ArrowDown");
    await frame();
    expect(focused()).toBe("R2");
  });
});
