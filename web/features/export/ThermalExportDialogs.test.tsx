// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PcbProject } from "@/features/board/model";
import { currentBoardThickness } from "@/features/board/thickness";
import {
  checkThermalPadDialog,
  checkThermalViaDialog,
  useThermalExportDialogs,
  type ThermalExportDialogs,
} from "./ThermalExportDialogs";
import { smallBoard } from "./testSupport";

const toasts = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts }));

afterEach(() => {
  cleanup();
  toasts.error.mockReset();
});

describe("dialog checks", () => {
  it.each([
    ["1.6", { ok: true, options: { sideFilter: "top", includeMaterial: false, thicknessMm: 1.6 } }],
    ["2 mm", { ok: true, options: { sideFilter: "top", includeMaterial: false, thicknessMm: 2 } }],
    [
      "abc",
      {
        ok: false,
        refusal: { title: "Invalid thickness", description: "Please provide a positive PCB thickness in mm." },
      },
    ],
    [
      "0",
      {
        ok: false,
        refusal: { title: "Invalid thickness", description: "Please provide a positive PCB thickness in mm." },
      },
    ],
    [
      "",
      {
        ok: false,
        refusal: { title: "Invalid thickness", description: "Please provide a positive PCB thickness in mm." },
      },
    ],
  ])("via thickness %j", (text, result) => {
    expect(checkThermalViaDialog("top", false, text)).toEqual(result);
  });

  const padRefusal = {
    title: "Invalid pad thickness",
    description: "Please provide a positive thermal pad thickness in mm.",
  };
  const boardRefusal = {
    title: "Invalid PCB thickness",
    description: "Top-side thermal pad export requires a positive PCB thickness in mm.",
  };
  it.each([
    ["both", "1", "1.6", null],
    ["bottom", "1", "", null],
    ["both", "0", "1.6", padRefusal],
    ["bottom", "", "", padRefusal],
    ["top", "1", "", boardRefusal],
    ["both", "1", "-1", boardRefusal],
  ] as const)("pad side %s, pad %j, board %j", (side, pad, board, refusal) => {
    const check = checkThermalPadDialog(side, true, pad, board);
    if (refusal === null) expect(check.ok).toBe(true);
    else expect(check).toEqual({ ok: false, refusal });
  });
});

