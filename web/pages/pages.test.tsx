// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import type { DbSettings } from "@/frame/records";

const host = {
  settings: vi.fn<() => Promise<DbSettings>>(),
  setDbPath: vi.fn<(path: string | null) => Promise<DbSettings>>(),
};
vi.mock("@/frame/commands", () => ({
  isDesktopHost: () => false,
  getParts: () => new Promise(() => undefined),
  addLog: () => undefined,
  getDbSettings: () => host.settings(),
  setDbPath: (p: string | null) => host.setDbPath(p),
}));

const { default: SettingsPage } = await import("./SettingsPage");
const { default: HelpPage } = await import("./HelpPage");
const { default: HelpPartLibraryPage } = await import("./HelpPartLibraryPage");
const { currentHelpPath } = await import("./help/HelpLayout");

const reply = (databasePath: string, message?: string): DbSettings => ({
  activeProjectPath: null,
  databaseFileName: "corvadel.db",
  databasePath,
  defaultDatabasePath: "/home/u/.corvadel",
  recentProjects: [],
  workspaceProjects: [],
  ...(message === undefined ? {} : { message }),
});

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
beforeEach(() => {
  host.settings.mockReset().mockResolvedValue(reply("/home/u/.corvadel"));
  host.setDbPath.mockReset();
  localStorage.clear();
});
afterEach(cleanup);

function Where() {
  return <output data-testid="path">{useLocation().pathname}</output>;
}

const field = () => screen.getByLabelText("Database folder path") as HTMLInputElement;

/**
 * Renders the settings page and lets its settings request settle inside act:
 * the page shows its answer before the test reads it, with no wait on the clock.
 */
async function renderSettings() {
  await act(async () => {
    render(
      <MemoryRouter>
        <SettingsPage />
      </MemoryRouter>,
    );
  });
}

describe("settings page", () => {
  it("shows the folder in effect and the hint naming the default", async () => {
    await renderSettings();
    expect(field().value).toBe("/home/u/.corvadel");
    screen.getByText("File name is fixed to corvadel.db; leave empty to use default folder: /home/u/.corvadel");
  });

  it("an empty field saves as null and shows the host's message", async () => {
    host.setDbPath.mockResolvedValue(reply("/home/u/.corvadel", "Database path updated successfully"));
    await renderSettings();
    expect(field().disabled).toBe(false);
    fireEvent.change(field(), { target: { value: "" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(host.setDbPath).toHaveBeenCalledWith(null);
    screen.getByText("Database path updated successfully");
  });

  it("a failed Reset leaves the field empty and shows the host's text", async () => {
    host.setDbPath.mockRejectedValue(new Error("unable to open database file"));
    await renderSettings();
    expect(field().disabled).toBe(false);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Reset to Default" })));
    screen.getByText("Reset failed: unable to open database file");
    expect(field().value).toBe("");
  });

  it("a failed load says so and the buttons come back", async () => {
    host.settings.mockRejectedValue(new Error("boom"));
    await renderSettings();
    screen.getByText("Load failed: boom");
    expect((screen.getByRole("button", { name: "Refresh" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("stores the rotation choice only on Save Rotation Setting", async () => {
    localStorage.setItem("odbRotationModePreference", "original");
    render(
      <MemoryRouter>
        <SettingsPage />
      </MemoryRouter>,
    );
    screen.getByText("Original (ODB angle)", { selector: "span" });
    fireEvent.click(screen.getByRole("button", { name: "Save Rotation Setting" }));
    expect(localStorage.getItem("odbRotationModePreference")).toBe("raw");
    screen.getByText("ODB rotation mode preference saved.");
  });
});

describe("help pages", () => {
  it.each([
    ["/help", "/help"],
    ["/help/part-library", "/help/part-library"],
    ["/help/part-library/", null],
    ["/helpx", null],
  ])("%s lights %s", (path, lit) => expect(currentHelpPath(path)).toBe(lit));

  it("marks only the current page and moves without a reload", async () => {
    render(
      <MemoryRouter initialEntries={["/help/part-library"]}>
        <HelpPartLibraryPage />
        <Where />
      </MemoryRouter>,
    );
    const current = screen.getAllByRole("button").filter((b) => b.getAttribute("aria-current") === "page");
    expect(current.map((b) => b.textContent)).toEqual(["Part Library"]);
    fireEvent.click(screen.getByRole("link", { name: "Material Library guide" }));
    expect(screen.getByTestId("path").textContent).toBe("/help/material-library");
  });

  it("a modified click on a text link is left to the browser", () => {
    render(
      <MemoryRouter initialEntries={["/help"]}>
        <HelpPage />
        <Where />
      </MemoryRouter>,
    );
    const link = screen.getByRole("link", { name: "Part Library guide" });
    expect(link.getAttribute("href")).toBe("/help/part-library");
    const event = new MouseEvent("click", { bubbles: true, cancelable: true, ctrlKey: true });
    link.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(screen.getByTestId("path").textContent).toBe("/help");
  });
});
