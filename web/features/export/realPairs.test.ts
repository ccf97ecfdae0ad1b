// The real IDF pairs of the shared fixture folder through every writer.
// Read in place and skipped when the folder is absent.

import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { PcbProject } from "@/features/board/model";
import { parseEmn } from "@/features/idf/emn";
import { parseEmpDetailed } from "@/features/idf/emp";
import { buildCleanedEcxml } from "./cleanedEcxml";
import { buildCleanedIdfPackage, buildCleanedIdfTexts } from "./idfPackage";
import { buildPowerListRows, exportComponentsExcel } from "./powerList";
import { activeComponents, idfText } from "./text";
import { buildThermalPadEcxml, buildThermalViaEcxml } from "./thermalEcxml";
import { buildIdfProject } from "@/features/idf/buildProject";
import { blocksOf, expectValidEcxml, FIXTURES, xyzOf } from "./testSupport";
import { missing } from "@/frame/testFixtures";

const IDF = join(FIXTURES, "idf");

const PAIRS = [
  // board file, library file, placements, board width and height in mm (true outline), holes
  { emn: "beaglebone.emn", emp: "beaglebone.emp", placements: 447, width: 86.36, height: 54.61, holes: 961 },
  { emn: "esp.emn", emp: "esp.emp", placements: 218, width: 100, height: 58, holes: 452 },
  { emn: "board.emn", emp: "library.emp", placements: 11, width: 134.62, height: 149.86, holes: 91 },
];

let work: string;
beforeAll(() => {
  work = mkdtempSync(join(tmpdir(), "corvadel-pairs-"));
});
afterAll(() => rmSync(work, { recursive: true, force: true }));

const python = (script: string, ...args: string[]) =>
  JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, ...args], { encoding: "utf8" }));

const UNZIP = [
  "import json, sys, zipfile",
  "z = zipfile.ZipFile(sys.argv[1])",
  "assert z.testzip() is None",
  "print(json.dumps({'names': z.namelist(), 'stored': [i.compress_type == zipfile.ZIP_STORED for i in z.infolist()],",
  "  'texts': [z.read(n).decode('utf-8') for n in z.namelist()]}))",
].join("\n");

