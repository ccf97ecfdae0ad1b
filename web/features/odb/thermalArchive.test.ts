import { describe, expect, it } from "vitest";
import type { PartRecord } from "@/frame/records";
import { readArchive, writeArchive, type ArchiveEntry } from "./archive";
import {
  exportOdbThermalMinimal,
  keptEntryPath,
  parseCmpLine,
  plainDecimal,
  thermalArchiveName,
} from "./thermalArchive";

describe("parseCmpLine", () => {
  it.each([
    ["CMP 0 1.0 2.0 90 N C1 RES_0603", { refDes: "C1", pkg: "RES_0603", pkgIndex: 0 }],
    ["  cmp 3 1 2 0 N U7 LM317 ;0=1", { refDes: "U7", pkg: "LM317", pkgIndex: 3 }],
    ['CMP REFDES="R5" PKG=0402', { refDes: "R5", pkg: "0402" }],
    ["CMP REF=Q1 PKG SOT23", { refDes: "Q1", pkg: "SOT23" }],
    ["CMP REF=Q2 PART=BC847", { refDes: "Q2", pkg: "BC847" }],
    ["CMP REF=Q3 PN='X-1'", { refDes: "Q3", pkg: "X-1" }],
    ["CMP REF=Q4", { refDes: "Q4" }],
    ["CMP 1 0 0 0 N TOP PKG7 R9", { refDes: "R9", pkg: "PKG7", pkgIndex: 1 }],
    ["CMP 1 0 0 0 N B PKG7", { refDes: "PKG7", pkg: "PKG7", pkgIndex: 1 }],
    ["CMP U9 0 0 0 N x SOIC8", { refDes: "U9", pkg: "SOIC8" }],
    ["CMP 1 2 3", undefined],
    ["CMPX 0 1 2 90 N C1 R", undefined],
    ["PRP REFDES=C1", undefined],
  ])("%s", (line, expected) => expect(parseCmpLine(line)).toEqual(expected));
});

describe("names and kept entries", () => {
  it.each([
    ["job.tgz", "job_floefd_odbpp.tgz"],
    ["JOB.TAR.GZ", "JOB_floefd_odbpp.tar.gz"],
    ["board.zip", "board_floefd_odbpp.zip"],
    ["Board.ZIP", "Board_floefd_odbpp.zip"],
  ])("%s gives %s", (input, output) => expect(thermalArchiveName(input)).toBe(output));

  it.each([
    ["odb/steps/pcb/eda/data", "odb/steps/pcb/eda/data"],
    ["odb/matrix/matrix", "odb/matrix/matrix"],
    ["odb/misc/info", "odb/misc/info"],
    ["odb//steps/./pcb/profile", "odb/steps/pcb/profile"],
    // Names that an extractor would write outside its folder are never kept.
    ["//odb//steps/pcb/profile", undefined],
    ["/tmp/steps/x", undefined],
    ["C:/job/steps/x", undefined],
    ["../../steps/x", undefined],
    ["job/steps/../../../x", undefined],
    ["job/steps/pcb/..", undefined],
    ["odb/fonts/standard", undefined],
    ["odb/symbols/r10/features", undefined],
    ["odb/steps/pcb/symbols/x", undefined],
    ["odb/user/notes", undefined],
    ["odb/wheels/w1/attrlist", undefined],
  ])("%s -> %s", (path, kept) => expect(keptEntryPath(path)).toBe(kept));
});

const enc = (text: string) => new TextEncoder().encode(text);
const dec = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

function part(partNumber: string, over: Partial<PartRecord> = {}): PartRecord {
  return { partNumber, packageType: null, rjb: null, rjc: null, ...over } as PartRecord;
}

async function archiveFile(name: string, entries: ArchiveEntry[]) {
  const bytes = await writeArchive(entries, name);
  return new File([bytes], name);
}

