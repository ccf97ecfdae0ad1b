// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { defaultPartThermal, type PcbInstance, type PcbPart } from "../model";

const getMaterials = vi.fn();
const saveThermalModel = vi.fn();
vi.mock("@/frame/commands", () => ({
  getMaterials: (...args: unknown[]) => getMaterials(...args),
  saveThermalModel: (...args: unknown[]) => saveThermalModel(...args),
}));
const toast = { success: vi.fn(), error: vi.fn() };
vi.mock("sonner", () => ({ toast }));

const { ComponentPropertiesPanel, noPartNumberText } = await import("./ComponentPropertiesPanel");
type Props = Parameters<typeof ComponentPropertiesPanel>[0];

beforeAll(() => {
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= () => undefined;
  Element.prototype.scrollIntoView ??= () => undefined;
});
beforeEach(() => {
  getMaterials.mockReset().mockResolvedValue([
    { id: 1, name: "Copper" },
    { id: 2, name: "TIM-5" },
  ]);
  saveThermalModel.mockReset();
  toast.success.mockReset();
  toast.error.mockReset();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(cleanup);

const inst = (refDes: string, extra: Partial<PcbInstance> = {}): PcbInstance => ({
  refDes,
  partId: "A::PKG",
  x: 1.5,
  y: -2,
  rotation: 90,
  side: "BOTTOM",
  active: true,
  visible: true,
  ...extra,
});
const part: PcbPart = {
  partNumber: "A",
  packageType: "PKG",
  materialName: "Copper",
  thermal: defaultPartThermal(),
  heightMm: 1.2,
  rjbKPerW: 5,
  lengthMm: 2,
  match: { status: "manual", confidence: 100, source: "manual" },
};

function props(extra: Partial<Props> = {}): Props {
  return {
    selectedInstances: [inst("R1", { powerDissipationW: 1 })],
    primaryInstance: inst("R1", { powerDissipationW: 1 }),
    selectedPart: part,
    hasMultipleParts: false,
    onUpdateInstances: vi.fn(),
    onUpdatePart: vi.fn(),
    onUpdatePartThermal: vi.fn(),
    onUpdatePartLibrary: vi.fn(async () => undefined),
    ...extra,
  };
}

const input = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const tab = (name: string) => {
  const trigger = screen.getByRole("tab", { name });
  fireEvent.mouseDown(trigger);
  fireEvent.click(trigger);
};

describe("ComponentPropertiesPanel", () => {
  it("puts what the user edits first: the power and Active, then the part's thermal values", () => {
    render(<ComponentPropertiesPanel {...props()} />);
    const labels = () =>
      [...document.querySelectorAll('[role="tabpanel"][data-state="active"] label')].map((l) => l.textContent);
    expect(labels().slice(0, 3)).toEqual(["Power Dissipation (W)", "Active", "Visible"]);
    tab("Part");
    expect(labels().slice(0, 6)).toEqual([
      "Part Number",
      "Power (W)",
      "Rjb (K/W)",
      "Rjc (K/W)",
      "Tj Limit (degC)",
      "Tc Limit (degC)",
    ]);
  });

  it("without a primary shows only the prompt", () => {
    render(
      <ComponentPropertiesPanel {...props({ primaryInstance: null, selectedInstances: [], selectedPart: null })} />,
    );
    expect(screen.getByText("Component Properties")).toBeTruthy();
    expect(screen.getByText("Select a component to view properties")).toBeTruthy();
    expect(screen.getByText("Unmatched")).toBeTruthy();
    expect(screen.queryByRole("tab")).toBeNull();
  });

  it("instance tab: header, placement, badge", async () => {
    render(<ComponentPropertiesPanel {...props()} />);
    expect(screen.getByText("Component Properties - R1")).toBeTruthy();
    expect(screen.getByText("Manual")).toBeTruthy();
    expect(input("X (mm)").value).toBe("1.5");
    expect(input("Y (mm)").value).toBe("-2");
    expect(input("Rotation (deg)").value).toBe("90.000");
    expect(input("Side").value).toBe("BOTTOM");
    expect(input("Power Dissipation (W)").value).toBe("1");
    await waitFor(() => expect(getMaterials).toHaveBeenCalledTimes(1));
  });

  it.each([
    // The machine's binary fractions, rounded to a tenth of a micrometre with the trailing zeros cut.
    [2.2859999999999996, "2.286"],
    [12.345678, "12.3457"],
    [-0.00001, "0"],
    [100, "100"],
    [Number.NaN, "-"],
  ])("shows the lengths %s as %s, storing nothing", (value, shown) => {
    const p = props({
      primaryInstance: inst("R1", { x: value, y: value }),
      selectedPart: { ...part, lengthMm: value, widthMm: value },
    });
    render(<ComponentPropertiesPanel {...p} />);
    expect([input("X (mm)").value, input("Y (mm)").value]).toEqual([shown, shown]);
    tab("Part");
    expect([input("Length (L)").value, input("Width (W)").value]).toEqual([shown, shown]);
    for (const change of [p.onUpdateInstances, p.onUpdatePart, p.onUpdatePartThermal])
      expect(change).not.toHaveBeenCalled();
  });

  it("mixed powers: empty field, label and placeholder say so; a typed power goes to every selected instance", () => {
    const p = props({
      selectedInstances: [inst("R1", { powerDissipationW: 1 }), inst("R2", { powerDissipationW: 2 })],
    });
    render(<ComponentPropertiesPanel {...p} />);
    expect(screen.getByText("2 Components Selected - R1")).toBeTruthy();
    const power = input("Power Dissipation (W) (Mixed)");
    expect(power.value).toBe("");
    expect(power.placeholder).toBe("Mixed");
    fireEvent.change(power, { target: { value: "3" } });
    expect(p.onUpdateInstances).toHaveBeenLastCalledWith(["R1", "R2"], { powerDissipationW: 3 });
    fireEvent.change(power, { target: { value: "  " } });
    expect(p.onUpdateInstances).toHaveBeenLastCalledWith(["R1", "R2"], { powerDissipationW: null });
  });

  it("ticking Active sets every selected instance and sends no power", () => {
    const p = props({ selectedInstances: [inst("R1"), inst("R2")] });
    render(<ComponentPropertiesPanel {...p} />);
    fireEvent.click(screen.getByRole("checkbox", { name: "Active" }));
    expect(p.onUpdateInstances).toHaveBeenLastCalledWith(["R1", "R2"], { active: false });
  });

  it.each([
    ["Rjb (K/W)", "   ", { rjbKPerW: null }],
    ["Rjb (K/W)", "9,9 K/W", { rjbKPerW: 9.9 }],
    ["Height (H)", "2.5", { heightMm: 2.5 }],
    ["Height (H)", "2,5 mm", { heightMm: 2.5 }],
    ["Power (W)", "0.25", { defaultPowerW: 0.25 }],
    ["Power (W)", "0,3W", { defaultPowerW: 0.3 }],
    ["Tj Limit (degC)", "-40 °C", { tjLimitC: -40 }],
    ["Description", "  Op amp ", { description: "Op amp" }],
    ["Thermal Model", "  ", { thermalModelPath: null }],
  ])("part tab: %s typed %j sends %j", (label, text, patch) => {
    const p = props();
    render(<ComponentPropertiesPanel {...p} />);
    tab("Part");
    fireEvent.change(input(label), { target: { value: text } });
    expect(p.onUpdatePart).toHaveBeenLastCalledWith("A::PKG", patch);
    expect(input(label).value).toBe(text);
  });

  it("typed text survives board changes until the reload key changes", () => {
    const p = props();
    const { rerender } = render(<ComponentPropertiesPanel {...p} />);
    tab("Part");
    expect(input("Height (H)").value).toBe("1.200");
    fireEvent.change(input("Rjb (K/W)"), { target: { value: "7x" } });
    rerender(
      <ComponentPropertiesPanel {...p} selectedPart={{ ...part, rjbKPerW: undefined, description: "synced" }} />,
    );
    expect(input("Rjb (K/W)").value).toBe("7x");
    rerender(
      <ComponentPropertiesPanel
        {...p}
        primaryInstance={inst("R9")}
        selectedInstances={[inst("R9")]}
        selectedPart={{ ...part, rjbKPerW: 8 }}
      />,
    );
    expect(input("Rjb (K/W)").value).toBe("8");
  });

  it("two parts: Part and Thermal say so, Instance still edits", () => {
    render(<ComponentPropertiesPanel {...props({ hasMultipleParts: true })} />);
    tab("Part");
    expect(screen.getByText("Multiple parts selected")).toBeTruthy();
    tab("Thermal");
    expect(screen.getByText("Multiple parts selected")).toBeTruthy();
  });

  it.each([
    ["Power Dissipation (W)", "abc", "Enter a number, such as 1.5 or 1.5 W."],
    ["Power Dissipation (W)", "-1", "Must not be negative."],
    ["Power (W)", "-0.5", "Must not be negative."],
    ["Rjb (K/W)", "abc", "Enter a number, such as 1.5 or 1.5 K/W."],
    ["Rjc (K/W)", "-2", "Must not be negative."],
    ["Tc Limit (degC)", "warm", "Enter a number, such as 1.5 or 1.5 °C."],
    ["Height (H)", "1.2 W", "Enter a number, such as 1.5 or 1.5 mm."],
  ])("%s refuses %j at the field and keeps the stored value until a valid one", (label, text, message) => {
    const p = props();
    render(<ComponentPropertiesPanel {...p} />);
    if (label !== "Power Dissipation (W)") tab("Part");
    fireEvent.change(input(label), { target: { value: text } });
    expect(p.onUpdatePart).not.toHaveBeenCalled();
    expect(p.onUpdateInstances).not.toHaveBeenCalled();
    expect(input(label).value).toBe(text);
    expect(input(label).getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByText(message)).toBeTruthy();
    fireEvent.change(input(label), { target: { value: "1,5" } });
    expect(input(label).getAttribute("aria-invalid")).toBeNull();
    expect(screen.queryByText(message)).toBeNull();
    expect(
      (p.onUpdatePart as ReturnType<typeof vi.fn>).mock.calls.length +
        (p.onUpdateInstances as ReturnType<typeof vi.fn>).mock.calls.length,
    ).toBe(1);
  });

  // Each keystroke that reads is applied, so the refused end of a typing puts the value from before it back.
  it.each([
    {
      name: "one power",
      label: "Power Dissipation (W)",
      typed: ["2", "2000000"],
      restores: [[["R1"], { powerDissipationW: 1 }]],
    },
    {
      name: "mixed powers, each to its own",
      label: "Power Dissipation (W) (Mixed)",
      selected: [
        inst("R1", { powerDissipationW: 1 }),
        inst("R2", { powerDissipationW: 2 }),
        inst("R3", { powerDissipationW: 1 }),
      ],
      typed: ["1", "1e", "1e3", "1e30", "1e308"],
      restores: [
        [["R1", "R3"], { powerDissipationW: 1 }],
        [["R2"], { powerDissipationW: 2 }],
      ],
    },
    { name: "a part value", label: "Rjb (K/W)", typed: ["7", "7x"], restores: [["A::PKG", { rjbKPerW: 5 }]] },
    {
      name: "a part value never set",
      label: "Rjc (K/W)",
      typed: ["3", "3-"],
      restores: [["A::PKG", { rjcKPerW: null }]],
    },
  ])("a refused text puts back the value stored before the edit: $name", ({ label, selected, typed, restores }) => {
    const p = props(selected === undefined ? {} : { selectedInstances: selected });
    render(<ComponentPropertiesPanel {...p} />);
    if (!label.startsWith("Power Dissipation")) tab("Part");
    const sent = (label.startsWith("Power Dissipation") ? p.onUpdateInstances : p.onUpdatePart) as ReturnType<
      typeof vi.fn
    >;
    for (const text of typed) fireEvent.change(input(label), { target: { value: text } });
    expect(sent.mock.calls.slice(-restores.length)).toEqual(restores);
    expect(input(label).value).toBe(typed[typed.length - 1]);
    // Typing on from the refusal: a reading text applies again, a second refusal restores again.
    sent.mockClear();
    fireEvent.change(input(label), { target: { value: "4" } });
    fireEvent.change(input(label), { target: { value: "4?" } });
    expect(sent.mock.calls.slice(1)).toEqual(restores);
  });

  it("a refused new text, or one after leaving the field or in a new selection, keeps the last value", () => {
    const p = props();
    const { rerender } = render(<ComponentPropertiesPanel {...p} />);
    const power = input("Power Dissipation (W)");
    fireEvent.change(power, { target: { value: "2" } });
    fireEvent.change(power, { target: { value: "abc" } });
    fireEvent.change(power, { target: { value: "3" } });
    fireEvent.blur(power);
    fireEvent.change(power, { target: { value: "3x" } });
    fireEvent.change(power, { target: { value: "4" } });
    rerender(<ComponentPropertiesPanel {...p} primaryInstance={inst("R9")} selectedInstances={[inst("R9")]} />);
    fireEvent.change(input("Power Dissipation (W)"), { target: { value: "4x" } });
    expect((p.onUpdateInstances as ReturnType<typeof vi.fn>).mock.calls).toEqual([
      [["R1"], { powerDissipationW: 2 }],
      [["R1"], { powerDissipationW: 3 }],
      [["R1"], { powerDissipationW: 4 }],
    ]);
  });

  it("thermal tab: a refused TIM thickness puts back the whole half from before the edit", () => {
    const tim = { enabled: true, thicknessMm: 0.5, materialName: "TIM-5" };
    const p = props({ selectedPart: { ...part, thermal: { ...defaultPartThermal(), tim } } });
    render(<ComponentPropertiesPanel {...p} />);
    tab("Thermal");
    fireEvent.change(input("TIM Thickness (mm)"), { target: { value: "2" } });
    fireEvent.change(input("TIM Thickness (mm)"), { target: { value: "2 W" } });
    expect(p.onUpdatePartThermal).toHaveBeenLastCalledWith("A::PKG", { tim });
    expect(p.onUpdatePartThermal).toHaveBeenCalledTimes(2);
  });

  it("thermal tab sends whole halves; an empty TIM thickness is 1, a refused one sends nothing", () => {
    const p = props({
      selectedPart: {
        ...part,
        thermal: {
          tim: { enabled: true, thicknessMm: 0.5, materialName: "TIM-5" },
          via: { enabled: false, materialName: "Via-3810" },
        },
      },
    });
    render(<ComponentPropertiesPanel {...p} />);
    tab("Thermal");
    fireEvent.change(input("TIM Thickness (mm)"), { target: { value: "abc" } });
    expect(p.onUpdatePartThermal).not.toHaveBeenCalled();
    expect(input("TIM Thickness (mm)").getAttribute("aria-invalid")).toBe("true");
    fireEvent.change(input("TIM Thickness (mm)"), { target: { value: "" } });
    expect(p.onUpdatePartThermal).toHaveBeenLastCalledWith("A::PKG", {
      tim: { enabled: true, thicknessMm: 1, materialName: "TIM-5" },
    });
    expect(input("Via Material").disabled).toBe(true);
    fireEvent.click(screen.getByRole("checkbox", { name: "Has Via" }));
    expect(p.onUpdatePartThermal).toHaveBeenLastCalledWith("A::PKG", {
      via: { enabled: true, materialName: "Via-3810" },
    });
    expect(input("Via Material").disabled).toBe(false);
  });

  it("TIM material None stores TIM-3", async () => {
    const p = props({
      selectedPart: {
        ...part,
        thermal: { ...defaultPartThermal(), tim: { enabled: true, thicknessMm: 1, materialName: "TIM-5" } },
      },
    });
    render(<ComponentPropertiesPanel {...p} />);
    tab("Thermal");
    fireEvent.keyDown(screen.getByLabelText("TIM Material"), { key: "Enter" });
    fireEvent.keyDown(await screen.findByRole("option", { name: "None" }), { key: "Enter" });
    expect(p.onUpdatePartThermal).toHaveBeenLastCalledWith("A::PKG", {
      tim: { enabled: true, thicknessMm: 1, materialName: "TIM-3" },
    });
    expect(screen.getByLabelText("TIM Material").textContent).toContain("None");
  });

  it("Update Part Library: Updating... while running, then the success notice", async () => {
    let finish!: () => void;
    const p = props({ onUpdatePartLibrary: vi.fn(() => new Promise<void>((resolve) => (finish = resolve))) });
    render(<ComponentPropertiesPanel {...p} />);
    tab("Part");
    fireEvent.click(screen.getByRole("button", { name: "Update Part Library" }));
    expect(p.onUpdatePartLibrary).toHaveBeenCalledWith("A::PKG");
    expect((screen.getByRole("button", { name: "Updating..." }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish());
    expect(toast.success).toHaveBeenCalledWith("Library Updated", { description: "Updated part A in library." });
    expect(screen.getByRole("button", { name: "Update Part Library" })).toBeTruthy();
  });

  it("Update Part Library on a part without a part number says so and calls no library", async () => {
    const p = props({ onUpdatePartLibrary: vi.fn(async () => undefined) });
    const part = { ...p.selectedPart!, partNumber: " " };
    render(<ComponentPropertiesPanel {...p} selectedPart={part} />);
    tab("Part");
    fireEvent.click(screen.getByRole("button", { name: "Update Part Library" }));
    expect(p.onUpdatePartLibrary).not.toHaveBeenCalled();
    expect(toast.error).toHaveBeenCalledWith("Error", { description: noPartNumberText(p.primaryInstance!.refDes) });
    expect(noPartNumberText("MH1")).toBe("MH1 has no part number; the part library stores parts by part number.");
  });

  it("Update Part Library failure shows the error notice", async () => {
    const p = props({ onUpdatePartLibrary: vi.fn(async () => Promise.reject("locked")) });
    render(<ComponentPropertiesPanel {...p} />);
    tab("Part");
    fireEvent.click(screen.getByRole("button", { name: "Update Part Library" }));
    await waitFor(() =>
      expect(toast.error).toHaveBeenCalledWith("Error", { description: "Failed to update part library." }),
    );
    expect(screen.getByRole("button", { name: "Update Part Library" })).toBeTruthy();
  });

  it.each([
    [
      "stores the answered path",
      async () => "/home/u/.corvadel/thermal-models/m.zip",
      "/home/u/.corvadel/thermal-models/m.zip",
    ],
    ["reports a failure and leaves the part", async () => Promise.reject("disk full"), null],
  ])("Upload %s; the chooser is emptied", async (_name, answer, stored) => {
    saveThermalModel.mockImplementation(answer);
    const p = props();
    render(<ComponentPropertiesPanel {...p} />);
    tab("Part");
    const chooser = screen.getByTestId("thermal-model-input") as HTMLInputElement;
    const file = new File(["x"], "m.zip");
    fireEvent.change(chooser, { target: { files: [file] } });
    await waitFor(() => expect(saveThermalModel).toHaveBeenCalledWith(file));
    if (stored === null) {
      await waitFor(() => expect(toast.error).toHaveBeenCalledWith("Failed to upload thermal model"));
      expect(p.onUpdatePart).not.toHaveBeenCalled();
    } else {
      await waitFor(() => expect(p.onUpdatePart).toHaveBeenCalledWith("A::PKG", { thermalModelPath: stored }));
      expect(input("Thermal Model").value).toBe(stored);
    }
    expect(chooser.value).toBe("");
  });

  it("a failed material load leaves the list empty and writes to the console", async () => {
    getMaterials.mockRejectedValue("no db");
    render(<ComponentPropertiesPanel {...props()} />);
    await waitFor(() => expect(console.error).toHaveBeenCalledWith("Failed to load materials", "no db"));
  });
});
