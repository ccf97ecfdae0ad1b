import * as THREE from "three";
import { describe, expect, it } from "vitest";
import { buildBoardShapes, placementMatrix2D, pointInPolygon } from "@/features/board/geometry";
import type { BoardOutlinePoint } from "@/features/board/model";
import {
  DEFAULT_BOX_KEY,
  HOLE_DISC_LIFT_MM,
  MAX_CUT_HOLES,
  splitDrillHoles,
  holeDiscs,
  axisMove,
  boardFrame,
  boardThickness,
  buildFitRoot,
  componentHeight,
  fitMove,
  focusMove,
  geometryKey,
  groupByGeometryKey,
  instanceMatrix,
  labelPoint,
  overlayText,
} from "./scene3d";
import { collectExportMeshes, releaseExportMeshes } from "./exportMeshes";
import { L_LOOP, PLACEMENT_TABLE, makeComponent, makePart, outlineRect } from "./testBoard";

const L_PART = makePart([L_LOOP], { partNumber: "L", heightMm: 2 });
const T = 1.6;

function meshBox(mesh: THREE.Mesh): THREE.Box3 {
  mesh.geometry.computeBoundingBox();
  return mesh.geometry.boundingBox!.clone();
}

function hasVertex(mesh: THREE.Mesh, x: number, y: number, z: number): boolean {
  const pos = mesh.geometry.getAttribute("position");
  for (let i = 0; i < pos.count; i++) {
    if (Math.abs(pos.getX(i) - x) < 1e-4 && Math.abs(pos.getY(i) - y) < 1e-4 && Math.abs(pos.getZ(i) - z) < 1e-4)
      return true;
  }
  return false;
}

describe("placement of the L footprint at (10, 20)", () => {
  it.each(PLACEMENT_TABLE)("$side $m°", ({ side, m, B, D, box }) => {
    const component = makeComponent("U1", { x: 10, y: 20, rotation: m, side }, L_PART);
    const top = side === "TOP";
    const base = top ? T : 0;
    const matrix = instanceMatrix(component, T);
    expect(matrix.determinant()).toBeCloseTo(2, 9); // +h: no mirror in the instance buffer
    const corners = { B: [4, 0], D: [0, 2] } as const;
    for (const [name, expected] of [
      ["B", B],
      ["D", D],
    ] as const) {
      const [px, py] = corners[name];
      const face = new THREE.Vector3(px, py, 0).applyMatrix4(matrix);
      expect([face.x, face.y, face.z].map((v) => v + 0)).toEqual([
        expect.closeTo(expected[0], 4),
        expect.closeTo(expected[1], 4),
        expect.closeTo(base, 9),
      ]);
      const far = new THREE.Vector3(px, py, 1).applyMatrix4(matrix);
      expect(far.z).toBeCloseTo(top ? T + 2 : -2, 9);
      // The 2D view's transform puts the corner on the same board point.
      const [a, b, c, d, e, f] = placementMatrix2D(component.instance);
      expect(a * px + c * py + e).toBeCloseTo(face.x, 9);
      expect(b * px + d * py + f).toBeCloseTo(face.y, 9);
    }

    // The exported body: scene coordinates, the board (0..30, 0..40) centred on the origin.
    const { fitRoot, slab, parts } = buildFitRoot([outlineRect(0, 0, 30, 40)], [], [component], T);
    const model = collectExportMeshes(fitRoot)!;
    expect(model.children).toHaveLength(2);
    const body = model.children[1] as THREE.Mesh;
    const bb = meshBox(body);
    expect([bb.min.x, bb.max.x, bb.min.y, bb.max.y]).toEqual(
      box.map((v, i) => expect.closeTo(v - (i < 2 ? 15 : 20), 4)),
    );
    expect([bb.min.z, bb.max.z]).toEqual(
      top
        ? [expect.closeTo(T / 2, 5), expect.closeTo(T / 2 + 2, 5)]
        : [expect.closeTo(-T / 2 - 2, 5), expect.closeTo(-T / 2, 5)],
    );
    const face = top ? T / 2 : -T / 2;
    expect(hasVertex(body, B[0] - 15, B[1] - 20, face)).toBe(true);
    expect(hasVertex(body, D[0] - 15, D[1] - 20, face)).toBe(true);
    releaseExportMeshes(model);
    slab.dispose();
    parts.dispose();
  });
});

