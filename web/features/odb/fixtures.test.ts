// Real ODB++ archives from ECAD tools, read from the shared fixture folder
// beside the repository (never copied into it). Skipped when it is absent.
import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it } from "vitest";
import { placePoint } from "@/features/board/geometry";
import { odbPartId } from "@/features/board/model";
import { entryText, readArchive, splitLines, type ArchiveEntry } from "./archive";
import { attachPackageData, buildPackageMap, parseComponentRecords, placementSideHint } from "./components";
import { parseOdbPreview, stepOfPath, type OdbPreviewResult } from "./browser/preview";
import { effectiveUnitWord, lengthFactor, readUnitWord } from "./units";
import { fixture, missing } from "@/frame/testFixtures";

const ODB = `${fixture("odbpp")}/`;
const COPPER = ["signal", "plane", "power", "ground"];

interface Expectation {
  archive: string;
  unit: string;
  width: number;
  height: number;
  thickness: number;
  issues: string[];
  layers: number;
  copper: number;
  top: number;
  bottom: number;
  partIds: number;
  heights: number;
  /** A few components as the model holds them. */
  samples: { refDes: string; side: string; x: number; y: number; rotation: number; height?: number; partId: string }[];
  /** Parts with toeprint pins checked against their package, per side. */
  pinned: { top: number; bottom: number };
}

const CASES: Expectation[] = [
  {
    archive: "sample_design.tgz",
    unit: "INCH",
    width: 167.005,
    height: 134.112,
    thickness: 2.286,
    issues: [],
    layers: 19,
    copper: 8,
    top: 440,
    bottom: 373,
    partIds: 144,
    heights: 791,
    samples: [
      {
        refDes: "U20",
        side: "BOTTOM",
        x: -30.099,
        y: 74.7395,
        rotation: 90,
        height: 1.1938,
        partId: "G8370240-001::TSSOP48_0196_01A",
      },
    ],
    pinned: { top: 437, bottom: 370 },
  },
  {
    archive: "video-odb.tgz",
    unit: "MM",
    width: 312.039,
    height: 106.68,
    thickness: 0,
    issues: ["THICKNESS_MISSING"],
    layers: 11,
    copper: 4,
    top: 86,
    bottom: 103,
    partIds: 32,
    heights: 0,
    samples: [
      { refDes: "BUS1", side: "TOP", x: 158.115, y: -158.75, rotation: 0, partId: "footprints_BUSPCI::BUSPCI" },
      // a bottom part whose package is stored mirrored: file angle 270, flag M
      {
        refDes: "C2",
        side: "BOTTOM",
        x: 345.567,
        y: -67.437,
        rotation: 90,
        partId: "footprints_R_1206_3216Metric_Pad1.30x1.75mm_HandSolder::R_1206_3216Metric_Pad1.30x1.75mm_HandSolder",
      },
    ],
    pinned: { top: 86, bottom: 103 },
  },
];

/** Package pins of each package index, from the PIN records of eda/data, in file units. */
function packagePins(text: string): Map<string, { x: number; y: number }[]> {
  const pins = new Map<string, { x: number; y: number }[]>();
  let current: { x: number; y: number }[] | null = null;
  for (const raw of splitLines(text)) {
    const line = raw.trim();
    const pkg = /^#\s*PKG\s+(\d+)/.exec(line);
    if (pkg !== null) {
      current = [];
      pins.set(pkg[1], current);
      continue;
    }
    const pin = /^PIN\s+\S+\s+\S+\s+(\S+)\s+(\S+)/.exec(line);
    if (pin !== null && current !== null) current.push({ x: Number(pin[1]), y: Number(pin[2]) });
  }
  return pins;
}

