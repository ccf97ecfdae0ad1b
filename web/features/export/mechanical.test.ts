// Mechanical bodies of an IDF library file reach the exports and the solid
// view at their footprint size and height, not as the default box.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import * as THREE from "three";
import { describe, expect, it } from "vitest";
import { getEntry } from "@/features/board/model";
import { buildIdfProject } from "@/features/idf/buildProject";
import { componentHeight, createBodyGeometry, geometryKey } from "@/features/preview/scene3d";
import { buildCleanedEcxml } from "./cleanedEcxml";
import { blocksOf } from "./testSupport";

const here = (name: string) =>
  readFileSync(fileURLToPath(new URL(`../idf/__fixtures__/${name}`, import.meta.url)), "utf8");
const { project } = buildIdfProject(here("mechanical.emn"), here("mechanical.emp"), "mechanical.emn");

describe("a transformer core defined in a mechanical block", () => {
  it("is a 16.3 x 22.6 x 2.5 mm block in the cleaned ECXML, turned with its placement", () => {
    const sizes = Object.fromEntries(
      blocksOf(buildCleanedEcxml(project, "mechanical.emn")).map((b) => [b.name, b.size]),
    );
    const mm = (size: number[]) => size.map((v) => Math.round(v * 1e5) / 100);
    expect(mm(sizes.CMP_NOREFDES)).toEqual([16.3, 22.6, 2.5]);
    expect(mm(sizes.CMP_NOREFDES_2)).toEqual([22.6, 16.3, 2.5]);
    expect(mm(sizes.CMP_U1)).toEqual([5, 4, 1.75]);
  });

  it("is extruded from its outline in the solid view", () => {
    const instance = project.instances.NOREFDES;
    const part = getEntry(project.parts, instance.partId)!;
    const component = { instance, part };
    const body = createBodyGeometry(geometryKey(component), part.geometry);
    body.computeBoundingBox();
    const size = body.boundingBox!.getSize(new THREE.Vector3());
    expect(size.x).toBeCloseTo(16.3, 4);
    expect(size.y).toBeCloseTo(22.6, 4);
    expect(componentHeight(component)).toBe(2.5);
  });
});
