// Unit lines and path patterns of an ODB++ job.

const UNITS_LINE = /^[ \t]*UNITS[ \t]*=[ \t]*([^\s]*)/im;

/** The word of the text's first UNITS=<word> line, upper-cased; undefined without one. */
export function readUnitWord(text: string): string | undefined {
  const m = UNITS_LINE.exec(text);
  return m === null ? undefined : m[1].toUpperCase();
}

/** A file without a unit line is in the job's unit, else in inches, the format's default. */
export function effectiveUnitWord(text: string, jobUnit: string | undefined): string {
  return readUnitWord(text) ?? jobUnit ?? "INCH";
}

/** Factor to millimetres for component files and package maps. */
export function lengthFactor(word: string): number {
  return word === "INCH" ? 25.4 : 1;
}

/** Factor to millimetres where mils and micrometres are told apart too. */
export function fineLengthFactor(word: string): number {
  switch (word) {
    case "INCH":
      return 25.4;
    case "MIL":
      return 0.0254;
    case "UM":
    case "\u00b5M":
    case "\u039cM": // the micro sign upper-cases to a Greek capital mu
      return 0.001;
    default:
      return 1;
  }
}

/** Factor of a unit word written beside a value, or undefined when the word is not a length unit. */
export function valueUnitFactor(word: string): number | undefined {
  switch (word.toLowerCase()) {
    case "mm":
      return 1;
    case "mil":
      return 0.0254;
    case "in":
    case "inch":
      return 25.4;
    case "um":
    case "\u00b5m":
    case "\u03bcm":
      return 0.001;
    default:
      return undefined;
  }
}

/** Pattern for a path that ends in `tail` at the start or after a slash, any case. */
export function tailPattern(tail: string): RegExp {
  return new RegExp(`(?:^|/)${tail}$`, "i");
}
