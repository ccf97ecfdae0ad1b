import { describe, expect, it } from "vitest";
import { readOdbRotationPreference } from "@/features/odb/rotationPreference";
import { ROTATION_OPTIONS, rotationSelectValue, storedRotationValue } from "./rotation";

const storageOf = (value: string | null) => ({ getItem: () => value });

describe("rotation preference", () => {
  // The page shows the option of the mode the import runs, for every stored value.
  it.each([
    ["raw", "original", "raw"],
    ["original", "original", "raw"],
    ["cw", "remap", "cw"],
    ["remap", "remap", "cw"],
    ["auto", "auto", "auto"],
    [null, "auto", "auto"],
    ["RAW", "auto", "auto"],
  ])("stored %j shows as %s and imports as %s", (stored, shown, mode) => {
    expect(rotationSelectValue(stored)).toBe(shown);
    expect(readOdbRotationPreference(storageOf(stored))).toBe(mode);
    expect(ROTATION_OPTIONS.find((o) => o.value === shown)?.stored).toBe(mode);
  });

  it("reads as auto when storage cannot be read", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
    };
    expect(readOdbRotationPreference(broken)).toBe("auto");
  });

  it.each([
    ["auto", "auto"],
    ["original", "raw"],
    ["remap", "cw"],
  ] as const)("choosing %s stores %s", (value, stored) => expect(storedRotationValue(value)).toBe(stored));
});