describe("bodies and defaults", () => {
  const withGeometry = makePart([L_LOOP], { partNumber: "L" });
  const noGeometry = makePart(undefined, { partNumber: "BARE", lengthMm: 10, widthMm: 6 });
  const emptyGeometry = makePart([], { partNumber: "EMPTY" });

  it.each([
    { what: "part with geometry", part: withGeometry, partId: "L-id", key: "L-id" },
    { what: "part without geometry", part: noGeometry, partId: "BARE", key: DEFAULT_BOX_KEY },
    { what: "part with an empty geometry", part: emptyGeometry, partId: "EMPTY", key: DEFAULT_BOX_KEY },
  ])("geometry key: $what", ({ part, partId, key }) => {
    expect(geometryKey(makeComponent("X", { partId }, part))).toBe(key);
  });

  it("groups by key in order of first appearance and draws one mesh per key", () => {
    const list = [
      makeComponent("A", { partId: "BARE" }, noGeometry),
      makeComponent("B", { partId: "L" }, withGeometry),
      makeComponent("C", { partId: "EMPTY" }, emptyGeometry),
      makeComponent("D", { partId: "L" }, withGeometry),
    ];
    const groups = groupByGeometryKey(list);
    expect([...groups.keys()]).toEqual([DEFAULT_BOX_KEY, "L"]);
    expect(groups.get(DEFAULT_BOX_KEY)!.map((c) => c.instance.refDes)).toEqual(["A", "C"]);
    const { parts } = buildFitRoot([], [], list);
    expect(parts.group.children.map((m) => (m as THREE.InstancedMesh).count)).toEqual([2, 2]);
  });

  it("a part without geometry is a 2 × 2 mm box whatever its length and width", () => {
    const { fitRoot } = buildFitRoot(
      [outlineRect(-5, -5, 5, 5)],
      [],
      [makeComponent("A", { partId: "BARE" }, noGeometry)],
    );
    const body = collectExportMeshes(fitRoot)!.children[1] as THREE.Mesh;
    const size = meshBox(body).getSize(new THREE.Vector3());
    expect([size.x, size.y, size.z]).toEqual([expect.closeTo(2, 5), expect.closeTo(2, 5), expect.closeTo(1.5, 5)]);
  });

  it.each([
    { given: undefined, t: 1.6 },
    { given: 0, t: 1.6 },
    { given: Number.NaN, t: 1.6 },
    { given: 2.4, t: 2.4 },
  ])("thickness $given gives $t", ({ given, t }) => {
    expect(boardThickness(given)).toBe(t);
  });

  it.each([
    { heightMm: undefined, h: 1.5 },
    { heightMm: 0, h: 1.5 },
    { heightMm: 3, h: 3 },
  ])("height $heightMm gives $h", ({ heightMm, h }) => {
    expect(componentHeight(makeComponent("A", {}, makePart(undefined, { heightMm })))).toBe(h);
  });

  it("a bottom body of height 2 on a 1.6 mm board spans −0.8 to −2.8; its label sits at 2.5 in the fit root", () => {
    const c = makeComponent("U", { side: "BOTTOM" }, makePart(undefined, { heightMm: 2 }));
    const { fitRoot } = buildFitRoot([outlineRect(-5, -5, 5, 5)], [], [c], 1.6);
    const box = meshBox(collectExportMeshes(fitRoot)!.children[1] as THREE.Mesh);
    expect([box.min.z, box.max.z]).toEqual([expect.closeTo(-2.8, 5), expect.closeTo(-0.8, 5)]);
    expect(labelPoint(c, 1.6).z).toBeCloseTo(2.5, 9);
    expect(labelPoint({ ...c, instance: { ...c.instance, side: "TOP" } }, 1.6).z).toBeCloseTo(4.1, 9);
  });
});

