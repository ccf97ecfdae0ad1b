import { describe, expect, it } from "vitest";
import { parseOdbContours } from "./contours";

const lines = (...l: string[]) => l.join("\n");
const xy = (loop: { x: number; y: number }[]) => loop.map((p) => [p.x, p.y]);

describe("parseOdbContours", () => {
  it("reads a closed island with running ids", () => {
    const loops = parseOdbContours(lines("OB 0 0 I", "OS 10 0", "OS 10 10", "OS 0 10", "OE"));
    expect(loops).toHaveLength(1);
    expect(loops[0].map((p) => p.id)).toEqual([1, 2, 3, 4]);
    expect(xy(loops[0])).toEqual([
      [0, 0],
      [10, 0],
      [10, 10],
      [0, 10],
    ]);
  });

  it.each([
    ["N", "0 1", 90, false],
    ["Y", "0 1", -270, true],
    ["Y", "0 -1", -90, false],
  ])("an arc with direction %s to (%s) sweeps %d", (dir, end, angle, largeArc) => {
    const [loop] = parseOdbContours(lines("OB 1 0 I", `OC ${end} 0 0 ${dir}`, "OE"));
    expect(loop[1]).toMatchObject({ angle, largeArc, arcCenterX: 0, arcCenterY: 0 });
  });

  it("stores a full circle contour and CR records in the circle form", () => {
    expect(parseOdbContours(lines("OB 5 0 H", "OC 5 0 0 0 Y", "OE"))).toEqual([
      [
        { x: 0, y: 0, id: 1 },
        { x: 5, y: 0, id: 2, angle: 360 },
      ],
    ]);
    const [circle, r1, r2] = parseOdbContours(lines("CR 2 3 1.5", "RC 0 0 4 2", "RC 1 1 1 1"));
    expect(circle).toEqual([
      { x: 2, y: 3, id: 1 },
      { x: 3.5, y: 3, id: 2, angle: 360 },
    ]);
    expect(xy(r1)).toEqual([
      [0, 0],
      [4, 0],
      [4, 2],
      [0, 2],
    ]);
    expect(xy(r2)).toEqual([
      [1, 1],
      [2, 1],
      [2, 2],
      [1, 2],
    ]);
  });

  it("drops one-point contours and gives an arc that opens a contour no sweep", () => {
    expect(parseOdbContours(lines("OB 1 1 I", "OE", "RC 0 0 1 1")).map((l) => l.length)).toEqual([4]);
    const [loop] = parseOdbContours(lines("OC 1 0 0 0 N", "OS 0 1", "OE"));
    expect(loop[0]).toEqual({ x: 1, y: 0, id: 1, arcCenterX: 0, arcCenterY: 0, largeArc: false });
  });

  it("settles a half circle without direction by the neighbouring segments", () => {
    const [loop] = parseOdbContours(lines("OB -1 -2 I", "OS 1 -2", "OS 1 0", "OC -1 0 0 0", "OE"));
    expect(loop[3].angle).toBe(180);
    // the same arc entered from above bulges the other way
    const [down] = parseOdbContours(lines("OB -1 2 I", "OS 1 2", "OS 1 0", "OC -1 0 0 0", "OE"));
    expect(down[3].angle).toBe(-180);
  });

  it("settles a hole's half circle away from the contour's centre", () => {
    const [loop] = parseOdbContours(lines("OB -1 0 H", "OS -1 -3", "OS 1 -3", "OS 1 0", "OC -1 0 0 0", "OE"));
    expect(loop[4].angle).toBe(180);
  });

  it("reads plain coordinate lines when no record gave a loop", () => {
    expect(xy(parseOdbContours(lines("0 0", "10 0", "# 10 5")).flat())).toEqual([
      [0, 0],
      [10, 0],
      [10, 5],
    ]);
  });

  // Segment lines are read in place: a number must end with its line, and
  // whatever is no plain segment is read by its tokens as before.
  it.each([
    ["plain", "OS 1 2", [[1, 2]]],
    ["tabs, signs and a bare point", "  os\t-1.5\t+2.  ", [[-1.5, 2]]],
    ["attributes after a semicolon", "OS 1 2;rest", [[1, 2]]],
    ["an exponent", "OS 1e3 2", [[1000, 2]]],
    ["other white space", "OS\u00a01\u30002", [[1, 2]]],
    ["x alone", "OS 1", []],
    ["x alone before a CR LF and a number", "OS 1\r\n2 3", []],
    ["x and a blank before a number on the next line", "OS 1 \n2", []],
    ["y glued to a word", "OS 1 2x", []],
  ])("reads a segment line with %s", (_name, line, points) => {
    const [loop] = parseOdbContours(lines("OB 0 0 I", line, "OS 5 5", "OE"));
    expect(xy(loop)).toEqual([[0, 0], ...points, [5, 5]]);
  });

  // Plain arc lines are read in place; a trailing ";" sends the same record
  // through its tokens, which must read it alike.
  it.each([
    "OC 0 1 0 0 N",
    "oc 0 1 0 0 y",
    "OC\t0\t-1\t0\t0",
    "OC 0 1. +0 -0 N",
    "OC 0 1 0 0 n  ",
    "OC 0 1 0 0 YES",
    "OC 0 1 0 0 N 7",
    "OC 1e0 0 0 0 Y",
    "OC 1 0 0 0\u00a0N",
  ])("reads the arc line %j as its tokens do", (line) => {
    const read = (arc: string) => parseOdbContours(lines("OB 1 0 I", "OS 0.5 0.5", arc, "OE"));
    expect(read(line)[0].length).toBe(3);
    expect(read(line)).toEqual(read(`${line};`));
  });

  it("reads CR-only line ends", () => {
    expect(parseOdbContours("OB 0 0 I\rOS 1 0\rOS 1 1\rOE\r")[0]).toHaveLength(3);
  });
});
