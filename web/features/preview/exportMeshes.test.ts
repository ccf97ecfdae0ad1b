// @vitest-environment jsdom
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import * as THREE from "three";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { BoardOutlinePoint, ResolvedComponent } from "@/features/board/model";
import { selectResolvedComponents } from "@/features/board/store";
import { buildIdfProject } from "@/features/idf/buildProject";
import { L_LOOP, makeComponent, makePart, outlineRect } from "./testBoard";
import { captureDownloads } from "@/features/export/testDownloads";
import { fixture, missing, unavailable } from "@/frame/testFixtures";

const host = vi.hoisted(() => ({
  downloads: vi.fn<() => Promise<string | null>>(),
  openFolder: vi.fn<(path: string) => Promise<null>>(),
}));
const toasts = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn() }));
vi.mock("@/frame/commands", () => ({ getDownloadsDirectory: host.downloads, openFolder: host.openFolder }));
vi.mock("sonner", () => ({ toast: toasts }));

const { buildFitRoot } = await import("./scene3d");
const { collectExportMeshes, exportObj, exportStl, objText, stlText } = await import("./exportMeshes");

let saved: { name: string; blob: Blob }[];
let disposed: number;
let copies: number;

beforeEach(() => {
  saved = captureDownloads();
  disposed = 0;
  copies = 0;
  host.downloads.mockResolvedValue("/home/u/Downloads");
  host.openFolder.mockResolvedValue(null);
  const clone = THREE.BufferGeometry.prototype.clone;
  vi.spyOn(THREE.BufferGeometry.prototype, "clone").mockImplementation(function (this: THREE.BufferGeometry) {
    copies++;
    return clone.call(this);
  });
  const dispose = THREE.BufferGeometry.prototype.dispose;
  vi.spyOn(THREE.BufferGeometry.prototype, "dispose").mockImplementation(function (this: THREE.BufferGeometry) {
    disposed++;
    dispose.call(this);
  });
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.restoreAllMocks();
  toasts.success.mockReset();
  toasts.error.mockReset();
});

const L_PART = makePart([L_LOOP], { partNumber: "L", heightMm: 2 });
const BOX_PART = makePart(undefined, { partNumber: "BOX", heightMm: 1 });

function smallBoard(): { outline: BoardOutlinePoint[][]; components: ResolvedComponent[] } {
  return {
    outline: [outlineRect(100, 0, 200, 50)],
    components: [
      makeComponent("U1", { x: 120, y: 20, rotation: 30, side: "TOP" }, L_PART),
      makeComponent("U2", { x: 150, y: 30, rotation: 90, side: "BOTTOM" }, L_PART),
      makeComponent("C1", { x: 180, y: 10, side: "BOTTOM" }, BOX_PART),
    ],
  };
}

