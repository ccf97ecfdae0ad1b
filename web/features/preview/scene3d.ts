// The solid view's scene: settings, the board frame, the slab and the
// instanced component bodies. Plain three.js, no React, so the exporters
// and the tests build exactly what the view shows.

import { ASSUMED_PART_HEIGHT_MM, partHeightMm } from "@/features/board/heights";
import * as THREE from "three";
import type { BoardHole, BoardOutlinePoint, GeoPoint, ResolvedComponent } from "@/features/board/model";
import { viewBoardThickness } from "@/features/board/thickness";
import {
  buildBoardShapes,
  computeOutlineBounds,
  findCircleLoop,
  hasBounds,
  isTopSide,
  loopToShape,
  rotationCosSin,
  type BoardShape,
  type ShapeOutline,
} from "@/features/board/geometry";

export const SCENE_SETTINGS = {
  background: "#dbe0eb",
  ambient: { intensity: 0.5 },
  lights: [
    { position: [10, 10, 20] as const, intensity: 1 },
    { position: [-10, -10, -10] as const, intensity: 0.5 },
  ],
  camera: { position: [50, 50, 50] as const, zoom: 5, up: [0, 0, 1] as const, near: -1000, far: 1000 },
  board: { color: "#2f855a", roughness: 0.8, opacity: 0.9 },
  component: { color: "#ffffff", roughness: 0.8, opacity: 0.9 },
  tints: { selected: "#fbbf24", top: "#4285f4", bottom: "#ea4335" },
  gizmo: { margin: 80, colors: ["#9d4b4b", "#2f7f4f", "#3b5b9d"] as const, label: "white" },
} as const;

export const DEFAULT_HEIGHT_MM = ASSUMED_PART_HEIGHT_MM;
export const DEFAULT_BOX_KEY = "DEFAULT_BOX";

/** Board thickness: the 3D view's rule, beside the others in features/board/thickness.ts. */
export const boardThickness = viewBoardThickness;

/** Body height: the part's when it has one, else the assumed 1.5 mm (as every export). */
export function componentHeight(component: ResolvedComponent): number {
  return partHeightMm(component.part.heightMm);
}

export interface BoardFrame {
  center: { x: number; y: number };
  width: number;
  height: number;
  viewDistance: number;
}

/**
 * Centre and size of the board from the outline's true bounds (a round board
 * is centred on its centre), else from the component origins, else 100 × 100.
 */
export function boardFrame(
  outline: readonly (readonly BoardOutlinePoint[])[],
  components: readonly ResolvedComponent[],
): BoardFrame {
  let b = computeOutlineBounds(outline);
  if (!hasBounds(b)) {
    b = { minX: Infinity, maxX: -Infinity, minY: Infinity, maxY: -Infinity };
    for (const { instance } of components) {
      if (!Number.isFinite(instance.x) || !Number.isFinite(instance.y)) continue;
      b.minX = Math.min(b.minX, instance.x);
      b.maxX = Math.max(b.maxX, instance.x);
      b.minY = Math.min(b.minY, instance.y);
      b.maxY = Math.max(b.maxY, instance.y);
    }
  }
  if (!hasBounds(b)) return { center: { x: 0, y: 0 }, width: 100, height: 100, viewDistance: 140 };
  const width = Math.max(1, b.maxX - b.minX);
  const height = Math.max(1, b.maxY - b.minY);
  return {
    center: { x: (b.minX + b.maxX) / 2, y: (b.minY + b.maxY) / 2 },
    width,
    height,
    viewDistance: 1.4 * Math.max(width, height),
  };
}

/** Parts with a footprint share one body per part id; the rest share the 2 × 2 mm box. */
export function geometryKey(component: ResolvedComponent): string {
  const g = component.part.geometry;
  return g !== undefined && g.length > 0 ? component.instance.partId : DEFAULT_BOX_KEY;
}

