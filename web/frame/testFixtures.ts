// Test support: the shared fixture folder and the guard of a test that needs
// something outside the repository. Node only; nothing in the pages imports it.

import { existsSync } from "node:fs";
import { join } from "node:path";

/** Beside the repository (the tests run from its root), or where CORVADEL_FIXTURES says. */
export const FIXTURES = process.env.CORVADEL_FIXTURES ?? join(process.cwd(), "..", "shared", "fixtures");

export const fixture = (...parts: string[]) => join(FIXTURES, ...parts);

// CI has every fixture and tool, so there a test that would skip fails instead.
const REQUIRED = process.env.CORVADEL_REQUIRE_FIXTURES === "1";

/**
 * Whether a test must be skipped because `what` is not there; with
 * CORVADEL_REQUIRE_FIXTURES=1 it throws instead, failing the test file.
 */
export function unavailable(present: boolean, what: string): boolean {
  if (present) return false;
  if (REQUIRED) throw new Error(`${what} is absent (CORVADEL_REQUIRE_FIXTURES=1)`);
  return true;
}

/** `unavailable` for a file or folder. */
export const missing = (path: string) => unavailable(existsSync(path), path);