describe("exportStl and exportObj", () => {
  it.each([
    { what: "STL", run: exportStl, name: "pcb_model.stl", head: "solid exported", failure: "STL export failed" },
    { what: "OBJ", run: exportObj, name: "pcb_model.obj", head: "o ", failure: "OBJ export failed" },
  ])("$what: a text blob, the notification with Open folder, copies released", async ({ run, name, head }) => {
    const { outline, components } = smallBoard();
    const { fitRoot } = buildFitRoot(outline, [], components);
    await run(fitRoot);
    await run(fitRoot); // twice: two downloads, the scene unchanged
    expect(saved.map((s) => s.name)).toEqual([name, name]);
    expect(saved[0].blob.type).toBe("text/plain");
    expect((await saved[0].blob.text()).startsWith(head)).toBe(true);
    expect(await saved[0].blob.text()).toBe(await saved[1].blob.text());
    expect(toasts.success).toHaveBeenCalledWith("3D model export complete", {
      description: `${name} download started. Path: /home/u/Downloads`,
      action: { label: "Open folder", onClick: expect.any(Function) },
    });
    toasts.success.mock.calls[0][1].action.onClick();
    expect(host.openFolder).toHaveBeenCalledWith("/home/u/Downloads");
    expect(disposed).toBe(copies);
    expect(fitRoot.children[1].children).toHaveLength(2);
  });

  it.each([
    { answer: () => Promise.resolve(null), what: "no folder" },
    { answer: () => Promise.reject(new Error("no bus")), what: "lookup fails" },
  ])("downloads folder: $what gives the notice without path or action", async ({ answer }) => {
    host.downloads.mockImplementation(answer);
    const { fitRoot } = buildFitRoot([], [], []);
    await exportObj(fitRoot);
    expect(saved).toHaveLength(1);
    expect(toasts.success).toHaveBeenCalledWith("3D model export complete", {
      description: "pcb_model.obj download started.",
    });
    expect(toasts.error).not.toHaveBeenCalled();
  });

  it("without a fit root: only the console line", async () => {
    await exportStl(null);
    expect(console.warn).toHaveBeenCalledWith("Preview model not available for export");
    expect(saved).toHaveLength(0);
    expect(toasts.success).not.toHaveBeenCalled();
  });

  it.each([
    { run: exportStl, failure: "STL export failed" },
    { run: exportObj, failure: "OBJ export failed" },
  ])("a failing save: $failure on the console and as a notification, copies released", async ({ run, failure }) => {
    vi.mocked(HTMLAnchorElement.prototype.click).mockImplementation(() => {
      throw new Error("disk full");
    });
    const { fitRoot } = buildFitRoot(smallBoard().outline, [], smallBoard().components);
    await run(fitRoot);
    expect(console.error).toHaveBeenCalledWith(`${failure}:`, expect.any(Error));
    expect(toasts.error).toHaveBeenCalledWith(failure, { description: "disk full" });
    expect(copies).toBeGreaterThan(0);
    expect(disposed).toBe(copies);
  });

  it("a board without outline or components: a file without facets or objects", () => {
    const model = collectExportMeshes(buildFitRoot([], [], []).fitRoot)!;
    expect(stlText(model)).not.toContain("facet");
    expect(objText(model)).not.toMatch(/^o /m);
  });

  it("the discs of narrow holes stay out of the model: the slab and one mesh per component", () => {
    const { outline, components } = smallBoard();
    const holes = Array.from({ length: 500 }, (_, i) => ({
      x: 101 + (i % 50) * 1.9,
      y: 1 + Math.floor(i / 50) * 4.5,
      dia: 0.4,
    }));
    const model = collectExportMeshes(buildFitRoot(outline, holes, components).fitRoot)!;
    expect(model.children).toHaveLength(1 + 3);
  });

  it("hidden components are exported; exported x spans −50..50 for a board from 100 to 200", () => {
    const { outline, components } = smallBoard();
    const hidden = components.map((c) => ({ ...c, instance: { ...c.instance, visible: false } }));
    const model = collectExportMeshes(buildFitRoot(outline, [], hidden).fitRoot)!;
    expect(model.children).toHaveLength(4);
    const box = new THREE.Box3().setFromObject(model.children[0]);
    expect([box.min.x, box.max.x, box.min.z, box.max.z]).toEqual([-50, 50, -0.8, 0.8].map((v) => expect.closeTo(v, 5)));
  });
});

// ---------------------------------------------------------------------------
// Read-back by an independent reader.

