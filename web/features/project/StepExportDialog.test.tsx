// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { StepExportDialog } from "./StepExportDialog";
import type { StepExportMode } from "./stepExport";

afterEach(cleanup);

function Harness({ exported }: { exported: StepExportMode[] }) {
  const [open, setOpen] = useState(true);
  const [mode, setMode] = useState<StepExportMode>("all");
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <StepExportDialog
        open={open}
        onOpenChange={setOpen}
        mode={mode}
        onModeChange={setMode}
        counts={{ all: 12, canvas: 7 }}
        onExport={(m) => exported.push(m)}
      />
    </>
  );
}

describe("STEP export dialog", () => {
  it("shows both counts, keeps the last choice and exports it", () => {
    const exported: StepExportMode[] = [];
    render(<Harness exported={exported} />);
    expect(screen.getByRole("dialog").textContent).toContain("Choose which components to include in the STEP export.");
    expect(screen.getByText("All components (12)")).toBeDefined();
    fireEvent.click(screen.getByText("Current canvas visible components (7)"));
    fireEvent.click(screen.getByText("Cancel"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(exported).toEqual([]);
    fireEvent.click(screen.getByText("reopen"));
    const canvas = screen.getByRole("radio", { name: "Current canvas visible components (7)" });
    expect(canvas.getAttribute("data-state")).toBe("checked");
    fireEvent.click(screen.getByText("Export"));
    expect(exported).toEqual(["canvas"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
