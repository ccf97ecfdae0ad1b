// Numbers too large to compute with are invalid numbers, so that nothing the
// readers return is NaN or Infinity (which a saved project would turn into null).
import { describe, expect, it } from "vitest";
import { parseEmn } from "./emn";
import { parseEmpDetailed, parseEmpPartGeometry } from "./emp";

const lines = (...rows: string[]) => rows.join("\n");

/** Every number anywhere in `value` that is not finite, with its path. */
function nonFinite(value: unknown, path = "$", out: string[] = []): string[] {
  if (typeof value === "number") {
    if (!Number.isFinite(value)) out.push(`${path} = ${value}`);
  } else if (Array.isArray(value)) {
    value.forEach((v, i) => nonFinite(v, `${path}[${i}]`, out));
  } else if (value !== null && typeof value === "object") {
    for (const [k, v] of Object.entries(value)) nonFinite(v, `${path}.${k}`, out);
  }
  return out;
}

const board = (outline: string[], extra: string[] = []) =>
  lines(
    ".HEADER",
    'BOARD_FILE 3.0 "Sample" 10/22/96.16:02:44 1',
    "sample_board MM",
    ".END_HEADER",
    ".BOARD_OUTLINE MCAD",
    "1.6",
    ...outline,
    ".END_BOARD_OUTLINE",
    ...extra,
    "",
  );

const codes = (text: string) => (parseEmn(text).diagnostics ?? []).map((d) => d.code);

describe("readers give finite numbers only", () => {
  it.each([
    {
      name: "outline rows at plus and minus 1e308",
      text: board(["0 -1e308 0", "0 1e308 0", "0 1e308 1e308", "0 0 0", "0 10 0", "0 10 10"]),
      code: "BOARD_COORDINATE_INVALID",
    },
    {
      name: "a coordinate beyond the largest number",
      text: board(["0 1e400 0", "0 0 0"]),
      code: "BOARD_COORDINATE_INVALID",
    },
    {
      name: "a loop number of 310 digits",
      text: board([`${"9".repeat(310)} 0 0`, "0 0 0"]),
      code: "BOARD_LOOP_ID_INVALID",
    },
    {
      name: "a loop number beyond 2^53",
      text: board(["9007199254740993 0 0", "0 0 0"]),
      code: "BOARD_LOOP_ID_INVALID",
    },
    {
      name: "a board thickness beyond the largest number",
      text: board(["0 0 0"]).replace("1.6", "1e999"),
      code: "BOARD_THICKNESS_INVALID",
    },
    {
      name: "a drilled hole of infinite diameter",
      text: board(["0 0 0", "0 10 0"], [".DRILLED_HOLES", "1e999 1 1 PTH J1 PIN ECAD", ".END_DRILLED_HOLES"]),
      code: "HOLE_VALUE_INVALID",
    },
    // Finite, but no length in millimetres: refused once scaled.
    {
      name: "an outline point at 2e9 mm",
      text: board(["0 0 0", "0 2e9 0", "0 10 10"]),
      code: "BOARD_COORDINATE_INVALID",
    },
    {
      name: "an outline point at 5e10 thou (1.27e9 mm)",
      text: board(["0 0 0", "0 5e10 0", "0 10 10"]).replace("sample_board MM", "sample_board THOU"),
      code: "BOARD_COORDINATE_INVALID",
    },
    {
      name: "a drilled hole at 3e9 mm",
      text: board(["0 0 0", "0 10 0"], [".DRILLED_HOLES", "1 3e9 1 PTH J1 PIN ECAD", ".END_DRILLED_HOLES"]),
      code: "HOLE_VALUE_INVALID",
    },
    {
      name: "a placement at 5e9 mm",
      text: board(["0 0 0", "0 10 0"], [".PLACEMENT", "PKG PN U1", "5e9 1 0 0 TOP PLACED", ".END_PLACEMENT"]),
      code: "PLACEMENT_COORDINATE_INVALID",
    },
  ])("$name: an issue, and no NaN or Infinity", ({ text, code }) => {
    const result = parseEmn(text);
    expect(codes(text)).toContain(code);
    expect(nonFinite(result)).toEqual([]);
    expect(nonFinite(result.stats)).toEqual([]);
  });

  it("keeps a length just within 1e9 mm in a THOU file", () => {
    const result = parseEmn(board(["0 0 0", "0 3e10 0", "0 10 10"]).replace("sample_board MM", "sample_board THOU"));
    expect(result.outlineLoops[0].map((p) => p.x)).toEqual([0, 3e10, 10]);
    expect(codes(board(["0 0 0", "0 3e10 0"]).replace("sample_board MM", "sample_board THOU"))).not.toContain(
      "BOARD_COORDINATE_INVALID",
    );
  });

  it("computes arc centres of huge coordinates without overflow", () => {
    const rows = ["0 1e154 0 0", "0 3e154 0 90", "0 3e154 2e154 180", "0 -8e307 0 0", "0 8e307 0 90"];
    const loops = parseEmpPartGeometry(rows);
    expect(nonFinite(loops)).toEqual([]);
    const arc = loops[0][1];
    expect(arc.arcCenterX! / 1e154).toBeCloseTo(2, 12);
    expect(arc.arcCenterY! / 1e154).toBeCloseTo(1, 12);
    // A small arc keeps the exact centre it had before.
    const small = parseEmpPartGeometry(["0 0 0 0", "0 2 0 180"])[0][1];
    expect([small.arcCenterX, small.arcCenterY]).toEqual([1, 0]);
  });

  it("gives library definitions of absurd sizes no infinite number", () => {
    const text = lines(
      ".ELECTRICAL",
      '"PKG" "PN" MM 1e999',
      `${"9".repeat(310)} 0 0 0`,
      "0 1e400 0 0",
      "0 1 1 0",
      ".END_ELECTRICAL",
      "",
    );
    const result = parseEmpDetailed(text);
    expect(nonFinite(result)).toEqual([]);
    for (const d of result.components) expect(nonFinite(parseEmpPartGeometry(d.geometryLines))).toEqual([]);
  });
});

