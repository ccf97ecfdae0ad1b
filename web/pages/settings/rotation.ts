// The settings page's names for the ODB++ rotation modes; the stored value is
// read by the import's own reader, so both always agree.

import type { OdbRotationMode } from "@/features/odb/domain/diagnostics";
import { odbRotationModeOf } from "@/features/odb/rotationPreference";

export { ODB_ROTATION_STORAGE_KEY } from "@/features/odb/rotationPreference";

export type RotationSelectValue = "auto" | "original" | "remap";

export const ROTATION_OPTIONS: readonly { value: RotationSelectValue; label: string; stored: OdbRotationMode }[] = [
  { value: "auto", label: "Auto (Recommended)", stored: "auto" },
  { value: "original", label: "Original (ODB angle)", stored: "raw" },
  { value: "remap", label: "Remap (360 - angle)", stored: "cw" },
];

/** The select value a stored preference shows as: the option of the mode the import runs. */
export function rotationSelectValue(stored: string | null | undefined): RotationSelectValue {
  const mode = odbRotationModeOf(stored);
  return ROTATION_OPTIONS.find((o) => o.stored === mode)?.value ?? "auto";
}

export function storedRotationValue(value: RotationSelectValue): string {
  return ROTATION_OPTIONS.find((o) => o.value === value)?.stored ?? "auto";
}
