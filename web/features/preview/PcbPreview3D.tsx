// The board page's solid view: slab and bodies under an orthographic camera
// with orbit controls, key presets, click selection, the overlay, the axis
// gizmo and the STL/OBJ export panel.

import { useEffect, useMemo, useRef, useState } from "react";
import * as THREE from "three";
import { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
import type { BoardHole, BoardOutlinePoint, ResolvedComponent } from "@/features/board/model";
import { cn } from "@/frame/ui/cn";
import {
  BoardSlab,
  ComponentMeshes,
  SCENE_SETTINGS,
  boardFrame,
  fitMove,
  boardThickness,
  labelPoint,
  overlayText,
} from "./scene3d";
import { applyCameraMove, ViewKeyController, type ViewKeyContext } from "./ViewKeyController";
import { VIEW_3D_CONTROLS } from "./viewControls";
import { exportObj, exportStl } from "./exportMeshes";

export interface PcbPreview3DProps {
  resolvedComponents: readonly ResolvedComponent[];
  boardOutline: readonly (readonly BoardOutlinePoint[])[];
  drillHoles: readonly BoardHole[];
  pcbThicknessMm?: number;
  onComponentSelect: (component: ResolvedComponent | null) => void;
  selectedComponent: ResolvedComponent | null;
  selectedRefDes?: readonly string[];
  className?: string;
}

/** A press and release this close (pixels) is a click, not a drag. */
const CLICK_TOLERANCE_PX = 2;
const GIZMO_SIZE = 110;

interface SceneParts {
  renderer: THREE.WebGLRenderer;
  scene: THREE.Scene;
  camera: THREE.OrthographicCamera;
  controls: OrbitControls;
  fitRoot: THREE.Group;
  slab: BoardSlab;
  parts: ComponentMeshes;
  gizmoScene: THREE.Scene;
  gizmoCamera: THREE.OrthographicCamera;
  requestRender: () => void;
  /** The whole board in view, as "f" puts it. */
  fitNow: () => void;
}

const EMPTY: readonly string[] = [];

function createGizmo(): THREE.Scene {
  const scene = new THREE.Scene();
  SCENE_SETTINGS.gizmo.colors.forEach((colour, i) => {
    const dir = new THREE.Vector3(i === 0 ? 1 : 0, i === 1 ? 1 : 0, i === 2 ? 1 : 0);
    scene.add(new THREE.ArrowHelper(dir, new THREE.Vector3(), 0.8, colour, 0.25, 0.12));
  });
  return scene;
}

const HELP_FOLDED_KEY = "corvadel.view3d.helpFolded";

/** Whether the help box is folded to its "?", remembered across views and starts. */
function useHelpFolded(): [boolean, (folded: boolean) => void] {
  const [folded, setFolded] = useState(() => {
    try {
      return localStorage.getItem(HELP_FOLDED_KEY) === "1";
    } catch {
      return false;
    }
  });
  const set = (next: boolean) => {
    setFolded(next);
    try {
      localStorage.setItem(HELP_FOLDED_KEY, next ? "1" : "0");
    } catch {
      /* storage refused: the choice holds for this view only */
    }
  };
  return [folded, set];
}

export function PcbPreview3D({
  resolvedComponents,
  boardOutline,
  drillHoles,
  pcbThicknessMm,
  onComponentSelect,
  selectedComponent,
  selectedRefDes = EMPTY,
  className,
}: PcbPreview3DProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const labelRef = useRef<HTMLDivElement>(null);
  const axisLabelRefs = useRef<(HTMLSpanElement | null)[]>([]);
  const sceneRef = useRef<SceneParts | null>(null);
  const [ready, setReady] = useState(false);
  const [helpFolded, setHelpFolded] = useHelpFolded();
  // The outline last fitted to the view: a new board is fitted when first shown, as "f" does.
  const fittedOutline = useRef<unknown>(null);
  const fitPending = useRef(false);
  const thickness = boardThickness(pcbThicknessMm);
  const frame = useMemo(() => boardFrame(boardOutline, resolvedComponents), [boardOutline, resolvedComponents]);

  // The latest props for the listeners, which live as long as the view.
  const live = useRef({ onComponentSelect, selectedComponent, frame, thickness });
  live.current = { onComponentSelect, selectedComponent, frame, thickness };

  useEffect(() => {
    const host = hostRef.current;
    if (host === null) return;
    let renderer: THREE.WebGLRenderer;
    try {
      renderer = new THREE.WebGLRenderer({ antialias: true });
    } catch (error) {
      // Without WebGL the box stays empty; the rest of the page keeps working.
      console.error("3D view unavailable:", error);
      return;
    }
    renderer.setPixelRatio(window.devicePixelRatio);
    renderer.autoClear = false;
    renderer.domElement.dataset.slot = "board-3d-canvas";
    host.prepend(renderer.domElement);

    const scene = new THREE.Scene();
    scene.background = new THREE.Color(SCENE_SETTINGS.background);
    scene.add(new THREE.AmbientLight(0xffffff, SCENE_SETTINGS.ambient.intensity));
    for (const light of SCENE_SETTINGS.lights) {
      const l = new THREE.DirectionalLight(0xffffff, light.intensity);
      l.position.set(light.position[0], light.position[1], light.position[2]);
      scene.add(l);
    }
    const cam = SCENE_SETTINGS.camera;
    const camera = new THREE.OrthographicCamera(-1, 1, 1, -1, cam.near, cam.far);
    camera.position.set(...cam.position);
    camera.up.set(...cam.up);
    camera.zoom = cam.zoom;
    camera.lookAt(0, 0, 0);
    const controls = new OrbitControls(camera, renderer.domElement);
    const fitRoot = new THREE.Group();
    fitRoot.name = "fitRoot";
    const slab = new BoardSlab();
    const parts = new ComponentMeshes();
    fitRoot.add(slab.group, parts.group);
    scene.add(fitRoot);
    const gizmoScene = createGizmo();
    const gizmoCamera = new THREE.OrthographicCamera(-1.2, 1.2, 1.2, -1.2, -10, 10);

    let frameId = 0;
    const draw = (): void => {
      frameId = 0;
      const width = host.clientWidth;
      const height = host.clientHeight;
      renderer.setViewport(0, 0, width, height);
      renderer.setScissorTest(false);
      renderer.clear();
      renderer.render(scene, camera);
      // The gizmo turns with the camera in a small corner viewport.
      const g = SCENE_SETTINGS.gizmo.margin - GIZMO_SIZE / 2;
      gizmoCamera.position.set(0, 0, 0).add(new THREE.Vector3(0, 0, 5).applyQuaternion(camera.quaternion));
      gizmoCamera.quaternion.copy(camera.quaternion);
      gizmoCamera.updateMatrixWorld();
      renderer.setViewport(g, g, GIZMO_SIZE, GIZMO_SIZE);
      renderer.setScissor(g, g, GIZMO_SIZE, GIZMO_SIZE);
      renderer.setScissorTest(true);
      renderer.clearDepth();
      renderer.render(gizmoScene, gizmoCamera);
      renderer.setScissorTest(false);
      axisLabelRefs.current.forEach((span, i) => {
        if (span === null) return;
        const tip = new THREE.Vector3(i === 0 ? 1 : 0, i === 1 ? 1 : 0, i === 2 ? 1 : 0).project(gizmoCamera);
        span.style.left = `${g + ((tip.x + 1) / 2) * GIZMO_SIZE}px`;
        span.style.bottom = `${g + ((tip.y + 1) / 2) * GIZMO_SIZE}px`;
      });
      const label = labelRef.current;
      const selected = live.current.selectedComponent;
      if (label !== null) {
        if (selected === null) {
          label.style.display = "none";
        } else {
          const at = labelPoint(selected, live.current.thickness).applyMatrix4(fitRoot.matrixWorld).project(camera);
          label.style.display = "";
          label.style.left = `${((at.x + 1) / 2) * width}px`;
          label.style.top = `${((1 - at.y) / 2) * height}px`;
        }
      }
    };
    const requestRender = (): void => {
      if (frameId === 0) frameId = requestAnimationFrame(draw);
    };
    const resize = (): void => {
      const width = Math.max(1, host.clientWidth);
      const height = Math.max(1, host.clientHeight);
      renderer.setSize(width, height);
      camera.left = -width / 2;
      camera.right = width / 2;
      camera.top = height / 2;
      camera.bottom = -height / 2;
      camera.updateProjectionMatrix();
      if (fitPending.current) fitNow();
      requestRender();
    };
    // The whole board in view, as "f" puts it; waits for the view to have a size.
    const fitNow = (): void => {
      const width = host.clientWidth;
      const height = host.clientHeight;
      if (width === 0 || height === 0) {
        fitPending.current = true;
        return;
      }
      fitPending.current = false;
      fitRoot.updateWorldMatrix(true, true);
      const move = fitMove(new THREE.Box3().setFromObject(fitRoot), live.current.frame.viewDistance, { width, height });
      if (move !== null) applyCameraMove(camera, controls, move);
      requestRender();
    };
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(resize);
    observer?.observe(host);
    resize();
    controls.addEventListener("change", requestRender);

    // Click selection: a press and release within two pixels; the slab is not picked.
    const raycaster = new THREE.Raycaster();
    let press: { x: number; y: number } | null = null;
    const onDown = (e: PointerEvent): void => {
      press = { x: e.clientX, y: e.clientY };
    };
    const onUp = (e: PointerEvent): void => {
      if (press === null || (e.button !== 0 && e.button !== 2)) return;
      const moved = Math.hypot(e.clientX - press.x, e.clientY - press.y);
      press = null;
      if (moved > CLICK_TOLERANCE_PX) return;
      const rect = renderer.domElement.getBoundingClientRect();
      const ndc = new THREE.Vector2(
        ((e.clientX - rect.left) / rect.width) * 2 - 1,
        -((e.clientY - rect.top) / rect.height) * 2 + 1,
      );
      raycaster.setFromCamera(ndc, camera);
      const hit = raycaster.intersectObjects(parts.group.children, false)[0];
      const component = hit === undefined ? null : parts.componentOf(hit.object, hit.instanceId);
      live.current.onComponentSelect(component);
    };
    const canvas = renderer.domElement;
    canvas.addEventListener("pointerdown", onDown);
    canvas.addEventListener("pointerup", onUp);
    const noMenu = (e: Event): void => e.preventDefault();
    canvas.addEventListener("contextmenu", noMenu);

    const keyContext = (): ViewKeyContext => ({
      selectedComponent: live.current.selectedComponent,
      boardFrame: live.current.frame,
      boardThickness: live.current.thickness,
      fitRoot,
      camera,
      controls,
      viewport: { width: host.clientWidth, height: host.clientHeight },
      onComponentSelect: live.current.onComponentSelect,
      changed: requestRender,
    });
    const keys = new ViewKeyController(keyContext);
    keys.attach();

    sceneRef.current = {
      renderer,
      scene,
      camera,
      controls,
      fitRoot,
      slab,
      parts,
      gizmoScene,
      gizmoCamera,
      requestRender,
      fitNow,
    };
    setReady(true);
    return () => {
      keys.detach();
      observer?.disconnect();
      if (frameId !== 0) cancelAnimationFrame(frameId);
      canvas.removeEventListener("pointerdown", onDown);
      canvas.removeEventListener("pointerup", onUp);
      canvas.removeEventListener("contextmenu", noMenu);
      controls.dispose();
      slab.dispose();
      parts.dispose();
      renderer.dispose();
      canvas.remove();
      sceneRef.current = null;
    };
  }, []);

  useEffect(() => {
    const s = sceneRef.current;
    if (s === null) return;
    s.fitRoot.position.set(-frame.center.x, -frame.center.y, -thickness / 2);
    s.slab.update(boardOutline, drillHoles, thickness);
    s.requestRender();
  }, [ready, boardOutline, drillHoles, thickness, frame]);

  useEffect(() => {
    const s = sceneRef.current;
    if (s === null) return;
    s.parts.update(resolvedComponents, thickness, selectedRefDes);
    s.requestRender();
  }, [ready, resolvedComponents, thickness, selectedRefDes, selectedComponent]);

  // After the slab and the bodies are built: a board shown for the first time is fitted.
  useEffect(() => {
    const s = sceneRef.current;
    if (s === null || boardOutline.length === 0 || fittedOutline.current === boardOutline) return;
    fittedOutline.current = boardOutline;
    s.fitNow();
  }, [ready, boardOutline, resolvedComponents]);

  const text = overlayText(resolvedComponents.length, selectedRefDes.length, selectedComponent);
  const fitRoot = (): THREE.Object3D | null => sceneRef.current?.fitRoot ?? null;

  return (
    <div
      ref={hostRef}
      data-slot="board-3d"
      className={cn("relative h-full w-full overflow-hidden bg-neutral-900", className)}
    >
      <div
        ref={labelRef}
        data-slot="board-3d-label"
        className="pointer-events-none absolute -translate-x-1/2 -translate-y-1/2 whitespace-nowrap rounded-full bg-black/70 px-2 py-0.5 text-xs text-white"
        style={{ display: "none" }}
      >
        {selectedComponent?.instance.refDes}
      </div>
      {/* Top left: notifications stand top right, and the axis gizmo bottom left. */}
      {helpFolded ? (
        <button
          type="button"
          data-slot="board-3d-help-show"
          aria-label="Show the 3D view's help"
          title="Show the 3D view's help"
          className="absolute top-2 left-2 inline-flex size-6 items-center justify-center rounded bg-black/60 text-xs font-bold text-white hover:bg-black/80"
          onClick={() => setHelpFolded(false)}
        >
          ?
        </button>
      ) : (
        <div
          data-slot="board-3d-overlay"
          className="pointer-events-none absolute top-2 left-2 rounded bg-black/60 px-3 py-2 text-xs leading-5 text-white"
        >
          <button
            type="button"
            data-slot="board-3d-help-hide"
            aria-label="Hide the 3D view's help"
            title="Hide the 3D view's help"
            className="pointer-events-auto absolute top-1 right-1 inline-flex size-5 items-center justify-center rounded text-white/80 hover:bg-white/20 hover:text-white"
            onClick={() => setHelpFolded(true)}
          >
            ×
          </button>
          <div className="pr-5">{text.components}</div>
          <div>{text.selected}</div>
          {text.focus !== null && <div className="max-w-[260px] truncate">{text.focus}</div>}
          <hr className="my-1 border-white/30" />
          <div>Click empty area to clear selection</div>
          <hr className="my-1 border-white/30" />
          {VIEW_3D_CONTROLS.map(([action, input]) => (
            <div key={action}>
              <b>{input}</b>: {action}
            </div>
          ))}
        </div>
      )}
      <div data-slot="board-3d-export" className="absolute right-2 bottom-2 rounded bg-black/60 p-2 text-xs text-white">
        <div className="mb-1 font-semibold">Export 3D Model</div>
        <div className="flex gap-2">
          <button
            type="button"
            className="rounded bg-blue-600 px-2 py-1 text-white hover:bg-blue-700"
            onClick={() => void exportStl(fitRoot())}
          >
            Export STL
          </button>
          <button
            type="button"
            className="rounded bg-green-600 px-2 py-1 text-white hover:bg-green-700"
            onClick={() => void exportObj(fitRoot())}
          >
            Export OBJ
          </button>
        </div>
      </div>
      {["X", "Y", "Z"].map((axis, i) => (
        <span
          key={axis}
          ref={(el) => {
            axisLabelRefs.current[i] = el;
          }}
          className="pointer-events-none absolute -translate-x-1/2 translate-y-1/2 text-[10px] font-bold"
          style={{ color: SCENE_SETTINGS.gizmo.label }}
        >
          {axis}
        </span>
      ))}
    </div>
  );
}