/** Components grouped by geometry key, keys in order of first appearance. */
export function groupByGeometryKey(components: readonly ResolvedComponent[]): Map<string, ResolvedComponent[]> {
  const groups = new Map<string, ResolvedComponent[]>();
  for (const c of components) {
    const key = geometryKey(c);
    const list = groups.get(key);
    if (list === undefined) groups.set(key, [c]);
    else list.push(c);
  }
  return groups;
}

function toPath<T extends THREE.Path>(outline: ShapeOutline, path: T): T {
  if (outline.kind === "circle") {
    path.absarc(outline.cx, outline.cy, outline.radius, 0, 2 * Math.PI, false);
    return path;
  }
  outline.points.forEach((p, i) => (i === 0 ? path.moveTo(p.x, p.y) : path.lineTo(p.x, p.y)));
  return path;
}

/** A three shape of an outline with its holes; a full circle becomes 24 straight edges. */
export function toThreeShape(outline: ShapeOutline, holes: readonly ShapeOutline[]): THREE.Shape {
  const shape = toPath(outline, new THREE.Shape());
  for (const hole of holes) shape.holes.push(toPath(hole, new THREE.Path()));
  return shape;
}

/** Extrusion along +z from 0 to depth, flat ends; 12 curve segments turn a circle into 24 edges. */
export function extrude(shape: THREE.Shape, depth: number): THREE.ExtrudeGeometry {
  return new THREE.ExtrudeGeometry(shape, { depth, bevelEnabled: false, curveSegments: 12 });
}

const DEFAULT_BOX_OUTLINE: ShapeOutline = {
  kind: "polygon",
  points: [
    { x: -1, y: -1 },
    { x: 1, y: -1 },
    { x: 1, y: 1 },
    { x: -1, y: 1 },
  ],
};

/** The unit-height body of a group: the first loop as outline, further loops as holes. */
export function createBodyGeometry(
  key: string,
  geometry: readonly (readonly GeoPoint[])[] | undefined,
): THREE.ExtrudeGeometry {
  if (key === DEFAULT_BOX_KEY || geometry === undefined || geometry.length === 0) {
    return extrude(toThreeShape(DEFAULT_BOX_OUTLINE, []), 1);
  }
  const [first, ...rest] = geometry;
  return extrude(
    toThreeShape(
      loopToShape(first),
      rest.map((loop) => loopToShape(loop)),
    ),
    1,
  );
}

/**
 * Where an instance's unit body goes inside the fit root. Top: at z = t,
 * turned by the rotation about z. Bottom: at z = 0, turned about z and then
 * half a turn about y, so the footprint mirrors in x and hangs down; the
 * determinant stays positive, which keeps winding and culling right.
 */
export function instanceMatrix(
  component: ResolvedComponent,
  thickness: number,
  out = new THREE.Matrix4(),
): THREE.Matrix4 {
  const { x, y, rotation, side } = component.instance;
  const { c, s } = rotationCosSin(rotation);
  const h = componentHeight(component);
  if (isTopSide(side)) {
    out.set(c, -s, 0, x, s, c, 0, y, 0, 0, h, thickness, 0, 0, 0, 1);
  } else {
    out.set(-c, s, 0, x, s, c, 0, y, 0, 0, -h, 0, 0, 0, 0, 1);
  }
  return out;
}

/** The label's point in the fit root: half a millimetre beyond the body's top. */
export function labelPoint(component: ResolvedComponent, thickness: number): THREE.Vector3 {
  const h = componentHeight(component);
  const z = isTopSide(component.instance.side) ? h + 0.5 + thickness : h + 0.5;
  return new THREE.Vector3(component.instance.x, component.instance.y, z);
}

export function tintOf(component: ResolvedComponent, selected: ReadonlySet<string>): string {
  if (selected.has(component.instance.refDes)) return SCENE_SETTINGS.tints.selected;
  return isTopSide(component.instance.side) ? SCENE_SETTINGS.tints.top : SCENE_SETTINGS.tints.bottom;
}

function translucent(color: string, roughness: number, opacity: number): THREE.MeshStandardMaterial {
  return new THREE.MeshStandardMaterial({ color, roughness, opacity, transparent: true });
}

