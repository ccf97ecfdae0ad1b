import { createHash } from "node:crypto";
import { describe, expect, it, vi } from "vitest";
import type { ProjectMetadata } from "@/features/board/model";
import { readArchive, writeArchive } from "./archive";
import {
  NO_SOURCE_ARCHIVE,
  readSourceArchive,
  recordSourceArchive,
  sha256Hex,
  type SourceArchiveReader,
} from "./sourceArchive";

const bytes = (text: string) => new TextEncoder().encode(text).buffer as ArrayBuffer;
const imported = bytes("the archive as imported");
const sha = (b: ArrayBuffer) => createHash("sha256").update(new Uint8Array(b)).digest("hex");
const PATH = "/home/me/jobs/sample design.tgz";

/** A disk holding `files`; a path missing from it does not exist, an Error value fails the read. */
function disk(files: Record<string, ArrayBuffer | Error>): SourceArchiveReader & { reads: string[] } {
  const reads: string[] = [];
  return {
    reads,
    exists: async (path) => Object.hasOwn(files, path),
    read: async (path) => {
      reads.push(path);
      const f = files[path];
      if (f instanceof Error) throw f.message; // the host rejects with its text
      return f;
    },
  };
}

const recorded: ProjectMetadata = {
  sourceFormat: "odb",
  sourceFileName: "sample design.tgz",
  sourceArchive: { path: PATH, size: imported.byteLength, sha256: sha(imported) },
};
const changed = "The source archive sample design.tgz has changed since it was imported; import it again.";
// Same length, one byte different.
const oneByte = bytes("the archive as importeD");

describe("the source archive of a reopened project", () => {
  it("is recorded with the size and SHA-256 of the bytes imported", async () => {
    expect(await recordSourceArchive(PATH, imported)).toEqual(recorded.sourceArchive);
    expect(await sha256Hex(new ArrayBuffer(0))).toBe(
      "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
    );
  });

  it.each<[string, ProjectMetadata | undefined, Record<string, ArrayBuffer | Error>, string | null]>([
    ["unchanged", recorded, { [PATH]: imported }, null],
    ["longer", recorded, { [PATH]: bytes("the archive as imported, then re-exported") }, changed],
    ["as long, one byte changed", recorded, { [PATH]: oneByte }, changed],
    ["emptied", recorded, { [PATH]: new ArrayBuffer(0) }, changed],
    ["missing", recorded, {}, `The source archive sample design.tgz is no longer at ${PATH}; import it again.`],
    [
      "a folder now",
      recorded,
      { [PATH]: new Error("the source path is neither a regular file nor a symlink to a regular file") },
      "The source archive sample design.tgz could not be read: the source path is neither a regular file nor a symlink to a regular file",
    ],
    [
      "from a project written before the record",
      { sourceFormat: "odb", sourceFileName: "sample design.tgz" },
      { [PATH]: imported },
      NO_SOURCE_ARCHIVE,
    ],
    ["from a project without metadata", undefined, {}, NO_SOURCE_ARCHIVE],
    [
      "from a damaged record",
      { sourceArchive: { path: PATH, size: "23", sha256: sha(imported) } as never },
      { [PATH]: imported },
      NO_SOURCE_ARCHIVE,
    ],
  ])("%s", async (_name, metadata, files, refusal) => {
    const reader = disk(files);
    const read = readSourceArchive(metadata, reader);
    if (refusal === null) {
      const file = await read;
      expect(file.name).toBe("sample design.tgz");
      expect(new Uint8Array(await file.arrayBuffer())).toEqual(new Uint8Array(imported));
    } else {
      await expect(read).rejects.toEqual(new Error(refusal));
    }
    // Nothing is read that the record does not name.
    expect(reader.reads.every((p) => p === PATH)).toBe(true);
  });
});

describe("Export ODB++ of a reopened project", () => {
  async function exportWith(metadata: ProjectMetadata, onDisk: ArrayBuffer) {
    const { runOdbExport } = await import("./useOdbExport");
    const logs: string[] = [];
    const downloads: [string, Blob][] = [];
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await runOdbExport(
      {
        loadedOdbFile: null,
        metadata,
        setIsProcessing: () => {},
        setProgress: () => {},
        addLog: (m, level) => logs.push(`${level}: ${m}`),
      },
      {
        batchGetParts: async () => [{ partNumber: "RES_0603", rjb: 12.5, rjc: null, packageType: null } as never],
        listParts: async () => [],
        download: (blob, name) => void downloads.push([name, blob]),
        notify: async () => {},
        warn: () => {},
        source: disk({ [metadata.sourceArchive!.path]: onDisk }),
      },
    );
    errors.mockRestore();
    return { logs, downloads };
  }

  it("writes from the archive read again while it is unchanged, and refuses a changed one", async () => {
    const job = (
      await writeArchive(
        [{ path: "job/steps/pcb/eda/data", data: new TextEncoder().encode("CMP 0 1 2 0 N C1 RES_0603\n") }],
        "job.tgz",
      )
    ).slice().buffer;
    const metadata: ProjectMetadata = {
      sourceFormat: "odb",
      sourceArchive: await recordSourceArchive("/jobs/job.tgz", job),
    };

    const same = await exportWith(metadata, job);
    expect(same.logs.filter((l) => !l.startsWith("info:") && !l.startsWith("success:"))).toEqual([]);
    expect(same.downloads.map(([name]) => name)).toEqual(["job_floefd_odbpp.tgz"]);
    const written = await readArchive(new File([same.downloads[0][1]], "job_floefd_odbpp.tgz"));
    expect(new TextDecoder().decode(written[0].data)).toBe("CMP 0 1 2 0 N C1 RES_0603\nATT rjb=12.5\n");

    const again = new Uint8Array(job.slice(0));
    again[again.length - 1] ^= 1;
    const refused = await exportWith(metadata, again.buffer);
    expect(refused.downloads).toEqual([]);
    expect(refused.logs).toEqual([
      "info: Exporting ODB++: job.tgz",
      "error: ODB++ export error: The source archive job.tgz has changed since it was imported; import it again.",
    ]);
  });
});
