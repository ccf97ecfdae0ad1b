// Build-time settings of the page bundle. Each is read from the build's
// environment (Vite's VITE_ prefix) and defaults to empty, which turns the
// feature that needs it off.
const buildEnv = import.meta.env;

function buildSetting(value: string | undefined): string {
  return typeof value === "string" ? value.trim() : "";
}

export const PRODUCT_DISPLAY_NAME = "Corvadel";
export const MAKER_DISPLAY_NAME = "Velmaris";
/** The page bundle's version; the host reports the same number. */
export const APP_VERSION = "0.1.0";

export const VELMARIS_CONFIG = {
  productName: "Corvadel",
  productCode: "corvadel",
  /** Address of the release manifest ("latest.json"); empty turns the update check off. */
  releaseManifestUrl: buildSetting(buildEnv.VITE_CORVADEL_RELEASE_MANIFEST_URL),
  supportEmail: buildSetting(buildEnv.VITE_CORVADEL_SUPPORT_EMAIL),
} as const;

/** Web-analytics measurement identifier; empty means no tag is loaded at all. */
export const ANALYTICS_MEASUREMENT_ID = buildSetting(buildEnv.VITE_CORVADEL_ANALYTICS_ID);
