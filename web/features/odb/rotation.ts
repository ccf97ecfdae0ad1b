// A component's rotation: brought into [0, 360), and the model's rotation of a
// placement file's angle under the job's rotation mode.

import type { OdbEffectiveRotationMode } from "./domain/diagnostics";

/** A rotation brought into [0, 360); not a finite number gives 0. */
export function normalizeRotation(deg: number): number {
  if (!Number.isFinite(deg)) return 0;
  let m = deg % 360;
  if (m < 0) m += 360;
  if (360 - m < 1e-9) m = 0;
  return m === 0 ? 0 : m; // no negative zero
}

/**
 * The model's rotation of a record whose file angle is `r`. "raw" reads the
 * angle clockwise, as the format defines it; "cw" reads it counter-clockwise.
 * A bottom package stored mirrored is mirrored back in y, which turns the
 * rotation by a half turn.
 */
export function convertOdbRotation(r: number, mode: OdbEffectiveRotationMode, mirroredPackage: boolean): number {
  if (!Number.isFinite(r)) return mirroredPackage ? 180 : 0;
  if (mode === "raw") return normalizeRotation(mirroredPackage ? r + 180 : -r);
  return normalizeRotation(mirroredPackage ? 180 - r : r);
}