async function exportOf(entries: ArchiveEntry[], library: PartRecord[], name = "job.tgz") {
  const calls: string[][] = [];
  let listed = 0;
  const result = await exportOdbThermalMinimal(
    await archiveFile(name, entries),
    async (keys) => {
      calls.push(keys);
      return library.filter((p) => keys.includes(p.partNumber));
    },
    async () => {
      listed++;
      return library;
    },
  );
  const out = await readArchive(new File([await result.blob.arrayBuffer()], result.filename));
  const text = (path: string) => dec(out.find((e) => e.path === path)!.data);
  return { result, calls, listed, out, text };
}

const EDA = [
  "# header",
  "ATT rjb=1",
  "CMP 0 1.0 2.0 90 N C1 RES_0603",
  "ATT rjb=3",
  "ATT R_JA=9",
  "ATT r_theta=4",
  "CMP 0 1 1 0 N U2 SOIC8_GENERIC",
  "ATT rjc=5",
  "CMP 0 1 1 0",
  "ATT rjb=6",
  "CMP 0 1 1 0 N X9 NOPE",
  "",
].join("\n");

const LIBRARY = [
  part("RES_0603", { rjb: 12.5 }),
  part("LM317", { rjb: 7 }),
  // Found by its refdes key, and by package type for U2.
  part("X9", { packageType: "SOIC8_GENERIC", rjb: 0.1, rjc: 1e-7 }),
];

