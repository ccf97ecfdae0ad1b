// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import type { AppMenubarProps } from "./menuTypes";

const desktop = { value: false };
vi.mock("@/frame/commands", () => ({
  isDesktopHost: () => desktop.value,
  getParts: () => new Promise(() => undefined),
  addLog: () => undefined,
}));
const windowCalls: string[] = [];
vi.mock("./window", () => ({
  minimizeWindow: async () => void windowCalls.push("minimize"),
  toggleMaximizeWindow: async () => void windowCalls.push("toggle"),
  closeWindow: async () => void windowCalls.push("close"),
  startWindowDrag: async () => void windowCalls.push("drag"),
  isWindowMaximized: async () => (windowCalls.push("isMaximized"), false),
  onWindowResized: () => () => undefined,
}));

const { AppMenubar, menuForKey } = await import("./AppMenubar");
const { FrameBoardProvider } = await import("./boardBinding");
const { BOARD_FRAME_BINDING } = await import("@/pages/frameBinding");

beforeAll(() => {
  // Radix positions its menus with these; jsdom has neither.
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
  Element.prototype.scrollIntoView ??= () => undefined;
});
beforeEach(() => {
  desktop.value = false;
  windowCalls.length = 0;
});
afterEach(cleanup);

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

function renderAt(path: string, props: AppMenubarProps = {}) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <FrameBoardProvider binding={BOARD_FRAME_BINDING}>
        <AppMenubar {...props} />
      </FrameBoardProvider>
      <Where />
    </MemoryRouter>,
  );
}

function openMenu(name: string) {
  const trigger = screen.getByRole("menuitem", { name });
  fireEvent.keyDown(trigger, { key: "Enter" });
  return screen.getByRole("menu");
}

function items(menu: HTMLElement): [string, boolean][] {
  return within(menu)
    .getAllByRole("menuitem")
    .map((item) => [item.textContent ?? "", item.hasAttribute("data-disabled")]);
}

const enabled = (menu: HTMLElement) => Object.fromEntries(items(menu).map(([label, off]) => [label, !off]));

