// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { initialWorkspaceValues, useWorkspaceStore } from "@/features/board/store";

const getParts = vi.fn();
vi.mock("@/frame/commands", () => ({ getParts: (...args: unknown[]) => getParts(...args) }));

const { StatusBar } = await import("./StatusBar");
const { FrameBoardProvider } = await import("./boardBinding");
const { BOARD_FRAME_BINDING } = await import("@/pages/frameBinding");

/** The status bar as every page shows it, bound to the workspace store. */
function BoundStatusBar() {
  return (
    <FrameBoardProvider binding={BOARD_FRAME_BINDING}>
      <StatusBar />
    </FrameBoardProvider>
  );
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  useWorkspaceStore.setState(initialWorkspaceValues());
  getParts.mockReset();
});
afterEach(cleanup);

describe("StatusBar", () => {
  it("reads the library count on mount, with no query", async () => {
    getParts.mockResolvedValue([{}, {}, {}]);
    render(<BoundStatusBar />);
    expect(await screen.findByText("Library: 3 parts")).toBeTruthy();
    expect(getParts).toHaveBeenCalledWith();
    const shown = [...screen.getByRole("status").querySelectorAll("[data-slot=status-item]")].map((e) => e.textContent);
    expect(shown).toEqual(["No project loaded", "Library: 3 parts"]);
  });

  it("shows no library item when the library cannot be read", async () => {
    useWorkspaceStore.setState({ libraryCount: 7 });
    const answer = deferred<unknown[]>();
    getParts.mockReturnValue(answer.promise);
    render(<BoundStatusBar />);
    expect(screen.getByText("Library: 7 parts")).toBeTruthy();
    await act(async () => answer.reject("database is locked"));
    expect(useWorkspaceStore.getState().libraryCount).toBeNull();
    expect(screen.queryByText(/Library/)).toBeNull();
  });

  it("drops an answer that arrives after it was removed", async () => {
    const answer = deferred<unknown[]>();
    getParts.mockReturnValue(answer.promise);
    const { unmount } = render(<BoundStatusBar />);
    unmount();
    await act(async () => answer.resolve([{}, {}]));
    expect(useWorkspaceStore.getState().libraryCount).toBeNull();
  });

  it("follows the store", async () => {
    getParts.mockReturnValue(new Promise(() => undefined));
    render(<BoundStatusBar />);
    act(() => useWorkspaceStore.getState().setImportedFileName("demo.emn"));
    expect(screen.getByText("demo.emn")).toBeTruthy();
  });
});
