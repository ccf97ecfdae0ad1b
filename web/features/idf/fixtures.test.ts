// Real exports from ECAD tools, read from the shared fixture folder beside the
// repository (never copied into it). Skipped when the folder is absent.
import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it } from "vitest";
import { idfPartId } from "@/features/board/model";
import { buildIdfPayloadFromFiles } from "@/features/diagnostics/idfReport";
import { buildIdfProject } from "./buildProject";
import { ENCODING_FALLBACK_MESSAGE, buildIdfDiagnosticsExportPayload } from "./diagnostics";
import { parseEmn } from "./emn";
import { parseEmpDetailed, parseEmpPartGeometry } from "./emp";
import { NOT_UTF8, fileText, loadIdfFilePairFromEmnPath, wasReadAsWindows1252, type IdfFileAccess } from "./filePair";
import { plainErrorWords } from "@/frame/errorText";
import { fixture, missing } from "@/frame/testFixtures";

const IDF = `${fixture("idf")}/`;
const read = (name: string) => readFileSync(IDF + name, "utf8");

interface Expectation {
  emn: string;
  emp: string;
  placements: number;
  bottom: number;
  holes: number;
  boardHoles: number;
  loopSizes: number[];
  thickness: number;
  width: number;
  height: number;
  definitions: number;
  withHeight: number;
  header: Record<string, string>;
  emnIssues: string[];
  firstPart: { packageType: string; partNumber: string; heightMm: number };
}

const CASES: Expectation[] = [
  {
    emn: "beaglebone.emn",
    emp: "beaglebone.emp",
    placements: 447,
    bottom: 280,
    holes: 961,
    boardHoles: 827,
    loopSizes: [9],
    thickness: 81.2,
    width: 3400,
    height: 2150,
    definitions: 98,
    // TP60C_SMD is declared with height 0.00.
    withHeight: 97,
    header: { version: "3.0", creationTool: "allegro_16.5", date: "2012/12/10.15:43:34", unit: "THOU" },
    emnIssues: [],
    firstPart: {
      packageType: "CON8SMD-MICRO_SD_14P3X15P9",
      partNumber: "MICROSD_CONN_2_CON8SMD-MICRO_SD",
      heightMm: 76.77 * 0.0254,
    },
  },
  {
    emn: "esp.emn",
    emp: "esp.emp",
    placements: 218,
    bottom: 130,
    holes: 452,
    boardHoles: 334,
    loopSizes: [5, 2, 2, 2, 2],
    thickness: 1.6,
    width: 100,
    height: 58,
    definitions: 30,
    withHeight: 30,
    header: { version: "3.0", creationTool: "PADS Layout 9.5", date: "2022/08/24.09:48:03", unit: "MM" },
    emnIssues: [],
    firstPart: { packageType: "NEON_DIP", partNumber: "NEON_DIP_6X13", heightMm: 15 },
  },
  {
    emn: "board.emn",
    emp: "library.emp",
    placements: 11,
    bottom: 3,
    holes: 91,
    boardHoles: 11,
    loopSizes: [27, 2],
    thickness: 62,
    width: 5300,
    height: 5900,
    definitions: 5,
    withHeight: 5,
    header: { version: "3.0", creationTool: "Sample File Generator", date: "10/22/96.16:02:44", unit: "THOU" },
    // Its place outlines, keepouts and notes are standard sections: no issue.
    emnIssues: [],
    firstPart: { packageType: "cs13_a", partNumber: "pn-cap", heightMm: 3.81 },
  },
];

describe.skipIf(missing(IDF))("real IDF exports", () => {
  describe.each(CASES)("$emn and $emp", (c) => {
    // Read in beforeAll: a skipped suite still runs its body to collect tests.
    let board: ReturnType<typeof parseEmn>;
    let library: ReturnType<typeof parseEmpDetailed>;
    beforeAll(() => {
      board = parseEmn(read(c.emn));
      library = parseEmpDetailed(read(c.emp));
    });

    it("reads every placement with its side", () => {
      expect(board.components).toHaveLength(c.placements);
      expect(board.components.filter((p) => p.side === "BOTTOM")).toHaveLength(c.bottom);
      for (const p of board.components) {
        expect(p.refDes).not.toBe("");
        expect(Number.isFinite(p.x) && Number.isFinite(p.y) && Number.isFinite(p.rotation)).toBe(true);
      }
      expect(new Set(board.components.map((p) => p.refDes)).size).toBe(c.placements);
    });

    it("reads the holes, the outline loops and the thickness", () => {
      expect(board.holes).toHaveLength(c.holes);
      expect(board.holes.filter((h) => h.associatedPart?.toUpperCase() === "BOARD")).toHaveLength(c.boardHoles);
      expect(board.outlineLoops.map((l) => l.length)).toEqual(c.loopSizes);
      expect(board.stats.thickness).toBeCloseTo(c.thickness, 9);
      expect(board.stats.width).toBeCloseTo(c.width, 9);
      expect(board.stats.height).toBeCloseTo(c.height, 9);
    });

    it("reports only what is really wrong in the board file", () => {
      expect((board.diagnostics ?? []).map((d) => `${d.code} ${d.line}`)).toEqual(c.emnIssues);
    });

    it("reads every library definition with its height and outline", () => {
      expect(library.diagnostics).toEqual([]);
      expect(library.components).toHaveLength(c.definitions);
      expect(library.components.filter((d) => d.heightMm !== undefined)).toHaveLength(c.withHeight);
      const [first] = library.components;
      expect(first.packageType).toBe(c.firstPart.packageType);
      expect(first.partNumber).toBe(c.firstPart.partNumber);
      expect(first.heightMm).toBeCloseTo(c.firstPart.heightMm, 9);
      for (const d of library.components) {
        expect(d.packageType).toBeTruthy();
        expect(parseEmpPartGeometry(d.geometryLines).length).toBeGreaterThan(0);
      }
    });

    it("has a library definition for every placed part", () => {
      const defined = new Set(library.components.map((d) => idfPartId(d.partNumber ?? "", d.packageType ?? "")));
      const missing = board.components.filter((p) => !defined.has(idfPartId(p.partNumber, p.packageType)));
      expect(missing.map((p) => p.refDes)).toEqual([]);
    });

    it("gives the header facts in the diagnostics file", () => {
      const payload = buildIdfDiagnosticsExportPayload({
        emnDiagnostics: board.diagnostics,
        empDiagnostics: library.diagnostics,
        sourceFileName: c.emn,
        empSourceFileName: c.emp,
        emnHeaderLines: board.sections.header,
        emnComponentCount: board.components.length,
        empDefinitionCount: library.components.length,
      });
      expect(payload.idf).toEqual({ ...c.header, componentCount: c.placements, empDefinitionCount: c.definitions });
      expect(payload.overall.total).toBe(c.emnIssues.length);
    });
  });

  it("reads quoted names, circles and arcs as written", () => {
    const esp = parseEmpDetailed(read("esp.emp"));
    const [circle] = parseEmpPartGeometry(esp.components[0].geometryLines);
    expect(circle.map((p) => p.angle)).toEqual([0, 360]);
    const beagle = parseEmn(read("beaglebone.emn"));
    const u15 = beagle.components.find((p) => p.refDes === "U15");
    expect(u15).toMatchObject({ packageType: "QFN32_5X5MM_EP3P3MM", partNumber: "LAN8710 QFN32_1_QFN32_5X5MM_EP3" });
    const sample = parseEmn(read("board.emn"));
    expect(sample.outlineLoops[0].filter((p) => p.angle === -180)).toHaveLength(2);
    expect(sample.outlineLoops[1][1]).toEqual({ x: 3000, y: 2350, id: 1, angle: 360 });
  });
});