/** Drill holes wider than this (mm) are cut through the slab; narrower ones are drawn as discs. */
export const CUT_HOLE_MIN_DIA_MM = 3;
/**
 * At most this many holes are cut, the widest first: the triangulation of a
 * slab grows about quadratically with its holes, and a board rarely has more
 * mounting holes than this; the rest look the same as discs.
 */
export const MAX_CUT_HOLES = 32;
/** The discs sit this far (mm) outside the faces, so that they never fight the faces for depth. */
export const HOLE_DISC_LIFT_MM = 0.005;
export const HOLE_DISC_COLOR = "#94a3b8";

function validHole(hole: BoardHole): boolean {
  const r = hole.dia / 2;
  return Number.isFinite(r) && r > 0 && Number.isFinite(hole.x) && Number.isFinite(hole.y);
}

/** The holes cut through the slab, in the given order, and a mark (1) at each of their places in the list. */
function cutHoles(holes: readonly BoardHole[]): { cut: BoardHole[]; marks: Uint8Array } {
  const wide: number[] = [];
  for (let i = 0; i < holes.length; i++) if (holes[i].dia > CUT_HOLE_MIN_DIA_MM && validHole(holes[i])) wide.push(i);
  const marks = new Uint8Array(holes.length);
  const chosen = wide.sort((a, b) => holes[b].dia - holes[a].dia || a - b).slice(0, MAX_CUT_HOLES);
  for (const i of chosen) marks[i] = 1;
  return { cut: chosen.sort((a, b) => a - b).map((i) => holes[i]), marks };
}

/**
 * The drill holes cut through the slab (wider than 3 mm, at most the 32
 * widest, earlier ones first among equal widths) and the rest, which are
 * drawn as discs; both in the given order. Holes without a diameter are in
 * neither.
 */
export function splitDrillHoles(holes: readonly BoardHole[]): { cut: BoardHole[]; drawn: BoardHole[] } {
  const { cut, marks } = cutHoles(holes);
  const drawn: BoardHole[] = [];
  for (let i = 0; i < holes.length; i++) if (marks[i] === 0 && validHole(holes[i])) drawn.push(holes[i]);
  return { cut, drawn };
}

/** Height bands of a polygon's edge index: a point test looks only at the edges of its own band. */
const EDGE_BANDS = 64;
/** Cells per side of the grid that finds a piece's holes near a point. */
const HOLE_GRID = 32;

type Box = [minX: number, maxX: number, minY: number, maxY: number];

function outlineBox(outline: ShapeOutline): Box {
  if (outline.kind === "circle") {
    const { cx, cy, radius } = outline;
    return [cx - radius, cx + radius, cy - radius, cy + radius];
  }
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  for (const p of outline.points) {
    minX = Math.min(minX, p.x);
    maxX = Math.max(maxX, p.x);
    minY = Math.min(minY, p.y);
    maxY = Math.max(maxY, p.y);
  }
  return [minX, maxX, minY, maxY];
}

function band(v: number, from: number, size: number, count: number): number {
  return Math.min(count - 1, Math.max(0, Math.floor((v - from) / size)));
}

/**
 * An outline made ready for many point tests. A polygon's edges are indexed
 * by height band, so each of a hundred thousand holes tests only the few
 * edges at its own height, however many arc points the outline has; the
 * crossing rule is that of `pointInPolygon`, so the answers are the same.
 */
class OutlineTest {
  readonly box: Box;
  private readonly circle: { cx: number; cy: number; r2: number } | null = null;
  /** Per edge: x and y of one end, then of the other. */
  private readonly edges = new Float64Array(0);
  private readonly bandStart = new Int32Array(EDGE_BANDS + 1);
  private readonly bandEdges = new Int32Array(0);
  private readonly bandH: number = 1;

