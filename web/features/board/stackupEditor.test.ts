import { describe, expect, it } from "vitest";
import type { PcbStackup, StackupLayer } from "./model";
import {
  addLayer,
  applyStackup,
  changeLayerType,
  deleteLayer,
  formatThickness,
  fromUnit,
  moveLayer,
  normalizeLayerType,
  openStackup,
  readStackupNumber,
  readThicknessHint,
  stackupSaved,
} from "./stackupEditor";

const layer = (name: string, type: string, thickness?: number, extra: Partial<StackupLayer> = {}): StackupLayer => ({
  id: name,
  name,
  order: 9,
  type,
  side: "INNER",
  thickness,
  material: "",
  coverPercent: Number.NaN,
  source: "matrix",
  ...extra,
});

describe("opening", () => {
  it.each<[string, string, number[], number]>([
    ["empty field: 1.6 mm nominal, board = layer sum", "", [0.035, 1.53, 0.035], 1.6],
    ["0.1: nominal 0.2, dielectric 0.13, board 0.1", "0.1", [0.035, 0.13, 0.035], 0.1],
    ["2.0: dielectric 1.93", "2.0", [0.035, 1.93, 0.035], 2],
    ["unreadable field counts as none", "abc", [0.035, 1.53, 0.035], 1.6],
  ])("default stack-up, %s", (_name, field, thicknesses, board) => {
    const content = openStackup(null, readThicknessHint(field), null);
    expect(content.layers.map((l) => l.thickness).map((t) => Number(t!.toFixed(9)))).toEqual(thicknesses);
    expect(content.layers.map((l) => [l.name, l.type, l.side, l.material, l.order, l.source])).toEqual([
      ["Signal_1", "signal", "TOP", "Copper", 1, "user"],
      ["Dielectric_2", "dielectric", "INNER", "FR4", 2, "user"],
      ["Signal_3", "signal", "BOTTOM", "Copper", 3, "user"],
    ]);
    expect(content.boardThicknessMm).toBeCloseTo(board, 12);
  });

  it("normalises a read stack-up and keeps members it does not know", () => {
    const stackup: PcbStackup = {
      source: "matrix",
      layers: [
        layer("TOP", "Plane", undefined, { er: 4.2 }),
        layer("SM", "mask", 0.01, { material: "Green", coverPercent: 5 }),
        layer("X", "weird", 0.3),
      ],
      warnings: ["w"],
    };
    const content = openStackup(stackup, Number.NaN, 1.2);
    expect(content.layers.map((l) => [l.type, l.thickness, l.material, l.coverPercent, l.order, l.source])).toEqual([
      ["power", 0.035, "Copper", 90, 1, "user"],
      ["soldermask", 0.01, "Green", 5, 2, "user"],
      ["dielectric", 0.3, "FR4", 0, 3, "user"],
    ]);
    expect(content.layers[0].er).toBe(4.2);
    expect(content.boardThicknessMm).toBe(1.2);
    expect(openStackup(stackup, 0, 0).boardThicknessMm).toBeCloseTo(0.345, 12);
  });

  it.each([
    ["signal", "signal"],
    ["GROUND", "power"],
    ["plane", "power"],
    ["soldermask", "soldermask"],
    ["core", "dielectric"],
    [undefined, "dielectric"],
  ])("type %s normalises to %s", (type, expected) => expect(normalizeLayerType(type)).toBe(expected));
});

describe("edits", () => {
  const three = openStackup(null, Number.NaN, null).layers;

  it("add, move and delete renumber", () => {
    const added = addLayer(three);
    expect(added[3]).toMatchObject({
      name: "Layer_4",
      type: "dielectric",
      side: "INNER",
      thickness: 0.2,
      coverPercent: 0,
      material: "FR4",
      source: "user",
      order: 4,
    });
    const moved = moveLayer(added, 3, -1);
    expect(moved.map((l) => [l.name, l.order])).toEqual([
      ["Signal_1", 1],
      ["Dielectric_2", 2],
      ["Layer_4", 3],
      ["Signal_3", 4],
    ]);
    expect(moveLayer(moved, 0, -1).map((l) => l.name)).toEqual(moved.map((l) => l.name));
    expect(deleteLayer(moved, 0).map((l) => [l.name, l.order])).toEqual([
      ["Dielectric_2", 1],
      ["Layer_4", 2],
      ["Signal_3", 3],
    ]);
    expect(deleteLayer([three[0]], 0)).toHaveLength(1);
  });

  it("a type change keeps what the layer has and fills only what is missing", () => {
    expect(changeLayerType({ ...three[0], coverPercent: 33 }, "power")).toMatchObject({
      type: "power",
      material: "Copper",
      thickness: 0.035,
      coverPercent: 33,
    });
    expect(changeLayerType(layer("L", "signal"), "soldermask")).toMatchObject({
      material: "Solder Mask",
      thickness: 0.02,
      coverPercent: 0,
    });
  });

  it.each<[string, number | null]>([
    ["1.13", 1.13],
    [" 2 ", 2],
    ["0", 0],
    [".5", 0.5],
    ["1e-3", 0.001],
    ["", null],
    ["abc", null],
    ["12abc", null],
    ["-1", null],
    ["Infinity", null],
    ["   ", null],
  ])("typed %j reads %j", (text, value) => {
    const read = readStackupNumber(text);
    if (value === null) expect(read).toHaveProperty("error");
    else expect(read).toEqual({ value });
  });

  it("mil display and reading", () => {
    expect(formatThickness(0.035, "mil")).toBe("1.3780");
    expect(fromUnit(1, "mil")).toBeCloseTo(0.0254, 15);
    expect(formatThickness(undefined, "mm")).toBe("");
  });
});

