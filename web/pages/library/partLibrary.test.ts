import { afterEach, describe, expect, it, vi } from "vitest";
import type { PartRecordInput } from "@/frame/records";
import {
  canSavePart,
  clampPage,
  createSearchScheduler,
  folderOf,
  isPageAsset,
  asksBeforeOpening,
  isStoredModel,
  DIALOG_FIELDS,
  dialogColumns,
  mayWritePart,
  modelFileName,
  modelStoreDir,
  numberFieldText,
  pageCount,
  pageNumbers,
  pageWindow,
  partNumberError,
  partToSave,
} from "./partLibrary";

describe("paging", () => {
  it.each([
    [0, 25, 1],
    [25, 25, 1],
    [26, 25, 2],
    [26, 50, 1],
    [10000, 100, 100],
  ])("%i parts at %i a page: %i pages", (total, size, count) => {
    expect(pageCount(total, size)).toBe(count);
  });

  it("a page beyond the count falls back to the last", () => {
    expect(clampPage(2, 26, 50)).toBe(1);
    expect(clampPage(3, 0, 25)).toBe(1);
  });

  it.each([
    [1, 58, 25, { start: 0, end: 25, first: 1, last: 25 }],
    [3, 58, 25, { start: 50, end: 58, first: 51, last: 58 }],
    [1, 0, 25, { start: 0, end: 0, first: 0, last: 0 }],
  ])("page %i of %i parts", (page, total, size, expected) => {
    expect(pageWindow(page, total, size)).toEqual(expected);
  });

  it.each([
    [1, 7, [1, 2, 3, 4, 5, 6, 7]],
    [10, 20, [1, "gap", 9, 10, 11, "gap", 20]],
    [2, 20, [1, 2, 3, "gap", 20]],
    [1, 20, [1, 2, "gap", 20]],
    [19, 20, [1, "gap", 18, 19, 20]],
    [4, 8, [1, "gap", 3, 4, 5, "gap", 8]],
    [3, 8, [1, 2, 3, 4, "gap", 8]],
  ])("page %i of %i shows %j", (page, count, expected) => {
    expect(pageNumbers(page, count)).toEqual(expected);
  });
});

describe("dialog values", () => {
  it.each([
    [0, false, "0"],
    [0, true, ""],
    [null, false, ""],
    [1.25, true, "1.25"],
  ])("number field of %j (zero as empty %j) shows %j", (value, zeroAsEmpty, text) => {
    expect(numberFieldText(value, zeroAsEmpty)).toBe(text);
  });

  it("a save trims, leaves blank texts out and never sends the id or the times", () => {
    const sent = partToSave({
      id: 7,
      partNumber: "  P1 ",
      vendorCode: " V ",
      description: "   ",
      packageType: null,
      footprint: "SOT-23",
      materialName: "",
      thermalModelPath: " /m.zip ",
      rja: 4.5,
      tjLimit: 0,
      power: null,
      createdAt: "2024-01-01",
      updatedAt: "2024-01-02",
    });
    expect(sent).toEqual({
      partNumber: "P1",
      vendorCode: "V",
      footprint: "SOT-23",
      thermalModelPath: "/m.zip",
      rja: 4.5,
      tjLimit: 0,
      power: null,
    });
  });

  it("a blank part number is sent as empty text", () => {
    expect(partToSave({}).partNumber).toBe("");
  });
});

describe("paths", () => {
  it.each([
    ["/home/u/Part Library.xlsx", "/home/u"],
    ["/home/u/out/", "/home/u"],
    ["/report.xlsx", null],
    ["report.xlsx", null],
    ["C:\\Users\\u\\a.xlsx", "C:\\Users\\u"],
    ["///", null],
  ])("folder of %j is %j", (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });

  it.each([
    ["/uploads/thermal-models/a.zip", true, "a.zip"],
    ["/home/u/.corvadel/thermal-models/my_model__rev_B_.zip", false, "my_model__rev_B_.zip"],
    ["uploads/x.zip", false, "x.zip"],
  ])("%s: page asset %j, named %j", (path, asset, name) => {
    expect(isPageAsset(path)).toBe(asset);
    expect(modelFileName(path)).toBe(name);
  });

  const store = "/home/u/.corvadel/thermal-models";
  it.each([
    ["a vendor's model page", "https://vendor.example/models/U1", true],
    ["a plain web address", "http://vendor.example/", true],
    ["a sample of the page", "/uploads/thermal-models/a.zip", false],
    ["a file the program stored", `${store}/u1.zip`, false],
    ["a file beside the store", "/home/u/.corvadel/other/u1.zip", true],
    ["a path out of the store", `${store}/../u1.zip`, true],
    ["a workbook's path", "/home/u/models/u1.step", true],
  ])("%s is asked about first: %j", (_name, path, asked) => {
    expect(asksBeforeOpening(path, store)).toBe(asked);
  });
});