describe("board frame, focus and fit", () => {
  it.each([
    { what: "rectangle", outline: [outlineRect(100, 0, 200, 50)], parts: [], center: [150, 25], size: [100, 50] },
    // Centre plus rim point: centred on the circle, sized by its diameter.
    {
      what: "round board",
      outline: [
        [
          { x: 10, y: 10, id: 0 },
          { x: 30, y: 10, id: 0, angle: 360 },
        ],
      ],
      parts: [],
      center: [10, 10],
      size: [40, 40],
    },
    {
      what: "no outline: component origins, at least 1 mm",
      outline: [],
      parts: [makeComponent("A", { x: 5, y: 5 }, makePart()), makeComponent("B", { x: 25, y: 5 }, makePart())],
      center: [15, 5],
      size: [20, 1],
    },
    { what: "nothing", outline: [], parts: [], center: [0, 0], size: [100, 100] },
  ])("$what", ({ outline, parts, center, size }) => {
    const f = boardFrame(outline, parts);
    expect([f.center.x, f.center.y, f.width, f.height]).toEqual([...center, ...size]);
    expect(f.viewDistance).toBeCloseTo(1.4 * Math.max(...size), 9);
  });

  const viewport = { width: 1000, height: 500 };
  const frame = boardFrame([outlineRect(0, 0, 100, 50)], []);

  it.each([
    // 10 × 4 footprint, no turn: b = 10, b' = 4; zoom = min(1000 / 12.5, 500 / 5) = 80.
    { side: "TOP", rotation: 0, opposite: false, zoom: 80, target: [-40, -15, 0.8 + 0.75], camZ: 0.8 + 0.75 + 20 },
    { side: "TOP", rotation: 0, opposite: true, zoom: 80, target: [-40, -15, 1.55], camZ: 1.55 - 20 },
    // Quarter turn: b = 4, b' = 10; zoom = min(1000 / 5, 500 / 12.5) = 40.
    { side: "BOTTOM", rotation: 90, opposite: false, zoom: 40, target: [-40, -15, -1.55], camZ: -1.55 - 20 },
  ])("focus $side $rotation° opposite=$opposite", ({ side, rotation, opposite, zoom, target, camZ }) => {
    const c = makeComponent(
      "U",
      { x: 10, y: 10, side, rotation },
      makePart([
        [
          { x: -5, y: -2 },
          { x: 5, y: -2 },
          { x: 5, y: 2 },
          { x: -5, y: 2 },
        ],
      ]),
    );
    const move = focusMove(c, frame, 1.6, viewport, opposite);
    expect(move.zoom).toBeCloseTo(zoom, 9);
    expect(move.target.toArray()).toEqual(target.map((v) => expect.closeTo(v, 9)));
    expect(move.position.z).toBeCloseTo(camZ, 9);
    expect(move.up!.toArray()).toEqual([0, 1, 0]);
  });

  it("focus on a tall part backs off by ten heights, a circle widens the footprint", () => {
    const tall = makeComponent(
      "U",
      { side: "TOP" },
      makePart(
        [
          [
            { x: 0, y: 0 },
            { x: 3, y: 0, angle: 360 },
          ],
        ],
        { heightMm: 5 },
      ),
    );
    const move = focusMove(tall, frame, 1.6, viewport, false);
    expect(move.position.z - move.target.z).toBeCloseTo(50, 9);
    expect(move.zoom).toBeCloseTo(500 / (1.25 * 6), 9);
  });

  it("fit: above the box centre, zoomed to 1.12 × its size, nothing for an empty box", () => {
    const box = new THREE.Box3(new THREE.Vector3(-50, -25, -3), new THREE.Vector3(50, 25, 3));
    const move = fitMove(box, 140, viewport)!;
    expect(move.zoom).toBeCloseTo(Math.min(1000 / 112, 500 / 56), 9);
    expect(move.position.toArray()).toEqual([0, 0, 140]);
    expect(fitMove(new THREE.Box3(), 140, viewport)).toBeNull();
  });

  it.each([
    { axis: "x", reverse: false, d: 140, at: [140, 0, 0] },
    { axis: "y", reverse: true, d: 140, at: [0, -140, 0] },
    { axis: "z", reverse: false, d: 5, at: [0, 0, 20] },
  ] as const)("axis $axis reverse=$reverse", ({ axis, reverse, d, at }) => {
    expect(axisMove(axis, reverse, d).position.toArray()).toEqual(at);
  });
});

