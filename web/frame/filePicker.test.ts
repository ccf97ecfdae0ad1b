// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answerFileInputs, chooseFileFor, describeFileInput, type FileInputDescription } from "./filePicker";

const toastError = vi.hoisted(() => vi.fn());
vi.mock("sonner", () => ({ toast: { error: toastError } }));

const stops: Array<() => void> = [];
beforeEach(() => {
  toastError.mockReset();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  stops.splice(0).forEach((stop) => stop());
  document.body.innerHTML = "";
  delete (window as { __corvadelHost?: unknown }).__corvadelHost;
  vi.restoreAllMocks();
});

function fileInput(attrs: Record<string, string>): HTMLInputElement {
  const input = document.createElement("input");
  input.type = "file";
  for (const [k, v] of Object.entries(attrs)) input.setAttribute(k, v);
  document.body.append(input);
  return input;
}

const inDesktopHost = () =>
  Object.defineProperty(window, "__corvadelHost", {
    value: { token: "t", origin: "corvadel://app" },
    configurable: true,
  });

describe("page file inputs and the host's dialog", () => {
  it.each([
    [
      { "data-picker": "odb-archive", accept: ".zip,.tgz,.tar.gz" },
      { title: "Import ODB++", filterName: "ODB++ Archive", accept: ".zip,.tgz,.tar.gz" },
    ],
    [
      { "data-picker": "part-workbook", accept: ".xlsx,.xls" },
      { title: "Import from Excel", filterName: "Excel Workbook", accept: ".xlsx,.xls" },
    ],
    [{ "data-picker": "thermal-model" }, { title: "Upload Model", filterName: "Thermal Model", accept: "" }],
    [{ accept: ".step" }, { title: "Open File", filterName: null, accept: ".step" }],
    [{ "data-picker": "toString" }, { title: "Open File", filterName: null, accept: "" }],
  ])("in the host, a click on %o asks the host's dialog instead of WebKit's", (attrs, described) => {
    inDesktopHost();
    const asked: FileInputDescription[] = [];
    stops.push(answerFileInputs(async (input) => void asked.push(describeFileInput(input))));
    const input = fileInput(attrs);
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    input.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(asked).toEqual([described]);
    // Nothing is left over for WebKit's own chooser to describe.
    expect(window.__corvadelFileInput?.()).toBeNull();
  });

  it("outside the host the input opens as usual, and a chooser that opens is described once", () => {
    const choose = vi.fn(async () => undefined);
    stops.push(answerFileInputs(choose));
    const odb = fileInput({ "data-picker": "odb-archive" });
    const book = fileInput({ "data-picker": "part-workbook", accept: ".xlsx" });
    expect(window.__corvadelFileInput?.()).toBeNull();
    const click = new MouseEvent("click", { bubbles: true, cancelable: true });
    odb.dispatchEvent(click);
    book.click();
    document.body.click();
    expect(click.defaultPrevented).toBe(false);
    expect(choose).not.toHaveBeenCalled();
    expect(window.__corvadelFileInput?.()).toEqual({
      title: "Import from Excel",
      filterName: "Excel Workbook",
      accept: ".xlsx",
    });
    expect(window.__corvadelFileInput?.()).toBeNull();
  });

  it("a cancel leaves the input empty and fires nothing", async () => {
    const input = fileInput({ "data-picker": "odb-archive" });
    const changed = vi.fn();
    input.addEventListener("change", changed);
    const read = vi.fn();
    await chooseFileFor(input, async () => null, read);
    expect(read).not.toHaveBeenCalled();
    expect(changed).not.toHaveBeenCalled();
    expect(input.files?.length ?? 0).toBe(0);
    expect(toastError).not.toHaveBeenCalled();
  });

  it.each([
    [
      "the dialog fails",
      async () => Promise.reject("window command refused"),
      async () => new Blob(),
      "window command refused",
    ],
    [
      "the chosen file cannot be read",
      async () => ({ url: "corvadel://app/.picked/x", name: "board.tgz" }),
      async () => Promise.reject(new Error("Not Found")),
      "board.tgz: Not Found",
    ],
  ])("when %s the user is told and the input stays empty", async (_what, pick, read, description) => {
    const input = fileInput({});
    const changed = vi.fn();
    input.addEventListener("change", changed);
    await chooseFileFor(input, pick, read);
    expect(changed).not.toHaveBeenCalled();
    expect(toastError).toHaveBeenCalledWith("Could not read the file", { description });
  });

  it("is gone once removed", () => {
    answerFileInputs()();
    expect(window.__corvadelFileInput).toBeUndefined();
  });
});
