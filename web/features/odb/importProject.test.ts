import { describe, expect, it } from "vitest";
import type { OdbPreviewComponent } from "./components";
import {
  buildOdbDiagnosticsMetadata,
  buildOdbProject,
  heightCoverage,
  importDiagnostics,
  odbPartKey,
  odbStackupForPage,
  projectHeightCoverage,
  type OdbPreviewData,
} from "./importProject";

function comp(over: Partial<OdbPreviewComponent>): OdbPreviewComponent {
  return {
    packageType: "SOIC8",
    partNumber: "ABC",
    refDes: "U1",
    x: 0,
    y: 0,
    rotation: 0,
    side: "TOP",
    footprint: null,
    geometry: null,
    active: true,
    visible: true,
    ...over,
  };
}

const SQUARE = [
  [
    { x: 0, y: 0, id: 0 },
    { x: 10, y: 0, id: 1 },
    { x: 10, y: 5, id: 2 },
    { x: 0, y: 5, id: 3 },
  ],
];

function result(components: OdbPreviewComponent[], over: Partial<OdbPreviewData> = {}): OdbPreviewData {
  return {
    components,
    boardOutline: SQUARE,
    pcbStats: { width: 10, height: 5, thickness: 1.6 },
    stackup: null,
    count: components.length,
    ...over,
  };
}

describe("preview result to board model", () => {
  it("keys instances by refdes, else part number, and lets a later duplicate win", () => {
    const p = buildOdbProject(
      result([
        comp({ refDes: "", partNumber: "" }),
        comp({ refDes: "U1", x: 1 }),
        comp({ refDes: "", partNumber: "PN9", packageType: "" }),
        comp({ refDes: "U1", x: 7, rotation: 270, side: "BOTTOM" }),
      ]),
      "job.tgz",
    );
    expect(Object.keys(p.instances)).toEqual(["U1", "PN9"]);
    expect(p.instances.U1).toEqual({
      refDes: "U1",
      partId: "ABC::SOIC8",
      x: 7,
      y: 0,
      rotation: 270,
      side: "BOTTOM",
      active: true,
      visible: true,
    });
    expect(p.instances.PN9.partId).toBe("PN9::");
    expect(p.metadata).toEqual({ sourceFormat: "odb", sourceFileName: "job.tgz" });
  });

  it("shares a part between components and names a part without package by its refdes", () => {
    const p = buildOdbProject(
      result([
        comp({ refDes: "U1", height: 1.2, description: "", sizeX: 5, sizeY: 4, footprint: "SO8" }),
        comp({ refDes: "U2", height: 9 }),
        comp({ refDes: "U3", packageType: "" }),
      ]),
      "j.tgz",
    );
    expect(Object.keys(p.parts)).toEqual(["ABC::SOIC8", "ABC::U3"]);
    expect(p.parts["ABC::SOIC8"]).toMatchObject({
      partNumber: "ABC",
      packageType: "SOIC8",
      footprint: "SO8",
      heightMm: 1.2,
      lengthMm: 5,
      widthMm: 4,
      materialName: "Typical Plastic Package",
    });
    expect(p.parts["ABC::SOIC8"]).not.toHaveProperty("description");
    expect(p.parts["ABC::U3"].packageType).toBe("ABC");
    expect(odbPartKey({ partNumber: "ABC", packageType: "", refDes: "U3" })).toBe("ABC::U3");
  });

  it.each([
    ["a later component's geometry", [comp({ refDes: "U1" }), comp({ refDes: "U2", geometry: SQUARE })], SQUARE],
    [
      "the circle fallback",
      [comp({ sizeX: 2, sizeY: 2.3, shapeHint: "circle" })],
      [
        [
          { x: 0, y: 0 },
          { x: 1.15, y: 0, angle: 360 },
        ],
      ],
    ],
    [
      "the rectangle when a circle's sizes differ by more",
      [comp({ sizeX: 2, sizeY: 2.5, shapeHint: "Circle" as "circle" })],
      [
        [
          { x: -1, y: -1.25 },
          { x: 1, y: -1.25 },
          { x: 1, y: 1.25 },
          { x: -1, y: 1.25 },
        ],
      ],
    ],
    [
      "geometry over an earlier fallback only when nothing was noted",
      [comp({ refDes: "U1", sizeX: 4, sizeY: 2 }), comp({ refDes: "U2", geometry: SQUARE })],
      [
        [
          { x: -2, y: -1 },
          { x: 2, y: -1 },
          { x: 2, y: 1 },
          { x: -2, y: 1 },
        ],
      ],
    ],
  ])("outline from %s", (_name, components, geometry) => {
    const p = buildOdbProject(result(components), "j.tgz");
    expect(p.parts["ABC::SOIC8"].geometry).toEqual(geometry);
  });

  it("leaves a part without geometry or size without an outline", () => {
    const p = buildOdbProject(result([comp({ sizeX: 0, sizeY: 3 })]), "j.tgz");
    expect(p.parts["ABC::SOIC8"]).not.toHaveProperty("geometry");
  });

  it.each([
    ["a thickness keeps the reader's stats", SQUARE, 1.6, { width: 10, height: 5, thickness: 1.6 }],
    ["no thickness keeps the outline's size", SQUARE, 0, { width: 10, height: 5, thickness: 0 }],
    ["no thickness and no outline takes the spread", [], 0, { width: 30, height: 100, thickness: 0 }],
  ])("board size: %s", (_name, outline, thickness, stats) => {
    const p = buildOdbProject(
      result([comp({ refDes: "A", x: 10, y: 4 }), comp({ refDes: "B", x: 40, y: 4 })], {
        boardOutline: outline,
        pcbStats: { width: outline.length > 0 ? 10 : 0, height: outline.length > 0 ? 5 : 0, thickness },
      }),
      "j.tgz",
    );
    expect(p.board.stats).toEqual(stats);
    expect(p.board.thicknessMm).toBe(thickness);
    expect(p.board.outlineLoops).toEqual(outline);
  });

  it("gives a single component without outline a 100 x 100 board", () => {
    const p = buildOdbProject(result([comp({})], { boardOutline: [], pcbStats: undefined }), "j.tgz");
    expect(p.board.stats).toEqual({ width: 100, height: 100, thickness: 0 });
  });

  it("gives the working stack-up each layer's default copper cover", () => {
    const layer = { id: "l", name: "n", order: 1, side: "TOP", material: "Copper", source: "matrix", raw: "" };
    const s = odbStackupForPage({
      source: "matrix",
      warnings: [],
      layers: [
        { ...layer, type: "signal" },
        { ...layer, type: "plane" },
        { ...layer, type: "dielectric" },
      ],
    });
    expect(s?.layers.map((l) => l.coverPercent)).toEqual([20, 90, 0]);
    expect(odbStackupForPage(null)).toBeNull();
  });
});

