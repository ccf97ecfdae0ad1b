// The solid view's STL and OBJ export: every body copied with its whole
// placement baked in, so the files hold scene coordinates and no transforms.

import * as THREE from "three";
import { STLExporter } from "three/examples/jsm/exporters/STLExporter.js";
import { OBJExporter } from "three/examples/jsm/exporters/OBJExporter.js";
import { toast } from "sonner";
import { NOT_EXPORTED } from "./scene3d";
import {
  downloadBlob,
  downloadStartedText,
  notifyDownloadStarted,
  notifyExportFailed,
} from "@/features/export/download";
import { errorMessage } from "@/frame/errorText";

export const STL_FILE_NAME = "pcb_model.stl";
export const OBJ_FILE_NAME = "pcb_model.obj";
export const EXPORT_COMPLETE_TITLE = "3D model export complete";
export const NOT_AVAILABLE_MESSAGE = "Preview model not available for export";

/** The export model: plain meshes in scene coordinates; the geometries are copies. */
export function collectExportMeshes(fitRoot: THREE.Object3D | null | undefined): THREE.Group | null {
  if (fitRoot === null || fitRoot === undefined) return null;
  fitRoot.updateWorldMatrix(true, true);
  const model = new THREE.Group();
  const material = new THREE.MeshBasicMaterial();
  const instance = new THREE.Matrix4();
  const placed = new THREE.Matrix4();
  fitRoot.traverseVisible((object) => {
    // The hole discs are marks on the faces, not surfaces: the exported slab stays a closed solid.
    if (object.userData[NOT_EXPORTED] === true) return;
    if (object instanceof THREE.InstancedMesh) {
      for (let i = 0; i < object.count; i++) {
        object.getMatrixAt(i, instance);
        placed.multiplyMatrices(object.matrixWorld, instance);
        model.add(new THREE.Mesh((object.geometry as THREE.BufferGeometry).clone().applyMatrix4(placed), material));
      }
    } else if (object instanceof THREE.Mesh) {
      model.add(
        new THREE.Mesh((object.geometry as THREE.BufferGeometry).clone().applyMatrix4(object.matrixWorld), material),
      );
    }
  });
  return model;
}

/** Releases the copied geometries of an export model. */
export function releaseExportMeshes(model: THREE.Group): void {
  model.traverse((object) => {
    if (object instanceof THREE.Mesh) (object.geometry as THREE.BufferGeometry).dispose();
  });
  const first = model.children[0];
  if (first instanceof THREE.Mesh) (first.material as THREE.Material).dispose();
  model.clear();
}

export function stlText(model: THREE.Object3D): string {
  return new STLExporter().parse(model, { binary: false });
}

export function objText(model: THREE.Object3D): string {
  return new OBJExporter().parse(model);
}

interface ExportKind {
  fileName: string;
  failure: string;
  toText: (model: THREE.Object3D) => string;
}

const STL: ExportKind = { fileName: STL_FILE_NAME, failure: "STL export failed", toText: stlText };
const OBJ: ExportKind = { fileName: OBJ_FILE_NAME, failure: "OBJ export failed", toText: objText };

async function runExport(kind: ExportKind, fitRoot: THREE.Object3D | null | undefined): Promise<void> {
  const model = collectExportMeshes(fitRoot);
  if (model === null) {
    console.warn(NOT_AVAILABLE_MESSAGE);
    return;
  }
  try {
    const text = kind.toText(model);
    downloadBlob(new Blob([text], { type: "text/plain" }), kind.fileName);
    // A downloads folder that cannot be asked is no failure of the export.
    await notifyDownloadStarted(EXPORT_COMPLETE_TITLE, kind.fileName).catch(() => notifyWithoutFolder(kind.fileName));
  } catch (error) {
    console.error(`${kind.failure}:`, error);
    notifyExportFailed(kind.failure, errorMessage(error));
  } finally {
    releaseExportMeshes(model);
  }
}

function notifyWithoutFolder(fileName: string): void {
  toast.success(EXPORT_COMPLETE_TITLE, { description: downloadStartedText(fileName, "") });
}

export function exportStl(fitRoot: THREE.Object3D | null | undefined): Promise<void> {
  return runExport(STL, fitRoot);
}

export function exportObj(fitRoot: THREE.Object3D | null | undefined): Promise<void> {
  return runExport(OBJ, fitRoot);
}
