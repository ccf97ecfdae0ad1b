// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { PcbPreview3D } from "./PcbPreview3D";
import { VIEW_3D_CONTROLS } from "./viewControls";

// jsdom has no WebGL: the view stays without a scene, its overlay is still drawn.
beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const view = () => (
  <PcbPreview3D
    resolvedComponents={[]}
    boardOutline={[]}
    drillHoles={[]}
    onComponentSelect={() => undefined}
    selectedComponent={null}
  />
);

describe("the 3D view's help box", () => {
  it("lists every control the user guide lists, Shift+V included", () => {
    render(view());
    const text = document.querySelector('[data-slot="board-3d-overlay"]')!.textContent!;
    for (const [action, input] of VIEW_3D_CONTROLS) expect(text).toContain(`${input}: ${action}`);
    expect(text).toContain("Shift + V");
  });

  it("folds to a small ? and stays folded the next time the view opens", () => {
    const first = render(view());
    fireEvent.click(screen.getByRole("button", { name: "Hide the 3D view's help" }));
    expect(document.querySelector('[data-slot="board-3d-overlay"]')).toBeNull();
    expect(screen.getByRole("button", { name: "Show the 3D view's help" }).textContent).toBe("?");
    first.unmount();
    render(view());
    expect(document.querySelector('[data-slot="board-3d-overlay"]')).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show the 3D view's help" }));
    expect(document.querySelector('[data-slot="board-3d-overlay"]')).not.toBeNull();
    cleanup();
    render(view());
    expect(document.querySelector('[data-slot="board-3d-overlay"]')).not.toBeNull();
  });
});
