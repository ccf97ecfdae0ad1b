// @vitest-environment jsdom
// The guide names menu items and dialog fields: each must be the label the
// program really shows, read from the rendered menus and dialogs.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import type { ComponentType } from "react";

vi.mock("@/frame/commands", () => ({
  isDesktopHost: () => false,
  getParts: () => new Promise(() => undefined),
  addLog: () => undefined,
}));

const { AppMenubar } = await import("@/frame/AppMenubar");
const { FrameBoardProvider } = await import("@/frame/boardBinding");
const { BOARD_FRAME_BINDING } = await import("./frameBinding");
const { useThermalExportDialogs } = await import("@/features/export/ThermalExportDialogs");
const pages: [string, ComponentType][] = [
  ["/help", (await import("./HelpPage")).default],
  ["/help/export-ecxml", (await import("./HelpExportEcxmlPage")).default],
  ["/help/part-library", (await import("./HelpPartLibraryPage")).default],
  ["/help/material-library", (await import("./HelpMaterialLibraryPage")).default],
];

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  Element.prototype.scrollIntoView ??= () => undefined;
});
afterEach(cleanup);

/** Every item of the four menus, as the menu bar renders them. */
function menuItems(): Record<string, string[]> {
  render(
    <MemoryRouter>
      <FrameBoardProvider binding={BOARD_FRAME_BINDING}>
        <AppMenubar />
      </FrameBoardProvider>
    </MemoryRouter>,
  );
  const items: Record<string, string[]> = {};
  for (const menu of ["File", "Library", "Tool", "Help"]) {
    fireEvent.keyDown(screen.getByRole("menuitem", { name: menu }), { key: "Enter" });
    items[menu] = within(screen.getByRole("menu"))
      .getAllByRole("menuitem")
      .map((i) => i.textContent ?? "");
    fireEvent.keyDown(screen.getByRole("menu"), { key: "Escape" });
  }
  cleanup();
  return items;
}

function helpText(Page: ComponentType, path: string): string {
  render(
    <MemoryRouter initialEntries={[path]}>
      <Page />
    </MemoryRouter>,
  );
  const text = document.querySelector("main, [data-page]")?.textContent ?? document.body.textContent ?? "";
  cleanup();
  return text.replace(/\s+/g, " ");
}

describe("the user guide names what the program shows", () => {
  const menus = menuItems();

  it.each(pages)("%s: every Menu > Item it names is an item of that menu", (path, Page) => {
    const text = helpText(Page, path);
    const named = [...text.matchAll(/\b(File|Library|Tool|Help) > /g)];
    if (path === "/help") expect(named.length).toBeGreaterThan(3);
    for (const m of named) {
      const after = text.slice(m.index! + m[0].length);
      const item = menus[m[1]].filter((label) => after.startsWith(label)).sort((a, b) => b.length - a.length)[0];
      expect(item, `${m[1]} > ${after.slice(0, 40)}`).toBeDefined();
    }
  });

  it("names the via dialog's material field as the dialog labels it", async () => {
    const guide = helpText(pages[1][1], pages[1][0]);
    let open!: () => void;
    function Harness() {
      const d = useThermalExportDialogs({
        boardThickness: null,
        onExportVia: () => undefined,
        onExportPad: () => undefined,
      });
      open = d.openThermalViaDialog;
      return <>{d.dialogs}</>;
    }
    render(<Harness />);
    await act(async () => open());
    const label = document.querySelector('[data-field="include-material"]')!.closest("div")!.textContent!;
    expect(label).toBe("Include material definition (Thermal_via)");
    expect(guide).toContain(`"${label}"`);
  });

  it("puts the 3D view's help box in the corner the view draws it in", async () => {
    const guide = helpText(pages[0][1], pages[0][0]);
    const { PcbPreview3D } = await import("@/features/preview/PcbPreview3D");
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    localStorage.clear();
    render(
      <PcbPreview3D
        resolvedComponents={[]}
        boardOutline={[]}
        drillHoles={[]}
        onComponentSelect={() => undefined}
        selectedComponent={null}
      />,
    );
    const box = document.querySelector('[data-slot="board-3d-overlay"]')!.className.split(/\s+/);
    const corner = `${box.includes("top-2") ? "top" : "bottom"} ${box.includes("left-2") ? "left" : "right"}`;
    expect(guide).toContain(`help box at the ${corner};`);
    vi.restoreAllMocks();
  });
});