describe("apply", () => {
  it("rounds sums to nine decimals: 0.035 + 1.13 + 0.035 is 1.2", () => {
    const layers = openStackup(null, Number.NaN, null).layers.map((l, i) => (i === 1 ? { ...l, thickness: 1.13 } : l));
    const { stackup, boardThicknessMm } = applyStackup({ layers, boardThicknessMm: 0 });
    expect(stackup.totalThickness).toBe(1.2);
    expect(boardThicknessMm).toBe(1.2);
    const defaults = applyStackup(openStackup(null, Number.NaN, null));
    expect(defaults.stackup.totalThickness).toBe(1.6);
    expect(defaults.boardThicknessMm).toBe(1.6);
  });

  it("clamps cover, floors thickness at 0, fills an empty material and renumbers", () => {
    const layers = [
      layer("A", "signal", -0.5, { material: "  ", coverPercent: 150 }),
      layer("B", "dielectric", 0.0350012, { material: " Rogers ", coverPercent: -3 }),
    ];
    const { stackup, boardThicknessMm } = applyStackup({ layers, boardThicknessMm: 1.50000000001 });
    expect(stackup.layers.map((l) => [l.thickness, l.material, l.coverPercent, l.order, l.source])).toEqual([
      [0, "Copper", 100, 1, "user"],
      [0.0350012, "Rogers", 0, 2, "user"],
    ]);
    expect(stackup).toMatchObject({ source: "user", totalThickness: 0.0350012, warnings: [] });
    expect(boardThicknessMm).toBe(1.5);
  });

  it.each<[string, PcbStackup, number, number | null, string]>([
    [
      "thickness given",
      { source: "user", totalThickness: 1.2, layers: [layer("a", "signal", 1.2)], warnings: [] },
      1.6,
      1.6,
      "[Stackup] Manual stackup saved (1 layers, PCB=1.6000 mm, Calc=1.2000 mm).",
    ],
    [
      "PCB 0 takes the layer total",
      { source: "user", totalThickness: 1.2, layers: [], warnings: [] },
      0,
      1.2,
      "[Stackup] Manual stackup saved (0 layers, PCB=1.2000 mm, Calc=1.2000 mm).",
    ],
    [
      "nothing at all changes nothing",
      { source: "user", layers: [], warnings: [] },
      0,
      null,
      "[Stackup] Manual stackup saved (0 layers, PCB=0.0000 mm, Calc=- mm).",
    ],
  ])("saved: %s", (_name, stackup, pcb, thickness, log) => {
    expect(stackupSaved(stackup, pcb)).toEqual({ thicknessMm: thickness, log });
  });
});

describe("the page's answer to Apply", () => {
  it.each<[string, number[], number, string, number | null]>([
    ["PCB 0 with layers of 1.2 mm sets the field to 1.2", [0.035, 1.13, 0.035], 0, "1.2", 1.2],
    ["no layers and no thickness changes neither", [], 0, "", null],
  ])("%s", async (_name, thicknesses, pcb, field, user) => {
    const { useWorkspaceStore, initialWorkspaceValues } = await import("./store");
    const { applyStackupToPage } = await import("./useBoardSidebar");
    useWorkspaceStore.setState(initialWorkspaceValues());
    const content = { layers: thicknesses.map((t, i) => layer(`L${i}`, "signal", t)), boardThicknessMm: pcb };
    const { stackup, boardThicknessMm } = applyStackup(content);
    const kept: PcbStackup[] = [];
    const logs: [string, string | undefined][] = [];
    applyStackupToPage(
      stackup,
      boardThicknessMm,
      (s) => kept.push(s),
      (m, l) => logs.push([m, l]),
    );
    expect(kept).toEqual([stackup]);
    expect(useWorkspaceStore.getState().thickness).toBe(field);
    expect(useWorkspaceStore.getState().userThicknessMm).toBe(user);
    expect(logs[0][1]).toBe("success");
    expect(logs[0][0]).toMatch(/^\[Stackup\] Manual stackup saved \(\d+ layers, PCB=/);
  });
});