describe("exportOdbThermalMinimal", () => {
  it("keeps the job's entries, looks the keys up once and rewrites the records", async () => {
    const entries: ArchiveEntry[] = [
      { path: "odb/matrix/matrix", data: enc("STEP {\n}\n"), mode: 0o640, mtime: 1700000000 },
      { path: "odb/fonts/standard", data: enc("font") },
      { path: "odb/steps/pcb/eda/data", data: enc(EDA) },
      { path: "odb/steps/pcb/symbols/x", data: enc("s") },
      { path: "odb/misc/info", data: enc("UNITS=MM\n") },
    ];
    const library = [part("RES_0603", { rjb: 12.5 }), part("SOIC8_GENERIC", { rjb: Number.NaN })];
    const { result, calls, out, text } = await exportOf(entries, library);
    expect(out.map((e) => e.path)).toEqual(["odb/matrix/matrix", "odb/steps/pcb/eda/data", "odb/misc/info"]);
    // The time stays; the mode is the plain one whatever the input said.
    expect(out[0]).toMatchObject({ mode: 0o644, mtime: 1700000000 });
    expect(calls).toEqual([["RES_0603", "SOIC8_GENERIC", "NOPE", "C1", "U2", "X9"]]);
    expect(text("odb/steps/pcb/eda/data")).toBe(
      [
        "# header",
        "ATT rjb=1",
        "CMP 0 1.0 2.0 90 N C1 RES_0603",
        "ATT rjb=12.5",
        "ATT r_theta=4",
        // The part number SOIC8_GENERIC is asked first; it has no values.
        "CMP 0 1 1 0 N U2 SOIC8_GENERIC",
        "CMP 0 1 1 0",
        "ATT rjb=6",
        "CMP 0 1 1 0 N X9 NOPE",
        "",
      ].join("\n"),
    );
    expect(result).toMatchObject({ filename: "job_floefd_odbpp.tgz", cmpCount: 3, keptCmpCount: 3, injectedCount: 1 });
    expect(result.blob.type).toBe("application/gzip");
  });

  it("falls back to the package type, and gives the same lines on a second export", async () => {
    const entries = [{ path: "job/steps/pcb/eda/data", data: enc(EDA) }];
    const first = await exportOf(entries, LIBRARY);
    const eda = first.text("job/steps/pcb/eda/data");
    expect(eda).toContain("CMP 0 1 1 0 N U2 SOIC8_GENERIC\nATT rjb=0.1\nATT rjc=0.0000001\nCMP 0 1 1 0\n");
    expect(eda).toContain("CMP 0 1 1 0 N X9 NOPE\nATT rjb=0.1\nATT rjc=0.0000001\n");
    expect(first.result.injectedCount).toBe(3);
    const second = await exportOf([{ path: "job/steps/pcb/eda/data", data: enc(eda) }], LIBRARY);
    expect(second.text("job/steps/pcb/eda/data")).toBe(eda);
  });

  it("rewrites component layer files, keeps CR and CR LF breaks and Latin-1 bytes", async () => {
    const layer = "UNITS=MM\r# µ\rCMP 0 1 2 0 N C1 RES_0603;0=1\rPRP VALUE '10µF'\rATT rjb=2\r";
    const latin1 = Uint8Array.from([...layer].map((c) => c.charCodeAt(0)));
    const stepFile = "CMP 0 1 2 0 N C1 RES_0603\r\nPRP X 1\r\n";
    const { result, out, text } = await exportOf(
      [
        { path: "j/steps/s/layers/comp_+_top/components", data: latin1 },
        { path: "j/steps/s/components", data: enc(stepFile) },
        { path: "j/steps/s/layers/top/features", data: enc("CMP 0 1 2 0 N C1 RES_0603\n") },
      ],
      LIBRARY,
      "board.zip",
    );
    const bytes = out.find((e) => e.path === "j/steps/s/layers/comp_+_top/components")!.data;
    const back = String.fromCharCode(...bytes);
    expect(back).toBe("UNITS=MM\r# µ\rCMP 0 1 2 0 N C1 RES_0603;0=1\rATT rjb=12.5\rPRP VALUE '10µF'\r");
    expect(text("j/steps/s/components")).toBe("CMP 0 1 2 0 N C1 RES_0603\r\nATT rjb=12.5\r\nPRP X 1\r\n");
    expect(text("j/steps/s/layers/top/features")).toBe("CMP 0 1 2 0 N C1 RES_0603\n");
    expect(result).toMatchObject({ filename: "board_floefd_odbpp.zip", cmpCount: 2, injectedCount: 2 });
    expect(result.blob.type).toBe("application/zip");
  });

  it("finds a part by its package type when no part number is the package name", async () => {
    const eda = ["CMP 0 1 1 0 N U5 TO220", "CMP 0 1 1 0 N R1 RES_0603", "CMP 0 1 1 0 N Q1 SOT23", ""].join("\n");
    const library = [
      part("LM7805", { packageType: "TO220", rjb: 2.5, rjc: 0.000012 }),
      part("RES_0603", { rjb: 12.5 }),
      part("OTHER", { packageType: "QFN", rjb: 1 }),
    ];
    const { text, listed, result } = await exportOf([{ path: "odb/steps/pcb/eda/data", data: enc(eda) }], library);
    expect(text("odb/steps/pcb/eda/data")).toBe(
      [
        "CMP 0 1 1 0 N U5 TO220",
        "ATT rjb=2.5",
        "ATT rjc=0.000012",
        "CMP 0 1 1 0 N R1 RES_0603",
        "ATT rjb=12.5",
        "CMP 0 1 1 0 N Q1 SOT23",
        "",
      ].join("\n"),
    );
    expect(listed).toBe(1);
    expect(result.injectedCount).toBe(2);
  });

  it("asks for the whole library only when a package name is no part number", async () => {
    const { listed } = await exportOf(
      [{ path: "odb/steps/pcb/eda/data", data: enc("CMP 0 1 1 0 N R1 RES_0603\n") }],
      [part("RES_0603", { rjb: 1 })],
    );
    expect(listed).toBe(0);
  });

  // A step's package list and its component layer, as a Valor-style and a KiCad-style writer put them.
  const STEP_EDA = [
    "HDR ...",
    "PKG SOIC8_150 0.05 -1 -1 1 1;;ID=1",
    "PIN 1 S 0 0 0 U U",
    "PKG TSSOP48_0196_01A 0.0196 -1 -1 1 1",
    "",
  ].join("\n");
  it.each([
    ["Valor-style: the part-name token is the part number", "CMP 1 1 2 270.0 N U20 G8370240-001 ;0=0.047\n"],
    ["KiCad-style: the part-name token is the footprint name", "CMP 1 1 2 0 N U20 TSSOP-48_6.1x12.5mm\n"],
  ])("finds a part by the package the record's index names: %s", async (_name, layer) => {
    const library = [part("OTHER-1", { packageType: "tssop48_0196_01a", rjb: 3, rjc: 0.75 })];
    const { text, result } = await exportOf(
      [
        { path: "j/steps/pcb/eda/data", data: enc(STEP_EDA) },
        { path: "j/steps/pcb/layers/comp_+_bot/components", data: enc(layer) },
      ],
      library,
    );
    expect(text("j/steps/pcb/layers/comp_+_bot/components")).toBe(`${layer}ATT rjb=3\nATT rjc=0.75\n`);
    expect(result.injectedCount).toBe(1);
  });

  it("compares part numbers as library matching does: letter case, blanks and quotes", async () => {
    const layer = ["CMP 0 1 1 0 N R1 G8312001-104", "CMP 0 2 2 0 N R2 G8312001-104", "CMP 0 3 3 0 N R3 'Q-1'", ""].join(
      "\n",
    );
    const { text, result } = await exportOf(
      [{ path: "j/steps/pcb/layers/comp_+_top/components", data: enc(layer) }],
      [part("g8312001-104", { rjb: 8 }), part(" q-1", { rjc: 2 })],
    );
    expect(text("j/steps/pcb/layers/comp_+_top/components")).toBe(
      [
        "CMP 0 1 1 0 N R1 G8312001-104",
        "ATT rjb=8",
        "CMP 0 2 2 0 N R2 G8312001-104",
        "ATT rjb=8",
        "CMP 0 3 3 0 N R3 'Q-1'",
        "ATT rjc=2",
        "",
      ].join("\n"),
    );
    expect(result.injectedCount).toBe(3);
  });

  it("writes the board model's resistances where it has them, the library's where it has none", async () => {
    const layer = ["CMP 0 1 1 0 N U20 PN1", "CMP 0 1 1 0 N U21 PN1", "CMP 0 1 1 0 N U22 PN2", ""].join("\n");
    const board = (refDes: string) =>
      ({ U20: { rjb: 0.5, rjc: 9.9 }, U21: { rjc: 9.9 }, U22: undefined })[refDes as "U20" | "U21" | "U22"];
    const entries = [{ path: "j/steps/pcb/layers/comp_+_top/components", data: enc(layer) }];
    const result = await exportOdbThermalMinimal(
      await archiveFile("job.tgz", entries),
      async () => [part("PN1", { rjb: 1, rjc: 0.75 })],
      undefined,
      board,
    );
    const out = await readArchive(new File([await result.blob.arrayBuffer()], result.filename));
    expect(dec(out[0].data)).toBe(
      [
        "CMP 0 1 1 0 N U20 PN1",
        "ATT rjb=0.5",
        "ATT rjc=9.9",
        "CMP 0 1 1 0 N U21 PN1",
        "ATT rjb=1",
        "ATT rjc=9.9",
        "CMP 0 1 1 0 N U22 PN2",
        "",
      ].join("\n"),
    );
  });

  it("writes an archive without component files with its remaining entries and no library call", async () => {
    const { result, calls, out } = await exportOf([{ path: "odb/misc/info", data: enc("x") }], LIBRARY);
    expect(calls).toEqual([]);
    expect(out.map((e) => e.path)).toEqual(["odb/misc/info"]);
    expect(result).toMatchObject({ cmpCount: 0, injectedCount: 0 });
  });
});

