// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BoardErrorBoundary } from "./BoardErrorBoundary";

afterEach(cleanup);

/** A view that fails the way a bad board did: reading a member of a missing record. */
function BrokenView({ stats }: { stats: { width: number } | null }) {
  return <div>{stats!.width.toFixed(2)}</div>;
}

describe("BoardErrorBoundary", () => {
  it("shows the error with a way back, forgets the active project and reloads on the way back", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const calls: string[] = [];
    const forgetActiveProject = async () => void calls.push("forget");
    render(
      <BoardErrorBoundary
        forgetActiveProject={forgetActiveProject}
        log={(m) => calls.push(m)}
        reloadWindow={() => calls.push("reload")}
      >
        <BrokenView stats={null} />
      </BoardErrorBoundary>,
    );
    expect(screen.getByRole("alert").textContent).toContain("The board could not be shown");
    // Forgotten at once, so the next start shows the normal page even if the window is just closed.
    expect(calls[0]).toMatch(/^Board page failed: /);
    expect(calls[1]).toBe("forget");
    fireEvent.click(screen.getByRole("button", { name: "Back to an empty board" }));
    await vi.waitFor(() => expect(calls.at(-1)).toBe("reload"));
    errors.mockRestore();
  });

  it("draws its children while they render", () => {
    render(
      <BoardErrorBoundary forgetActiveProject={async () => undefined}>
        <BrokenView stats={{ width: 3 }} />
      </BoardErrorBoundary>,
    );
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("3.00")).toBeTruthy();
  });
});
