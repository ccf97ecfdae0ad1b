import { describe, expect, it } from "vitest";
import {
  createEmptyProject,
  defaultPartThermal,
  getEntry,
  idfInstanceKey,
  idfPartId,
  normalizeIdfName,
  odbInstanceKey,
  odbPartId,
  putEntry,
} from "./model";

describe("createEmptyProject", () => {
  it("gives an empty board with zero stats and a fresh record each call", () => {
    const a = createEmptyProject();
    expect(a).toEqual({
      parts: {},
      instances: {},
      board: { outlineLoops: [], holes: [], thicknessMm: 0, stats: { width: 0, height: 0, thickness: 0 } },
      metadata: {},
    });
    const b = createEmptyProject();
    expect(b.board).not.toBe(a.board);
    expect(b.parts).not.toBe(a.parts);
  });

  it("survives a JSON round trip unchanged", () => {
    const p = createEmptyProject();
    expect(JSON.parse(JSON.stringify(p))).toEqual(p);
    expect("stackup" in p.board).toBe(false);
  });
});

describe("defaultPartThermal", () => {
  it("gives the defaults as a new record on every call", () => {
    const a = defaultPartThermal();
    expect(a).toEqual({
      tim: { enabled: false, thicknessMm: 1, materialName: "TIM-3" },
      via: { enabled: false, materialName: "Via-3810" },
    });
    const b = defaultPartThermal();
    b.tim.enabled = true;
    expect(a.tim.enabled).toBe(false);
    expect(b.tim).not.toBe(a.tim);
  });
});

describe("IDF part ids", () => {
  it.each([
    ["RES-100", "RES-100"],
    ['"RES-100"', "RES-100"],
    ["'RES-100'", "RES-100"],
    ["' RES-100 '", "RES-100"],
    ["  RES-100  ", "RES-100"],
    ['"RES-100', "RES-100"],
    ["RES-100'", "RES-100"],
    ['""RES-100""', '"RES-100"'],
    ['"', ""],
    ["", ""],
  ])("normalises %j to %j", (raw, expected) => {
    expect(normalizeIdfName(raw)).toBe(expected);
  });

  it("joins part number and package, part number first", () => {
    expect(idfPartId("'C-10u'", '"0805"')).toBe("C-10u::0805");
    expect(idfPartId(" C-10u", "0805")).toBe(idfPartId("C-10u", "'0805'"));
  });

  it("drops placements without a reference designator", () => {
    expect(idfInstanceKey("")).toBeNull();
    expect(idfInstanceKey("U1")).toBe("U1");
  });
});

describe("ODB++ part ids", () => {
  it.each([
    ["PN1", "QFN32", "U1", "PN1::QFN32"],
    ["PN1", "", "U1", "PN1::U1"],
    [" PN1", "QFN32 ", "U1", " PN1::QFN32 "],
  ])("part %j package %j refdes %j gives %j", (pn, pkg, ref, expected) => {
    expect(odbPartId(pn, pkg, ref)).toBe(expected);
  });

  it.each([
    ["U1", "PN1", "U1"],
    ["", "PN1", "PN1"],
    ["", "", null],
  ])("refdes %j part %j gives key %j", (ref, pn, expected) => {
    expect(odbInstanceKey(ref, pn)).toBe(expected);
  });
});

describe("map entries keyed by outside names", () => {
  it("stores and finds names that clash with Object's own members", () => {
    const map: Record<string, number> = {};
    putEntry(map, "__proto__", 1);
    putEntry(map, "constructor", 2);
    expect(Object.keys(map)).toEqual(["__proto__", "constructor"]);
    expect(getEntry(map, "__proto__")).toBe(1);
    expect(getEntry(map, "constructor")).toBe(2);
    expect(getEntry({}, "toString")).toBeUndefined();
    expect(JSON.parse(JSON.stringify(map))).toEqual(map);
  });
});