describe.skipIf(missing(IDF))("real IDF pairs through every writer", () => {
  describe.each(PAIRS)("$emn", (pair) => {
    let project: PcbProject;
    beforeAll(() => {
      // The import's model before library matching: every component active.
      project = buildIdfProject(
        readFileSync(join(IDF, pair.emn), "utf8"),
        readFileSync(join(IDF, pair.emp), "utf8"),
        pair.emn,
      ).project;
    });

    it("the cleaned ECXML validates with the board's size and one block per component", () => {
      const xml = buildCleanedEcxml(project, pair.emn);
      expectValidEcxml(xml);
      const size = xyzOf(xml, "printedCircuitBoard>[\\s\\S]*?<size");
      expect(size[0]).toBeCloseTo(pair.width / 1000, 6);
      expect(size[1]).toBeCloseTo(pair.height / 1000, 6);
      const blocks = blocksOf(xml);
      expect(blocks).toHaveLength(pair.placements);
      expect(blocks.every((b) => b.material === "Component_Default")).toBe(true);
    });

    it("the thermal via and pad models validate", () => {
      const withGeometry = activeComponents(project).filter((c) => (c.part?.geometry?.length ?? 0) > 0).length;
      const via = buildThermalViaEcxml(project, {});
      const pad = buildThermalPadEcxml(project, { padThicknessMm: 1, pcbThicknessMm: project.board.thicknessMm });
      const bottomVia = buildThermalViaEcxml(project, { sideFilter: "bottom", includeMaterial: false });
      expectValidEcxml(via, pad, bottomVia);
      expect(blocksOf(via)).toHaveLength(withGeometry);
      expect(blocksOf(pad)).toHaveLength(pair.placements);
    });

    it("the cleaned package opens in another ZIP reader and reads back as the board", async () => {
      const pkg = buildCleanedIdfPackage(project, pair.emn, true);
      const file = join(work, pkg.filename);
      writeFileSync(file, new Uint8Array(await pkg.blob.arrayBuffer()));
      const zip = python(UNZIP, file);
      const stem = pair.emn.replace(/\.emn$/, "");
      expect(zip.names).toEqual([`${stem}_cleaned.emn`, `${stem}_cleaned.emp`]);
      expect(zip.stored).toEqual([true, true]);
      const board = parseEmn(zip.texts[0]);
      const library = parseEmpDetailed(zip.texts[1]);
      expect(board.diagnostics ?? []).toEqual([]);
      expect(library.diagnostics).toEqual([]);
      const placed = (c: { refDes: string; x: number; y: number; rotation: number; side: string }) => [
        c.refDes,
        c.x.toFixed(6),
        c.y.toFixed(6),
        c.rotation.toFixed(6),
        c.side,
      ];
      expect(board.components.map(placed)).toEqual(
        activeComponents(project).map(({ instance }) =>
          placed({ ...instance, refDes: idfText(instance.refDes, "UNKNOWN_REF") }),
        ),
      );
      expect(board.holes).toHaveLength(pair.holes);
      // Every hole where the model has it, in millimetres, inside the board.
      const b = board.stats;
      expect(b.width).toBeCloseTo(project.board.stats.width, 4);
      const outline = board.outlineLoops.flat();
      const minX = Math.min(...outline.map((p) => p.x));
      const minY = Math.min(...outline.map((p) => p.y));
      for (const h of board.holes) {
        expect(h.x).toBeGreaterThanOrEqual(minX - 1);
        expect(h.x).toBeLessThanOrEqual(minX + pair.width + 1);
        expect(h.y).toBeGreaterThanOrEqual(minY - 1);
        expect(h.y).toBeLessThanOrEqual(minY + pair.height + 1);
      }
      for (const h of project.board.holes) {
        expect(
          board.holes.some(
            (r) => Math.abs(r.x - h.x) < 1e-5 && Math.abs(r.y - h.y) < 1e-5 && Math.abs(r.dia - h.dia) < 1e-5,
          ),
        ).toBe(true);
      }
    });

    it("the cleaned package re-imports with the same active components and powers", () => {
      // The library knows the first part only; the user turned two more components on and gave them powers.
      const instances = Object.values(project.instances);
      const first = project.parts[instances[0].partId];
      const records = [{ partNumber: first.partNumber, power: 0.5 }];
      const matched = buildIdfProject(
        readFileSync(join(IDF, pair.emn), "utf8"),
        readFileSync(join(IDF, pair.emp), "utf8"),
        pair.emn,
        records,
      ).project;
      const edited: PcbProject = { ...matched, instances: { ...matched.instances } };
      for (const instance of Object.values(matched.instances)
        .filter((i) => !i.active)
        .slice(0, 2)) {
        edited.instances[instance.refDes] = { ...instance, active: true, powerDissipationW: 1.1 };
      }
      const summary = (p: PcbProject) => {
        const on = Object.values(p.instances).filter((i) => i.active);
        const heat = on.reduce((sum, i) => sum + (i.powerDissipationW ?? 0), 0);
        return { active: on.map((i) => idfText(i.refDes, "UNKNOWN_REF")), heat: heat.toFixed(6) };
      };
      const texts = buildCleanedIdfTexts(edited, pair.emn, true);
      const back = buildIdfProject(texts.emn, texts.emp, `${pair.emn}_cleaned.emn`, records).project;
      expect(summary(back)).toEqual(summary(edited));
      expect(summary(edited).active.length).toBeGreaterThan(2);
    });

    it("the power list opens in openpyxl with one row per component", async () => {
      const file = join(work, `${pair.emn}.xlsx`);
      writeFileSync(
        file,
        new Uint8Array(await (await exportComponentsExcel(buildPowerListRows(project))).arrayBuffer()),
      );
      const out = python(
        "import json, sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\nprint(json.dumps([[c.value for c in r] for r in ws.iter_rows()]))",
        file,
      );
      expect(out).toHaveLength(pair.placements + 2);
      expect(out.slice(2).map((r: unknown[]) => r[0])).toEqual(activeComponents(project).map((c) => c.instance.refDes));
    });
  });
});