  constructor(outline: ShapeOutline) {
    this.box = outlineBox(outline);
    if (outline.kind === "circle") {
      this.circle = { cx: outline.cx, cy: outline.cy, r2: outline.radius * outline.radius };
      return;
    }
    const points = outline.points;
    const n = points.length;
    const [, , minY, maxY] = this.box;
    this.bandH = (maxY - minY) / EDGE_BANDS || 1;
    this.edges = new Float64Array(n * 4);
    const first = new Int32Array(n);
    const last = new Int32Array(n);
    const counts = new Int32Array(EDGE_BANDS);
    for (let i = 0, j = n - 1; i < n; j = i++) {
      const a = points[i];
      const c = points[j];
      this.edges.set([a.x, a.y, c.x, c.y], i * 4);
      first[i] = band(Math.min(a.y, c.y), minY, this.bandH, EDGE_BANDS);
      last[i] = band(Math.max(a.y, c.y), minY, this.bandH, EDGE_BANDS);
      for (let b = first[i]; b <= last[i]; b++) counts[b]++;
    }
    for (let b = 0; b < EDGE_BANDS; b++) this.bandStart[b + 1] = this.bandStart[b] + counts[b];
    this.bandEdges = new Int32Array(this.bandStart[EDGE_BANDS]);
    const fill = this.bandStart.slice(0, EDGE_BANDS);
    for (let i = 0; i < n; i++) for (let b = first[i]; b <= last[i]; b++) this.bandEdges[fill[b]++] = i;
  }

  contains(x: number, y: number): boolean {
    const circle = this.circle;
    if (circle !== null) return (x - circle.cx) ** 2 + (y - circle.cy) ** 2 < circle.r2;
    const [minX, maxX, minY, maxY] = this.box;
    if (!(x >= minX && x <= maxX && y >= minY && y <= maxY)) return false;
    const b = band(y, minY, this.bandH, EDGE_BANDS);
    const e = this.edges;
    let inside = false;
    for (let k = this.bandStart[b]; k < this.bandStart[b + 1]; k++) {
      const o = this.bandEdges[k] * 4;
      const ay = e[o + 1];
      const cy = e[o + 3];
      if (ay > y !== cy > y && x < ((e[o + 2] - e[o]) * (y - ay)) / (cy - ay) + e[o]) inside = !inside;
    }
    return inside;
  }
}

/** A solid piece's outline and its holes (cut-outs, cut drill holes), the holes found through a grid of cells. */
class PieceTest {
  private readonly outline: OutlineTest;
  private readonly holes: OutlineTest[];
  /** The holes whose box meets each cell, row by row. */
  private readonly cells: number[][] = Array.from({ length: HOLE_GRID * HOLE_GRID }, () => []);
  private readonly cellW: number;
  private readonly cellH: number;

  constructor(shape: BoardShape) {
    this.outline = new OutlineTest(shape.outline);
    this.holes = shape.holes.map((hole) => new OutlineTest(hole));
    const [minX, maxX, minY, maxY] = this.outline.box;
    this.cellW = (maxX - minX) / HOLE_GRID || 1;
    this.cellH = (maxY - minY) / HOLE_GRID || 1;
    this.holes.forEach((hole, k) => {
      const [x0, x1, y0, y1] = hole.box;
      for (let row = band(y0, minY, this.cellH, HOLE_GRID); row <= band(y1, minY, this.cellH, HOLE_GRID); row++) {
        for (let col = band(x0, minX, this.cellW, HOLE_GRID); col <= band(x1, minX, this.cellW, HOLE_GRID); col++) {
          this.cells[row * HOLE_GRID + col].push(k);
        }
      }
    });
  }

  /** On material: inside the outline and in none of its holes. */
  holds(x: number, y: number): boolean {
    if (!this.outline.contains(x, y)) return false;
    const [minX, , minY] = this.outline.box;
    const cell = this.cells[band(y, minY, this.cellH, HOLE_GRID) * HOLE_GRID + band(x, minX, this.cellW, HOLE_GRID)];
    for (let k = 0; k < cell.length; k++) if (this.holes[cell[k]].contains(x, y)) return false;
    return true;
  }
}

/** The drawn holes as the disc mesh takes them: (x, y, radius) each, and their bounds. */
export interface HoleDiscs {
  data: Float32Array;
  count: number;
  box: Box;
}

