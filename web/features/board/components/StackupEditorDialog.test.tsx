// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { PcbStackup } from "../model";
import { StackupEditorDialog } from "./StackupEditorDialog";

beforeAll(() => {
  // Radix's choice list asks for pointer capture and scrolling, which jsdom lacks.
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
});
afterEach(cleanup);

function open(props: { hint?: number; stackup?: PcbStackup | null } = {}) {
  const onSave = vi.fn();
  const onOpenChange = vi.fn();
  const view = render(
    <StackupEditorDialog
      open
      onOpenChange={onOpenChange}
      stackup={props.stackup ?? null}
      thicknessHintMm={props.hint ?? Number.NaN}
      odbExplicitThicknessMm={null}
      onSave={onSave}
    />,
  );
  return { onSave, onOpenChange, view };
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const apply = () => screen.getByRole("button", { name: "Apply" }) as HTMLButtonElement;

function type(input: HTMLInputElement, text: string) {
  fireEvent.focus(input);
  fireEvent.change(input, { target: { value: text } });
}

function chooseUnit(unit: string) {
  fireEvent.keyDown(screen.getByLabelText("Layer Thickness Unit"), { key: "Enter" });
  const option = screen.getByRole("option", { name: unit });
  fireEvent.keyDown(option, { key: "Enter" });
}

describe("StackupEditorDialog", () => {
  it("opens the default stack-up for an empty thickness field", () => {
    open();
    expect(screen.getByRole("dialog", { name: "PCB Stackup Editor" })).toBeTruthy();
    expect(field("PCB Thickness").value).toBe("1.6000");
    expect(field("Stackup Calculated Thickness").value).toBe("1.6000");
    expect(field("Thickness of layer 2").value).toBe("1.5300");
    expect(field("Copper cover of layer 1").value).toBe("20.0");
  });

  it("shows what is typed, flags text that is not a number and keeps the stored value", () => {
    const { onSave } = open();
    const dielectric = field("Thickness of layer 2");
    type(dielectric, "1.13");
    expect(dielectric.value).toBe("1.13");
    expect(field("Stackup Calculated Thickness").value).toBe("1.2000");
    for (const bad of ["", "abc", "12abc", "-1"]) {
      fireEvent.change(dielectric, { target: { value: bad } });
      expect(dielectric.value).toBe(bad);
      expect(dielectric.getAttribute("aria-invalid")).toBe("true");
      expect(apply().disabled).toBe(true);
      expect(field("Stackup Calculated Thickness").value).toBe("1.2000");
    }
    fireEvent.blur(dielectric);
    expect(dielectric.value).toBe("1.1300");
    expect(dielectric.getAttribute("aria-invalid")).toBe("false");
    expect(apply().disabled).toBe(false);
    fireEvent.click(apply());
    const [stackup, board] = onSave.mock.calls[0];
    expect(stackup.totalThickness).toBe(1.2);
    expect(stackup.layers.map((l: { thickness: number }) => l.thickness)).toEqual([0.035, 1.13, 0.035]);
    expect(board).toBe(1.6);
  });

  it("mil: shows 0.035 mm as 1.3780 and stores millimetres", () => {
    const { onSave } = open();
    chooseUnit("mil");
    expect(field("Thickness of layer 1").value).toBe("1.3780");
    expect(screen.getByText("Thickness (mil)")).toBeTruthy();
    type(field("PCB Thickness"), "100");
    fireEvent.blur(field("PCB Thickness"));
    fireEvent.click(apply());
    const [stackup, board] = onSave.mock.calls[0];
    expect(stackup.layers[0].thickness).toBe(0.035);
    expect(board).toBe(2.54);
  });

  it("keeps a cover above 100 while editing and clamps it on Apply; a board thickness of 0 uses the layer sum", () => {
    const { onSave, onOpenChange } = open({ hint: 1 });
    type(field("Copper cover of layer 1"), "150");
    fireEvent.blur(field("Copper cover of layer 1"));
    expect(field("Copper cover of layer 1").value).toBe("150.0");
    type(field("PCB Thickness"), "0");
    expect(apply().disabled).toBe(false);
    fireEvent.click(apply());
    const [stackup, board] = onSave.mock.calls[0];
    expect(stackup.layers[0].coverPercent).toBe(100);
    expect(board).toBe(1);
    expect(stackup.totalThickness).toBe(1);
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("Cancel writes nothing; removing a flagged layer lifts the block on Apply", () => {
    const { onSave, onOpenChange } = open();
    fireEvent.click(screen.getByRole("button", { name: "Add Layer" }));
    type(field("Thickness of layer 4"), "x");
    expect(apply().disabled).toBe(true);
    fireEvent.click(screen.getAllByRole("button", { name: "Delete" })[3]);
    expect(apply().disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(onSave).not.toHaveBeenCalled();
  });

  it("focuses PCB Thickness, its text selected, once drawn, unless a field of the dialog was focused meanwhile", async () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "setTimeout", "clearTimeout"] });
    try {
      const frame = () => act(() => vi.advanceTimersByTimeAsync(17));
      open({ hint: 1.6 });
      const board = field("PCB Thickness");
      expect(document.activeElement).not.toBe(board);
      await frame();
      expect(document.activeElement).toBe(board);
      expect([board.selectionStart, board.selectionEnd]).toEqual([0, board.value.length]);
      cleanup();

      open({ hint: 1.6 });
      const name = field("Name of layer 1");
      name.focus();
      await frame();
      expect(document.activeElement).toBe(name);
      cleanup();

      // The menu that opened it gives its trigger the focus back first: the dialog still takes it.
      const trigger = document.body.appendChild(document.createElement("button"));
      open({ hint: 1.6 });
      trigger.focus();
      await frame();
      expect(document.activeElement).toBe(field("PCB Thickness"));
      trigger.remove();
    } finally {
      vi.useRealTimers();
    }
  });

  it("a long stack-up shows its first rows at once and the rest, then their lists, in the frames after", async () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] });
    try {
      const types = ["signal", "dielectric", "power", "soldermask"];
      const layers = Array.from({ length: 19 }, (_, i) => ({
        id: `l${i}`,
        name: `L${i + 1}`,
        order: i + 1,
        type: types[i % 4],
        side: "top",
        thickness: 0.1,
        material: "",
        coverPercent: 50,
        source: "user",
      }));
      const { onSave } = open({ stackup: { source: "user", layers, warnings: [] } });
      const trigger = (n: number) => screen.getByLabelText(`Layer type of layer ${n}`);
      const frame = () => act(() => vi.advanceTimersByTimeAsync(17));
      expect([1, 2, 3, 4].map((n) => trigger(n).textContent)).toEqual(types);
      expect(screen.queryByLabelText("Layer type of layer 5")).toBeNull();
      expect(screen.queryAllByRole("option")).toEqual([]);
      // Eight frames draw the other 15 rows, two a frame; each names its type before its list is built.
      for (let n = 0; n < 7; n++) await frame();
      expect(screen.queryByLabelText("Layer type of layer 19")).toBeNull();
      await frame();
      expect([5, 12, 19].map((n) => trigger(n).textContent)).toEqual(["signal", "soldermask", "power"]);
      // Ten frames in all build the lists of 19 layers, two a frame.
      for (let n = 0; n < 2; n++) await frame();
      fireEvent.keyDown(trigger(19), { key: "Enter" });
      fireEvent.keyDown(screen.getByRole("option", { name: "soldermask" }), { key: "Enter" });
      expect(trigger(19).textContent).toBe("soldermask");
      fireEvent.click(apply());
      expect(onSave.mock.calls[0][0].layers[18].type).toBe("soldermask");
    } finally {
      vi.useRealTimers();
    }
  });
});
