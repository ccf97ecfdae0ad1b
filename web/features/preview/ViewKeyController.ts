// The solid view's keys, on the whole window while the view is mounted.

import * as THREE from "three";
import type { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import { escapeClaimed } from "@/frame/escape";
import type { ResolvedComponent } from "@/features/board/model";
import { axisMove, fitMove, focusMove, type BoardFrame, type CameraMove, type ViewportSize } from "./scene3d";

export interface ViewKeyContext {
  selectedComponent: ResolvedComponent | null;
  boardFrame: BoardFrame;
  boardThickness: number;
  fitRoot: THREE.Object3D | null;
  camera: THREE.Camera | null;
  controls: OrbitControls | null;
  viewport: ViewportSize;
  onComponentSelect: (component: ResolvedComponent | null) => void;
  /** Called after the camera moved, so the view draws again. */
  changed: () => void;
}

function typingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable;
}

export function applyCameraMove(camera: THREE.Camera, controls: OrbitControls, move: CameraMove): void {
  camera.position.copy(move.position);
  if (move.up !== undefined) camera.up.copy(move.up);
  if (move.zoom !== undefined && camera instanceof THREE.OrthographicCamera) {
    camera.zoom = move.zoom;
    camera.updateProjectionMatrix();
  }
  controls.target.copy(move.target);
  camera.lookAt(move.target);
  controls.update();
}

/** Handles one key press; true when it did something. */
export function handleViewKey(event: KeyboardEvent, ctx: ViewKeyContext): boolean {
  if (typingTarget(event.target) || event.ctrlKey || event.metaKey || event.altKey) return false;
  const { camera, controls } = ctx;
  if (camera === null || controls === null) return false;
  const key = event.key.toLowerCase();
  let move: CameraMove | null = null;
  if (key === "x" || key === "y" || key === "z") {
    move = axisMove(key, event.shiftKey, ctx.boardFrame.viewDistance);
  } else if (key === "v") {
    if (ctx.selectedComponent === null || !(camera instanceof THREE.OrthographicCamera)) return false;
    move = focusMove(ctx.selectedComponent, ctx.boardFrame, ctx.boardThickness, ctx.viewport, event.shiftKey);
  } else if (key === "f") {
    if (ctx.fitRoot === null || !(camera instanceof THREE.OrthographicCamera)) return false;
    ctx.fitRoot.updateWorldMatrix(true, true);
    move = fitMove(new THREE.Box3().setFromObject(ctx.fitRoot), ctx.boardFrame.viewDistance, ctx.viewport);
  } else if (key === "escape") {
    if (escapeClaimed(event)) return false;
    ctx.onComponentSelect(null);
    return true;
  }
  if (move === null) return false;
  applyCameraMove(camera, controls, move);
  ctx.changed();
  return true;
}

/** Listens on the window until `detach`; reads the context fresh at every key. */
export class ViewKeyController {
  private readonly listener = (event: KeyboardEvent): void => {
    handleViewKey(event, this.context());
  };

  constructor(private readonly context: () => ViewKeyContext) {}

  attach(target: Window = window): void {
    target.addEventListener("keydown", this.listener);
  }

  detach(target: Window = window): void {
    target.removeEventListener("keydown", this.listener);
  }
}
