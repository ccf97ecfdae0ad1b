// The ODB++ rotation preference in the web view's local storage: the one
// reader that both the settings page and the import use.

import type { OdbRotationMode } from "./domain/diagnostics";

export const ODB_ROTATION_STORAGE_KEY = "odbRotationModePreference";

/**
 * The mode a stored value stands for. Besides the page's own "auto", "raw"
 * and "cw", the option names "original" and "remap" (written by older builds
 * or by hand) mean the angles as in the file and 360 - angle; anything else,
 * or nothing, is "auto".
 */
export function odbRotationModeOf(stored: string | null | undefined): OdbRotationMode {
  if (stored === "raw" || stored === "original") return "raw";
  if (stored === "cw" || stored === "remap") return "cw";
  return "auto";
}

/** The stored preference; "auto" when storage cannot be read. */
export function readOdbRotationPreference(
  storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage,
): OdbRotationMode {
  try {
    return odbRotationModeOf(storage?.getItem(ODB_ROTATION_STORAGE_KEY));
  } catch {
    return "auto";
  }
}