describe.skipIf(missing(IDF))("damaged real exports", () => {
  const bytes = (name: string) => readFileSync(IDF + name);
  // The host's two reads: UTF-8 or refused, and the Windows-1252 one asked for after it.
  const access = (files: Record<string, Uint8Array>): IdfFileAccess => ({
    readTextFile: async (path) => {
      try {
        return new TextDecoder("utf-8", { fatal: true }).decode(files[path]);
      } catch {
        // As the bridge hands the host's refusal on: its text, in plain words.
        throw plainErrorWords(NOT_UTF8);
      }
    },
    readWindows1252Text: async (path) => new TextDecoder("windows-1252").decode(files[path]),
    pathExists: async (path) => path in files,
  });

  it("reads a board cut short, and counts its errors", () => {
    const cut = bytes("beaglebone.emn").subarray(0, 80_000).toString("latin1");
    const built = buildIdfProject(cut, read("beaglebone.emp"), "cut.emn");
    expect(Object.keys(built.project.instances)).toHaveLength(178);
    expect(built.errorCount).toBe(2);
    expect(
      parseEmn(cut)
        .diagnostics?.filter((d) => d.level === "error")
        .map((d) => d.code),
    ).toEqual(["SECTION_UNCLOSED_AT_EOF", "PLACEMENT_COORDINATE_INVALID"]);
  });

  it("reads a board and a library that are not UTF-8 as Windows-1252, with a warning each", async () => {
    const latin = (text: Buffer, from: string, to: Uint8Array) => {
      const at = text.indexOf(from);
      return Buffer.concat([text.subarray(0, at), to, text.subarray(at + from.length)]);
    };
    // A µ and a ° (0xB5, 0xB0) in the board's name and in a part's package name.
    const emn = latin(bytes("esp.emn"), "esp_4l", Buffer.from([0x65, 0x73, 0x70, 0xb5, 0xb0]));
    const emp = latin(bytes("esp.emp"), "NEON_DIP", Buffer.from([0x4e, 0xb5]));
    const pair = await loadIdfFilePairFromEmnPath("/b/esp.emn", access({ "/b/esp.emn": emn, "/b/esp.emp": emp }));
    expect([wasReadAsWindows1252(pair.emnFile), wasReadAsWindows1252(pair.empFile!)]).toEqual([true, true]);
    const emnText = await fileText(pair.emnFile);
    expect(emnText).toContain('"f:\\esp\u00b5\u00b0.emn"');
    const built = buildIdfProject(emnText, await fileText(pair.empFile!), "esp.emn");
    expect(Object.keys(built.project.instances)).toHaveLength(218);
    const payload = await buildIdfPayloadFromFiles(pair.emnFile, pair.empFile);
    const fallback = { level: "warning", code: "ENCODING_FALLBACK", message: ENCODING_FALLBACK_MESSAGE };
    expect(payload.emn.diagnostics).toEqual([expect.objectContaining(fallback)]);
    expect(payload.emp.diagnostics[0]).toMatchObject(fallback);

    // The same bytes as UTF-8 need no second read and give no warning.
    const plain = await loadIdfFilePairFromEmnPath(
      "/b/esp.emn",
      access({ "/b/esp.emn": bytes("esp.emn"), "/b/esp.emp": bytes("esp.emp") }),
    );
    expect(wasReadAsWindows1252(plain.emnFile)).toBe(false);
    const clean = await buildIdfPayloadFromFiles(plain.emnFile, plain.empFile);
    expect([...clean.emn.diagnostics, ...clean.emp.diagnostics].map((d) => d.code)).not.toContain("ENCODING_FALLBACK");
  });
});
