import { describe, expect, it } from "vitest";
import {
  LENGTH_FIELD,
  PLAIN_FIELD,
  POWER_FIELD,
  RESISTANCE_FIELD,
  TEMPERATURE_FIELD,
  readNumberField,
  type NumberFieldRule,
} from "./numberField";

const value = (v: number | undefined) => ({ ok: true, value: v });
const refused = { ok: false };

describe("readNumberField", () => {
  const cases: [string, NumberFieldRule, string, { ok: boolean; value?: number | undefined }][] = [
    ["decimal point", POWER_FIELD, "0.125", value(0.125)],
    ["decimal comma", POWER_FIELD, "1,5", value(1.5)],
    ["comma after zero", POWER_FIELD, "0,125", value(0.125)],
    ["unit after a blank", POWER_FIELD, "1.5 W", value(1.5)],
    ["unit without a blank", POWER_FIELD, "1.5W", value(1.5)],
    ["unit in lower case", POWER_FIELD, "1,5 w", value(1.5)],
    ["blanks around", POWER_FIELD, " 0.3 ", value(0.3)],
    ["exponent", POWER_FIELD, "2e-3", value(0.002)],
    ["zero", POWER_FIELD, "0", value(0)],
    ["minus zero", POWER_FIELD, "-0", value(0)],
    ["empty clears", POWER_FIELD, "", value(undefined)],
    ["blanks clear", POWER_FIELD, "   ", value(undefined)],
    ["text", POWER_FIELD, "abc", refused],
    ["negative power", POWER_FIELD, "-1", refused],
    ["the most power", POWER_FIELD, "1e6 W", value(1e6)],
    ["more power than that", POWER_FIELD, "1000000,5", refused],
    ["a power of 1e308 W", POWER_FIELD, "1e308", refused],
    ["unit alone", POWER_FIELD, "W", refused],
    ["other kind's unit", POWER_FIELD, "1.5 K/W", refused],
    ["prefixed unit", POWER_FIELD, "1.5 mW", refused],
    ["two units", POWER_FIELD, "1.5 W W", refused],
    ["thousands comma", POWER_FIELD, "1,000", refused],
    ["comma and point", POWER_FIELD, "1,000.5", refused],
    ["two commas", POWER_FIELD, "1,2,3", refused],
    ["infinite", POWER_FIELD, "1e999", refused],
    ["Infinity word", POWER_FIELD, "Infinity", refused],
    ["hexadecimal", POWER_FIELD, "0x10", refused],
    ["resistance unit", RESISTANCE_FIELD, "9,9 K/W", value(9.9)],
    ["negative resistance", RESISTANCE_FIELD, "-2", refused],
    ["resistance nonsense", RESISTANCE_FIELD, "abc", refused],
    ["temperature degree sign", TEMPERATURE_FIELD, "125 °C", value(125)],
    ["temperature label spelling", TEMPERATURE_FIELD, "125degC", value(125)],
    ["negative temperature", TEMPERATURE_FIELD, "-40", value(-40)],
    ["temperature nonsense", TEMPERATURE_FIELD, "hot", refused],
    ["length unit", LENGTH_FIELD, "1,2 mm", value(1.2)],
    ["length in watts", LENGTH_FIELD, "1.2 W", refused],
    ["no unit allowed", PLAIN_FIELD, "0.85 W", refused],
    ["plain comma", PLAIN_FIELD, "0,855", value(0.855)],
  ];
  it.each(cases)("%s", (_name, rule, text, expected) => {
    expect(readNumberField(text, rule)).toMatchObject(expected);
  });

  it("says why it refuses", () => {
    expect(readNumberField("abc", POWER_FIELD)).toEqual({ ok: false, error: "Enter a number, such as 1.5 or 1.5 W." });
    expect(readNumberField("-1", POWER_FIELD)).toEqual({ ok: false, error: "Must not be negative." });
    expect(readNumberField("2000", { units: ["W"], max: 1e3 })).toEqual({
      ok: false,
      error: "Must be at most 1000 W.",
    });
  });
});
