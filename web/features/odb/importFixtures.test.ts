// The import and the thermal archive on real ODB++ archives from the shared
// fixture folder beside the repository; skipped when it is absent.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import type { PartRecord } from "@/frame/records";
import { odbDiagnosticsDialogData } from "../diagnostics/data";
import { readArchive, type ArchiveFile } from "./archive";
import { parseOdbPreview } from "./browser/preview";
import {
  buildOdbDiagnosticsMetadata,
  buildOdbProject,
  importDiagnostics,
  projectHeightCoverage,
} from "./importProject";
import { exportOdbThermalMinimal, parseCmpLine } from "./thermalArchive";
import { fixture as sharedFixture, missing } from "@/frame/testFixtures";

const ODB = `${sharedFixture("odbpp")}/`;

function fixture(name: string): ArchiveFile {
  const bytes = readFileSync(ODB + name);
  return { name, arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) };
}

async function importOf(file: ArchiveFile) {
  const result = await parseOdbPreview(file, { rotationMode: "auto" });
  const project = buildOdbProject(result, file.name);
  const coverage = projectHeightCoverage(result, project);
  const facts = buildOdbDiagnosticsMetadata(result, "auto", 1, coverage);
  const dialog = odbDiagnosticsDialogData(importDiagnostics(result.debug.diagnostics, coverage), file.name, facts);
  return { result, project, rows: Object.fromEntries(dialog.metadata.map((r) => [r.label, r.value])), dialog };
}

const CASES = [
  {
    archive: "sample_design.tgz",
    components: 813,
    stats: { width: 167.005, height: 134.112, thickness: 2.286 },
    rows: {
      "ODB Unit": "INCH",
      "Board Size": "167.005 x 134.112 mm",
      "Board Thickness": "2.286 mm",
      "Stackup Layers": "19",
    },
    codes: ["HEIGHT_COVERAGE_MISSING"],
  },
  {
    archive: "video-odb.tgz",
    components: 189,
    stats: { width: 312.039, height: 106.68, thickness: 0 },
    rows: { "ODB Unit": "MM", "Board Size": "312.039 x 106.680 mm" },
    codes: ["THICKNESS_MISSING", "HEIGHT_COVERAGE_MISSING"],
  },
];

describe.skipIf(missing(ODB))("ODB++ import and thermal archive on real archives", () => {
  it.each(CASES)(
    "$archive",
    async (c) => {
      const first = await importOf(fixture(c.archive));
      expect(Object.keys(first.project.instances)).toHaveLength(c.components);
      const s = first.project.board.stats;
      expect([s.width, s.height, s.thickness].map((v) => Number(v.toFixed(3)))).toEqual([
        c.stats.width,
        c.stats.height,
        c.stats.thickness,
      ]);
      expect(first.rows).toMatchObject({ Components: `${c.components} components`, ...c.rows });
      expect(first.dialog.issues.map((i) => i.code)).toEqual(c.codes);

      // A library of the first few part numbers; the records of those parts get their lines.
      const partNumbers = [...new Set(first.result.components.map((x) => x.partNumber))].slice(0, 3);
      const library = partNumbers.map(
        (pn, i) => ({ partNumber: pn, packageType: null, rjb: 1.5 + i, rjc: 0.25 }) as unknown as PartRecord,
      );
      let calls = 0;
      const exported = await exportOdbThermalMinimal(fixture(c.archive), async (keys) => {
        calls++;
        return library.filter((p) => keys.includes(p.partNumber));
      });
      expect(calls).toBe(1);
      const bytes = new Uint8Array(await exported.blob.arrayBuffer());
      const file: ArchiveFile = { name: exported.filename, arrayBuffer: async () => bytes.buffer };
      let withLibraryPart = 0;
      for (const entry of await readArchive(file)) {
        expect(entry.path).toMatch(/(?:^|\/)(?:matrix|misc|steps)\//i);
        const lines = new TextDecoder().decode(entry.data).split(/\r\n|\r|\n/);
        lines.forEach((line, i) => {
          const cmp = parseCmpLine(line);
          const hit = cmp && library.find((p) => p.partNumber === cmp.pkg);
          if (!hit) return;
          withLibraryPart++;
          expect(lines.slice(i + 1, i + 3)).toEqual([`ATT rjb=${hit.rjb}`, "ATT rjc=0.25"]);
        });
      }
      expect(withLibraryPart).toBeGreaterThan(0);
      expect(exported.injectedCount).toBe(withLibraryPart);

      const again = await importOf(file);
      expect(Object.keys(again.project.instances)).toHaveLength(c.components);
      expect(again.project.board.stats).toEqual(first.project.board.stats);
    },
    60000,
  );
});