describe("library geometry and heights within 1e9 mm", () => {
  const library = (def: string, ...rows: string[]) => lines(".ELECTRICAL", def, ...rows, ".END_ELECTRICAL", "");
  it.each([
    [
      "a footprint point at 1e300 mm",
      library('"PKG" "PN" MM 1', "0 0 0 0", "0 1e300 0 0", "0 1 1 0"),
      "ELECTRICAL_COORDINATE_INVALID",
      2,
    ],
    ["a point at 5e10 thou", library('"PKG" "PN" THOU 1', "0 0 0 0", "0 0 5e10 0"), "ELECTRICAL_COORDINATE_INVALID", 1],
    ["a height of 2e9 mm", library('"PKG" "PN" MM 2e9', "0 0 0 0", "0 1 1 0"), "ELECTRICAL_HEIGHT_INVALID", 2],
    [
      "a mechanical point at 1e300 mm",
      library('"GEO" "PN" MM 1', "0 1e300 0 0").replace(/ELECTRICAL/g, "MECHANICAL"),
      "MECHANICAL_COORDINATE_INVALID",
      0,
    ],
  ])("%s: an issue, and the point or height left out", (_name, text, code, points) => {
    const result = parseEmpDetailed(text);
    const issue = result.diagnostics.find((d) => d.code === code);
    expect(issue?.level).toBe("error");
    const [definition] = [...result.components, ...result.mechanical];
    expect(parseEmpPartGeometry(definition.geometryLines).flat()).toHaveLength(points);
    if (code.endsWith("HEIGHT_INVALID")) expect(definition.heightMm).toBeUndefined();
    expect(result.diagnosticsReport.groups.find((g) => g.code === code)?.suggestion).toMatch(/within 1e9 mm/);
  });

  it("keeps 1e9 mm itself", () => {
    const result = parseEmpDetailed(library('"PKG" "PN" MM 1e9', "0 0 0 0", "0 1e9 -1e9 0"));
    expect(result.diagnostics).toEqual([]);
    expect(result.components[0].heightMm).toBe(1e9);
  });
});
