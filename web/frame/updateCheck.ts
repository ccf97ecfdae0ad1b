import { fetchReleaseManifest } from "./commands";
import { errorSentence } from "./errorText";

export type UpdateCheckStatus = "idle" | "checking" | "unavailable" | "error" | "update-available" | "up-to-date";

export interface UpdateCheckResult {
  currentVersion: string;
  latestVersion?: string;
  downloadUrl?: string;
  notesUrl?: string;
  status: UpdateCheckStatus;
  message: string;
}

export function initialUpdateCheckResult(currentVersion: string): UpdateCheckResult {
  return { currentVersion, status: "idle", message: "" };
}

/** The in-progress state: what was known before stays on screen. */
export function checkingState(previous: UpdateCheckResult): UpdateCheckResult {
  return { ...previous, status: "checking", message: "Checking for updates..." };
}

/** Text of a manifest version: trimmed, one leading "v" or "V" dropped. */
export function normalizeVersion(value: unknown): string {
  const text = value === undefined || value === null ? "" : String(value).trim();
  return text.startsWith("v") || text.startsWith("V") ? text.slice(1) : text;
}

// A part counts by its leading digits ("3rc" is 3, "beta" and "x" are 0),
// which is what parseInt reads.
function versionPart(part: string): number {
  const n = Number.parseInt(part, 10);
  return Number.isNaN(n) ? 0 : n;
}

/** Negative when a is older than b, 0 when equal, positive when newer. */
export function compareVersions(a: string, b: string): number {
  const left = normalizeVersion(a).split(".").map(versionPart);
  const right = normalizeVersion(b).split(".").map(versionPart);
  const length = Math.max(left.length, right.length);
  for (let i = 0; i < length; i++) {
    const diff = (left[i] ?? 0) - (right[i] ?? 0);
    if (diff !== 0) return diff < 0 ? -1 : 1;
  }
  return 0;
}

function nonEmptyString(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function asRecord(value: unknown): Record<string, unknown> | undefined {
  return typeof value === "object" && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : undefined;
}

/**
 * The manifest's own `downloadUrl` wins; otherwise the first platform file
 * marked recommended, else the first platform file with any address.
 */
export function chooseDownloadUrl(manifest: unknown): string | undefined {
  const record = asRecord(manifest);
  if (record === undefined) return undefined;
  const direct = nonEmptyString(record.downloadUrl);
  if (direct !== undefined) return direct;
  const files: Record<string, unknown>[] = [];
  if (Array.isArray(record.platforms)) {
    for (const platform of record.platforms) {
      const platformFiles = asRecord(platform)?.files;
      if (!Array.isArray(platformFiles)) continue;
      for (const file of platformFiles) {
        const fileRecord = asRecord(file);
        if (fileRecord !== undefined) files.push(fileRecord);
      }
    }
  }
  const recommended = files.find((f) => f.recommended === true && nonEmptyString(f.url) !== undefined);
  const chosen = recommended ?? files.find((f) => nonEmptyString(f.url) !== undefined);
  return chosen === undefined ? undefined : nonEmptyString(chosen.url);
}

export type FetchLike = (input: string, init?: RequestInit) => Promise<Response>;

/** The host's text when no answer came from the server. */
export const UPDATE_SERVER_UNREACHABLE = "Could not reach the update server";

// Statuses whose response has no body, which Response refuses to be given one.
const NO_BODY = new Set([101, 204, 205, 304]);

/**
 * The manifest fetched by the program rather than the page: the page's own
 * fetch would need the server to allow the program's origin, which no
 * download server does. The program takes https:// only, through no cache.
 */
export const hostFetch: FetchLike = async (input) => {
  const answer = await fetchReleaseManifest(input);
  return new Response(NO_BODY.has(answer.status) ? null : answer.body, { status: answer.status });
};

/** One update check against the release manifest at `manifestUrl`. */
export async function checkForUpdates(
  currentVersion: string,
  manifestUrl: string,
  fetchImpl: FetchLike = hostFetch,
): Promise<UpdateCheckResult> {
  // Without an address the dialog offers no check at all, and says nothing of it.
  if (manifestUrl.trim() === "") return { currentVersion, status: "unavailable", message: "" };
  try {
    const response = await fetchImpl(manifestUrl, { method: "GET", cache: "no-store" });
    if (response.status < 200 || response.status > 299) {
      return {
        currentVersion,
        status: "error",
        message: `Version check failed (${response.status}).`,
      };
    }
    const manifest: unknown = await response.json();
    const record = asRecord(manifest);
    const latestVersion = normalizeVersion(record?.version);
    if (latestVersion === "") {
      return { currentVersion, status: "error", message: "Version manifest is missing a version field." };
    }
    const downloadUrl = chooseDownloadUrl(record);
    const notesUrl = nonEmptyString(record?.notesUrl);
    const updateAvailable = compareVersions(currentVersion, latestVersion) < 0;
    return {
      currentVersion,
      latestVersion,
      downloadUrl,
      notesUrl,
      status: updateAvailable ? "update-available" : "up-to-date",
      message: updateAvailable
        ? `Update available: ${latestVersion}.`
        : `You are on the latest version (${latestVersion}).`,
    };
  } catch (error) {
    const text = errorSentence(error);
    return {
      currentVersion,
      status: "error",
      message: text === UPDATE_SERVER_UNREACHABLE ? `${text}.` : `Version check error: ${text}`,
    };
  }
}

/**
 * The manifest is outside data: only a web address may become a link, so a
 * "javascript:" or "file:" value can neither run in the page nor reach the
 * desktop's opener.
 */
export function isWebAddress(url: string): boolean {
  return url.startsWith("https://") || url.startsWith("http://");
}