describe("the dialogs", () => {
  function Harness(props: {
    project: PcbProject | null;
    thickness: string;
    onVia: () => void;
    onPad: () => void;
    expose: (d: ThermalExportDialogs) => void;
  }) {
    const d = useThermalExportDialogs({
      boardThickness: currentBoardThickness({ pcbProject: props.project, thickness: props.thickness }),
      onExportVia: props.onVia,
      onExportPad: props.onPad,
    });
    props.expose(d);
    return <>{d.dialogs}</>;
  }

  function mount(project: PcbProject | null, thickness = "") {
    const onVia = vi.fn();
    const onPad = vi.fn();
    let dialogs!: ThermalExportDialogs;
    const view = (p: PcbProject | null, t: string) => (
      <Harness project={p} thickness={t} onVia={onVia} onPad={onPad} expose={(d) => (dialogs = d)} />
    );
    const { rerender } = render(view(project, thickness));
    return { onVia, onPad, dialogs: () => dialogs, rethickness: (t: string) => rerender(view(project, t)) };
  }

  const field = (name: string) => document.querySelector(`[data-field=${name}]`) as HTMLInputElement;

  it("starts the via thickness from the imported board and refuses text that is no number", async () => {
    const project = smallBoard({});
    project.board.stats = { width: 100, height: 80, thickness: 1.6 };
    const { onVia, dialogs } = mount(project, "");
    await act(async () => dialogs().openThermalViaDialog());
    expect(screen.getByText("Default from imported PCB: 1.6 mm")).toBeTruthy();
    expect(field("pcb-thickness").value).toBe("1.6");
    fireEvent.change(field("pcb-thickness"), { target: { value: "abc" } });
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    expect(toasts.error).toHaveBeenCalledWith("Invalid thickness", {
      description: "Please provide a positive PCB thickness in mm.",
    });
    expect(screen.queryByRole("dialog")).not.toBeNull();
    fireEvent.change(field("pcb-thickness"), { target: { value: "1.2" } });
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    expect(onVia).toHaveBeenCalledWith({ sideFilter: "both", includeMaterial: true, thicknessMm: 1.2 });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("proposes the board's current thickness, also after a stack-up was applied, and says when it is assumed", async () => {
    // A reopened project: its file said 2.06248 mm, its stack-up 1.6 mm.
    const project = smallBoard({});
    project.board.stats = { width: 100, height: 80, thickness: 2.06248 };
    project.board.thicknessMm = 1.6;
    const { dialogs, rethickness } = mount(project, "1.6");
    await act(async () => dialogs().openThermalViaDialog());
    expect(field("pcb-thickness").value).toBe("1.6");
    expect(screen.getByText("From the stack-up: 1.6 mm")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    rethickness("1.2");
    await act(async () => dialogs().openThermalPadDialog());
    expect(field("pcb-thickness").value).toBe("1.2");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));

    const bare = smallBoard({});
    bare.board.stats = { width: 100, height: 80, thickness: 0 };
    bare.board.thicknessMm = 0;
    cleanup();
    const again = mount(bare, "");
    await act(async () => again.dialogs().openThermalViaDialog());
    expect(field("pcb-thickness").value).toBe("1.6");
    expect(screen.getByText("Assumed: 1.6 mm (the board file states none)")).toBeTruthy();
  });

  it("shows a length with a binary tail rounded, and exports the board's own value when left as proposed", async () => {
    const project = smallBoard({});
    project.board.stats = { width: 100, height: 80, thickness: 2.2859999999999996 };
    project.board.thicknessMm = 2.2859999999999996;
    const { onVia, dialogs } = mount(project, "");
    await act(async () => dialogs().openThermalViaDialog());
    expect(field("pcb-thickness").value).toBe("2.286");
    expect(screen.getByText("Default from imported PCB: 2.286 mm")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    expect(onVia).toHaveBeenLastCalledWith(expect.objectContaining({ thicknessMm: 2.2859999999999996 }));
    await act(async () => dialogs().openThermalViaDialog());
    fireEvent.change(field("pcb-thickness"), { target: { value: "2.3" } });
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    expect(onVia).toHaveBeenLastCalledWith(expect.objectContaining({ thicknessMm: 2.3 }));
  });

  it("without a board the pad dialog asks for a board thickness", async () => {
    const { onPad, dialogs } = mount(null, "");
    await act(async () => dialogs().openThermalPadDialog());
    expect(screen.getByText("Required for Top or Top + Bottom export")).toBeTruthy();
    expect(field("pad-thickness").value).toBe("1");
    fireEvent.change(field("pad-thickness"), { target: { value: "0" } });
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    expect(toasts.error).toHaveBeenLastCalledWith("Invalid pad thickness", {
      description: "Please provide a positive thermal pad thickness in mm.",
    });
    fireEvent.change(field("pad-thickness"), { target: { value: "0.5" } });
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    expect(toasts.error).toHaveBeenLastCalledWith("Invalid PCB thickness", {
      description: "Top-side thermal pad export requires a positive PCB thickness in mm.",
    });
    expect(onPad).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector("[data-field=include-material]")!);
    fireEvent.change(field("pcb-thickness"), { target: { value: "1.6" } });
    fireEvent.click(screen.getByRole("button", { name: "Export" }));
    expect(onPad).toHaveBeenCalledWith({
      sideFilter: "both",
      includeMaterial: false,
      padThicknessMm: 0.5,
      pcbThicknessMm: 1.6,
    });
  });
});