describe("height coverage", () => {
  it("tells parsed heights from library ones and missing ones", () => {
    const heights: Record<string, number | undefined> = { a: 1, b: 2, c: 0, d: undefined };
    expect(heightCoverage(new Set(["a"]), [" a ", "b", "c", "d", "b"], (id) => heights[id])).toEqual({
      directParsed: 1,
      libraryOrDerived: 2,
      missing: 2,
    });
  });

  it("adds HEIGHT_COVERAGE_MISSING only when parts lack a height", () => {
    const all = result([comp({ refDes: "U1", height: 1 }), comp({ refDes: "U2", height: 1 })]);
    const allCoverage = projectHeightCoverage(all, buildOdbProject(all, "j"));
    expect(allCoverage).toEqual({
      parts: { directParsed: 1, libraryOrDerived: 0, missing: 0 },
      instances: { directParsed: 2, libraryOrDerived: 0, missing: 0 },
    });
    expect(importDiagnostics(undefined, allCoverage)).toEqual({ total: 0, warningCount: 0, errorCount: 0, issues: [] });

    const some = result([comp({ refDes: "U1", height: 1 }), comp({ refDes: "R1", partNumber: "R" })]);
    const summary = {
      total: 1,
      warningCount: 1,
      errorCount: 0,
      issues: [{ level: "warning" as const, code: "X", message: "m" }],
    };
    const out = importDiagnostics(summary, projectHeightCoverage(some, buildOdbProject(some, "j")));
    expect(out).toEqual({
      total: 2,
      warningCount: 1,
      errorCount: 0,
      issues: [
        summary.issues[0],
        { level: "info", code: "HEIGHT_COVERAGE_MISSING", message: "Height missing for 1 part(s) and 1 instance(s)." },
      ],
    });
    expect(summary.issues).toHaveLength(1);
  });
});

describe("import facts", () => {
  const coverage = {
    parts: { directParsed: 1, libraryOrDerived: 2, missing: 3 },
    instances: { directParsed: 4, libraryOrDerived: 5, missing: 6 },
  };

  it("copies the debug facts", () => {
    const r = result([comp({})], {
      stackup: { source: "matrix", warnings: [], layers: [] },
      debug: {
        totalEntries: 9,
        placementCandidateCount: 3,
        matchedPlacementPaths: ["a", "b"],
        detectedUnit: "INCH",
        rotationMode: "raw",
        rotationDecision: "auto:default->raw",
        sourceApp: "Tool 1",
      },
    });
    expect(buildOdbDiagnosticsMetadata(r, "cw", 42, coverage)).toEqual({
      diagnosticsRunAt: 42,
      detectedUnit: "INCH",
      rotationMode: "raw",
      rotationDecision: "auto:default->raw",
      sourceApp: "Tool 1",
      componentCount: 1,
      archiveEntryCount: 9,
      placementCandidateCount: 3,
      matchedPlacementFileCount: 2,
      stackupLayerCount: 0,
      boardWidth: 10,
      boardHeight: 5,
      boardThickness: 1.6,
      heightDirectPartCount: 1,
      heightLibraryOrDerivedPartCount: 2,
      heightMissingPartCount: 3,
      heightDirectInstanceCount: 4,
      heightLibraryOrDerivedInstanceCount: 5,
      heightMissingInstanceCount: 6,
    });
  });

  it.each([
    ["cw", "cw"],
    ["auto", "raw"],
    ["raw", "raw"],
  ] as const)("without debug, %s requested records %s", (requested, recorded) => {
    const facts = buildOdbDiagnosticsMetadata(result([]), requested, 1, coverage);
    expect(facts.rotationMode).toBe(recorded);
    expect(facts.detectedUnit).toBeUndefined();
    expect(facts.stackupLayerCount).toBeUndefined();
  });
});