describe("search scheduler", () => {
  afterEach(() => vi.useRealTimers());

  it("asks once, 300 ms after the last change; Enter and clear ask at once", () => {
    vi.useFakeTimers();
    const run = vi.fn();
    const s = createSearchScheduler(run);
    s.change("a");
    vi.advanceTimersByTime(200);
    s.change("ab");
    vi.advanceTimersByTime(299);
    expect(run).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(run.mock.calls).toEqual([["ab"]]);

    s.change(" ");
    vi.advanceTimersByTime(300);
    expect(run.mock.calls.at(-1)).toEqual([" "]);

    s.change("x");
    s.now("x");
    vi.advanceTimersByTime(1000);
    s.now("");
    expect(run.mock.calls.slice(2)).toEqual([["x"], [null]]);
  });
});

describe("the part number field", () => {
  it.each<[string, string | undefined, string | null, boolean]>([
    ["untouched new form", undefined, null, false],
    ["emptied", "", "Part number cannot be empty", false],
    ["blanks only", "   ", "Part number cannot be empty", false],
    ["a tab and a line feed", "\t\n", "Part number cannot be empty", false],
    ["a number framed by blanks", "  P1 ", null, true],
  ])("%s", (_name, text, error, saves) => {
    expect(partNumberError(text)).toBe(error);
    expect(canSavePart({ partNumber: text })).toBe(saves);
  });
});

describe("saving over an existing part", () => {
  it.each<[string, number | undefined, number | null, boolean | null, boolean]>([
    // the form's own id (none: Add New Part), the stored part's id, the user's answer (null: not asked), written
    ["a new number is added without a question", undefined, null, null, true],
    ["an existing number asks; Yes replaces", undefined, 7, true, true],
    ["an existing number asks; No keeps the stored part", undefined, 7, false, false],
    ["an edit of its own row writes without asking", 7, 7, null, true],
    ["an edit renamed to a free number writes without asking", 7, null, null, true],
    ["an edit renamed onto another part asks; Yes replaces it", 8, 7, true, true],
    ["an edit renamed onto another part asks; No keeps both", 8, 7, false, false],
  ])("%s", async (_name, ownId, stored, answer, written) => {
    const asked: string[] = [];
    const storedId = vi.fn(async () => stored);
    const result = await mayWritePart("ADC1624", ownId, storedId, (q) => {
      asked.push(q);
      return answer ?? true;
    });
    expect(result).toBe(written);
    expect(asked).toEqual(answer === null ? [] : ["Part ADC1624 already exists. Replace it?"]);
    expect(storedId).toHaveBeenCalledWith("ADC1624");
  });

  it.each<[string, "add" | "edit", PartRecordInput, string[]]>([
    ["an edit writes every field the dialog shows", "edit", { partNumber: "P", power: 1 }, [...DIALOG_FIELDS]],
    [
      "Add New Part writes the fields filled in",
      "add",
      { partNumber: "P", description: "d", power: 0 },
      ["description", "power"],
    ],
    ["an empty Add form writes nothing over a stored part", "add", { partNumber: "P" }, []],
  ])("%s", (_name, mode, part, columns) => {
    expect(dialogColumns(mode, part)).toEqual(columns);
  });

  it("the dialog never writes rja or footprint, which it does not show", () => {
    expect(DIALOG_FIELDS).not.toContain("rja");
    expect(DIALOG_FIELDS).not.toContain("footprint");
  });
});

describe("models the program stored itself", () => {
  const store = modelStoreDir("/home/u/.corvadel/");
  it.each<[string, string | null, boolean]>([
    ["/home/u/.corvadel/thermal-models/model (1).zip", store, true],
    ["/home/u/.corvadel/thermal-models/sub/model.zip", store, false],
    ["/home/u/.corvadel/thermal-models/../settings.json", store, false],
    ["/home/u/.corvadel/thermal-models/", store, false],
    ["/home/u/.corvadel/thermal-models-x/m.zip", store, false],
    ["/home/u/Desktop/evil.desktop", store, false],
    ["https://example.com/m.zip", store, false],
    ["/home/u/.corvadel/thermal-models/model.zip", null, false],
  ])("%s", (path, dir, stored) => {
    expect(store).toBe("/home/u/.corvadel/thermal-models");
    expect(isStoredModel(path, dir)).toBe(stored);
  });
});