describe("AppMenubar", () => {
  it("shows the logo and the four menus, and no title bar outside the desktop host", () => {
    renderAt("/");
    expect(screen.getByRole("img", { name: "Corvadel logo" }).getAttribute("src")).toBe("/logo.svg");
    expect(screen.getAllByRole("menuitem").map((t) => t.textContent)).toEqual(["File", "Library", "Tool", "Help"]);
    expect(document.querySelector("[data-slot=title-bar-drag-region]")).toBeNull();
    expect(screen.queryByRole("button", { name: "Minimize" })).toBeNull();
    expect(windowCalls).toEqual([]);
  });

  it("lists every File item; without handlers only navigation and Clear are enabled", () => {
    renderAt("/help");
    const menu = openMenu("File");
    expect(items(menu)).toEqual([
      ["Home", false],
      ["Workspace", false],
      ["Clear", false],
      ["Import IDF...", true],
      ["Import ODB++...", true],
      ["Open Project...", true],
      ["Save Project...", true],
      ["Save Project As...", true],
    ]);
    expect(within(menu).getAllByRole("separator")).toHaveLength(2);
    expect(menu.className).toContain("w-[180px]");
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Clear" }));
    expect(screen.getByTestId("path").textContent).toBe("/help");
  });

  it("hands File handlers the select event", () => {
    const onImport = vi.fn();
    renderAt("/", { onImport });
    fireEvent.click(within(openMenu("File")).getByRole("menuitem", { name: "Import IDF..." }));
    expect(onImport).toHaveBeenCalledTimes(1);
    expect(onImport.mock.calls[0][0]).toBeInstanceOf(Event);
  });

  it.each([
    ["/settings", { "PCB Stackup Editor...": true, "Export ODB++": false, "Export IDF": true, Diagnostics: true }],
    ["/library", { "PCB Stackup Editor...": true, "Export ODB++": false, "Export IDF": true }],
    ["/", { "PCB Stackup Editor...": false, "Export ODB++": false, "Export IDF": true, "Export STEP Solid": true }],
  ])("Tool menu on %s without page handlers", (path, expected) => {
    renderAt(path);
    const state = enabled(openMenu("Tool"));
    expect(Object.keys(state)).toEqual([
      "PCB Stackup Editor...",
      "Option",
      "Export IDF",
      "Export ODB++",
      "Export ECXML",
      "Export thermal via ECXML",
      "Export thermal pad ECXML",
      "Export STEP Solid",
      "Export FloEFD EDA Bridge (Excel)",
      "Diagnostics",
    ]);
    expect(state).toMatchObject({ Option: true, ...expected });
  });

  it("takes the stack-up editor to the board page when the page has none", () => {
    renderAt("/settings");
    fireEvent.click(within(openMenu("Tool")).getByRole("menuitem", { name: "PCB Stackup Editor..." }));
    expect(screen.getByTestId("path").textContent).toBe("/");
  });

  it("runs the page's Tool handler and writes its failure to the console", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const onExportOdb = vi.fn(() => Promise.reject("no archive"));
    renderAt("/", { onExportOdb });
    const item = within(openMenu("Tool")).getByRole("menuitem", { name: "Export ODB++" });
    await act(async () => {
      fireEvent.click(item);
    });
    expect(onExportOdb).toHaveBeenCalledWith();
    expect(error).toHaveBeenCalledWith("Tool action failed:", "no archive");
    error.mockRestore();
  });

  it("reports a failed library refresh with its own text", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    renderAt("/", { onRefreshFromLibrary: () => Promise.reject("locked") });
    const item = within(openMenu("Library")).getByRole("menuitem", { name: "Refresh From Library" });
    await act(async () => {
      fireEvent.click(item);
    });
    expect(error).toHaveBeenCalledWith("Refresh from library failed:", "locked");
    error.mockRestore();
  });

  it.each([
    ["File", "Workspace", "/workspace"],
    ["Library", "Components Library", "/library"],
    ["Library", "Material Library", "/material-library"],
    ["Tool", "Option", "/settings"],
    ["Help", "User Guide", "/help"],
  ])("%s > %s goes to %s", (menu, item, path) => {
    renderAt("/");
    fireEvent.click(within(openMenu(menu)).getByRole("menuitem", { name: item }));
    expect(screen.getByTestId("path").textContent).toBe(path);
  });

  it("opens About from the Help menu", async () => {
    renderAt("/");
    const item = within(openMenu("Help")).getByRole("menuitem", { name: "About" });
    await act(async () => {
      fireEvent.click(item);
    });
    const dialog = await screen.findByRole("dialog", { name: /About Corvadel/ });
    expect(within(dialog).getByText("v0.1.0")).toBeTruthy();
  });

  it("shows the title bar inside the desktop host and reads the maximized state", async () => {
    desktop.value = true;
    await act(async () => {
      renderAt("/");
    });
    expect(screen.getByRole("button", { name: "Minimize" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Maximize" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
    expect(windowCalls).toContain("isMaximized");
  });

  it("puts the window buttons after the page in the Tab order", async () => {
    desktop.value = true;
    await act(async () => {
      render(
        <MemoryRouter>
          <FrameBoardProvider binding={BOARD_FRAME_BINDING}>
            <AppMenubar />
            <input aria-label="page field" />
          </FrameBoardProvider>
        </MemoryRouter>,
      );
    });
    const tabbable = [...document.querySelectorAll<HTMLElement>("button, input, [tabindex]:not([tabindex='-1'])")];
    const names = tabbable.map((el) => el.getAttribute("aria-label") ?? el.textContent);
    expect(names.indexOf("page field")).toBeLessThan(names.indexOf("Minimize"));
    expect(names.slice(-3)).toEqual(["Minimize", "Maximize", "Close"]);
  });
});

describe("menus from the keyboard", () => {
  const key = (over: Partial<KeyboardEvent>) =>
    ({ key: "", code: "", altKey: false, ctrlKey: false, metaKey: false, shiftKey: false, ...over }) as KeyboardEvent;

  it.each([
    ["F10", key({ key: "F10", code: "F10" }), "file"],
    ["Alt+F", key({ key: "f", code: "KeyF", altKey: true }), "file"],
    ["Alt+L", key({ key: "l", code: "KeyL", altKey: true }), "library"],
    ["Alt+T", key({ key: "t", code: "KeyT", altKey: true }), "tool"],
    ["Alt+H", key({ key: "h", code: "KeyH", altKey: true }), "help"],
    ["Alt+T on another layout, by the key's place", key({ key: "е", code: "KeyT", altKey: true }), "tool"],
    ["a plain f", key({ key: "f", code: "KeyF" }), null],
    ["Ctrl+Alt+F", key({ key: "f", code: "KeyF", altKey: true, ctrlKey: true }), null],
    ["Alt+Shift+F", key({ key: "F", code: "KeyF", altKey: true, shiftKey: true }), null],
    ["Shift+F10", key({ key: "F10", code: "F10", shiftKey: true }), null],
    ["Alt+X", key({ key: "x", code: "KeyX", altKey: true }), null],
  ])("%s", (_name, event, menu) => {
    expect(menuForKey(event)).toBe(menu);
  });

  const openMenus = () => [...document.querySelectorAll("[data-slot=menubar-content]")];

  it("opens File on F10 with its first item focused, and closes on F10 again", async () => {
    renderAt("/");
    // The first item takes the focus a frame after the menu opens: that frame is drawn here.
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
    try {
      await act(async () => {
        fireEvent.keyDown(window, { key: "F10", code: "F10" });
      });
      act(() => void vi.advanceTimersToNextFrame());
    } finally {
      vi.useRealTimers();
    }
    const menu = screen.getByRole("menu");
    expect(within(menu).getAllByRole("menuitem")[0].textContent).toBe("Home");
    expect(document.activeElement?.textContent).toBe("Home");
    await act(async () => {
      fireEvent.keyDown(window, { key: "F10", code: "F10" });
    });
    expect(openMenus()).toEqual([]);
  });

  it("opens a menu on Alt and its letter, and underlines the letters only while Alt is held", async () => {
    renderAt("/");
    const underlined = () =>
      [...document.querySelectorAll("[data-slot=menubar-trigger] .underline")].map((u) => u.textContent);
    expect(underlined()).toEqual([]);
    act(() => {
      fireEvent.keyDown(window, { key: "Alt", code: "AltLeft", altKey: true });
    });
    expect(underlined()).toEqual(["F", "L", "T", "H"]);
    await act(async () => {
      fireEvent.keyDown(window, { key: "t", code: "KeyT", altKey: true });
    });
    expect(within(screen.getByRole("menu")).getByRole("menuitem", { name: "Option" })).toBeTruthy();
    act(() => {
      fireEvent.keyUp(window, { key: "Alt", code: "AltLeft" });
    });
    expect(underlined()).toEqual([]);
    expect(screen.getByRole("menuitem", { name: "Tool" })).toBeTruthy();
  });

  it.each([
    ["F10", { key: "F10", code: "F10" }],
    ["Alt+F", { key: "f", code: "KeyF", altKey: true }],
    ["Alt+T", { key: "t", code: "KeyT", altKey: true }],
  ])("opens no menu on %s while a modal dialog is open", async (_name, press) => {
    renderAt("/");
    const item = within(openMenu("Help")).getByRole("menuitem", { name: "About" });
    await act(async () => {
      fireEvent.click(item);
    });
    await screen.findByRole("dialog", { name: /About Corvadel/ });
    await act(async () => {
      fireEvent.keyDown(window, press);
    });
    expect(openMenus()).toEqual([]);
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("leaves the notifications' hot key to no menu", async () => {
    const { NOTIFICATIONS_HOTKEY } = await import("./ui/toaster");
    const code = NOTIFICATIONS_HOTKEY.find((k) => k.startsWith("Key"))!;
    expect(NOTIFICATIONS_HOTKEY).toContain("altKey");
    const letter = code.slice(3).toLowerCase();
    expect(menuForKey({ key: letter, code, altKey: true, ctrlKey: false, metaKey: false, shiftKey: false })).toBeNull();
  });

  it("gives focus back to the menu that opened a dialog when the dialog closes", async () => {
    renderAt("/");
    const trigger = screen.getByRole("menuitem", { name: "Help" });
    const item = within(openMenu("Help")).getByRole("menuitem", { name: "About" });
    item.focus();
    await act(async () => {
      fireEvent.click(item);
    });
    const dialog = await screen.findByRole("dialog", { name: /About Corvadel/ });
    // The dialog hands focus on after it has gone, on a timer run here.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      await act(async () => {
        fireEvent.keyDown(dialog, { key: "Escape", code: "Escape" });
      });
      await act(async () => {
        await vi.runOnlyPendingTimersAsync();
      });
    } finally {
      vi.useRealTimers();
    }
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(trigger);
  });
});
