import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { PcbPart } from "@/features/board/model";
import { buildPowerListRows, exportComponentsExcel, thermalModelId, XLSX_TYPE } from "./powerList";
import { smallBoard } from "./testSupport";

const row = (part: Partial<PcbPart> | null, power?: number) =>
  buildPowerListRows(smallBoard({ components: [{ refDes: "U1", part, power }] }))[0];

describe("power list rows", () => {
  it.each([
    ["C:\\models\\U1_model.zip", "U1_model"],
    ["/home/u/x.tar.gz", "x.tar"],
    ["  plain  ", "plain"],
    ["", ""],
    [undefined, ""],
  ])("thermal model id of %j is %j", (path, id) => {
    expect(thermalModelId(path)).toBe(id);
  });

  it.each([
    [
      "a full part",
      { rjbKPerW: 4, rjcKPerW: 2, tjLimitC: 125, tcLimitC: 100 },
      1.5,
      ["2Resistor", 125, 100, 4, 2, 1.5],
    ],
    ["only J/B", { rjbKPerW: 4 }, undefined, ["Simple", 90, 75, 4, 10000000000, 0]],
    [
      "numbers as text",
      { rjbKPerW: " 7 ", rjcKPerW: "3.5" } as unknown as Partial<PcbPart>,
      0.2,
      ["2Resistor", 90, 75, 7, 3.5, 0.2],
    ],
    [
      "blank text counts as absent",
      { rjbKPerW: "", rjcKPerW: "1" } as unknown as Partial<PcbPart>,
      Number.NaN,
      ["Simple", 90, 75, 10000000000, 1, 0],
    ],
    ["the part missing", null, 2, ["Simple", 90, 75, 10000000000, 10000000000, 2]],
  ])("%s", (_name, part, power, [type, tj, tc, jb, jc, watts]) => {
    const r = row(part, power);
    expect(r["Model Type"]).toBe(type);
    expect(r.Filtered).toBe(0);
    expect([r["Max T. Junction"], r["Max T. Case"], r["Resistance J/B"], r["Resistance J/C"], r.Power]).toEqual([
      tj,
      tc,
      jb,
      jc,
      watts,
    ]);
  });

  it("has one row per active instance in instance order", () => {
    const rows = buildPowerListRows(
      smallBoard({ components: [{ refDes: "B" }, { refDes: "A", active: false }, { refDes: "C" }] }),
    );
    expect(rows.map((r) => r["Reference Designator"])).toEqual(["B", "C"]);
  });
});

describe("exportComponentsExcel", () => {
  it("writes a workbook that an independent reader reads back", async () => {
    const rows = buildPowerListRows(
      smallBoard({
        components: [
          { refDes: "U1", power: 0.75, part: { thermalModelPath: "/m/u1.zip", rjbKPerW: 4, rjcKPerW: 2 } },
          { refDes: "R&1", part: null },
        ],
      }),
    );
    const blob = await exportComponentsExcel(rows);
    expect(blob.type).toBe(XLSX_TYPE);
    const dir = mkdtempSync(join(tmpdir(), "corvadel-xlsx-"));
    try {
      const file = join(dir, "list.xlsx");
      writeFileSync(file, new Uint8Array(await blob.arrayBuffer()));
      const script = [
        "import json, sys, openpyxl",
        "wb = openpyxl.load_workbook(sys.argv[1])",
        "ws = wb.worksheets[0]",
        "rows = [[c.value for c in r] for r in ws.iter_rows()]",
        "widths = [ws.column_dimensions[c].width for c in 'ABCDEFGHI']",
        "print(json.dumps({'sheets': wb.sheetnames, 'rows': rows, 'widths': widths}))",
      ].join("\n");
      const out = JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, file], { encoding: "utf8" }));
      expect(out.sheets).toEqual(["Active Components"]);
      expect(out.rows[0]).toEqual([
        "Reference Designator",
        "Thermal Model ID",
        "Model Type",
        "Filtered",
        "Max T. Junction",
        "Max T. Case",
        "Resistance J/B",
        "Resistance J/C",
        "Power",
      ]);
      expect(out.rows[1].slice(4)).toEqual(["degC", "degC", "K/W", "K/W", "W"]);
      expect(out.rows[1].slice(0, 4).every((v: unknown) => v === null || v === "")).toBe(true);
      expect(out.rows[2]).toEqual(["U1", "u1", "2Resistor", 0, 90, 75, 4, 2, 0.75]);
      expect(out.rows[3][0]).toBe("R&1");
      expect(out.rows[3][1] === null || out.rows[3][1] === "").toBe(true);
      expect(out.rows[3].slice(2)).toEqual(["Simple", 0, 90, 75, 10000000000, 10000000000, 0]);
      // Stored widths carry the usual cell padding on top of the characters.
      expect(out.widths.map((w: number) => Math.floor(w))).toEqual([20, 18, 14, 10, 16, 14, 16, 16, 10]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
