// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";

const upsert = vi.fn(async (_m: unknown) => 1);
vi.mock("@/frame/commands", () => ({
  isDesktopHost: () => false,
  getParts: () => new Promise(() => undefined),
  getMaterials: async () => [],
  upsertMaterial: (m: unknown) => upsert(m),
  deleteMaterial: async () => undefined,
}));

const { default: MaterialLibraryPage } = await import("./MaterialLibraryPage");

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
afterEach(cleanup);

describe("the material dialog's number fields", () => {
  it.each([
    ["0.855", true],
    ["0.9", true],
    ["1", true],
    ["0", true],
    ["1.5", false],
    ["-0.1", false],
  ])("emissivity %s is valid: %s", async (typed, valid) => {
    render(
      <MemoryRouter>
        <MaterialLibraryPage />
      </MemoryRouter>,
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Add Material" })));
    const field = screen.getByLabelText("Emissivity") as HTMLInputElement;
    fireEvent.change(field, { target: { value: typed } });
    // Refused at the field, with its reason beside it.
    expect(field.getAttribute("aria-invalid") === null).toBe(valid);
    expect(field.getAttribute("aria-describedby") === null).toBe(valid);
  });

  it("saves 0.855 as typed", async () => {
    render(
      <MemoryRouter>
        <MaterialLibraryPage />
      </MemoryRouter>,
    );
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Add Material" })));
    fireEvent.change(screen.getByLabelText("Name *"), { target: { value: "Coat" } });
    fireEvent.change(screen.getByLabelText("k Isotropic (W/m.K)"), { target: { value: "0.2345" } });
    fireEvent.change(screen.getByLabelText("Emissivity"), { target: { value: "0.855" } });
    const form = screen.getByLabelText("Emissivity").closest("form")!;
    expect(form.checkValidity()).toBe(true);
    await act(async () => fireEvent.submit(form));
    expect(upsert).toHaveBeenCalledWith(expect.objectContaining({ emissivity: 0.855, thermalConductivity: 0.2345 }));
  });
});