describe("overlay", () => {
  it.each([
    { count: 0, selected: 0, focus: null, lines: ["Components: 0", "Selected: 0", null] },
    {
      count: 20000,
      selected: 1234,
      focus: makeComponent("U7", {}, makePart(undefined, { partNumber: "LM317" })),
      lines: [`Components: ${(20000).toLocaleString()}`, `Selected: ${(1234).toLocaleString()}`, "Focus: U7 (LM317)"],
    },
  ])("$count components", ({ count, selected, focus, lines }) => {
    const t = overlayText(count, selected, focus);
    expect([t.components, t.selected, t.focus]).toEqual(lines);
  });
});

describe("drill holes: cut or drawn as discs", () => {
  const hole = (dia: number, x = 5, y = 5) => ({ x, y, dia });

  it.each([
    { what: "exactly 3 mm is drawn", holes: [hole(3)], cut: [], drawn: [3] },
    { what: "just above 3 mm is cut", holes: [hole(3.01)], cut: [3.01], drawn: [] },
    { what: "vias are drawn", holes: [hole(0.3), hole(0.8)], cut: [], drawn: [0.3, 0.8] },
    {
      what: "no diameter: neither",
      holes: [hole(0), hole(Number.NaN), hole(-1), { x: Number.NaN, y: 0, dia: 1 }],
      cut: [],
      drawn: [],
    },
    { what: "mixed, order kept", holes: [hole(0.5), hole(4), hole(1), hole(6)], cut: [4, 6], drawn: [0.5, 1] },
  ])("$what", ({ holes, cut, drawn }) => {
    const split = splitDrillHoles(holes);
    expect(split.cut.map((h) => h.dia)).toEqual(cut);
    expect(split.drawn.map((h) => h.dia)).toEqual(drawn);
  });

  it(`cuts at most ${MAX_CUT_HOLES}, the widest first, earlier ones among equal widths; the rest become discs`, () => {
    // 70 holes of 4 mm with two wider ones at the end.
    const holes = [...Array.from({ length: 70 }, (_, i) => hole(4, i, 0)), hole(8, 100, 0), hole(5, 101, 0)];
    const { cut, drawn } = splitDrillHoles(holes);
    expect(cut).toHaveLength(MAX_CUT_HOLES);
    expect(cut.slice(-2).map((h) => h.dia)).toEqual([8, 5]);
    expect(cut.slice(0, -2).map((h) => h.x)).toEqual(Array.from({ length: MAX_CUT_HOLES - 2 }, (_, i) => i));
    expect(drawn.map((h) => h.x)).toEqual(
      Array.from({ length: 70 - (MAX_CUT_HOLES - 2) }, (_, i) => MAX_CUT_HOLES - 2 + i),
    );
  });

  it.each([
    { what: "on the board", at: [2, 2], drawn: true },
    { what: "in a cut-out", at: [5, 5], drawn: false },
    { what: "on an island inside the cut-out", at: [5, 5.1], drawn: true, island: true },
    { what: "in a cut wide hole", at: [15.5, 15], drawn: false },
    { what: "outside the board", at: [30, 5], drawn: false },
  ])("a disc $what: drawn $drawn", ({ at, drawn, island }) => {
    const loops = [
      outlineRect(0, 0, 20, 20),
      outlineRect(4, 4, 6, 6),
      ...(island ? [outlineRect(4.5, 4.5, 5.5, 5.5)] : []),
    ];
    const small = hole(0.4, at[0], at[1]);
    const { fitRoot, slab } = buildFitRoot(loops, [hole(5, 15, 15), small], []);
    const discs = slab.holeDiscs();
    expect(discs === null ? 0 : discs.geometry.instanceCount).toBe(drawn ? 1 : 0);
    if (discs !== null) expect(discs.parent).toBe(fitRoot.children[0]);
  });

  it("gives each disc one triangle that holds the whole circle, the hole's own radius, on either face in scene coordinates", () => {
    const holes = [hole(0.6, 10, 30), hole(1.2, 25, 5)];
    const { fitRoot, slab } = buildFitRoot([outlineRect(0, 0, 30, 40)], holes, [], T);
    fitRoot.updateWorldMatrix(true, true);
    const discs = slab.holeDiscs()!;
    const { geometry } = discs;
    expect(geometry.instanceCount).toBe(holes.length);
    const position = geometry.getAttribute("position");
    const placed = geometry.getAttribute("hole");
    const { uniforms } = discs.material as THREE.ShaderMaterial;
    holes.forEach((h, i) => {
      for (const z of [uniforms.base.value, uniforms.base.value + uniforms.depth.value]) {
        // What the vertex shader does: centre + corner × radius, on one face.
        expect(position.count).toBe(3);
        const r = placed.getZ(i);
        const corners = [0, 1, 2].map((v) =>
          new THREE.Vector3(
            placed.getX(i) + position.getX(v) * r,
            placed.getY(i) + position.getY(v) * r,
            z,
          ).applyMatrix4(discs.matrixWorld),
        );
        const centre = new THREE.Vector3(h.x - 15, h.y - 20, corners[0].z);
        // The circle touches every edge: the fragment shader's cut leaves the whole disc and nothing beyond it.
        for (let k = 0; k < 3; k++) {
          const edge = new THREE.Line3(corners[k], corners[(k + 1) % 3]);
          const nearest = edge.closestPointToPoint(centre, true, new THREE.Vector3());
          expect(nearest.distanceTo(centre)).toBeCloseTo(h.dia / 2, 6);
        }
        expect(Math.abs(corners[0].z)).toBeCloseTo(T / 2 + HOLE_DISC_LIFT_MM, 9);
      }
    });
    // The bounds hold every disc (three cannot find them from the centres), and nothing picks a hole.
    const box = geometry.boundingBox!;
    expect([box.min.x, box.max.x, box.min.y, box.max.y, box.min.z, box.max.z]).toEqual(
      [9.7, 25.6, 4.4, 30.3, -HOLE_DISC_LIFT_MM, T + HOLE_DISC_LIFT_MM].map((v) => expect.closeTo(v, 5)),
    );
    expect(slab.group.children.filter((c) => c.name === "board-holes")).toHaveLength(1);
    const hits: THREE.Intersection[] = [];
    discs.raycast(new THREE.Raycaster(new THREE.Vector3(-5, 10, 10), new THREE.Vector3(0, 0, -1)), hits);
    expect(hits).toEqual([]);
  });

  // A star of 240 edges (many edges in every height band of the index) and a round board.
  const star: BoardOutlinePoint[] = Array.from({ length: 240 }, (_, k) => {
    const a = (k / 240) * 2 * Math.PI;
    const r = k % 2 === 0 ? 20 : 12;
    return { x: 50 + r * Math.cos(a), y: 50 + r * Math.sin(a), id: 0 };
  });
  const round: BoardOutlinePoint[] = [
    { x: 50, y: 50, id: 0 },
    { x: 70, y: 50, id: 0, angle: 360 },
  ];
  it.each([
    { what: "a star of 240 edges", loop: star },
    { what: "a round board", loop: round },
  ])("on $what, the discs are exactly the holes the plain point test finds on the board", ({ loop }) => {
    const shapes = buildBoardShapes([loop], []);
    const outline = shapes[0].outline;
    const holes: { x: number; y: number; dia: number }[] = [];
    for (let x = 26.05; x < 74; x += 0.37) for (let y = 26.05; y < 74; y += 0.29) holes.push({ x, y, dia: 0.3 });
    const expected = holes.filter(({ x, y }) =>
      outline.kind === "circle"
        ? (x - outline.cx) ** 2 + (y - outline.cy) ** 2 < outline.radius ** 2
        : pointInPolygon(x, y, outline.points),
    );
    const discs = holeDiscs(shapes, holes, new Uint8Array(holes.length));
    expect(expected.length).toBeGreaterThan(1000);
    expect(discs.count).toBe(expected.length);
    expect(Array.from(discs.data)).toEqual(
      expected.flatMap(({ x, y }) => [Math.fround(x), Math.fround(y), Math.fround(0.15)]),
    );
  });

  it("a board of 20,000 holes keeps one slab mesh and one disc mesh", () => {
    const holes = Array.from({ length: 20_000 }, (_, i) =>
      hole(0.3 + (i % 7) * 0.1, 1 + (i % 200) * 0.5, 1 + Math.floor(i / 200) * 0.5),
    );
    const { slab } = buildFitRoot([outlineRect(0, 0, 102, 52)], holes, []);
    expect(slab.group.children.map((c) => c.name)).toEqual(["board-0", "board-holes"]);
    expect(slab.holeDiscs()!.geometry.instanceCount).toBe(20_000);
    slab.dispose();
  });
});