/**
 * The drill holes that are drawn as discs: neither cut (a mark in `cut`) nor
 * without a diameter, and with the centre on board material, inside a solid
 * piece and not inside one of its cut-outs or cut holes (a disc elsewhere
 * would float in the air). One pass without a list of its own, as a board
 * may have a hundred thousand.
 */
export function holeDiscs(shapes: readonly BoardShape[], holes: readonly BoardHole[], cut: Uint8Array): HoleDiscs {
  const pieces = shapes.map((shape) => new PieceTest(shape));
  const data = new Float32Array(holes.length * 3);
  let count = 0;
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  for (let i = 0; i < holes.length; i++) {
    if (cut[i] === 1) continue;
    const hole = holes[i];
    const x = hole.x;
    const y = hole.y;
    const r = hole.dia / 2;
    if (!(r > 0 && r < Infinity) || !Number.isFinite(x) || !Number.isFinite(y)) continue;
    let on = false;
    for (let p = 0; p < pieces.length && !on; p++) on = pieces[p].holds(x, y);
    if (!on) continue;
    data[count * 3] = x;
    data[count * 3 + 1] = y;
    data[count * 3 + 2] = r;
    count++;
    if (x - r < minX) minX = x - r;
    if (x + r > maxX) maxX = x + r;
    if (y - r < minY) minY = y - r;
    if (y + r > maxY) maxY = y + r;
  }
  return { data: count === holes.length ? data : data.slice(0, count * 3), count, box: [minX, maxX, minY, maxY] };
}

/**
 * The corners of one triangle about the unit circle: the shader cuts the disc
 * out of it, so a disc stays round at any zoom and costs a single triangle.
 */
export const DISC_CORNERS = [
  [0, 2],
  [-Math.sqrt(3), -1],
  [Math.sqrt(3), -1],
] as const;

/**
 * One triangle per hole, instanced: each hole gives its centre and radius as
 * the instance attribute `hole`, and the shader puts the triangle on the face
 * the camera sees. One face per hole is all a view can show (the other lies
 * behind the slab), so the far one costs nothing.
 */
export function createHoleDiscGeometry(discs: HoleDiscs): THREE.InstancedBufferGeometry {
  const geometry = new THREE.InstancedBufferGeometry();
  geometry.setAttribute(
    "position",
    new THREE.Float32BufferAttribute(
      DISC_CORNERS.flatMap(([x, y]) => [x, y, 0]),
      3,
    ),
  );
  geometry.setAttribute("hole", new THREE.InstancedBufferAttribute(discs.data, 3));
  geometry.instanceCount = discs.count;
  // The bounds of the discs as placed (the faces' z is set with the slab); three cannot know them.
  const [minX, maxX, minY, maxY] = discs.box;
  const box = new THREE.Box3(new THREE.Vector3(minX, minY, 0), new THREE.Vector3(maxX, maxY, 0));
  geometry.boundingBox = box;
  geometry.boundingSphere = box.getBoundingSphere(new THREE.Sphere());
  return geometry;
}

/** The z of the lower discs and the distance to the upper ones, for a slab of thickness t from z = 0. */
export function holeDiscFaces(thickness: number): { base: number; depth: number } {
  return { base: -HOLE_DISC_LIFT_MM, depth: thickness + 2 * HOLE_DISC_LIFT_MM };
}

function createHoleDiscMaterial(): THREE.ShaderMaterial {
  return new THREE.ShaderMaterial({
    uniforms: {
      color: { value: new THREE.Color(HOLE_DISC_COLOR) },
      base: { value: 0 },
      depth: { value: 1 },
    },
    // The shader turns each triangle towards the camera itself.
    side: THREE.DoubleSide,
    vertexShader: `
      attribute vec3 hole;
      uniform float base;
      uniform float depth;
      varying vec2 vCorner;
      void main() {
        vCorner = position.xy;
        // The board's +z axis in view space points at an orthographic camera that sees the upper face.
        float z = modelViewMatrix[2].z > 0.0 ? base + depth : base;
        vec3 p = vec3(hole.xy + position.xy * hole.z, z);
        gl_Position = projectionMatrix * modelViewMatrix * vec4(p, 1.0);
      }`,
    fragmentShader: `
      uniform vec3 color;
      varying vec2 vCorner;
      void main() {
        if (dot(vCorner, vCorner) > 1.0) discard;
        gl_FragColor = vec4(color, 1.0);
        #include <colorspace_fragment>
      }`,
  });
}

