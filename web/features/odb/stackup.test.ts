import { describe, expect, it } from "vitest";
import { encodeText, type ArchiveEntry } from "./archive";
import { layerBlocks, parseOdbStackup, STACKUP_WARNINGS } from "./stackup";

const entries = (files: Record<string, string>): ArchiveEntry[] =>
  Object.entries(files).map(([path, text]) => ({ path, data: encodeText(text) }));

function layer(row: number | undefined, type: string, name: string, context = "BOARD", extra = ""): string {
  return `LAYER {\n${row === undefined ? "" : `ROW=${row}\n`}CONTEXT=${context}\nTYPE=${type}\nNAME=${name}\n${extra}}\n`;
}

const THREE = [
  layer(1, "SIGNAL", "top"),
  layer(2, "DIELECTRIC", "d1"),
  layer(4, "DRILL", "drill"),
  layer(3, "SIGNAL", "bottom"),
].join("");

describe("parseOdbStackup", () => {
  it("keeps the board's physical layers, sides from their names", () => {
    const s = parseOdbStackup(entries({ "job/matrix/matrix": THREE }))!;
    expect(s.layers.map((l) => [l.name, l.type, l.side, l.order, l.source])).toEqual([
      ["top", "signal", "TOP", 1, "matrix"],
      ["d1", "dielectric", "UNKNOWN", 2, "matrix"],
      ["bottom", "signal", "BOTTOM", 3, "matrix"],
    ]);
    expect(s.layers[0].raw).toBe("ROW=1;TYPE=SIGNAL;NAME=top;CONTEXT=BOARD");
    expect(s.totalThickness).toBeUndefined();
    expect(s.warnings).toEqual([STACKUP_WARNINGS.noThickness]);
    expect(s.source).toBe("matrix");
  });

  it("gives the outer copper layers the outer sides", () => {
    const s = parseOdbStackup(
      entries({ "matrix/matrix": ["sig1", "sig2", "sig3"].map((n) => layer(undefined, "SIGNAL", n)).join("") }),
    )!;
    expect(s.layers.map((l) => l.side)).toEqual(["TOP", "UNKNOWN", "BOTTOM"]);
    expect(s.layers.map((l) => l.id)).toEqual(["1", "2", "3"]);
  });

  it("reads MIXED layers as copper signal layers", () => {
    const matrix = [
      layer(1, "SIGNAL", "TOP"),
      layer(2, "DIELECTRIC", "D1"),
      layer(3, "MIXED", "LAYER-2"),
      layer(4, "DIELECTRIC", "D2"),
      layer(5, "SIGNAL", "BOTTOM"),
    ].join("");
    const s = parseOdbStackup(entries({ "matrix/matrix": matrix }))!;
    expect(s.layers.map((l) => l.type)).toEqual(["signal", "dielectric", "signal", "dielectric", "signal"]);
    expect(s.layers[2].raw).toBe("ROW=3;TYPE=MIXED;NAME=LAYER-2;CONTEXT=BOARD");
  });

  it("reads matrix blocks split at CR only", () => {
    const s = parseOdbStackup(entries({ "matrix/matrix": THREE.replace(/\n/g, "\r") }))!;
    expect(s.layers.map((l) => l.name)).toEqual(["top", "d1", "bottom"]);
  });

  it("fills values from the layer attribute lists in their order", () => {
    const s = parseOdbStackup(
      entries({
        "job/matrix/matrix": THREE,
        "job/steps/pcb/layers/TOP/attrlist": "UNITS=INCH\n.copper_weight = 1\n.layer_thickness = 0.0014\n",
        // lines ended by CR alone
        "job/steps/pcb/layers/bottom/attrlist": "UNITS=INCH\r.copper_weight = 1\r",
        "job/steps/pcb/layers/d1/attrlist": ".layer_dielectric = 0.05\n.dielectric_constant = 4.2\n",
      }),
      { jobUnit: "MM" },
    )!;
    expect(s.layers[0].thickness).toBeCloseTo(0.03556, 9);
    expect(s.layers[0].copperThickness).toBeCloseTo(0.0342857143, 9);
    expect(s.layers[2].thickness).toBeCloseTo(0.0342857143, 9);
    // no unit line: the job's unit
    expect(s.layers[1]).toMatchObject({ thickness: 0.05, dielectricThickness: 0.05, er: 4.2 });
    expect(s.totalThickness).toBeCloseTo(0.03556 + 0.05 + 0.0342857143, 9);
    expect(s.warnings).toEqual([]);
  });

  it("reads attribute lists without a unit line in inches when the job gives none", () => {
    const s = parseOdbStackup(
      entries({ "matrix/matrix": THREE, "steps/pcb/layers/d1/attrlist": ".layer_dielectric=0.01\n" }),
    )!;
    expect(s.layers[1].thickness).toBeCloseTo(0.254, 9);
  });

  it("merges stack-up text rows into the matrix layers", () => {
    const s = parseOdbStackup(
      entries({
        "matrix/matrix": THREE,
        "misc/stackup":
          "# comment\ntop thickness=0.035 material=copper\ndielectric_thickness: 0.2 mm er=4.5\nthk=2 mil\n",
      }),
    )!;
    expect(s.source).toBe("merged");
    expect(s.layers[0]).toMatchObject({ thickness: 0.035, material: "copper", source: "merged" });
    expect(s.layers[1]).toMatchObject({ dielectricThickness: 0.2, er: 4.5, source: "merged" });
    expect(s.layers[1].thickness).toBeCloseTo(0.0508, 9);
  });

  it("gives a stack-up text alone no layers, and nothing without either file", () => {
    expect(parseOdbStackup(entries({ "matrix/stackup": "top thickness=1" }))).toEqual({
      source: "stackup",
      layers: [],
      warnings: [STACKUP_WARNINGS.noMatrix, STACKUP_WARNINGS.noLayers],
    });
    expect(parseOdbStackup(entries({ "misc/info": "UNITS=MM" }))).toBeNull();
  });
});

describe("matrix blocks in one pass", () => {
  it.each([
    ["LAYER {a}LAYER {b}", ["a", "b"]],
    ["LAYER {a}\nLAYER {b", ["a"]],
    ["LAYER {a LAYER {b}", ["a LAYER {b"]],
    ["layer\n{a}", ["a"]],
    ["XLAYER {a}", []],
    ["LAYER {\nLAYER {\nLAYER {", []],
  ])("%j", (text, bodies) => expect(layerBlocks(text)).toEqual(bodies));

  it("reads one attribute list for every matrix layer of its name", () => {
    const matrix = [layer(1, "SIGNAL", "top"), layer(2, "SIGNAL", "top"), layer(3, "SIGNAL", "TOP")].join("");
    const s = parseOdbStackup(
      entries({ "job/matrix/matrix": matrix, "job/steps/pcb/layers/top/attrlist": "UNITS=MM\n.copper_weight = 1\n" }),
    )!;
    expect(s.layers.map((l) => l.copperThickness)).toEqual([0.0342857143, 0.0342857143, 0.0342857143]);
  });
});
