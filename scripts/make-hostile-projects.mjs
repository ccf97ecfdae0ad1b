// Hostile project files, made from scratch, for the project tests and the
// window tests: a field nested far deeper than a project can be written
// with, outlines and boards of millions of points or components, and powers
// beyond reason. Each comes with the refusal its open must give. Run alone it
// writes them into a folder:
//
//   node scripts/make-hostile-projects.mjs <folder>

import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

/** A small whole project, as the program writes it: one part, one component, a 10 x 5 mm board. */
export function smallProject() {
  return {
    schema: "corvadel.cvproj",
    version: 4,
    savedAt: "2026-12-17T12:00:00.000Z",
    project: {
      parts: {
        "R::0603": {
          partNumber: "R",
          packageType: "0603",
          materialName: "Typical Plastic Package",
          thermal: {
            tim: { enabled: false, thicknessMm: 0.1, materialName: "TIM" },
            via: { enabled: false, materialName: "Copper" },
          },
        },
      },
      instances: {
        R1: { refDes: "R1", partId: "R::0603", x: 1, y: 2, rotation: 0, side: "TOP", active: true, visible: true },
      },
      board: {
        outlineLoops: [
          [
            { x: 0, y: 0, id: 0 },
            { x: 10, y: 0, id: 0 },
            { x: 10, y: 5, id: 0 },
            { x: 0, y: 5, id: 0 },
          ],
        ],
        holes: [],
        thicknessMm: 1.6,
      },
      metadata: { sourceFormat: "idf", sourceFileName: "hostile.emn" },
    },
  };
}

const text = (file) => JSON.stringify(file);

/** A project whose metadata holds a field nested `depth` levels deep (written as text: no writer recurses that far). */
export function deepProjectText(depth = 100_000) {
  const file = smallProject();
  file.project.metadata.notes = "@DEEP@";
  return text(file).replace('"@DEEP@"', '{"a":'.repeat(depth) + "1" + "}".repeat(depth));
}

/** A project whose board outline is one loop of `points` points. */
export function outlineProjectText(points = 5_000_000) {
  const file = smallProject();
  file.project.board.outlineLoops = ["@LOOP@"];
  const loop = new Array(points);
  for (let i = 0; i < points; i++) loop[i] = `{"x":${i % 10},"y":${(i * 7) % 5},"id":0}`;
  return text(file).replace('"@LOOP@"', `[${loop.join(",")}]`);
}

/** A project of `count` components. */
export function manyComponentsText(count) {
  const file = smallProject();
  const one = file.project.instances.R1;
  file.project.instances = {};
  for (let i = 0; i < count; i++) file.project.instances[`R${i + 1}`] = { ...one, refDes: `R${i + 1}`, x: i % 100 };
  return text(file);
}

/** A project whose three components dissipate `watts` each. */
export function powerProjectText(watts = 1e308) {
  const file = smallProject();
  const one = file.project.instances.R1;
  file.project.instances = {};
  for (const n of [1, 2, 3]) file.project.instances[`R${n}`] = { ...one, refDes: `R${n}`, powerDissipationW: watts };
  return text(file);
}

const REFUSED = "Invalid .cvproj file structure: ";

/** The cases, each with the start of the error its open gives. */
export function projectCases({ points = 5_000_000 } = {}) {
  return [
    {
      name: "deep.cvproj",
      make: () => deepProjectText(),
      error: `${REFUSED}project.metadata.notes.a.a.a.a.a...: is nested more than 64 levels deep`,
    },
    {
      name: "huge outline.cvproj",
      make: () => outlineProjectText(points),
      error: `${REFUSED}board outline loop 1: holds ${points.toLocaleString("en-US")} points, more than the 1,000,000 of a loop`,
    },
    { name: "1e308 W.cvproj", make: () => powerProjectText(1e308), error: `${REFUSED}component R1: powerDissipationW 1e+308 is more than 1000000 W` },
    { name: "negative power.cvproj", make: () => powerProjectText(-5), error: `${REFUSED}component R1: powerDissipationW -5 is negative` },
  ];
}

if (process.argv[1] && import.meta.url === `file://${process.argv[1]}`) {
  const folder = process.argv[2];
  if (!folder) {
    console.error("usage: node scripts/make-hostile-projects.mjs <folder>");
    process.exit(1);
  }
  mkdirSync(folder, { recursive: true });
  for (const c of projectCases()) writeFileSync(join(folder, c.name), c.make());
}
