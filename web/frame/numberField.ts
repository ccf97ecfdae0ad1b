// How every typed number field reads its text: one pure rule for the board
// panel and the library dialogs, so a typed "1,5" or "1.5 W" means the same
// everywhere and a text that is not a number is refused at the field instead
// of silently clearing the value.

/** What a field accepts: the unit words of its own kind and its range. */
export interface NumberFieldRule {
  /** Unit words that may follow the number ("W"), compared without regard to case. */
  units: readonly string[];
  /** Negative values are refused. */
  nonNegative?: boolean;
  /** Values above this are refused. */
  max?: number;
}

export type NumberFieldReading =
  /** `value` is undefined for an empty field: the user cleared it. */
  { ok: true; value: number | undefined } | { ok: false; error: string };

/** The most power one part or component may dissipate: far beyond any real part, and a sum of them stays finite. */
export const MAX_POWER_W = 1e6;

/** Whether `value` is a power the program takes: finite, not negative, at most MAX_POWER_W. */
export const isPowerInRange = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= 0 && value <= MAX_POWER_W;

export const POWER_FIELD: NumberFieldRule = { units: ["W"], nonNegative: true, max: MAX_POWER_W };
export const RESISTANCE_FIELD: NumberFieldRule = { units: ["K/W"], nonNegative: true };
export const TEMPERATURE_FIELD: NumberFieldRule = { units: ["°C", "degC"] };
export const LENGTH_FIELD: NumberFieldRule = { units: ["mm"] };
export const PLAIN_FIELD: NumberFieldRule = { units: [] };

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;
// "1,000" or "12,500": as likely a thousands separator as a decimal comma.
const THOUSANDS = /^[+-]?0*[1-9]\d{0,2},\d{3}(?![\d.])/;

function withoutUnit(text: string, units: readonly string[]): string {
  const lower = text.toLowerCase();
  for (const unit of units) {
    const u = unit.toLowerCase();
    if (lower.endsWith(u)) return text.slice(0, text.length - u.length).trimEnd();
  }
  return text;
}

function example(rule: NumberFieldRule): string {
  const unit = rule.units[0];
  return unit === undefined ? "1.5" : `1.5 or 1.5 ${unit}`;
}

/**
 * Reads a typed number: blanks around it, a decimal comma and one trailing
 * unit word of the field's kind are allowed; empty text is no value.
 */
export function readNumberField(text: string, rule: NumberFieldRule): NumberFieldReading {
  const trimmed = text.trim();
  if (trimmed === "") return { ok: true, value: undefined };
  let body = withoutUnit(trimmed, rule.units);
  if (body.includes(",")) {
    if (body.includes(".") || body.indexOf(",") !== body.lastIndexOf(",") || THOUSANDS.test(body)) {
      return { ok: false, error: `Ambiguous number: write it with a decimal point, such as ${example(rule)}.` };
    }
    body = body.replace(",", ".");
  }
  const value = DECIMAL.test(body) ? Number(body) : NaN;
  if (!Number.isFinite(value)) return { ok: false, error: `Enter a number, such as ${example(rule)}.` };
  if (rule.nonNegative === true && value < 0) return { ok: false, error: "Must not be negative." };
  if (rule.max !== undefined && value > rule.max) {
    const unit = rule.units[0];
    return { ok: false, error: `Must be at most ${rule.max}${unit === undefined ? "" : ` ${unit}`}.` };
  }
  return { ok: true, value: value === 0 ? 0 : value };
}

/** The refusal text of a field's current text, or null when it reads. */
export function numberFieldError(text: string, rule: NumberFieldRule): string | null {
  const reading = readNumberField(text, rule);
  return reading.ok ? null : reading.error;
}
