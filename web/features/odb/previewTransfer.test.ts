// The result's crossing from the worker: what the page rebuilds is what the
// reader gave, field for field and in order, on a real archive and on the
// optional fields one by one.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { parseOdbPreview, type OdbPreviewResult } from "./browser/preview";
import type { OdbPreviewComponent } from "./components";
import { packOdbPreview, unpackOdbPreview } from "./previewTransfer";
import { fixture, missing } from "@/frame/testFixtures";

const SAMPLE = fixture("odbpp", "sample_design.tgz");

/** Packed, handed over as the worker does, unpacked. */
function crossed(result: OdbPreviewResult): OdbPreviewResult {
  const { packed, transfer } = packOdbPreview(result);
  const arrived = structuredClone(packed, { transfer });
  expect(packed.x.byteLength).toBe(0);
  return unpackOdbPreview(arrived);
}

const keysOf = (result: OdbPreviewResult) => result.components.map((c) => Object.keys(c).join(","));

describe("the preview result's crossing", () => {
  const outline = [[{ x: 0, y: 0, id: 1 }]];
  const base: OdbPreviewComponent = {
    packageType: "SOIC8",
    partNumber: "LM317",
    refDes: "U1",
    x: 1.5,
    y: -2,
    rotation: 90,
    side: "TOP",
    footprint: null,
    geometry: null,
    active: true,
    visible: true,
  };
  // The reader's field order.
  const ORDER = [
    "packageType",
    "partNumber",
    "refDes",
    "x",
    "y",
    "rotation",
    "side",
    "height",
    "footprint",
    "description",
    "geometry",
    "sizeX",
    "sizeY",
    "shapeHint",
    "active",
    "visible",
  ];
  const ordered = (c: OdbPreviewComponent) =>
    Object.fromEntries(
      ORDER.filter((k) => k in c).map((k) => [k, c[k as keyof OdbPreviewComponent]]),
    ) as unknown as OdbPreviewComponent;
  const given: OdbPreviewComponent[] = [
    base,
    { ...base, refDes: "U2", side: "BOTTOM", height: 1.2, footprint: "SO8", description: "", geometry: outline },
    { ...base, refDes: "U3", geometry: outline, sizeX: 4, sizeY: 5, shapeHint: "circle" },
    { ...base, refDes: "", height: 0, sizeX: 2, active: false, visible: false },
    // Texts of any content, lengths in UTF-16 units: a zero byte, a line break, a pair of surrogates.
    { ...base, refDes: "R\u00001", partNumber: "10k\u03a9 \u{1f600}", footprint: "", description: "a\nb" },
  ];
  const components = given.map(ordered);
  const result = {
    components,
    boardOutline: [],
    pcbStats: { width: 1, height: 2, thickness: 0 },
    stackup: null,
    count: 5,
    debug: { totalEntries: 3 },
  } as unknown as OdbPreviewResult;

  it("gives back every component with its own fields, outlines shared again", () => {
    const back = crossed(structuredClone(result));
    expect(back).toStrictEqual(result);
    expect(keysOf(back)).toEqual(keysOf(result));
    expect(Object.keys(back)).toEqual(Object.keys(result));
    expect(back.components[1].geometry).toBe(back.components[2].geometry);
  });

  it.skipIf(missing(SAMPLE))("gives back a real archive's result", async () => {
    const read = await parseOdbPreview(new File([readFileSync(SAMPLE)], "sample_design.tgz"));
    const back = crossed(read);
    expect(back).toStrictEqual(read);
    expect(keysOf(back)).toEqual(keysOf(read));
  });
});
