// The ODB++ archive a project was imported from, found again in a later
// session. The project keeps the archive's path, size and SHA-256; Export
// ODB++ after a reopen reads the file again and writes from it only while it
// is byte for byte the archive imported, since the board came from that one.

import type { ProjectMetadata, SourceArchiveRecord } from "@/features/board/model";
import { errorMessage } from "@/frame/errorText";

export const NO_SOURCE_ARCHIVE = "This project does not record its ODB++ archive; import the archive again.";

/** The archive's file name, the last part of its path. */
export const sourceArchiveName = (record: SourceArchiveRecord): string =>
  record.path.slice(Math.max(record.path.lastIndexOf("/"), record.path.lastIndexOf("\\")) + 1);

export const changedArchiveText = (name: string): string =>
  `The source archive ${name} has changed since it was imported; import it again.`;

export async function sha256Hex(bytes: ArrayBuffer): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** Takes what it needs of `bytes` (the digest its copy) before its promise is returned: the caller may hand them over to a worker at once. */
export async function recordSourceArchive(path: string, bytes: ArrayBuffer): Promise<SourceArchiveRecord> {
  return { path, size: bytes.byteLength, sha256: await sha256Hex(bytes) };
}

/** The project's record when it is whole; a project from before the record, or a damaged one, has none. */
export function sourceArchiveOf(metadata: ProjectMetadata | undefined): SourceArchiveRecord | null {
  const r = metadata?.sourceArchive as Partial<SourceArchiveRecord> | undefined;
  if (typeof r !== "object" || r === null) return null;
  const whole =
    typeof r.path === "string" &&
    r.path !== "" &&
    typeof r.size === "number" &&
    Number.isSafeInteger(r.size) &&
    r.size >= 0 &&
    typeof r.sha256 === "string" &&
    /^[0-9a-f]{64}$/.test(r.sha256);
  return whole ? (r as SourceArchiveRecord) : null;
}

export interface SourceArchiveReader {
  exists: (path: string) => Promise<boolean>;
  /** The file's bytes; fails with the reason it cannot be read. */
  read: (path: string) => Promise<ArrayBuffer>;
}

/** The recorded archive read again, or an Error saying why it may not be used. */
export async function readSourceArchive(
  metadata: ProjectMetadata | undefined,
  reader: SourceArchiveReader,
): Promise<File> {
  const record = sourceArchiveOf(metadata);
  if (record === null) throw new Error(NO_SOURCE_ARCHIVE);
  const name = sourceArchiveName(record);
  if (!(await reader.exists(record.path))) {
    throw new Error(`The source archive ${name} is no longer at ${record.path}; import it again.`);
  }
  let bytes: ArrayBuffer;
  try {
    bytes = await reader.read(record.path);
  } catch (error) {
    throw new Error(`The source archive ${name} could not be read: ${errorMessage(error)}`);
  }
  if (bytes.byteLength !== record.size || (await sha256Hex(bytes)) !== record.sha256) {
    throw new Error(changedArchiveText(name));
  }
  return new File([bytes], name);
}
