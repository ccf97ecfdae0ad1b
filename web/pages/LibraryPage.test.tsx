// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";

const upsert = vi.fn(async (part: Record<string, unknown>) => ({ id: 1, ...part }));
vi.mock("@/frame/commands", () => ({
  isDesktopHost: () => false,
  getParts: async () => [],
  getMaterials: async () => [],
  getDbSettings: async () => ({}),
  batchGetParts: async () => [],
  upsertPart: (part: Record<string, unknown>) => upsert(part),
  deletePart: async () => undefined,
  importPartRows: async () => undefined,
  openPath: async () => undefined,
  parseExcelFileWithProblems: async () => undefined,
  pickExcelSavePath: async () => null,
  saveThermalModel: async () => "",
  writeBinaryFile: async () => undefined,
  getLibraryCount: async () => 0,
}));
vi.mock("@/features/board/libraryCount", () => ({ refreshLibraryCount: async () => undefined }));

const { default: LibraryPage } = await import("./LibraryPage");

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
afterEach(cleanup);

async function openAddDialog() {
  render(
    <MemoryRouter>
      <LibraryPage />
    </MemoryRouter>,
  );
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Add New Part" })));
  fireEvent.change(screen.getByLabelText("Part Number *"), { target: { value: "PN-1" } });
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const save = () => screen.getByRole("button", { name: "Save" }) as HTMLButtonElement;

describe("the part dialog's number fields", () => {
  it("read a decimal comma and the field's unit", async () => {
    await openAddDialog();
    fireEvent.change(field("Default Power (W)"), { target: { value: "1,5" } });
    fireEvent.change(field("Rjb (K/W)"), { target: { value: "2.5 K/W" } });
    fireEvent.change(field("Tj Limit (°C)"), { target: { value: "125 °C" } });
    fireEvent.change(field("Height (mm)"), { target: { value: "1,2mm" } });
    await act(async () => fireEvent.submit(save().closest("form")!));
    expect(upsert).toHaveBeenCalledWith(
      expect.objectContaining({ partNumber: "PN-1", power: 1.5, rjb: 2.5, tjLimit: 125, height: 1.2 }),
    );
  });

  it.each([
    ["Default Power (W)", "abc", "Enter a number, such as 1.5 or 1.5 W."],
    ["Default Power (W)", "-1", "Must not be negative."],
    ["Rjc (K/W)", "-0.5", "Must not be negative."],
    ["Tc Limit (°C)", "1.5 W", "Enter a number, such as 1.5 or 1.5 °C."],
  ])("%s refuses %j at the field and holds Save until a valid one", async (label, text, message) => {
    await openAddDialog();
    upsert.mockClear();
    fireEvent.change(field(label), { target: { value: text } });
    expect(field(label).value).toBe(text);
    expect(field(label).getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByText(message)).toBeTruthy();
    expect(save().disabled).toBe(true);
    await act(async () => fireEvent.submit(save().closest("form")!));
    expect(upsert).not.toHaveBeenCalled();
    fireEvent.change(field(label), { target: { value: "2" } });
    expect(field(label).getAttribute("aria-invalid")).toBeNull();
    expect(save().disabled).toBe(false);
  });
});
