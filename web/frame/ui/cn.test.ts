import { describe, expect, it } from "vitest";
import { cn } from "./cn";

describe("cn", () => {
  it.each([
    ["two paddings: the later wins", ["p-2", "p-4"], "p-4"],
    ["two text colours: the later wins", ["text-red-500 font-medium", "text-primary"], "font-medium text-primary"],
    ["a side padding refines a padding", ["p-2", "px-4"], "p-2 px-4"],
    ["a padding overrides an earlier side padding", ["px-4", "p-2"], "p-2"],
    [
      "text size and text colour do not conflict",
      ["text-xs", "text-muted-foreground"],
      "text-xs text-muted-foreground",
    ],
    ["two heights", ["h-8", "h-[20px]"], "h-[20px]"],
  ])("%s", (_name, inputs, expected) => {
    expect(cn(...inputs)).toBe(expected);
  });

  it("skips empty and false values and flattens lists and flag objects", () => {
    const off = false as boolean;
    expect(cn("a", "", null, undefined, off && "b", ["c", ["d"]], { e: true, f: false })).toBe("a c d e");
  });
});
