// The lengths a board model may hold: finite, and within 1e9 mm once a
// file's number is scaled to millimetres. Readers check after the unit
// factor, since a finite number in inches or thousandths can still be no
// length at all in millimetres.

export const MAX_LENGTH_MM = 1e9;

/** True when `value` file units of `mmPerUnit` millimetres each make a length the model may hold. */
export function lengthInRange(value: number, mmPerUnit = 1): boolean {
  const mm = value * mmPerUnit;
  return Number.isFinite(mm) && Math.abs(mm) <= MAX_LENGTH_MM;
}