describe("entries whose names leave the job", () => {
  const script = String.raw`
import os, sys, tarfile, json
target = sys.argv[2]
with tarfile.open(sys.argv[1], "r:gz") as t:
    members = [[m.name, m.mode, m.type.decode()] for m in t.getmembers()]
    t.extractall(target)
outside = sorted(os.listdir(os.path.dirname(target)))
print(json.dumps({"members": members, "outside": outside}))
`;

  it("are left out of the written archive, named in the result, and every file is 0644 in 0755 folders", async () => {
    const { execFileSync } = await import("node:child_process");
    const { mkdtempSync, mkdirSync, rmSync, writeFileSync } = await import("node:fs");
    const { tmpdir } = await import("node:os");
    const { join } = await import("node:path");
    const { ESCAPING_PATHS, escapingPathArchive } = await import("../../../scripts/make-hostile-odb.mjs");
    const input = new File([escapingPathArchive()], "hostile.tgz");
    const result = await exportOdbThermalMinimal(input, async () => []);
    expect(result.droppedPaths).toEqual(ESCAPING_PATHS.map((p) => p.replace(/\\/g, "/")));

    const dir = mkdtempSync(join(tmpdir(), "corvadel-odb-escape-"));
    try {
      const archive = join(dir, result.filename);
      writeFileSync(archive, new Uint8Array(await result.blob.arrayBuffer()));
      const target = join(dir, "nest", "out");
      mkdirSync(target, { recursive: true });
      const seen = JSON.parse(execFileSync("python3", ["-c", script, archive, target]).toString()) as {
        members: [string, number, string][];
        outside: string[];
      };
      expect(seen.outside).toEqual(["out"]);
      for (const [name, mode, type] of seen.members) {
        expect(name === "job" || name.startsWith("job/")).toBe(true);
        expect([name, mode]).toEqual([name, type === "5" ? 0o755 : 0o644]);
      }
      expect(seen.members.filter(([, , t]) => t === "0").map(([n]) => n)).toContain("job/steps/pcb/eda/data");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }, 30_000);

  it("are logged one by one and noted after the export's notification", async () => {
    const { runOdbExport } = await import("./useOdbExport");
    const { escapingPathArchive } = await import("../../../scripts/make-hostile-odb.mjs");
    const logs: string[] = [];
    const notes: string[] = [];
    await runOdbExport(
      {
        loadedOdbFile: new File([escapingPathArchive()], "hostile.tgz"),
        setIsProcessing: () => {},
        setProgress: () => {},
        addLog: (m, level) => logs.push(`${level}: ${m}`),
      },
      {
        batchGetParts: async () => [],
        listParts: async () => [],
        download: () => {},
        notify: async (title, name) => void notes.push(`${title}: ${name}`),
        warn: (title, description) => void notes.push(`${title}: ${description}`),
        source: { exists: async () => false, read: async () => new ArrayBuffer(0) },
      },
    );
    expect(logs.filter((l) => l.startsWith("warning:"))).toEqual([
      "warning: ODB++ export: left out ../../evil; its name leaves the job.",
      "warning: ODB++ export: left out job/steps/../../../evil; its name leaves the job.",
      "warning: ODB++ export: left out /tmp/evil; its name leaves the job.",
      "warning: ODB++ export: left out ../../evil; its name leaves the job.",
      "warning: ODB++ export: left out job/../../evil; its name leaves the job.",
    ]);
    expect(notes).toEqual([
      "ODB++ export complete: hostile_floefd_odbpp.tgz",
      "ODB++ export left out entries: 5 archive entries whose names leave the job were left out: ../../evil, job/steps/../../../evil, /tmp/evil, ../../evil, job/../../evil.",
    ]);
  });
});

describe("plainDecimal", () => {
  it.each([
    [12.5, "12.5"],
    [1e-7, "0.0000001"],
    [-1.25e-7, "-0.000000125"],
    [1.5e-10, "0.00000000015"],
    [1e21, "1000000000000000000000"],
    [1.2345e22, "12345000000000000000000"],
    [0.1, "0.1"],
    [0, "0"],
    [-3, "-3"],
  ])("%s -> %s", (value, text) => {
    expect(plainDecimal(value)).toBe(text);
    expect(Number(text)).toBe(value);
  });
});
