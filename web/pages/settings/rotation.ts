// The ODB++ rotation strategy lives only in local storage; the import reads
// the stored value, the settings page shows it under friendlier names.

export const ODB_ROTATION_STORAGE_KEY = "odbRotationModePreference";

export type RotationSelectValue = "auto" | "original" | "remap";

export const ROTATION_OPTIONS: readonly { value: RotationSelectValue; label: string; stored: string }[] = [
  { value: "auto", label: "Auto (Recommended)", stored: "auto" },
  { value: "original", label: "Original (ODB angle)", stored: "raw" },
  { value: "remap", label: "Remap (360 - angle)", stored: "cw" },
];

/** The select value a stored preference shows as; unknown or missing reads as "auto". */
export function rotationSelectValue(stored: string | null | undefined): RotationSelectValue {
  if (stored === "raw" || stored === "original") return "original";
  if (stored === "cw" || stored === "remap") return "remap";
  return "auto";
}

export function storedRotationValue(value: RotationSelectValue): string {
  return ROTATION_OPTIONS.find((o) => o.value === value)?.stored ?? "auto";
}
