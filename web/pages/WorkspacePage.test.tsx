// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import type { WorkspaceProjectEntry } from "@/frame/records";
import type { WorkspaceDeps } from "./workspace/actions";

vi.mock("@/frame/commands", () => ({ isDesktopHost: () => false, getParts: () => new Promise(() => undefined) }));
const { default: WorkspacePage } = await import("./WorkspacePage");

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
afterEach(cleanup);

const entries: WorkspaceProjectEntry[] = Array.from({ length: 30 }, (_, i) => ({
  path: `/home/u/p${i}.cvproj`,
  name: `p${i}`,
  tags: [],
}));

const deps = {
  commands: {
    getDbSettings: async () => ({ workspaceProjects: entries, activeProjectPath: null }),
    pathExists: async () => true,
  },
  dialogs: { confirm: () => false, prompt: () => null },
} as unknown as WorkspaceDeps;

describe("the workspace page's metadata editor", () => {
  it("opens as a dialog over the list, and Escape closes it with focus back on its button", async () => {
    await act(async () => {
      render(
        <MemoryRouter>
          <WorkspacePage deps={deps} />
        </MemoryRouter>,
      );
    });
    const row = (await screen.findByText("/home/u/p29.cvproj")).closest("li")!;
    const button = within(row).getByRole("button", { name: "Metadata" });
    button.focus();
    await act(async () => fireEvent.click(button));
    const dialog = screen.getByRole("dialog", { name: "Edit Workspace Metadata" });
    expect(dialog.textContent).toContain("/home/u/p29.cvproj");
    await act(async () => {
      fireEvent.keyDown(dialog, { key: "Escape", code: "Escape" });
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(button);
  });
});
