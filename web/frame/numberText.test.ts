import { describe, expect, it } from "vitest";
import { decimalText, lengthText } from "./numberText";

describe("lengthText", () => {
  it.each([
    ["a binary tail", 2.2859999999999996, "2.286"],
    ["the other side of it", 2.2860000000000005, "2.286"],
    ["trailing zeros cut", 1.6, "1.6"],
    ["a whole number", 2, "2"],
    ["a tenth of a micrometre kept", 0.0001, "0.0001"],
    ["below it rounds", 1.00004, "1"],
    ["half of it rounds up", 1.00005, "1.0001"],
    ["negative", -0.35, "-0.35"],
    ["no negative zero", -0.00001, "0"],
    ["zero", 0, "0"],
    ["large", 312.5, "312.5"],
    ["not a number", Number.NaN, ""],
    ["infinite", Number.POSITIVE_INFINITY, ""],
  ])("%s: %s reads %s", (_, mm, text) => {
    expect(lengthText(mm)).toBe(text);
  });

  it("keeps the decimals asked for", () => {
    expect(decimalText(0.1 + 0.2, 2)).toBe("0.3");
    expect(decimalText(10, 0)).toBe("10");
  });
});
