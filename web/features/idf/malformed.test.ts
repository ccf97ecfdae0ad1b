// The readers meet damaged files: they must return issues, never throw, and
// never stall on a hostile line.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { buildIdfDiagnosticsExportPayload } from "./diagnostics";
import { parseEmn } from "./emn";
import { parseEmpDetailed, parseEmpPartGeometry } from "./emp";
import { fixture, missing } from "@/frame/testFixtures";

function readAll(text: string) {
  const board = parseEmn(text);
  const library = parseEmpDetailed(text);
  for (const d of library.components) parseEmpPartGeometry(d.geometryLines);
  buildIdfDiagnosticsExportPayload({
    emnDiagnostics: board.diagnostics,
    empDiagnostics: library.diagnostics,
    sourceFileName: "x.emn",
    emnHeaderLines: board.sections.header,
    emnComponentCount: board.components.length,
  });
  return { board, library };
}

// Deterministic pseudo-random bytes, so a failure can be reproduced.
function randomText(length: number, seed: number): string {
  let state = seed >>> 0;
  const codes = new Array<number>(length);
  for (let i = 0; i < length; i++) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    codes[i] = state >>> 24;
  }
  return new TextDecoder("utf-8").decode(new Uint8Array(codes));
}

const MEGABYTE = 1 << 20;

describe("malformed input", () => {
  it.each([1, 2, 3, 4, 5])("reads random bytes (seed %i) without throwing", (seed) => {
    const { board, library } = readAll(randomText(256 * 1024, seed));
    expect(Array.isArray(board.components)).toBe(true);
    expect(Array.isArray(library.diagnostics)).toBe(true);
  });

  it("reads random bytes laced with directives and quotes", () => {
    const pieces = [
      ".PLACEMENT",
      ".END_PLACEMENT",
      ".ELECTRICAL",
      ".END_ELECTRICAL",
      ".BOARD_OUTLINE",
      '"',
      " ",
      "\n",
      "\r\n",
      ".PLACE_REGION",
      "0 1 2 90",
    ];
    const noise = randomText(64 * 1024, 9);
    let text = "";
    for (let i = 0; i < noise.length; i++) text += i % 7 === 0 ? pieces[noise.charCodeAt(i) % pieces.length] : noise[i];
    expect(() => readAll(text)).not.toThrow();
  });

  it.each([
    ["a line of a megabyte of quotes", '"'.repeat(MEGABYTE)],
    ["a line of a megabyte of quoted blanks", '" '.repeat(MEGABYTE / 2)],
    ["a line of a megabyte of digits", "1".repeat(MEGABYTE)],
    ["a line of a megabyte of blanks and words", "a ".repeat(MEGABYTE / 2)],
  ])("reads %s in every section", (_name, line) => {
    for (const [open, close] of [
      [".HEADER", ".END_HEADER"],
      [".BOARD_OUTLINE", ".END_BOARD_OUTLINE"],
      [".DRILLED_HOLES", ".END_DRILLED_HOLES"],
      [".PLACEMENT", ".END_PLACEMENT"],
      [".ELECTRICAL", ".END_ELECTRICAL"],
    ]) {
      expect(() => readAll([open, line, line, close].join("\n"))).not.toThrow();
    }
  });

  it("reports a section that never ends", () => {
    const rows = Array.from({ length: 10_000 }, (_, i) => `0 ${i} ${i} 0`);
    const { board, library } = readAll([".BOARD_OUTLINE", "1.6", ...rows].join("\n"));
    expect(board.outlineLoops[0]).toHaveLength(10_000);
    expect(board.diagnostics?.map((d) => [d.code, d.lineNumber])).toEqual([["SECTION_UNCLOSED_AT_EOF", 10_002]]);
    const open = parseEmpDetailed([".ELECTRICAL", "a b MM 1", ...rows].join("\n"));
    expect(open.components).toEqual([]);
    expect(open.diagnostics.map((d) => d.code)).toEqual(["ELECTRICAL_BLOCK_UNCLOSED"]);
    expect(library.components).toEqual([]);
  });

  it("reads an empty text", () => {
    const { board, library } = readAll("");
    expect(board.diagnostics).toBeUndefined();
    expect(library.diagnostics).toEqual([]);
  });

  const IDF = `${fixture("idf")}/`;

  it.skipIf(missing(IDF))("reads every truncation of a real board and library file", () => {
    for (const name of ["board.emn", "library.emp", "esp.emn"]) {
      const text = readFileSync(IDF + name, "utf8");
      const step = Math.max(1, Math.floor(text.length / 400));
      for (let end = 0; end <= text.length; end += step) {
        const { board, library } = readAll(text.slice(0, end));
        const issues = [...(board.diagnostics ?? []), ...library.diagnostics];
        for (const issue of issues) expect(Number.isInteger(issue.lineNumber)).toBe(true);
      }
    }
    const cut = readFileSync(IDF + "board.emn", "utf8");
    const half = parseEmn(cut.slice(0, cut.indexOf("cc1210 pn-cc1210 C3")));
    expect(half.components.map((c) => c.refDes)).toEqual(["C1", "C2"]);
    expect(half.diagnostics?.at(-1)).toMatchObject({ code: "SECTION_UNCLOSED_AT_EOF", section: "placementRaw" });
  });
});
