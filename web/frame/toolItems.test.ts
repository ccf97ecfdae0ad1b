import { afterEach, describe, expect, it, vi } from "vitest";
import { resolveToolItem, runReported, TOOL_ITEMS_AFTER_SEPARATOR, TOOL_ITEMS_BEFORE_OPTION } from "./toolItems";

const page = () => "page";
const builtIn = () => "built-in";

describe("resolveToolItem", () => {
  // (page, handler present, built-in present, falls back home) -> enabled, what a click does
  it.each([
    ["/", true, true, true, true, "page"],
    ["/", true, false, true, true, "page"],
    ["/", false, true, true, true, "built-in"],
    ["/", false, false, true, false, "nothing"],
    ["/settings", true, true, true, true, "page"],
    ["/settings", false, true, true, true, "built-in"],
    ["/settings", false, false, true, true, "go-home"],
    ["/help", false, false, true, true, "go-home"],
    // Export ODB++: no built-in and never a way home.
    ["/", true, false, false, true, "page"],
    ["/", false, false, false, false, "nothing"],
    ["/library", false, false, false, false, "nothing"],
  ])(
    "on %s with handler %s, built-in %s, home fallback %s: enabled %s, %s",
    (path, hasPage, hasBuiltIn, home, enabled, outcome) => {
      const resolved = resolveToolItem(path, hasPage ? page : undefined, hasBuiltIn ? builtIn : undefined, home);
      expect(resolved.enabled).toBe(enabled);
      const action = resolved.action;
      const got = action.kind === "call" ? action.handler() : action.kind;
      expect(got).toBe(outcome);
    },
  );

  it("lists the Tool items in menu order, with only Export ODB++ never leading home", () => {
    expect([...TOOL_ITEMS_BEFORE_OPTION, ...TOOL_ITEMS_AFTER_SEPARATOR].map((i) => i.label)).toEqual([
      "PCB Stackup Editor...",
      "Export IDF",
      "Export ODB++",
      "Export ECXML",
      "Export thermal via ECXML",
      "Export thermal pad ECXML",
      "Export STEP Solid",
      "Export FloEFD EDA Bridge (Excel)",
      "Diagnostics",
    ]);
    expect(TOOL_ITEMS_AFTER_SEPARATOR.filter((i) => !i.fallsBackHome).map((i) => i.key)).toEqual(["exportOdb"]);
  });
});

describe("runReported", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["a rejected result", () => Promise.reject("disk full")],
    [
      "a thrown error",
      () => {
        throw "disk full";
      },
    ],
  ])("writes %s to the console's error channel", async (_name, handler) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    runReported(handler, "Tool action failed:");
    await Promise.resolve();
    await Promise.resolve();
    expect(error).toHaveBeenCalledWith("Tool action failed:", "disk full");
  });

  it("calls the handler at once, inside the user's gesture", () => {
    const handler = vi.fn();
    runReported(handler, "x");
    expect(handler).toHaveBeenCalledTimes(1);
  });
});