describe.skipIf(missing(ODB))("real ODB++ archives", () => {
  for (const c of CASES) {
    describe(c.archive, () => {
      let result: OdbPreviewResult;
      let entries: ArchiveEntry[];
      const bytes = () => readFileSync(ODB + c.archive);

      beforeAll(async () => {
        result = await parseOdbPreview(new File([bytes()], c.archive), { rotationMode: "raw" });
        entries = await readArchive(new File([bytes()], c.archive));
      }, 60_000);

      it("gives the unit, the outline, the thickness and the stack-up", () => {
        expect(result.debug.detectedUnit).toBe(c.unit);
        expect(result.pcbStats.width).toBeCloseTo(c.width, 3);
        expect(result.pcbStats.height).toBeCloseTo(c.height, 3);
        expect(result.pcbStats.thickness).toBeCloseTo(c.thickness, 3);
        expect(result.debug.diagnostics.issues.map((i) => i.code)).toEqual(c.issues);
        expect(result.stackup?.layers).toHaveLength(c.layers);
        expect(result.stackup?.layers.filter((l) => COPPER.includes(l.type))).toHaveLength(c.copper);
      });

      it("gives the components per side with positions, heights and part ids", () => {
        expect(result.count).toBe(c.top + c.bottom);
        expect(result.components.filter((p) => p.side === "TOP")).toHaveLength(c.top);
        expect(result.components.filter((p) => p.side === "BOTTOM")).toHaveLength(c.bottom);
        const ids = new Set(result.components.map((p) => odbPartId(p.partNumber, p.packageType, p.refDes)));
        expect(ids.size).toBe(c.partIds);
        expect(result.components.filter((p) => p.height !== undefined)).toHaveLength(c.heights);
        for (const s of c.samples) {
          const p = result.components.find((q) => q.refDes === s.refDes);
          expect(p, s.refDes).toBeDefined();
          expect(p!.side).toBe(s.side);
          expect(p!.x).toBeCloseTo(s.x, 4);
          expect(p!.y).toBeCloseTo(s.y, 4);
          expect(p!.rotation).toBeCloseTo(s.rotation, 6);
          if (s.height === undefined) expect(p!.height).toBeUndefined();
          else expect(p!.height).toBeCloseTo(s.height, 4);
          expect(odbPartId(p!.partNumber, p!.packageType, p!.refDes)).toBe(s.partId);
        }
      });

      it("places every package's pins on the part's toeprints", { timeout: 60_000 }, () => {
        const info = entries.find((e) => /(?:^|\/)misc\/info$/i.test(e.path));
        const jobUnit = info === undefined ? undefined : readUnitWord(entryText(info));
        const eda = entries.find((e) => /(?:^|\/)steps\/[^/]+\/eda\/data$/i.test(e.path))!;
        const edaText = entryText(eda);
        const factor = lengthFactor(effectiveUnitWord(edaText, jobUnit));
        const pins = packagePins(edaText);
        const map = buildPackageMap(edaText, factor);
        const checked = { top: 0, bottom: 0 };
        const misplaced: string[] = [];
        for (const entry of entries) {
          if (!/\/layers\/[^/]+\/components$/i.test(entry.path) || stepOfPath(entry.path) !== stepOfPath(eda.path))
            continue;
          const records = parseComponentRecords(entryText(entry), placementSideHint(entry.path), "raw", { jobUnit });
          attachPackageData(records, map);
          for (const r of records) {
            const xy = r.topPinXY ?? [];
            const toeprints = Array.from({ length: xy.length / 2 }, (_, k) => ({ x: xy[2 * k], y: xy[2 * k + 1] }));
            const pkgPins = pins.get(r.cmpPkgIndex ?? "") ?? [];
            if (toeprints.length === 0 || pkgPins.length !== toeprints.length) continue;
            checked[r.side === "TOP" ? "top" : "bottom"]++;
            toeprints.forEach((t, k) => {
              // the model's geometry of a mirrored package is mirrored back in y
              const py = (r.mirroredPackage ? -pkgPins[k].y : pkgPins[k].y) * factor;
              const at = placePoint(r, pkgPins[k].x * factor, py);
              if (Math.hypot(at.x - t.x, at.y - t.y) > 0.01) misplaced.push(`${r.refDes} pin ${k}`);
            });
          }
        }
        expect(misplaced.slice(0, 5)).toEqual([]);
        expect(checked).toEqual(c.pinned);
      });
    });
  }
});
