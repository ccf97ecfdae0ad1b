import { describe, expect, it } from "vitest";
import type { PcbProject } from "@/features/board/model";
import {
  activeComponents,
  appendActiveComponents,
  cleanedEcxmlFileName,
  escapeXml,
  filterBySide,
  formatEcxmlNumber,
  formatIdfDate,
  formatIdfNumber,
  hasActiveComponentOn,
  idfBoardName,
  idfStem,
  idfText,
  leadingNumber,
  powerListFileName,
  thermalPadFileName,
  thermalViaFileName,
} from "./text";

describe("file-name stems", () => {
  it.each([
    // name, IDF stem, board name, cleaned ECXML, via (both), pad (top)
    [
      "board.emn",
      "board",
      "board",
      "board_cleaned.ecxml",
      "board_thermal_via_both.ecxml",
      "board_thermal_pad_top.ecxml",
    ],
    [
      "archive.tar.gz",
      "archive.tar",
      "archive.tar",
      "archive.tar_cleaned.ecxml",
      "archive.tar_thermal_via_both.ecxml",
      "archive.tar_thermal_pad_top.ecxml",
    ],
    [
      null,
      "corvadel_project",
      "Corvadel_Project",
      "project_cleaned.ecxml",
      "project_thermal_via_both.ecxml",
      "project_thermal_pad_top.ecxml",
    ],
    ["", "corvadel_project", "Corvadel_Project", "_cleaned.ecxml", "_thermal_via_both.ecxml", "_thermal_pad_top.ecxml"],
    [
      'my "best" board.emn',
      "my _best_ board",
      "my _best_ board",
      'my "best" board_cleaned.ecxml',
      'my "best" board_thermal_via_both.ecxml',
      'my "best" board_thermal_pad_top.ecxml',
    ],
    [
      " spaced .emn",
      "spaced",
      "spaced",
      " spaced _cleaned.ecxml",
      " spaced _thermal_via_both.ecxml",
      " spaced _thermal_pad_top.ecxml",
    ],
    ["noext", "noext", "noext", "noext_cleaned.ecxml", "noext_thermal_via_both.ecxml", "noext_thermal_pad_top.ecxml"],
    [
      "trailing.",
      "trailing.",
      "trailing.",
      "trailing._cleaned.ecxml",
      "trailing._thermal_via_both.ecxml",
      "trailing._thermal_pad_top.ecxml",
    ],
  ])("%j", (name, stem, boardName, cleaned, via, padTop) => {
    expect(idfStem(name)).toBe(stem);
    expect(idfBoardName(name)).toBe(boardName);
    expect(cleanedEcxmlFileName(name)).toBe(cleaned);
    expect(thermalViaFileName(name, "both")).toBe(via);
    expect(thermalPadFileName(name, "top")).toBe(padTop);
  });

  it.each([
    ["top", "b_thermal_via_top.ecxml"],
    ["bottom", "b_thermal_via_bottom.ecxml"],
    ["all", "b_thermal_via_both.ecxml"],
    [undefined, "b_thermal_via_both.ecxml"],
  ])("via side %s", (side, name) => {
    expect(thermalViaFileName("b.emn", side)).toBe(name);
  });

  it.each([
    ["  board.emn  ", "board_floefd.xlsx"],
    [null, "active_components_floefd.xlsx"],
    ["   ", "active_components_floefd.xlsx"],
    ["x.tar.gz", "x.tar_floefd.xlsx"],
  ])("power list %j", (name, file) => {
    expect(powerListFileName(name)).toBe(file);
  });
});

describe("IDF text and numbers", () => {
  it.each([
    ["  R1 ", "R1"],
    ["", "FALLBACK"],
    [undefined, "FALLBACK"],
    ['A"B', "A_B"],
    ["R\u00011\tX", "R_1_X"],
    ["line\nbreak", "line_break"],
  ])("idfText(%j)", (value, text) => {
    expect(idfText(value, "FALLBACK")).toBe(text);
  });

  it.each([
    [12.7, "12.700000"],
    [-3.5, "-3.500000"],
    [undefined, "0.000000"],
    [Number.NaN, "0.000000"],
    [Infinity, "0.000000"],
    [1 / 3, "0.333333"],
  ])("formatIdfNumber(%s)", (value, text) => {
    expect(formatIdfNumber(value)).toBe(text);
  });

  it("dates are local, with two-digit fields", () => {
    expect(formatIdfDate(new Date(2026, 0, 5, 7, 8, 9))).toBe("2026/01/05.07:08:09");
    expect(formatIdfDate(new Date(2026, 11, 31, 23, 59, 58))).toBe("2026/12/31.23:59:58");
  });
});

describe("ECXML text and numbers", () => {
  it("escapes markup", () => {
    expect(escapeXml(`a&b<c>"d"'e'`)).toBe("a&amp;b&lt;c&gt;&quot;d&quot;&apos;e&apos;");
  });
  it.each([
    [0.0016, "0.001600000000"],
    [Number.NaN, "0.000000000000"],
    [-0.1, "-0.100000000000"],
  ])("formatEcxmlNumber(%s)", (value, text) => {
    expect(formatEcxmlNumber(value)).toBe(text);
  });
});

describe("leadingNumber reads what a thickness field holds", () => {
  it.each([
    ["1.6", 1.6],
    [" 2mm", 2],
    [".5", 0.5],
    ["abc", Number.NaN],
    ["", Number.NaN],
    ["-1", -1],
  ])("%j", (text, n) => {
    expect(leadingNumber(text)).toBe(n);
  });
});

describe("the active components", () => {
  // Instances as [active, side]; `undefined` leaves the field out.
  const boardOf = (rows: [boolean | undefined, unknown][]): PcbProject =>
    ({
      instances: Object.fromEntries(
        rows.map(([active, side], i) => [
          `U${i}`,
          { refDes: `U${i}`, partId: i % 2 ? "P1" : "MISSING", ...(active === undefined ? {} : { active }), side },
        ]),
      ),
      parts: { P1: { partNumber: "P1" } },
    }) as unknown as PcbProject;

  it.each<[string, [boolean | undefined, unknown][]]>([
    ["none", []],
    [
      "all inactive",
      [
        [false, "TOP"],
        [false, "BOTTOM"],
      ],
    ],
    ["active without the field, absent side", [[undefined, undefined]]],
    [
      "bottom only, as written in any case and with spaces",
      [
        [false, "TOP"],
        [true, " bottom "],
      ],
    ],
    [
      "top only, an unknown side counting as top",
      [
        [true, "SIDE"],
        [false, "BOTTOM"],
        [undefined, 3],
      ],
    ],
    [
      "both sides",
      [
        [true, "BOTTOM"],
        [false, "TOP"],
        [true, "Top"],
      ],
    ],
  ])("%s: found on a side as listing them finds them, and listed in slices as at once", (_, rows) => {
    const board = boardOf(rows);
    for (const side of ["top", "bottom", "both"] as const) {
      expect(hasActiveComponentOn(board, side)).toBe(filterBySide(activeComponents(board), side).length > 0);
    }
    const keys = Object.keys(board.instances);
    const sliced: ReturnType<typeof activeComponents> = [];
    for (let from = 0; from < keys.length; from += 2) appendActiveComponents(board, keys, from, from + 2, sliced);
    expect(sliced).toEqual(activeComponents(board));
  });
});
