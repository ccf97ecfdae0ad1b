import { describe, expect, it } from "vitest";
import { rotationSelectValue, storedRotationValue } from "./rotation";

describe("rotation preference", () => {
  it.each([
    ["raw", "original"],
    ["original", "original"],
    ["cw", "remap"],
    ["remap", "remap"],
    ["auto", "auto"],
    [null, "auto"],
    ["RAW", "auto"],
  ])("stored %j shows as %s", (stored, shown) => expect(rotationSelectValue(stored)).toBe(shown));

  it.each([
    ["auto", "auto"],
    ["original", "raw"],
    ["remap", "cw"],
  ] as const)("choosing %s stores %s", (value, stored) => expect(storedRotationValue(value)).toBe(stored));
});
