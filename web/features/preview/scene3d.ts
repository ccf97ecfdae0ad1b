// The solid view's scene: settings, the board frame, the slab and the
// instanced component bodies. Plain three.js, no React, so the exporters
// and the tests build exactly what the view shows.

import * as THREE from "three";
import type { BoardHole, BoardOutlinePoint, GeoPoint, ResolvedComponent } from "@/features/board/model";
import {
  buildBoardShapes,
  computeOutlineBounds,
  findCircleLoop,
  hasBounds,
  isTopSide,
  loopToShape,
  pointInPolygon,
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

export const DEFAULT_THICKNESS_MM = 1.6;
export const DEFAULT_HEIGHT_MM = 1.5;
export const DEFAULT_BOX_KEY = "DEFAULT_BOX";

/** Board thickness: the given one when it is a non-zero number, else 1.6 mm. */
export function boardThickness(pcbThicknessMm: number | undefined): number {
  return typeof pcbThicknessMm === "number" && Number.isFinite(pcbThicknessMm) && pcbThicknessMm !== 0
    ? pcbThicknessMm
    : DEFAULT_THICKNESS_MM;
}

/** Body height: the part's when present and not 0, else 1.5 mm. */
export function componentHeight(component: ResolvedComponent): number {
  const h = component.part.heightMm;
  return typeof h === "number" && Number.isFinite(h) && h !== 0 ? h : DEFAULT_HEIGHT_MM;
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
export function boardFrame(outline: readonly (readonly BoardOutlinePoint[])[], components: readonly ResolvedComponent[]): BoardFrame {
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
export function createBodyGeometry(key: string, geometry: readonly (readonly GeoPoint[])[] | undefined): THREE.ExtrudeGeometry {
  if (key === DEFAULT_BOX_KEY || geometry === undefined || geometry.length === 0) {
    return extrude(toThreeShape(DEFAULT_BOX_OUTLINE, []), 1);
  }
  const [first, ...rest] = geometry;
  return extrude(toThreeShape(loopToShape(first), rest.map((loop) => loopToShape(loop))), 1);
}

/**
 * Where an instance's unit body goes inside the fit root. Top: at z = t,
 * turned by the rotation about z. Bottom: at z = 0, turned about z and then
 * half a turn about y, so the footprint mirrors in x and hangs down; the
 * determinant stays positive, which keeps winding and culling right.
 */
export function instanceMatrix(component: ResolvedComponent, thickness: number, out = new THREE.Matrix4()): THREE.Matrix4 {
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

/**
 * The drill holes cut through the slab (wider than 3 mm, at most the 32
 * widest, earlier ones first among equal widths) and the rest, which are
 * drawn as discs; both in the given order. Holes without a diameter are in
 * neither.
 */
export function splitDrillHoles(holes: readonly BoardHole[]): { cut: BoardHole[]; drawn: BoardHole[] } {
  const wide: number[] = [];
  for (let i = 0; i < holes.length; i++) if (validHole(holes[i]) && holes[i].dia > CUT_HOLE_MIN_DIA_MM) wide.push(i);
  const chosen = new Uint8Array(holes.length);
  for (const i of wide.sort((a, b) => holes[b].dia - holes[a].dia || a - b).slice(0, MAX_CUT_HOLES)) chosen[i] = 1;
  const cut: BoardHole[] = [];
  const drawn: BoardHole[] = [];
  for (let i = 0; i < holes.length; i++) {
    if (chosen[i] === 1) cut.push(holes[i]);
    else if (validHole(holes[i])) drawn.push(holes[i]);
  }
  return { cut, drawn };
}

/** Cells per side of the grid that finds a piece's holes near a point. */
const HOLE_GRID = 32;

/** A solid piece's outline and its holes (cut-outs, cut drill holes), the holes found through a grid of cells. */
interface PieceTest {
  outline: ShapeOutline;
  box: [number, number, number, number];
  holes: ShapeOutline[];
  /** The holes whose box meets each cell, row by row. */
  cells: number[][];
  cellW: number;
  cellH: number;
}

function outlineBox(outline: ShapeOutline): [number, number, number, number] {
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

function outlineContains(outline: ShapeOutline, x: number, y: number): boolean {
  if (outline.kind === "circle") return (x - outline.cx) ** 2 + (y - outline.cy) ** 2 < outline.radius * outline.radius;
  return pointInPolygon(x, y, outline.points);
}

function cellIndex(v: number, from: number, size: number): number {
  return Math.min(HOLE_GRID - 1, Math.max(0, Math.floor((v - from) / size)));
}

function pieceTest(shape: BoardShape): PieceTest {
  const box = outlineBox(shape.outline);
  const cellW = (box[1] - box[0]) / HOLE_GRID || 1;
  const cellH = (box[3] - box[2]) / HOLE_GRID || 1;
  const cells: number[][] = Array.from({ length: HOLE_GRID * HOLE_GRID }, () => []);
  shape.holes.forEach((hole, k) => {
    const [minX, maxX, minY, maxY] = outlineBox(hole);
    for (let row = cellIndex(minY, box[2], cellH); row <= cellIndex(maxY, box[2], cellH); row++) {
      for (let col = cellIndex(minX, box[0], cellW); col <= cellIndex(maxX, box[0], cellW); col++) cells[row * HOLE_GRID + col].push(k);
    }
  });
  return { outline: shape.outline, box, holes: shape.holes, cells, cellW, cellH };
}

function onPiece(piece: PieceTest, x: number, y: number): boolean {
  const [minX, maxX, minY, maxY] = piece.box;
  if (x < minX || x > maxX || y < minY || y > maxY || !outlineContains(piece.outline, x, y)) return false;
  const cell = piece.cells[cellIndex(y, minY, piece.cellH) * HOLE_GRID + cellIndex(x, minX, piece.cellW)];
  for (const k of cell) if (outlineContains(piece.holes[k], x, y)) return false;
  return true;
}

/**
 * The holes whose centre lies on board material: inside a solid piece and
 * not inside one of its cut-outs or cut holes. A disc elsewhere would float
 * in the air.
 */
export function holesOnBoard(shapes: readonly BoardShape[], holes: readonly BoardHole[]): BoardHole[] {
  const pieces = shapes.map(pieceTest);
  const out: BoardHole[] = [];
  for (const hole of holes) {
    for (const piece of pieces) {
      if (onPiece(piece, hole.x, hole.y)) {
        out.push(hole);
        break;
      }
    }
  }
  return out;
}

/**
 * One quad per face and hole, rounded in the fragment shader: a disc stays
 * round at any zoom and costs two triangles, so 100,000 holes are a single
 * cheap draw. The quads are a unit pair (x, y in −1..1, the upper one at
 * z = 1 facing +z, the lower at z = 0 facing −z); each hole gives its centre
 * and radius as the instance attribute `hole`.
 */
export function createHoleDiscGeometry(holes: readonly BoardHole[] = []): THREE.InstancedBufferGeometry {
  const geometry = new THREE.InstancedBufferGeometry();
  const xy = [-1, -1, 1, -1, 1, 1, -1, 1];
  const position: number[] = [];
  const uv: number[] = [];
  for (const z of [1, 0]) {
    for (let k = 0; k < 8; k += 2) {
      position.push(xy[k], xy[k + 1], z);
      uv.push((xy[k] + 1) / 2, (xy[k + 1] + 1) / 2);
    }
  }
  geometry.setAttribute("position", new THREE.Float32BufferAttribute(position, 3));
  geometry.setAttribute("uv", new THREE.Float32BufferAttribute(uv, 2));
  geometry.setIndex([0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6]);
  const data = new Float32Array(holes.length * 3);
  const box = new THREE.Box3(new THREE.Vector3(Infinity, Infinity, 0), new THREE.Vector3(-Infinity, -Infinity, 0));
  holes.forEach(({ x, y, dia }, i) => {
    const r = dia / 2;
    data[i * 3] = x;
    data[i * 3 + 1] = y;
    data[i * 3 + 2] = r;
    box.min.x = Math.min(box.min.x, x - r);
    box.min.y = Math.min(box.min.y, y - r);
    box.max.x = Math.max(box.max.x, x + r);
    box.max.y = Math.max(box.max.y, y + r);
  });
  geometry.setAttribute("hole", new THREE.InstancedBufferAttribute(data, 3));
  geometry.instanceCount = holes.length;
  // The bounds of the quads as placed (the faces' z is set with the slab); three cannot know them.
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
    vertexShader: `
      attribute vec3 hole;
      uniform float base;
      uniform float depth;
      varying vec2 vUv;
      void main() {
        vUv = uv;
        vec3 p = vec3(hole.xy + position.xy * hole.z, base + position.z * depth);
        gl_Position = projectionMatrix * modelViewMatrix * vec4(p, 1.0);
      }`,
    fragmentShader: `
      uniform vec3 color;
      varying vec2 vUv;
      void main() {
        vec2 d = vUv - 0.5;
        if (dot(d, d) > 0.25) discard;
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
 * on the board is a disc on both faces, all in one instanced mesh.
 */
export class BoardSlab {
  readonly group = new THREE.Group();
  private readonly material = translucent(SCENE_SETTINGS.board.color, SCENE_SETTINGS.board.roughness, SCENE_SETTINGS.board.opacity);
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
    const { cut, drawn } = splitDrillHoles(holes);
    const shapes = buildBoardShapes(outline, cut);
    for (const piece of shapes) {
      const mesh = new THREE.Mesh(extrude(toThreeShape(piece.outline, piece.holes), thickness), this.material);
      mesh.name = `board-${piece.loopIndex}`;
      this.group.add(mesh);
    }
    const discs = holesOnBoard(shapes, drawn);
    if (discs.length === 0) return;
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
    this.mesh = new THREE.InstancedMesh(createBodyGeometry(geometryKey, components[0]?.part.geometry), material, components.length);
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
  readonly material = translucent(SCENE_SETTINGS.component.color, SCENE_SETTINGS.component.roughness, SCENE_SETTINGS.component.opacity);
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
  const zoom = Math.max(0.01, Math.min(viewport.width / Math.max(1.25 * b, 1), viewport.height / Math.max(1.25 * b2, 1)));
  const top = isTopSide(component.instance.side);
  const target = new THREE.Vector3(
    component.instance.x - frame.center.x,
    component.instance.y - frame.center.y,
    top ? thickness / 2 + c / 2 : -thickness / 2 - c / 2,
  );
  const distance = Math.max(20, 1.2 * Math.max(b, b2), 10 * c);
  const sign = (top ? 1 : -1) * (opposite ? -1 : 1);
  return { position: target.clone().add(new THREE.Vector3(0, 0, sign * distance)), target, zoom, up: new THREE.Vector3(0, 1, 0) };
}

/** "f": straight above the fit root's box, zoomed to hold it; null for an empty box. */
export function fitMove(box: THREE.Box3, viewDistance: number, viewport: ViewportSize): CameraMove | null {
  if (box.isEmpty()) return null;
  const size = box.getSize(new THREE.Vector3());
  const centre = box.getCenter(new THREE.Vector3());
  const zoom = Math.max(0.01, Math.min(viewport.width / Math.max(1.12 * size.x, 1), viewport.height / Math.max(1.12 * size.y, 1)));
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

export const OVERLAY_HELP = ["Left Click: Rotate", "Right Click: Pan", "Scroll: Zoom", "Click Component to Select"] as const;
export const OVERLAY_KEYS = [
  ["x, y, z", ": Switch View"],
  ["v", ": Selected Front View"],
  ["shift + v", ": Opposite Front View"],
  ["f", ": Reset View"],
  ["esc", ": Clear Selection"],
] as const;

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