/** Objects that the view draws but that are no surface of the model (left out of STL and OBJ). */
export const NOT_EXPORTED = "notExported";
const HOLE_DISCS_NAME = "board-holes";

/**
 * The board meshes: one per solid outline loop, extruded by t from z = 0,
 * with the outline's cut-outs and the wide holes cut; every other drill hole
 * on the board is a disc on the face turned to the camera, all in one
 * instanced mesh.
 */
export class BoardSlab {
  readonly group = new THREE.Group();
  private readonly material = translucent(
    SCENE_SETTINGS.board.color,
    SCENE_SETTINGS.board.roughness,
    SCENE_SETTINGS.board.opacity,
  );
  private readonly discMaterial = createHoleDiscMaterial();
  private key: { outline: unknown; holes: unknown; thickness: number } | null = null;

  constructor() {
    this.group.name = "BoardSlab";
  }

  update(outline: readonly (readonly BoardOutlinePoint[])[], holes: readonly BoardHole[], thickness: number): void {
    const k = this.key;
    if (k !== null && k.outline === outline && k.holes === holes && k.thickness === thickness) return;
    this.key = { outline, holes, thickness };
    this.clear();
    const { cut, marks } = cutHoles(holes);
    const shapes = buildBoardShapes(outline, cut);
    for (const piece of shapes) {
      const mesh = new THREE.Mesh(extrude(toThreeShape(piece.outline, piece.holes), thickness), this.material);
      mesh.name = `board-${piece.loopIndex}`;
      this.group.add(mesh);
    }
    const discs = holeDiscs(shapes, holes, marks);
    if (discs.count === 0) return;
    const faces = holeDiscFaces(thickness);
    this.discMaterial.uniforms.base.value = faces.base;
    this.discMaterial.uniforms.depth.value = faces.depth;
    const geometry = createHoleDiscGeometry(discs);
    geometry.boundingBox!.min.z = faces.base;
    geometry.boundingBox!.max.z = faces.base + faces.depth;
    geometry.boundingBox!.getBoundingSphere(geometry.boundingSphere!);
    const mesh = new THREE.Mesh(geometry, this.discMaterial);
    mesh.name = HOLE_DISCS_NAME;
    mesh.userData[NOT_EXPORTED] = true;
    // Holes are not picked: a click on one goes through to what lies behind.
    mesh.raycast = () => undefined;
    this.group.add(mesh);
  }

  /** The one mesh of discs of the drawn holes, if any. */
  holeDiscs(): THREE.Mesh<THREE.InstancedBufferGeometry> | null {
    const found = this.group.getObjectByName(HOLE_DISCS_NAME);
    return found instanceof THREE.Mesh ? (found as THREE.Mesh<THREE.InstancedBufferGeometry>) : null;
  }

  private clear(): void {
    for (const child of [...this.group.children]) {
      (child as THREE.Mesh).geometry.dispose();
      this.group.remove(child);
    }
  }

  dispose(): void {
    this.clear();
    this.material.dispose();
    this.discMaterial.dispose();
  }
}

/** The bodies of one geometry key: one instanced mesh, one instance per component. */
export class InstancedPartMesh {
  readonly mesh: THREE.InstancedMesh;
  readonly components: readonly ResolvedComponent[];

  constructor(
    readonly geometryKey: string,
    components: readonly ResolvedComponent[],
    material: THREE.Material,
  ) {
    this.components = components;
    this.mesh = new THREE.InstancedMesh(
      createBodyGeometry(geometryKey, components[0]?.part.geometry),
      material,
      components.length,
    );
    this.mesh.name = `parts-${geometryKey}`;
    this.mesh.userData.components = components;
  }

