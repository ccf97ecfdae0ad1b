// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { PcbPreview2D, type PcbPreview2DProps } from "./PcbPreview2D";
import { PowerLegend } from "./PowerLegend";
import { ViewModeToolbar } from "./ViewModeToolbar";
import { makeComponent } from "./testParts";

beforeEach(() => {
  // jsdom has no canvas; the view must work without a drawing context.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// With no layout the view keeps centre (0, 0) at zoom 1, so client (5, 5) is board (5, −5).
const u1 = makeComponent("U1", { x: 5, y: -5 });
const u2 = makeComponent("U2", { x: 20, y: -20, side: "BOTTOM" });

function renderView(extra: Partial<PcbPreview2DProps> = {}) {
  const handlers = {
    onComponentSelect: vi.fn(),
    onSelectComponents: vi.fn(),
    onSelectSamePartNumber: vi.fn(),
    onActivateSelected: vi.fn(),
    onDeactivateSelected: vi.fn(),
    onHideSelected: vi.fn(),
    onHideOthersSelected: vi.fn(),
  };
  render(
    <PcbPreview2D
      resolvedComponents={[u1, u2]}
      boardOutline={[]}
      drillHoles={[]}
      selectedComponent={null}
      {...handlers}
      {...extra}
    />,
  );
  const canvas = screen.getByTestId("pcb-preview-2d").querySelector("canvas")!;
  return { handlers, canvas };
}

const menuItems = () =>
  within(screen.getByRole("menu"))
    .getAllByRole("menuitem")
    .map((b) => [b.textContent, !(b as HTMLButtonElement).disabled]);

describe("PcbPreview2D", () => {
  it("has the three navigation buttons by name", () => {
    renderView();
    for (const name of ["Zoom in", "Zoom out", "Fit view"]) expect(screen.getByRole("button", { name })).toBeTruthy();
  });

  it("disables the selection items when nothing is selected, even over a component", () => {
    const { canvas } = renderView();
    fireEvent.contextMenu(canvas, { clientX: 5, clientY: 5 });
    expect(menuItems()).toEqual([
      ["Select Same PN", false],
      ["Activate Selected", false],
      ["Deactivate Selected", false],
      ["Hide", false],
      ["Hide others", false],
      ["Save image as", true],
      ["Copy image", true],
    ]);
  });

  it("passes the component under the right click to Select Same PN, and closes", () => {
    const { canvas, handlers } = renderView({ selectedRefDes: ["U2"] });
    fireEvent.contextMenu(canvas, { clientX: 5, clientY: 5 });
    expect(menuItems().every(([, on]) => on)).toBe(true);
    fireEvent.click(screen.getByRole("menuitem", { name: "Select Same PN" }));
    expect(handlers.onSelectSamePartNumber).toHaveBeenCalledWith(u1);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(handlers.onComponentSelect).not.toHaveBeenCalled();
  });

  it.each([
    ["Activate Selected", "onActivateSelected"],
    ["Deactivate Selected", "onDeactivateSelected"],
    ["Hide", "onHideSelected"],
    ["Hide others", "onHideOthersSelected"],
  ] as const)("runs %s", (name, handler) => {
    const { canvas, handlers } = renderView({ selectedRefDes: ["U1"] });
    fireEvent.contextMenu(canvas, { clientX: 50, clientY: 50 });
    fireEvent.click(screen.getByRole("menuitem", { name }));
    expect(handlers[handler]).toHaveBeenCalledOnce();
  });

  it("closes the menu on a click elsewhere in the view", () => {
    const { canvas } = renderView();
    fireEvent.contextMenu(canvas, { clientX: 5, clientY: 5 });
    fireEvent.mouseDown(canvas, { button: 0, clientX: 1, clientY: 1 });
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("selects on a click and clears on a click on empty board", () => {
    const { canvas, handlers } = renderView();
    fireEvent.mouseDown(canvas, { button: 0, clientX: 5, clientY: 5 });
    fireEvent.mouseUp(canvas, { button: 0, clientX: 8, clientY: 2 }); // 3 px off: still a click
    expect(handlers.onComponentSelect).toHaveBeenLastCalledWith(null);
    fireEvent.mouseDown(canvas, { button: 0, clientX: 5, clientY: 5 });
    fireEvent.mouseUp(canvas, { button: 0, clientX: 5.5, clientY: 5.5 });
    expect(handlers.onComponentSelect).toHaveBeenLastCalledWith(u1);
  });

  it("box-selects on a drag, and abandons a drag that leaves the canvas", () => {
    const { canvas, handlers } = renderView();
    fireEvent.mouseDown(canvas, { button: 0, clientX: 0, clientY: 0 });
    fireEvent.mouseMove(canvas, { clientX: 10, clientY: 10 });
    expect(screen.getByTestId("selection-rect")).toBeTruthy();
    fireEvent.mouseUp(canvas, { button: 0, clientX: 10, clientY: 10 });
    expect(handlers.onSelectComponents).toHaveBeenCalledWith([u1], u1);
    expect(screen.queryByTestId("selection-rect")).toBeNull();

    fireEvent.mouseDown(canvas, { button: 0, clientX: 0, clientY: 0 });
    fireEvent.mouseMove(canvas, { clientX: 30, clientY: 30 });
    fireEvent.mouseLeave(canvas);
    fireEvent.mouseUp(canvas, { button: 0, clientX: 30, clientY: 30 });
    expect(handlers.onSelectComponents).toHaveBeenCalledOnce();
  });

  it("clears the selection on Escape, but not on keys typed into a field or with Ctrl", () => {
    const { handlers } = renderView();
    const field = document.createElement("input");
    document.body.appendChild(field);
    fireEvent.keyDown(field, { key: "Escape" });
    fireEvent.keyDown(window, { key: "Escape", ctrlKey: true });
    expect(handlers.onComponentSelect).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(handlers.onComponentSelect).toHaveBeenCalledWith(null);
    field.remove();
  });

  it("on Escape closes only the topmost thing: its menu, or an open dialog, and keeps the selection", () => {
    const { canvas, handlers } = renderView();
    fireEvent.contextMenu(canvas, { clientX: 5, clientY: 5 });
    expect(screen.getByTestId("preview-context-menu")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByTestId("preview-context-menu")).toBeNull();
    expect(handlers.onComponentSelect).not.toHaveBeenCalled();

    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    dialog.setAttribute("data-state", "open");
    document.body.appendChild(dialog);
    fireEvent.keyDown(window, { key: "Escape" });
    dialog.remove();
    // A layer that closed itself on this press says so.
    window.addEventListener("keydown", (e) => e.preventDefault(), { capture: true, once: true });
    fireEvent.keyDown(window, { key: "Escape" });
    expect(handlers.onComponentSelect).not.toHaveBeenCalled();
  });
});

describe("ViewModeToolbar", () => {
  it("shows the side filter only in 2D and reports choices", () => {
    const onSide = vi.fn();
    const { rerender } = render(
      <ViewModeToolbar viewMode="2d" onViewModeChange={vi.fn()} sideFilter="top" onSideFilterChange={onSide} />,
    );
    const tabs = screen.getAllByRole("tab").map((t) => t.textContent);
    expect(tabs).toEqual(["2D", "3D", "All", "Top", "Bottom"]);
    expect(screen.getByRole("tab", { name: "Top" }).style.color).toBe("rgb(66, 133, 244)");
    fireEvent.mouseDown(screen.getByRole("tab", { name: "Bottom" }), { button: 0 });
    expect(onSide).toHaveBeenCalledWith("bottom");
    rerender(<ViewModeToolbar viewMode="3d" onViewModeChange={vi.fn()} sideFilter="top" onSideFilterChange={onSide} />);
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["2D", "3D"]);
  });
});

describe("PowerLegend", () => {
  const base = {
    powerMin: 0,
    powerMax: 2,
    powerCount: 3,
    densityMin: 0.001,
    densityMax: 0.25,
    densityCount: 2,
    onPowerRangeChange: vi.fn(),
    onDensityRangeChange: vi.fn(),
  };

  it("shows densities in W/cm^2 and stores an edited maximum in W per mm²", () => {
    const onDensity = vi.fn();
    render(<PowerLegend mode="powerDensity" {...base} onDensityRangeChange={onDensity} />);
    expect(screen.getByText("Power Density (W/cm^2)")).toBeTruthy();
    expect(screen.getByTestId("legend-max").textContent).toBe("25.000");
    expect(screen.getByTestId("legend-min").textContent).toBe("0.100");
    fireEvent.click(screen.getByRole("button", { name: "Edit legend maximum" }));
    const field = screen.getByRole("textbox", { name: "Legend maximum" });
    fireEvent.change(field, { target: { value: "50" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onDensity).toHaveBeenCalledOnce();
    const [min, max] = onDensity.mock.calls[0];
    expect(min).toBeCloseTo(0.001, 12);
    expect(max).toBeCloseTo(0.5, 12);
  });

  it("refuses a maximum not above the minimum and shows the old values again", () => {
    const onPower = vi.fn();
    render(<PowerLegend mode="power" {...base} onPowerRangeChange={onPower} />);
    fireEvent.click(screen.getByRole("button", { name: "Edit legend maximum" }));
    const field = screen.getByRole("textbox", { name: "Legend maximum" });
    fireEvent.change(field, { target: { value: "0" } });
    fireEvent.blur(field);
    expect(onPower).not.toHaveBeenCalled();
    expect(screen.getByTestId("legend-max").textContent).toBe("2.000");
  });

  it("cancels on Escape", () => {
    const onPower = vi.fn();
    render(<PowerLegend mode="power" {...base} onPowerRangeChange={onPower} />);
    fireEvent.click(screen.getByRole("button", { name: "Edit legend minimum" }));
    const field = screen.getByRole("textbox", { name: "Legend minimum" });
    fireEvent.change(field, { target: { value: "1" } });
    fireEvent.keyDown(field, { key: "Escape" });
    expect(onPower).not.toHaveBeenCalled();
    expect(screen.getByTestId("legend-min").textContent).toBe("0.000");
  });

  it("shows N/A, not editable, when nothing has a value", () => {
    render(<PowerLegend mode="power" {...base} powerCount={0} />);
    expect(screen.getByTestId("legend-max").textContent).toBe("N/A");
    expect(screen.queryByRole("button")).toBeNull();
  });
});