const MESHIO = (() => {
  try {
    execFileSync("/usr/bin/python3", ["-c", "import meshio"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
})();

const READ_BACK = join(process.cwd(), "tests", "support", "mesh_readback.py");

interface ReadBack {
  stl_triangles: number;
  stl_closed: boolean;
  stl_volume: number;
  obj_triangles: number;
  objects: { triangles: number; closed: boolean; volume: number; min: number[]; max: number[] }[];
}

let work: string;
beforeAll(() => {
  work = mkdtempSync(join(tmpdir(), "corvadel-mesh-"));
});
afterAll(() => rmSync(work, { recursive: true, force: true }));

function readBack(
  outline: BoardOutlinePoint[][],
  holes: { x: number; y: number; dia: number }[],
  components: ResolvedComponent[],
  name: string,
): ReadBack {
  const model = collectExportMeshes(buildFitRoot(outline, holes, components).fitRoot)!;
  const stl = join(work, `${name}.stl`);
  const obj = join(work, `${name}.obj`);
  writeFileSync(stl, stlText(model));
  writeFileSync(obj, objText(model));
  const r = JSON.parse(
    execFileSync("/usr/bin/python3", [READ_BACK, stl, obj], { encoding: "utf8", maxBuffer: 1 << 26 }),
  );
  return r;
}

describe.skipIf(unavailable(MESHIO, "python3-meshio"))("STL and OBJ read back by meshio", () => {
  it("a small board: the slab and one closed body per component, volumes area × height, centred", () => {
    const { outline, components } = smallBoard();
    const r = readBack(outline, [{ x: 110, y: 40, dia: 4 }], components, "small");
    expect(r.objects).toHaveLength(1 + 3);
    expect(r.stl_triangles).toBe(r.obj_triangles);
    expect(r.stl_closed).toBe(true);
    for (const o of r.objects) expect(o.closed).toBe(true);
    // Outward faces give positive volumes: L area 5 × 2, box 2 × 2 × 1.
    expect(r.objects.slice(1).map((o) => o.volume)).toEqual([10, 10, 4].map((v) => expect.closeTo(v, 3)));
    const slab = r.objects[0];
    expect(slab.volume).toBeGreaterThan(100 * 50 * 1.6 - 4 * Math.PI * 1.6 - 0.1);
    expect([...slab.min, ...slab.max]).toEqual([-50, -25, -0.8, 50, 25, 0.8].map((v) => expect.closeTo(v, 4)));
    // The bottom box hangs below the lower face.
    expect(r.objects[3].min[2]).toBeCloseTo(-1.8, 4);
  });

  it("narrow holes are not cut: the slab stays closed, only the wide hole leaves its volume", () => {
    const { outline } = smallBoard();
    const r = readBack(
      outline,
      [
        { x: 110, y: 40, dia: 4 },
        { x: 150, y: 25, dia: 0.8 },
        { x: 160, y: 25, dia: 3 },
      ],
      [],
      "narrow",
    );
    expect(r.objects).toHaveLength(1);
    expect(r.objects[0].closed).toBe(true);
    // The 4 mm hole is a 24-sided polygon of radius 2.
    const cut = 24 * Math.sin((2 * Math.PI) / 24) * 2 * 1.6;
    expect(r.objects[0].volume).toBeCloseTo(100 * 50 * 1.6 - cut, 2);
  });

  const IDF = fixture("idf");
  describe.skipIf(missing(IDF))("real pairs", () => {
    it.each([{ emn: "beaglebone.emn", emp: "beaglebone.emp", bodies: 447, width: 86.36, height: 54.61 }])(
      "$emn: the slab and $bodies bodies, all closed, the slab centred",
      ({ emn, emp, bodies, width, height }) => {
        const project = buildIdfProject(
          readFileSync(join(IDF, emn), "utf8"),
          readFileSync(join(IDF, emp), "utf8"),
          emn,
        ).project;
        const components = selectResolvedComponents(project);
        const r = readBack(project.board.outlineLoops, project.board.holes, components, emn);
        const slabs = r.objects.length - bodies;
        expect(slabs).toBeGreaterThanOrEqual(1);
        expect(r.stl_triangles).toBe(r.obj_triangles);
        expect(r.objects.filter((o) => !o.closed)).toEqual([]);
        expect(r.objects.filter((o) => !(o.volume > 0))).toEqual([]);
        const slab = r.objects[0];
        expect(slab.max[0] - slab.min[0]).toBeCloseTo(width, 3);
        expect(slab.max[1] - slab.min[1]).toBeCloseTo(height, 3);
        expect(slab.min[0] + slab.max[0]).toBeCloseTo(0, 3);
        expect(slab.min[1] + slab.max[1]).toBeCloseTo(0, 3);
      },
    );
  });
});