  /** Writes placements and tints straight into the instance buffers. */
  place(thickness: number, selected: ReadonlySet<string>): void {
    const matrix = new THREE.Matrix4();
    const colour = new THREE.Color();
    const matrices = this.mesh.instanceMatrix.array as Float32Array;
    this.components.forEach((c, i) => {
      instanceMatrix(c, thickness, matrix).toArray(matrices, i * 16);
      this.mesh.setColorAt(i, colour.set(tintOf(c, selected)));
    });
    this.mesh.instanceMatrix.needsUpdate = true;
    if (this.mesh.instanceColor !== null) this.mesh.instanceColor.needsUpdate = true;
    this.mesh.computeBoundingBox();
    this.mesh.computeBoundingSphere();
  }

  dispose(): void {
    this.mesh.geometry.dispose();
    this.mesh.dispose();
  }
}

/** Every component body, grouped by geometry key; bodies are rebuilt only when the list changes. */
export class ComponentMeshes {
  readonly group = new THREE.Group();
  readonly material = translucent(
    SCENE_SETTINGS.component.color,
    SCENE_SETTINGS.component.roughness,
    SCENE_SETTINGS.component.opacity,
  );
  meshes: InstancedPartMesh[] = [];
  private components: readonly ResolvedComponent[] | null = null;

  constructor() {
    this.group.name = "ComponentMeshes";
  }

  update(components: readonly ResolvedComponent[], thickness: number, selectedRefDes: readonly string[]): void {
    if (components !== this.components) {
      this.components = components;
      this.clear();
      for (const [key, list] of groupByGeometryKey(components)) {
        const part = new InstancedPartMesh(key, list, this.material);
        this.meshes.push(part);
        this.group.add(part.mesh);
      }
    }
    const selected = new Set(selectedRefDes);
    for (const part of this.meshes) part.place(thickness, selected);
  }

  /** The component of a ray hit on one of the instanced meshes. */
  componentOf(object: THREE.Object3D, instanceId: number | undefined): ResolvedComponent | null {
    const list = object.userData.components as readonly ResolvedComponent[] | undefined;
    if (list === undefined || instanceId === undefined) return null;
    return list[instanceId] ?? null;
  }

  private clear(): void {
    for (const part of this.meshes) {
      this.group.remove(part.mesh);
      part.dispose();
    }
    this.meshes = [];
  }

  dispose(): void {
    this.clear();
    this.material.dispose();
  }
}

// ---------------------------------------------------------------------------
// Camera arithmetic of the keys

export interface ViewportSize {
  width: number;
  height: number;
}

export interface CameraMove {
  position: THREE.Vector3;
  target: THREE.Vector3;
  zoom?: number;
  up?: THREE.Vector3;
}

/** Width and length of a footprint's box: points, each full circle widened by its radius; at least 2 mm. */
export function footprintExtent(geometry: readonly (readonly GeoPoint[])[] | undefined): { w: number; l: number } {
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  const add = (x: number, y: number): void => {
    minX = Math.min(minX, x);
    maxX = Math.max(maxX, x);
    minY = Math.min(minY, y);
    maxY = Math.max(maxY, y);
  };
  for (const loop of geometry ?? []) {
    loop.forEach((p, i) => {
      add(p.x, p.y);
      const circle = i > 0 ? findCircleLoop([loop[i - 1], p]) : null;
      if (circle !== null && Number.isFinite(circle.radius)) {
        add(circle.center.x - circle.radius, circle.center.y - circle.radius);
        add(circle.center.x + circle.radius, circle.center.y + circle.radius);
      }
    });
  }
  if (!(minX <= maxX)) return { w: 2, l: 2 };
  return { w: Math.max(maxX - minX, 2), l: Math.max(maxY - minY, 2) };
}

