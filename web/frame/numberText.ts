// Numbers as a person writes them, not as the machine holds them:
// 2.2859999999999996 mm reads "2.286".

/** The finest step a shown length keeps: a tenth of a micrometre, in mm. */
const LENGTH_DECIMALS = 4;

/**
 * A number rounded to `decimals` places with the trailing zeros (and a
 * trailing point) cut: 1.60 reads "1.6", 2 reads "2", -0.00001 reads "0".
 * Not finite: "".
 */
export function decimalText(value: number, decimals: number): string {
  if (!Number.isFinite(value)) return "";
  const fixed = value.toFixed(decimals);
  const cut = fixed.includes(".") ? fixed.replace(/\.?0+$/, "") : fixed;
  return cut === "-0" ? "0" : cut;
}

/** A length in mm as the dialogs and fields show it, to a tenth of a micrometre. */
export function lengthText(mm: number): string {
  return decimalText(mm, LENGTH_DECIMALS);
}
