// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";

// A stand-in for the desktop window: it keeps a maximized flag and records every command.
const win = {
  maximized: false,
  calls: [] as string[],
  fail: new Set<string>(),
  resizeListeners: new Set<() => void>(),
};
function op(name: string, effect: () => void = () => undefined) {
  return async () => {
    win.calls.push(name);
    if (win.fail.has(name)) throw `${name} refused`;
    effect();
  };
}
vi.mock("./window", () => ({
  minimizeWindow: op("minimize"),
  toggleMaximizeWindow: op("toggle", () => (win.maximized = !win.maximized)),
  closeWindow: op("close"),
  startWindowDrag: op("drag"),
  isWindowMaximized: async () => {
    win.calls.push("isMaximized");
    return win.maximized;
  },
  onWindowResized: (cb: () => void) => {
    win.resizeListeners.add(cb);
    return () => win.resizeListeners.delete(cb);
  },
}));

const { TitleBar } = await import("./TitleBar");

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  win.maximized = false;
  win.calls = [];
  win.fail.clear();
  win.resizeListeners.clear();
  consoleError = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  cleanup();
  consoleError.mockRestore();
});

async function show() {
  const view = await act(async () => render(<TitleBar />));
  const drag = document.querySelector<HTMLElement>("[data-slot=title-bar-drag-region]")!;
  return { ...view, drag };
}

const settle = () => act(async () => undefined);

describe("TitleBar", () => {
  it("reads the maximized state at first show", async () => {
    win.maximized = true;
    await show();
    expect(win.calls).toEqual(["isMaximized"]);
    expect(screen.getByRole("button", { name: "Restore" })).toBeTruthy();
  });

  it("starts a window move on a primary press only, suppressing the default", async () => {
    const { drag } = await show();
    win.calls = [];
    expect(fireEvent.mouseDown(drag, { button: 2 })).toBe(true);
    expect(fireEvent.mouseDown(drag, { button: 1 })).toBe(true);
    expect(win.calls).toEqual([]);
    expect(fireEvent.mouseDown(drag, { button: 0, detail: 1, screenX: 100, screenY: 10 })).toBe(false);
    await settle();
    // Not yet: a press alone may be the first of a double click.
    expect(win.calls).toEqual([]);
    fireEvent.mouseMove(window, { buttons: 1, screenX: 101, screenY: 11 });
    await settle();
    expect(win.calls).toEqual([]);
    fireEvent.mouseMove(window, { buttons: 1, screenX: 106, screenY: 10 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 120, screenY: 10 });
    await settle();
    expect(win.calls).toEqual(["drag"]);
  });

  it("starts no move for a press released where it was, or a pointer moved after the release", async () => {
    const { drag } = await show();
    win.calls = [];
    fireEvent.mouseDown(drag, { button: 0, detail: 1, screenX: 100, screenY: 10 });
    fireEvent.mouseUp(window, { button: 0, screenX: 100, screenY: 10 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 200, screenY: 10 });
    fireEvent.mouseDown(drag, { button: 0, detail: 1, screenX: 100, screenY: 10 });
    fireEvent.mouseMove(window, { buttons: 0, screenX: 200, screenY: 10 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 300, screenY: 10 });
    await settle();
    expect(win.calls).toEqual([]);
  });

  it("toggles on a double click of the drag region and re-reads the state", async () => {
    win.maximized = true;
    const { drag } = await show();
    win.calls = [];
    fireEvent.mouseDown(drag, { button: 0, detail: 1 });
    fireEvent.mouseUp(window, { button: 0 });
    fireEvent.mouseDown(drag, { button: 0, detail: 2 });
    fireEvent.mouseUp(window, { button: 0 });
    await settle();
    expect(win.calls).toEqual(["toggle", "isMaximized"]);
    expect(screen.getByRole("button", { name: "Maximize" })).toBeTruthy();
  });

  it("names the middle button after the state and flips it on a toggle", async () => {
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Maximize" }));
    await settle();
    expect(screen.getByRole("button", { name: "Restore" })).toBeTruthy();
  });

  it("re-reads the state after every resize notification and unsubscribes when removed", async () => {
    const { unmount } = await show();
    win.maximized = true;
    await act(async () => win.resizeListeners.forEach((cb) => cb()));
    expect(screen.getByRole("button", { name: "Restore" })).toBeTruthy();
    unmount();
    expect(win.resizeListeners.size).toBe(0);
  });

  it.each([
    ["Minimize", "minimize", "Window minimize failed:"],
    ["Maximize", "toggle", "Window maximize/restore failed:"],
    ["Close", "close", "Window close failed:"],
  ])("a failing %s writes one console line and changes nothing", async (label, name, text) => {
    await show();
    win.fail.add(name);
    fireEvent.click(screen.getByRole("button", { name: label }));
    await settle();
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect(consoleError).toHaveBeenCalledWith(text, `${name} refused`);
    expect(screen.getByRole("button", { name: "Maximize" })).toBeTruthy();
  });

  it("reports a failed drag", async () => {
    const { drag } = await show();
    win.fail.add("drag");
    fireEvent.mouseDown(drag, { button: 0, detail: 1, screenX: 0, screenY: 0 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 10, screenY: 0 });
    await settle();
    expect(consoleError).toHaveBeenCalledWith("Window drag failed:", "drag refused");
  });
});