/** "v": look at the selected body from its own side (or, opposite, through the board). */
export function focusMove(
  component: ResolvedComponent,
  frame: BoardFrame,
  thickness: number,
  viewport: ViewportSize,
  opposite: boolean,
): CameraMove {
  const c = Math.max(componentHeight(component), 0.2);
  const { w, l } = footprintExtent(component.part.geometry);
  const { c: cos, s: sin } = rotationCosSin(component.instance.rotation);
  const b = w * Math.abs(cos) + l * Math.abs(sin);
  const b2 = w * Math.abs(sin) + l * Math.abs(cos);
  const zoom = Math.max(
    0.01,
    Math.min(viewport.width / Math.max(1.25 * b, 1), viewport.height / Math.max(1.25 * b2, 1)),
  );
  const top = isTopSide(component.instance.side);
  const target = new THREE.Vector3(
    component.instance.x - frame.center.x,
    component.instance.y - frame.center.y,
    top ? thickness / 2 + c / 2 : -thickness / 2 - c / 2,
  );
  const distance = Math.max(20, 1.2 * Math.max(b, b2), 10 * c);
  const sign = (top ? 1 : -1) * (opposite ? -1 : 1);
  return {
    position: target.clone().add(new THREE.Vector3(0, 0, sign * distance)),
    target,
    zoom,
    up: new THREE.Vector3(0, 1, 0),
  };
}

/** "f": straight above the fit root's box, zoomed to hold it; null for an empty box. */
export function fitMove(box: THREE.Box3, viewDistance: number, viewport: ViewportSize): CameraMove | null {
  if (box.isEmpty()) return null;
  const size = box.getSize(new THREE.Vector3());
  const centre = box.getCenter(new THREE.Vector3());
  const zoom = Math.max(
    0.01,
    Math.min(viewport.width / Math.max(1.12 * size.x, 1), viewport.height / Math.max(1.12 * size.y, 1)),
  );
  const distance = Math.max(viewDistance, size.z + 40, 40);
  return { position: centre.clone().add(new THREE.Vector3(0, 0, distance)), target: centre, zoom };
}

/** "x", "y", "z" (Shift: the other way): along an axis at max(view distance, 20), aimed at the origin. */
export function axisMove(axis: "x" | "y" | "z", reverse: boolean, viewDistance: number): CameraMove {
  const d = Math.max(viewDistance, 20) * (reverse ? -1 : 1);
  const position = new THREE.Vector3(axis === "x" ? d : 0, axis === "y" ? d : 0, axis === "z" ? d : 0);
  return { position, target: new THREE.Vector3(0, 0, 0) };
}

// ---------------------------------------------------------------------------
// Overlay

export interface OverlayText {
  components: string;
  selected: string;
  focus: string | null;
}

export function overlayText(count: number, selectedCount: number, focus: ResolvedComponent | null): OverlayText {
  return {
    components: `Components: ${count.toLocaleString()}`,
    selected: `Selected: ${selectedCount.toLocaleString()}`,
    focus: focus === null ? null : `Focus: ${focus.instance.refDes} (${focus.part.partNumber})`,
  };
}

/** The fit root of a board: slab and bodies, the board centred on the origin, its mid-plane at z = 0. */
export function buildFitRoot(
  outline: readonly (readonly BoardOutlinePoint[])[],
  holes: readonly BoardHole[],
  components: readonly ResolvedComponent[],
  pcbThicknessMm?: number,
  selectedRefDes: readonly string[] = [],
): { fitRoot: THREE.Group; slab: BoardSlab; parts: ComponentMeshes } {
  const thickness = boardThickness(pcbThicknessMm);
  const frame = boardFrame(outline, components);
  const fitRoot = new THREE.Group();
  fitRoot.name = "fitRoot";
  const slab = new BoardSlab();
  const parts = new ComponentMeshes();
  fitRoot.add(slab.group, parts.group);
  fitRoot.position.set(-frame.center.x, -frame.center.y, -thickness / 2);
  slab.update(outline, holes, thickness);
  parts.update(components, thickness, selectedRefDes);
  return { fitRoot, slab, parts };
}
